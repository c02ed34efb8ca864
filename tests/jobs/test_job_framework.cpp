// The function dialog and its worker on the simulated driver: states through
// a run, a failed open, cancel (also while the worker waits in the report
// handshake), loop request, quit and close questions, Escape, copy and save,
// and the endings of the automatic mode.
#include "ModalDriver.h"
#include "PlantedPath.h"
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/driver/VdaqLibrary.h"
#include "control/jobs/CJob.h"
#include "control/jobs/CJobThread.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

namespace {

class ScriptedThread : public CJobThread
{
public:
    using Work = std::function<uint32_t(ScriptedThread&)>;
    explicit ScriptedThread(Work fnWork) : m_fnWork(std::move(fnWork)) {}

protected:
    uint32_t DoJob() override { return m_fnWork(*this); }

private:
    Work m_fnWork;
};

struct Report
{
    double dProgress;
    uint32_t dwValue;
    bool bDone;
    QString sText;
};

class ScriptedJob : public CJob
{
public:
    ScriptedJob(CardInfo* pstCard, ScriptedThread::Work fnWork, bool bAbortable = true)
        : CJob(pstCard, true), m_fnWork(std::move(fnWork))
    {
        m_bAbortable = bAbortable;
    }
    void slStart() override
    {
        poReplaceThread<ScriptedThread>(m_fnWork);
        CJob::slStart();
    }
    void slLoop() override
    {
        poReplaceThread<ScriptedThread>(m_fnWork);
        CJob::slLoop();
    }
    void ProcessJobInfo(JOBINFO* p) override
    {
        m_oReports.append({p->dProgress, p->dwValue, p->bDone != 0,
                           p->pData ? QString::fromLatin1(static_cast<const char*>(p->pData)) : QString()});
    }
    QPushButton* button(const char* szName) { return findChild<QPushButton*>(QLatin1String(szName)); }
    QString states()
    {
        QString s;
        for (const char* sz :
             {"m_poButtonStart", "m_poButtonLoop", "m_poButtonCancel", "m_poButtonSave", "m_poButtonQuit"})
            s += button(sz)->isEnabled() ? '1' : '0';
        return s;
    }
    int progress() { return findChild<QProgressBar*>()->value(); }
    QTextEdit* log() { return m_poLog; }
    QTreeWidget* tree() { return m_poTree; }
    void showTreePage() { m_poStackedWidget->setCurrentIndex(1); }
    QString textToSave() const { return sLogTextToSave(); }

    QList<Report> m_oReports;
    ScriptedThread::Work m_fnWork;
};

const QString IDLE = QStringLiteral("11011");
const QString RUNNING = QStringLiteral("00101");

} // namespace

class TestJobFramework : public QObject
{
    Q_OBJECT

    CardInfo m_oCard;
    CardInfo m_oMissingCard;

private slots:
    void initTestCase()
    {
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        oStore.beginGroup("Demo Card # 01");
        oStore.setValue("Type", 0x090440);
        oStore.setValue("Memory", 512);
        oStore.setValue("DemoSyncGroup", -1);
        oStore.endGroup();
        oStore.sync();
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program("libvdaq_linux.so"), false), 0u);
        g_oVdaq.dwSetParam_i32(0, 200122, 0);
        std::strcpy(m_oCard.pszDeviceName, "/dev/vdaq0");
        std::strcpy(m_oMissingCard.pszDeviceName, "/dev/vdaq9");
    }

    void init()
    {
        g_oStartOptions = StartOptions();
        ModalDriver::clear();
    }

    void runGoesFromIdleToRunningAndBack()
    {
        QSemaphore oGo;
        ScriptedJob oJob(&m_oCard, [&](ScriptedThread& t) {
            t.SendText(40.0, "half way");
            oGo.acquire();
            return 0u;
        });
        QCOMPARE(oJob.states(), QString("11011"));
        oJob.slStart();
        QVERIFY(oJob.bRunning());
        QCOMPARE(oJob.states(), RUNNING);
        QTRY_COMPARE(oJob.m_oReports.size(), 1);
        QCOMPARE(oJob.m_oReports[0].sText, QStringLiteral("half way"));
        QCOMPARE(oJob.progress(), 40);
        oGo.release();
        QTRY_VERIFY(!oJob.bRunning());
        QCOMPARE(oJob.states(), IDLE);
        // The final report (progress 1000) leaves the bar where the job put it.
        QCOMPARE(oJob.m_oReports.last().bDone, true);
        QCOMPARE(oJob.m_oReports.last().dwValue, 0u);
        QCOMPARE(oJob.progress(), 40);
        // The same card stays open for the next run.
        QVERIFY(oJob.poThread()->hDrv() != 0);
    }

    void failedOpenStaysIdleWithTheDriverText()
    {
        bool bRan = false;
        ScriptedJob oJob(&m_oMissingCard, [&](ScriptedThread&) {
            bRan = true;
            return 0u;
        });
        oJob.slStart();
        QVERIFY(!oJob.bRunning());
        QCOMPARE(oJob.states(), IDLE);
        const QString sLog = oJob.log()->toPlainText();
        QVERIFY2(sLog.startsWith("ERROR: ") && sLog.size() > 7, qPrintable(sLog));
        QCOMPARE(oJob.tree()->topLevelItem(0)->text(0), QStringLiteral("ERROR:"));
        QCOMPARE(oJob.tree()->topLevelItem(0)->text(1), sLog.mid(7));
        QTest::qWait(50);
        QVERIFY(!bRan);
        // Loop logs the error without a tree row.
        oJob.slLoop();
        QCOMPARE(oJob.tree()->topLevelItemCount(), 1);
    }

    void cancelReleasesAWorkerWaitingInTheHandshake()
    {
        QSemaphore oWaiting;
        std::atomic<int> lWaits{0};
        ScriptedJob oJob(&m_oCard, [&](ScriptedThread& t) {
            while (!t.bAbort()) {
                oWaiting.release();
                t.SendJobInfo(10.0, 0, false, nullptr, 0, true);
                ++lWaits;
            }
            return JOB_RESULT_ABORTED;
        });
        oJob.slStart();
        // No events are processed: the worker blocks in its wait until cancel.
        QVERIFY(oWaiting.tryAcquire(1, 5000));
        oJob.slCancel();
        QVERIFY(!oJob.bRunning());
        QVERIFY(!oJob.poThread());
        QCOMPARE(oJob.states(), IDLE);
        QVERIFY(lWaits <= 1);
        QCoreApplication::processEvents();
    }

    void handshakeWaitsForTheDialog()
    {
        std::atomic<bool> bReturned{false};
        ScriptedJob oJob(&m_oCard, [&](ScriptedThread& t) {
            t.SendJobInfo(20.0, 7, false, "seen", 5, true);
            bReturned = true;
            return 0u;
        });
        oJob.slStart();
        QThread::msleep(100);
        QVERIFY(!bReturned);
        QTRY_VERIFY(bReturned);
        QTRY_VERIFY(!oJob.bRunning());
        QCOMPARE(oJob.m_oReports[0].dwValue, 7u);
        QCOMPARE(oJob.m_oReports[0].sText, QStringLiteral("seen"));
    }

    void loopRequestFromShiftAndCtrl()
    {
        QSemaphore oGo;
        ScriptedJob oJob(&m_oCard, [&](ScriptedThread&) {
            oGo.acquire();
            return 0u;
        });
        oJob.show();
        QTest::keyPress(&oJob, Qt::Key_Control, Qt::ControlModifier | Qt::ShiftModifier);
        oJob.slStart();
        QVERIFY(oJob.poThread()->bLoop());
        oGo.release();
        QTRY_VERIFY(!oJob.bRunning());
        QTest::keyRelease(&oJob, Qt::Key_Control, Qt::NoModifier);
        QTest::keyRelease(&oJob, Qt::Key_Shift, Qt::NoModifier);
        oJob.slStart();
        QVERIFY(!oJob.poThread()->bLoop());
        oGo.release();
        QTRY_VERIFY(!oJob.bRunning());
        // More than one loop on the command line also loops.
        g_oStartOptions.lLoops = 2;
        oJob.slStart();
        QVERIFY(oJob.poThread()->bLoop());
        oGo.release();
        QTRY_VERIFY(!oJob.bRunning());
    }

    void quitAndEscapeDuringARun_data()
    {
        QTest::addColumn<bool>("abortable");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stillRunning");
        QTest::newRow("continue with the job") << true << "Continue with Job" << true;
        QTest::newRow("abort the job") << true << "Abort Job" << false;
        QTest::newRow("not abortable: nothing happens") << false << "" << true;
    }

    void quitAndEscapeDuringARun()
    {
        QFETCH(bool, abortable);
        QFETCH(QString, answer);
        QFETCH(bool, stillRunning);
        ScriptedJob oJob(
            &m_oCard,
            [](ScriptedThread& t) {
                while (!t.bAbort())
                    QThread::msleep(5);
                return JOB_RESULT_ABORTED;
            },
            abortable);
        oJob.show();
        oJob.slStart();
        QTest::keyClick(&oJob, Qt::Key_Escape);
        QVERIFY(oJob.isVisible() && oJob.bRunning());
        if (!answer.isEmpty())
            ModalDriver::expect(answer);
        oJob.slQuit();
        QCOMPARE(oJob.bRunning(), stillRunning);
        QCOMPARE(oJob.isVisible(), stillRunning);
        if (!answer.isEmpty()) {
            QCOMPARE(ModalDriver::seen().size(), 1);
            QCOMPARE(ModalDriver::seen()[0].sTitle, QStringLiteral("Quit"));
            QCOMPARE(ModalDriver::seen()[0].sText, QStringLiteral("Job is running. A close will abort it"));
        }
        if (abortable && stillRunning) {
            QTest::keyClick(&oJob, Qt::Key_Escape, Qt::ShiftModifier);
            QVERIFY(!oJob.bRunning());
        }
        if (!abortable) {
            oJob.close();
            QVERIFY(oJob.isVisible());
            oJob.poThread()->vRequestAbort();
            QTRY_VERIFY(!oJob.bRunning());
        }
    }

    void copyTakesSelectedChildRowsOnly()
    {
        ScriptedJob oJob(&m_oCard, [](ScriptedThread&) { return 0u; });
        oJob.showTreePage();
        auto* poTop = new QTreeWidgetItem(oJob.tree(), {"Card", "Eon"});
        auto* poA = new QTreeWidgetItem(poTop, {"Temperature", "41 C"});
        auto* poB = new QTreeWidgetItem(poTop, {"Voltage", "3.3 V"});
        poTop->setSelected(true);
        oJob.slCopyToClipboard();
        QCOMPARE(QApplication::clipboard()->text(), QString());
        poA->setSelected(true);
        poB->setSelected(true);
        oJob.show();
        QTest::keyClick(&oJob, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Temperature: 41 C\nVoltage: 3.3 V\n"));
    }

    void saveWritesTheSelectionAsLatin1()
    {
        ScriptedJob oJob(&m_oCard, [](ScriptedThread&) { return 0u; });
        oJob.log()->append(QStringLiteral("first line"));
        oJob.log()->append(QStringLiteral("second line \u00e9"));
        oJob.log()->append(QStringLiteral("third line"));
        const QString sPath = TestPaths::tempDir() + "/log.txt";

        ModalDriver::expectFile(sPath);
        oJob.slSave();
        QFile oAll(sPath);
        QVERIFY(oAll.open(QIODevice::ReadOnly));
        QCOMPARE(oAll.readAll(), QByteArray("first line\nsecond line \xe9\nthird line"));
        oAll.close();

        QTextCursor oCursor = oJob.log()->textCursor();
        oCursor.setPosition(6);
        oCursor.setPosition(24, QTextCursor::KeepAnchor);
        oJob.log()->setTextCursor(oCursor);
        QCOMPARE(oJob.textToSave(), QStringLiteral("line\nsecond line \u00e9"));
        const QString sSelectionPath = TestPaths::tempDir() + "/selection.txt";
        ModalDriver::expectFile(sSelectionPath);
        oJob.slSave();
        QFile oSelection(sSelectionPath);
        QVERIFY(oSelection.open(QIODevice::ReadOnly));
        QCOMPARE(oSelection.readAll(), QByteArray("line\nsecond line \xe9"));
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Select file name"));
    }

    // Planted at the chosen path by another user: refused with a warning
    // that names the path, nothing it points to touched.
    void savePlantedPathIsRefused_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<bool>("replaceQuestion");
        QTest::newRow("link to a file") << int(PlantedPath::LINK_TO_FILE) << true;
        QTest::newRow("dangling link") << int(PlantedPath::DANGLING_LINK) << false;
        QTest::newRow("FIFO") << int(PlantedPath::FIFO) << true;
    }

    void savePlantedPathIsRefused()
    {
        QFETCH(int, plant);
        QFETCH(bool, replaceQuestion);
        ScriptedJob oJob(&m_oCard, [](ScriptedThread&) { return 0u; });
        oJob.log()->append(QStringLiteral("a line"));
        PlantedPath oPlanted(QStringLiteral("job-log"), QStringLiteral("log.txt"));
        QVERIFY(oPlanted.bPlant(PlantedPath::Kind(plant)));
        ModalDriver::expectFile(oPlanted.sPath());
        if (replaceQuestion)
            ModalDriver::expect(QStringLiteral("Yes")); // the file dialog's own question
        ModalDriver::expect(QStringLiteral("OK"));
        oJob.slSave();
        const ModalDriver::Seen oWarning = ModalDriver::seen().last();
        QCOMPARE(oWarning.sTitle, QStringLiteral("Save log"));
        QVERIFY2(oWarning.sText.contains(oPlanted.sPath() + QStringLiteral(" is ") +
                                         PlantedPath::sKindWords(PlantedPath::Kind(plant))),
                 qPrintable(oWarning.sText));
        QCOMPARE(oPlanted.sUntouched(), QString());
    }

    void automaticModeEndings_data()
    {
        QTest::addColumn<uint>("result");
        QTest::addColumn<int>("exitDelayMs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("prepared");
        QTest::newRow("success, no wait") << 0u << 0 << 11 << true;
        QTest::newRow("success, short wait") << 0u << 600 << 11 << true;
        QTest::newRow("success, negative wait stays open") << 0u << -1000 << 999 << false;
        QTest::newRow("failure") << 263u << 5000 << 2 << true;
        QTest::newRow("aborted") << 32u << 5000 << 3 << true;
    }

    // Ending the application's event loop lasts for the process, so each
    // ending runs in a process of its own.
    void automaticModeEndings()
    {
        if (!qEnvironmentVariableIsSet("VDAQ_JOB_ENDING_CHILD")) {
            QProcess oChild;
            QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
            oEnv.insert("VDAQ_JOB_ENDING_CHILD", "1");
            oChild.setProcessEnvironment(oEnv);
            oChild.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("automaticModeEndings:") + QTest::currentDataTag()});
            QVERIFY(oChild.waitForFinished(30000));
            QVERIFY2(oChild.exitCode() == 0, oChild.readAllStandardOutput().constData());
            return;
        }
        QFETCH(uint, result);
        QFETCH(int, exitDelayMs);
        QFETCH(int, exitCode);
        QFETCH(bool, prepared);
        g_oStartOptions.bAutoMode = true;
        g_oStartOptions.lExitDelayMs = exitDelayMs;
        g_oStartOptions.lExitCode = 11;
        const uint32_t dwResult = result;
        ScriptedJob oJob(&m_oCard, [dwResult](ScriptedThread&) { return dwResult; });
        bool bPrepared = false;
        connect(&oJob, &CJob::sigPrepareForCloseApplication, this, [&] { bPrepared = true; });
        QEventLoop oLoop;
        QTimer::singleShot(exitDelayMs > 0 ? exitDelayMs + 2000 : 1500, &oLoop, [&] { oLoop.exit(999); });
        oJob.slStart();
        QCOMPARE(oLoop.exec(), exitCode);
        QCOMPARE(bPrepared, prepared);
        if (exitDelayMs > 0 && result == 0)
            QVERIFY(oJob.log()->toPlainText().contains(
                QStringLiteral("Program exits automaticly in %1 seconds.").arg(exitDelayMs / 1000)));
        QTRY_VERIFY(!oJob.bRunning());
    }

    void progressCallbackFollowsTheRunningWorker()
    {
        QCOMPARE(CJobThread::ProgressCallback(5, "nobody"), 1);
        QSemaphore oGo;
        std::atomic<int> lAnswer{-1};
        ScriptedJob oJob(&m_oCard, [&](ScriptedThread&) {
            lAnswer = CJobThread::ProgressCallback(30, "calibrating");
            oGo.acquire();
            return 0u;
        });
        oJob.slStart();
        QTRY_COMPARE(oJob.m_oReports.size(), 1);
        QCOMPARE(oJob.m_oReports[0].sText, QStringLiteral("calibrating"));
        QCOMPARE(lAnswer.load(), 0);
        oGo.release();
        QTRY_VERIFY(!oJob.bRunning());
    }
};

QTEST_MAIN(TestJobFramework)
#include "test_job_framework.moc"
