#ifndef CARDPRESENCE_H
#define CARDPRESENCE_H

// What the kernel settings need to know of the local cards: they concern
// real hardware, and the driver answers for the first card.
struct CardPresence
{
    bool bCardPresent = false;
    bool bFirstCardDemo = false;
};

#endif
