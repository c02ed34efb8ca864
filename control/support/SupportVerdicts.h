#ifndef SUPPORTVERDICTS_H
#define SUPPORTVERDICTS_H

#include "control/core/SensorTable.h"

#include <QString>
#include <cstdint>

struct CardInfo;

// The verdict on each device of the support report: "OK", or what is wrong
// in words. Plain decisions on values already read; nothing here reaches a
// device.
namespace SupportVerdicts {

// The verdict of a device without fault.
QString sOk();

// "no answer within N s": a part that ran into its time limit.
QString sNoAnswer(uint32_t dwLimitMs);

// A card of the scan: OK, or why it could not be opened.
QString sCardOpen(const CardInfo& oCard);

// The limit that applies to a sensor, or null when none does (the one
// table of SensorTable, which the monitor marks values by too).
const SensorLimit* poSensorLimit(const QString& sName, int32_t lType);
// Empty when the value lies within its limit (or none applies), else
// "<name> <value> outside <min> to <max>".
QString sSensor(const QString& sName, int32_t lType, int32_t lRaw);

// A LAN box or remote server after its state query (LanbayMonitor result
// code and state; sNetworkText: the platform's text of a failed query;
// bRefused: the query was refused at once, nothing listens on the port).
QString sLanbay(uint32_t dwResult, int32_t lState, uint32_t dwTimeoutMs, const QString& sNetworkText,
                bool bRefused = false);

// A cached remote card in a box that someone works with (state "used by
// this PC" or "used by another PC"): why it was not opened.
QString sBoxBusy(int32_t lState);

// A cached remote card: OK while its box answers the state query.
QString sCachedCard(bool bBoxAnswers, const QString& sAddress);

// A firmware file of the firmware folder: its header read result (0 or a
// firmware file error) and whether the installed driver (version word) is at
// least the build the file asks for (0: any).
QString sFirmwareFile(uint32_t dwReadResult, uint32_t dwMinDriverBuild, int32_t lDriverVersion);

} // namespace SupportVerdicts

#endif
