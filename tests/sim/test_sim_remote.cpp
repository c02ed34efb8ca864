// Remote cards through a running vdaq-simbox: register access, the state
// query, open failures, time-outs once the box is gone, discovery and
// identification, and bad input to the box.
#include "SimBoxProcess.h"
#include "SimLibrary.h"
#include "TestPaths.h"

#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace {

const QByteArray SCENARIO = R"({
  "boxes": {
    "qx2": {"address": "127.0.0.22", "model": "QX2.4451-02", "serial": 1234, "fwVersion": 14,
            "mac": "02:00:00:1a:0b:ff",
            "cards": [{"type": "0x094451", "serial": 601, "memoryMB": 512,
                       "configBlocks": {"3": "hex:cafe"}},
                      {"type": "0x094451", "serial": 602, "heldBy": "10.1.2.3"},
                      {"type": "0x094451", "serial": 603, "openError": 66}]},
    "server": {"address": "127.0.0.23", "model": "", "cards": [{"type": "0x074451", "serial": 701}]},
    "empty": {"address": "127.0.0.23", "model": "QX6.2203-04", "cards": []},
    "locked": {"address": "127.0.0.23", "model": "QX6.2203-04", "restricted": true,
               "cards": [{"type": "0x094451", "serial": 801}]},
    "hub": {"address": "127.0.0.22", "model": "QX6.223-04",
            "cards": [{"type": "0x064031", "serial": 1001}, {"type": "0x064031", "serial": 1002, "features": "0x20"},
                      {"type": "0x064031", "serial": 1003}]},
    "mute": {"address": "127.0.0.23", "model": "QX2.4451-02", "silent": true,
             "cards": [{"type": "0x094451", "serial": 901}]}
  }})";

QString sScenarioFile()
{
    const QString sPath = TestPaths::tempDir() + QStringLiteral("/boxes.json");
    QFile oFile(sPath);
    if (oFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        oFile.write(SCENARIO);
    return sPath;
}

QStringList asBox(const QString& sName)
{
    return {QStringLiteral("--scenario"), sScenarioFile(), QStringLiteral("--box"), sName};
}

QByteArray baUdp(const QString& sHost, const QByteArray& baRequest, int iTimeoutMs = 1000)
{
    QUdpSocket oSocket;
    oSocket.writeDatagram(baRequest, QHostAddress(sHost), 9758);
    if (!oSocket.waitForReadyRead(iTimeoutMs))
        return QByteArray();
    QByteArray baAnswer(512, '\0');
    baAnswer.resize(int(oSocket.readDatagram(baAnswer.data(), baAnswer.size())));
    return baAnswer;
}

} // namespace

class TestSimRemote : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void remoteCardRegisters_data();
    void remoteCardRegisters();
    void stateQueryFollowsTheHolder();
    void closeReturnsAfterTheBoxAnswered();
    void openFailures_data();
    void openFailures();
    void remoteStarhub();
    void remoteCardBehindMappedLocalName();
    void namesOfInstalledMappedRemoteAndDemoCards();
    void timeoutAfterTheBoxStops();
    void silentBoxTimesOut();
    void discoveryAndIdentification();
    void malformedRequestsAreDropped();
    void demoBoxesStartAndStop();
    void badCommandLine_data();
    void badCommandLine();
};

void TestSimRemote::init()
{
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
    qunsetenv("VDAQ_SIM_SCENARIO");
    qunsetenv("VDAQ_SIM_DISCOVERY");
    qunsetenv("VDAQ_SIM_NET_TIMEOUT_MS");
    QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                     QStringLiteral("vdaq-driver"));
    oStore.clear();
}

void TestSimRemote::remoteCardRegisters_data()
{
    QTest::addColumn<QByteArray>("baName");
    QTest::newRow("discovery form") << QByteArray("TCPIP[0]::127.0.0.22::inst0::INSTR");
    QTest::newRow("cached-card form") << QByteArray("TCPIP[]::127.0.0.22::inst0");
    QTest::newRow("manual-add form") << QByteArray("TCPIP::127.0.0.22::inst0::INSTR");
}

void TestSimRemote::remoteCardRegisters()
{
    QFETCH(QByteArray, baName);
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("qx2")), &sError), qPrintable(sError));
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen(baName.constData());
    QVERIFY2(hCard != 0, qPrintable(QString::number(oLib.dwLastError(0))));
    QCOMPARE(oLib.lRead(hCard, VDAQ_REG_CARD_TYPE), 0x094451);
    QCOMPARE(oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER), 601);
    QCOMPARE(oLib.llRead(hCard, 2110), int64_t(512) << 20);
    QVERIFY(oLib.lRead(hCard, VDAQ_REG_FEATURES) & 0x8000);
    QCOMPARE(uint32_t(oLib.lRead(hCard, 400000)), 0x02445102u);
    QCOMPARE(oLib.lRead(hCard, 400001), 1234);
    QCOMPARE(oLib.llRead(hCard, 400008), int64_t(0x0200001A0BFFLL));
    // Selected registers work across the network as well.
    QCOMPARE(oLib.dwSetParam_i32(hCard, 3121, 1), 0u);
    const int32_t lRanges = oLib.lRead(hCard, 3000);
    QVERIFY(lRanges > 0);
    char acText[100];
    QCOMPARE(oLib.dwGetParam_ptr(hCard, 210102, acText, sizeof acText), 0u);
    QVERIFY(qstrlen(acText) > 0);
    // A missing register: error and text from the box.
    uint32_t dwResult = 0;
    oLib.lRead(hCard, 2055, &dwResult);
    QVERIFY(dwResult != 0);
    QByteArray baText;
    QCOMPARE(oLib.dwLastError(hCard, &baText), dwResult);
    QVERIFY(baText.contains("2055"));
    // Configuration blocks live on the box.
    QByteArray baBlock(2, '\0');
    QCOMPARE(oLib.dwReadConfig(hCard, 3, baBlock.data(), 2, nullptr), 0u);
    QCOMPARE(baBlock, QByteArray::fromHex("cafe"));
    QByteArray baNew("stored on the box");
    QCOMPARE(oLib.dwWriteConfig(hCard, 4, baNew.data(), uint32_t(baNew.size()), nullptr), 0u);
    QByteArray baBack(baNew.size(), '\0');
    QCOMPARE(oLib.dwReadConfig(hCard, 4, baBack.data(), uint32_t(baBack.size()), nullptr), 0u);
    QCOMPARE(baBack, baNew);
    // Wake-on-LAN reaches the box whose MAC it names.
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.22");
    QCOMPARE(oLib.dwSetParam_i64(0, 400007, 0x0200001A0BFFLL), 0u);
    // Identification: the LEDs are writable and the box shows them.
    QCOMPARE(oLib.dwSetParam_i32(hCard, 400009, 1), 0u);
    QCOMPARE(oLib.dwSetParam_i32(hCard, 201500, 1), 0u);
    oLib.vClose(hCard);
    QCOMPARE(oBox.iStop(), 0);
    QVERIFY(oBox.baOutput().contains("LAN LED blinking"));
    QVERIFY(oBox.baOutput().contains("identification LED of instrument 0 blinking"));
    QVERIFY(oBox.baOutput().contains("wake-on-LAN packet for this box"));
}

void TestSimRemote::stateQueryFollowsTheHolder()
{
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("server")) << QStringLiteral("--address") << QStringLiteral("127.0.0.22"),
                         &sError),
             qPrintable(sError));
    QByteArray baState(6, '\0');
    memcpy(baState.data(), "state", 5);
    QCOMPARE(baUdp(QStringLiteral("127.0.0.22"), baState), QByteArray("#0.0.0.0")); // remote server, free
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("TCPIP[0]::127.0.0.22::inst0::INSTR");
    QVERIFY(hCard != 0);
    QCOMPARE(oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER), 701);
    QCOMPARE(oLib.lRead(hCard, 400000), 0); // not in a LAN box
    const QByteArray baHeld = baUdp(QStringLiteral("127.0.0.22"), baState);
    QVERIFY2(baHeld.startsWith("#127."), baHeld.constData());
    oLib.vClose(hCard);
    QTRY_COMPARE(baUdp(QStringLiteral("127.0.0.22"), baState), QByteArray("#0.0.0.0"));
}

void TestSimRemote::closeReturnsAfterTheBoxAnswered()
{
    // A box of this test's own, which answers each request only when the
    // test says so: a card is free at the box once its connection's CLOSE
    // is answered, so the library's close must wait for that answer (a state
    // query right after the close would otherwise still find the card held).
    qputenv("VDAQ_SIM_NET_TIMEOUT_MS", "30000"); // the test, not the time-out, ends each wait
    QTcpServer oBox;
    QVERIFY(oBox.listen(QHostAddress(QStringLiteral("127.0.0.24")), 9760));
    SimLibrary oLib;
    QVERIFY2(oLib.bLoaded(), qPrintable(oLib.sError()));
    QTcpSocket* poConnection = nullptr;
    std::thread oOpen;
    std::thread oClose;
    // On every way out the connection ends first, so no call of the library waits any more.
    struct Ending
    {
        std::function<void()> fnEnd;
        ~Ending() { fnEnd(); }
    } oEnding{[&] {
        oBox.close();
        if (poConnection)
            poConnection->abort();
        for (std::thread* poThread : {&oOpen, &oClose})
            if (poThread->joinable())
                poThread->join();
    }};
    // The next request line, or an empty one when none comes.
    const auto baRequest = [&poConnection] {
        if (!QTest::qWaitFor([&poConnection] { return poConnection->canReadLine(); }, 10000))
            return QByteArray();
        return poConnection->readLine().trimmed();
    };

    std::atomic<drv_handle> hCard{0};
    std::atomic<bool> bOpenReturned{false};
    oOpen = std::thread([&] {
        hCard = oLib.hOpen("TCPIP[0]::127.0.0.24::inst0::INSTR");
        bOpenReturned = true;
    });
    QTRY_VERIFY(oBox.hasPendingConnections());
    poConnection = oBox.nextPendingConnection();
    QCOMPARE(baRequest(), QByteArray("OPEN 0"));
    poConnection->write("OK\n");
    QTRY_VERIFY(bOpenReturned);
    QVERIFY(hCard != 0);

    std::atomic<bool> bCloseReturned{false};
    oClose = std::thread([&] {
        oLib.vClose(hCard);
        bCloseReturned = true;
    });
    QCOMPARE(baRequest(), QByteArray("CLOSE"));
    const bool bReturnedBeforeAnswer = bCloseReturned;
    poConnection->write("OK\n");
    QTRY_VERIFY(bCloseReturned);
    QVERIFY2(!bReturnedBeforeAnswer, "the close returned before the box had answered it");
    // The connection ends after the answer.
    QTRY_COMPARE(poConnection->state(), QAbstractSocket::UnconnectedState);
}

void TestSimRemote::openFailures_data()
{
    QTest::addColumn<QString>("sBox");
    QTest::addColumn<QByteArray>("baName");
    QTest::addColumn<uint32_t>("dwCode");
    QTest::addColumn<int32_t>("lSerial"); // -1: no card described

    QTest::newRow("held by another PC") << QStringLiteral("qx2") << QByteArray("TCPIP[0]::127.0.0.22::inst1::INSTR")
                                        << 11u << 602;
    QTest::newRow("power cycle") << QStringLiteral("qx2") << QByteArray("TCPIP[0]::127.0.0.22::inst2::INSTR") << 66u
                                 << 603;
    QTest::newRow("no such instrument") << QStringLiteral("qx2") << QByteArray("TCPIP[0]::127.0.0.22::inst7::INSTR")
                                        << 10u << -1;
    QTest::newRow("access restricted") << QStringLiteral("locked") << QByteArray("TCPIP[0]::127.0.0.23::inst0::INSTR")
                                       << 69u << 801;
    QTest::newRow("nobody at the address") << QString() << QByteArray("TCPIP[0]::127.0.0.9::inst0::INSTR") << 67u << -1;
    // A cached card of a real network: never contacted from here.
    QTest::newRow("address off this machine")
        << QString() << QByteArray("TCPIP[0]::10.1.1.1::inst0::INSTR") << 67u << -1;
}

void TestSimRemote::openFailures()
{
    QFETCH(QString, sBox);
    QFETCH(QByteArray, baName);
    QFETCH(uint32_t, dwCode);
    QFETCH(int32_t, lSerial);
    SimBoxProcess oBox;
    QString sError;
    if (!sBox.isEmpty())
        QVERIFY2(oBox.bStart(asBox(sBox), &sError), qPrintable(sError));
    SimLibrary oLib;
    QCOMPARE(oLib.hOpen(baName.constData()), 0u);
    QByteArray baText;
    QCOMPARE(oLib.dwLastError(0, &baText), dwCode);
    QVERIFY(!baText.isEmpty());
    if (baName.contains("10.1.1.1"))
        QVERIFY2(baText.contains("loopback addresses only"), baText.constData()); // refused, not tried
    QCOMPARE(oLib.lRead(0, VDAQ_REG_SERIAL_NUMBER), lSerial < 0 ? 0 : lSerial);
    if (lSerial >= 0)
        QVERIFY(oLib.lRead(0, 400000) != 0);
}

void TestSimRemote::remoteStarhub()
{
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("hub")), &sError), qPrintable(sError));
    SimLibrary oLib;
    // The remote scan: every open attempt but "no device" is a list entry.
    oLib.dwSetParam_i32(0, 200122, 0);
    QCOMPARE(oLib.hOpen("TCPIP[0]::127.0.0.9::inst0::INSTR"), 0u); // list index 0, time-out
    QVector<drv_handle> ahCards;
    for (int k = 0; k < 3; ++k) {
        const QByteArray baName = "TCPIP[0]::127.0.0.22::inst" + QByteArray::number(k) + "::INSTR";
        ahCards.append(oLib.hOpen(baName.constData()));
        QVERIFY(ahCards.last() != 0);
    }
    QCOMPARE(oLib.hOpen("TCPIP[0]::127.0.0.22::inst3::INSTR"), 0u); // no device: not listed
    const drv_handle hSync = oLib.hOpen("sync0");
    QVERIFY(hSync != 0);
    QCOMPARE(oLib.lRead(hSync, 48990), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(oLib.lRead(hSync, 49000 + i), 1 + i);
        QCOMPARE(oLib.lRead(hSync, 49100 + i), i);
    }
    oLib.vClose(hSync);
    QCOMPARE(oLib.hOpen("sync1"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NO_DEVICE));
    // Once the cards are closed the group is gone.
    for (drv_handle hCard : ahCards)
        oLib.vClose(hCard);
    QCOMPARE(oLib.hOpen("sync0"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NO_DEVICE));
}

void TestSimRemote::remoteCardBehindMappedLocalName()
{
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("qx2")), &sError), qPrintable(sError));
    {
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("vdaq-driver"));
        oStore.clear();
        oStore.setValue(QStringLiteral("Device Mapping"), 1);
        oStore.setValue(QStringLiteral("DevMap Remote/remote0"), QStringLiteral("TCPIP[0]::127.0.0.22::inst0::INSTR"));
    }
    SimLibrary oLib;
    // No local card: the mapped remote card is /dev/vdaq0, marked for the local scan to leave out.
    const drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    QVERIFY(hCard != 0);
    QCOMPARE(oLib.lRead(hCard, 200124), 2);
    QCOMPARE(oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER), 601);
    oLib.vClose(hCard);
    QCOMPARE(oLib.hOpen("/dev/vdaq1"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NO_DEVICE));
    // The same card by its own name is not marked.
    const drv_handle hDirect = oLib.hOpen("TCPIP[0]::127.0.0.22::inst0::INSTR");
    QCOMPARE(oLib.lRead(hDirect, 200124), 0);
    oLib.vClose(hDirect);
}

void TestSimRemote::namesOfInstalledMappedRemoteAndDemoCards()
{
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("qx2")), &sError), qPrintable(sError));
    QVERIFY(!TestPaths::useScenario(
                 R"({"cards": [{"type": "0x094451", "serial": 11}, {"type": "0x074451", "serial": 12}]})",
                 QStringLiteral("installed.json"))
                 .isEmpty());
    {
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("vdaq-driver"));
        oStore.setValue(QStringLiteral("Device Mapping"), 1);
        oStore.setValue(QStringLiteral("DevMap Local/vdaq0"), QStringLiteral("vdaq1"));
        oStore.setValue(QStringLiteral("DevMap Local/vdaq1"), QStringLiteral("vdaq0"));
        oStore.setValue(QStringLiteral("DevMap Remote/remote0"), QStringLiteral("TCPIP[0]::127.0.0.22::inst0::INSTR"));
        for (int iSlot = 1; iSlot <= 2; ++iSlot) {
            oStore.beginGroup(QStringLiteral("Demo Card # %1").arg(iSlot, 2, 10, QLatin1Char('0')));
            oStore.setValue(QStringLiteral("Type"), 0x094451);
            oStore.setValue(QStringLiteral("Memory"), 512);
            oStore.setValue(QStringLiteral("Features"), iSlot == 1 ? 0x20 : 0);
            oStore.setValue(QStringLiteral("DemoSyncGroup"), 0);
            oStore.endGroup();
        }
    }
    SimLibrary oLib;
    oLib.dwSetParam_i32(0, 200122, 0);
    // The mapping tab names the remote row after the local rows (the
    // installed cards): vdaq2. The demo cards follow, so no name is shared.
    struct Expected
    {
        int32_t lSerial;
        int32_t lMappingState;
    };
    const Expected aoExpected[] = {{12, 1}, {11, 1}, {601, 2}, {10001, 0}, {10002, 0}};
    for (int i = 0; i < 5; ++i) {
        const QByteArray baName = "/dev/vdaq" + QByteArray::number(i);
        const drv_handle hCard = oLib.hOpen(baName.constData());
        QVERIFY2(hCard != 0, baName.constData());
        QCOMPARE(oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER), aoExpected[i].lSerial);
        QCOMPARE(oLib.lRead(hCard, 200124), aoExpected[i].lMappingState);
        oLib.vClose(hCard);
    }
    QCOMPARE(oLib.hOpen("/dev/vdaq5"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NO_DEVICE));
    // The demo star-hub names its members by their device numbers.
    const drv_handle hSync = oLib.hOpen("sync0");
    QVERIFY(hSync != 0);
    QCOMPARE(oLib.lRead(hSync, 48990), 2);
    QCOMPARE(oLib.lRead(hSync, 49000), 3);
    QCOMPARE(oLib.lRead(hSync, 49001), 4);
    oLib.vClose(hSync);
    qunsetenv("VDAQ_SIM_SCENARIO");
}

void TestSimRemote::timeoutAfterTheBoxStops()
{
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("qx2")), &sError), qPrintable(sError));
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("TCPIP[0]::127.0.0.22::inst0::INSTR");
    QVERIFY(hCard != 0);
    QCOMPARE(oBox.iStop(), 0);
    QVERIFY(oBox.baOutput().contains("stopped"));
    uint32_t dwResult = 0;
    oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER, &dwResult);
    QCOMPARE(dwResult, uint32_t(VDAQ_ERR_NETWORK_TIMEOUT));
    QByteArray baText;
    QCOMPARE(oLib.dwLastError(hCard, &baText), uint32_t(VDAQ_ERR_NETWORK_TIMEOUT));
    QVERIFY(baText.contains("timeout"));
    oLib.vClose(hCard);
    QCOMPARE(oLib.hOpen("TCPIP[0]::127.0.0.22::inst0::INSTR"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NETWORK_TIMEOUT));
}

void TestSimRemote::silentBoxTimesOut()
{
    qputenv("VDAQ_SIM_NET_TIMEOUT_MS", "300");
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("mute")), &sError), qPrintable(sError));
    SimLibrary oLib;
    QElapsedTimer oTimer;
    oTimer.start();
    QCOMPARE(oLib.hOpen("TCPIP[0]::127.0.0.23::inst0::INSTR"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NETWORK_TIMEOUT));
    QVERIFY(oTimer.elapsed() >= 250);
    QByteArray baState(6, '\0');
    memcpy(baState.data(), "state", 5);
    QCOMPARE(baUdp(QStringLiteral("127.0.0.23"), baState, 300), QByteArray());
}

void TestSimRemote::discoveryAndIdentification()
{
    SimBoxProcess oQx2;
    SimBoxProcess oEmpty;
    QString sError;
    QVERIFY2(oQx2.bStart(asBox(QStringLiteral("qx2")), &sError), qPrintable(sError));
    QVERIFY2(oEmpty.bStart(asBox(QStringLiteral("empty")), &sError), qPrintable(sError));
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.22-24");
    SimLibrary oLib;
    QVector<QByteArray> aBuffers(50, QByteArray(50, '\0'));
    QVector<char*> apBuffers;
    for (QByteArray& ba : aBuffers)
        apBuffers.append(ba.data());
    QCOMPARE(oLib.dwDiscovery(apBuffers.data(), 50, 50, 5000), 0u);
    QStringList asFound;
    for (const QByteArray& ba : aBuffers) {
        if (ba.at(0))
            asFound.append(QString::fromLatin1(ba.constData()));
    }
    QCOMPARE(asFound, QStringList({QStringLiteral("TCPIP[0]::127.0.0.22::inst0::INSTR"),
                                   QStringLiteral("TCPIP[0]::127.0.0.22::inst1::INSTR"),
                                   QStringLiteral("TCPIP[0]::127.0.0.22::inst2::INSTR"),
                                   QStringLiteral("TCPIP[0]::127.0.0.23::inst0::INSTR")}));

    QVector<QByteArray> aIdn(50, QByteArray(256, '\0'));
    QVector<char*> apIdn;
    for (QByteArray& ba : aIdn)
        apIdn.append(ba.data());
    QCOMPARE(oLib.dwSendIDNRequest(apIdn.data(), 50, 256), 0u);
    QCOMPARE(QByteArray(aIdn.at(0).constData()), QByteArray("Veltrona,Eon.4451-x4,601,14,QX2.4451-02"));
    QVERIFY(QByteArray(aIdn.at(2).constData()).startsWith("Veltrona,Eon.4451-x4,603,"));
    QCOMPARE(QByteArray(aIdn.at(3).constData()), QByteArray("Veltrona,no card"));
    QCOMPARE(aIdn.at(4).at(0), '\0');

    // Entries that do not fit the caller's buffer are left out, never cut.
    QVector<QByteArray> aSmall(50, QByteArray(20, '\0'));
    QVector<char*> apSmall;
    for (QByteArray& ba : aSmall)
        apSmall.append(ba.data());
    QCOMPARE(oLib.dwDiscovery(apSmall.data(), 50, 20, 2000), 0u);
    QCOMPARE(aSmall.at(0).at(0), '\0');
}

void TestSimRemote::malformedRequestsAreDropped()
{
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart(asBox(QStringLiteral("qx2")), &sError), qPrintable(sError));
    const QByteArray aBad[] = {QByteArray(),
                               QByteArray("stat"),
                               QByteArray(600, 'x'),
                               QByteArray("vdaq-idn -1"),
                               QByteArray("vdaq-idn 99999999999999999999"),
                               QByteArray("\0\0\0", 3)};
    for (const QByteArray& ba : aBad)
        QCOMPARE(baUdp(QStringLiteral("127.0.0.22"), ba, 200), QByteArray());
    {
        QTcpSocket oSocket;
        oSocket.connectToHost(QHostAddress(QStringLiteral("127.0.0.22")), 9760);
        QVERIFY(oSocket.waitForConnected(2000));
        // The answer to the good request still arrives, then the box hangs up.
        oSocket.write("OPEN 0\nGET not-a-number\nGET 2000\n");
        QTRY_COMPARE(oSocket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(oSocket.readAll(), QByteArray("OK\n"));
    }
    {
        // A line that never ends is cut off at the limit.
        QTcpSocket oSocket;
        oSocket.connectToHost(QHostAddress(QStringLiteral("127.0.0.22")), 9760);
        QVERIFY(oSocket.waitForConnected(2000));
        oSocket.write(QByteArray(3 << 20, 'A'));
        QTRY_COMPARE_WITH_TIMEOUT(oSocket.state(), QAbstractSocket::UnconnectedState, 10000);
    }
    QByteArray baState(6, '\0');
    memcpy(baState.data(), "state", 5);
    // Still answering; instrument 1 is held by another PC in the scenario.
    QTRY_COMPARE(baUdp(QStringLiteral("127.0.0.22"), baState), QByteArray("QX2.4451-02#10.1.2.3"));
    QCOMPARE(oBox.iStop(), 0);
    QVERIFY(oBox.baOutput().contains("dropped"));
}

void TestSimRemote::demoBoxesStartAndStop()
{
    // The demo's set-up: three boxes in the background, their ids on stdout.
    // They run on addresses of their own, so a running demo does not stand
    // in the way. This test adopts the boxes when the script ends (a child
    // subreaper), so the ids it signals are its own children and no other
    // process's: an id it cannot take as its own child fails the test.
    const QString sScenario = TestPaths::sampleBoxesScenario();
    QVERIFY(!sScenario.isEmpty());
    QVERIFY(TestPaths::adoptOrphans());
    QProcess oScript;
    QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
    oEnv.insert(QStringLiteral("TMPDIR"), TestPaths::tempDir());
    oScript.setProcessEnvironment(oEnv);
    oScript.start(QStringLiteral("sh"), {TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/start-simboxes.sh"),
                                         TestPaths::binDir(), sScenario});
    QVERIFY(oScript.waitForFinished(30000));
    QCOMPARE(oScript.exitCode(), 0);
    const QByteArray baErrors = oScript.readAllStandardError();
    QVector<pid_t> aiBoxes;
    QString sProblem;
    for (const QString& sWord : QString::fromLatin1(oScript.readAllStandardOutput())
                                    .simplified()
                                    .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool bOk = false;
        const qlonglong llPid = sWord.toLongLong(&bOk);
        if (!bOk || !TestPaths::ownChild(llPid))
            sProblem += QStringLiteral("not a box of this test: \"%1\"; ").arg(sWord);
        else
            aiBoxes << static_cast<pid_t>(llPid);
    }
    // The boxes end with the test, also when a check below fails.
    struct StopBoxes
    {
        const QVector<pid_t>& aiPids;
        ~StopBoxes()
        {
            for (pid_t iPid : aiPids) {
                ::kill(iPid, SIGTERM);
                ::waitpid(iPid, nullptr, 0);
            }
        }
    } oStop{aiBoxes};
    QVERIFY2(sProblem.isEmpty(), qPrintable(sProblem + QString::fromLocal8Bit(baErrors)));
    QVERIFY2(aiBoxes.size() == 3, baErrors.constData());
    QByteArray baState(6, '\0');
    memcpy(baState.data(), "state", 5);
    const QByteArray baQx2 = baUdp(QStringLiteral("127.0.0.32"), baState);
    const QByteArray baServer = baUdp(QStringLiteral("127.0.0.33"), baState);
    const QByteArray baQx6 = baUdp(QStringLiteral("127.0.0.34"), baState);
    QCOMPARE(baQx2, QByteArray("QX2.4451-02#0.0.0.0"));
    QCOMPARE(baServer, QByteArray("#0.0.0.0"));
    QCOMPARE(baQx6, QByteArray("QX6.223-04#192.0.2.17")); // its card is held by another PC
    for (pid_t iPid : aiBoxes)
        ::kill(iPid, SIGTERM);
    // Stopped: the addresses fall silent.
    QTRY_COMPARE(baUdp(QStringLiteral("127.0.0.32"), baState, 100), QByteArray());
}

void TestSimRemote::badCommandLine_data()
{
    QTest::addColumn<QStringList>("asArguments");
    QTest::addColumn<QByteArray>("baMessage");
    QTest::newRow("address off loopback")
        << QStringList{QStringLiteral("--address"), QStringLiteral("10.1.1.1")} << QByteArray("not a loopback");
    QTest::newRow("unknown box") << asBox(QStringLiteral("nothere")) << QByteArray("no box named");
    QTest::newRow("bad model") << QStringList{QStringLiteral("--model"), QStringLiteral("QX9000")}
                               << QByteArray("--model");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << QByteArray("frobnicate");
}

void TestSimRemote::badCommandLine()
{
    QFETCH(QStringList, asArguments);
    QFETCH(QByteArray, baMessage);
    QProcess oProcess;
    oProcess.start(TestPaths::program(QStringLiteral("vdaq-simbox")), asArguments);
    QVERIFY(oProcess.waitForFinished(10000));
    QCOMPARE(oProcess.exitCode(), 2);
    const QByteArray baOutput = oProcess.readAllStandardError();
    QVERIFY2(baOutput.contains(baMessage), baOutput.constData());
}

QTEST_GUILESS_MAIN(TestSimRemote)
#include "test_sim_remote.moc"
