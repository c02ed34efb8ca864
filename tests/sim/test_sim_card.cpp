// The card model's extension points, as later models use them: hooks on a
// register, selector banks, buffer registers, the configuration write check
// and the card's error texts.
#include "SimCard.h"
#include "SimCardBuilder.h"
#include "SimRegisters.h"

#include <QtTest>

#include <cstring>

namespace {

SimCardSpec oEon()
{
    SimCardSpec oSpec;
    oSpec.sOrigin = QStringLiteral("unit card");
    oSpec.dwType = 0x094451;
    oSpec.lSerial = 42;
    return oSpec;
}

int32_t g_lStopAt = -1;
int32_t lProgress(int32_t lStep, const char*)
{
    return lStep == g_lStopAt ? 1 : 0;
}

} // namespace

class TestSimCard : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void hookWinsOverPlainRegister();
    void bankFollowsSelector();
    void bufferRegisterIsTerminatedAndCut();
    void configWriteCheck_data();
    void configWriteCheck();
};

void TestSimCard::cleanup()
{
    SimCard::vSetConfigWriteCheck({});
    g_lStopAt = -1;
}

void TestSimCard::hookWinsOverPlainRegister()
{
    const auto poCard = SimCardBuilder::poBuild(oEon(), 0);
    // A command register model: writes count, reads give the count.
    SimRegisterHook oHook;
    oHook.fnWrite = [](SimCard& oCard, int64_t llValue, SimError& oError) -> uint32_t {
        if (llValue < 0)
            return oError.dwSet(SimErr::INVALID_VALUE, 100, int32_t(llValue), QStringLiteral("bad command"));
        oCard.vSetRaw(100, oCard.llRaw(100) + 1);
        return 0;
    };
    oHook.fnRead = [](SimCard& oCard, int64_t& llValue, SimError&) -> uint32_t {
        llValue = oCard.llRaw(100) * 10;
        return 0;
    };
    poCard->vDefine(100, 0);
    poCard->vSetHook(100, oHook);
    SimError oError;
    QCOMPARE(poCard->dwSetParam(100, 1, oError), 0u);
    QCOMPARE(poCard->dwSetParam(100, 0x10000, oError), 0u);
    QCOMPARE(poCard->dwSetParam(100, -1, oError), SimErr::INVALID_VALUE);
    QCOMPARE(oError.sText, QStringLiteral("bad command"));
    int64_t llValue = 0;
    QCOMPARE(poCard->dwGetParam(100, llValue, oError), 0u);
    QCOMPARE(llValue, int64_t(20));
    // Without a hook the register is plain and read-only.
    QCOMPARE(poCard->dwSetParam(SimReg::SERIAL_NUMBER, 1, oError), SimErr::READ_ONLY);
    QCOMPARE(oError.lRegister, SimReg::SERIAL_NUMBER);
}

void TestSimCard::bankFollowsSelector()
{
    const auto poCard = SimCardBuilder::poBuild(oEon(), 0);
    poCard->vDefine(5000, 0, true);
    poCard->vSetBank(5001, SimRegisterBank{5000, {7, 8, 9}});
    SimError oError;
    int64_t llValue = 0;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(poCard->dwSetParam(5000, i, oError), 0u);
        QCOMPARE(poCard->dwGetParam(5001, llValue, oError), 0u);
        QCOMPARE(llValue, int64_t(7 + i));
    }
    poCard->dwSetParam(5000, 3, oError);
    QCOMPARE(poCard->dwGetParam(5001, llValue, oError), SimErr::INVALID_VALUE);
    QVERIFY(oError.sText.contains(QLatin1String("5000")));
}

void TestSimCard::bufferRegisterIsTerminatedAndCut()
{
    SimCardSpec oSpec = oEon();
    oSpec.dwFwCustomCode = 7;
    oSpec.sCustomText = QStringLiteral("Seven");
    const auto poCard = SimCardBuilder::poBuild(oSpec, 0);
    SimError oError;
    char acText[4];
    std::memset(acText, 'x', sizeof acText);
    QCOMPARE(poCard->dwSetParam(SimReg::CUSTOM_SELECT, 7, oError), 0u);
    QCOMPARE(poCard->dwGetParamPtr(SimReg::CUSTOM_TEXT, acText, sizeof acText, oError), 0u);
    QCOMPARE(QByteArray(acText), QByteArray("Sev"));
    QCOMPARE(poCard->dwGetParamPtr(SimReg::CUSTOM_TEXT, nullptr, 10, oError), SimErr::INVALID_ARGUMENT);
    // An unknown code reads as an empty text.
    poCard->dwSetParam(SimReg::CUSTOM_SELECT, 99, oError);
    QCOMPARE(poCard->dwGetParamPtr(SimReg::CUSTOM_TEXT, acText, sizeof acText, oError), 0u);
    QCOMPARE(acText[0], '\0');
}

void TestSimCard::configWriteCheck_data()
{
    QTest::addColumn<bool>("bCheck");
    QTest::addColumn<int32_t>("lStopAt");
    QTest::addColumn<uint32_t>("dwResult");
    QTest::addColumn<bool>("bStored");
    QTest::newRow("accepted") << true << -1 << 0u << true;
    QTest::newRow("rejected by the check") << false << -1 << 0x10000u << false;
    QTest::newRow("stopped by the caller") << true << 50 << SimErr::ABORTED << false;
}

void TestSimCard::configWriteCheck()
{
    QFETCH(bool, bCheck);
    QFETCH(int32_t, lStopAt);
    QFETCH(uint32_t, dwResult);
    QFETCH(bool, bStored);
    SimCard::vSetConfigWriteCheck(
        [bCheck](SimCard& oCard, uint32_t dwBlock, const QByteArray& baData, QString& sError) -> uint32_t {
            if (bCheck && oCard.oSpec().lSerial == 42 && baData.startsWith("SFW"))
                return 0;
            sError = QStringLiteral("block %1: not an image for this card").arg(dwBlock);
            return 0x10000;
        });
    g_lStopAt = lStopAt;
    const auto poCard = SimCardBuilder::poBuild(oEon(), 0);
    SimError oError;
    const QByteArray baImage("SFW image");
    QCOMPARE(poCard->dwWriteConfig(3, baImage.constData(), uint32_t(baImage.size()), lProgress, oError), dwResult);
    if (dwResult == 0x10000u)
        QCOMPARE(oError.sText, QStringLiteral("block 3: not an image for this card"));
    QByteArray baBack(baImage.size(), '\0');
    QCOMPARE(poCard->dwReadConfig(3, baBack.data(), uint32_t(baBack.size()), oError), 0u);
    QCOMPARE(baBack == baImage, bStored);
}

QTEST_GUILESS_MAIN(TestSimCard)
#include "test_sim_card.moc"
