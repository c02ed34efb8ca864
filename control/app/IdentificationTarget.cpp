/*
 * Picks the card to identify and the LED to light from the information tree. A selected card is
 * used directly; otherwise the first card below the enclosing LAN box node stands in. The box LED
 * is lit only when that box node has an information row somewhere below it, and otherwise the
 * card's own LED.
 */
#include "control/app/IdentificationTarget.h"

#include "control/app/InfoTreeItemType.h"
#include "control/core/CardInfo.h"

#include <QTreeWidgetItem>

namespace {

QTreeWidgetItem* poEnclosingLanbay(QTreeWidgetItem* poItem)
{
    // The walk starts at the item itself, so a selected box node is its own enclosing box.
    for (QTreeWidgetItem* p = poItem; p; p = p->parent()) {
        if (p->type() == ITEM_LANBAY)
            return p;
    }
    return nullptr;
}

// The first item of this type anywhere below, depth first.
QTreeWidgetItem* poFirstBelow(QTreeWidgetItem* poTop, int32_t lType)
{
    for (int i = 0; poTop && i < poTop->childCount(); ++i) {
        QTreeWidgetItem* poChild = poTop->child(i);
        if (poChild->type() == lType)
            return poChild;
        if (QTreeWidgetItem* poFound = poFirstBelow(poChild, lType))
            return poFound;
    }
    return nullptr;
}

CardIdentification::Led eLedOfBox(QTreeWidgetItem* poLanbay)
{
    return poLanbay && poFirstBelow(poLanbay, ITEM_LANBAY_ROW) ? CardIdentification::Led::Lanbay
                                                               : CardIdentification::Led::Card;
}

} // namespace

IdentificationTarget IdentificationTarget::oFind(QTreeWidgetItem* poCurrent, CardInfo* poSelectedCard,
                                                 const CardOfItem& fnCardOf)
{
    IdentificationTarget oTarget;
    // A selected local card keeps the default card LED; only a remote card looks up its box.
    if (poSelectedCard) {
        oTarget.poCard = poSelectedCard;
        if (poSelectedCard->bRemote)
            oTarget.eLed = eLedOfBox(poEnclosingLanbay(poSelectedCard->poTreeItem));
        return oTarget;
    }
    QTreeWidgetItem* poLanbay = poEnclosingLanbay(poCurrent);
    QTreeWidgetItem* poFirstCard = poFirstBelow(poLanbay, ITEM_CARD);
    if (!poFirstCard || !fnCardOf)
        return oTarget;
    oTarget.poCard = fnCardOf(poFirstCard);
    // A remote server has no LAN LED: its card shows itself.
    oTarget.eLed = eLedOfBox(poLanbay);
    return oTarget;
}
