#ifndef INFOTREELAYOUT_H
#define INFOTREELAYOUT_H

#include "control/app/InfoRow.h"

#include <QList>

struct CardInfo;

// The whole information tree as plain rows: the "Local" and "Remote" roots,
// LAN box and host nodes, star-hub groups, card nodes and their rows.
class InfoTreeLayout
{
public:
    // A root without cards has no children; the widget keeps it hidden.
    static InfoRow oLocalRoot(const QList<CardInfo*>& apoLocal);
    static InfoRow oRemoteRoot(const QList<CardInfo*>& apoRemote);

    static InfoRow oCardNode(CardInfo* poCard);
    // The node grouping the cards of one LAN box or remote host.
    static InfoRow oLanbayNode(const CardInfo& oCard, const QString& sAddress);

private:
    static void vFillRoot(InfoRow& oRoot, const QList<CardInfo*>& apoCards, bool bRemote);
};

#endif
