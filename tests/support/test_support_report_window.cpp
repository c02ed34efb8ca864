// "Save support report…" on the Support tab of the main window: the file
// dialog is answered, the report is collected with a progress dialog while
// the window keeps running, and Cancel leaves no file behind.
#include "LocalHttpServer.h"
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "PlantedPath.h"
#include "SimBoxProcess.h"
#include "TestPaths.h"
#include "VersionCheckFixture.h"
#include "control/app/CVdaqControl.h"
#include "control/core/DownloadServer.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/support/SupportReport.h"
#include "control/support/SupportSettings.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <KZip>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThreadPool>
#include <QtTest>
#include <memory>

namespace {

constexpr int TAB_SUPPORT = 2;

QByteArray baZipEntry(const QString& sZip, const QString& sName)
{
    KZip oZip(sZip);
    if (!oZip.open(QIODevice::ReadOnly))
        return QByteArray();
    const KArchiveEntry* poEntry = oZip.directory()->entry(sName);
    return poEntry && poEntry->isFile() ? static_cast<const KArchiveFile*>(poEntry)->data() : QByteArray();
}

} // namespace

class TestSupportReportWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<CVdaqControl> m_poWindow;

    void vStart()
    {
        bool bAbort = false;
        m_poWindow = std::make_unique<CVdaqControl>(&bAbort, 0);
        QVERIFY(!bAbort);
        m_poWindow->show();
        QVERIFY(MainWindowHarness::bWaitForFilledTree(*m_poWindow));
        m_poWindow->findChild<QTabWidget*>()->setCurrentIndex(TAB_SUPPORT);
        QTest::qWait(20);
    }
    // A server that answers every request 700 ms late, cached in the store.
    void vCacheSlowServer(SimBoxProcess& oSlow)
    {
        QString sError;
        QVERIFY2(oSlow.bStart({QStringLiteral("--scenario"),
                               TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json"),
                               QStringLiteral("--box"), QStringLiteral("slow")},
                              &sError),
                 qPrintable(sError));
        const char* pszKey = "Remote Card # 01";
        QVERIFY(DrvRegWriteString(pszKey, "IP", "127.0.0.42", true));
        QVERIFY(DrvRegWriteDword(pszKey, "NIC", 0, true));
        QVERIFY(DrvRegWriteDword(pszKey, "Inst", 0, true));
        QVERIFY(DrvRegWriteDword(pszKey, "Type", 0x074451, true));
        QVERIFY(DrvRegWriteDword(pszKey, "SN", 12421, true));
    }
    QPushButton* poButton() { return m_poWindow->findChild<QPushButton*>(QStringLiteral("poButtonSupportReport")); }
    SupportSettings* poTab() { return m_poWindow->findChild<SupportSettings*>(); }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<uint32_t>("uint32_t");
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
        // A sound card and one that another program holds.
        QVERIFY(!TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "serial": 9001},
                                                      {"type": "0x094451", "serial": 9002, "openError": 11}]})")
                     .isEmpty());
    }
    void init() { ModalDriver::clear(); }
    void cleanup()
    {
        m_poWindow.reset();
        QCOMPARE(ModalDriver::pending(), 0);
    }

    // The file dialog, the progress, the box that says where the file went,
    // and the file holds the window's tree.
    void saveReport()
    {
        // A stored mapping, switched off, that names a card this PC no longer has.
        QVERIFY(DrvRegWriteString("DevMap Local", "vdaq0", "vdaq5", true));
        vStart();
        QVERIFY(poButton());
        QCOMPARE(poButton()->text(), QStringLiteral("Save support report\u2026"));
        const QString sPath = TestPaths::tempDir() + QStringLiteral("/saved-report.zip");
        QSignalSpy oDone(poTab(), &SupportSettings::sigSupportReportDone);
        ModalDriver::expectFile(sPath);
        ModalDriver::expect(QStringLiteral("OK"));
        QTest::mouseClick(poButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(oDone.size(), 1, 30000);
        QCOMPARE(oDone.at(0).at(0).toUInt(), 0u);
        QCOMPARE(oDone.at(0).at(1).toString(), sPath);
        const QList<ModalDriver::Seen> aoSeen = ModalDriver::seen();
        QCOMPARE(aoSeen.size(), 2);
        QCOMPARE(aoSeen[0].sTitle, QStringLiteral("Save support report"));
        QCOMPARE(aoSeen[1].sTitle, QStringLiteral("Support Report"));
        QCOMPARE(aoSeen[1].sText, QStringLiteral("The support report was saved as\n") + sPath);
        const QString sSummary = QString::fromUtf8(baZipEntry(sPath, QStringLiteral("summary.txt")));
        QVERIFY2(sSummary.contains(QLatin1String(
                     "Card /dev/vdaq1 Eon.4451-x4 sn 09002: cannot be opened: used by another program (not touched)")),
                 qPrintable(sSummary));
        // The window hands the report its mapping verdicts, and no version list
        // (none was read): the report fetched none.
        QVERIFY2(sSummary.contains(QLatin1String("\n  Device mapping vdaq0 -> vdaq5: no longer fits: no card is at "
                                                 "vdaq5 now")),
                 qPrintable(sSummary));
        QVERIFY2(sSummary.contains(QLatin1String("version list not checked")), qPrintable(sSummary));
        const QString sTree = QString::fromUtf8(baZipEntry(sPath, QStringLiteral("info-tree.txt")));
        QVERIFY2(sTree.contains(QLatin1String(
                     "\n  Eon.4451-x4 sn 09002    used by other application\n    used by other application\n")),
                 qPrintable(sTree));
    }

    // Planted at the chosen path by another user: the dialog says so with
    // the path before anything is collected, nothing it points to touched.
    void plantedPathIsRefused_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<bool>("replaceQuestion"); // the file dialog's own question
        QTest::newRow("link to a file") << int(PlantedPath::LINK_TO_FILE) << true;
        QTest::newRow("dangling link") << int(PlantedPath::DANGLING_LINK) << false;
        QTest::newRow("FIFO") << int(PlantedPath::FIFO) << true;
    }

    void plantedPathIsRefused()
    {
        QFETCH(int, plant);
        QFETCH(bool, replaceQuestion);
        vStart();
        PlantedPath oPlanted(QStringLiteral("report-window"), QStringLiteral("report.zip"));
        QVERIFY(oPlanted.bPlant(PlantedPath::Kind(plant)));
        QSignalSpy oDone(poTab(), &SupportSettings::sigSupportReportDone);
        ModalDriver::expectFile(oPlanted.sPath());
        if (replaceQuestion)
            ModalDriver::expect(QStringLiteral("Yes"));
        ModalDriver::expect(QStringLiteral("OK"));
        QTest::mouseClick(poButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(oDone.size(), 1, 30000);
        QCOMPARE(oDone.at(0).at(0).toUInt(), SupportReport::ERR_WRITE);
        const ModalDriver::Seen oWarning = ModalDriver::seen().last();
        QCOMPARE(oWarning.sTitle, QStringLiteral("Support Report"));
        QCOMPARE(oWarning.sText, QStringLiteral("The support report was not saved.\n%1 is %2, not a regular file: not "
                                                "written")
                                     .arg(oPlanted.sPath(), PlantedPath::sKindWords(PlantedPath::Kind(plant))));
        QCOMPARE(oPlanted.sUntouched(), QString());
    }

    // After the window has read the version list (as the firmware information
    // dialog has it read), the report holds each card's firmware against it;
    // the report itself asks the server for nothing.
    void versionListRead()
    {
        LocalHttpServer oServer;
        QVERIFY(oServer.bListen());
        qputenv(DownloadServer::ENV_SERVER, oServer.sBaseUrl().toUtf8());
        oServer.serve(QStringLiteral("/dl/app_download_infos.xml"),
                      VersionCheckFixture::versionList(QStringLiteral("2.44"), QStringLiteral("7.02"),
                                                       oServer.sBaseUrl(),
                                                       "<FW_EON_CTRL><name>Eon44xxCtrl</name><version>30</version>"
                                                       "</FW_EON_CTRL>"));
        vStart();
        auto* poCheck = m_poWindow->findChild<VDAQ_CheckForNewVersion*>();
        QVERIFY(poCheck);
        if (!poCheck->bXmlImported()) {
            QSignalSpy oImported(poCheck, &VersionListService::sigXmlFileImportDone);
            poCheck->startFirmwareCheck();
            QTRY_COMPARE_WITH_TIMEOUT(oImported.size(), 1, 10000);
        }
        QVERIFY(poCheck->bXmlImported());
        oServer.clearRequests();

        const QString sPath = TestPaths::tempDir() + QStringLiteral("/with-list.zip");
        QSignalSpy oDone(poTab(), &SupportSettings::sigSupportReportDone);
        ModalDriver::expectFile(sPath);
        ModalDriver::expect(QStringLiteral("OK"));
        QTest::mouseClick(poButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(oDone.size(), 1, 30000);
        QCOMPARE(oDone.at(0).at(0).toUInt(), 0u);
        const QString sSummary = QString::fromUtf8(baZipEntry(sPath, QStringLiteral("summary.txt")));
        QVERIFY2(sSummary.contains(QLatin1String("Card /dev/vdaq0 Eon.4451-x4 sn 09001: BaseCtrl firmware 1.23 is "
                                                 "older than 1.30 in the version list")),
                 qPrintable(sSummary));
        QVERIFY2(!sSummary.contains(QLatin1String("version list not checked")), qPrintable(sSummary));
        QCOMPARE(oServer.requests(), QStringList());
        qunsetenv(DownloadServer::ENV_SERVER);
    }

    // A slow server keeps the collection busy; Cancel ends it without a file.
    void cancelLeavesNoFile()
    {
        SimBoxProcess oSlow;
        vCacheSlowServer(oSlow);
        vStart();
        const QString sFolder = TestPaths::tempDir() + QStringLiteral("/cancel");
        QVERIFY(QDir().mkpath(sFolder));
        const QString sPath = sFolder + QStringLiteral("/cancelled.zip");
        QSignalSpy oDone(poTab(), &SupportSettings::sigSupportReportDone);
        ModalDriver::expectFile(sPath);
        QTest::mouseClick(poButton(), Qt::LeftButton);
        // The progress shows at once; the slow server (700 ms an answer)
        // keeps the collection busy for seconds.
        QProgressDialog* poProgress = nullptr;
        QTRY_VERIFY((poProgress = poTab()->findChild<QProgressDialog*>()) && poProgress->isVisible());
        QCOMPARE(oDone.size(), 0);
        QPushButton* poCancel = poProgress->findChild<QPushButton*>();
        QVERIFY(poCancel);
        QCOMPARE(poCancel->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(poCancel, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(oDone.size(), 1, 5000);
        QCOMPARE(oDone.at(0).at(0).toUInt(), SupportReport::ERR_CANCELLED);
        QCOMPARE(ModalDriver::seen().size(), 1); // the file dialog, no further box
        QCOMPARE(QDir(sFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        oSlow.iStop();
    }

    // Quitting while the report runs cancels it: the end of the program
    // waits for no card (the slow server's card alone would take 10 s).
    void windowGoneCancels()
    {
        SimBoxProcess oSlow;
        vCacheSlowServer(oSlow);
        vStart();
        const QString sPath = TestPaths::tempDir() + QStringLiteral("/gone.zip");
        ModalDriver::expectFile(sPath);
        QTest::mouseClick(poButton(), Qt::LeftButton);
        QTRY_VERIFY(poTab()->findChild<QProgressDialog*>() && poTab()->findChild<QProgressDialog*>()->isVisible());
        m_poWindow.reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QTest::qWait(50); // the report's end reaches the event loop
        QVERIFY(!QFile::exists(sPath));
        QCOMPARE(ModalDriver::seen().size(), 1);
        oSlow.iStop();
    }
};

QTEST_MAIN(TestSupportReportWindow)
#include "test_support_report_window.moc"
