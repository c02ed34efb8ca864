// Feeds arbitrary bytes to the result-file reader, and every result it takes
// to the metrics page: whatever a file holds, each line of the page stays one
// comment or one sample of a vdaq_ family.
#include "exporter/MetricsPage.h"
#include "exporter/ResultFolder.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray baJson(reinterpret_cast<const char*>(data), static_cast<int>(size));
    StoredResult oResult;
    QString sReason;
    if (!ResultFolder::bParse(baJson, oResult, &sReason)) {
        if (sReason.isEmpty())
            std::abort(); // a refusal always names its reason
        return 0;
    }
    FleetReading oReading;
    oReading.aoResults.append(oResult);
    const QByteArray baPage = MetricsPage::baRender(&oReading, {0, false});
    for (const QByteArray& baLine : baPage.split('\n')) {
        if (!baLine.isEmpty() && !baLine.startsWith("# ") && !baLine.startsWith("vdaq_"))
            std::abort();
    }
    return 0;
}
