// The series updaters on a scripted driver: what they read from the card's
// information blocks, which images they write in which order, what they
// write back into the blocks, and that every refusal leaves the card alone.
#include "FakeFirmwareDriver.h"
#include "SfwFolder.h"

#include "control/core/CardInfo.h"
#include "control/firmware/update/CurrentSeriesFirmwareUpdate.h"
#include "control/firmware/update/CyrFirmwareUpdate.h"
#include "control/firmware/update/EonFirmwareUpdate.h"
#include "control/firmware/update/FirmwareUpdateThread.h"
#include "control/firmware/update/FynFirmwareUpdate.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace FakeFirmwareDriver;
using Updater = CurrentSeriesFirmwareUpdate;

namespace {

constexpr uint32_t kEon59 = 0x095911;
constexpr uint32_t kCyr44 = 0x074411;
constexpr uint32_t kCyr66 = 0x076611;
constexpr uint32_t kCyr96 = 0x079611;
constexpr uint32_t kFyn33 = 0x0A3311;
constexpr uint32_t kInstalledControl = 23;
constexpr uint32_t kInstalledGolden = 5;
constexpr uint32_t kInstalledPower = 1;
constexpr uint32_t kInstalledStarhub = 2;
constexpr uint32_t kInstalledModule = 7;
constexpr uint32_t kInstalledMinDriver = 100;
constexpr uint32_t kCarried = 0xA5A5A5A5; // a word no rule touches

// Firmware type codes the folders carry.
constexpr uint32_t kTypeEon59Ctrl = 32;
constexpr uint32_t kTypeEonGold = 31;
constexpr uint32_t kTypeEonExt = 130;

uint32_t baseBytes(uint32_t dwType)
{
    return ((dwType >> 16) & 0xFF) == 10 ? 244 : 188;
}

uint32_t moduleBytes(uint32_t dwType)
{
    const FirmwareFamily* po = FirmwareFamilyTable::find(dwType);
    return po ? po->dwModuleBlockBytes : 0;
}

// The blocks of a card with everything fitted and the installed versions above.
void presetBlocks(uint32_t dwType)
{
    State& s = state();
    QByteArray baBase(int(baseBytes(dwType)), '\0');
    vPutWord(baBase, 16, kInstalledMinDriver);
    vPutWord(baBase, 56, kInstalledControl);
    vPutWord(baBase, 60, kInstalledGolden);
    vPutWord(baBase, 76, kInstalledPower);
    vPutWord(baBase, 100, kCarried);
    s.oBlocks[CFG_BASE_INFO] = baBase;
    QByteArray baHub(36, '\0');
    vPutWord(baHub, 16, kInstalledStarhub);
    vPutWord(baHub, 32, kCarried);
    s.oBlocks[CFG_STARHUB_INFO] = baHub;
    QByteArray baModule(int(moduleBytes(dwType)), '\0');
    vPutWord(baModule, 32, kInstalledModule);
    vPutWord(baModule, 12, kCarried);
    s.oBlocks[CFG_MODULE_INFO] = baModule;
    s.oBlocks[CFG_MODULE_B_INFO] = baModule;
}

} // namespace

class TestSeriesUpdaters : public QObject
{
    Q_OBJECT

    CardInfo m_oCard;
    drv_handle m_hDrv = 7;
    std::unique_ptr<QTemporaryDir> m_poDir;
    QStringList m_asPrinted;

    QString folder() const { return m_poDir->path(); }

    std::unique_ptr<Updater> make(uint32_t dwType)
    {
        m_oCard.lCardType = int32_t(dwType);
        std::unique_ptr<Updater> po;
        switch ((dwType >> 16) & 0xFF) {
        case 9:
            po = std::make_unique<EonFirmwareUpdate>(&m_hDrv, &m_oCard, folder());
            break;
        case 10:
            po = std::make_unique<FynFirmwareUpdate>(&m_hDrv, &m_oCard, folder());
            break;
        default:
            po = std::make_unique<CyrFirmwareUpdate>(&m_hDrv, &m_oCard, folder());
            break;
        }
        po->vSetPrinter([this](const QString& s) { m_asPrinted << s; });
        return po;
    }

    QString controlName(uint32_t dwType) const
    {
        return QString::fromLatin1(FirmwareFamilyTable::find(dwType)->pszControlName);
    }

private slots:
    void init()
    {
        vInstall();
        m_oCard = CardInfo();
        m_poDir = std::make_unique<QTemporaryDir>();
        m_asPrinted.clear();
    }

    // After writing only Golden the base block carries Golden's version and
    // minimum driver; Control and Power keep what the card had.
    void goldenOnlyWriteBack_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<uint32_t>("dwMarker");
        QTest::newRow("Eon") << kEon59 << 2u;
        QTest::newRow("Cyr") << kCyr44 << 4u;
        QTest::newRow("Fyn") << kFyn33 << 3u;
    }
    void goldenOnlyWriteBack()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(uint32_t, dwMarker);
        presetBlocks(dwType);
        writeSfw(folder(), controlName(dwType), 2, 9, 0, 1234);
        auto po = make(dwType);
        QVERIFY(po->needsUpdate());
        QCOMPARE(po->performUpdate(), 0u);
        QCOMPARE(imageWrites(), QList<uint32_t>{CFG_FW_GOLDEN});
        const QByteArray baBase = lastWrite(CFG_BASE_INFO);
        QCOMPARE(uint32_t(baBase.size()), baseBytes(dwType));
        QCOMPARE(dwWord(baBase, 0), dwMarker);
        QCOMPARE(dwWord(baBase, 60), 9u);
        QCOMPARE(dwWord(baBase, 16), 1234u);
        QCOMPARE(dwWord(baBase, 56), kInstalledControl);
        QCOMPARE(dwWord(baBase, 76), kInstalledPower);
        QCOMPARE(dwWord(baBase, 100), kCarried);
        QVERIFY(lastWrite(CFG_STARHUB_INFO).isEmpty());
        QVERIFY(lastWrite(CFG_MODULE_INFO).isEmpty());
        // The card holds version 9 now: nothing is left to write.
        QVERIFY(!po->needsUpdate());
    }

    // StarHub and module blocks: version, marker and the two minimums of the
    // file written, everything else carried through.
    void optionalBlocksWriteBack_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<uint32_t>("dwHubMarker");
        QTest::addColumn<uint32_t>("dwModuleMarker");
        QTest::addColumn<QString>("sExtension");
        QTest::addColumn<QString>("sModule");
        QTest::newRow("Eon 59") << kEon59 << 2u << 1u << "EonExtSH"
                                << "EonMod59";
        QTest::newRow("Cyr 44") << kCyr44 << 1u << 2u << "CyrExtSH8_EXTM"
                                << "CyrMod44";
        QTest::newRow("Fyn 33") << kFyn33 << 2u << 1u << "FynExtSH"
                                << "FynMod33";
    }
    void optionalBlocksWriteBack()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(uint32_t, dwHubMarker);
        QFETCH(uint32_t, dwModuleMarker);
        QFETCH(QString, sExtension);
        QFETCH(QString, sModule);
        presetBlocks(dwType);
        state().oNotFitted.insert(CFG_MODULE_B_INFO);
        writeSfw(folder(), sExtension, 1, 40, 0, 300, 20);
        writeSfw(folder(), sModule, 1, 41, 0, 301, 21);
        auto po = make(dwType);
        QCOMPARE(po->performUpdate(), 0u);
        QCOMPARE(imageWrites(), (QList<uint32_t>{CFG_FW_STARHUB, CFG_FW_MODULE}));
        QVERIFY(lastWrite(CFG_BASE_INFO).isEmpty());
        const QByteArray baHub = lastWrite(CFG_STARHUB_INFO);
        QCOMPARE(baHub.size(), 36);
        QCOMPARE(dwWord(baHub, 16), 40u);
        QCOMPARE(dwWord(baHub, 20), dwHubMarker);
        QCOMPARE(dwWord(baHub, 24), 300u);
        QCOMPARE(dwWord(baHub, 28), 20u);
        QCOMPARE(dwWord(baHub, 32), kCarried);
        const QByteArray baModule = lastWrite(CFG_MODULE_INFO);
        QCOMPARE(uint32_t(baModule.size()), moduleBytes(dwType));
        QCOMPARE(dwWord(baModule, 0), dwModuleMarker);
        QCOMPARE(dwWord(baModule, 4), 301u);
        QCOMPARE(dwWord(baModule, 8), 21u);
        QCOMPARE(dwWord(baModule, 32), 41u);
        QCOMPARE(dwWord(baModule, 12), kCarried);
    }

    // The second Eon module is written from its own block, not from a copy
    // of the first module's.
    void eonModuleBHasItsOwnBlock()
    {
        presetBlocks(kEon59);
        QByteArray baB = state().oBlocks[CFG_MODULE_B_INFO];
        vPutWord(baB, 12, 0x0B0B0B0B);
        vPutWord(baB, 32, 6);
        state().oBlocks[CFG_MODULE_B_INFO] = baB;
        writeSfw(folder(), "EonMod59", 1, 9, 0, 55, 3);
        auto po = make(kEon59);
        QVERIFY(po->statusText().contains("Module B:  [current 1.006-00]  [new 1.009-00] -> Update available"));
        QCOMPARE(po->performUpdate(), 0u);
        QCOMPARE(imageWrites(), (QList<uint32_t>{CFG_FW_MODULE, CFG_FW_MODULE_B}));
        const QByteArray baWrittenB = lastWrite(CFG_MODULE_B_INFO);
        QCOMPARE(dwWord(baWrittenB, 0), 1u);
        QCOMPARE(dwWord(baWrittenB, 32), 9u);
        QCOMPARE(dwWord(baWrittenB, 4), 55u);
        QCOMPARE(dwWord(baWrittenB, 12), 0x0B0B0B0Bu);
        QCOMPARE(dwWord(lastWrite(CFG_MODULE_INFO), 12), kCarried);
    }

    // Cyr feature bits follow the Control version the card will run.
    void cyrFeatureBits_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<uint32_t>("dwVersion");
        QTest::addColumn<uint32_t>("dwPreset32");
        QTest::addColumn<uint32_t>("dwWord28");
        QTest::addColumn<uint32_t>("dwWord32");
        QTest::newRow("74xx 30 keeps clear bit") << kCyr44 << 30u << 0u << 0u << 0u;
        QTest::newRow("74xx 30 keeps set bit") << kCyr44 << 30u << 4u << 0u << 4u;
        QTest::newRow("74xx 31 sets bit") << kCyr44 << 31u << 0x100u << 0u << 0x104u;
        QTest::newRow("66xx 15") << kCyr66 << 15u << 0u << 0u << 0u;
        QTest::newRow("66xx 16") << kCyr66 << 16u << 0u << 0x1000u << 0u;
        QTest::newRow("66xx 22") << kCyr66 << 22u << 0u << 0x1004u << 0u;
        QTest::newRow("96xx 31 no bits") << kCyr96 << 31u << 0u << 0u << 0u;
    }
    void cyrFeatureBits()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(uint32_t, dwVersion);
        QFETCH(uint32_t, dwPreset32);
        QFETCH(uint32_t, dwWord28);
        QFETCH(uint32_t, dwWord32);
        presetBlocks(dwType);
        QByteArray& baBase = state().oBlocks[CFG_BASE_INFO];
        vPutWord(baBase, 56, 1);
        vPutWord(baBase, 32, dwPreset32);
        writeSfw(folder(), controlName(dwType), 1, dwVersion, 0);
        auto po = make(dwType);
        QCOMPARE(po->performUpdate(), 0u);
        const QByteArray baWritten = lastWrite(CFG_BASE_INFO);
        QCOMPARE(dwWord(baWritten, 28), dwWord28);
        QCOMPARE(dwWord(baWritten, 32), dwWord32);
        QCOMPARE(dwWord(baWritten, 56), dwVersion);
    }

    // 518 means "not fitted": no status line, no write, even with a newer file.
    void partNotFitted_data()
    {
        QTest::addColumn<uint32_t>("dwInfo");
        QTest::addColumn<QString>("sFile");
        QTest::addColumn<QString>("sLabel");
        QTest::newRow("starhub") << uint32_t(CFG_STARHUB_INFO) << "EonExtSH"
                                 << "Starhub: ";
        QTest::newRow("module") << uint32_t(CFG_MODULE_INFO) << "EonMod59"
                                << "Module A:  ";
    }
    void partNotFitted()
    {
        QFETCH(uint32_t, dwInfo);
        QFETCH(QString, sFile);
        QFETCH(QString, sLabel);
        presetBlocks(kEon59);
        state().oNotFitted << dwInfo << CFG_MODULE_B_INFO;
        writeSfw(folder(), sFile, 1, 99, 0);
        writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        auto po = make(kEon59);
        QCOMPARE(po->dwReadResult(), 0u);
        QVERIFY(!po->statusText().contains(sLabel));
        QVERIFY(po->statusText().contains("Control: "));
        QCOMPARE(po->performUpdate(), 0u);
        QCOMPARE(imageWrites(), QList<uint32_t>{CFG_FW_CONTROL});
    }

    // Any other read error is kept and ends the reading: the blocks not read
    // leave their versions at 0, so the files found are written; a block
    // that was not read is never written back, it would go back as zeros.
    void blockReadErrorKeepsTheUnreadBlocks_data()
    {
        QTest::addColumn<uint32_t>("dwUnreadable");
        QTest::newRow("base block") << uint32_t(CFG_BASE_INFO);
        QTest::newRow("star-hub block") << uint32_t(CFG_STARHUB_INFO);
    }
    void blockReadErrorKeepsTheUnreadBlocks()
    {
        QFETCH(uint32_t, dwUnreadable);
        presetBlocks(kEon59);
        state().oReadErrors.insert(dwUnreadable, 0x401);
        writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        auto po = make(kEon59);
        QCOMPARE(po->dwReadResult(), 0x401u);
        QCOMPARE(po->performUpdate(), 0u);
        QCOMPARE(imageWrites(), QList<uint32_t>{CFG_FW_CONTROL});
        if (dwUnreadable == CFG_BASE_INFO)
            QVERIFY(lastWrite(CFG_BASE_INFO).isEmpty());
        else
            QCOMPARE(dwWord(lastWrite(CFG_BASE_INFO), 56), 30u);
    }

    // Every minimum check runs before the first write.
    void minimumChecks_data()
    {
        QTest::addColumn<uint32_t>("dwControlVersion"); // 0: no Control file
        QTest::addColumn<uint32_t>("dwControlMinDriver");
        QTest::addColumn<uint32_t>("dwHubMinDriver");
        QTest::addColumn<uint32_t>("dwHubMinControl");
        QTest::addColumn<uint32_t>("dwResult");
        // The StarHub image needs Control 30, which the same run writes first.
        QTest::newRow("hub needs the Control of this run") << 30u << 0u << 0u << 30u << 0u;
        QTest::newRow("hub needs Control 30, card keeps 23") << 0u << 0u << 0u << 30u << FWU_ERR_MIN_CONTROL;
        QTest::newRow("hub needs Control 30, run writes 29") << 29u << 0u << 0u << 30u << FWU_ERR_MIN_CONTROL;
        QTest::newRow("hub needs installed Control 23") << 0u << 0u << 0u << 23u << 0u;
        QTest::newRow("Control needs a newer driver") << 30u << 24001u << 0u << 0u << FWU_ERR_MIN_DRIVER;
        QTest::newRow("hub needs a newer driver") << 30u << 0u << 24001u << 0u << FWU_ERR_MIN_DRIVER;
        QTest::newRow("driver build exactly enough") << 30u << 24000u << 24000u << 0u << 0u;
    }
    void minimumChecks()
    {
        QFETCH(uint32_t, dwControlVersion);
        QFETCH(uint32_t, dwControlMinDriver);
        QFETCH(uint32_t, dwHubMinDriver);
        QFETCH(uint32_t, dwHubMinControl);
        QFETCH(uint32_t, dwResult);
        presetBlocks(kEon59);
        state().oNotFitted << CFG_MODULE_B_INFO;
        if (dwControlVersion)
            writeSfw(folder(), "Eon59xxCtrl", 1, dwControlVersion, kTypeEon59Ctrl, dwControlMinDriver);
        writeSfw(folder(), "EonExtSH", 1, 50, kTypeEonExt, dwHubMinDriver, dwHubMinControl);
        auto po = make(kEon59);
        QCOMPARE(po->performUpdate(), dwResult);
        if (dwResult != 0) {
            QVERIFY(state().aoWrites.isEmpty());
            return;
        }
        QList<uint32_t> adwExpected;
        if (dwControlVersion)
            adwExpected << CFG_FW_CONTROL;
        adwExpected << CFG_FW_STARHUB;
        QCOMPARE(imageWrites(), adwExpected);
    }

    // A failed write ends the run: later images and all blocks stay unwritten.
    void failedWriteStopsTheRun_data()
    {
        QTest::addColumn<uint32_t>("dwFailing");
        QTest::addColumn<QList<uint32_t>>("adwWritten");
        QTest::newRow("Control fails") << uint32_t(CFG_FW_CONTROL) << QList<uint32_t>{};
        QTest::newRow("Golden fails") << uint32_t(CFG_FW_GOLDEN) << QList<uint32_t>{CFG_FW_CONTROL};
        QTest::newRow("StarHub fails") << uint32_t(CFG_FW_STARHUB) << QList<uint32_t>{CFG_FW_CONTROL, CFG_FW_GOLDEN};
    }
    void failedWriteStopsTheRun()
    {
        QFETCH(uint32_t, dwFailing);
        QFETCH(QList<uint32_t>, adwWritten);
        presetBlocks(kEon59);
        state().oNotFitted << CFG_MODULE_B_INFO;
        state().oWriteErrors.insert(dwFailing, 0x300);
        writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        writeSfw(folder(), "Eon59xxCtrl", 2, 30, kTypeEonGold);
        writeSfw(folder(), "EonExtSH", 1, 30, kTypeEonExt);
        writeSfw(folder(), "EonMod59", 1, 30, 0);
        auto po = make(kEon59);
        QCOMPARE(po->performUpdate(), 0x300u);
        QCOMPARE(imageWrites(), adwWritten);
        QVERIFY(lastWrite(CFG_BASE_INFO).isEmpty());
        QVERIFY(lastWrite(CFG_STARHUB_INFO).isEmpty());
        QVERIFY(lastWrite(CFG_MODULE_INFO).isEmpty());
    }

    // A file found and checked that cannot be written as checked gives an
    // error with a log line, and nothing reaches the card.
    void fileUnusableAtWriteTime_data()
    {
        QTest::addColumn<QString>("sDamage");
        QTest::addColumn<uint32_t>("dwResult");
        QTest::newRow("removed") << "remove" << FWU_ERR_FILE_OPEN;
        QTest::newRow("now a folder") << "folder" << FWU_ERR_FILE_OPEN;
        QTest::newRow("emptied") << "empty" << FWU_ERR_FILE_READ;
        QTest::newRow("cut short") << "truncate" << FWU_ERR_FILE_CHANGED;
        QTest::newRow("replaced by another version") << "replace" << FWU_ERR_FILE_CHANGED;
    }
    void fileUnusableAtWriteTime()
    {
        QFETCH(QString, sDamage);
        QFETCH(uint32_t, dwResult);
        presetBlocks(kEon59);
        const QString sPath = writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        writeSfw(folder(), "Eon59xxCtrl", 2, 30, kTypeEonGold);
        auto po = make(kEon59);
        QVERIFY(po->needsUpdate());
        QFile oFile(sPath);
        if (sDamage == "remove") {
            QVERIFY(oFile.remove());
        } else if (sDamage == "folder") {
            QVERIFY(oFile.remove());
            QVERIFY(QDir().mkdir(sPath));
        } else if (sDamage == "empty") {
            QVERIFY(oFile.resize(0));
        } else if (sDamage == "truncate") {
            QVERIFY(oFile.resize(30));
        } else {
            QVERIFY(oFile.remove());
            const QString sOther = writeSfw(m_poDir->path() + "/other", "Eon59xxCtrl", 1, 31, kTypeEon59Ctrl);
            QVERIFY(QFile::copy(sOther, sPath));
        }
        QCOMPARE(po->performUpdate(), dwResult);
        QVERIFY(state().aoWrites.isEmpty());
        QCOMPARE(m_asPrinted.size(), 2);
        QCOMPARE(m_asPrinted[0], QStringLiteral("Updating Base Firmware..."));
        QVERIFY2(m_asPrinted[1].contains(sPath) && m_asPrinted[1].contains("Nothing was written"),
                 qPrintable(m_asPrinted[1]));
    }

    // Status lines: a file not newer than the card shows without the hint
    // and is not written; an empty folder shows the heading only.
    void statusText()
    {
        presetBlocks(kEon59);
        state().oNotFitted << CFG_MODULE_B_INFO;
        auto poEmpty = make(kEon59);
        QCOMPARE(poEmpty->statusText(), QStringLiteral("Firmware version Status:\n"));
        QVERIFY(!poEmpty->needsUpdate());

        writeSfw(folder(), "Eon59xxCtrl", 1, kInstalledControl, kTypeEon59Ctrl);
        writeSfw(folder(), "Eon59xxCtrl", 2, 6, kTypeEonGold);
        writeSfw(folder(), "EonExtSH", 1, 3, kTypeEonExt);
        writeSfw(folder(), "EonMod59", 1, 8, 0);
        writeSfw(folder(), "EonPower", 1, 1, 0);
        auto po = make(kEon59);
        QCOMPARE(po->statusText(), QStringLiteral("Firmware version Status:\n"
                                                  "Control: [current 1.023-00]  [new 1.023-00]\n"
                                                  "Golden:  [current 1.005-00]  [new 1.006-00] -> Update available\n"
                                                  "Module A:  [current 1.007-00]  [new 1.008-00] -> Update available\n"
                                                  "Power:   [current 1.001-00]  [new 1.001-00]\n"
                                                  "Starhub: [current 1.002-00]  [new 1.003-00] -> Update available\n"));
        QCOMPARE(po->performUpdate(), 0u);
        QCOMPARE(imageWrites(), (QList<uint32_t>{CFG_FW_GOLDEN, CFG_FW_STARHUB, CFG_FW_MODULE}));
        QCOMPARE(m_asPrinted, (QStringList{"Updating Golden Firmware...",
                                           "Updating Extension Firmware (this will take several minutes)...",
                                           "Updating Module A Firmware..."}));
    }

    // A file chosen by hand is written even when it is older than the card's.
    void manualOlderFileIsWritten()
    {
        presetBlocks(kEon59);
        const QString sPath = writeSfw(m_poDir->path() + "/manual", "Eon59xxCtrl", 1, 12, kTypeEon59Ctrl);
        auto po = make(kEon59);
        QVERIFY(!po->needsUpdate());
        QString sDescription;
        QCOMPARE(po->checkManualFile(sPath, 0, kTypeEon59Ctrl, SfwWriter::currentVersionWord(12), 0, 0, sDescription),
                 0u);
        QCOMPARE(sDescription, QStringLiteral("\"Eon59xxCtrl\" (Version 12)"));
        QVERIFY(po->needsUpdate());
        QCOMPARE(po->performUpdate(), 0u);
        QCOMPARE(imageWrites(), QList<uint32_t>{CFG_FW_CONTROL});
        QCOMPARE(dwWord(lastWrite(CFG_BASE_INFO), 56), 12u);
        QVERIFY(!po->components().poGet(FW_COMP_CONTROL)->manual);
    }

    void manualFileReasons_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<uint32_t>("dwFirmwareType");
        QTest::addColumn<uint32_t>("dwMinDriver");
        QTest::addColumn<uint32_t>("dwMinBase");
        QTest::addColumn<bool>("bHubFitted");
        QTest::addColumn<uint32_t>("dwReason");
        QTest::addColumn<QString>("sDescription");
        QTest::newRow("Control of the family")
            << kEon59 << 32u << 0u << 0u << true << 0u << "\"Eon59xxCtrl\" (Version 40)";
        QTest::newRow("golden") << kEon59 << 31u << 0u << 0u << true << 0u << "\"EonGoldCtrl\" (Version 40)";
        QTest::newRow("extension") << kEon59 << 130u << 0u << 0u << true << 0u << "\"EonExtSH\" (Version 40)";
        QTest::newRow("extension not fitted") << kEon59 << 130u << 0u << 0u << false << 1u << "";
        QTest::newRow("unknown type code") << kEon59 << 999u << 0u << 0u << true << 1u << "";
        QTest::newRow("other series") << kEon59 << 22u << 0u << 0u << true << 1u << "";
        QTest::newRow("other family Control") << kEon59 << 33u << 0u << 0u << true << 8u << "";
        QTest::newRow("other family module") << kEon59 << 275u << 0u << 0u << true << 8u << "";
        QTest::newRow("driver too old") << kEon59 << 32u << 24001u << 0u << true << 2u << "";
        QTest::newRow("driver exactly enough")
            << kEon59 << 32u << 24000u << 0u << true << 0u << "\"Eon59xxCtrl\" (Version 40)";
        QTest::newRow("Control too old") << kEon59 << 31u << 0u << 24u << true << 4u << "";
        QTest::newRow("Cyr 96xx takes the shared code")
            << kCyr96 << 24u << 0u << 0u << true << 0u << "\"Cyr96xxCtrl\" (Version 40)";
        QTest::newRow("Cyr 66xx") << kCyr66 << 24u << 0u << 0u << true << 0u << "\"Cyr66xxCtrl\" (Version 40)";
        QTest::newRow("Cyr 44xx refuses 66xx") << kCyr44 << 24u << 0u << 0u << true << 8u << "";
    }
    void manualFileReasons()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(uint32_t, dwFirmwareType);
        QFETCH(uint32_t, dwMinDriver);
        QFETCH(uint32_t, dwMinBase);
        QFETCH(bool, bHubFitted);
        QFETCH(uint32_t, dwReason);
        QFETCH(QString, sDescription);
        presetBlocks(dwType);
        if (!bHubFitted)
            state().oNotFitted << CFG_STARHUB_INFO;
        auto po = make(dwType);
        QString sOut = "stale";
        QCOMPARE(po->checkManualFile("/x.sfw", 0, dwFirmwareType, SfwWriter::currentVersionWord(40), dwMinDriver,
                                     dwMinBase, sOut),
                 dwReason);
        QCOMPARE(sOut, sDescription);
        QCOMPARE(po->needsUpdate(), dwReason == 0);
    }

    // Whole-run progress over two images: 0 to 50 during the first, 50 to
    // 100 during the second; the driver is always told to go on.
    void progressOverTwoImages()
    {
        presetBlocks(kEon59);
        state().oNotFitted << CFG_MODULE_B_INFO;
        writeSfw(folder(), "Eon59xxCtrl", 1, 30, kTypeEon59Ctrl);
        writeSfw(folder(), "Eon59xxCtrl", 2, 30, kTypeEonGold);
        auto po = make(kEon59);
        QList<double> adProgress;
        uint32_t dwFinal = 0xFFFFFFFF;
        QMutex oMutex;
        {
            FirmwareUpdateThread oWorker(po.get(), m_hDrv);
            QCOMPARE(FirmwareUpdateThread::poRunning(), &oWorker);
            connect(
                &oWorker, &CJobThread::sigSendJobInfo, &oWorker,
                [&](JOBINFO* pst) {
                    QMutexLocker oLock(&oMutex);
                    if (pst->bDone)
                        dwFinal = pst->dwValue;
                    else
                        adProgress << pst->dProgress;
                    vFreeJobInfo(pst);
                },
                Qt::DirectConnection);
            oWorker.start();
            QVERIFY(oWorker.wait(10000));
        }
        QCOMPARE(FirmwareUpdateThread::poRunning(), nullptr);
        QCOMPARE(dwFinal, 0u);
        QCOMPARE(adProgress, (QList<double>{0, 25, 50, 50, 75, 100}));
        QCOMPARE(state().alCallbackAnswers, (QList<int32_t>{0, 0, 0, 0, 0, 0}));
        // Without a worker the callback reports nothing and lets the driver go on.
        QCOMPARE(FirmwareUpdateThread::ProgressCallback(40, nullptr), 0);
    }
};

QTEST_MAIN(TestSeriesUpdaters)
#include "test_series_updaters.moc"
