#ifndef IDENTIFICATIONTARGET_H
#define IDENTIFICATIONTARGET_H

#include "control/diagnostics/CardIdentification.h"

#include <functional>

class QTreeWidgetItem;
struct CardInfo;

// Which device the identification opens and which LED it lights, decided on
// the information tree: a local card its own LED; a card of a LAN box whose
// information rows are listed the box's LAN LED; a remote card without them
// (a remote server) its own LED. With a LAN box node (or a row below it)
// selected instead of a card, its first card stands for it.
struct IdentificationTarget
{
    CardInfo* poCard = nullptr; // null: nothing to identify
    CardIdentification::Led eLed = CardIdentification::Led::Card;

    using CardOfItem = std::function<CardInfo*(QTreeWidgetItem*)>;
    static IdentificationTarget oFind(QTreeWidgetItem* poCurrent, CardInfo* poSelectedCard, const CardOfItem& fnCardOf);
};

#endif
