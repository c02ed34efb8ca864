#ifndef INFOROW_H
#define INFOROW_H

#include "control/app/InfoTreeItemType.h"

#include <QString>
#include <QVariant>
#include <vector>

struct CardInfo;

// One node of the information tree as plain data: the tree widget is filled
// from these, so every caption, value and condition is decided without widgets.
struct InfoRow
{
    QString sCaption;
    QString sValue;
    QString sToolTip; // on both columns when set
    int32_t lItemType = ITEM_ROW;
    CardInfo* poCard = nullptr; // card nodes: the record whose node this is
    QVariant oData;             // stored under Qt::UserRole (host address, star-hub serial)
    bool bExpanded = false;
    // Card nodes: MARK_HELD when another program or PC holds the card,
    // MARK_FAILED when it failed to open (an icon marks the node).
    enum Mark : int32_t
    {
        MARK_NONE = 0,
        MARK_HELD = 1,
        MARK_FAILED = 2,
    };
    int32_t lMark = MARK_NONE;
    std::vector<InfoRow> aoChildren;

    InfoRow() = default;
    InfoRow(const QString& sCaptionIn, const QString& sValueIn = QString(), int32_t lItemTypeIn = ITEM_ROW)
        : sCaption(sCaptionIn), sValue(sValueIn), lItemType(lItemTypeIn)
    {
    }

    InfoRow& oAdd(InfoRow&& oChild)
    {
        aoChildren.push_back(std::move(oChild));
        return aoChildren.back();
    }
    InfoRow& oAdd(const QString& sCaptionIn, const QString& sValueIn = QString())
    {
        aoChildren.emplace_back(sCaptionIn, sValueIn);
        return aoChildren.back();
    }
    // The first child with this caption, or null.
    const InfoRow* poChild(const QString& sCaptionIn) const
    {
        for (const InfoRow& oChild : aoChildren)
            if (oChild.sCaption == sCaptionIn)
                return &oChild;
        return nullptr;
    }
};

#endif
