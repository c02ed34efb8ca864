#ifndef CARDTREEACCESS_H
#define CARDTREEACCESS_H

class QTreeWidget;
class QTreeWidgetItem;
struct CardInfo;

// The card tree and its selection as the functions beside the window see
// them: which card is selected, which node is current, and a way to let go
// of the items before the records they show are freed. The main window keeps
// both; a test keeps its own.
class CardTreeAccess
{
public:
    virtual ~CardTreeAccess() = default;

    virtual QTreeWidget* poTree() const = 0;
    virtual CardInfo* poSelectedCard() const = 0;
    virtual void vSetSelectedCard(CardInfo* poCard) = 0;
    virtual QTreeWidgetItem* poCurrentItem() const = 0;
    // Empties the tree and forgets the current node: nothing may point into
    // records that are about to be freed.
    virtual void vClearTree() = 0;
};

#endif
