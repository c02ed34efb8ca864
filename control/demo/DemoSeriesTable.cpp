/*
 * Lists the demo card series with their default type, the captions that change with the series and
 * their availability flags. poFind maps a type code to its series through CardSeries, and pszName
 * falls back to "Unknown" for a series not listed.
 */
#include "control/demo/DemoSeriesTable.h"

#include "control/core/CardSeries.h"

namespace {

// Rows follow the dialog order, not the code: 0x09 sits between 0x04 and 0x05. Dax-x4 offers no
// star-hub, and Fyn-x16 keeps the default 5-card caption.
constexpr DemoSeries s_aoSeries[] = {
    {0x03, "Ark", 0x032210, "Star-Hub 5 Cards", "Star-Hub 16 Cards", nullptr, nullptr, true, true},
    {0x04, "Ark-Exp", 0x042210, "Star-Hub 5 Cards", "Star-Hub 16 Cards", nullptr, nullptr, true, true},
    {0x09, "Eon-x4", 0x094450, "Star-Hub 6 Cards", "Star-Hub 16 Cards", "Digital I/O (SMB)", "DDS (16 tones)", true,
     false},
    {0x05, "Bex", 0x054420, "Star-Hub 4 Cards", "Star-Hub 8 Cards", nullptr, nullptr, true, true},
    {0x06, "Bex-Exp", 0x064410, "Star-Hub 4 Cards", "Star-Hub 8 Cards", nullptr, nullptr, true, true},
    {0x07, "Cyr-x8", 0x074450, "Star-Hub 8 Cards", "Star-Hub 16 Cards", "Digital I/O (SMA)", "DDS (20 tones)", true,
     false},
    {0x08, "Dax-x4", 0x084410, "Star-Hub not available", "Star-Hub not available", nullptr, "DDS (20 tones)", false,
     false},
    {0x0A, "Fyn-x16", 0x0A2220, nullptr, "Star-Hub 8 Cards", nullptr, "DDS (64 tones)", true, false},
};

} // namespace

const DemoSeries* DemoSeriesTable::paoSeries(int32_t* plCount)
{
    if (plCount)
        *plCount = static_cast<int32_t>(sizeof s_aoSeries / sizeof s_aoSeries[0]);
    return s_aoSeries;
}

const DemoSeries* DemoSeriesTable::poFind(uint32_t dwType)
{
    // Linear search; no two rows share a series code, so the first match is the only one.
    const auto dwSeries = static_cast<uint32_t>(CardSeries::lSeries(static_cast<int32_t>(dwType)));
    for (const DemoSeries& oSeries : s_aoSeries) {
        if (oSeries.dwSeries == dwSeries)
            return &oSeries;
    }
    return nullptr;
}

const char* DemoSeriesTable::pszName(uint32_t dwType)
{
    const DemoSeries* poSeries = poFind(dwType);
    return poSeries ? poSeries->pszName : "Unknown";
}
