// The plain rules of the remote devices: the cached remote cards in the
// driver settings store, the LAN box model table and the evaluation of a
// discovery with its identification answers.
#include "control/app/DiscoveryBuffers.h"
#include "control/app/DiscoveryEvaluation.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/LanbayModelTable.h"

#include <QSet>
#include <QSettings>
#include <QtTest>
#include <memory>

namespace {

QSettings* poStore()
{
    static QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
    oStore.sync();
    return &oStore;
}

std::unique_ptr<CardInfo> poRemoteCard(const char* pszVisa, int32_t lType, int32_t lSerial, int64_t llMac = 0,
                                       int32_t lLanbayType = 0)
{
    auto poCard = std::make_unique<CardInfo>();
    poCard->bRemote = true;
    vSetCardText(poCard->pszVISA, pszVisa);
    poCard->lCardType = lType;
    poCard->lSerialNumber = lSerial;
    poCard->llLanbayMac = llMac;
    poCard->lLanbayType = lLanbayType;
    poCard->lLanbaySerialNumber = lLanbayType ? 777 : 0;
    poCard->lLanbayFwVersion = lLanbayType ? 14 : 0;
    return poCard;
}

void vClearStore()
{
    QSettings* po = poStore();
    po->clear();
    po->sync();
}

QStringList asKeysOf(const QString& sGroup)
{
    QSettings* po = poStore();
    po->sync();
    po->beginGroup(sGroup);
    QStringList as = po->childKeys();
    po->endGroup();
    as.removeAll(QStringLiteral(".exists")); // the store's marker that the key exists
    as.sort();
    return as;
}

} // namespace

class TestRemoteRules : public QObject
{
    Q_OBJECT

private slots:
    void init() { vClearStore(); }

    void storeAndLoad_data();
    void storeAndLoad();
    void loadSkipsGapsAndNamesBrokenValues();
    void macText_data();
    void macText();

    void familiesOfASeries();
    void channelsAndInstruments();
    void modelTableIsSound();
    void modelNames_data();
    void modelNames();

    void evaluation_data();
    void evaluation();
    void evaluationOfBuffers();
    void reportTexts();
};

void TestRemoteRules::storeAndLoad_data()
{
    QTest::addColumn<QString>("sVisa");
    QTest::addColumn<qlonglong>("llMac");
    QTest::addColumn<int>("lLanbayType");
    QTest::addColumn<QString>("sLoadedVisa");
    QTest::addColumn<QStringList>("asValues");

    const QStringList asBase{"IP", "Inst", "NIC", "SN", "Type"};
    QTest::newRow("LAN box with MAC") << "TCPIP[0]::10.1.1.1::inst1::INSTR" << qlonglong(0x0200001A0BFF)
                                      << int(0x02445102) << "TCPIP[0]::10.1.1.1::inst1::INSTR"
                                      << QStringList{"IP",  "Inst", "LanbayFW", "LanbaySN", "LanbayType",
                                                     "MAC", "NIC",  "SN",       "Type"};
    QTest::newRow("remote server without MAC")
        << "TCPIP[0]::10.1.1.2::inst0::INSTR" << qlonglong(0) << 0 << "TCPIP[0]::10.1.1.2::inst0::INSTR" << asBase;
    // Every digit of the interface number counts.
    QTest::newRow("NIC 12") << "TCPIP[12]::10.1.1.3::inst2::INSTR" << qlonglong(0) << 0
                            << "TCPIP[12]::10.1.1.3::inst2::INSTR" << asBase;
    // Names the cards were reopened or added by hand with: interface 0.
    QTest::newRow("reopened cached card")
        << "TCPIP[]::10.1.1.4::inst3" << qlonglong(0) << 0 << "TCPIP[0]::10.1.1.4::inst3::INSTR" << asBase;
    QTest::newRow("added by hand") << "TCPIP::10.1.1.5::inst1::INSTR" << qlonglong(0) << 0
                                   << "TCPIP[0]::10.1.1.5::inst1::INSTR" << asBase;
}

void TestRemoteRules::storeAndLoad()
{
    QFETCH(QString, sVisa);
    QFETCH(qlonglong, llMac);
    QFETCH(int, lLanbayType);
    QFETCH(QString, sLoadedVisa);
    QFETCH(QStringList, asValues);

    auto poCard = poRemoteCard(sVisa.toLatin1().constData(), 0x074451, 7001, llMac, lLanbayType);
    QVERIFY(CachedCardStore::bStore({poCard.get()}));
    QCOMPARE(asKeysOf(QStringLiteral("Remote Card # 01")), asValues);

    QStringList asProblems;
    const QList<CardInfo*> apoLoaded = CachedCardStore::apoLoad(&asProblems);
    QCOMPARE(asProblems, QStringList());
    QCOMPARE(apoLoaded.size(), 1);
    const CardInfo& oLoaded = *apoLoaded.first();
    QCOMPARE(QString::fromLatin1(oLoaded.pszVISA), sLoadedVisa);
    QCOMPARE(oLoaded.lCardType, 0x074451);
    QCOMPARE(oLoaded.lSerialNumber, 7001);
    QCOMPARE(qlonglong(oLoaded.llLanbayMac), llMac);
    QCOMPARE(oLoaded.lLanbayType, lLanbayType);
    QCOMPARE(oLoaded.lLanbaySerialNumber, lLanbayType ? 777 : 0);
    QCOMPARE(oLoaded.lLanbayFwVersion, lLanbayType ? 14 : 0);
    QVERIFY(oLoaded.bRemote);
    QCOMPARE(CachedCardStore::sCanonicalVisaName(*poCard), sLoadedVisa);
    qDeleteAll(apoLoaded);
}

void TestRemoteRules::loadSkipsGapsAndNamesBrokenValues()
{
    auto poA = poRemoteCard("TCPIP[0]::10.1.1.1::inst0::INSTR", 0x074451, 1);
    auto poB = poRemoteCard("TCPIP[0]::10.1.1.2::inst0::INSTR", 0x074451, 2);
    auto poC = poRemoteCard("TCPIP[0]::10.1.1.3::inst0::INSTR", 0x074451, 3);
    auto poD = poRemoteCard("TCPIP[0]::10.1.1.4::inst0::INSTR", 0x074451, 4);
    QVERIFY(CachedCardStore::bStore({poA.get()}, 1));
    QVERIFY(CachedCardStore::bStore({poB.get()}, 3));             // 02 is a gap
    QVERIFY(CachedCardStore::bStore({poC.get(), poD.get()}, 49)); // 49, 50
    QSettings* po = poStore();
    po->setValue("Remote Card # 03/SN", "twelve");
    po->setValue("Remote Card # 03/MAC", "02:00:zz:1a:0b:ff");
    // A text beyond 15 characters must not be cut into another valid address.
    po->setValue("Remote Card # 49/IP", "192.168.100.2001");
    po->sync();

    QStringList asProblems;
    const QList<CardInfo*> apoLoaded = CachedCardStore::apoLoad(&asProblems);
    QStringList asVisa;
    for (const CardInfo* p : apoLoaded)
        asVisa << QString::fromLatin1(p->pszVISA) + QLatin1Char('/') + QString::number(p->lSerialNumber);
    QCOMPARE(asVisa, (QStringList{"TCPIP[0]::10.1.1.1::inst0::INSTR/1", "TCPIP[0]::10.1.1.2::inst0::INSTR/0",
                                  "TCPIP[0]::10.1.1.4::inst0::INSTR/4"}));
    QCOMPARE(qlonglong(apoLoaded.at(1)->llLanbayMac), 0ll);
    QCOMPARE(asProblems.size(), 3);
    QVERIFY2(asProblems.at(0).contains("\"Remote Card # 03\"") && asProblems.at(0).contains("\"SN\" = \"twelve\""),
             qPrintable(asProblems.at(0)));
    QVERIFY2(asProblems.at(1).contains("\"MAC\" = \"02:00:zz:1a:0b:ff\""), qPrintable(asProblems.at(1)));
    QVERIFY2(asProblems.at(2).contains("\"Remote Card # 49\"") && asProblems.at(2).contains("192.168.100.2001"),
             qPrintable(asProblems.at(2)));
    // Reading writes nothing back.
    QCOMPARE(po->value("Remote Card # 03/SN").toString(), QStringLiteral("twelve"));
    qDeleteAll(apoLoaded);

    // Deleting removes only entries that exist, up to the count given.
    QVERIFY(CachedCardStore::bDeleteEntries(3));
    po->sync();
    QStringList asGroups = po->childGroups();
    asGroups.sort();
    QCOMPARE(asGroups, (QStringList{"Remote Card # 49", "Remote Card # 50"}));
}

void TestRemoteRules::macText_data()
{
    QTest::addColumn<QString>("sText");
    QTest::addColumn<bool>("bValid");
    QTest::addColumn<qlonglong>("llMac");
    QTest::newRow("lower case") << "02:00:00:1a:0b:ff" << true << qlonglong(0x0200001A0BFF);
    QTest::newRow("upper case") << "02:00:00:1A:0B:FF" << true << qlonglong(0x0200001A0BFF);
    QTest::newRow("single digits") << "2:0:0:1a:b:ff" << true << qlonglong(0x0200001A0BFF);
    QTest::newRow("five fields") << "02:00:00:1a:0b" << false << 0ll;
    QTest::newRow("seven fields") << "02:00:00:1a:0b:ff:01" << false << 0ll;
    QTest::newRow("three digits") << "02:00:00:1a:0b:1ff" << false << 0ll;
    QTest::newRow("empty field") << "02::00:1a:0b:ff" << false << 0ll;
    QTest::newRow("not hex") << "02:00:00:1g:0b:ff" << false << 0ll;
}

void TestRemoteRules::macText()
{
    QFETCH(QString, sText);
    QFETCH(bool, bValid);
    QFETCH(qlonglong, llMac);
    int64_t llParsed = 0;
    QCOMPARE(CachedCardStore::bParseMac(sText, &llParsed), bValid);
    if (bValid) {
        QCOMPARE(qlonglong(llParsed), llMac);
        QCOMPARE(CachedCardStore::sMacText(llParsed), QStringLiteral("02:00:00:1a:0b:ff"));
    }
}

void TestRemoteRules::familiesOfASeries()
{
    QStringList asQx2;
    for (const auto& o : LanbayModelTable::aoFamilyChoices(LanbayModelTable::SERIES_QX2)) {
        asQx2 << o.sText;
        QCOMPARE(o.dwData & 0xFF0000FFu, LanbayModelTable::SERIES_QX2);
    }
    // The hybrid box repeats "4451" and is offered once; hex digits, no leading
    // zeros; the short rows first, then the long ones (the demo boxes).
    QCOMPARE(asQx2, (QStringList{"4450", "4451", "2231", "6631", "7721", "442", "444", "482", "662", "772"}));
    QStringList asQx6;
    for (const auto& o : LanbayModelTable::aoFamilyChoices(LanbayModelTable::SERIES_QX6))
        asQx6 << o.sText;
    QCOMPARE(asQx6.first(), QStringLiteral("203"));
    QCOMPARE(QSet<QString>(asQx6.begin(), asQx6.end()).size(), asQx6.size());
    QVERIFY(LanbayModelTable::aoFamilyChoices(0x03000000).isEmpty());
}

void TestRemoteRules::channelsAndInstruments()
{
    QStringList asChannels;
    for (const auto& o : LanbayModelTable::aoChannelChoices(0x02445100))
        asChannels << o.sText + QLatin1Char('=') + QString::number(LanbayModelTable::dwInstrumentCount(o.dwData));
    // The hybrid row of the same family follows the digitizers' rows.
    QCOMPARE(asChannels, (QStringList{"02=1", "04=1", "08=2", "06=2"}));
    QStringList asWide;
    for (const auto& o : LanbayModelTable::aoChannelChoices(0x06650300))
        asWide << o.sText;
    QCOMPARE(asWide, (QStringList{"04", "08", "10"}));
    QCOMPARE(LanbayModelTable::dwInstrumentCount(0x0665030A), 3u);
    QCOMPARE(LanbayModelTable::dwInstrumentCount(0x02445103), 0u);
    QCOMPARE(LanbayModelTable::dwInstrumentCount(LanbayModelTable::END_OF_TABLE), 0u);
}

void TestRemoteRules::modelTableIsSound()
{
    const QVector<uint32_t> adwCodes = LanbayModelTable::adwAllCodes();
    QVERIFY(adwCodes.size() > 20);
    QSet<uint32_t> oSeen;
    for (uint32_t dwCode : adwCodes) {
        QVERIFY2(!oSeen.contains(dwCode), qPrintable(QString::number(dwCode, 16)));
        oSeen.insert(dwCode);
        const uint32_t dwSeries = dwCode & LanbayModelTable::SERIES_MASK;
        QVERIFY(dwSeries == LanbayModelTable::SERIES_QX2 || dwSeries == LanbayModelTable::SERIES_QX6);
        QVERIFY(LanbayModelTable::dwInstrumentCount(dwCode) >= 1);
        // Every row's name is the model the dialog's boxes spell out.
        QCOMPARE(LanbayModelTable::sRowName(dwCode), LanbayModelTable::sModelText(dwCode));
    }
}

// Series name, ".", family and speed digits in hexadecimal without leading
// zeros, "-", channels in two digits.
void TestRemoteRules::modelNames_data()
{
    QTest::addColumn<uint32_t>("dwCode");
    QTest::addColumn<QString>("sName");
    QTest::newRow("QX2 digitizer") << 0x02445102u << "QX2.4451-02";
    QTest::newRow("QX6 family 22 speed 3") << 0x06220304u << "QX6.223-04";
    QTest::newRow("QX6 family 20 speed 3") << 0x06200302u << "QX6.203-02";
    QTest::newRow("QX6 generator, ten channels") << 0x0665030Au << "QX6.653-10";
    QTest::newRow("QX6 demo box") << 0x0644020Cu << "QX6.442-12";
    QTest::newRow("QX2 demo box") << 0x02440208u << "QX2.442-08";
}

void TestRemoteRules::modelNames()
{
    QFETCH(uint32_t, dwCode);
    QFETCH(QString, sName);
    QCOMPARE(LanbayModelTable::sRowName(dwCode), sName);
    QCOMPARE(LanbayModelTable::sModelText(dwCode), sName);
}

void TestRemoteRules::evaluation_data()
{
    QTest::addColumn<QVector<QByteArray>>("abaVisa");
    QTest::addColumn<QVector<QByteArray>>("abaIdn");
    QTest::addColumn<QStringList>("asFound");
    QTest::addColumn<QStringList>("asNonWorking");
    QTest::addColumn<int>("eReport");

    const QByteArray baA = "TCPIP[0]::127.0.0.2::inst0::INSTR";
    const QByteArray baB = "TCPIP[0]::127.0.0.2::inst1::INSTR";
    const QByteArray baC = "TCPIP[0]::127.0.0.3::inst0::INSTR";
    const QByteArray baOk = "Veltrona,M4-4451,7001,14,QX2.4451-02";
    const int NONE = int(DiscoveryEvaluation::Report::None);
    const int NOTHING = int(DiscoveryEvaluation::Report::NothingFound);
    const int NON_WORKING = int(DiscoveryEvaluation::Report::NonWorking);

    QTest::newRow("two cards") << QVector<QByteArray>{baA, baB} << QVector<QByteArray>{baOk, baOk}
                               << QStringList{baA, baB} << QStringList{} << NONE;
    QTest::newRow("nothing") << QVector<QByteArray>{} << QVector<QByteArray>{} << QStringList{} << QStringList{}
                             << NOTHING;
    QTest::newRow("box without card") << QVector<QByteArray>{baA, baC} << QVector<QByteArray>{baOk, "Veltrona,no card"}
                                      << QStringList{baA} << QStringList{"127.0.0.3"} << NON_WORKING;
    QTest::newRow("only a box without card") << QVector<QByteArray>{baC} << QVector<QByteArray>{"Veltrona,no card"}
                                             << QStringList{} << QStringList{"127.0.0.3"} << NON_WORKING;
    QTest::newRow("other maker and empty answers")
        << QVector<QByteArray>{baA, baB, baC} << QVector<QByteArray>{"Keysight,34465A,1,2", "", baOk}
        << QStringList{baC} << QStringList{} << NONE;
    QTest::newRow("maker name is case-sensitive")
        << QVector<QByteArray>{baA} << QVector<QByteArray>{"VELTRONA,x"} << QStringList{} << QStringList{} << NOTHING;
    QTest::newRow("duplicate answers") << QVector<QByteArray>{baA, baA, baC, baC}
                                       << QVector<QByteArray>{baOk, baOk, "Veltrona,no card", "Veltrona,no card"}
                                       << QStringList{baA} << QStringList{"127.0.0.3"} << NON_WORKING;
    QTest::newRow("binary bytes in a name")
        << QVector<QByteArray>{QByteArray("TCPIP[0]::127.0.\x01\xff::inst0", 26), baB}
        << QVector<QByteArray>{baOk, baOk} << QStringList{baB} << QStringList{} << NONE;
    QTest::newRow("binary bytes in an answer")
        << QVector<QByteArray>{baA} << QVector<QByteArray>{QByteArray("Veltrona,\x00\xff,1", 14)} << QStringList{baA}
        << QStringList{} << NONE;
    QTest::newRow("markup in a non-working address")
        << QVector<QByteArray>{"TCPIP[0]::<b>x</b>::inst0::INSTR"} << QVector<QByteArray>{"Veltrona,no card"}
        << QStringList{} << QStringList{"<b>x</b>"} << NON_WORKING;
    QTest::newRow("name not a resource") << QVector<QByteArray>{"GPIB0::1::INSTR", baB}
                                         << QVector<QByteArray>{baOk, baOk} << QStringList{baB} << QStringList{}
                                         << NONE;

    // More than 50 answers: only the first 50 count.
    QVector<QByteArray> abaMany;
    QVector<QByteArray> abaIdns;
    QStringList asFirst50;
    for (int i = 0; i < 60; ++i) {
        abaMany << QByteArray("TCPIP[0]::127.0.1.") + QByteArray::number(i) + "::inst0::INSTR";
        abaIdns << baOk;
        if (i < 50)
            asFirst50 << QString::fromLatin1(abaMany.last());
    }
    QTest::newRow("sixty devices") << abaMany << abaIdns << asFirst50 << QStringList{} << NONE;
}

void TestRemoteRules::evaluation()
{
    QFETCH(QVector<QByteArray>, abaVisa);
    QFETCH(QVector<QByteArray>, abaIdn);
    QFETCH(QStringList, asFound);
    QFETCH(QStringList, asNonWorking);
    QFETCH(int, eReport);
    const DiscoveryEvaluation::Result oResult = DiscoveryEvaluation::oEvaluate(abaVisa, abaIdn);
    QCOMPARE(oResult.asFound, asFound);
    QCOMPARE(oResult.asNonWorking, asNonWorking);
    QCOMPARE(int(DiscoveryEvaluation::eReport(oResult)), eReport);
}

void TestRemoteRules::evaluationOfBuffers()
{
    // The driver may fill a buffer to its last byte: that name has lost its end.
    DiscoveryBuffers oVisa(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::VISA_LEN);
    DiscoveryBuffers oIdn(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::IDN_LEN);
    const QByteArray baLong = "TCPIP[0]::127.0.0.2::inst0::INSTR" + QByteArray(20, 'x');
    std::memcpy(oVisa.ppszBuffers()[0], baLong.constData(), DiscoveryEvaluation::VISA_LEN);
    std::strcpy(oVisa.ppszBuffers()[1], "TCPIP[0]::127.0.0.3::inst0::INSTR");
    std::memset(oIdn.ppszBuffers()[0], 'V', DiscoveryEvaluation::IDN_LEN);
    std::memcpy(oIdn.ppszBuffers()[0], "Veltrona,", 9);
    std::memset(oIdn.ppszBuffers()[1], 'V', DiscoveryEvaluation::IDN_LEN); // no end at all
    std::memcpy(oIdn.ppszBuffers()[1], "Veltrona,", 9);
    QCOMPARE(oVisa.baEntry(0).size(), int(DiscoveryEvaluation::VISA_LEN));
    QCOMPARE(oIdn.baEntry(1).size(), int(DiscoveryEvaluation::IDN_LEN));
    QCOMPARE(oIdn.baEntry(DiscoveryEvaluation::MAX_DEVICES), QByteArray());
    const DiscoveryEvaluation::Result oResult = DiscoveryEvaluation::oEvaluate(oVisa, oIdn);
    QCOMPARE(oResult.asFound, QStringList{"TCPIP[0]::127.0.0.3::inst0::INSTR"});
}

void TestRemoteRules::reportTexts()
{
    QCOMPARE(DiscoveryEvaluation::sNothingFoundTitle(), QStringLiteral("No Lanbay or remote card found"));
    const QString sNothing = DiscoveryEvaluation::sNothingFoundText();
    QVERIFY(
        sNothing.startsWith("Discovery could not detect any Lanbayes or remote cards.<br/>Please check if the "
                            "Lanbay is running and showing a green LAN LED, or that the Remote Server has been "
                            "started.<br/><br/>If you still cannot detect your device please check<br/><a href=\""));
    QVERIFY(
        sNothing.endsWith("/en/digitizerlanbay-lan-led-green-discovery-not-working</a><br/>for further information."));
    QCOMPARE(DiscoveryEvaluation::sNonWorkingTitle(), QStringLiteral("Non-working Lanbay or remote card found"));
    QCOMPARE(DiscoveryEvaluation::sNonWorkingText({"10.1.1.1", "<b>x</b>"}),
             QStringLiteral("Discovery detected a Lanbay or remote server at the following IP(s):"
                            "<div style=\"margin-left: 20px\">10.1.1.1</div>"
                            "<div style=\"margin-left: 20px\">&lt;b&gt;x&lt;/b&gt;</div>"
                            "<br/><div style=\"margin-left: 0px\">but no cards where found at that IP.</div>"));
}

QTEST_GUILESS_MAIN(TestRemoteRules)
#include "test_remote_rules.moc"
