#include "exporter/MetricsPage.h"

#include "common/LanbayMonitor.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/core/SensorTable.h"
#include "exporter/MetricsText.h"

#include <algorithm>
#include <array>

namespace {

using Labels = MetricsText::Labels;

struct SensorFamily
{
    int32_t lType;
    const char* pszName;
    const char* pszHelp;
    double dDivisor; // from the register's unit to the base unit
};

// The sensor table's unit types: mV, mA, mW, degrees Celsius, RPM.
constexpr std::array<SensorFamily, 5> SENSOR_FAMILIES{{
    {SensorTable::TEMPERATURE, "vdaq_sensor_celsius", "Temperature sensor of a card or its LAN box.", 1},
    {SensorTable::VOLTAGE, "vdaq_sensor_volts", "Supply voltage sensor of a card.", 1000},
    {SensorTable::CURRENT, "vdaq_sensor_amperes", "Current sensor of a card.", 1000},
    {SensorTable::POWER, "vdaq_sensor_watts", "Power sensor of a card.", 1000},
    {SensorTable::FAN, "vdaq_sensor_fan_rpm", "Fan speed of a card or its LAN box in revolutions per minute.", 1},
}};

constexpr std::array<int32_t, 4> BOX_STATES{{LanbayMonitor::STATE_FREE, LanbayMonitor::STATE_USED_HERE,
                                             LanbayMonitor::STATE_USED_ELSEWHERE, LanbayMonitor::STATE_NO_REPLY}};

Labels aoCardLabels(const CardReading& oCard)
{
    return {{"device", oCard.sDevice}, {"serial", QString::number(oCard.lSerialNumber)}};
}

QString sGroupLabel(int32_t lGroup)
{
    switch (lGroup) {
    case SensorTable::BASE_CARD:
        return QStringLiteral("base");
    case SensorTable::MODULE:
        return QStringLiteral("module");
    default:
        return QStringLiteral("lanbay");
    }
}

} // namespace

const char* MetricsPage::pszStateName(int32_t lState)
{
    switch (lState) {
    case LanbayMonitor::STATE_FREE:
        return "free";
    case LanbayMonitor::STATE_USED_HERE:
        return "this_pc";
    case LanbayMonitor::STATE_USED_ELSEWHERE:
        return "other_pc";
    default:
        return "no_answer";
    }
}

QString MetricsPage::sSeriesName(int32_t lCardType)
{
    // The card name formatter holds the series names: "Cyr.4451-x8".
    const QString sName = CardNameFormatter::sCardName(lCardType);
    if (sName.startsWith(QLatin1String("unknown")))
        return QStringLiteral("unknown");
    return sName.section(QLatin1Char('.'), 0, 0);
}

QByteArray MetricsPage::baRender(const FleetReading* poReading, const Counters& oCounters)
{
    MetricsText oText;
    if (poReading) {
        const FleetReading& oReading = *poReading;

        oText.vFamily("vdaq_card_info", "gauge",
                      "Card identity: type, series, firmware versions, local or remote and its box (always 1).");
        for (const CardReading& oCard : oReading.aoCards) {
            Labels aoLabels = aoCardLabels(oCard);
            aoLabels << qMakePair(QByteArray("type"), CardNameFormatter::sCardName(oCard.lCardType))
                     << qMakePair(QByteArray("series"), sSeriesName(oCard.lCardType))
                     << qMakePair(QByteArray("firmware_control"), oCard.sFirmwareControl)
                     << qMakePair(QByteArray("firmware_golden"), oCard.sFirmwareGolden)
                     << qMakePair(QByteArray("firmware_active"), oCard.sFirmwareActive)
                     << qMakePair(QByteArray("remote"),
                                  oCard.bRemote ? QStringLiteral("true") : QStringLiteral("false"))
                     << qMakePair(QByteArray("box"), oCard.sBox);
            oText.vSample(aoLabels, 1);
        }

        oText.vFamily("vdaq_card_busy", "gauge",
                      "1 when another program holds the card; it was not opened beyond the driver's refusal.");
        for (const CardReading& oCard : oReading.aoCards)
            oText.vSample(aoCardLabels(oCard), oCard.lState == CardReading::BUSY ? 1 : 0);

        oText.vFamily("vdaq_card_up", "gauge", "1 when the card was opened and its sensors read by this collection.");
        for (const CardReading& oCard : oReading.aoCards)
            oText.vSample(aoCardLabels(oCard), oCard.lState == CardReading::READ ? 1 : 0);

        for (const SensorFamily& oFamily : SENSOR_FAMILIES) {
            oText.vFamily(oFamily.pszName, "gauge", oFamily.pszHelp);
            for (const CardReading& oCard : oReading.aoCards) {
                for (const SensorReading& oSensor : oCard.aoSensors) {
                    if (oSensor.lType != oFamily.lType)
                        continue;
                    Labels aoLabels = aoCardLabels(oCard);
                    aoLabels << qMakePair(QByteArray("group"), sGroupLabel(oSensor.lGroup))
                             << qMakePair(QByteArray("sensor"), oSensor.sName);
                    // A division, not a product with 0.001: 1003 mV is 1.003 V, and
                    // reads back as that (1003 * 0.001 is 1.0030000000000001).
                    oText.vSample(aoLabels, oSensor.lRaw / oFamily.dDivisor);
                }
            }
        }

        oText.vFamily("vdaq_lanbay_state", "gauge",
                      "State of a LAN box or remote server as its state query answered (one of the states is 1).");
        for (const BoxReading& oBox : oReading.aoBoxes) {
            // Exactly one state is 1: a value that is no answered state is no answer.
            const int32_t lShown = std::find(BOX_STATES.begin(), BOX_STATES.end(), oBox.lState) != BOX_STATES.end()
                                       ? oBox.lState
                                       : int32_t(LanbayMonitor::STATE_NO_REPLY);
            for (const int32_t lState : BOX_STATES)
                oText.vSample({{"address", oBox.sAddress}, {"state", QLatin1String(pszStateName(lState))}},
                              lShown == lState ? 1 : 0);
        }
        oText.vFamily("vdaq_lanbay_info", "gauge",
                      "Name a LAN box or remote server sent with its last answer, and its model (always 1).");
        for (const BoxReading& oBox : oReading.aoBoxes) {
            QString sModel;
            if (oBox.bModel)
                sModel = CardNameFormatter::sLanbayModel(oBox.lLanbayType);
            oText.vSample({{"address", oBox.sAddress}, {"name", oBox.sName}, {"model", sModel}}, 1);
        }

        auto testLabels = [](const StoredResult& oResult) {
            return Labels{{"test", oResult.sTest},
                          {"device", oResult.sDevice},
                          {"serial", oResult.bHasCard ? QString::number(oResult.llSerial) : QString()}};
        };
        oText.vFamily("vdaq_test_passed", "gauge", "1 when the last automatic test of this kind on the card passed.");
        for (const StoredResult& oResult : oReading.aoResults)
            oText.vSample(testLabels(oResult), oResult.bPassed ? 1 : 0);
        oText.vFamily("vdaq_test_errors", "gauge", "Errors the last automatic test of this kind on the card found.");
        for (const StoredResult& oResult : oReading.aoResults)
            oText.vSample(testLabels(oResult), static_cast<double>(oResult.llErrorCount));
        oText.vFamily("vdaq_test_rate_bytes_per_second", "gauge",
                      "Transfer rate of the last speed test of this kind on the card.");
        for (const StoredResult& oResult : oReading.aoResults)
            if (oResult.bHasRate)
                oText.vSample(testLabels(oResult), oResult.dRateMiBps * 1048576.0);
        oText.vFamily("vdaq_test_end_timestamp_seconds", "gauge",
                      "When the last automatic test of this kind on the card ended, in seconds since the epoch.");
        for (const StoredResult& oResult : oReading.aoResults)
            oText.vSample(testLabels(oResult), static_cast<double>(oResult.llEndMs) / 1000.0);
        oText.vFamily("vdaq_test_result_files_ignored", "gauge",
                      "Files in the result folder that do not parse or are no result file of this format.");
        oText.vSample(oReading.lResultFilesIgnored);

        oText.vFamily("vdaq_scrape_duration_seconds", "gauge", "How long the collection of this reading took.");
        oText.vSample(oReading.dDurationSeconds);
    }
    oText.vFamily("vdaq_scrape_stale", "gauge",
                  "1 when the scrape's time limit ended before a new reading was ready; the last one is served.");
    oText.vSample(oCounters.bStale ? 1 : 0);
    oText.vFamily("vdaq_scrape_errors_total", "counter",
                  "Failures met since the start: box queries, card reads, collections over their time limit.");
    oText.vSample(static_cast<double>(oCounters.llErrorsTotal));
    return oText.baText();
}
