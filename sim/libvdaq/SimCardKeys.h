// The keys of one card of a scenario, read by concern. Each reader takes
// its keys in the file reader's order and stops at the first bad one, whose
// problem it records at "<place>.<key>".
#ifndef SIMCARDKEYS_H
#define SIMCARDKEYS_H

#include "SimCardSpec.h"
#include "SimScenarioValues.h"

#include <QJsonObject>
#include <QString>

namespace SimCardKeys {

using SimScenarioValues::Problems;

// Type, serial number, memory, features, texts, demo number, firmware
// variants, mapping state, open error, holder, continuous buffer.
bool bIdentity(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard);
// Register values, absent registers, configuration blocks, failing block writes.
bool bRegisters(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard);
// Signal paths, star-hub, the demo LAN box a card sits in.
bool bConnections(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard);
// Memory bit errors, transfer time-out, clock not locked, transfer error.
bool bFaults(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard);
// The older series' ISP chain, boot EEPROM and kernel channel faults.
bool bIsp(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard);
// Transfer rate and latency.
bool bTransferSpeed(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard);

} // namespace SimCardKeys

#endif
