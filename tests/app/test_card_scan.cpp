#include "FakeDriver.h"
#include "RecordingInventoryUi.h"

#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"

#include <QtTest>

using FakeDriver::oAddCard;
using FakeDriver::oAddFailure;
using FakeDriver::oState;

namespace {

const QString s_sLogHint = QStringLiteral(
    "\n\nPlease check the log file that is defined in the\n\"Debug Logging\" Section under the \"Support\" "
    "Tab\nfor more detailled information.");

QString sStatus(const CardInfo& oCard)
{
    return QString::fromLatin1(oCard.szStatus);
}

// Runs an action from inside the scan's event processing, as a click on
// "Refresh" would while the progress dialog is not yet up.
class ReentrantUi : public RecordingInventoryUi
{
public:
    std::function<void()> fnOnEvents;
    void vProcessEvents() override
    {
        RecordingInventoryUi::vProcessEvents();
        if (fnOnEvents) {
            auto fn = std::move(fnOnEvents);
            fnOnEvents = nullptr;
            fn();
        }
    }
};

} // namespace

class TestCardScan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noLocalCard();
    void progressDialogs_data();
    void progressDialogs();
    void localOpenResults_data();
    void localOpenResults();
    void failedOpenDescribesTheCard();
    void usedDemoCardInLanbay();
    void longErrorTextIsCut();
    void driverWithoutReasonEndsTheScan();
    void ignoredMappedCard();
    void fullCardRecord_data();
    void fullCardRecord();
    void badCountsStayInTheirFields();
    void kernelVersionOncePerFamily();
    void localStarhubs();
    void remoteOpenResults_data();
    void remoteOpenResults();
    void remoteNames_data();
    void remoteNames();
    void remoteTimeoutUsesCachedCard();
    void remoteStarhubs();
    void remoteStarhubOfALaterBatch();
    void reloadReadsRemoteCardsAgain();
    void scanStartedDuringAScanIsRefused();

private:
    RecordingInventoryUi m_oUi;
};

void TestCardScan::init()
{
    FakeDriver::vInstall();
    oState().oNullRegs.insert(VDAQ_REG_DRIVER_VERSION, (7 << 24) | (2 << 16) | 9000);
    m_oUi = RecordingInventoryUi();
}

void TestCardScan::cleanup()
{
    // Every scan closes whatever it opened.
    QCOMPARE(oState().oOpenHandles.size(), 0);
}

void TestCardScan::noLocalCard()
{
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    QVERIFY(oInventory.apoLocalCards().isEmpty());
    QCOMPARE(oState().asOpened, QStringList{"/dev/vdaq0"});
    QVERIFY(m_oUi.aoWarnings.isEmpty());
    // The scan preparation is written before the first open.
    QVERIFY(!oState().aoWrites.isEmpty());
    QCOMPARE(oState().aoWrites.first(), qMakePair(200122, 0));
}

void TestCardScan::progressDialogs_data()
{
    QTest::addColumn<bool>("bAutoMode");
    QTest::addColumn<int>("lMinimumDurationMs");
    QTest::newRow("interactive") << false << 1000;
    QTest::newRow("automatic never shows") << true << 1000000;
}

void TestCardScan::progressDialogs()
{
    QFETCH(bool, bAutoMode);
    QFETCH(int, lMinimumDurationMs);
    oAddCard("/dev/vdaq0", 0x74450, 1);
    oAddCard("TCPIP[0]::10.0.0.1::inst0::INSTR", 0x96631, 2);
    oAddCard("TCPIP[0]::10.0.0.1::inst1::INSTR", 0x96631, 3);
    CardInventory oInventory(m_oUi, bAutoMode);
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.0.0.1::inst0::INSTR", "TCPIP[0]::10.0.0.1::inst1::INSTR"});
    oInventory.reloadDriver();
    QCOMPARE(m_oUi.aoProgress.size(), 3);
    const RecordingInventoryUi::Progress& oRemote = m_oUi.aoProgress[0];
    QCOMPARE(oRemote.sTitle, QStringLiteral("Updating"));
    QCOMPARE(oRemote.sLabel, QStringLiteral("Reading info from remote cards..."));
    QCOMPARE(oRemote.lMaximum, 2);
    const RecordingInventoryUi::Progress& oLocal = m_oUi.aoProgress[1];
    QCOMPARE(oLocal.sTitle, QStringLiteral("Updating"));
    QCOMPARE(oLocal.sLabel, QStringLiteral("Reading info from local cards..."));
    QCOMPARE(oLocal.lMaximum, 0);
    for (const RecordingInventoryUi::Progress& oProgress : qAsConst(m_oUi.aoProgress))
        QCOMPARE(oProgress.lMinimumDurationMs, lMinimumDurationMs);
    QVERIFY(!m_oUi.bProgressOpen);
    // The window stays responsive: events are processed after every open.
    QVERIFY(m_oUi.lProcessEventsCalls >= oState().asOpened.size() - 2);
}

void TestCardScan::localOpenResults_data()
{
    QTest::addColumn<int>("lCode");
    QTest::addColumn<bool>("bUsedByOther");
    QTest::addColumn<bool>("bPowerCycle");
    QTest::addColumn<bool>("bOpenError");
    QTest::addColumn<QString>("sStatus");
    QTest::addColumn<bool>("bWarning");

    QTest::newRow("11 used by other") << 11 << true << false << false << "used by other application" << false;
    QTest::newRow("66 power cycle") << 66 << false << true << false << "power cycle needed" << false;
    QTest::newRow("67 is an open error locally") << 67 << false << false << true << "driver text" << true;
    QTest::newRow("69 is an open error locally") << 69 << false << false << true << "driver text" << true;
    QTest::newRow("other code") << 3 << false << false << true << "driver text" << true;
}

void TestCardScan::localOpenResults()
{
    QFETCH(int, lCode);
    QFETCH(bool, bUsedByOther);
    QFETCH(bool, bPowerCycle);
    QFETCH(bool, bOpenError);
    QFETCH(QString, sStatus);
    QFETCH(bool, bWarning);

    oAddCard("/dev/vdaq0", 0x74450, 1);
    oAddFailure("/dev/vdaq1", uint32_t(lCode), "driver text").oRegs.insert(2030, 4242);
    oAddCard("/dev/vdaq2", 0x74450, 3);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();

    // A failed card never ends the scan.
    QCOMPARE(oInventory.apoLocalCards().size(), 3);
    const CardInfo& oFailed = *oInventory.apoLocalCards()[1];
    QCOMPARE(QByteArray(oFailed.pszDeviceName), QByteArray("/dev/vdaq1"));
    QCOMPARE(oFailed.bUsedByOther, bUsedByOther);
    QCOMPARE(oFailed.bPowerCycle, bPowerCycle);
    QCOMPARE(oFailed.bOpenError, bOpenError);
    QVERIFY(!oFailed.bNetworkTimeout && !oFailed.bAccessRestricted);
    QCOMPARE(::sStatus(oFailed), sStatus);
    QCOMPARE(oFailed.lSerialNumber, 4242);
    QCOMPARE(m_oUi.aoWarnings.size(), bWarning ? 1 : 0);
    if (bWarning) {
        QCOMPARE(m_oUi.aoWarnings[0].sTitle, QStringLiteral("Driver Open"));
        QCOMPARE(m_oUi.aoWarnings[0].sText,
                 QStringLiteral("Open of card with handle /dev/vdaq1 failed with error:\ndriver text") + s_sLogHint);
        // The progress dialog is shown before the warning appears above it.
        const int32_t lWarning = m_oUi.asEvents.indexOf(QStringLiteral("warning Driver Open"));
        QCOMPARE(m_oUi.asEvents.value(lWarning - 1), QStringLiteral("force"));
    }
}

void TestCardScan::failedOpenDescribesTheCard()
{
    FakeDriver::Device& oDevice = oAddFailure("/dev/vdaq0", 11, "in use");
    oDevice.oRegs.insert(2000, 0x96631);
    oDevice.oRegs.insert(2030, 555);
    oDevice.oRegs.insert(1175, 0);
    oDevice.oRegs.insert(2120, 0x8000);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    const CardInfo& oCard = *oInventory.apoLocalCards().at(0);
    QCOMPARE(oCard.lCardType, 0x96631);
    QCOMPARE(oCard.lSerialNumber, 555);
    // Features and LAN box data only for a demo card.
    QCOMPARE(oCard.lFeatures, 0);
    QCOMPARE(oCard.pszLanbayGroup[0], '\0');
}

void TestCardScan::usedDemoCardInLanbay()
{
    FakeDriver::Device& oDevice = oAddFailure("/dev/vdaq0", 11, "in use");
    oDevice.oRegs.insert(2000, 0x96631);
    oDevice.oRegs.insert(2030, 556);
    oDevice.oRegs.insert(1175, 1);
    oDevice.oRegs.insert(2120, 0x8000);
    oDevice.oRegs.insert(400000, 0x02440810);
    oDevice.oRegs.insert(400001, 99);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    const CardInfo& oCard = *oInventory.apoLocalCards().at(0);
    QVERIFY(oCard.bUsedByOther);
    QCOMPARE(oCard.lDemo, 1);
    QCOMPARE(oCard.lFeatures, 0x8000);
    QCOMPARE(oCard.lLanbayType, 0x02440810);
    QCOMPARE(oCard.lLanbaySerialNumber, 99);
    QCOMPARE(QByteArray(oCard.pszLanbayGroup), QByteArray("DemoLanbay"));
}

void TestCardScan::longErrorTextIsCut()
{
    const QByteArray baText(300, 'x');
    oAddFailure("/dev/vdaq0", 3, baText);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    const CardInfo& oCard = *oInventory.apoLocalCards().at(0);
    QCOMPARE(qstrlen(oCard.szStatus), uint(CARDINFO_STATUS_LEN - 1));
    QCOMPARE(m_oUi.aoWarnings.size(), 1);
    QVERIFY(m_oUi.aoWarnings[0].sText.contains(QString(VDAQ_ERRORTEXT_LEN, QLatin1Char('x'))));
}

void TestCardScan::driverWithoutReasonEndsTheScan()
{
    // A failure without a code cannot describe a card; asking again would
    // never end.
    oAddCard("/dev/vdaq0", 0x74450, 1);
    oAddFailure("/dev/vdaq1", 0, "");
    oAddCard("/dev/vdaq2", 0x74450, 3);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    QCOMPARE(oInventory.apoLocalCards().size(), 1);
}

void TestCardScan::ignoredMappedCard()
{
    FakeDriver::Device& oDevice = oAddCard("/dev/vdaq0", 0x74450, 77);
    oDevice.oRegs.insert(200124, 2);
    oDevice.oRegs.insert(2110, 1 << 30);
    oDevice.oRegs.insert(1175, 1);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    const CardInfo& oCard = *oInventory.apoLocalCards().at(0);
    QCOMPARE(oCard.lMappingState, 2);
    QCOMPARE(oCard.lCardType, 0x74450);
    QCOMPARE(oCard.lSerialNumber, 77);
    QCOMPARE(oCard.llMemSize, 0);
    QCOMPARE(oCard.lDemo, 0);
    QCOMPARE(oState().oReads.value(2110), 0);
}

void TestCardScan::fullCardRecord_data()
{
    QTest::addColumn<int>("lDriverBuild");
    QTest::addColumn<int>("lFwVersionCtrl2");
    QTest::addColumn<int>("lFwModuleB");
    QTest::newRow("current driver reads module B") << 9000 << 2013 << 210031;
    QTest::newRow("driver before 1737 copies module A") << 1736 << 2012 << 210030;
}

void TestCardScan::fullCardRecord()
{
    QFETCH(int, lDriverBuild);
    QFETCH(int, lFwVersionCtrl2);
    QFETCH(int, lFwModuleB);
    oState().oNullRegs.insert(VDAQ_REG_DRIVER_VERSION, (7 << 24) | lDriverBuild);

    // An Eon analog input card with two modules and the digital option.
    FakeDriver::Device& oDevice = oAddCard("/dev/vdaq0", 0x96631, 12345);
    const QList<int> alPlain{2001, 2121, 3130,  2040,  2041,  2050,  2051,  2010,   2014,   2020,   1150,   2012, 2013,
                             2015, 2016, 20205, 40520, 40523, 40524, 47001, 210000, 210030, 210031, 210050, 1125};
    for (int lRegister : alPlain)
        oDevice.oRegs.insert(lRegister, lRegister);
    oDevice.oRegs.insert(2001, 1);
    oDevice.oRegs.insert(2120, 0x40000);
    oDevice.oRegs.insert(1100, 2);
    oDevice.oRegs.insert(1110, 4);
    oDevice.oRegs.insert(2110, qint64(8) << 30);
    oDevice.oRegs.insert(2100, 5000000000LL);
    oDevice.oRegs.insert(2055, 9); // PXI slot: only series 8 has it
    oDevice.oRegs.insert(2025, 1700000000);
    oDevice.oRegs.insert(210002, 0x10123400);
    oDevice.oRegs.insert(600300, 0x11);
    oDevice.oRegs.insert(600319, 0x22);
    oDevice.oRegs.insert(600320, 0x33); // beyond the lines of the card
    oDevice.oRegs.insert(3120, 2);
    oDevice.oRegs.insert(400000, 0x02440810);
    oDevice.oPathRegs[0] = {{3000, 1}, {3101, 0x7000}, {4000, -200}, {4100, 200}};
    oDevice.oPathRegs[1] = {{3000, 2}, {3101, 0x1}, {4001, -5000}, {4101, 5000}};
    oDevice.baCustomText = QByteArray(150, 'c'); // longer than the field, no terminator
    oDevice.llContBufLen = 64 << 20;

    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    const CardInfo& oCard = *oInventory.apoLocalCards().at(0);

    QCOMPARE(QByteArray(oCard.pszDeviceName), QByteArray("/dev/vdaq0"));
    QCOMPARE(oCard.lCardType, 0x96631);
    QCOMPARE(oCard.lSerialNumber, 12345);
    QCOMPARE(oCard.llMemSize, qint64(8) << 30);
    QCOMPARE(oCard.llMaxSampleRate, 5000000000LL);
    QCOMPARE(oCard.lFunctionType, 1);
    QCOMPARE(oCard.lExtFeatures, 2121);
    QCOMPARE(oCard.lCustomModification, 3130);
    QCOMPARE(oCard.lPciBus, 2040);
    QCOMPARE(oCard.lPcieGen, 2050);
    QCOMPARE(oCard.lPxiSlot, 0);
    QCOMPARE(oCard.lBasePcb, 2014);
    QCOMPARE(oCard.lModules, 2);
    QCOMPARE(oCard.lChannels, 8);
    QCOMPARE(oCard.lModuleBPcb, 2016);
    QCOMPARE(oCard.lFwVersionCtrl2, lFwVersionCtrl2);
    QCOMPARE(oCard.lFwModuleB, lFwModuleB);
    QCOMPARE(oCard.lExtClockFeat0, 20205);
    QCOMPARE(oCard.lExtTrigFeat[3], 40523);
    QCOMPARE(oCard.lExtTrigFeat[4], 0); // Eon has four trigger inputs
    QCOMPARE(oCard.lXioLineCount, 20);
    QCOMPARE(oCard.lXioLine[0], 0x11);
    QCOMPARE(oCard.lXioLine[19], 0x22);
    QCOMPARE(oCard.lResolution, 1125);
    QCOMPARE(oCard.llCalibDateFactory, 1700000000);
    QCOMPARE(oCard.lPaths, 2);
    QCOMPARE(oCard.aoPath[0].lFeatures, 0x7000);
    QCOMPARE(oCard.aoPath[0].alRangeMin[0], -200);
    QCOMPARE(oCard.aoPath[1].lRanges, 2);
    QCOMPARE(oCard.aoPath[1].alRangeMax[1], 5000);
    QCOMPARE(qstrlen(oCard.pszCustomModification), uint(CARDINFO_CUSTOM_LEN));
    QCOMPARE(oCard.llContBufLen, quint64(64) << 20);
    // LAN box data only for demo cards of a local scan.
    QCOMPARE(oCard.lLanbayType, 0);
    QVERIFY(oCard.bStarhub == false);
    // The custom text is selected by bits 8-15 of the running firmware word.
    QVERIFY(oState().aoWrites.contains(qMakePair(210101, 0x34)));
    QCOMPARE(oInventory.lKernelVersion(2), -1); // the card has no register 1210
}

void TestCardScan::badCountsStayInTheirFields()
{
    FakeDriver::Device& oDevice = oAddCard("/dev/vdaq0", 0x74450, 1);
    oDevice.oRegs.insert(2001, 1);
    oDevice.oRegs.insert(3120, 1000000);
    oDevice.oRegs.insert(1100, 0x7FFFFFFF);
    oDevice.oRegs.insert(1110, 0x7FFFFFFF);
    oDevice.oRegs.insert(2110, -5);
    for (int l = 0; l < 20; ++l)
        oDevice.oPathRegs[l] = {{3000, -7 + l * 1000}, {3101, 1}};
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    const CardInfo& oCard = *oInventory.apoLocalCards().at(0);
    QCOMPARE(oCard.lPaths, 1000000);
    QCOMPARE(oCard.llMemSize, -5);
    // Only the fixed number of paths and ranges were asked for.
    QCOMPARE(oState().oReads.value(3101), CARDINFO_MAX_PATHS);
    QCOMPARE(oState().oReads.value(4000 + CARDINFO_MAX_RANGES - 1), CARDINFO_MAX_PATHS - 1);
    QCOMPARE(oState().oReads.value(4000 + CARDINFO_MAX_RANGES), 0);
}

void TestCardScan::kernelVersionOncePerFamily()
{
    oAddCard("/dev/vdaq0", 0x74450, 1).oRegs.insert(1210, 0x01020003);
    oAddCard("/dev/vdaq1", 0x96631, 2).oRegs.insert(1210, 0x7);
    oAddCard("/dev/vdaq2", 0x30221, 3).oRegs.insert(1210, 0x02000004);
    FakeDriver::Device& oDemo = oAddCard("/dev/vdaq3", 0x53021, 4);
    oDemo.oRegs.insert(1175, 1);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    QCOMPARE(oState().oReads.value(1210), 2);
    QCOMPARE(oInventory.lKernelVersion(2), 0x01020003);
    QCOMPARE(oInventory.lKernelVersion(1), 0x02000004);

    // Demo cards alone leave family one at 0, family two unread.
    FakeDriver::vInstall();
    oAddCard("/dev/vdaq0", 0x53021, 4).oRegs.insert(1175, 1);
    oInventory.reloadDriver();
    QCOMPARE(oInventory.lKernelVersion(1), 0);
    QCOMPARE(oInventory.lKernelVersion(2), -1);
    QCOMPARE(oState().oReads.value(1210), 0);
}

void TestCardScan::localStarhubs()
{
    // Card 0 plain, card 1 a working hub for 5 in a demo LAN box, card 2 a
    // hub for 16 whose sync device does not open.
    oAddCard("/dev/vdaq0", 0x96631, 10).oRegs.insert(1175, 1);
    FakeDriver::Device& oHub = oAddCard("/dev/vdaq1", 0x96631, 11);
    oHub.oRegs.insert(1175, 1);
    oHub.oRegs.insert(2120, 0x8020);
    oAddCard("/dev/vdaq2", 0x74450, 12).oRegs.insert(2120, 0x40);
    FakeDriver::Device& oSync = FakeDriver::oAdd("sync0");
    oSync.oRegs = {{48990, 2}, {49000, 1}, {49100, 0}, {49001, 0}, {49101, 3}};
    oAddFailure("sync1", 17, "star-hub not found");

    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriver();
    const QList<CardInfo*>& apoCards = oInventory.apoLocalCards();
    QCOMPARE(apoCards.size(), 3);
    QCOMPARE(oState().asOpened.filter(QStringLiteral("sync")), (QStringList{"sync0", "sync1"}));

    const CardInfo& oWorking = *apoCards[1];
    QVERIFY(oWorking.bStarhub);
    QCOMPARE(oWorking.lStarhubSize, 2);
    QCOMPARE(oWorking.lStarhubMember[0], 1);
    QCOMPARE(oWorking.lStarhubConnector[1], 3);
    QCOMPARE(oWorking.lStarhubMember[2], -1);
    QCOMPARE(oWorking.lStarhubError, 0);
    // Every member of a demo LAN box hub shares the box's group name.
    QCOMPARE(QByteArray(apoCards[0]->pszLanbayGroup), QByteArray("DemoLanbay0"));
    QCOMPARE(QByteArray(apoCards[1]->pszLanbayGroup), QByteArray("DemoLanbay0"));

    const CardInfo& oBroken = *apoCards[2];
    QVERIFY(oBroken.bStarhub);
    QCOMPARE(oBroken.lStarhubSize, 16);
    QCOMPARE(oBroken.lStarhubError, 17);
    QCOMPARE(QByteArray(oBroken.szStarhubError), QByteArray("star-hub not found"));
    QVERIFY(!oBroken.bHasStatusMark()); // the card itself stays usable

    // The cards were still open while their hubs were probed.
    const int32_t lFirstSync = oState().asOpened.indexOf(QStringLiteral("sync0"));
    QCOMPARE(lFirstSync, 4); // after the three cards and the final "no device"
}

void TestCardScan::remoteOpenResults_data()
{
    QTest::addColumn<int>("lCode");
    QTest::addColumn<QString>("sMark");
    QTest::addColumn<QString>("sStatus");
    QTest::addColumn<QString>("sWarningTail"); // empty: no warning

    QTest::newRow("11 used by other") << 11 << "used"
                                      << "used by other application"
                                      << "";
    QTest::newRow("66 power cycle") << 66 << "power"
                                    << "power cycle needed"
                                    << "\n\nPower Cycle is needed to access card.";
    QTest::newRow("67 network timeout")
        << 67 << "timeout"
        << "host down"
        << "\n\nNetwork timeout. Please check if Lanbay or Remote Server has been started, and the LAN LED on "
           "Lanbayes is green";
    QTest::newRow("69 access restricted") << 69 << "restricted"
                                          << "host down"
                                          << "";
    QTest::newRow("other") << 5 << "error"
                           << "host down" << s_sLogHint;
}

void TestCardScan::remoteOpenResults()
{
    QFETCH(int, lCode);
    QFETCH(QString, sMark);
    QFETCH(QString, sStatus);
    QFETCH(QString, sWarningTail);

    const QString sName = QStringLiteral("TCPIP[0]::10.1.1.1::inst1::INSTR");
    oAddFailure(sName.toLatin1(), uint32_t(lCode), "host down").oRegs.insert(2030, 31);
    oAddCard("TCPIP[0]::10.1.1.1::inst2::INSTR", 0x96631, 32);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriverForDiscovery(
        {"TCPIP[0]::10.1.1.1::inst0::INSTR", sName, "TCPIP[0]::10.1.1.1::inst2::INSTR"});

    // inst0 answers "no device" and leaves no record.
    QCOMPARE(oInventory.apoRemoteCards().size(), 2);
    const CardInfo& oCard = *oInventory.apoRemoteCards()[0];
    QVERIFY(oCard.bRemote);
    QCOMPARE(QByteArray(oCard.pszVISA), sName.toLatin1());
    QCOMPARE(oCard.bUsedByOther, sMark == "used");
    QCOMPARE(oCard.bPowerCycle, sMark == "power");
    QCOMPARE(oCard.bNetworkTimeout, sMark == "timeout");
    QCOMPARE(oCard.bAccessRestricted, sMark == "restricted");
    QCOMPARE(oCard.bOpenError, sMark == "error");
    QCOMPARE(::sStatus(oCard), sStatus);
    QCOMPARE(oCard.lSerialNumber, 31);
    if (sWarningTail.isEmpty()) {
        QVERIFY(m_oUi.aoWarnings.isEmpty());
        return;
    }
    QCOMPARE(m_oUi.aoWarnings.size(), 1);
    QCOMPARE(m_oUi.aoWarnings[0].sTitle, QStringLiteral("Driver Open"));
    QCOMPARE(m_oUi.aoWarnings[0].sText, QStringLiteral("Open of card with handle ") + sName +
                                            QStringLiteral(" failed with error:\nhost down") + sWarningTail);
}

void TestCardScan::remoteNames_data()
{
    QTest::addColumn<QString>("sName");
    QTest::addColumn<QByteArray>("baHost");
    QTest::addColumn<uint>("dwInstance");

    QTest::newRow("full") << "TCPIP[0]::192.168.100.200::inst3::INSTR" << QByteArray("192.168.100.200") << 3u;
    QTest::newRow("cached form") << "TCPIP[]::10.0.0.2::inst12" << QByteArray("10.0.0.2") << 12u;
    QTest::newRow("no separators") << "somecard" << QByteArray() << 0u;
    QTest::newRow("host only") << "TCPIP::10.0.0.3" << QByteArray("10.0.0.3") << 0u;
    QTest::newRow("long host cut to its field")
        << "TCPIP[0]::lanbay-in-the-basement.example::inst1::INSTR" << QByteArray("lanbay-in-the-b") << 1u;
    QTest::newRow("bad instance") << "TCPIP[0]::10.0.0.4::instX::INSTR" << QByteArray("10.0.0.4") << 0u;
}

void TestCardScan::remoteNames()
{
    QFETCH(QString, sName);
    QFETCH(QByteArray, baHost);
    QFETCH(uint, dwInstance);
    oAddCard(sName.toLatin1(), 0x96631, 1);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriverForDiscovery({sName});
    const CardInfo& oCard = *oInventory.apoRemoteCards().at(0);
    QCOMPARE(QByteArray(oCard.pszLanbayGroup), baHost);
    QCOMPARE(oCard.lInstance, uint32_t(dwInstance));
    QCOMPARE(QString::fromLatin1(oCard.pszDeviceName), sName);
    QCOMPARE(QString::fromLatin1(oCard.pszVISA), sName);
}

void TestCardScan::remoteTimeoutUsesCachedCard()
{
    CardInfo* poCached = new CardInfo();
    vSetCardText(poCached->pszLanbayGroup, "10.1.1.1");
    poCached->lInstance = 1;
    poCached->lCardType = 0x96631;
    poCached->lSerialNumber = 808;
    poCached->lLanbayType = 0x02440810;
    oAddFailure("TCPIP[0]::10.1.1.1::inst1::INSTR", 67, "time-out");
    CardInventory oInventory(m_oUi, false);
    oInventory.setCachedCards({poCached});
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.1.1.1::inst1::INSTR"});
    const CardInfo& oCard = *oInventory.apoRemoteCards().at(0);
    QVERIFY(oCard.bNetworkTimeout);
    QCOMPARE(oCard.lCardType, 0x96631);
    QCOMPARE(oCard.lSerialNumber, 808);
    QCOMPARE(oCard.lLanbayType, 0x02440810);
}

void TestCardScan::remoteStarhubs()
{
    FakeDriver::Device& oHub = oAddCard("TCPIP[0]::10.0.0.1::inst0::INSTR", 0x96631, 1);
    oHub.oRegs.insert(2120, 0x20);
    oHub.oRegs.insert(400000, 0x02440810);
    oHub.oRegs.insert(400001, 17);
    FakeDriver::Device& oOther = oAddCard("TCPIP[0]::10.0.0.2::inst0::INSTR", 0x96631, 2);
    oOther.oRegs.insert(2120, 0x40);
    FakeDriver::oAdd("sync0").oRegs = {{48990, 1}, {49000, 0}, {49100, 2}};
    oAddFailure("sync1", 21, "remote hub gone");

    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.0.0.1::inst0::INSTR", "TCPIP[0]::10.0.0.2::inst0::INSTR"});
    const CardInfo& oWorking = *oInventory.apoRemoteCards()[0];
    QCOMPARE(oWorking.lLanbayType, 0x02440810);
    QCOMPARE(oWorking.lLanbaySerialNumber, 17);
    QCOMPARE(oWorking.lStarhubSize, 1);
    QCOMPARE(oWorking.lStarhubConnector[0], 2);
    QCOMPARE(oWorking.lStarhubMember[1], -1);
    const CardInfo& oBroken = *oInventory.apoRemoteCards()[1];
    QCOMPARE(oBroken.lStarhubSize, 0);
    QCOMPARE(oBroken.lStarhubError, 21);
    QCOMPARE(QByteArray(oBroken.szStarhubError), QByteArray("remote hub gone"));
}

void TestCardScan::remoteStarhubOfALaterBatch()
{
    oAddCard("TCPIP[0]::10.0.0.1::inst0::INSTR", 0x96631, 1);
    FakeDriver::Device& oHub = oAddCard("TCPIP[0]::10.0.0.2::inst0::INSTR", 0x96631, 2);
    oHub.oRegs.insert(2120, 0x20);
    oAddCard("TCPIP[0]::10.0.0.2::inst1::INSTR", 0x96631, 3);
    FakeDriver::oAdd("sync0").oRegs = {{48990, 3}, {49000, 0}, {49001, 1}, {49002, 0x7FFFFFFF}};

    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.0.0.1::inst0::INSTR"});
    oState().asOpened.clear();
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.0.0.2::inst0::INSTR", "TCPIP[0]::10.0.0.2::inst1::INSTR"});
    // Only the hub of this batch is probed, its members counted from the
    // batch's first card; an index naming no card is kept as read.
    QCOMPARE(oState().asOpened.filter(QStringLiteral("sync")), QStringList{"sync0"});
    const CardInfo& oCard = *oInventory.apoRemoteCards().at(1);
    QCOMPARE(oCard.lStarhubMember[0], 1);
    QCOMPARE(oCard.lStarhubMember[1], 2);
    QCOMPARE(oCard.lStarhubMember[2], 0x7FFFFFFF);
}

void TestCardScan::reloadReadsRemoteCardsAgain()
{
    oAddCard("/dev/vdaq0", 0x74450, 1);
    oAddCard("TCPIP[0]::10.0.0.1::inst0::INSTR", 0x96631, 2);
    CardInventory oInventory(m_oUi, false);
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.0.0.1::inst0::INSTR"});
    oState().asOpened.clear();
    oInventory.reloadDriver();
    QCOMPARE(oState().asOpened, (QStringList{"/dev/vdaq0", "/dev/vdaq1", "TCPIP[0]::10.0.0.1::inst0::INSTR"}));
    QCOMPARE(oInventory.apoLocalCards().size(), 1);
    QCOMPARE(oInventory.apoRemoteCards().size(), 1);
    QCOMPARE(oInventory.apoRemoteCards().at(0)->lSerialNumber, 2);
    QCOMPARE(oInventory.asRemoteResources(), QStringList{"TCPIP[0]::10.0.0.1::inst0::INSTR"});
}

void TestCardScan::scanStartedDuringAScanIsRefused()
{
    oAddCard("/dev/vdaq0", 0x74450, 1);
    oAddCard("/dev/vdaq1", 0x74450, 2);
    oAddCard("TCPIP[0]::10.0.0.1::inst0::INSTR", 0x96631, 3);
    ReentrantUi oUi;
    CardInventory oInventory(oUi, false);
    QCOMPARE(oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.0.0.1::inst0::INSTR"}), 0u);

    QList<uint32_t> adwNested;
    oUi.fnOnEvents = [&] {
        adwNested << oInventory.reloadDriver() << oInventory.cleanLocalCards() << oInventory.cleanRemoteCards()
                  << oInventory.reloadDriverForDiscovery({"TCPIP[0]::10.0.0.1::inst0::INSTR"})
                  << oInventory.updateRemoteSync();
    };
    QCOMPARE(oInventory.reloadDriver(), 0u);
    const uint32_t dwBusy = CardInventory::ERR_SCAN_RUNNING;
    QCOMPARE(adwNested, (QList<uint32_t>{dwBusy, dwBusy, dwBusy, dwBusy, dwBusy}));
    QCOMPARE(oInventory.apoLocalCards().size(), 2);
    QCOMPARE(oInventory.apoLocalCards().at(1)->lSerialNumber, 2);
    QCOMPARE(oInventory.apoRemoteCards().size(), 1);
    // Once the scan has ended the lists may be emptied again.
    QCOMPARE(oInventory.cleanLocalCards(), 0u);
    QVERIFY(oInventory.apoLocalCards().isEmpty());
}

QTEST_MAIN(TestCardScan)
#include "test_card_scan.moc"
