/*
 * Simulates a card's automatic calibration and reads its scenario settings.
 * SimCalibration::vOnCardBuilt installs dwRun as the calibration model of analog cards.
 * SimCard::dwCalibration calls that model without holding the card lock, so every register access
 * here goes through vLocked. dwRun builds step texts from the channel count and the first path's
 * gain feature, then sleeps and reports progress for each step. It fails at fixed steps when the
 * spec asks for it, and on success marks the card calibrated. bParse fills a SimCalibrationSpec
 * from the scenario's calibration object.
 */
#include "SimCalibration.h"

#include "SimCard.h"
#include "SimCardBuilder.h"
#include "SimRegisters.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Module count (1100) and channels per module (1110) are registers that SimCardBuilder defines
// from the series row; 2026 is the on-board calibration date it seeds.
constexpr int32_t REG_CHANNELS_PER_MODULE = 1110;
constexpr int32_t REG_MODULES = 1100;
constexpr int32_t REG_CALIB_DATE_ONBOARD = 2026;
// Analog path feature bit that enables gain steps: the first default path carries it within
// 0x3000, the second does not.
constexpr int32_t PATH_FEAT_GAIN = 0x2000;
// Upper limit that bParse accepts for stepMs.
constexpr int32_t MAX_STEP_MS = 60000;

// Takes the card lock because calibration runs unlocked; an undefined register reads as 0.
int64_t llRead(SimCard& oCard, int32_t lReg)
{
    int64_t llValue = 0;
    oCard.vLocked([&](SimCard& o) { llValue = o.llRaw(lReg); });
    return llValue;
}

uint32_t dwRun(SimCard& oCard, uint32_t dwCode, uint32_t /*dwMode*/, VDAQ_PROGRESS_CB pfnProgress, SimError& oError)
{
    const SimCalibrationSpec& oSpec = oCard.oSpec().oCalibration;
    if (dwCode != VDAQ_CALIBRATION_CODE)
        return oError.dwSet(
            SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwCode),
            QStringLiteral("Calibration: unknown entry code 0x%1").arg(dwCode, 8, 16, QLatin1Char('0')));
    // At least one channel, so a card lacking either register still runs. A card with 2 modules of
    // 2 channels and gain has 1 + 4 + 4 + 1 = 10 steps.
    const int64_t llChannels =
        std::max<int64_t>(1, llRead(oCard, REG_MODULES) * llRead(oCard, REG_CHANNELS_PER_MODULE));
    // Gain steps where the first input path offers gain calibration (the default paths do).
    const SimCardSpec& oCardSpec = oCard.oSpec();
    const bool bAnalogIn = SimCardBuilder::lFunctionTypeOf(oCardSpec.dwType) == 1;
    // Generators (function type 2) get only offset steps. Without paths in the spec the default
    // paths apply; paths that are given but empty disable gain.
    const bool bGain =
        bAnalogIn && (!oCardSpec.bPathsGiven ||
                      (!oCardSpec.aoPaths.isEmpty() && (oCardSpec.aoPaths.first().lFeatures & PATH_FEAT_GAIN) != 0));

    QStringList asSteps;
    asSteps << QStringLiteral("Preparing calibration of %1 channels").arg(llChannels);
    for (int64_t c = 0; c < llChannels; ++c)
        asSteps << QStringLiteral("Offset calibration of channel %1").arg(c);
    if (bGain) {
        for (int64_t c = 0; c < llChannels; ++c)
            asSteps << QStringLiteral("Gain calibration of channel %1").arg(c);
    }
    asSteps << QStringLiteral("Storing calibration values");

    const int32_t lSteps = asSteps.size();
    for (int32_t i = 0; i < lSteps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(oSpec.lStepMs));
        // Percentage after this step: with 10 steps, i = 0 reports 10 and the last step reports
        // 100.
        const int32_t lProgress = static_cast<int32_t>(std::lround(100.0 * (i + 1) / lSteps));
        // The Latin-1 copy stays alive for the whole callback, which receives only its pointer.
        const QByteArray baText = asSteps.at(i).toLatin1();
        // Checks run after the step's wait and callback, so a stop from the caller wins over a
        // scenario error in the same step; nothing is stored on any early return.
        if (pfnProgress && pfnProgress(lProgress, baText.constData()) != 0)
            return oError.dwSet(SimErr::ABORTED, 0, i, QStringLiteral("Calibration stopped by the caller"));
        if (i == 0 && oSpec.dwError)
            return oError.dwSet(oSpec.dwError, 0, i,
                                QStringLiteral("Calibration failed (error %1)").arg(oSpec.dwError));
        // The signal check fires at the second step, the first offset step.
        if (i == 1 && oSpec.bSignalPresent)
            return oError.dwSet(SimCalibration::ERR_SIGNAL_PRESENT, 0, 0,
                                QStringLiteral("Calibration: a signal is present at input channel 0"));
    }
    const int64_t llNow =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Both registers change under one lock, so locked readers see both new values or neither.
    oCard.vLocked([&](SimCard& o) {
        o.vSetRaw(SimCalibration::REG_CALIB_DONE, 1);
        o.vSetRaw(REG_CALIB_DATE_ONBOARD, llNow);
    });
    return SimErr::OK;
}

} // namespace

namespace SimCalibration {

void vOnCardBuilt(SimCard& oCard)
{
    const SimCardSpec& oSpec = oCard.oSpec();
    const int32_t lFunction = SimCardBuilder::lFunctionTypeOf(oSpec.dwType);
    // Only analog cards calibrate; demo cards have nothing to measure.
    if (oSpec.eKind != SimCardSpec::CARD || oSpec.bDemo || (lFunction != 1 && lFunction != 2))
        return;
    // Writable so the program can clear it through dwSetParam, which rejects read-only registers.
    oCard.vDefine(REG_CALIB_DONE, 0, true);
    oCard.vSetCalibration(&dwRun);
}

bool bParse(const QJsonValue& oValue, SimCalibrationSpec& oOut)
{
    // Fields whose key is absent keep their value in oOut; when false is returned, fields parsed
    // before the bad key have already been changed.
    if (!oValue.isObject())
        return false;
    const QJsonObject o = oValue.toObject();
    const QJsonValue oSignal = o.value(QLatin1String("signalPresent"));
    if (!oSignal.isUndefined()) {
        if (!oSignal.isBool())
            return false;
        oOut.bSignalPresent = oSignal.toBool();
    }
    const QJsonValue oError = o.value(QLatin1String("error"));
    if (!oError.isUndefined()) {
        // The -1 fallback makes non-numbers fail the d < 1 test too. Error 0 is refused because
        // dwError 0 means no failure in dwRun.
        const double d = oError.toDouble(-1);
        if (!oError.isDouble() || d < 1 || d > 0xFFFFFFFFu || d != std::floor(d))
            return false;
        oOut.dwError = static_cast<uint32_t>(d);
    }
    const QJsonValue oStep = o.value(QLatin1String("stepMs"));
    if (!oStep.isUndefined()) {
        const double d = oStep.toDouble(-1);
        // Whole milliseconds from 0 to MAX_STEP_MS; 0 makes every step instant.
        if (!oStep.isDouble() || d < 0 || d > MAX_STEP_MS || d != std::floor(d))
            return false;
        oOut.lStepMs = static_cast<int32_t>(d);
    }
    return true;
}

} // namespace SimCalibration
