// The main window's calibration, monitor and identification buttons on a
// card of the simulated driver: each opens its function for the selected card.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/jobs/CJob.h"

#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

// Opens the main window once for all test functions against the simulated driver with a single
// card, then clicks its function buttons; modal dialogs are answered through ModalDriver, whose
// queue init() clears before each test.
class TestFunctionButtons : public QObject
{
    Q_OBJECT

    std::unique_ptr<CVdaqControl> m_poWindow;

    // Searches every descendant push button for an exact text match, & mnemonic included; the
    // first match is returned, and null when none matches.
    QPushButton* button(const QString& sText) const
    {
        for (QPushButton* p : m_poWindow->findChildren<QPushButton*>()) {
            if (p->text() == sText)
                return p;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The scenario holds one card, and the checks below expect its serial 9301 to be the
        // selected card once the window is up.
        const QString sPath =
            TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "serial": 9301, "calibration": {"stepMs": 5}}]})",
                                   QStringLiteral("buttons.json"));
        QVERIFY(!sPath.isEmpty());
        // Both variables go into the environment before poStartWindow, so the window starts with
        // this driver library and simulator log path.
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
        bool bAbort = false;
        m_poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QVERIFY(!bAbort);
        QVERIFY(m_poWindow->poSelectedCard());
        QCOMPARE(m_poWindow->poSelectedCard()->lSerialNumber, 9301);
    }

    void init() { ModalDriver::clear(); }

    void cleanupTestCase() { m_poWindow.reset(); }

    void identification()
    {
        QVERIFY(button(QStringLiteral("Identificatio&n"))->isEnabled());
        // The answer is queued before the click because the message box is modal and the click
        // only returns after ModalDriver has answered it.
        ModalDriver::expect(QStringLiteral("OK"));
        QTest::mouseClick(button(QStringLiteral("Identificatio&n")), Qt::LeftButton);
        QVERIFY(ModalDriver::waitSeen(1));
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Card ID"));
        QCOMPARE(ModalDriver::seen().first().sText, QStringLiteral("The card identification LED for %1 is blinking.")
                                                        .arg(CardNameFormatter::sCardName(0x094451, 9301)));
    }

    void functionDialogs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("runsAtOnce");
        const QString sName = CardNameFormatter::sCardName(0x094451, 9301);
        // runsAtOnce picks the expected top-level tree row count once the job has stopped running:
        // 0 for calibration, 3 for the monitor.
        QTest::newRow("calibration waits for Start")
            << "&Calibration" << QStringLiteral("Calibration ") + sName << false;
        QTest::newRow("monitor reads at once") << "M&onitor" << QStringLiteral("Monitor ") + sName << true;
    }

    void functionDialogs()
    {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(bool, runsAtOnce);
        QVERIFY(this->button(button)->isEnabled());
        QString sTitle;
        int lTreeRows = -1;
        // The handler runs while the job dialog is modal inside the click; it stores the title and
        // row count in locals captured by reference, waits up to 10 s for bRunning to turn false,
        // then presses Quit to close the dialog.
        ModalDriver::expectDialog([&](QDialog* poDialog) {
            auto* poJob = qobject_cast<CJob*>(poDialog);
            QVERIFY(poJob);
            sTitle = poJob->windowTitle();
            QVERIFY(QTest::qWaitFor([&] { return !poJob->bRunning(); }, 10000));
            lTreeRows = poJob->findChild<QTreeWidget*>(QStringLiteral("m_poTree"))->topLevelItemCount();
            QVERIFY(ModalDriver::pressButton(poJob, QStringLiteral("Quit")));
        });
        QTest::mouseClick(this->button(button), Qt::LeftButton);
        // No pending expectation left shows that the handler took the dialog during the click.
        QCOMPARE(ModalDriver::pending(), 0);
        QCOMPARE(sTitle, title);
        // The monitor filled its groups before anyone pressed a button.
        QCOMPARE(lTreeRows, runsAtOnce ? 3 : 0);
        // The button is checked again after the dialog closes, and it must still be enabled.
        QVERIFY(this->button(button)->isEnabled());
    }
};

QTEST_MAIN(TestFunctionButtons)
#include "test_function_buttons.moc"
