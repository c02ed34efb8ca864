// Firmware switching on the simulated driver: the selection dialog with the
// driver's descriptions, the job on a real and a demo card, refused files,
// and switches from the main window whose tree then shows the new variant.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "SwitchFiles.h"
#include "TestPaths.h"

#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/ProgramSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/switching/CDlgSwitchFirmware.h"
#include "control/firmware/switching/CSwitchFirmwareJob.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// Serial of the scenario's card, used to find its record in the inventory.
constexpr int32_t kEonSerial = 9201;
// Control value passed to each valid Eon59 file written by SwitchFiles::write.
constexpr uint32_t kEon59Control = 32;

// One simulated card. Its fwVariants are the driver's descriptions by customer code, in order:
// code 0 is "Standard firmware" and code 4 is "Low latency". A code past the end of the list, such
// as 7, shows as "Unknown firmware".
const char* const kScenario = R"({"cards": [
  {"type": "0x095911", "serial": 9201, "memoryMB": 512,
   "fwVariants": ["Standard firmware", "Fast trigger re-arm", "Long segments", "Broken build", "Low latency"]}
]})";

// The program's own settings, where the firmware folder is kept under KEY_FIRMWARE_PATH.
QSettings preferences()
{
    return QSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION));
}

// The driver's per-user settings in the native format. Demo cards are groups such as "Demo Card #
// 01" with a FWCustomCode.
QSettings driverStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                     QStringLiteral("vdaq-driver"));
}

// Opens szDevice, reads one parameter and closes the device again, so each call gets a fresh
// value. Returns -1 when the device cannot be opened. Parameter 200122 is set on handle 0 before
// the open, as card() also does.
int32_t lRegister(const char* szDevice, int32_t lReg)
{
    g_oVdaq.dwSetParam_i32(0, 200122, 0);
    const drv_handle h = g_oVdaq.hOpen(szDevice);
    int32_t lValue = -1;
    if (h) {
        g_oVdaq.dwGetParam_i32(h, lReg, &lValue);
        g_oVdaq.vClose(h);
    }
    return lValue;
}

// The card record as a scan fills it for what the switching reads.
CardInfo card(const char* szDevice)
{
    // If the device cannot be opened, only the device name is set and every other field keeps its
    // default.
    CardInfo oCard;
    vSetCardText(oCard.pszDeviceName, szDevice);
    g_oVdaq.dwSetParam_i32(0, 200122, 0);
    const drv_handle h = g_oVdaq.hOpen(szDevice);
    if (h) {
        g_oVdaq.dwGetParam_i32(h, 2000, &oCard.lCardType);
        g_oVdaq.dwGetParam_i32(h, 2030, &oCard.lSerialNumber);
        g_oVdaq.dwGetParam_i32(h, 1175, &oCard.lDemo);
        g_oVdaq.dwGetParam_i32(h, 210002, &oCard.lFwCtrlActive);
        g_oVdaq.vClose(h);
    }
    return oCard;
}

// Returns the text of a cell. A QLabel cell widget, used for info and link cells, takes precedence
// over an item. Returns an empty string when the cell has neither.
QString cell(QTableWidget* po, int lRow, int lColumn)
{
    if (auto* poLabel = qobject_cast<QLabel*>(po->cellWidget(lRow, lColumn)))
        return poLabel->text();
    return po->item(lRow, lColumn) ? po->item(lRow, lColumn)->text() : QString();
}

// Finds the entry in rows() with customer code dwCode and returns the Use button in the same table
// row, so rows() must be in table order. Returns nullptr when no row has that code.
QPushButton* useButton(CDlgSwitchFirmware* poDialog, uint32_t dwCode)
{
    auto* poTable = poDialog->findChild<QTableWidget*>(QStringLiteral("poTableWidget"));
    for (int i = 0; i < poDialog->rows().size(); ++i)
        if (poDialog->rows().at(i).dwCustomerCode == dwCode)
            return qobject_cast<QPushButton*>(poTable->cellWidget(i, CDlgSwitchFirmware::COL_USE));
    return nullptr;
}

using MainWindowHarness::rowValue;

// True when any recorded box has this title; vPoll uses it to wait for the power-cycle box.
bool seenTitle(const QString& sTitle)
{
    for (const ModalDriver::Seen& o : ModalDriver::seen())
        if (o.sTitle == sTitle)
            return true;
    return false;
}

} // namespace

class TestFirmwareSwitchSim : public QObject
{
    Q_OBJECT

    QString m_sFolder;
    // Calls vPoll every 20 ms while a switch runs, because the selection and job dialogs are modal
    // and block the test's own code.
    QTimer m_oDriver;
    int32_t m_lChooseCode = -1; // the variant the selection dialog picks
    QString m_sJobLog;          // log of the last job when it was quit

    // Drives the two dialogs of a switch that message boxes are not: the
    // selection picks m_lChooseCode, the job is quit once its run has ended
    // and the power-cycle box was answered.
    void vDriveDialogs(int32_t lCode)
    {
        m_lChooseCode = lCode;
        m_sJobLog.clear();
        m_oDriver.start();
    }

    // On the selection dialog, clicks the Use button for m_lChooseCode, or rejects the dialog when
    // no row has that code. On the job, it quits only after the run has ended, the card has
    // changed, the power-cycle box has been seen and Quit is enabled. Any other modal widget, such
    // as a message box, is left to ModalDriver.
    void vPoll()
    {
        QWidget* poModal = QApplication::activeModalWidget();
        if (auto* poSelect = qobject_cast<CDlgSwitchFirmware*>(poModal)) {
            if (QPushButton* poUse = useButton(poSelect, uint32_t(m_lChooseCode)))
                poUse->click();
            else
                poSelect->reject();
            return;
        }
        auto* poJob = qobject_cast<CSwitchFirmwareJob*>(poModal);
        if (!poJob || poJob->bRunning() || !poJob->bCardChanged() || !seenTitle("Power cycle needed"))
            return;
        auto* poQuit = poJob->findChild<QPushButton*>(QStringLiteral("m_poButtonQuit"));
        if (!poQuit->isEnabled())
            return;
        // The log is copied before Quit, because quitting closes the dialog that holds it.
        m_sJobLog = poJob->findChild<QTextEdit*>(QStringLiteral("m_poLog"))->toPlainText();
        m_oDriver.stop();
        poQuit->click();
    }

private slots:
    void initTestCase()
    {
        m_oDriver.setInterval(20);
        connect(&m_oDriver, &QTimer::timeout, this, &TestFirmwareSwitchSim::vPoll);
        // The scenario file must exist before init binds the driver library.
        const QString sScenario = TestPaths::useScenario(kScenario, QStringLiteral("switch.json"));
        QVERIFY(!sScenario.isEmpty());
        // The simulated driver logs its calls to this file; demoCardStoresTheCode reads it.
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + "/driver.log"));
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));

        // The card runs Control 1.23 with customer code 0 (see the simulated driver).
        m_sFolder = TestPaths::tempDir() + "/firmware";
        // Six files with codes 0, 1, 1, 2, 3 and 7. Code 1 has versions 10 and 12, so only ver012
        // is listed. Code 2 requires driver build 30000 and cannot be used, and code 3 is damaged.
        SwitchFiles::write(m_sFolder, "Eon59", kEon59Control, 23, 0);
        SwitchFiles::write(m_sFolder, "Eon59", kEon59Control, 10, 1);
        SwitchFiles::write(m_sFolder, "Eon59", kEon59Control, 12, 1);
        SwitchFiles::write(m_sFolder, "Eon59", kEon59Control, 15, 2, 30000);
        SwitchFiles::writeDamaged(m_sFolder, "Eon59", 16, 3);
        SwitchFiles::write(m_sFolder, "Eon59", kEon59Control, 17, 7);

        // A demo card of a 96xx family: it runs customer code 1.
        QSettings oStore = driverStore();
        // demoCardStoresTheCode and switchFromTheMainWindow read this group's FWCustomCode and set
        // it back to 1.
        oStore.beginGroup(QStringLiteral("Demo Card # 01"));
        oStore.setValue("Type", 0x0A9631);
        oStore.setValue("Memory", 512);
        oStore.setValue("Features", 0);
        oStore.setValue("ExtFeatures", 0);
        oStore.setValue("Quartz2", 0);
        oStore.setValue("Modification", QString());
        oStore.setValue("DemoSyncGroup", -1);
        oStore.setValue("FWCustomCode", 1);
        oStore.endGroup();
        // Writes the group out before init binds the library.
        oStore.sync();
    }

    void init()
    {
        ModalDriver::clear();
        // Every test starts with the folder from initTestCase stored. Tests that need another
        // folder overwrite the setting afterwards.
        preferences().setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), m_sFolder);
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program("libvdaq_linux.so"), false), uint32_t(VDAQ_BIND_OK));
    }

    void cleanup()
    {
        // Stops a poll left running by a failed test and unbinds the library, so the next init
        // binds it again.
        m_oDriver.stop();
        vUnbindVdaqLibrary();
        QCOMPARE(ModalDriver::pending(), 0);
    }

    // The table of a real card: the newest file of each code, the driver's
    // texts, and which variants can be used.
    void selectionOfARealCard()
    {
        CardInfo oCard = card("/dev/vdaq0");
        QCOMPARE(oCard.lSerialNumber, kEonSerial);
        const drv_handle h = g_oVdaq.hOpen(oCard.pszDeviceName);
        QVERIFY(h);
        // The dialog reads the stored folder, and reads the descriptions through h, which is
        // closed at the end.
        CDlgSwitchFirmware oDialog(&oCard, h);
        QCOMPARE(oDialog.windowTitle(), QStringLiteral("Switch firmware"));
        auto* poTable = oDialog.findChild<QTableWidget*>(QStringLiteral("poTableWidget"));
        QStringList asHeader;
        for (int c = 0; c < poTable->columnCount(); ++c)
            asHeader << poTable->horizontalHeaderItem(c)->text();
        QCOMPARE(asHeader, QStringList({"File", "FW Version", "FW CC", "Description", "Use", "Info"}));
        QVERIFY(!poTable->horizontalHeader()->stretchLastSection());
        QCOMPARE(oDialog.findChild<QLabel*>(QStringLiteral("poLabelFWDir"))->text(),
                 QDir::toNativeSeparators(m_sFolder));

        struct Row
        {
            const char* szFile;
            const char* szVersion;
            const char* szCc;
            const char* szDescription;
            bool bUse;
            const char* szInfo; // part of the info cell
        };
        // One row per customer code, showing the newest file: code 1 shows ver012, not ver010. The
        // damaged file's version and CC cells read 0, although its name and description belong to
        // code 3. Code 7 lies past the scenario's list.
        const Row aoRows[] = {
            {"Eon59xxCtrl_Type1_ver023_cc00.sfw", "23", "0", "Standard firmware", false, "currently used"},
            {"Eon59xxCtrl_Type1_ver012_cc01.sfw", "12", "1", "Fast trigger re-arm", true, ""},
            {"Eon59xxCtrl_Type1_ver015_cc02.sfw", "15", "2", "Long segments", false,
             "this firmware requires driver build 30000"},
            {"Eon59xxCtrl_Type1_ver016_cc03.sfw", "0", "0", "Broken build", true, ""},
            {"Eon59xxCtrl_Type1_ver017_cc07.sfw", "17", "7", "Unknown firmware", false,
             ">Update driver to get more information.</a>"},
        };
        QCOMPARE(poTable->rowCount(), int(std::size(aoRows)));
        for (int i = 0; i < poTable->rowCount(); ++i) {
            const Row& o = aoRows[i];
            QCOMPARE(cell(poTable, i, 0), QString(o.szFile));
            QCOMPARE(cell(poTable, i, 1), QString(o.szVersion));
            QCOMPARE(cell(poTable, i, 2), QString(o.szCc));
            QCOMPARE(cell(poTable, i, 3), QString(o.szDescription));
            QCOMPARE(poTable->item(i, 3)->flags() & Qt::ItemIsEditable, Qt::ItemFlags());
            auto* poUse = qobject_cast<QPushButton*>(poTable->cellWidget(i, 4));
            QCOMPARE(poUse->text(), QStringLiteral("Use"));
            // Use is disabled for the running code 0, for code 2 (it needs driver build 30000) and
            // for the unknown code 7. The damaged code 3 stays usable here; it is refused later,
            // in the job.
            QCOMPARE(poUse->isEnabled(), o.bUse);
            QVERIFY2(cell(poTable, i, 5).contains(QLatin1String(o.szInfo)), qPrintable(cell(poTable, i, 5)));
        }
        // The link leads to the drivers of this card on the download page.
        auto* poLink = qobject_cast<QLabel*>(poTable->cellWidget(4, 5));
        QVERIFY(poLink->openExternalLinks());
        // The label holds HTML, hence &amp; between the query parameters.
        QVERIFY2(poLink->text().contains("Series=Eon&amp;Families=59xx&amp;Tab=Windows"), qPrintable(poLink->text()));
        // The build requirement of code 2 is shown in red.
        QVERIFY(cell(poTable, 2, 5).contains("red"));

        // Refilled from another folder: that folder's files.
        const QString sOther = TestPaths::tempDir() + "/other";
        // A ver040 file with code 4, whose description is the scenario's fifth, "Low latency".
        SwitchFiles::write(sOther, "Eon59", kEon59Control, 40, 4);
        // Answers the folder picker with sOther; choosing it also replaces the stored folder.
        ModalDriver::expectFile(sOther);
        oDialog.findChild<QPushButton*>(QStringLiteral("poPushButtonChangeDir"))->click();
        QCOMPARE(poTable->rowCount(), 1);
        QCOMPARE(cell(poTable, 0, 3), QStringLiteral("Low latency"));
        QCOMPARE(preferences().value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString(), sOther);
        useButton(&oDialog, 4)->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        QCOMPARE(oDialog.sChosenPath(), sOther + "/Eon59xxCtrl_Type1_ver040_cc04.sfw");
        g_oVdaq.vClose(h);
    }

    // A demo card offers only what the driver describes, at version 999,
    // without files or folder.
    void selectionOfADemoCard()
    {
        // A folder that does not exist; a demo card does not use it.
        preferences().setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), TestPaths::tempDir() + "/none");
        CardInfo oCard = card("/dev/vdaq1");
        QCOMPARE(oCard.lDemo, 1);
        const drv_handle h = g_oVdaq.hOpen(oCard.pszDeviceName);
        CDlgSwitchFirmware oDialog(&oCard, h);
        oDialog.show();
        auto* poTable = oDialog.findChild<QTableWidget*>(QStringLiteral("poTableWidget"));
        // File and version columns are hidden on a demo card, while the CC column stays visible.
        QVERIFY(poTable->isColumnHidden(0) && poTable->isColumnHidden(1) && !poTable->isColumnHidden(2));
        QVERIFY(!oDialog.findChild<QGroupBox*>(QStringLiteral("poGroupBoxFWDir"))->isVisible());
        // Two rows, codes 0 and 1, both at version 999; code 1 is the one the store entry set as
        // running.
        QCOMPARE(poTable->rowCount(), 2);
        QCOMPARE(cell(poTable, 0, 1), QStringLiteral("999"));
        QCOMPARE(cell(poTable, 0, 3), QStringLiteral("Standard firmware"));
        QCOMPARE(cell(poTable, 1, 3), QStringLiteral("Customer firmware 1"));
        QCOMPARE(cell(poTable, 1, 5), QStringLiteral("currently used"));
        useButton(&oDialog, 1)->click(); // disabled: nothing happens
        QVERIFY(oDialog.isVisible());
        useButton(&oDialog, 0)->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        // Choosing gives a code and no file path.
        QCOMPARE(oDialog.lChosenCode(), 0);
        QVERIFY(oDialog.sChosenPath().isEmpty());
        g_oVdaq.vClose(h);
    }

    // Without a stored folder the dialog asks for one and keeps it.
    void folderAskedOnce()
    {
        preferences().remove(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH));
        CardInfo oCard = card("/dev/vdaq0");
        const drv_handle h = g_oVdaq.hOpen(oCard.pszDeviceName);
        // The picker runs inside the constructor, so its answer must be queued before.
        ModalDriver::expectFile(m_sFolder);
        CDlgSwitchFirmware oDialog(&oCard, h);
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle,
                 QStringLiteral("Please select the directory containing the firmware files"));
        // Five rows: six files, with code 1 present twice.
        QCOMPARE(oDialog.rows().size(), 5);
        QCOMPARE(preferences().value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString(), m_sFolder);
        g_oVdaq.vClose(h);
    }

    // The picker opens where firmware files were known to be, never in the
    // current folder; a cancelled picker leaves a dialog that says what to
    // choose, with every column named.
    void pickerStartsInTheKnownFolder_data()
    {
        QTest::addColumn<QString>("sStored");
        QTest::addColumn<QString>("sStart");
        const QString sHome = QDir::homePath();
        QTest::newRow("nothing stored: home") << QString() << sHome;
        // The stored path no longer exists, so the picker starts at its nearest existing parent,
        // tempDir()/firmware.
        QTest::newRow("stored folder gone: what is left of it")
            << TestPaths::tempDir() + "/firmware/removed/too" << TestPaths::tempDir() + "/firmware";
    }

    void pickerStartsInTheKnownFolder()
    {
        QFETCH(QString, sStored);
        QFETCH(QString, sStart);
        if (sStored.isEmpty())
            preferences().remove(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH));
        else
            preferences().setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sStored);
        const QString sCurrent = QDir::currentPath();
        // The current folder is moved to tempDir(), which differs from both expected start
        // folders. It is set back right after the constructor, where the picker runs.
        QVERIFY(QDir::setCurrent(TestPaths::tempDir()));
        CardInfo oCard = card("/dev/vdaq0");
        const drv_handle h = g_oVdaq.hOpen(oCard.pszDeviceName);
        ModalDriver::expectFile(QString()); // cancelled
        CDlgSwitchFirmware oDialog(&oCard, h);
        QDir::setCurrent(sCurrent);
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sFolder, sStart);
        oDialog.show();
        auto* poTable = oDialog.findChild<QTableWidget*>(QStringLiteral("poTableWidget"));
        for (int c = 0; c < poTable->columnCount(); ++c)
            QVERIFY2(!poTable->horizontalHeaderItem(c)->text().isEmpty(), qPrintable(QString::number(c)));
        // With no folder, the table is hidden and poLabelEmpty says what to pick.
        QVERIFY(!poTable->isVisible());
        auto* poNote = oDialog.findChild<QLabel*>(QStringLiteral("poLabelEmpty"));
        QVERIFY(poNote->isVisible());
        QVERIFY2(poNote->text().contains("No firmware folder chosen") && poNote->text().contains("*.sfw"),
                 qPrintable(poNote->text()));
        // The stored folder stays as it was: a cancel chooses nothing.
        QCOMPARE(preferences().value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString(), sStored);
        // Choosing the folder afterwards fills the table.
        ModalDriver::expectFile(m_sFolder);
        // Picking m_sFolder shows the table and hides the note.
        oDialog.findChild<QPushButton*>(QStringLiteral("poPushButtonChangeDir"))->click();
        QCOMPARE(oDialog.rows().size(), 5);
        QVERIFY(poTable->isVisible() && !poNote->isVisible());
        g_oVdaq.vClose(h);
    }

    // A demo card needs no folder: no picker, whatever is stored.
    void demoCardAsksForNoFolder()
    {
        preferences().remove(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH));
        CardInfo oCard = card("/dev/vdaq1");
        QCOMPARE(oCard.lDemo, 1);
        const drv_handle h = g_oVdaq.hOpen(oCard.pszDeviceName);
        CDlgSwitchFirmware oDialog(&oCard, h);
        // No picker and no other box opened.
        QCOMPARE(ModalDriver::seen().size(), 0);
        QCOMPARE(oDialog.rows().size(), 2);
        g_oVdaq.vClose(h);
    }

    // A damaged file is offered but refused by the manual check: the box
    // names the reader's reason, the card keeps its firmware, the job goes away.
    void damagedFileIsRefused()
    {
        CardInfo oCard = card("/dev/vdaq0");
        // Parameter 210000 is read before the job and compared after it.
        const int32_t lBefore = lRegister("/dev/vdaq0", 210000);
        CSwitchFirmwareJob oJob(&oCard);
        oJob.show();
        // Answer for the "Invalid Firmware" box.
        ModalDriver::expect("OK");
        // Code 3 is the damaged file. bCardChanged stays false, so vPoll never quits this job and
        // it closes by itself.
        vDriveDialogs(3);
        oJob.slStart();
        QTRY_VERIFY(!oJob.isVisible());
        QCOMPARE(oJob.result(), int(QDialog::Rejected));
        QVERIFY(!oJob.bCardChanged());
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Invalid Firmware"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 QStringLiteral("Selected firmware can not be written:\n=> file corrupted (checksum error)"));
        QCOMPARE(lRegister("/dev/vdaq0", 210000), lBefore);
    }

    // A card that cannot be opened shows nothing; the job closes.
    void unopenableCard()
    {
        // A device the scenario does not provide. No answer is queued, so any box would leave
        // seen() non-empty.
        CardInfo oCard;
        oCard.lCardType = 0x095911;
        vSetCardText(oCard.pszDeviceName, "/dev/vdaq9");
        CSwitchFirmwareJob oJob(&oCard);
        oJob.show();
        oJob.slStart();
        QTRY_VERIFY(!oJob.isVisible());
        QCOMPARE(oJob.result(), int(QDialog::Rejected));
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    // A demo card's choice goes to its entry in the driver settings store;
    // no card is written.
    void demoCardStoresTheCode()
    {
        CardInfo oCard = card("/dev/vdaq1");
        // Log size before the job, so the read below sees only this job's driver calls.
        const qint64 llLogBefore = QFileInfo(TestPaths::tempDir() + "/driver.log").size();
        CSwitchFirmwareJob oJob(&oCard);
        oJob.show();
        // No box is answered, so vPoll never meets its power-cycle condition and the job closes by
        // itself.
        vDriveDialogs(0);
        oJob.slStart();
        QTRY_VERIFY(!oJob.isVisible());
        QVERIFY(oJob.bCardChanged());
        QCOMPARE(driverStore().value(QStringLiteral("Demo Card # 01/FWCustomCode")).toInt(), 0);
        QFile oLog(TestPaths::tempDir() + "/driver.log");
        QVERIFY(oLog.open(QIODevice::ReadOnly));
        QVERIFY(oLog.seek(llLogBefore));
        const QByteArray baLog = oLog.readAll();
        // The log has "210100" but no "WriteConfig" entry.
        QVERIFY2(baLog.contains("210100") && !baLog.contains("WriteConfig"), baLog.constData());
        // A demo card whose entry is gone: nothing is created.
        QVERIFY(!CSwitchFirmwareJob::bStoreDemoCustomCode(42, 1));
        QVERIFY(!driverStore().childGroups().contains(QStringLiteral("Demo Card # 42")));
        // Sets code 1 back, which later tests expect the demo card to run.
        driverStore().setValue(QStringLiteral("Demo Card # 01/FWCustomCode"), 1);
    }

    // From the main window: a real card gets the variant written, a demo
    // card its stored code; after the rescan each tree shows the new variant.
    void switchFromTheMainWindow()
    {
        // init bound the library; it is unbound before the harness starts the window.
        vUnbindVdaqLibrary();
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort, 0);
        QVERIFY(!bAbort);
        // Records are looked up by serial again after each switch, so the checks read the records
        // present after the rescan.
        auto findCard = [&](int32_t lSerial) -> CardInfo* {
            for (CardInfo* po : poWindow->poInventory()->apoLocalCards())
                if (po->lSerialNumber == lSerial)
                    return po;
            return nullptr;
        };
        auto* poSwitch = [&]() -> QPushButton* {
            for (QPushButton* p : poWindow->findChildren<QPushButton*>())
                if (p->text() == QLatin1String("&Switch Firmware"))
                    return p;
            return nullptr;
        }();
        QVERIFY(poSwitch);

        CardInfo* poCard = findCard(kEonSerial);
        QVERIFY(poCard && poCard->poTreeItem);
        QCOMPARE(rowValue(poCard->poTreeItem, "Main Control currently used"), QStringLiteral("1.23 (Standard)"));
        poWindow->poTree()->setCurrentItem(poCard->poTreeItem);
        QVERIFY(poSwitch->isEnabled());
        // Answers for the "Write Firmware" confirmation and then the "Power cycle needed" box, in
        // that order.
        ModalDriver::expect("Yes");
        ModalDriver::expect("OK");
        vDriveDialogs(1);
        // click() returns once the job dialog is closed, after vPoll has chosen code 1, filled
        // m_sJobLog and quit the job.
        poSwitch->click();
        QVERIFY2(m_sJobLog.contains("Switching firmware") && m_sJobLog.contains("Finished sucessfully"),
                 qPrintable(m_sJobLog));
        QCOMPARE(ModalDriver::seen().at(0).sTitle, QStringLiteral("Write Firmware"));
        QCOMPARE(ModalDriver::seen().at(0).sText,
                 QStringLiteral("Write firmware \"Eon59xxCtrl\" (Version 12) to device ?"));
        QCOMPARE(ModalDriver::seen().at(1).sTitle, QStringLiteral("Power cycle needed"));
        poCard = findCard(kEonSerial);
        QVERIFY(poCard && poCard->poTreeItem);
        QCOMPARE(rowValue(poCard->poTreeItem, "Main Control Standard"), QStringLiteral("1.12"));
        QCOMPARE(rowValue(poCard->poTreeItem, "Main Control currently used"),
                 QStringLiteral("1.12 (CC: 1,Prototype rev: 0x0)"));
        QCOMPARE(rowValue(poCard->poTreeItem, "Main Control description"), QStringLiteral("Fast trigger re-arm"));
        QCOMPARE(rowValue(poCard->poTreeItem, "Main Control Golden"), QStringLiteral("2.05"));
        // The first card is selected again.
        QCOMPARE(poWindow->poTree()->currentItem(), poWindow->poInventory()->apoLocalCards().first()->poTreeItem);

        // Cleared so it can be shown that the demo switch raises no box at all.
        ModalDriver::clear();
        CardInfo* poDemo = findCard(10001);
        QVERIFY(poDemo && poDemo->poTreeItem);
        QCOMPARE(rowValue(poDemo->poTreeItem, "Main Control description"), QStringLiteral("Customer firmware 1"));
        poWindow->poTree()->setCurrentItem(poDemo->poTreeItem);
        vDriveDialogs(0);
        poSwitch->click();
        // The demo job closes on its own, since no power-cycle box appears for vPoll to wait on.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        poDemo = findCard(10001);
        QVERIFY(poDemo && poDemo->poTreeItem);
        // Code 0 on the demo card runs at version 999, shown as "1.999".
        QCOMPARE(rowValue(poDemo->poTreeItem, "Main Control currently used"), QStringLiteral("1.999 (Standard)"));
        QCOMPARE(rowValue(poDemo->poTreeItem, "Main Control description"), QStringLiteral("Standard firmware"));
        QVERIFY(ModalDriver::seen().isEmpty());
        // Sets code 1 back for later tests and runs.
        driverStore().setValue(QStringLiteral("Demo Card # 01/FWCustomCode"), 1);
    }
};

QTEST_MAIN(TestFirmwareSwitchSim)
#include "test_firmware_switch_sim.moc"
