#ifndef FAKEFIRMWAREDRIVER_H
#define FAKEFIRMWAREDRIVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <cstdint>
#include <map>

// A driver behind the function table that holds configuration blocks of one
// card: reads answer from the blocks (518 for parts not fitted, scripted
// errors), writes are recorded in order and call the progress function
// with 0, 50 and 100.
namespace FakeFirmwareDriver {

struct Write
{
    uint32_t dwConfig;
    QByteArray baData;
};

struct State
{
    uint32_t dwDriverVersion = (7u << 24) | (2u << 16) | 24000u;
    bool bOpenFails = false;
    std::map<uint32_t, QByteArray> oBlocks;
    QSet<uint32_t> oNotFitted;
    QHash<uint32_t, uint32_t> oReadErrors;
    QHash<uint32_t, uint32_t> oWriteErrors;
    QList<Write> aoWrites;
    QList<int32_t> alCallbackAnswers; // what the progress function answered
};

State& state();
// Fills the driver function table with the fake and clears the state.
void vInstall();

// Little-endian word access on blocks.
uint32_t dwWord(const QByteArray& ba, int lOffset);
void vPutWord(QByteArray& ba, int lOffset, uint32_t dw);
// The image blocks written, in order.
QList<uint32_t> imageWrites();
// The last write of a block, empty if none.
QByteArray lastWrite(uint32_t dwConfig);

} // namespace FakeFirmwareDriver

#endif
