// The scenario file: the "installed" hardware of the simulated platform, the
// driver's own version values, and the LAN boxes / remote servers that
// vdaq-simbox plays. Parsed by plain functions so that tests and fuzz targets
// can call them without a driver around.
#ifndef SIMSCENARIO_H
#define SIMSCENARIO_H

#include "SimCardSpec.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

struct SimDriverInfo
{
    static constexpr uint32_t DEFAULT_VERSION = (7u << 24) | (2u << 16) | 24000u;
    static constexpr int32_t NOT_AVAILABLE = 0x7FFFFFFF;
    // A Linux driver of the build's word size: 7 "Linux 64 Bit", 1 "Linux 32 Bit".
    static constexpr int32_t DEFAULT_TYPE = sizeof(void*) == 8 ? 7 : 1;

    uint32_t dwVersion = DEFAULT_VERSION;
    int32_t lType = DEFAULT_TYPE;
    int32_t lContMemSize = NOT_AVAILABLE; // MByte, kernel setting; left alone means not available
    int32_t lMemoryUsage = 1000;          // tenths of a percent
};

// One LAN box or remote server.
struct SimBoxSpec
{
    QString sName;
    QString sAddress;          // loopback address it listens on
    uint32_t dwModel = 0;      // LAN box model code, 0 for a remote server
    SimLanbayInfo oInfo;       // what its cards report in 400000-400008
    bool bRestricted = false;  // the web interface forbids access: open gives 69
    int32_t lReplyDelayMs = 0; // fault: every answer comes this late
    bool bSilent = false;      // fault: no answer at all
    QVector<SimCardSpec> aoCards;
};

struct SimScenario
{
    SimDriverInfo oDriver;
    QVector<SimCardSpec> aoCards; // installed local cards, in list order
    QVector<SimBoxSpec> aoBoxes;
    QStringList asDiscoveryAddresses; // where discovery looks; empty: the default range
    QString sWakeAddress;             // wake-on-LAN packets also go here (loopback); empty: nowhere
    uint16_t wWakePort = 9;

    const SimBoxSpec* poBox(const QString& sName) const;
};

namespace SimScenarioParser {

// Parses a scenario. Every problem adds one line "file: place: problem" to
// asErrors; a broken entry is skipped, the rest is kept. Returns false only
// when the text is not a JSON object at all (oOut is then left default).
bool bParse(const QByteArray& baJson, const QString& sFile, SimScenario& oOut, QStringList& asErrors);

// Reads and parses a file; a missing or unreadable file is one error line.
bool bLoadFile(const QString& sPath, SimScenario& oOut, QStringList& asErrors);

// "7.2.24000" or a packed number (decimal or 0x...) -> packed version.
bool bParseVersion(const QString& sText, uint32_t& dwVersion);

// "QX2.4451-02" -> model code 0x02445102; "" or "none" -> 0 (remote server).
bool bParseLanbayModel(const QString& sText, uint32_t& dwModel);
QString sLanbayModelName(uint32_t dwModel);

// "02:00:00:1a:0b:ff" -> 48-bit value
bool bParseMac(const QString& sText, int64_t& llMac);

} // namespace SimScenarioParser

#endif
