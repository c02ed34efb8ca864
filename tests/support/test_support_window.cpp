// The support tab inside the main window on the simulated driver: entering
// loads, leaving applies the kernel settings and may be refused, quitting
// asks the same, the cards decide whether the kernel settings exist, and
// a stored log level reaches the window title.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/driver/VdaqLibrary.h"
#include "control/support/SupportRules.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <memory>

namespace {

constexpr int TAB_INFORMATION = 0;
// The support tab is the third tab of the main window's QTabWidget.
constexpr int TAB_SUPPORT = 2;

QSettings& driverStore()
{
    // One store shared by all calls; sync on each access re-reads what was written since, for
    // example by clear() in init.
    static QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
    oStore.sync();
    return oStore;
}

void addDemoCard(int lSlot)
{
    QSettings& oStore = driverStore();
    // Groups are named with two-digit slot numbers, so slot 1 becomes "Demo Card # 01".
    oStore.beginGroup(QStringLiteral("Demo Card # %1").arg(lSlot, 2, 10, QLatin1Char('0')));
    oStore.setValue("Type", 0x094451);
    oStore.setValue("Memory", 512);
    oStore.setValue("Features", 0);
    oStore.setValue("ExtFeatures", 0);
    oStore.setValue("Quartz2", 0);
    oStore.setValue("Modification", QString());
    oStore.setValue("DemoSyncGroup", 0);
    oStore.setValue("FWCustomCode", 0);
    oStore.endGroup();
    // Synced right away so the card is in the store before the window starts and the driver is
    // loaded.
    oStore.sync();
}

int32_t readRegister(int32_t lRegister)
{
    // -12345 stays if the read does not fill the value, because the result code of the call is
    // ignored.
    int32_t lValue = -12345;
    g_oVdaq.dwGetParam_i32(0, lRegister, &lValue);
    return lValue;
}

} // namespace

class TestSupportWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<CVdaqControl> m_poWindow;

    // The scenario sets contMemSize to 64, which is the starting value the tests expect in the
    // spin box and in the register.
    void useScenario(const QByteArray& oCards)
    {
        const QString sPath =
            TestPaths::useScenario(R"({"driver": {"contMemSize": 64, "memoryUsage": 800}, "cards": )" + oCards + "}",
                                   QStringLiteral("scenario.json"));
        QVERIFY(!sPath.isEmpty());
    }

    void start()
    {
        bool bAbort = false;
        m_poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QVERIFY(!bAbort);
    }

    QTabWidget* tabs() { return m_poWindow->findChild<QTabWidget*>(); }
    QSpinBox* contMem() { return m_poWindow->findChild<QSpinBox*>("poSpinBoxRegistryContMem"); }
    QWidget* supportTab() { return tabs()->widget(TAB_SUPPORT); }

private slots:
    // Before each test: the simulated driver library is used, both stores are empty, no modal
    // answers are queued, and there is one installed card.
    void init()
    {
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
        driverStore().clear();
        driverStore().sync();
        QSettings("Veltrona GmbH", "VdaqControl").clear();
        ModalDriver::clear();
        useScenario(R"([{"type": "0x094451", "serial": 100}])");
    }

    void cleanup() { m_poWindow.reset(); }

    void leaveTab_data()
    {
        // The texts of the buttons to press, in order, on the modal dialogs that leaving the tab
        // opens.
        QTest::addColumn<QStringList>("asAnswers");
        QTest::addColumn<int>("lTab");
        QTest::addColumn<int>("lContMem");
        QTest::newRow("cancel stays") << QStringList{"&Cancel"} << TAB_SUPPORT << 64;
        QTest::newRow("discard leaves") << QStringList{"&Discard changes"} << TAB_INFORMATION << 64;
        // "&Yes" writes the setting, then "OK" closes the dialog that follows; the register then
        // reads 128.
        QTest::newRow("yes writes") << QStringList{"&Yes", "OK"} << TAB_INFORMATION << 128;
    }
    void leaveTab()
    {
        QFETCH(QStringList, asAnswers);
        QFETCH(int, lTab);
        QFETCH(int, lContMem);
        start();
        // The tab text may contain a mnemonic '&', which is removed before comparing.
        QCOMPARE(tabs()->tabText(TAB_SUPPORT).remove(QLatin1Char('&')), QStringLiteral("Support"));
        tabs()->setCurrentIndex(TAB_SUPPORT);
        QCOMPARE(contMem()->value(), 64);
        contMem()->setValue(128);
        // Answers are queued before the switch because the dialog is modal and would block the tab
        // change.
        for (const QString& s : asAnswers)
            ModalDriver::expect(s);
        tabs()->setCurrentIndex(TAB_INFORMATION);
        QCOMPARE(ModalDriver::seen().size(), asAnswers.size());
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Setup"));
        QCOMPARE(tabs()->currentIndex(), lTab);
        // The register reads back through the driver, so only the "Yes" answer changes it from 64.
        QCOMPARE(readRegister(SupportRules::REG_CONT_MEM_SIZE), lContMem);
        if (lTab == TAB_SUPPORT) {
            // Shown again as the user left it, not reloaded; a second try asks again.
            QCOMPARE(contMem()->value(), 128);
            QVERIFY(supportTab()->isVisible());
            ModalDriver::expect("&Yes");
            ModalDriver::expect("OK");
            tabs()->setCurrentIndex(TAB_INFORMATION);
            QCOMPARE(tabs()->currentIndex(), TAB_INFORMATION);
            QCOMPARE(readRegister(SupportRules::REG_CONT_MEM_SIZE), 128);
        }
    }

    // Entering loads again: a value changed meanwhile is shown.
    void enteringReloads()
    {
        start();
        tabs()->setCurrentIndex(TAB_SUPPORT);
        tabs()->setCurrentIndex(TAB_INFORMATION);
        // The register is written through the library while the support tab is not shown; 0 means
        // the call succeeded.
        QCOMPARE(g_oVdaq.dwSetParam_i32(0, SupportRules::REG_CONT_MEM_SIZE, 16), 0u);
        tabs()->setCurrentIndex(TAB_SUPPORT);
        QCOMPARE(contMem()->value(), 16);
        // Leaving with nothing changed opens no dialog.
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    void quitOnSupportTab_data()
    {
        QTest::addColumn<QString>("sAnswer");
        QTest::addColumn<bool>("bClosed");
        QTest::newRow("cancel keeps the window") << "&Cancel" << false;
        QTest::newRow("discard quits") << "&Discard changes" << true;
    }
    void quitOnSupportTab()
    {
        QFETCH(QString, sAnswer);
        QFETCH(bool, bClosed);
        start();
        tabs()->setCurrentIndex(TAB_SUPPORT);
        contMem()->setValue(256);
        ModalDriver::expect(sAnswer);
        // Neither answer writes the setting, so the register stays at 64 whether or not the window
        // closes.
        m_poWindow->slOnQuitClicked();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(m_poWindow->isVisible(), !bClosed);
        QCOMPARE(readRegister(SupportRules::REG_CONT_MEM_SIZE), 64);
    }

    // Quitting from another tab never asks about the kernel settings.
    void quitFromOtherTab()
    {
        start();
        tabs()->setCurrentIndex(TAB_SUPPORT);
        tabs()->setCurrentIndex(TAB_INFORMATION);
        m_poWindow->slOnQuitClicked();
        QVERIFY(!m_poWindow->isVisible());
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    void kernelSettingsFollowCards_data()
    {
        QTest::addColumn<QByteArray>("oCards");
        QTest::addColumn<int>("lDemoCards");
        QTest::addColumn<bool>("bAvailable");
        // With only demo cards, the kernel settings are shown as not available, the same as with
        // no card at all.
        QTest::newRow("no card") << QByteArray("[]") << 0 << false;
        QTest::newRow("only demo cards") << QByteArray("[]") << 2 << false;
        QTest::newRow("installed card before a demo card")
            << QByteArray(R"([{"type": "0x094451", "serial": 100}])") << 1 << true;
    }
    void kernelSettingsFollowCards()
    {
        QFETCH(QByteArray, oCards);
        QFETCH(int, lDemoCards);
        QFETCH(bool, bAvailable);
        useScenario(oCards);
        for (int i = 0; i < lDemoCards; ++i)
            addDemoCard(i + 1); // slots count from 01
        start();
        tabs()->setCurrentIndex(TAB_SUPPORT);
        int lNotAvailable = 0;
        // Counts only visible labels with this exact text; when the settings are not available,
        // two such labels are expected.
        for (QLabel* p : supportTab()->findChildren<QLabel*>())
            lNotAvailable +=
                p->isVisible() && p->text() == QStringLiteral("Not available (Real hardware and latest driver needed)")
                    ? 1
                    : 0;
        QCOMPARE(lNotAvailable, bAvailable ? 0 : 2);
        QCOMPARE(contMem()->isVisible(), bAvailable);
    }

    void titleShowsStoredLevel()
    {
        start();
        // The settings store was cleared in init, so the title shows level 1 before anything is
        // changed.
        QVERIFY(m_poWindow->windowTitle().contains("(Loglevel 1)"));
        tabs()->setCurrentIndex(TAB_SUPPORT);
        // Picking index 2 changes the title to level 2 at once, without leaving the tab.
        supportTab()->findChild<QComboBox*>("poComboBoxLogLevel")->setCurrentIndex(2);
        QVERIFY2(m_poWindow->windowTitle().contains("(Loglevel 2)"), qPrintable(m_poWindow->windowTitle()));
    }
};

// Needs a full QApplication, because the main window and its dialogs are widgets.
QTEST_MAIN(TestSupportWindow)
#include "test_support_window.moc"
