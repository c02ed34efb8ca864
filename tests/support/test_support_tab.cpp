// The support tab on the simulated driver: what loading shows and stores,
// every question of a log change with both answers, the folder chooser and
// its limits, broken and unwritable stores, the kernel settings with the
// large-buffer question, the support text and the links.
#include "ModalDriver.h"
#include "TestPaths.h"
#include "UrlCatcher.h"
#include "control/core/StartOptions.h"
#include "control/driver/VdaqLibrary.h"
#include "control/support/SupportRules.h"
#include "control/support/SupportSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>
#include <memory>

using namespace SupportRules;

namespace {

// Register the test writes 0 to after each scenario switch; useDriverValues requires that write to
// return 0.
constexpr int32_t REG_SCAN_PREPARE = 200122;

// Each call deletes the previous object and opens a new one on the driver's store, so every read
// sees what the tab wrote through its own QSettings rather than a cached value. A returned pointer
// is valid only until the next call. In init, clear and sync go to two objects; the cleared one is
// written when the following call deletes it.
QSettings* driverStore()
{
    static QSettings* poStore = nullptr;
    delete poStore;
    poStore = new QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
    return poStore;
}

QVariant stored(const QString& sKey)
{
    return driverStore()->value(sKey);
}

// One object is used for both steps, and sync runs before returning, so a tab created afterwards
// reads the value.
void store(const QString& sKey, const QVariant& oValue)
{
    QSettings* poStore = driverStore();
    poStore->setValue(sKey, oValue);
    poStore->sync();
}

// One lasting object for the control program's own preferences, such as "Debug" and
// "DisableCCLogging". It is synced on each access so it sees values the tab wrote through other
// objects.
QSettings& preferences()
{
    static QSettings oPrefs("Veltrona GmbH", "VdaqControl");
    oPrefs.sync();
    return oPrefs;
}

int32_t readRegister(int32_t lRegister)
{
    // Preset that stays if the driver writes nothing; no row expects it, and the return code is
    // ignored.
    int32_t lValue = -12345;
    g_oVdaq.dwGetParam_i32(0, lRegister, &lValue);
    return lValue;
}

// Boxes seen so far as "title|text", the same form as the expected columns.
QStringList seenTexts()
{
    QStringList as;
    for (const ModalDriver::Seen& o : ModalDriver::seen())
        as << o.sTitle + "|" + o.sText;
    return as;
}

} // namespace

class TestSupportTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<SupportSettings> m_poTab;
    // The tab asks for card presence through the lambda installed by load, so a test changes it
    // before loading to pick what the kernel settings see.
    CardPresence m_oCards{true, false};
    // Numbers scenario files so that each switch writes a new file name.
    int m_lScenario = 0;

    // The driver's kernel values come from its scenario.
    void useDriverValues(const QByteArray& oDriverJson)
    {
        // One card of type 0x094451 is always present; only the driver object changes. The test
        // requires useScenario to give back an empty text.
        QVERIFY(!TestPaths::useScenario(R"({"driver": )" + oDriverJson +
                                            R"(, "cards": [{"type": "0x094451", "serial": 100}]})",
                                        QStringLiteral("scenario%1.json").arg(++m_lScenario))
                     .isEmpty());
        QCOMPARE(g_oVdaq.dwSetParam_i32(0, REG_SCAN_PREPARE, 0), 0u);
    }

    // Each call destroys the previous tab and builds a new one. The presence source is set before
    // vLoadSettings so loading reads m_oCards. The tab is shown so that visibility and focus
    // checks work.
    SupportSettings& load()
    {
        m_poTab = std::make_unique<SupportSettings>();
        m_poTab->vSetCardPresenceSource([this] { return m_oCards; });
        m_poTab->resize(1000, 600);
        m_poTab->show();
        m_poTab->vLoadSettings();
        return *m_poTab;
    }

    template <class T> T* child(const QString& sName) { return m_poTab->findChild<T*>(sName); }
    QComboBox* level() { return child<QComboBox>("poComboBoxLogLevel"); }
    QLineEdit* path() { return child<QLineEdit>("poLineEditLogPath"); }
    QSpinBox* contMem() { return child<QSpinBox>("poSpinBoxRegistryContMem"); }
    QSpinBox* usage() { return child<QSpinBox>("poSpinBoxRegistryMemoryUsage"); }
    // Finds a check box by its visible text and returns the first match, or null when the text is
    // absent.
    QCheckBox* checkBox(const QString& sText)
    {
        for (QCheckBox* p : m_poTab->findChildren<QCheckBox*>())
            if (p->text() == sText)
                return p;
        return nullptr;
    }
    QCheckBox* append() { return checkBox("Append Logging to file"); }
    QCheckBox* noLogging() { return checkBox("Do not log access from this program"); }
    QPushButton* button(const QString& sText)
    {
        for (QPushButton* p : m_poTab->findChildren<QPushButton*>())
            if (p->text() == sText)
                return p;
        return nullptr;
    }
    // selectAll makes the typed text replace the old one. keyClicks types letter by letter, so
    // every prefix passes through the line edit, and with bFinish false no Return ends the edit.
    void typePath(const QString& sText, bool bFinish = true)
    {
        path()->selectAll();
        QTest::keyClicks(path(), sText);
        if (bFinish)
            QTest::keyClick(path(), Qt::Key_Return);
    }
    // Collects "not available" labels shown within the tab, one per hidden kernel box.
    QList<QLabel*> notAvailableLabels()
    {
        QList<QLabel*> apo;
        for (QLabel* p : m_poTab->findChildren<QLabel*>())
            if (p->text() == sTextNotAvailable() && p->isVisibleTo(m_poTab.get()))
                apo << p;
        return apo;
    }

private slots:
    void initTestCase()
    {
        // All driver calls in this file go to the simulated library bound here.
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
    }

    void init()
    {
        // The tab is destroyed before the stores are cleared, so no leftover tab acts on the
        // cleared state.
        m_poTab.reset();
        driverStore()->clear();
        driverStore()->sync();
        preferences().clear();
        preferences().sync();
        ModalDriver::clear();
        // Each test starts with level 1 and the program's own logging off, the values storeChange
        // checks against when an answer is refused.
        g_lDriverLogLevel = 1;
        g_bDisableCCLogging = true;
        m_oCards = {true, false};
        // Default driver values are 64 MByte and 800 tenths, which the kernel tests call "Loaded:
        // 64 MByte, 80 %".
        useDriverValues(R"({"contMemSize": 64, "memoryUsage": 800})");
    }

    void cleanupTestCase()
    {
        m_poTab.reset();
        vUnbindVdaqLibrary();
    }

    // An empty store gets the defaults, shown as stored.
    void loadStoresDefaults()
    {
        // With nothing stored, the level comes from g_lDriverLogLevel and is stored as 2.
        g_lDriverLogLevel = 2;
        load();
        QVERIFY(ModalDriver::seen().isEmpty());
        QCOMPARE(stored("Debug/LogLevel").toInt(), 2);
        QCOMPARE(stored("Debug/LogAppend").toInt(), 0);
        const QString sTemp = QDir::tempPath() + "/";
        QCOMPARE(stored("Debug/LogPath").toString(), sTemp);
        // Without the Debug preference only levels 0 to 3 are offered.
        QCOMPARE(level()->count(), 4);
        QCOMPARE(level()->currentIndex(), 2);
        QCOMPARE(level()->itemText(3), QStringLiteral("3: Log all, including library calls"));
        QCOMPARE(path()->text(), sTemp);
        QCOMPARE(child<QLabel>("poLabelFileName")->text(), QStringLiteral("vdaqdrv_debug.txt"));
        QVERIFY(!append()->isChecked());
        QVERIFY2(noLogging()->isChecked(), "the program starts without logging its own calls when nothing is stored");
        QVERIFY(button("Open log file")->isEnabled());
    }

    // Without Debug, level 5 shows as index 3 of 4 items; with Debug, it is index 5 of 7. A
    // negative level shows 0. Append at level 2 loads without a question. A folder without a slash
    // is shown as stored, and a missing folder disables "Open log file". An invalid QVariant means
    // the key is left unwritten.
    void loadShowsStored_data()
    {
        QTest::addColumn<int>("lLevel");
        QTest::addColumn<bool>("bDebug");
        QTest::addColumn<int>("lAppend");
        QTest::addColumn<QVariant>("oNoLogging");
        QTest::addColumn<QString>("sPath");
        QTest::addColumn<int>("lItems");
        QTest::addColumn<int>("lShown");
        QTest::addColumn<bool>("bOpenEnabled");
        QTest::newRow("internal level without Debug")
            << 5 << false << 0 << QVariant(false) << "/tmp/" << 4 << 3 << true;
        QTest::newRow("internal level with Debug") << 5 << true << 0 << QVariant(true) << "/tmp/" << 7 << 5 << true;
        QTest::newRow("negative level") << -1 << false << 0 << QVariant() << "/tmp/" << 4 << 0 << true;
        QTest::newRow("append at level 2, no question")
            << 2 << false << 1 << QVariant(false) << "/tmp" << 4 << 2 << true;
        QTest::newRow("missing folder") << 1 << false << 0 << QVariant() << "/no/such/folder/" << 4 << 1 << false;
    }
    void loadShowsStored()
    {
        QFETCH(int, lLevel);
        QFETCH(bool, bDebug);
        QFETCH(int, lAppend);
        QFETCH(QVariant, oNoLogging);
        QFETCH(QString, sPath);
        store("Debug/LogLevel", lLevel);
        store("Debug/LogAppend", lAppend);
        store("Debug/LogPath", sPath);
        // The preferences are written and synced before load so the new tab reads them.
        preferences().setValue("Debug", bDebug);
        if (oNoLogging.isValid())
            preferences().setValue("DisableCCLogging", oNoLogging);
        preferences().sync();
        // Loading asks nothing: a box would fail the test.
        load();
        // Gives any box posted after loading time to appear before the check.
        QTest::qWait(250);
        QCOMPARE(seenTexts(), QStringList());
        QTEST(level()->count(), "lItems");
        QTEST(level()->currentIndex(), "lShown");
        QCOMPARE(append()->isChecked(), lAppend != 0);
        // With no stored key, the box defaults to checked.
        QCOMPARE(noLogging()->isChecked(), oNoLogging.isValid() ? oNoLogging.toBool() : true);
        QCOMPARE(path()->text(), sPath);
        QTEST(button("Open log file")->isEnabled(), "bOpenEnabled");
        // Loading stores nothing over what was there.
        QCOMPARE(stored("Debug/LogLevel").toInt(), lLevel);
        QCOMPARE(stored("Debug/LogPath").toString(), sPath);
    }

    // An internal level shown as 3 without "Debug" stays in the store while
    // other settings change, and a finished edit without change asks nothing.
    void hiddenLevelSurvives()
    {
        store("Debug/LogLevel", 5);
        load();
        QCOMPARE(level()->currentIndex(), 3);
        // Return on an unchanged path is a finished edit without change, which must ask nothing.
        QTest::keyClick(path(), Qt::Key_Return);
        QCOMPARE(seenTexts(), QStringList());
        // The answer to the restart note that unchecking the box brings.
        ModalDriver::expect("OK");
        noLogging()->click();
        QCOMPARE(seenTexts().size(), 1);
        // Storing the changed flag rewrites the level as stored (5), not as shown (3), and the
        // program's level becomes 5.
        QCOMPARE(stored("Debug/LogLevel").toInt(), 5);
        QCOMPARE(preferences().value("DisableCCLogging").toBool(), false);
        QCOMPARE(g_lDriverLogLevel, 5);
        // Picking a level stores it.
        level()->setCurrentIndex(2);
        QCOMPARE(stored("Debug/LogLevel").toInt(), 2);
    }

    // A value that is no number reads as its default without a box; it stays
    // in the store until the user's next change replaces it.
    void brokenStoreValue_data()
    {
        QTest::addColumn<QString>("sKey");
        QTest::addColumn<QString>("sValue");
        QTest::newRow("level") << "Debug/LogLevel"
                               << "three";
        QTest::newRow("append") << "Debug/LogAppend"
                                << "yes please";
    }
    void brokenStoreValue()
    {
        QFETCH(QString, sKey);
        QFETCH(QString, sValue);
        store(sKey, sValue);
        load();
        QCOMPARE(seenTexts(), QStringList());
        QCOMPARE(stored(sKey).toString(), sValue);
        QVERIFY(level()->isEnabled());
        QVERIFY(path()->isEnabled());
        QCOMPARE(append()->isChecked(), false);
        // Index 1 in both rows, the level init puts into g_lDriverLogLevel.
        QCOMPARE(level()->currentIndex(), 1);
        // The next change stores numbers over it.
        level()->setCurrentIndex(2);
        QCOMPARE(stored("Debug/LogLevel").toInt(), 2);
        // Read back as text, the append value stored with the change is "0".
        QCOMPARE(stored("Debug/LogAppend").toString(), QStringLiteral("0"));
    }

    // Each change with its question and answer: what is stored, what the
    // widgets show afterwards, and the driver re-reading its settings.
    void storeChange_data()
    {
        QTest::addColumn<int>("lStartLevel");
        QTest::addColumn<QString>("sChange");
        QTest::addColumn<QString>("sAnswer");
        QTest::addColumn<QStringList>("asSeen");
        QTest::addColumn<int>("lLevel");
        QTest::addColumn<int>("lAppend");
        QTest::addColumn<bool>("bNoLogging");
        const QString sAppendQ = "Setup|" + sTextAppendQuestion();
        const QString sAllQ = "Setup|" + sTextAllCallsQuestion();
        // Rows are: starting level, change, answer, boxes seen, level and append afterwards, and
        // whether the program's own calls stay unlogged. A "&No" restores the earlier level or
        // append state. Unchecking "Do not log access" stores at once and only brings the restart
        // note.
        QTest::newRow("level 2") << 1 << "level 2"
                                 << "" << QStringList() << 2 << 0 << true;
        QTest::newRow("level 0") << 1 << "level 0"
                                 << "" << QStringList() << 0 << 0 << true;
        QTest::newRow("level 3, yes") << 1 << "level 3"
                                      << "&Yes" << QStringList{sAllQ} << 3 << 0 << true;
        QTest::newRow("level 3, no") << 1 << "level 3"
                                     << "&No" << QStringList{sAllQ} << 1 << 0 << true;
        QTest::newRow("append at level 0") << 0 << "append"
                                           << "" << QStringList() << 0 << 1 << true;
        QTest::newRow("append at level 2, yes") << 2 << "append"
                                                << "&Yes" << QStringList{sAppendQ} << 2 << 1 << true;
        QTest::newRow("append at level 2, no") << 2 << "append"
                                               << "&No" << QStringList{sAppendQ} << 2 << 0 << true;
        QTest::newRow("log this program")
            << 1 << "no logging"
            << "OK" << QStringList{"Setup|Please restart the Control Center to apply the changed logging behaviour."}
            << 1 << 0 << false;
    }
    void storeChange()
    {
        QFETCH(int, lStartLevel);
        QFETCH(QString, sChange);
        QFETCH(QString, sAnswer);
        QFETCH(int, lLevel);
        QFETCH(int, lAppend);
        QFETCH(bool, bNoLogging);
        store("Debug/LogLevel", lStartLevel);
        load();
        QSignalSpy oStored(m_poTab.get(), &SupportSettings::sigLogSettingsStored);
        // A refused question stores nothing, sends no signal and leaves the program's level at 1.
        const bool bRefused = sAnswer == "&No";
        if (!sAnswer.isEmpty())
            ModalDriver::expect(sAnswer);
        if (sChange.startsWith("level"))
            level()->setCurrentIndex(sChange.right(1).toInt());
        else if (sChange == "append")
            append()->click();
        else
            noLogging()->click();
        QTEST(seenTexts(), "asSeen");
        QCOMPARE(level()->currentIndex(), lLevel);
        QCOMPARE(append()->isChecked(), lAppend != 0);
        QCOMPARE(stored("Debug/LogLevel").toInt(), lLevel);
        QCOMPARE(stored("Debug/LogAppend").toInt(), lAppend);
        QCOMPARE(preferences().value("DisableCCLogging", true).toBool(), bNoLogging);
        QCOMPARE(oStored.count(), bRefused ? 0 : 1);
        // The program's current level changes only with a store.
        QCOMPARE(g_lDriverLogLevel, bRefused ? 1 : lLevel);
        QCOMPARE(g_bDisableCCLogging, bNoLogging);
        if (!bRefused) // the driver re-read its settings
            QCOMPARE(readRegister(REG_DRIVER_LOG_LEVEL), lLevel);
    }

    // A typed folder is stored once finished, and the driver follows it;
    // the folders the text passes through on the way get no log file.
    void typedPathReachesDriver_data()
    {
        QTest::addColumn<bool>("bByReturn"); // else by leaving the tab
        QTest::newRow("return") << true;
        QTest::newRow("leaving the tab") << false;
    }
    void typedPathReachesDriver()
    {
        QFETCH(bool, bByReturn);
        load();
        const QString sFolder = TestPaths::tempDir() + "/logs/";
        QVERIFY(QDir().mkpath(sFolder));
        // While unfinished, the typed folder is not stored, yet "Open log file" already follows
        // the text and is enabled because the folder exists.
        typePath(sFolder, false);
        QCOMPARE(stored("Debug/LogPath").toString(), QDir::tempPath() + "/");
        QVERIFY(button("Open log file")->isEnabled());
        if (bByReturn)
            QTest::keyClick(path(), Qt::Key_Return);
        else
            QVERIFY(m_poTab->bApplyKernelSettings());
        QCOMPARE(seenTexts(), QStringList());
        QCOMPARE(stored("Debug/LogPath").toString(), sFolder);
        QVERIFY(QFile::exists(sFolder + "vdaqdrv_debug.txt"));
        // Typing passed through the temp folder as a prefix, but no log file may appear there.
        QVERIFY(!QFile::exists(TestPaths::tempDir() + "/vdaqdrv_debug.txt"));
        typePath(sFolder + "gone/", false);
        // A folder that does not exist disables the button as soon as it is typed.
        QVERIFY(!button("Open log file")->isEnabled());
    }

    void chooseFolder_data()
    {
        QTest::addColumn<int>("lLength"); // of the folder without its "/"
        QTest::addColumn<QString>("sLeaf");
        QTest::addColumn<QStringList>("asSeen");
        QTest::addColumn<bool>("bTaken");
        QTest::newRow("short") << 0 << "chosen" << QStringList() << true;
        QTest::newRow("256 with the slash") << 255 << "" << QStringList() << true;
        QTest::newRow("257 with the slash")
            << 256 << "" << QStringList{"Path selection|The selected path exceeds the maximum path length"} << false;
        QTest::newRow("not Latin-1") << 0 << QString::fromUtf8("日志")
                                     << QStringList{"Path selection|" + sTextPathNotLatin1()} << false;
    }
    void chooseFolder()
    {
        QFETCH(int, lLength);
        QFETCH(QString, sLeaf);
        QFETCH(bool, bTaken);
        QString sFolder = TestPaths::tempDir() + "/";
        // Builds a path of exactly lLength characters from segments of at most 100 letters. A
        // slash is added only when at least two characters are still missing, so the path never
        // ends in "/" and never has an empty segment; the chooser then adds the slash, giving 256
        // or 257.
        if (lLength > 0) {
            // Folders of up to 100 letters until the whole path has the length.
            while (sFolder.size() < lLength) {
                const int lMissing = lLength - sFolder.size();
                sFolder += QString(qMin(100, lMissing), QLatin1Char('d'));
                if (sFolder.size() < lLength - 1)
                    sFolder += "/";
            }
            QCOMPARE(sFolder.size(), lLength);
        } else {
            sFolder += sLeaf;
        }
        QVERIFY(QDir().mkpath(sFolder));
        load();
        const QString sBefore = path()->text();
        // Answers the folder dialog with this folder; the "OK" below closes the warning when the
        // folder is refused.
        ModalDriver::expectFile(sFolder);
        if (!bTaken)
            ModalDriver::expect("OK");
        button("...")->click();
        // The first box seen is the folder dialog itself; only the rest are checked against the
        // rows.
        QCOMPARE(ModalDriver::seen().first().sTitle,
                 QStringLiteral("Please select a directory for the debug log files"));
        QTEST(QStringList(seenTexts().mid(1)), "asSeen");
        // A refused folder leaves both the line edit and the store at the folder they had before.
        const QString sExpected = bTaken ? sFolder + "/" : sBefore;
        QCOMPARE(path()->text(), sExpected);
        QCOMPARE(stored("Debug/LogPath").toString(), sExpected);
    }

    // A typed folder over the limit is never stored and keeps the store's
    // folder; an over-long folder found in the store is shown and blocks no
    // other change.
    void overlongPathStoresNothing()
    {
        // 306 characters, far over the 256 limit.
        const QString sLong = "/tmp/" + QString(300, QLatin1Char('x')) + "/";
        store("Debug/LogPath", sLong);
        load();
        QCOMPARE(path()->text(), sLong);
        level()->setCurrentIndex(2);
        QCOMPARE(seenTexts(), QStringList());
        QCOMPARE(stored("Debug/LogLevel").toInt(), 2);
        QCOMPARE(stored("Debug/LogPath").toString(), sLong);
        level()->setCurrentIndex(1);
        QCOMPARE(stored("Debug/LogLevel").toInt(), 1);
        // Typed: one warning, though the box takes the focus from the line edit.
        m_poTab->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_poTab.get()));
        path()->setFocus();
        QVERIFY(path()->hasFocus());
        // Two answers are queued, so a second warning would be answered and counted rather than
        // block the test.
        ModalDriver::expect("OK");
        ModalDriver::expect("OK");
        typePath(sLong + "y/");
        // Waits because the warning may come after typing returns.
        QTRY_COMPARE(seenTexts(), QStringList{"Path selection|The selected path exceeds the maximum path length"});
        // However late a second warning would come, it must not.
        QTest::qWait(350);
        QCOMPARE(seenTexts().size(), 1);
        QCOMPARE(stored("Debug/LogPath").toString(), sLong);
        // A valid folder stores the level shown with it.
        typePath("/tmp/");
        QCOMPARE(stored("Debug/LogPath").toString(), QStringLiteral("/tmp/"));
        QCOMPARE(stored("Debug/LogLevel").toInt(), 1);
    }

    // The store cannot be written: the user is told, the widgets keep the change.
    void unwritableStore()
    {
        load();
        // The file name comes from a fresh store object. Replacing that file with a directory
        // makes every write fail; the directory is removed at the end so later tests can write.
        const QString sFile = driverStore()->fileName();
        QVERIFY(QFile::remove(sFile));
        QVERIFY(QDir().mkdir(sFile));
        ModalDriver::expect("OK");
        level()->setCurrentIndex(2);
        QCOMPARE(seenTexts(), QStringList{"Setup Write|The write of setup failed. Please check for write protection"});
        QCOMPARE(level()->currentIndex(), 2);
        QVERIFY(QDir().rmdir(sFile));
    }

    // -1 means the box is hidden with a disabled "not available" label in its place. Without
    // contMemSize, usage is unavailable too, since its read is never reached. A demo card first or
    // no card hides both. Values outside the box's usual range, 5000 and 0, are still shown as
    // read.
    void kernelShown_data()
    {
        QTest::addColumn<bool>("bCard");
        QTest::addColumn<bool>("bDemo");
        QTest::addColumn<QByteArray>("oDriver");
        QTest::addColumn<int>("lCont"); // -1: not available
        QTest::addColumn<int>("lUsage");
        QTest::newRow("real card") << true << false << QByteArray(R"({"contMemSize": 32, "memoryUsage": 805})") << 32
                                   << 80;
        QTest::newRow("driver without the setting")
            << true << false << QByteArray(R"({"memoryUsage": 800})") << -1 << -1;
        QTest::newRow("demo card first") << true << true << QByteArray(R"({"contMemSize": 32})") << -1 << -1;
        QTest::newRow("no card") << false << false << QByteArray(R"({"contMemSize": 32})") << -1 << -1;
        QTest::newRow("beyond the box range")
            << true << false << QByteArray(R"({"contMemSize": 5000, "memoryUsage": 0})") << 5000 << 0;
    }
    void kernelShown()
    {
        QFETCH(bool, bCard);
        QFETCH(bool, bDemo);
        QFETCH(QByteArray, oDriver);
        QFETCH(int, lCont);
        QFETCH(int, lUsage);
        useDriverValues(oDriver);
        m_oCards = {bCard, bDemo};
        load();
        QCOMPARE(contMem()->isVisibleTo(m_poTab.get()), lCont >= 0);
        QCOMPARE(usage()->isVisibleTo(m_poTab.get()), lUsage >= 0);
        QCOMPARE(notAvailableLabels().size(), (lCont < 0 ? 1 : 0) + (lUsage < 0 ? 1 : 0));
        for (QLabel* p : notAvailableLabels())
            QVERIFY(!p->isEnabled());
        if (lCont >= 0)
            QCOMPARE(contMem()->value(), lCont);
        if (lUsage >= 0)
            QCOMPARE(usage()->value(), lUsage);
        // Leaving without a change gives back what the driver had.
        QVERIFY(m_poTab->bApplyKernelSettings());
        QCOMPARE(seenTexts(), QStringList());
    }

    void leaveWithKernelChange_data()
    {
        QTest::addColumn<int>("lCont");
        QTest::addColumn<int>("lUsage");
        QTest::addColumn<QStringList>("asAnswers");
        QTest::addColumn<bool>("bLeaves");
        QTest::addColumn<int>("lContAfter");
        QTest::addColumn<int>("lUsageAfter");
        QTest::addColumn<int>("lTold"); // messages after the question
        // Loaded: 64 MByte, 80 %.
        QTest::newRow("lowered, no question") << 32 << 80 << QStringList{"OK"} << true << 32 << 800 << 1;
        QTest::newRow("above 64: yes") << 128 << 80 << QStringList{"&Yes", "OK"} << true << 128 << 800 << 1;
        QTest::newRow("above 64: discard") << 128 << 50 << QStringList{"&Discard changes"} << true << 64 << 800 << 0;
        QTest::newRow("above 64: cancel") << 128 << 50 << QStringList{"&Cancel"} << false << 64 << 800 << 0;
        QTest::newRow("usage only") << 64 << 50 << QStringList{"OK"} << true << 64 << 500 << 1;
        QTest::newRow("unchanged") << 64 << 80 << QStringList() << true << 64 << 800 << 0;
    }
    void leaveWithKernelChange()
    {
        QFETCH(int, lCont);
        QFETCH(int, lUsage);
        QFETCH(QStringList, asAnswers);
        QFETCH(bool, bLeaves);
        QFETCH(int, lTold);
        load();
        contMem()->setValue(lCont);
        usage()->setValue(lUsage);
        for (const QString& s : asAnswers)
            ModalDriver::expect(s);
        QCOMPARE(m_poTab->bApplyKernelSettings(), bLeaves);
        QTEST(readRegister(REG_CONT_MEM_SIZE), "lContAfter");
        QTEST(readRegister(REG_MEMORY_USAGE), "lUsageAfter");
        // With 64 loaded, the question comes exactly when the new size exceeds 64, matching the
        // bAskLargeBuffer rule.
        const bool bAsked = lCont > 64;
        QCOMPARE(ModalDriver::seen().size(), (bAsked ? 1 : 0) + lTold);
        if (bAsked) {
            QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Setup"));
            QVERIFY(ModalDriver::seen().first().sText.startsWith(
                "You selected to allocate a continuous memory buffer larger than 64 MByte."));
        }
        QCOMPARE(m_poTab->bEntered(), !bLeaves);
        // Discard leaves with 128 still in the box while the register keeps 64.
        QCOMPARE(contMem()->value(), lCont); // staying keeps the user's value
    }

    void supportInformation()
    {
        load();
        QString sTitle, sText;
        bool bReadOnly = false;
        // The click below blocks in the dialog's modal loop; this timer fires inside that loop,
        // reads the dialog and closes it with its own button.
        QTimer::singleShot(50, [&] {
            QWidget* poDialog = QApplication::activeModalWidget();
            QVERIFY(poDialog);
            sTitle = poDialog->windowTitle();
            auto* poText = poDialog->findChild<QTextEdit*>("poTextEdit");
            QVERIFY(poText);
            sText = poText->toHtml();
            bReadOnly = poText->isReadOnly();
            poDialog->findChild<QPushButton*>("poButtonClose")->click();
        });
        button("Support Information")->click();
        QCOMPARE(sTitle, QStringLiteral("Support Information"));
        QVERIFY(bReadOnly);
        QVERIFY(sText.contains("Background"));
        // The support text lists nine items.
        QCOMPARE(sText.count("<li"), 9);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void linksAndLogFile()
    {
        // Collects the URLs the tab opens for http and file addresses, in order.
        UrlCatcher oCatcher({"http", "file"});
        qputenv("VDAQ_DOWNLOAD_SERVER", "http://127.0.0.1:9/");
        // Stored without a slash; the log file URL still gets "/vdaqdrv_debug.txt".
        store("Debug/LogPath", "/tmp");
        load();
        button("Knowledgebase")->click();
        button("Downloads")->click();
        button("Open log file")->click();
        qunsetenv("VDAQ_DOWNLOAD_SERVER");
        QCOMPARE(oCatcher.aoUrls, (QList<QUrl>{QUrl("http://127.0.0.1:9/support/knowledgebase/index.php"),
                                               QUrl("http://127.0.0.1:9/support/downloads.php"),
                                               QUrl::fromLocalFile("/tmp/vdaqdrv_debug.txt")}));
    }
};

// A full application main, because these tests build and show widgets.
QTEST_MAIN(TestSupportTab)
#include "test_support_tab.moc"
