/*
 * Gives each plain card its card-mode, channel-enable and FIFO test-mode registers, each guarded
 * by a write hook that checks the value before storing it. Cards of any other kind get nothing. A
 * register the spec lists as absent is skipped. The function type taken from the card type decides
 * which FIFO modes the card accepts: input types may acquire, output types may replay, and type 16
 * may do both.
 */
#include "SimFifoMode.h"

#include "SimCard.h"
#include "SimCardBuilder.h"
#include "SimRegisters.h"

namespace SimFifoMode {

namespace {

constexpr int32_t REG_MODULES = 1100;
constexpr int32_t REG_CHANNELS_PER_MODULE = 1110;

// Function types that may use the acquisition FIFO mode; 16 is in both lists.
bool bInputs(int32_t lFunction)
{
    return lFunction == 1 || lFunction == 4 || lFunction == 16;
}

bool bOutputs(int32_t lFunction)
{
    return lFunction == 2 || lFunction == 8 || lFunction == 16;
}

// Example: 2 modules of 4 channels give 8 channels and the mask 0xFF. A product of 0 or less falls
// back to the mask 1. From 64 channels up the result is all ones, because shifting a 64-bit value
// by 64 or more is undefined.
uint64_t qwAllChannels(const SimCard& oCard)
{
    const int64_t llChannels = oCard.llRaw(REG_MODULES) * oCard.llRaw(REG_CHANNELS_PER_MODULE);
    if (llChannels <= 0)
        return 1;
    return llChannels >= 64 ? UINT64_MAX : (uint64_t{1} << llChannels) - 1;
}

} // namespace

void vInstall(SimCard& oCard)
{
    const SimCardSpec& oSpec = oCard.oSpec();
    if (oSpec.eKind != SimCardSpec::CARD)
        return;
    const int32_t lFunction = SimCardBuilder::lFunctionTypeOf(oSpec.dwType);
    // True unless the card spec lists the register as absent.
    auto bPresent = [&](int32_t lReg) { return !oSpec.alAbsent.contains(lReg); };

    if (bPresent(REG_CARD_MODE)) {
        oCard.vDefine(REG_CARD_MODE, MODE_STD_SINGLE, true);
        oCard.vSetHook(REG_CARD_MODE, {nullptr, [lFunction](SimCard& oCard, int64_t llMode, SimError& oError) {
                                           // Standard single mode is accepted on every card; each
                                           // FIFO mode is accepted only where the function type
                                           // allows it.
                                           const bool bOk = llMode == MODE_STD_SINGLE ||
                                                            (llMode == MODE_FIFO_SINGLE && bInputs(lFunction)) ||
                                                            (llMode == MODE_REP_FIFO_SINGLE && bOutputs(lFunction));
                                           // A rejected value leaves the register unchanged; the
                                           // error carries the register and the value cut to 32
                                           // bits.
                                           if (!bOk)
                                               return oError.dwSet(SimErr::INVALID_VALUE, REG_CARD_MODE,
                                                                   static_cast<int32_t>(llMode),
                                                                   QStringLiteral("Card mode %1 is not available on "
                                                                                  "this card (function type %2)")
                                                                       .arg(llMode)
                                                                       .arg(lFunction));
                                           oCard.vSetRaw(REG_CARD_MODE, llMode);
                                           return SimErr::OK;
                                       }});
    }
    if (bPresent(REG_CHANNEL_ENABLE)) {
        oCard.vDefine(REG_CHANNEL_ENABLE, 1, true);
        oCard.vSetHook(REG_CHANNEL_ENABLE,
                       {nullptr, [](SimCard& oCard, int64_t llMask, SimError& oError) {
                            const uint64_t qwMask = static_cast<uint64_t>(llMask);
                            // A zero mask (no channel) is rejected, as is any bit above the card's
                            // channels. Example: with 8 channels the limit is 0xFF, so the mask
                            // 0x100 is refused.
                            if (qwMask == 0 || (qwMask & ~qwAllChannels(oCard)) != 0)
                                return oError.dwSet(SimErr::INVALID_VALUE, REG_CHANNEL_ENABLE,
                                                    static_cast<int32_t>(llMask),
                                                    QStringLiteral("Channel mask 0x%1 does not fit the card's "
                                                                   "channels (0x%2)")
                                                        .arg(static_cast<qulonglong>(qwMask), 0, 16)
                                                        .arg(static_cast<qulonglong>(qwAllChannels(oCard)), 0, 16));
                            oCard.vSetRaw(REG_CHANNEL_ENABLE, llMask);
                            return SimErr::OK;
                        }});
    }
    if (bPresent(REG_FIFO_TEST_MODE)) {
        oCard.vDefine(REG_FIFO_TEST_MODE, 0, true);
        oCard.vSetHook(REG_FIFO_TEST_MODE, {nullptr, [](SimCard& oCard, int64_t llValue, SimError& oError) {
                                                // Only 0 and 1 are accepted; every other value is
                                                // refused and the register keeps its old value.
                                                if (llValue != 0 && llValue != 1)
                                                    return oError.dwSet(SimErr::INVALID_VALUE, REG_FIFO_TEST_MODE,
                                                                        static_cast<int32_t>(llValue),
                                                                        QStringLiteral("FIFO test mode is 0 or 1"));
                                                oCard.vSetRaw(REG_FIFO_TEST_MODE, llValue);
                                                return SimErr::OK;
                                            }});
    }
}

} // namespace SimFifoMode
