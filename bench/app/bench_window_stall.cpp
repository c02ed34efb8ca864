// How long the main window's event loop stands still while the user works:
// the window on the simulated driver, offscreen, driven through the slow
// things a lab does (a discovery of 50 LAN boxes that caches their cards, every
// dialog opened and closed, saving 99 cached cards, a version check against
// a slow server, an installer download, Cancel of the disk test in each
// phase) while a timer on the GUI thread notes the
// longest gap between its turns. Goal: no gap above one frame at 60 Hz
// (16 ms) anywhere.
//
// Run: build/bin/bench_window_stall   (prints one line per phase)
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "SimBoxProcess.h"
#include "TestPaths.h"

#include "control/app/CVdaqControl.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/DownloadServer.h"
#include "control/core/ProgramSettings.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CSpeedTest.h"
#include "control/diagnostics/DiskStreamer.h"
#include "control/support/DlgDownload.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int TICK_MS = 2;
constexpr qint64 GOAL_MS = 16;
constexpr int BOX_COUNT = 50;
constexpr int FIRST_BOX = 150; // 127.0.0.150 and up

// The longest time between two turns of the event loop, per phase. Timers
// also fire in the nested loops of modal dialogs, which turn the loop too.
// Waits until fn holds while the window's loop runs freely. QTest::qWaitFor
// sleeps 10 ms between its looks, and a sleep on the window's thread would
// be counted as a stall of the window.
bool bWaitFor(const std::function<bool()>& fn, int lTimeoutMs)
{
    QElapsedTimer oClock;
    oClock.start();
    // Wakes the loop at least every few milliseconds to look again.
    QTimer oWake;
    oWake.start(5);
    QEventLoop oLoop;
    while (!fn()) {
        if (oClock.elapsed() > lTimeoutMs)
            return false;
        oLoop.processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_oTimer.setTimerType(Qt::PreciseTimer);
        m_oTimer.setInterval(TICK_MS);
        connect(&m_oTimer, &QTimer::timeout, this, [this] { vTick(); });
    }

    void vStart(const QString& sPhase)
    {
        m_sPhase = sPhase;
        m_llMaxNs = 0;
        m_oClock.start();
        m_llLastNs = 0;
        m_oTimer.start();
    }

    qint64 llStopMs()
    {
        vTick();
        m_oTimer.stop();
        m_aoResults.push_back({m_sPhase, m_llMaxNs / 1000000, m_oClock.elapsed()});
        return m_llMaxNs / 1000000;
    }

    void vPrint() const
    {
        std::printf("\n%-58s %10s %10s   (goal: stall <= %lld ms)\n", "phase", "stall ms", "total ms",
                    static_cast<long long>(GOAL_MS));
        for (const Result& o : m_aoResults)
            std::printf("%-58s %10lld %10lld %s\n", qPrintable(o.sPhase), static_cast<long long>(o.llStallMs),
                        static_cast<long long>(o.llTotalMs), o.llStallMs > GOAL_MS ? "over the goal" : "");
        std::fflush(stdout);
    }

private:
    struct Result
    {
        QString sPhase;
        qint64 llStallMs;
        qint64 llTotalMs;
    };

    void vTick()
    {
        const qint64 llNow = m_oClock.nsecsElapsed();
        m_llMaxNs = std::max(m_llMaxNs, llNow - m_llLastNs - TICK_MS * 1000000LL);
        m_llLastNs = llNow;
    }

    QTimer m_oTimer;
    QElapsedTimer m_oClock;
    qint64 m_llLastNs = 0;
    qint64 m_llMaxNs = 0;
    QString m_sPhase;
    std::vector<Result> m_aoResults;
};

// An HTTP server on its own thread, so that serving costs the window's
// loop nothing: the version list comes slowly (a few bytes at a time over
// two seconds), the installer fast and large.
class SlowServer : public QObject
{
public:
    static constexpr int INSTALLER_MIB = 64;

    explicit SlowServer(const QByteArray& baVersionList) : m_baVersionList(baVersionList)
    {
        moveToThread(&m_oThread);
        m_oThread.start();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_poServer = new QTcpServer(this);
                m_poServer->listen(QHostAddress::LocalHost, 0);
                connect(m_poServer, &QTcpServer::newConnection, this, [this] { vAccept(); });
                m_wPort = m_poServer->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~SlowServer() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete m_poServer; }, Qt::BlockingQueuedConnection);
        m_oThread.quit();
        m_oThread.wait();
    }

    QString sBaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_wPort); }

private:
    void vAccept()
    {
        while (QTcpSocket* poSocket = m_poServer->nextPendingConnection()) {
            connect(poSocket, &QTcpSocket::readyRead, this, [this, poSocket] {
                m_baRequest[poSocket] += poSocket->readAll();
                if (m_baRequest[poSocket].contains("\r\n\r\n"))
                    vAnswer(poSocket, m_baRequest.take(poSocket));
            });
            connect(poSocket, &QTcpSocket::disconnected, poSocket, &QObject::deleteLater);
        }
    }

    void vAnswer(QTcpSocket* poSocket, const QByteArray& baRequest)
    {
        const QByteArray baPath = baRequest.split(' ').value(1);
        if (baPath == DownloadServer::VERSION_LIST_PATH) {
            poSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                            QByteArray::number(m_baVersionList.size()) + "\r\nConnection: close\r\n\r\n");
            // Twenty pieces, 100 ms apart.
            const int lPiece = (m_baVersionList.size() + 19) / 20;
            for (int i = 0; i < 20; ++i)
                QTimer::singleShot(100 * (i + 1), poSocket, [poSocket, i, lPiece, this] {
                    poSocket->write(m_baVersionList.mid(i * lPiece, lPiece));
                    if ((i + 1) * lPiece >= m_baVersionList.size())
                        poSocket->disconnectFromHost();
                });
            return;
        }
        const qint64 llSize = qint64(INSTALLER_MIB) << 20;
        poSocket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        QByteArray::number(llSize) + "\r\nConnection: close\r\n\r\n");
        auto pllLeft = std::make_shared<qint64>(llSize);
        auto fnMore = [poSocket, pllLeft] {
            static const QByteArray s_baChunk(1 << 20, '#');
            while (*pllLeft > 0 && poSocket->bytesToWrite() < (4 << 20)) {
                poSocket->write(s_baChunk);
                *pllLeft -= s_baChunk.size();
            }
            if (*pllLeft <= 0 && poSocket->bytesToWrite() == 0)
                poSocket->disconnectFromHost();
        };
        connect(poSocket, &QTcpSocket::bytesWritten, poSocket, fnMore);
        fnMore();
    }

    QThread m_oThread;
    QTcpServer* m_poServer = nullptr;
    quint16 m_wPort = 0;
    QByteArray m_baVersionList;
    QHash<QTcpSocket*, QByteArray> m_baRequest;
};

using MainWindowHarness::poButton;

QByteArray baBoxes()
{
    // 49 boxes with two cards and one with one: 99 cards to cache.
    QByteArray ba = "{\"boxes\": {";
    for (int i = 0; i < BOX_COUNT; ++i) {
        const int lSerial = 20000 + 2 * i;
        ba +=
            QStringLiteral("%1\"b%2\": {\"address\": \"127.0.0.%3\", \"model\": \"QX2.4451-02\", \"serial\": %4, "
                           "\"fwVersion\": 14, \"cards\": [{\"type\": \"0x094451\", \"serial\": %5, \"memoryMB\": 16}")
                .arg(i ? "," : "")
                .arg(i)
                .arg(FIRST_BOX + i)
                .arg(5000 + i)
                .arg(lSerial)
                .toLatin1();
        if (i + 1 < BOX_COUNT)
            ba += QStringLiteral(", {\"type\": \"0x094451\", \"serial\": %1, \"memoryMB\": 16}")
                      .arg(lSerial + 1)
                      .toLatin1();
        ba += "]}";
    }
    return ba + "}}";
}

} // namespace

class BenchWindowStall : public QObject
{
    Q_OBJECT

    StallMeter m_oMeter;
    std::vector<std::unique_ptr<SimBoxProcess>> m_apoBoxes;
    std::unique_ptr<CVdaqControl> m_poWindow;
    std::unique_ptr<SlowServer> m_poServer;

    // Opens a dialog with the click and closes it, and whatever dialog it
    // opens in turn, as soon as it has shown.
    void vOpenAndClose(const QString& sButton)
    {
        QPushButton* poButton = ::poButton(*m_poWindow, sButton);
        QVERIFY2(poButton && poButton->isEnabled(), qPrintable(sButton));
        QTimer oCloser;
        oCloser.setInterval(100);
        connect(&oCloser, &QTimer::timeout, [] {
            if (auto* poDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                if (!qobject_cast<QMessageBox*>(poDialog))
                    poDialog->reject();
        });
        oCloser.start();
        m_oMeter.vStart(QStringLiteral("open and close \"%1\"").arg(QString(sButton).remove(QLatin1Char('&'))));
        QTest::mouseClick(poButton, Qt::LeftButton);
        m_oMeter.llStopMs();
    }

private slots:
    void initTestCase()
    {
        const QString sBoxes = TestPaths::tempDir() + QStringLiteral("/boxes.json");
        QFile oFile(sBoxes);
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(baBoxes());
        oFile.close();
        for (int i = 0; i < BOX_COUNT; ++i) {
            auto poBox = std::make_unique<SimBoxProcess>();
            QString sError;
            QVERIFY2(poBox->bStart(
                         {QStringLiteral("--scenario"), sBoxes, QStringLiteral("--box"), QStringLiteral("b%1").arg(i)},
                         &sError),
                     qPrintable(sError));
            m_apoBoxes.push_back(std::move(poBox));
        }
        QVERIFY(!TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "serial": 9001, "memoryMB": 64},
                                     {"type": "0x074451", "serial": 7001, "memoryMB": 64}]})")
                     .isEmpty());
        qputenv("VDAQ_SIM_DISCOVERY",
                QStringLiteral("127.0.0.%1-%2").arg(FIRST_BOX).arg(FIRST_BOX + BOX_COUNT - 1).toLatin1());
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
        // The version list comes from a slow local server; the firmware folder is an empty one.
        m_poServer = std::make_unique<SlowServer>(
            QStringLiteral("<?xml version=\"1.0\"?>\n<downloads>\n"
                           "<APP_VDAQCTRL><version>2.44.24441</version><url>/dl/setup.sh</url>"
                           "<changelog>/dl/changes.txt</changelog></APP_VDAQCTRL>\n"
                           "<APP_VDAQDRVWIN><version>7.2.24000</version><url>/dl/drv.sh</url>"
                           "<changelog>/dl/drv.txt</changelog></APP_VDAQDRVWIN>\n</downloads>\n")
                .toUtf8());
        qputenv("VDAQ_DOWNLOAD_SERVER", m_poServer->sBaseUrl().toLatin1());
        const QString sFirmware = TestPaths::tempDir() + QStringLiteral("/firmware");
        QVERIFY(QDir().mkpath(sFirmware));
        QSettings(QStringLiteral("Veltrona GmbH"), QStringLiteral("VdaqControl"))
            .setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sFirmware);
        bool bAbort = false;
        m_poWindow = MainWindowHarness::poStartWindow(&bAbort, 50);
        QVERIFY(!bAbort);
    }

    void cleanupTestCase()
    {
        m_poWindow.reset();
        m_poServer.reset();
        for (auto& poBox : m_apoBoxes)
            poBox->iStop();
        m_oMeter.vPrint();
    }

    void discoveryOfFiftyBoxes()
    {
        QPushButton* poDiscovery = poButton(*m_poWindow, QStringLiteral("Lanbay Disco&very"));
        QVERIFY(poDiscovery);
        m_oMeter.vStart(QStringLiteral("discovery of 50 LAN boxes, their cards cached"));
        QTest::mouseClick(poDiscovery, Qt::LeftButton);
        QVERIFY(bWaitFor([&] { return !m_poWindow->bDiscoveryRunning(); }, 120000));
        m_oMeter.llStopMs();
        const QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        // A discovery takes at most 50 devices.
        QVERIFY2(oStore.childGroups().contains(QStringLiteral("Remote Card # 50")),
                 qPrintable(oStore.childGroups().filter(QStringLiteral("Remote Card")).join(QLatin1Char(' '))));
    }

    void savingNinetyNineCachedCards()
    {
        // The store call the window makes for its list, with 99 cards.
        std::vector<CardInfo> aoCards(99);
        QList<CardInfo*> apoCards;
        for (int i = 0; i < 99; ++i) {
            vSetCardText(
                aoCards[i].pszVISA,
                QStringLiteral("TCPIP[0]::127.0.0.%1::inst%2::INSTR").arg(FIRST_BOX + i / 2).arg(i % 2).toLatin1());
            aoCards[i].lCardType = 0x094451;
            aoCards[i].lSerialNumber = 30000 + i;
            apoCards << &aoCards[i];
        }
        m_oMeter.vStart(QStringLiteral("saving 99 cached cards"));
        QVERIFY(CachedCardStore::bReplace(apoCards));
        m_oMeter.llStopMs();
    }

    void versionCheckAgainstASlowServer()
    {
        QPushButton* poCheck = poButton(*m_poWindow, QStringLiteral("Check for new version"));
        QVERIFY(poCheck);
        QTimer oCloser;
        oCloser.setInterval(100);
        bool bAnswered = false;
        connect(&oCloser, &QTimer::timeout, [&bAnswered] {
            if (auto* poDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                bAnswered = true;
                poDialog->reject();
            }
            for (QWidget* po : QApplication::topLevelWidgets())
                if (po->isVisible() && po->objectName().startsWith(QLatin1String("DlgCheckNewVersion"))) {
                    bAnswered = true;
                    po->close();
                }
        });
        oCloser.start();
        ModalDriver::expect(QString());
        m_oMeter.vStart(QStringLiteral("version check, list arriving over 2 s"));
        QTest::mouseClick(poCheck, Qt::LeftButton);
        QVERIFY(bWaitFor([&] { return bAnswered || !ModalDriver::seen().isEmpty(); }, 30000));
        m_oMeter.llStopMs();
        ModalDriver::clear();
    }

    void downloadOfAnInstaller()
    {
        const QString sTarget = TestPaths::tempDir() + QStringLiteral("/installer.bin");
        DlgDownload oDialog(DlgDownload::MODE_SILENT, QUrl(m_poServer->sBaseUrl() + QStringLiteral("/dl/big.bin")),
                            sTarget, QString(), QString(), m_poWindow.get());
        m_oMeter.vStart(QStringLiteral("download of a %1 MiB installer").arg(SlowServer::INSTALLER_MIB));
        oDialog.exec();
        m_oMeter.llStopMs();
        QVERIFY(oDialog.bDownloaded());
        QCOMPARE(QFileInfo(sTarget).size(), qint64(SlowServer::INSTALLER_MIB) << 20);
    }

    void cancelOfTheDiskTest_data()
    {
        QTest::addColumn<int>("lStep");
        QTest::newRow("reserving") << int(DiskStreamer::Step::Reserve);
        QTest::newRow("writing") << int(DiskStreamer::Step::Write);
        QTest::newRow("flushing") << int(DiskStreamer::Step::Flush);
        QTest::newRow("reading") << int(DiskStreamer::Step::Read);
    }

    void cancelOfTheDiskTest()
    {
        QFETCH(int, lStep);
        // A real disk test of 1 GiB; Cancel is pressed as soon as it reaches the phase.
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        SpeedStandardSetup oStd;
        oStd.bRun = false;
        SpeedFifoSetup oFifo;
        oFifo.bRun = false;
        SpeedHdSetup oHd;
        oHd.strDir = oDir.path();
        oHd.dwFileSizeMiB = 1024;
        oHd.dwMinKiB = oHd.dwMaxKiB = 1024;
        char szStatus[CSpeedTest::STATUS_LEN] = {};
        CSpeedTest oTest(&oStd, &oFifo, &oHd, nullptr, szStatus, CSpeedTest::Versions(), nullptr, Qt::WindowFlags(),
                         false);
        // The phase is held (at most half a second) until Cancel is pressed,
        // so that Cancel meets it whatever the disk's speed.
        auto plStep = std::make_shared<std::atomic<int>>(-1);
        auto pbCancelled = std::make_shared<std::atomic<bool>>(false);
        oTest.vSetDiskStepHook([plStep, pbCancelled, lStep](DiskStreamer::Step eStep) {
            plStep->store(static_cast<int>(eStep));
            for (int i = 0; static_cast<int>(eStep) == lStep && i < 100 && !pbCancelled->load(); ++i)
                QThread::msleep(5);
            return 0;
        });
        oTest.show();
        oTest.slStart();
        QVERIFY(bWaitFor([&] { return plStep->load() == lStep || !oTest.bRunning(); }, 60000));
        QVERIFY2(oTest.bRunning(), "the test ended before the phase");
        QPushButton* poCancel = oTest.findChild<QPushButton*>(QStringLiteral("m_poButtonCancel"));
        QVERIFY(poCancel);
        m_oMeter.vStart(QStringLiteral("Cancel of the disk test while %1").arg(QLatin1String(QTest::currentDataTag())));
        pbCancelled->store(true);
        QTest::mouseClick(poCancel, Qt::LeftButton);
        QVERIFY(bWaitFor([&] { return !oTest.bRunning(); }, 60000));
        m_oMeter.llStopMs();
        QVERIFY(!QFile::exists(oDir.filePath(QStringLiteral("test.bin"))));
    }

    void everyDialogOfALocalCard()
    {
        QTreeWidget* poTree = m_poWindow->poTree();
        QTreeWidgetItem* poCard = nullptr;
        for (QTreeWidgetItemIterator it(poTree); *it && !poCard; ++it)
            if ((*it)->text(0).contains(QStringLiteral("9001")) || (*it)->text(1).contains(QStringLiteral("9001")))
                poCard = *it;
        QVERIFY(poCard);
        poTree->setCurrentItem(poCard);
        for (const char* szButton : {"&Memory Test", "&Calibration", "M&onitor", "&Firmware Upgrade",
                                     "&Switch Firmware", "&Add Demo Device", "Add &Lanbay manually"})
            vOpenAndClose(QString::fromLatin1(szButton));
    }
};

int main(int argc, char* argv[])
{
    // Settings, trace and scratch files of this run only.
    QTemporaryDir oDir;
    if (!oDir.isValid())
        return 1;
    for (const char* sz : {"config", "cache", "runtime", "tmp"})
        QDir(oDir.path()).mkpath(QLatin1String(sz));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(oDir.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(oDir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(oDir.filePath(QStringLiteral("runtime"))));
    qputenv("VDAQ_TEST_TMP", QFile::encodeName(oDir.filePath(QStringLiteral("tmp"))));
    qputenv("VDAQ_TRACE_FILE", QFile::encodeName(oDir.filePath(QStringLiteral("trace.txt"))));
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(oDir.filePath(QStringLiteral("driver-log.txt"))));
    if (qEnvironmentVariableIsEmpty("VDAQ_BIN_DIR"))
        qputenv("VDAQ_BIN_DIR", VDAQ_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication oApp(argc, argv);
    BenchWindowStall oBench;
    return QTest::qExec(&oBench, argc, argv);
}

#include "bench_window_stall.moc"
