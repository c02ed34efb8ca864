// The main window's "Transfer Speed Test" without a card: the question of a
// high driver log level and the set-up dialog of the card-less disk test.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/app/InfoTreeItemType.h"
#include "control/driver/DriverSettings.h"
#include "control/jobs/CJob.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <memory>

class TestSpeedTestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString sScenario = TestPaths::useScenario(R"({"cards": []})", QStringLiteral("empty.json"));
        QVERIFY(!sScenario.isEmpty());
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
    }

    void init()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver").clear();
        ModalDriver::clear();
    }

    void questionAndSetup_data()
    {
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("debug level, No") << 3 << "No" << QStringList{"Speedtest Settings"};
        QTest::newRow("debug level, Yes") << 3 << "Yes" << QStringList{"Speedtest Settings", "Speed Test Setup"};
        QTest::newRow("normal level: no question") << 2 << "" << QStringList{"Speed Test Setup"};
    }

    void questionAndSetup()
    {
        QFETCH(int, logLevel);
        QFETCH(QString, answer);
        QFETCH(QStringList, titles);
        QVERIFY(DrvRegWriteDword("Debug", "LogLevel", static_cast<uint32_t>(logLevel), true));
        auto poWindow = MainWindowHarness::poStartWindow();
        if (!answer.isEmpty())
            ModalDriver::expect(answer);
        QStringList asSeen;
        if (titles.contains("Speed Test Setup"))
            ModalDriver::expectDialog([&asSeen](QDialog* po) {
                asSeen << po->windowTitle();
                po->reject();
            });
        poWindow->slSpeedTest();
        QStringList asBoxes;
        for (const ModalDriver::Seen& o : ModalDriver::seen())
            asBoxes << o.sTitle;
        asSeen = asBoxes + asSeen;
        QCOMPARE(asSeen, titles);
        if (logLevel > 2)
            QCOMPARE(ModalDriver::seen().first().sText,
                     QStringLiteral("Debug mode is enabled. Tests will run slowly, results may be inaccurate. "
                                    "Continue?"));
    }

    // Accepts the set-up as it comes, waits for the test to finish and
    // returns its log; the job's title goes to sTitle.
    static QString sRunDiskTest(CVdaqControl* poWindow, QString& sTitle)
    {
        QString sLog;
        ModalDriver::expectDialog([](QDialog* po) {
            QVERIFY(!po->findChildren<QGroupBox*>().value(0)->isEnabled());
            po->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        ModalDriver::expectDialog([&](QDialog* po) {
            auto* poJob = qobject_cast<CJob*>(po);
            QVERIFY(poJob);
            sTitle = po->windowTitle();
            QVERIFY(QTest::qWaitFor([&] { return !poJob->bRunning(); }, 60000));
            sLog = po->findChild<QTextEdit*>()->toPlainText();
            po->accept();
        });
        poWindow->slSpeedTest();
        return sLog;
    }

    static QString sUseDiskFolder(const QString& sName)
    {
        const QString sDir = TestPaths::tempDir() + QLatin1Char('/') + sName;
        if (!QDir().mkpath(sDir))
            return QString();
        DrvRegWriteString("Speedtest", "HdDir", QFile::encodeName(sDir).constData(), true);
        DrvRegWriteDword("Speedtest", "HdTestfilesize", 8, true);
        DrvRegWriteDword("Speedtest", "HdMin", 64, true);
        DrvRegWriteDword("Speedtest", "HdMax", 64, true);
        return sDir;
    }

    // Set-up accepted on a node that is no card: the disk test runs in the
    // stored folder, no card is opened, and the test file is gone after.
    void cardlessDiskTest()
    {
        const QString sDir = sUseDiskFolder(QStringLiteral("cardless"));
        QVERIFY(!sDir.isEmpty());
        auto poWindow = MainWindowHarness::poStartWindow();
        QString sTitle;
        const QString sLog = sRunDiskTest(poWindow.get(), sTitle);
        QCOMPARE(sTitle, QStringLiteral("Speed Test Hard Disk"));
        QVERIFY2(sLog.contains("Path: " + sDir), qPrintable(sLog));
        QVERIFY(sLog.contains(QRegularExpression("Control Center: 2\\.44 build24441 \\((64|32) bit\\)    Library: ")));
        QVERIFY(sLog.trimmed().endsWith("finished"));
        QVERIFY(!QFile::exists(sDir + QStringLiteral("/test.bin")));
    }

    // The disk test opens no card, so no card's kernel driver family is
    // reported, even when a newer-generation card has told its kernel
    // driver's version.
    void diskTestNamesNoKernelVersion()
    {
        const QByteArray baEmpty = qgetenv("VDAQ_SIM_SCENARIO");
        QVERIFY(!TestPaths::useScenario(
                     R"({"cards": [{"type": "0x094451", "serial": 301, "registers": {"1210": "0x07031234"}}]})",
                     QStringLiteral("newer_card.json"))
                     .isEmpty());
        const QString sDir = sUseDiskFolder(QStringLiteral("newer_card"));
        QVERIFY(!sDir.isEmpty());
        auto poWindow = MainWindowHarness::poStartWindow();
        QTreeWidgetItem* poLocal = nullptr;
        for (QTreeWidgetItemIterator it(poWindow->poTree()); *it && !poLocal; ++it)
            if ((*it)->type() == ITEM_LOCAL_ROOT)
                poLocal = *it;
        QVERIFY(poLocal);
        poWindow->poTree()->setCurrentItem(poLocal);
        QString sTitle;
        const QString sLog = sRunDiskTest(poWindow.get(), sTitle);
        qputenv("VDAQ_SIM_SCENARIO", baEmpty);
        QCOMPARE(sTitle, QStringLiteral("Speed Test Hard Disk"));
        QVERIFY2(sLog.contains("Kernel: kernel driver not loaded or no Cyr/Dax/Eon/Fyn card in the PC"),
                 qPrintable(sLog));
        QVERIFY2(!sLog.contains("7.03 build4660"), qPrintable(sLog));
    }
};

QTEST_MAIN(TestSpeedTestWindow)
#include "test_speedtest_window.moc"
