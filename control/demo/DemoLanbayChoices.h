#ifndef DEMOLANBAYCHOICES_H
#define DEMOLANBAYCHOICES_H

#include "control/demo/DemoCardEntry.h"
#include "control/demo/DemoTypeChoices.h"

#include <QVector>

// What the LAN box tab of the demo dialog offers for a current LAN box model,
// and the demo card entries a chosen box is stored as.
class DemoLanbayChoices
{
public:
    // The LAN box model the dialog starts with.
    static constexpr uint32_t DEFAULT_MODEL = 0x02440208;

    static QVector<DemoChoice> aoSeries();
    static QVector<DemoChoice> aoFamilies(uint32_t dwModel);
    static QVector<DemoChoice> aoTypes(uint32_t dwModel);
    static int32_t lIndexOf(const QVector<DemoChoice>& aoItems, uint32_t dwModel, uint32_t dwMask);

    // The options of the tab.
    struct Options
    {
        bool bDigitalIo = false;
        uint32_t dwExtFeatures = 0; // the checked extended features but the pulse generators
        bool bPulseGenerators = false;
    };
    // One entry per instrument of the box, in order. lNewGroup: the sync
    // group the box's instruments share when the box carries a star-hub.
    static QVector<DemoCardEntry> aoEntries(uint32_t dwModel, const Options& oOptions, int32_t lNewGroup);
    // The instrument that carries the box's star-hub and its model code; -1
    // when the box has none.
    static int32_t lHeadInstrument(uint32_t dwModel, uint32_t dwInstruments);
};

#endif
