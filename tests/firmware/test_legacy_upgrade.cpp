// The upgrade dialog on older cards of the simulated driver: status, the
// ISP programming of every component, the boot EEPROM rewritten and the new
// versions read back by a rescan; a component that does not verify, a card
// whose EEPROM alone is behind, a card with nothing to do, a broken chain.
#include "LegacyFixture.h"
#include "LocalHttpServer.h"
#include "MainWindowHarness.h"
#include "ModalDriver.h"

#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInfoReader.h"
#include "control/core/CardInventory.h"
#include "control/core/ProgramSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/legacy/LegacyFirmwareUpgrade.h"
#include "control/firmware/update/CFwUpgrade.h"
#include "control/firmware/update/DlgFirmwareInfo.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace LegacyFixture;

namespace {

CardInfo readCard(int lDevice)
{
    CardInfo oCard;
    const QByteArray baName = "/dev/vdaq" + QByteArray::number(lDevice);
    const drv_handle h = g_oVdaq.hOpen(baName.constData());
    if (!h)
        return oCard;
    CardInfoReader::vReadCardInfo(h, oCard, 24000);
    vSetCardText(oCard.pszDeviceName, baName);
    g_oVdaq.vClose(h);
    return oCard;
}

QPushButton* button(QWidget& o, const char* szName)
{
    return o.findChild<QPushButton*>(QLatin1String(szName));
}

// With VDAQ_SCREENSHOT_DIR set, the dialog as it stands goes there as a PNG.
void screenshot(QWidget& o, const QString& sName)
{
    const QString sDir = qEnvironmentVariable("VDAQ_SCREENSHOT_DIR");
    if (!sDir.isEmpty())
        o.grab().save(sDir + QLatin1Char('/') + sName + QStringLiteral(".png"));
}

QString logText(QWidget& o)
{
    return o.findChild<QTextEdit*>(QStringLiteral("m_poLog"))->toPlainText();
}

using MainWindowHarness::rowValue;

QTreeWidgetItem* cardItem(const CVdaqControl& oWindow, int32_t lSerial)
{
    for (CardInfo* po : oWindow.poInventory()->apoLocalCards()) {
        if (po->lSerialNumber == lSerial)
            return po->poTreeItem;
    }
    return nullptr;
}

int32_t driverWord(uint32_t dwType, uint32_t dwVersion)
{
    return static_cast<int32_t>((dwType << 16) | dwVersion);
}

} // namespace

class TestLegacyUpgrade : public QObject
{
    Q_OBJECT

    QString m_sArkFolder;
    QString m_sBexFolder;
    QString m_sEmptyFolder;

    // Starts the run and waits for its end.
    void run(CFwUpgrade& oDialog)
    {
        QVERIFY(button(oDialog, "m_poButtonStart")->isEnabled());
        oDialog.poLegacy()->vSetSettleMs(0);
        QTest::mouseClick(button(oDialog, "m_poButtonStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(oDialog.bUpdateStarted() && !oDialog.bRunning(), 60000);
        QTRY_VERIFY(button(oDialog, "m_poButtonQuit")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        const QString sScenario = TestPaths::useScenario(scenario(), QStringLiteral("legacy.json"));
        QVERIFY(!sScenario.isEmpty());
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program("libvdaq_linux.so"), false), uint32_t(VDAQ_BIND_OK));
        g_oVdaq.dwSetParam_i32(0, 200122, 0);
        m_sArkFolder = writeArkFolder(TestPaths::tempDir() + "/ark");
        m_sBexFolder = writeBexFolder(TestPaths::tempDir() + "/bex");
        m_sEmptyFolder = TestPaths::tempDir() + "/empty";
        QDir().mkpath(m_sEmptyFolder);
    }

    void cleanupTestCase() { vUnbindVdaqLibrary(); }

    // Every component newer in the folder: all three written, verified,
    // read back; the EEPROM record follows and a rescan shows the new
    // versions. The Control FPGA still runs the old image: cold start.
    void arkUpdated()
    {
        CardInfo oCard = readCard(ARK);
        QCOMPARE(oCard.lFwCtrl, driverWord(3, 12));
        CFwUpgrade oDialog(&oCard, m_sArkFolder);
        oDialog.show();
        const QString sStatus = logText(oDialog);
        QVERIFY2(sStatus.contains("Current Status:"), qPrintable(sStatus));
        QVERIFY(sStatus.contains("Control:   \t[current 3.12-00]   [new 3.13-00]  [Update needed]"));
        QVERIFY(sStatus.contains("Clock:     \t[current 2.05-00]   [new 2.06-00]  [Update needed]"));
        QVERIFY(sStatus.contains("Module A:  \t[current 1.03-00]   [new 1.04-00]  [Update needed]"));
        QVERIFY(sStatus.contains("Press Start button to do the update ..."));
        screenshot(oDialog, "legacy_status");

        run(oDialog);
        screenshot(oDialog, "legacy_done");
        const QString sLog = logText(oDialog);
        int lAt = 0;
        for (const char* sz : {"Firmware update started...", "Writing Control ...", "Writing Clock ...",
                               "Writing Module A ...", "Writing EEProm ...", "Finished sucessfully",
                               "The system needs a cold start to load the firmware properly. Please do not just "
                               "reboot, the system MUST be switched off completely!"}) {
            const int lFound = sLog.indexOf(QLatin1String(sz), lAt);
            QVERIFY2(lFound >= 0, qPrintable(QString("%1 missing in:\n%2").arg(sz, sLog)));
            lAt = lFound;
        }
        QVERIFY(!button(oDialog, "m_poButtonStart")->isEnabled());
        QVERIFY(ModalDriver::seen().isEmpty());
        QCOMPARE(oDialog.poLegacy()->dwCurrent(LegacyFirmwareUpgrade::CONTROL), word(3, 13));

        const CardInfo oRescanned = readCard(ARK);
        QCOMPARE(oRescanned.lFwCtrl, driverWord(3, 13));
        QCOMPARE(oRescanned.lFwClock, driverWord(2, 6));
        QCOMPARE(oRescanned.lFwModuleA, driverWord(1, 4));
        QTest::mouseClick(button(oDialog, "m_poButtonQuit"), Qt::LeftButton);
    }

    // The clock does not verify: its failure names the device and record,
    // Module A after it is still written, the EEPROM gets what the card now
    // carries, and the run ends as a failure.
    void clockFails()
    {
        CardInfo oCard = readCard(ARK_CLOCK_FAILS);
        CFwUpgrade oDialog(&oCard, m_sArkFolder);
        run(oDialog);
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("Update of one or more devices failed:"), qPrintable(sLog));
        QVERIFY(sLog.contains("Programming of Firmware for Clock\nproduced error 10 (bit compare error)\n"
                              "device 2 (LC4064), record 42 of"));
        QVERIFY(!sLog.contains("Finished sucessfully"));
        QVERIFY(sLog.contains("Writing Module A ..."));
        screenshot(oDialog, "legacy_failed");
        const CardInfo oRescanned = readCard(ARK_CLOCK_FAILS);
        QCOMPARE(oRescanned.lFwCtrl, driverWord(3, 13));
        // The clock was erased and not verified: the record claims nothing of it.
        QCOMPARE(oRescanned.lFwClock, 0);
        QCOMPARE(oRescanned.lFwModuleA, driverWord(1, 4));

        // Opened again, the blank clock is found by its place and device and
        // offered its file.
        CardInfo oAgain = readCard(ARK_CLOCK_FAILS);
        CFwUpgrade oSecond(&oAgain, m_sArkFolder);
        const QString sStatus = logText(oSecond);
        QVERIFY2(sStatus.contains("Clock:     \t[current 255.255-255]   [new 2.06-00]  [Update needed]"),
                 qPrintable(sStatus));
        QVERIFY(button(oSecond, "m_poButtonStart")->isEnabled());
    }

    // A component left blank: without a fitting file the run fails and says
    // why; with one, the blank device is programmed and the record follows.
    void blankComponent()
    {
        CardInfo oCard = readCard(ARK_BLANK_CLOCK);
        {
            CFwUpgrade oDialog(&oCard, m_sEmptyFolder);
            const QString sStatus = logText(oDialog);
            QVERIFY2(sStatus.contains("Clock:     \t[current 255.255-255]   [new 255.255-255]  [Update needed]"),
                     qPrintable(sStatus));
            run(oDialog);
            oDialog.show();
            screenshot(oDialog, "legacy_blank_no_file");
            const QString sLog = logText(oDialog);
            QVERIFY2(sLog.contains("Update of one or more devices failed:"), qPrintable(sLog));
            QVERIFY(sLog.contains("Firmware Clock is empty and no fitting file was found in " + m_sEmptyFolder));
            QVERIFY(!sLog.contains("Finished sucessfully"));
        }
        QCOMPARE(readCard(ARK_BLANK_CLOCK).lFwClock, 0);

        oCard = readCard(ARK_BLANK_CLOCK);
        CFwUpgrade oDialog(&oCard, m_sArkFolder);
        QVERIFY2(logText(oDialog).contains("Clock:     \t[current 255.255-255]   [new 2.06-00]  [Update needed]"),
                 qPrintable(logText(oDialog)));
        run(oDialog);
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("Writing Clock ...") && sLog.contains("Finished sucessfully"), qPrintable(sLog));
        QCOMPARE(readCard(ARK_BLANK_CLOCK).lFwClock, driverWord(2, 6));
    }

    // An empty Control says so, and its file is offered and written.
    void emptyControl()
    {
        CardInfo oCard = readCard(ARK_EMPTY_CONTROL);
        CFwUpgrade oDialog(&oCard, m_sArkFolder);
        const QString sStatus = logText(oDialog);
        QVERIFY2(sStatus.contains("The firmware of the card seems to be empty"), qPrintable(sStatus));
        QVERIFY(sStatus.contains("Control:   \t[current 255.255-255]   [new 3.13-00]  [Update needed]"));
        oDialog.show();
        screenshot(oDialog, "legacy_empty_control");
        run(oDialog);
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("Finished sucessfully"), qPrintable(sLog));
        QVERIFY(sLog.contains("MUST be switched off completely!"));
        QCOMPARE(readCard(ARK_EMPTY_CONTROL).lFwCtrl, driverWord(3, 13));
    }

    // A module file of another firmware type is refused before any device
    // is written.
    void firmwareTypeChecked()
    {
        const QString sFolder = TestPaths::tempDir() + "/wrongtype";
        QDir().mkpath(sFolder);
        QVERIFY(writeProgram(sFolder + "/ArkMod20_type01_ver04_cc00.sfw", 11, 6, 240, word(1, 4)));
        CardInfo oCard = readCard(ARK_TYPE_CHECK);
        CFwUpgrade oDialog(&oCard, sFolder);
        QVERIFY(logText(oDialog).contains("Module A:  \t[current 1.03-00]   [new 1.04-00]  [Update needed]"));
        run(oDialog);
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("Firmware Module A: the file is made for firmware type 240 on device 11; this card "
                               "needs type 220 on device 11 (M4A256)"),
                 qPrintable(sLog));
        QVERIFY(!sLog.contains("Writing Module A"));
        QVERIFY(!sLog.contains("Finished sucessfully"));
        QCOMPARE(oDialog.poLegacy()->dwCurrent(LegacyFirmwareUpgrade::MODULE_A), word(1, 3));
    }

    // The simulated boot loader takes no record from an image whose checksum
    // is wrong.
    void bootLoaderChecksum()
    {
        QCOMPARE(readCard(ARK_BAD_CHECKSUM).lFwCtrl, 0);
        QCOMPARE(readCard(ARK_TYPE_CHECK).lFwCtrl, driverWord(3, 12));
    }

    // Nothing is written back from an image that was not read whole or whose
    // checksum is wrong; the cause is named.
    void eepromImageChecked_data()
    {
        QTest::addColumn<int>("lCard");
        QTest::addColumn<QString>("sCause");
        QTest::newRow("read fails") << int(ARK_EEPROM_READ_FAILS)
                                    << "reading the EEPROM failed: reading the VPD data register failed (error 5)";
        QTest::newRow("wrong checksum") << int(ARK_BAD_CHECKSUM) << "the EEPROM image has a wrong checksum";
    }
    void eepromImageChecked()
    {
        QFETCH(int, lCard);
        QFETCH(QString, sCause);
        CardInfo oCard = readCard(lCard);
        oCard.lFwCtrl = 0; // the driver saw no record: the EEPROM needs writing
        CFwUpgrade oDialog(&oCard, m_sEmptyFolder);
        run(oDialog);
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("EEProm update failure!") && sLog.contains(sCause), qPrintable(sLog));
        QVERIFY(!sLog.contains("Finished sucessfully"));
        QCOMPARE(readCard(lCard).lFwCtrl, lCard == ARK_BAD_CHECKSUM ? 0 : driverWord(3, 12));
    }

    // The second JTAG interface generation writes the EEPROM with its own
    // write enable.
    void bexOnInterface3()
    {
        CardInfo oCard = readCard(BEX_INTERFACE_3);
        CFwUpgrade oDialog(&oCard, m_sBexFolder);
        QVERIFY(logText(oDialog).contains("Control:   \t[current 13.12-00]   [new 13.13-00]  [Update needed]"));
        run(oDialog);
        QVERIFY2(logText(oDialog).contains("Finished sucessfully"), qPrintable(logText(oDialog)));
        QCOMPARE(readCard(BEX_INTERFACE_3).lFwCtrl, driverWord(13, 13));
    }

    // Firmware current, EEPROM record not: only the EEPROM is written, and
    // the run ends silently with success.
    void eepromOnly()
    {
        CardInfo oCard = readCard(ARK_NO_RECORD);
        QCOMPARE(oCard.lFwCtrl, 0);
        CFwUpgrade oDialog(&oCard, m_sEmptyFolder);
        const QString sStatus = logText(oDialog);
        QVERIFY(sStatus.contains("Control:   \t[current 3.12-00]   [new 3.12-00]  [Up to date]"));
        QVERIFY(sStatus.contains("The EEprom needs to be updated!"));
        QVERIFY(sStatus.contains("Press Start button to do the update ..."));
        run(oDialog);
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("Finished sucessfully"), qPrintable(sLog));
        QVERIFY(!sLog.contains("cold start"));
        QVERIFY(!sLog.contains("Writing Control"));
        QCOMPARE(readCard(ARK_NO_RECORD).lFwCtrl, driverWord(3, 12));
    }

    // An EEPROM that does not answer: the firmware is fine, the job fails.
    void eepromSilent()
    {
        CardInfo oCard = readCard(ARK_SILENT_EEPROM);
        oCard.lFwCtrl = 0; // the driver saw no record: the EEPROM needs writing
        CFwUpgrade oDialog(&oCard, m_sEmptyFolder);
        run(oDialog);
        QVERIFY2(logText(oDialog).contains("EEProm update failure!"), qPrintable(logText(oDialog)));
        QVERIFY(!logText(oDialog).contains("Finished sucessfully"));
    }

    void nothingToDo_data()
    {
        QTest::addColumn<int>("lCard");
        QTest::addColumn<QString>("sLine");
        QTest::newRow("up to date") << int(ARK_REVISED_CLOCK) << "No firmware update needed ...";
        QTest::newRow("broken chain") << int(ARK_BROKEN_CHAIN)
                                      << "ISP chain isn't continuous. Check empty module slots for connections.";
        QTest::newRow("bad signature") << int(ARK_BAD_SIGNATURE) << "Invalid Config Signature found.";
        QTest::newRow("kernel channel fails") << int(ARK_CHANNEL_CLOSES) << "The kernel channel to the card failed: ";
    }
    void nothingToDo()
    {
        QFETCH(int, lCard);
        QFETCH(QString, sLine);
        CardInfo oCard = readCard(lCard);
        CFwUpgrade oDialog(&oCard, m_sEmptyFolder);
        QVERIFY2(logText(oDialog).contains(sLine), qPrintable(logText(oDialog)));
        QVERIFY(!logText(oDialog).contains("Press Start"));
        QVERIFY(!button(oDialog, "m_poButtonStart")->isEnabled());
        QVERIFY(!oDialog.hDrv());
    }

    // The whole way: the main window's firmware command on an Ark card, the
    // upgrade dialog, the rescan, and the new Control version in the tree.
    void fromTheMainWindow()
    {
        vUnbindVdaqLibrary();
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
        QSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION))
            .setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), m_sArkFolder);
        // The download server publishes nothing newer; the firmware
        // information dialog leads on by the folder chosen by hand.
        LocalHttpServer oServer;
        QVERIFY(oServer.bListen());
        oServer.serve("/dl/app_download_infos.xml", QByteArray("<downloads/>"));
        qputenv("VDAQ_DOWNLOAD_SERVER", oServer.sBaseUrl().toUtf8());
        ModalDriver::clear();
        ModalDriver::expectDialog([](QDialog* poDialog) {
            if (auto* poInfo = qobject_cast<DlgFirmwareInfo*>(poDialog))
                poInfo->findChild<QPushButton*>(QStringLiteral("poButtonSelectFwFolder"))->click();
        });
        ModalDriver::expectFile(m_sArkFolder);
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort, 0);
        QVERIFY(!bAbort);
        QTreeWidgetItem* poItem = cardItem(*poWindow, 3110);
        QVERIFY(poItem);
        QCOMPARE(rowValue(poItem, "Main Control"), QStringLiteral("3.12"));
        poWindow->poTree()->setCurrentItem(poItem);

        // Drives the modal upgrade dialog: Start, then Quit once it is idle.
        QString sLog;
        QTimer oDriver;
        oDriver.setInterval(20);
        connect(&oDriver, &QTimer::timeout, this, [&sLog] {
            auto* poDialog = qobject_cast<CFwUpgrade*>(QApplication::activeModalWidget());
            if (!poDialog)
                return;
            if (!poDialog->bUpdateStarted()) {
                if (poDialog->poLegacy())
                    poDialog->poLegacy()->vSetSettleMs(0);
                button(*poDialog, "m_poButtonStart")->click();
            } else if (!poDialog->bRunning() && button(*poDialog, "m_poButtonQuit")->isEnabled()) {
                sLog = logText(*poDialog);
                button(*poDialog, "m_poButtonQuit")->click();
            }
        });
        oDriver.start();
        QPushButton* poCommand = nullptr;
        for (QPushButton* po : poWindow->findChildren<QPushButton*>()) {
            if (po->text() == QStringLiteral("&Firmware Upgrade"))
                poCommand = po;
        }
        QVERIFY(poCommand && poCommand->isEnabled());
        poCommand->click();
        oDriver.stop();
        QVERIFY2(sLog.contains("Finished sucessfully"), qPrintable(sLog));
        QTreeWidgetItem* poAfter = cardItem(*poWindow, 3110);
        QVERIFY(poAfter);
        QCOMPARE(rowValue(poAfter, "Main Control"), QStringLiteral("3.13"));
        poWindow.reset();
    }
};

QTEST_MAIN(TestLegacyUpgrade)
#include "test_legacy_upgrade.moc"
