// Firmware updates on the simulated driver: the card side of image and block
// writes, the firmware command's decisions, and whole updates from the main
// window of an Eon and a Cyr card from a generated folder, rescanned, with
// the new versions in the tree.
#include "LocalHttpServer.h"
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "SfwFolder.h"
#include "TestPaths.h"

#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/ProgramSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/update/CFwUpgrade.h"
#include "control/firmware/update/DlgFirmwareInfo.h"
#include "control/firmware/update/FirmwareCommand.h"
#include "control/firmware/update/FirmwareComponent.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

constexpr int32_t kEonSerial = 9101;
constexpr int32_t kCyrSerial = 7101;

const char* const kScenario = R"({"cards": [
  {"type": "0x095911", "serial": 9101, "memoryMB": 512, "features": "0x80000"},
  {"type": "0x074411", "serial": 7101, "memoryMB": 512, "features": "0x40000"},
  {"type": "0x095911", "serial": 9103, "memoryMB": 512},
  {"type": "0x095911", "serial": 9104, "memoryMB": 512, "failConfigWrites": [901211]}
]})";

QPushButton* button(QWidget& o, const QString& sText)
{
    for (QPushButton* p : o.findChildren<QPushButton*>()) {
        if (p->text() == sText)
            return p;
    }
    return nullptr;
}

CardInfo* cardBySerial(const CVdaqControl& oWindow, int32_t lSerial)
{
    for (CardInfo* po : oWindow.poInventory()->apoLocalCards()) {
        if (po->lSerialNumber == lSerial)
            return po;
    }
    return nullptr;
}

using MainWindowHarness::rowValue;

} // namespace

class TestFirmwareUpdateSim : public QObject
{
    Q_OBJECT

    QString m_sFolder;
    LocalHttpServer m_oServer; // the download server: nothing newer published
    QString m_sUpgradeLog;     // log of the last upgrade dialog at its end
    bool m_bDialogDone = false;

    // Answers what the firmware command opens: the firmware information
    // dialog (folder by hand), the folder chooser with sFolder, then the
    // upgrade dialog: Start, the power-cycle box, Quit.
    void driveUpgrade(const QString& sFolder)
    {
        m_bDialogDone = false;
        ModalDriver::clear();
        ModalDriver::expectDialog([](QDialog* poDialog) {
            if (auto* poInfo = qobject_cast<DlgFirmwareInfo*>(poDialog))
                poInfo->findChild<QPushButton*>(QStringLiteral("poButtonSelectFwFolder"))->click();
        });
        ModalDriver::expectFile(sFolder);
        ModalDriver::expect("OK");
        ModalDriver::expectDialog([this](QDialog* poDialog) {
            auto* poUpgrade = qobject_cast<CFwUpgrade*>(poDialog);
            if (!poUpgrade)
                return;
            QPointer<CFwUpgrade> po(poUpgrade);
            auto* pfnPoll = new std::function<void(int)>;
            *pfnPoll = [=](int lPolls) {
                if (!po || lPolls > 3000) {
                    delete pfnPoll;
                    return;
                }
                auto again = [=] { QTimer::singleShot(20, [=] { (*pfnPoll)(lPolls + 1); }); };
                auto* poStart = po->findChild<QPushButton*>(QStringLiteral("m_poButtonStart"));
                if (!po->bUpdateStarted()) {
                    if (poStart->isEnabled())
                        poStart->click();
                    else
                        po->findChild<QPushButton*>(QStringLiteral("m_poButtonQuit"))->click();
                    return again();
                }
                const auto aoSeen = ModalDriver::seen();
                if (po->bRunning() || aoSeen.isEmpty() || aoSeen.last().sTitle != "Power cycle needed")
                    return again();
                m_sUpgradeLog = po->findChild<QTextEdit*>(QStringLiteral("m_poLog"))->toPlainText();
                m_bDialogDone = true;
                po->findChild<QPushButton*>(QStringLiteral("m_poButtonQuit"))->click();
                delete pfnPoll;
            };
            QTimer::singleShot(0, [=] { (*pfnPoll)(0); });
        });
    }

    QStringList boxTitles() const
    {
        QStringList as;
        for (const ModalDriver::Seen& o : ModalDriver::seen())
            as << o.sTitle;
        return as;
    }

private slots:
    void initTestCase()
    {
        const QString sScenario = TestPaths::useScenario(kScenario, QStringLiteral("firmware.json"));
        QVERIFY(!sScenario.isEmpty());
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
        QVERIFY(m_oServer.bListen());
        m_oServer.serve("/dl/app_download_infos.xml", QByteArray("<downloads/>"));
        qputenv("VDAQ_DOWNLOAD_SERVER", m_oServer.sBaseUrl().toUtf8());
        m_sFolder = TestPaths::tempDir() + "/firmware";
        for (const char* szFamily : {"Eon59", "Cyr44"}) {
            QProcess oGen;
            oGen.start(TestPaths::program("vdaq-sfwgen"),
                       {"--folder", m_sFolder, "--family", szFamily, "--version", "30"});
            QVERIFY(oGen.waitForFinished(30000));
            QCOMPARE(oGen.exitCode(), 0);
        }
    }

    void firmwareCommandDecision_data()
    {
        QTest::addColumn<bool>("bCard");
        QTest::addColumn<bool>("bRemote");
        QTest::addColumn<QString>("sGroup");
        QTest::addColumn<QString>("sVisa");
        QTest::addColumn<QString>("sStored");
        QTest::addColumn<int>("eAction");
        QTest::addColumn<QString>("sTarget");
        QTest::newRow("no card") << false << false << ""
                                 << ""
                                 << "/fw" << int(FirmwareCommand::None) << "";
        QTest::newRow("local, folder stored") << true << false << ""
                                              << ""
                                              << "/fw" << int(FirmwareCommand::ShowFirmwareInfo) << "/fw";
        QTest::newRow("local, no folder") << true << false << ""
                                          << ""
                                          << "" << int(FirmwareCommand::ShowFirmwareInfo) << "";
        QTest::newRow("remote") << true << true << "192.168.1.20"
                                << "TCPIP[0]::192.168.1.20::inst0::INSTR"
                                << "/fw" << int(FirmwareCommand::OpenWebPage)
                                << "http://192.168.1.20/firmware_update.php";
        QTest::newRow("remote, host from the resource")
            << true << true << ""
            << "TCPIP[0]::box7::inst1::INSTR"
            << "" << int(FirmwareCommand::OpenWebPage) << "http://box7/firmware_update.php";
    }
    void firmwareCommandDecision()
    {
        QFETCH(bool, bCard);
        QFETCH(bool, bRemote);
        QFETCH(QString, sGroup);
        QFETCH(QString, sVisa);
        QFETCH(QString, sStored);
        QFETCH(int, eAction);
        QFETCH(QString, sTarget);
        CardInfo oCard;
        oCard.bRemote = bRemote;
        vSetCardText(oCard.pszLanbayGroup, sGroup.toLatin1());
        vSetCardText(oCard.pszVISA, sVisa.toLatin1());
        const FirmwareCommand::Decision o = FirmwareCommand::decide(bCard ? &oCard : nullptr, sStored);
        QCOMPARE(int(o.eAction), eAction);
        QCOMPARE(eAction == FirmwareCommand::OpenWebPage ? o.oUrl.toString() : o.sFolder, sTarget);
    }

    // The card side: blocks of the card's family, 518 for parts it does not
    // have, images checked whole and for the component before they are kept.
    void simulatedCardFirmware()
    {
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program("libvdaq_linux.so"), false), uint32_t(VDAQ_BIND_OK));
        g_oVdaq.dwSetParam_i32(0, 200122, 0);
        const drv_handle h = g_oVdaq.hOpen("/dev/vdaq2");
        QVERIFY(h);
        QByteArray baBase(188, '\0');
        QCOMPARE(g_oVdaq.dwReadConfig(h, CFG_BASE_INFO, baBase.data(), 188, nullptr), 0u);
        auto word = [](const QByteArray& ba, int lOffset) {
            uint32_t dw = 0;
            std::memcpy(&dw, ba.constData() + lOffset, 4);
            return dw;
        };
        QCOMPARE(word(baBase, 0), 2u);
        QCOMPARE(word(baBase, 56), 23u);
        QByteArray baBlock(264, '\0');
        QCOMPARE(g_oVdaq.dwReadConfig(h, CFG_MODULE_INFO, baBlock.data(), 264, nullptr), 0u);
        QCOMPARE(word(baBlock, 0), 1u);
        QCOMPARE(g_oVdaq.dwReadConfig(h, CFG_MODULE_B_INFO, baBlock.data(), 264, nullptr), FWU_DRV_ERR_NOT_FITTED);
        QCOMPARE(g_oVdaq.dwReadConfig(h, CFG_STARHUB_INFO, baBlock.data(), 36, nullptr), FWU_DRV_ERR_NOT_FITTED);

        auto writeFile = [&](const QString& sPath, VDAQ_PROGRESS_CB pfn) {
            QFile o(sPath);
            o.open(QIODevice::ReadOnly);
            QByteArray ba = o.readAll();
            return g_oVdaq.dwWriteConfig(h, CFG_FW_CONTROL, ba.data(), uint32_t(ba.size()), pfn);
        };
        // Another family's Control image and a damaged one are refused.
        QCOMPARE(writeFile(m_sFolder + "/Cyr44xxCtrl_type1_ver030_cc00.sfw", nullptr), 0x300u);
        QVERIFY(oVdaqErrorInfo(h).sText.contains("firmware type 22"));
        const QString sDamaged = TestPaths::tempDir() + "/damaged.sfw";
        QFile::copy(m_sFolder + "/Eon59xxCtrl_type1_ver030_cc00.sfw", sDamaged);
        QFile oDamaged(sDamaged);
        QVERIFY(oDamaged.open(QIODevice::ReadWrite));
        oDamaged.seek(oDamaged.size() - 2);
        oDamaged.write("\x5A");
        oDamaged.close();
        QCOMPARE(writeFile(sDamaged, nullptr), 0x300u);
        int32_t lRegister = 0;
        QCOMPARE(g_oVdaq.dwGetParam_i32(h, 210000, &lRegister), 0u);
        QCOMPARE(lRegister & 0xFFF, 23);

        static QList<int32_t> s_alProgress;
        s_alProgress.clear();
        QCOMPARE(writeFile(m_sFolder + "/Eon59xxCtrl_type1_ver030_cc00.sfw",
                           [](int32_t l, const char*) {
                               s_alProgress << l;
                               return 0;
                           }),
                 0u);
        QCOMPARE(s_alProgress.first(), 0);
        QCOMPARE(s_alProgress.last(), 100);
        QCOMPARE(g_oVdaq.dwGetParam_i32(h, 210000, &lRegister), 0u);
        QCOMPARE(lRegister, (1 << 16) | 30);
        g_oVdaq.vClose(h);
        vUnbindVdaqLibrary();
    }

    // The firmware command of the main window through the firmware information
    // dialog and the folder chooser, on an Eon card with a stored folder and on
    // a Cyr card without one; both rescanned.
    void updateFromTheMainWindow()
    {
        QSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION))
            .setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), m_sFolder);
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort, 0);
        QVERIFY(!bAbort);

        struct Expected
        {
            int32_t lSerial;
            bool bAskFolder;
            QStringList asRows; // caption, value
        };
        const Expected aoCards[] = {
            {kEonSerial,
             false,
             {"Main Control Standard", "1.30", "Main Control Golden", "2.30", "Module A", "1.30 (Standard)",
              "Extension", "1.30 (Standard)", "Power", "1.30 (Standard)"}},
            {kCyrSerial,
             true,
             {"Main Control Standard", "1.30", "Main Control Golden", "2.30", "Module A", "1.30 (Standard)",
              "Extension", "1.30 (Standard)"}},
        };
        for (const Expected& o : aoCards) {
            CardInfo* poCard = cardBySerial(*poWindow, o.lSerial);
            QVERIFY(poCard && poCard->poTreeItem);
            QCOMPARE(rowValue(poCard->poTreeItem, "Main Control Standard"), QStringLiteral("1.23"));
            poWindow->poTree()->setCurrentItem(poCard->poTreeItem);
            if (o.bAskFolder)
                QSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION))
                    .remove(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH));
            driveUpgrade(m_sFolder);
            QPushButton* poButton = button(*poWindow, "&Firmware Upgrade");
            QVERIFY(poButton->isEnabled());
            poButton->click();
            QVERIFY2(m_bDialogDone, qPrintable(boxTitles().join(", ")));
            QVERIFY2(m_sUpgradeLog.contains("Finished sucessfully"), qPrintable(m_sUpgradeLog));
            // The chooser follows the information dialog, also with a stored folder.
            QCOMPARE(boxTitles().first(), QStringLiteral("Please select the directory containing the firmware files"));
            if (o.bAskFolder) {
                QCOMPARE(
                    QSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION))
                        .value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH))
                        .toString(),
                    m_sFolder);
            }
            // The rescan built new records and a new tree with the card's new versions.
            CardInfo* poAfter = cardBySerial(*poWindow, o.lSerial);
            QVERIFY(poAfter && poAfter->poTreeItem);
            for (int i = 0; i + 1 < o.asRows.size(); i += 2)
                QCOMPARE(rowValue(poAfter->poTreeItem, o.asRows[i]), o.asRows[i + 1]);
        }
    }

    // A card whose Golden image write fails: Control is written and shows,
    // Golden keeps its version, the blocks are not written back and the log
    // says so.
    void failedWriteOnTheSimulatedCard()
    {
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program("libvdaq_linux.so"), false), uint32_t(VDAQ_BIND_OK));
        g_oVdaq.dwSetParam_i32(0, 200122, 0);
        CardInfo oCard;
        oCard.lCardType = 0x095911;
        oCard.lSerialNumber = 9104;
        vSetCardText(oCard.pszDeviceName, "/dev/vdaq3");
        {
            CFwUpgrade oDialog(&oCard, m_sFolder);
            auto* poLog = oDialog.findChild<QTextEdit*>(QStringLiteral("m_poLog"));
            QVERIFY(poLog->toPlainText().contains("Golden:  [current 1.005-00]  [new 1.030-00] -> Update available"));
            oDialog.findChild<QPushButton*>(QStringLiteral("m_poButtonStart"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!oDialog.bRunning(), 10000);
            const QString sLog = poLog->toPlainText();
            QVERIFY2(sLog.contains("Update of one or more devices failed:") &&
                         sLog.contains("Error occurred (0x300)") && !sLog.contains("Updating Power Firmware"),
                     qPrintable(sLog));
        }
        const drv_handle h = g_oVdaq.hOpen("/dev/vdaq3");
        QVERIFY(h);
        int32_t lControl = 0;
        int32_t lGolden = 0;
        QCOMPARE(g_oVdaq.dwGetParam_i32(h, 210000, &lControl), 0u);
        QCOMPARE(g_oVdaq.dwGetParam_i32(h, 210001, &lGolden), 0u);
        QCOMPARE(lControl & 0xFFF, 30);
        QCOMPARE(lGolden & 0xFFF, 5);
        QByteArray baBase(188, '\0');
        QCOMPARE(g_oVdaq.dwReadConfig(h, CFG_BASE_INFO, baBase.data(), 188, nullptr), 0u);
        uint32_t dwControlInBlock = 0;
        std::memcpy(&dwControlInBlock, baBase.constData() + 56, 4);
        QCOMPARE(dwControlInBlock, 23u);
        g_oVdaq.vClose(h);
        vUnbindVdaqLibrary();
    }
};

QTEST_MAIN(TestFirmwareUpdateSim)
#include "test_firmware_update_sim.moc"
