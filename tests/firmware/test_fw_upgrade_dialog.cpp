// The upgrade dialog on a scripted driver: what it shows before a run, the
// run with its final messages, the boxes of a bad firmware folder and the
// manual file selection.
#include "FakeFirmwareDriver.h"
#include "ModalDriver.h"
#include "SfwFolder.h"

#include "control/core/CardInfo.h"
#include "control/firmware/update/CFwUpgrade.h"
#include "control/firmware/update/FirmwareComponent.h"
#include "control/firmware/update/FirmwareUpdateBase.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace FakeFirmwareDriver;

namespace {

constexpr uint32_t kEon59 = 0x095911;
constexpr uint32_t kTypeEon59Ctrl = 32;

void presetEonBlocks()
{
    QByteArray baBase(188, '\0');
    vPutWord(baBase, 56, 23);
    vPutWord(baBase, 60, 5);
    vPutWord(baBase, 76, 1);
    state().oBlocks[CFG_BASE_INFO] = baBase;
    state().oNotFitted << CFG_STARHUB_INFO << CFG_MODULE_INFO << CFG_MODULE_B_INFO;
}

QPushButton* button(QWidget& o, const char* szName)
{
    return o.findChild<QPushButton*>(QLatin1String(szName));
}

// Title and text of each box answered, title and name filters of each
// file dialog.
QList<QPair<QString, QString>> answered()
{
    QList<QPair<QString, QString>> ao;
    for (const ModalDriver::Seen& o : ModalDriver::seen())
        ao.append({o.sTitle, o.sText});
    return ao;
}

// Answers the next dialogs in order: a box by pressing the named button, a
// file dialog (answer starting with '/') by entering the path and accepting.
void answerInTurn(const QStringList& asAnswers)
{
    ModalDriver::clear();
    for (const QString& s : asAnswers) {
        if (s.startsWith(QLatin1Char('/')))
            ModalDriver::expectFile(s);
        else
            ModalDriver::expect(s);
    }
}

QString logText(QWidget& o)
{
    return o.findChild<QTextEdit*>(QStringLiteral("m_poLog"))->toPlainText();
}

} // namespace

class TestFwUpgradeDialog : public QObject
{
    Q_OBJECT

    CardInfo m_oCard;
    std::unique_ptr<QTemporaryDir> m_poDir;

    QString folder() const { return m_poDir->path(); }

    // A file to choose by hand, in the start folder of the file dialog under
    // a name the folder search does not look at.
    QString chosenFile(const QString& sWritten) const
    {
        const QString sPath = folder() + "/chosen.sfw";
        QFile::remove(sPath);
        return QFile::rename(sWritten, sPath) ? sPath : QString();
    }

    // Starts a run and waits for its final report.
    static void run(CFwUpgrade& oDialog)
    {
        QTest::mouseClick(button(oDialog, "m_poButtonStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!oDialog.bRunning(), 10000);
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        vInstall();
        presetEonBlocks();
        ModalDriver::clear();
        answered().clear();
        m_oCard = CardInfo();
        m_oCard.lCardType = int32_t(kEon59);
        m_oCard.lSerialNumber = 9101;
        vSetCardText(m_oCard.pszDeviceName, "/dev/vdaq0");
        m_poDir = std::make_unique<QTemporaryDir>();
    }

    // The newest file's header disagrees with its name: the search stops with
    // the mismatch box and does not fall back to the older file.
    void nameAndHeaderMismatchStopsTheSearch()
    {
        writeSfw(folder(), "Eon59xxCtrl", 1, 12, kTypeEon59Ctrl, 0, 0, 11);
        writeSfw(folder(), "Eon59xxCtrl", 1, 10, kTypeEon59Ctrl);
        presetEonBlocks();
        QByteArray& baBase = state().oBlocks[CFG_BASE_INFO];
        vPutWord(baBase, 56, 1);
        ModalDriver::expect("OK");
        CFwUpgrade oDialog(&m_oCard, folder());
        QTRY_COMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen()[0].sTitle, QStringLiteral("Firmware Version Mismatch"));
        QCOMPARE(ModalDriver::seen()[0].sText,
                 QStringLiteral("The firmware version from the file name does not match the firmware version from "
                                "the file's header.\nFirmware Version from file name: 12\nFirmware Version from "
                                "header: 11"));
        QVERIFY(!logText(oDialog).contains("Control: "));
        QVERIFY(logText(oDialog).contains("Firmware is up to date. No update needed."));
        QVERIFY(!button(oDialog, "m_poButtonStart")->isEnabled());
        QCOMPARE(oDialog.windowTitle(), QStringLiteral("Firmware Upgrade Eon.5911-x4 sn 09101"));
    }

    // Final messages of a run, and the power-cycle box only after success.
    void finalMessages_data()
    {
        QTest::addColumn<uint32_t>("dwMinDriver");
        QTest::addColumn<uint32_t>("dwWriteError");
        QTest::addColumn<QString>("sExpected");
        QTest::addColumn<bool>("bPowerCycleBox");
        QTest::newRow("success") << 0u << 0u << "Finished sucessfully" << true;
        QTest::newRow("driver too old") << 30000u << 0u
                                        << "Minimum driver version check failed. Please update the driver first. "
                                           "Firmware update aborted."
                                        << false;
        QTest::newRow("write fails") << 0u << 0x300u << "Update of one or more devices failed:\nError occurred (0x300)"
                                     << false;
    }
    void finalMessages()
    {
        QFETCH(uint32_t, dwMinDriver);
        QFETCH(uint32_t, dwWriteError);
        QFETCH(QString, sExpected);
        QFETCH(bool, bPowerCycleBox);
        writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl, dwMinDriver);
        if (dwWriteError)
            state().oWriteErrors.insert(CFG_FW_CONTROL, dwWriteError);
        CFwUpgrade oDialog(&m_oCard, folder());
        QVERIFY(logText(oDialog).contains("Control: [current 1.023-00]  [new 1.030-00] -> Update available"));
        QVERIFY(logText(oDialog).contains("Press Start button to do the update ..."));
        if (bPowerCycleBox)
            ModalDriver::expect("OK");
        run(oDialog);
        QVERIFY2(logText(oDialog).contains(sExpected), qPrintable(logText(oDialog)));
        QVERIFY(logText(oDialog).startsWith("Firmware update started..."));
        QVERIFY(oDialog.bUpdateStarted());
        QVERIFY(button(oDialog, "m_poButtonQuit")->isEnabled());
        QVERIFY(button(oDialog, "m_poButtonSave")->isEnabled());
        QVERIFY(!button(oDialog, "m_poButtonCancel")->isEnabled());
        if (bPowerCycleBox) {
            QTRY_COMPARE(ModalDriver::seen().size(), 1);
            QCOMPARE(ModalDriver::seen()[0].sTitle, QStringLiteral("Power cycle needed"));
            QCOMPARE(ModalDriver::seen()[0].sText,
                     QStringLiteral("Please turn the system off and on to load the new firmware."));
            // A finished update is not offered again.
            QTRY_VERIFY(!button(oDialog, "m_poButtonStart")->isEnabled());
        } else {
            QTest::qWait(50);
            QVERIFY(ModalDriver::seen().isEmpty());
        }
    }

    // A file that vanished between the search and the write is an error
    // that the log names; it is never reported as success.
    void unreadableFileAtWriteTime()
    {
        const QString sPath = writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        CFwUpgrade oDialog(&m_oCard, folder());
        QVERIFY(QFile::remove(sPath));
        run(oDialog);
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("Update of one or more devices failed:") && sLog.contains("(0xFFFF0030)") &&
                     sLog.contains(sPath) && !sLog.contains("Finished"),
                 qPrintable(sLog));
        QVERIFY(state().aoWrites.isEmpty());
    }

    // An unreadable block leaves its versions at 0: every file found is
    // offered and Start works; the block itself is never written back with
    // zeros over the card's own values.
    void unreadableBlockOffersTheFilesFound()
    {
        state().oReadErrors.insert(CFG_BASE_INFO, 0x401);
        writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        CFwUpgrade oDialog(&m_oCard, folder());
        const QString sLog = logText(oDialog);
        QVERIFY2(sLog.contains("could not be read completely (error 0x401") &&
                     sLog.contains("[current 1.000-00]  [new 1.030-00] -> Update available"),
                 qPrintable(sLog));
        QVERIFY(button(oDialog, "m_poButtonStart")->isEnabled());
        ModalDriver::expect("OK");
        button(oDialog, "m_poButtonStart")->click();
        QTRY_VERIFY_WITH_TIMEOUT(oDialog.bUpdateStarted() && !oDialog.bRunning(), 10000);
        QVERIFY(imageWrites().contains(CFG_FW_CONTROL));
        QVERIFY(lastWrite(CFG_BASE_INFO).isEmpty());
        QVERIFY2(logText(oDialog).contains("is left as it is"), qPrintable(logText(oDialog)));
    }

    // Ctrl+Alt+D: warning, file, question, then the run writes the older file.
    void manualSelectionOfAnOlderFile()
    {
        writeSfw(folder(), "Eon59xxCtrl", 1, 23, kTypeEon59Ctrl);
        const QString sOld = chosenFile(writeSfw(folder() + "/old", "Eon59xxCtrl", 1, 12, kTypeEon59Ctrl));
        CFwUpgrade oDialog(&m_oCard, folder());
        oDialog.show();
        QVERIFY(!button(oDialog, "m_poButtonStart")->isEnabled());
        answerInTurn({"Yes", sOld, "Yes", "OK"});
        QTest::keyClick(&oDialog, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(oDialog.bUpdateStarted() && !oDialog.bRunning(), 10000);
        QTRY_COMPARE(answered().size(), 4);
        const auto aoSeen = answered();
        QCOMPARE(aoSeen[0].first, QStringLiteral("Manual Firmware Selection"));
        QCOMPARE(aoSeen[1],
                 qMakePair(QStringLiteral("Select Firmware File"), QStringLiteral("Veltrona Firmware (*.sfw)")));
        QCOMPARE(aoSeen[2].first, QStringLiteral("Write Firmware"));
        QCOMPARE(aoSeen[2].second, QStringLiteral("Write firmware \"Eon59xxCtrl\" (Version 12) to device ?"));
        QCOMPARE(aoSeen[3].first, QStringLiteral("Power cycle needed"));
        QCOMPARE(imageWrites(), QList<uint32_t>{CFG_FW_CONTROL});
        QCOMPARE(dwWord(lastWrite(CFG_BASE_INFO), 56), 12u);
    }

    // A hand-chosen file that is damaged or meant for another card is refused
    // with its reason, and nothing is written.
    void manualSelectionRefused_data()
    {
        QTest::addColumn<uint32_t>("dwFirmwareType");
        QTest::addColumn<bool>("bDamage");
        QTest::addColumn<QString>("sReason");
        QTest::newRow("other family") << 33u << false << "Family mismatch error";
        // The reader's own reason: the header fields still fit the card.
        QTest::newRow("damaged") << kTypeEon59Ctrl << true << "file corrupted (checksum error)";
    }
    void manualSelectionRefused()
    {
        QFETCH(uint32_t, dwFirmwareType);
        QFETCH(bool, bDamage);
        QFETCH(QString, sReason);
        writeSfw(folder(), "Eon59xxCtrl", 1, 23, kTypeEon59Ctrl);
        const QString sFile = chosenFile(writeSfw(folder() + "/manual", "Eon59xxCtrl", 1, 40, dwFirmwareType));
        if (bDamage) {
            QFile oFile(sFile);
            QVERIFY(oFile.open(QIODevice::ReadWrite));
            oFile.seek(oFile.size() - 1);
            oFile.write("\x55");
            oFile.seek(30);
            oFile.write("\x01");
        }
        CFwUpgrade oDialog(&m_oCard, folder());
        oDialog.show();
        answerInTurn({"Yes", sFile, "OK"});
        QTest::keyClick(&oDialog, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(answered().size(), 3);
        QCOMPARE(answered()[2].first, QStringLiteral("Invalid Firmware"));
        QCOMPARE(answered()[2].second, QStringLiteral("Selected firmware can not be written:\n=> ") + sReason);
        QVERIFY(!oDialog.bUpdateStarted());
        QVERIFY(state().aoWrites.isEmpty());
    }

    // A card that cannot be opened offers no update.
    void cardCannotBeOpened()
    {
        state().bOpenFails = true;
        writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        CFwUpgrade oDialog(&m_oCard, folder());
        QCOMPARE(logText(oDialog), QStringLiteral("Could not open card..."));
        QVERIFY(!button(oDialog, "m_poButtonStart")->isEnabled());
        QVERIFY(!oDialog.poUpdater());
    }
};

QTEST_MAIN(TestFwUpgradeDialog)
#include "test_fw_upgrade_dialog.moc"
