#ifndef FIRMWARECARDCHECK_H
#define FIRMWARECARDCHECK_H

#include "control/firmware/update/FirmwareInfoTable.h"

#include <QString>
#include <QStringList>

struct CardInfo;

// Whether a card's installed firmware is older than what this PC offers for
// it: the newest file of each component in the firmware folder (the rule of
// the update dialog's " -> Update available") and, when one was read, the
// version list (the rule of the firmware information dialog). Installed
// versions come from the card record, so nothing here opens the card; it
// only reads files and never writes.
namespace FirmwareCardCheck {

// The card's problems in words, empty when it is current. sFolder empty:
// no folder chosen; fnPublished empty: no version list at hand.
QStringList asProblems(const CardInfo& oCard, const QString& sFolder, const FirmwareInfoTable::Lookup& fnPublished);

} // namespace FirmwareCardCheck

#endif
