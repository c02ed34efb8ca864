#ifndef FAKEDRIVER_H
#define FAKEDRIVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <cstdint>

// A scripted driver behind the function table: devices by name with their
// registers and open results, every call counted, every handle tracked.
// Registers a device does not have answer error 3 like a real card.
namespace FakeDriver {

struct Device
{
    QByteArray baName;
    bool bOpenFails = false;
    uint32_t dwOpenError = 0;                          // the code of the failed open
    QByteArray baErrorText;                            // text of the failed open
    QHash<int32_t, int64_t> oRegs;                     // also answered on the null handle after a failed open
    QHash<int32_t, QHash<int32_t, int64_t>> oPathRegs; // path index -> registers 3000, 3101, 4000..4399
    QByteArray baCustomText;                           // register 210102
    int64_t llContBufLen = -1;                         // < 0: no continuous buffer
};

struct State
{
    QList<Device> aoDevices;
    QHash<int32_t, int64_t> oNullRegs; // registers of the library itself
    int32_t lCalls = 0;
    QStringList asOpened; // names in open order, failed ones included
    QSet<uint32_t> oOpenHandles;
    QHash<int32_t, int32_t> oReads;          // register -> number of reads
    QList<QPair<int32_t, int32_t>> aoWrites; // register, value
};

State& oState();
// Fills the driver function table with the fake and clears the state.
void vInstall();
void vReset();
Device& oAdd(const QByteArray& baName);

// A working card with the registers every record reads.
Device& oAddCard(const QByteArray& baName, int32_t lCardType, int32_t lSerialNumber);
Device& oAddFailure(const QByteArray& baName, uint32_t dwCode, const QByteArray& baText);

} // namespace FakeDriver

#endif
