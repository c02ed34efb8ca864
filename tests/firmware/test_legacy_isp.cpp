// The kernel channel, the ISP chain and the boot EEPROM of the older cards on
// the simulated driver: both ways of building the channel, chain scans and
// their failures, version reads, programming with verification, the wait
// rules, the JTAG sequence and the EEPROM's checksum, read, write and verify.
#include "LegacyFixture.h"

#include "control/core/CardSeries.h"
#include "control/driver/CKernelHandleLinux.h"
#include "control/driver/KernelRegisterBatch.h"
#include "control/driver/KernelTransport.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/format/FirmwareImage.h"
#include "control/firmware/legacy/CEEPromBootPLX.h"
#include "control/firmware/legacy/IspChain.h"
#include "control/firmware/legacy/IspDeviceFamily.h"
#include "control/firmware/legacy/IspDeviceTable.h"
#include "control/firmware/legacy/IspProgrammer.h"
#include "control/firmware/legacy/LegacyFirmwareUpgrade.h"

#include <QElapsedTimer>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using vdaqctrlcenter::CKernelHandleLinux;
using namespace LegacyFixture;

namespace {

// A card opened through the driver library with its kernel channel.
struct OpenCard
{
    drv_handle hDrv = 0;
    std::unique_ptr<CKernelHandleLinux> poKernel;

    explicit OpenCard(int lDevice)
    {
        hDrv = g_oVdaq.hOpen(QByteArray("/dev/vdaq" + QByteArray::number(lDevice)).constData());
        int32_t lType = 0;
        g_oVdaq.dwGetParam_i32(hDrv, 2000, &lType);
        poKernel.reset(
            CKernelHandleLinux::poForOpenCard(hDrv, CardSeries::lKernelGeneration(CardSeries::lSeries(lType))));
    }
    ~OpenCard()
    {
        poKernel.reset();
        if (hDrv)
            g_oVdaq.vClose(hDrv);
    }
};

// The channel by name, keeping every register list it sends.
class RecordingKernel : public CKernelHandleLinux
{
public:
    struct List
    {
        std::vector<uint32_t> adwCommands, adwOffsets, adwData;
    };
    std::vector<List> aoLists;

    uint32_t KernelReadWriteList(const uint32_t* pdwCommands, const uint32_t* pdwOffsets, uint32_t* pdwData,
                                 uint32_t dwLength, uint32_t dwCount) override
    {
        aoLists.push_back(List{
            {pdwCommands, pdwCommands + dwCount}, {pdwOffsets, pdwOffsets + dwCount}, {pdwData, pdwData + dwCount}});
        return CKernelHandleLinux::KernelReadWriteList(pdwCommands, pdwOffsets, pdwData, dwLength, dwCount);
    }
};

// The channel by name with one register whose reads fail after a number of
// good ones; it counts the bridge writes.
class FailingKernel : public CKernelHandleLinux
{
public:
    uint32_t dwFailCommand = 0;
    uint32_t dwFailOffset = 0;
    int lGoodReads = 0;
    int lBridgeWrites = 0;

    uint32_t KernelReadSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t& dwValue) override
    {
        if (dwCommand == dwFailCommand && dwOffset == dwFailOffset && lGoodReads-- <= 0) {
            dwValue = 0;
            return EIO;
        }
        return CKernelHandleLinux::KernelReadSingle(dwCommand, dwOffset, dwValue);
    }
    uint32_t KernelWriteSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue) override
    {
        lBridgeWrites += dwCommand == 2 ? 1 : 0;
        return CKernelHandleLinux::KernelWriteSingle(dwCommand, dwOffset, dwValue);
    }
};

// TMS and TDI of the clocks a register list plays, as "0"/"1" texts.
void decode(const RecordingKernel::List& o, int lType, QString& sTms, QString& sTdi)
{
    sTms.clear();
    sTdi.clear();
    uint32_t dwPending = 0;
    for (size_t i = 0; i < o.adwCommands.size(); ++i) {
        if (o.adwCommands[i] != 4)
            continue;
        const uint32_t v = o.adwData[i];
        if (o.adwOffsets[i] == 516) {
            dwPending = (v & 0xF) - 1;
            continue;
        }
        const uint32_t dwBits = lType == 2 ? (v >> 12) & 7 : (dwPending ? dwPending : 8);
        const uint32_t dwTms = lType == 2 ? (v >> 6) & 0xF : (v >> 8) & 0xFF;
        for (uint32_t b = 0; b < dwBits; ++b) {
            sTms += QLatin1Char((dwTms >> b) & 1 ? '1' : '0');
            sTdi += QLatin1Char((v >> b) & 1 ? '1' : '0');
        }
        dwPending = 0;
    }
}

QString bitsOf(uint32_t dw, int lFrom, int lCount)
{
    QString s;
    for (int i = lFrom; i < lFrom + lCount; ++i)
        s += QLatin1Char((dw >> i) & 1 ? '1' : '0');
    return s;
}

// A register through the channel's single read; the value, or ~0 when the read failed.
uint32_t reg(vdaqctrlcenter::CKernelHandleBase& oKernel, uint32_t dwCommand, uint32_t dwOffset)
{
    uint32_t dwValue = 0;
    return oKernel.KernelReadSingle(dwCommand, dwOffset, dwValue) == 0 ? dwValue : ~0u;
}

SfwRecord drRecord(uint32_t dwBits, uint32_t dwOut)
{
    SfwRecord o;
    o.dwCommand = 3;
    o.dwBitLength = dwBits;
    o.bDataOut = true;
    o.adwDataOut = {dwOut, 0};
    return o;
}

FirmwareImage* loadRecords(const QString& sName, uint32_t dwDevice, const std::vector<SfwRecord>& aoRecords)
{
    SfwWriter oWriter(SfwWriter::Fixed);
    oWriter.setTargetDevice(dwDevice);
    for (const SfwRecord& o : aoRecords)
        oWriter.addRecord(SfwWriter::ListA, o);
    const QString sPath = TestPaths::tempDir() + QLatin1Char('/') + sName;
    oWriter.writeFile(QFile::encodeName(sPath).toStdString());
    FirmwareImage* poImage = nullptr;
    loadFirmwareImage(QFile::encodeName(sPath).constData(), poImage);
    return poImage;
}

// Outcomes of requests to a faulty device end, as a child process reports them.
enum ChildResult
{
    CHILD_OK = 0,
    CHILD_NOT_OPENED = 10,
    CHILD_SECOND_ANSWERED,
    CHILD_THIRD_SHIFTED,
    CHILD_SLOW
};

// Runs in a child with SIGPIPE at its default (ending the process): opens
// the device (the one request the device answers), then asks twice more.
// Neither later request may end the process, hang, or take an answer that is
// not its own.
[[noreturn]] void vChildRequests(int lCard)
{
    std::signal(SIGPIPE, SIG_DFL);
    CKernelHandleLinux oKernel;
    const QByteArray baName = "/dev/vdaq" + QByteArray::number(lCard);
    if (!oKernel.KernelOpen(baName.constData(), "fault", 1, false))
        ::_exit(CHILD_NOT_OPENED);
    QElapsedTimer oTimer;
    oTimer.start();
    uint32_t dwInterface = 0, dw64 = 0;
    const uint32_t dwVersion = oKernel.KernelGetVersion(&dwInterface, &dw64);
    const uint32_t dwBuffers = oKernel.dwKernelGetMaxDMABuffers();
    // Both from a device that misbehaves from the second request on: no
    // answer counts (the version would be the device's, 64 buffers its own).
    if (dwVersion != 0)
        ::_exit(CHILD_SECOND_ANSWERED);
    if (dwBuffers != 0)
        ::_exit(CHILD_THIRD_SHIFTED);
    ::_exit(oTimer.elapsed() < 5000 ? CHILD_OK : CHILD_SLOW);
}

} // namespace

class TestLegacyIsp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString sScenario = TestPaths::useScenario(scenario(), QStringLiteral("legacy.json"));
        QVERIFY(!sScenario.isEmpty());
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program("libvdaq_linux.so"), false), uint32_t(VDAQ_BIND_OK));
        g_oVdaq.dwSetParam_i32(0, 200122, 0);
    }

    void cleanupTestCase() { vUnbindVdaqLibrary(); }

    void boardNumber_data()
    {
        QTest::addColumn<QString>("sName");
        QTest::addColumn<int>("lBoard");
        QTest::newRow("local card") << "/dev/vdaq12" << 12;
        QTest::newRow("no digits") << "/dev/vdaq" << 0;
        QTest::newRow("first run only") << "sync3x45" << 3;
        QTest::newRow("empty") << "" << 0;
    }
    void boardNumber()
    {
        QFETCH(QString, sName);
        QFETCH(int, lBoard);
        QCOMPARE(CKernelHandleLinux::lBoardNumber(sName.toLatin1().constData()), lBoard);
    }

    // Opening by device name: board 0 without digits, one normal connection
    // at a time, limited connections beside it, no device for a board that
    // is not there.
    void kernelOpen()
    {
        CKernelHandleLinux oFirst;
        QCOMPARE(oFirst.GetBoardCount(1), 21);
        QVERIFY(oFirst.KernelOpen("/dev/vdaq", "Ark", 1, false));
        QCOMPARE(oFirst.lOpenStatus(), int(CKernelHandleLinux::OPEN_OK));
        QVERIFY(QByteArray(oFirst.GetDevicePath()).endsWith("/0"));
        uint32_t dwInterface = 0, dw64 = 0;
        QCOMPARE(oFirst.KernelGetVersion(&dwInterface, &dw64), (5u << 24) | (4u << 16) | 2210u);
        QCOMPARE(dw64, 1u);
        QCOMPARE(reg(oFirst, 1, 108), 0x80001000u);
        uint32_t dwValue = 1;
        QCOMPARE(oFirst.KernelReadSingle(7, 108, dwValue), uint32_t(EINVAL)); // no such command: nothing sent
        QCOMPARE(dwValue, 0u);

        CKernelHandleLinux oSecond;
        QVERIFY(!oSecond.KernelOpen("/dev/vdaq0", "Ark", 1, false));
        QCOMPARE(oSecond.lOpenStatus(), int(CKernelHandleLinux::OPEN_IN_USE));
        QVERIFY(!oSecond.GetKernelConnection());

        // A limited connection answers DMA and event requests itself: the
        // device would refuse them.
        CKernelHandleLinux oLimited;
        QVERIFY(oLimited.KernelOpen("/dev/vdaq0", "Ark", 1, true));
        QCOMPARE(oLimited.KernelEventInit(), 0u);
        QCOMPARE(oLimited.GetKernelConnection()->hEvent, 0);
        QCOMPARE(reg(oLimited, 1, 108), 0x80001000u);

        oFirst.KernelClose();
        QVERIFY(oSecond.KernelOpen("/dev/vdaq0", "Ark", 1, false));

        // The connection's event: set, it is taken at once; never set, the
        // wait ends after the channel's time-out.
        QCOMPARE(oSecond.KernelEventInit(), 0u);
        QVERIFY(oSecond.GetKernelConnection()->hEvent > 0);
        oSecond.KernelEventSignal();
        QVERIFY(oSecond.KernelEventWait());
        vdaqctrlcenter::KernelTransport::vSetReplyTimeoutMs(100);
        QVERIFY(!oSecond.KernelEventWait());
        vdaqctrlcenter::KernelTransport::vSetReplyTimeoutMs(0); // the environment's or the default again

        CKernelHandleLinux oMissing;
        QVERIFY(!oMissing.KernelOpen("/dev/vdaq99", "none", 1, false));
        QCOMPARE(oMissing.lOpenStatus(), int(CKernelHandleLinux::OPEN_NO_DEVICE));
        QVERIFY(!oMissing.KernelOpen("/dev/vdaq0", "none", 2, false));
        QCOMPARE(oMissing.lOpenStatus(), int(CKernelHandleLinux::OPEN_NO_DEVICE));
    }

    // From the library's kernel handle of an open card; a card of the newer
    // series has none and the channel then does nothing.
    void channelOfOpenCard()
    {
        OpenCard oArk(ARK);
        QVERIFY(oArk.poKernel->GetKernelConnection()->hDevice > 0);
        QCOMPARE(oArk.poKernel->lKind(), 1);
        QCOMPARE(reg(*oArk.poKernel, 1, 12), 0x007F0000u);
        vdaqctrlcenter::KernelRegisterBatch oBatch(oArk.poKernel.get());
        oBatch.vAppend(2, 200, 0x1234);
        oBatch.vAppend(1, 200, 0);
        oBatch.vAppend(1, 12, 0);
        QCOMPARE(oBatch.dwExecute(), 0u);
        QCOMPARE(oBatch.dwResult(2), 0x1234u);
        QCOMPARE(oBatch.dwResult(3), 0x007F0000u);

        OpenCard oEon(EON);
        QVERIFY(oEon.hDrv);
        QCOMPARE(oEon.poKernel->lKind(), 2);
        QVERIFY(oEon.poKernel->GetKernelConnection()->hDevice <= 0);
        uint32_t dwValue = 1;
        QCOMPARE(oEon.poKernel->KernelReadSingle(1, 108, dwValue), uint32_t(EBADF));
        QCOMPARE(dwValue, 0u);
    }

    // A device end that closes, stalls or answers twice: every later request
    // ends with an error code, soon, in a process that SIGPIPE would end.
    void deviceEndFaults_data()
    {
        QTest::addColumn<int>("lCard");
        QTest::newRow("closes") << int(ARK_CLOSES_AFTER_ONE);
        QTest::newRow("stalls") << int(ARK_STALLS_AFTER_ONE);
        QTest::newRow("answers twice") << int(ARK_OVER_ANSWERS_AFTER_ONE);
    }
    void deviceEndFaults()
    {
        QFETCH(int, lCard);
        qputenv("VDAQ_KERNEL_TIMEOUT_MS", "300");
        const pid_t lChild = ::fork();
        if (lChild == 0)
            vChildRequests(lCard);
        qunsetenv("VDAQ_KERNEL_TIMEOUT_MS");
        QVERIFY(lChild > 0);
        int lStatus = 0;
        QElapsedTimer oTimer;
        oTimer.start();
        pid_t lDone = 0;
        while ((lDone = ::waitpid(lChild, &lStatus, WNOHANG)) == 0 && oTimer.elapsed() < 20000)
            QThread::msleep(20);
        if (lDone == 0) {
            ::kill(lChild, SIGKILL);
            ::waitpid(lChild, &lStatus, 0);
            QFAIL("the requests still wait after 20 s");
        }
        QVERIFY2(!WIFSIGNALED(lStatus), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(lStatus))));
        QCOMPARE(WEXITSTATUS(lStatus), int(CHILD_OK));
    }

    // The simulated parts decode their own instructions: a BYPASS code in the
    // program's table that is another instruction of the part lengthens the
    // chain, and a version read through it comes back wrong.
    void wrongBypassShows_data()
    {
        QTest::addColumn<uint>("dwBypass");
        QTest::addColumn<bool>("bRight");
        QTest::newRow("BYPASS") << 0xFFu << true;
        QTest::newRow("a code the part does not decode") << 0x42u << true;
        QTest::newRow("EXTEST") << 0x00u << false;
        QTest::newRow("SAMPLE/PRELOAD") << 0x1Cu << false;
        QTest::newRow("IDCODE") << 0x16u << false;
        QTest::newRow("a programming instruction") << 0x06u << false;
    }
    void wrongBypassShows()
    {
        QFETCH(uint, dwBypass);
        QFETCH(bool, bRight);
        OpenCard oCard(ARK);
        LegacyFirmwareUpgrade oUpgrade(oCard.poKernel.get(), 0x00010002);
        QVERIFY(oUpgrade.bReady());
        IspChain& oChain = *oUpgrade.poChain();
        IspChainMember& oClock = oChain.oMember(oChain.lIndexOf(ISP_POS_CLOCK));
        QCOMPARE(oClock.dwCode, 30u);
        IspDeviceRow oRow = *oClock.poRow;
        oRow.dwBypass = dwBypass;
        oClock.poRow = &oRow;
        // The Control FPGA is first in the chain: the clock's register lies
        // between it and TDO.
        QCOMPARE(oChain.dwReadDeviceVersion(ISP_POS_CONTROL) == word(3, 12), bRight);
    }

    // A failing data read of one EEPROM word fails the whole read.
    void eepromReadFails()
    {
        OpenCard oCard(ARK_EEPROM_READ_FAILS);
        vdaqctrlcenter::CEEPromBootPLX oEEProm(oCard.poKernel.get());
        uint32_t adwImage[128];
        QVERIFY(!oEEProm.Read(adwImage));
        QCOMPARE(reg(*oCard.poKernel, 1, 108), 0x80001000u);
    }

    // The interface reset writes the bridge registers back only when every
    // one of them was read.
    void bridgeReadFails()
    {
        FailingKernel oKernel;
        QVERIFY(oKernel.KernelOpen("/dev/vdaq15", "Ark", 1, false));
        oKernel.dwFailCommand = 1;
        oKernel.dwFailOffset = 244;
        LegacyFirmwareUpgrade oUpgrade(&oKernel, 0x00010002);
        QVERIFY(!oUpgrade.bReady());
        QVERIFY2(oUpgrade.sMessage().startsWith("The kernel channel to the card failed: "),
                 qPrintable(oUpgrade.sMessage()));
        QCOMPARE(oKernel.lBridgeWrites, 0);
    }

    // A completion poll that cannot read the flag is a failed write, and the
    // bridge registers are restored.
    void eepromPollFails()
    {
        FailingKernel oKernel;
        QVERIFY(oKernel.KernelOpen("/dev/vdaq15", "Ark", 1, false));
        vdaqctrlcenter::CEEPromBootPLX oEEProm(&oKernel);
        uint32_t adwImage[128];
        QVERIFY(oEEProm.Read(adwImage));
        oKernel.dwFailCommand = 5;
        oKernel.dwFailOffset = 76;
        oKernel.lGoodReads = 20;
        QVERIFY(!oEEProm.Write(adwImage));
        QCOMPARE(reg(oKernel, 1, 12), 0x007F0000u);
        QCOMPARE(reg(oKernel, 1, 108), 0x80001000u);
    }

    void identificationMask()
    {
        QCOMPARE(IspDeviceTable::poMatch(0x81809043)->dwCode, 30u);
        QCOMPARE(IspDeviceTable::poMatch(0x01809043)->dwCode, 30u);
        QVERIFY(!IspDeviceTable::poMatch(0x01809044));
        // A2F200's mask also ignores bit 25.
        QCOMPARE(IspDeviceTable::poMatch(0x07A131CF)->dwCode, 100u);
        QCOMPARE(QString(IspDeviceTable::szName(111)), QString("MT25QX512"));
    }

    // What construction makes of each chain.
    void chainScan_data()
    {
        QTest::addColumn<int>("lCard");
        QTest::addColumn<bool>("bReady");
        QTest::addColumn<QString>("sMessage");
        QTest::addColumn<QList<int>>("alCodes");
        QTest::addColumn<int>("lSignature");
        QTest::newRow("Ark") << int(ARK) << true << "no error" << QList<int>{20, 60, 30, 11} << 0;
        QTest::newRow("Bex on interface 3")
            << int(BEX_INTERFACE_3) << true << "no error" << QList<int>{20, 60, 30, 70, 70} << 64;
        QTest::newRow("revision nibble masked")
            << int(ARK_REVISED_CLOCK) << true << "no error" << QList<int>{20, 30} << 0;
        QTest::newRow("empty chain") << int(ARK_EMPTY_CHAIN) << false
                                     << "ISP chain isn't continuous. Check empty module slots for connections."
                                     << QList<int>{} << 0;
        QTest::newRow("broken chain") << int(ARK_BROKEN_CHAIN) << false
                                      << "ISP chain isn't continuous. Check empty module slots for connections."
                                      << QList<int>{} << 0;
        QTest::newRow("unknown device") << int(ARK_UNKNOWN_DEVICE) << false
                                        << "unknown device type found in ISP chain, please update the program"
                                        << QList<int>{20, 0} << 0;
        QTest::newRow("bad signature") << int(ARK_BAD_SIGNATURE) << false << "Invalid Config Signature found."
                                       << QList<int>{} << 4032;
    }
    void chainScan()
    {
        QFETCH(int, lCard);
        QFETCH(bool, bReady);
        QFETCH(QString, sMessage);
        QFETCH(QList<int>, alCodes);
        QFETCH(int, lSignature);
        OpenCard oCard(lCard);
        uint32_t dwSignature = 99;
        LegacyFirmwareUpgrade oUpgrade(oCard.poKernel.get(), 0x00010002, &dwSignature);
        QCOMPARE(oUpgrade.bReady(), bReady);
        QCOMPARE(oUpgrade.sMessage(), sMessage);
        QCOMPARE(int(dwSignature), lSignature);
        QList<int> alSeen;
        if (IspChain* poChain = oUpgrade.poChain()) {
            for (int i = 0; i < poChain->lCount(); ++i)
                alSeen << int(poChain->oMember(i).dwCode);
        }
        QCOMPARE(alSeen, alCodes);
    }

    // User codes by position; the construction reads them as the current words.
    void versionReads()
    {
        OpenCard oCard(ARK);
        LegacyFirmwareUpgrade oUpgrade(oCard.poKernel.get(), 0x00010002);
        QVERIFY(oUpgrade.bReady());
        QCOMPARE(oUpgrade.dwCurrent(LegacyFirmwareUpgrade::CONTROL), word(3, 12));
        QCOMPARE(oUpgrade.dwCurrent(LegacyFirmwareUpgrade::CLOCK), word(2, 5));
        QCOMPARE(oUpgrade.dwCurrent(LegacyFirmwareUpgrade::MODULE_A), word(1, 3));
        QVERIFY(!oUpgrade.bPresent(LegacyFirmwareUpgrade::MODULE_B));
        QCOMPARE(oUpgrade.poChain()->dwReadDeviceVersion(ISP_POS_CONFIG_MEMORY), word(3, 12));
        QCOMPARE(oUpgrade.poChain()->dwReadDeviceVersion(ISP_POS_MODULE_B), IspChain::kNoVersion);

        OpenCard oBex(BEX_INTERFACE_3);
        LegacyFirmwareUpgrade oBexUpgrade(oBex.poKernel.get(), 0x00010002);
        QCOMPARE(oBexUpgrade.dwCurrent(LegacyFirmwareUpgrade::CONTROL), word(13, 12));
        QCOMPARE(oBexUpgrade.dwCurrent(LegacyFirmwareUpgrade::MODULE_B), word(1, 3));
    }

    // Programming with read-back: a sound file, a device that does not
    // verify (10, the failing record named), a file for another device (8),
    // on both interface generations and with both capture rules.
    void programDevice_data()
    {
        QTest::addColumn<int>("lCard");
        QTest::addColumn<int>("lPosition");
        QTest::addColumn<int>("lDevice");
        QTest::addColumn<int>("lIrLength");
        QTest::addColumn<int>("lBoardRevision");
        QTest::addColumn<int>("lResult");
        QTest::addColumn<int>("lFailedRecord");
        // Records: reset, erase, wait, address, 0, program, 16 x (row, wait), address, 0, read, 16 rows...
        QTest::newRow("module, interface 2") << int(ARK) << int(ISP_POS_MODULE_A) << 11 << 6 << 0x00010002 << 0 << 0;
        QTest::newRow("module, unchecked records not captured")
            << int(ARK) << int(ISP_POS_MODULE_A) << 11 << 6 << 3 << 0 << 0;
        QTest::newRow("configuration memory, interface 3")
            << int(BEX_INTERFACE_3) << int(ISP_POS_CONFIG_MEMORY) << 60 << 8 << 0x00010002 << 0 << 0;
        QTest::newRow("second module, interface 3")
            << int(BEX_INTERFACE_3) << int(ISP_POS_MODULE_B) << 70 << 8 << 0x00010002 << 0 << 0;
        QTest::newRow("does not verify") << int(ARK_CLOCK_FAILS) << int(ISP_POS_CLOCK) << 30 << 8 << 0x00010002 << 10
                                         << 42;
        QTest::newRow("file for another device")
            << int(ARK) << int(ISP_POS_MODULE_A) << 30 << 8 << 0x00010002 << 8 << 0;
        QTest::newRow("no such position") << int(ARK) << int(ISP_POS_MODULE_B) << 11 << 6 << 0x00010002 << 8 << 0;
    }
    void programDevice()
    {
        QFETCH(int, lCard);
        QFETCH(int, lPosition);
        QFETCH(int, lDevice);
        QFETCH(int, lIrLength);
        QFETCH(int, lBoardRevision);
        QFETCH(int, lResult);
        QFETCH(int, lFailedRecord);
        const QString sPath = TestPaths::tempDir() + QStringLiteral("/program_%1.sfw").arg(QTest::currentDataTag());
        QVERIFY(writeProgram(sPath, uint32_t(lDevice), uint32_t(lIrLength), 220, word(1, 9)));
        FirmwareImage* poImage = nullptr;
        QCOMPARE(loadFirmwareImage(QFile::encodeName(sPath).constData(), poImage), 0u);

        OpenCard oCard(lCard);
        LegacyFirmwareUpgrade oUpgrade(oCard.poKernel.get(), lBoardRevision);
        QVERIFY(oUpgrade.bReady());
        IspChain& oChain = *oUpgrade.poChain();
        IspProgrammer oProgrammer(oChain);
        static QList<double> s_adProgress;
        s_adProgress.clear();
        const uint32_t dwResult =
            oProgrammer.dwProgramDevice(poImage, lPosition, poImage->pRecordsA, poImage->dwRecordsA, false, nullptr,
                                        [](void*, double d) { s_adProgress << d; });
        QCOMPARE(int(dwResult), lResult);
        QCOMPARE(int(oProgrammer.dwFailedRecord()), lFailedRecord);
        if (lResult == 0) {
            QCOMPARE(oChain.dwReadDeviceVersion(lPosition), word(1, 9));
            QCOMPARE(s_adProgress.size(), int(poImage->dwRecordsA));
            QCOMPARE(s_adProgress.last(), 100.0);
            QVERIFY(std::is_sorted(s_adProgress.begin(), s_adProgress.end()));
        }
        freeFirmwareImage(poImage);
    }

    // Long waits: up to 100 ms at once; beyond, the rest between 100 and
    // 200 ms at once and 100 ms slices on later visits.
    // Devices 70/71: after the 48-bit scan of 0xD5 (expected all ones under
    // an all-zero mask, which always verifies) every data scan drops its
    // leading bypass bits and passes Pause-DR after the target's index.
    void splitDataScans()
    {
        SfwRecord oSwitch = drRecord(48, 0xD5);
        oSwitch.bExpected = true;
        oSwitch.adwExpected = {0xFFFFFFFFu, 0xFFFFu};
        oSwitch.bMask = true;
        oSwitch.adwMask = {0, 0};
        FirmwareImage* poImage = loadRecords("split.sfw", 70, {drRecord(16, 0xABCD), oSwitch, drRecord(16, 0xABCD)});
        QVERIFY(poImage);
        RecordingKernel oKernel;
        QVERIFY(oKernel.KernelOpen("/dev/vdaq8", "Bex", 1, false));
        LegacyFirmwareUpgrade oUpgrade(&oKernel, 0x00010002);
        QVERIFY(oUpgrade.bReady());
        QCOMPARE(oUpgrade.poChain()->lIndexOf(ISP_POS_MODULE_A), 3); // of five
        oKernel.aoLists.clear();
        IspProgrammer oProgrammer(*oUpgrade.poChain());
        QCOMPARE(oProgrammer.dwProgramDevice(poImage, ISP_POS_MODULE_A, poImage->pRecordsA, 3, false, nullptr, nullptr),
                 0u);
        QCOMPARE(int(oKernel.aoLists.size()), 4); // the reset, then one list per record
        QString sTms, sTdi;
        decode(oKernel.aoLists[1], 3, sTms, sTdi);
        QCOMPARE(sTms, QStringLiteral("100") + "0" + "0000000000000000" + "001" + "10");
        QCOMPARE(sTdi, QStringLiteral("000") + "0" + bitsOf(0xABCD, 0, 16) + "000" + "00");
        decode(oKernel.aoLists[3], 3, sTms, sTdi);
        QCOMPARE(sTms, QStringLiteral("100") + "001" + "010" + "0000000000000" + "001" + "10");
        QCOMPARE(sTdi, QStringLiteral("000") + bitsOf(0xABCD, 0, 3) + "000" + bitsOf(0xABCD, 3, 13) + "000" + "00");
        freeFirmwareImage(poImage);
    }

    // Device 90: the first 8-bit instruction scan of 0x67 goes on into
    // Shift-DR and the next data scan starts there; its waits are real time,
    // in visits of at most 10 ms.
    void lfxpInstructionIntoDataScan()
    {
        SfwRecord oIr;
        oIr.dwCommand = 2;
        oIr.dwBitLength = 8;
        oIr.bDataOut = true;
        oIr.adwDataOut = {0x67};
        SfwRecord oWait;
        oWait.dwCommand = 1;
        oWait.dwWaitCount = 3;
        oWait.dwWaitCount2 = 25;
        FirmwareImage* poImage = loadRecords("lfxp.sfw", 90, {oIr, drRecord(4, 0x9), oIr, oWait});
        QVERIFY(poImage);
        RecordingKernel oKernel;
        QVERIFY(oKernel.KernelOpen("/dev/vdaq12", "Ark", 1, false));
        LegacyFirmwareUpgrade oUpgrade(&oKernel, 0x00010002);
        QVERIFY(oUpgrade.bReady());
        oKernel.aoLists.clear();
        IspProgrammer oProgrammer(*oUpgrade.poChain());
        QElapsedTimer oTimer;
        oTimer.start();
        QCOMPARE(oProgrammer.dwProgramDevice(poImage, ISP_POS_MODULE_A, poImage->pRecordsA, 4, false, nullptr, nullptr),
                 0u);
        QVERIFY(oTimer.elapsed() >= 25);
        QCOMPARE(oProgrammer.dwVisits(), 6u); // three records, the wait in three visits
        // Instruction registers from the last member: 0x67 for the target, BYPASS of 60 and 20.
        QString sTms, sTdi;
        decode(oKernel.aoLists[1], 2, sTms, sTdi);
        QCOMPARE(sTms, QStringLiteral("1100") + "00000000" + "00000000" + "000001" + "011100");
        QCOMPARE(sTdi.mid(4, 8), bitsOf(0x67, 0, 8));
        decode(oKernel.aoLists[2], 2, sTms, sTdi);
        QCOMPARE(sTms, QStringLiteral("0000") + "01" + "10"); // no to-Shift-DR; two bypass bits behind
        QCOMPARE(sTdi, QStringLiteral("1001") + "00" + "00");
        // Only the first such scan does it.
        decode(oKernel.aoLists[3], 2, sTms, sTdi);
        QVERIFY(sTms.endsWith("10"));
        // The wait: its clocks, then real time only.
        decode(oKernel.aoLists[4], 2, sTms, sTdi);
        QCOMPARE(sTms, QStringLiteral("000"));
        QCOMPARE(int(oKernel.aoLists.size()), 5);
        freeFirmwareImage(poImage);
    }

    void waitPlan_data()
    {
        QTest::addColumn<uint>("dwWaitCount");
        QTest::addColumn<uint>("dwWaitMs");
        QTest::addColumn<uint>("dwPeriod");
        QTest::addColumn<qulonglong>("qwClocksNow");
        QTest::addColumn<uint>("dwDeferred");
        QTest::newRow("clocks only") << 5000u << 0u << 125u << 5000ull << 0u;
        QTest::newRow("time wins") << 10u << 1u << 500u << 2001ull << 0u;
        QTest::newRow("150 ms at once") << 0u << 150u << 125u << 1200000ull << 0u;
        QTest::newRow("250 ms: 150 now, one slice") << 0u << 250u << 125u << 1200000ull << 1u;
        QTest::newRow("1 s on interface 2") << 0u << 1000u << 500u << 200000ull << 9u;
        QTest::newRow("exactly 100 ms") << 0u << 100u << 500u << 200001ull << 0u;
    }
    void waitPlan()
    {
        QFETCH(uint, dwWaitCount);
        QFETCH(uint, dwWaitMs);
        QFETCH(uint, dwPeriod);
        QFETCH(qulonglong, qwClocksNow);
        QFETCH(uint, dwDeferred);
        const IspWaitPlan oPlan = IspWaitPlan::oPlan(dwWaitCount, dwWaitMs, dwPeriod);
        QCOMPARE(qulonglong(oPlan.qwClocksNow), qwClocksNow);
        QCOMPARE(uint(oPlan.dwDeferredSlices), dwDeferred);
        QCOMPARE(IspWaitPlan::qwSliceClocks(125), 800000ull);
        QVERIFY(IspWaitPlan::bIdleSlice(10000000, 0));
        QVERIFY(!IspWaitPlan::bIdleSlice(10000000, 9500000));
    }

    // A 250 ms wait record is visited twice; with the deadline already near
    // at the second visit its slice is dropped.
    void deferredSliceDropped()
    {
        SfwWriter oWriter(SfwWriter::Fixed);
        oWriter.setTargetDevice(11);
        SfwRecord oWait;
        oWait.dwCommand = 1;
        oWait.dwWaitCount2 = 250;
        oWriter.addRecord(SfwWriter::ListA, oWait);
        const QString sPath = TestPaths::tempDir() + "/wait.sfw";
        QVERIFY(oWriter.writeFile(QFile::encodeName(sPath).toStdString()));
        FirmwareImage* poImage = nullptr;
        QCOMPARE(loadFirmwareImage(QFile::encodeName(sPath).constData(), poImage), 0u);

        OpenCard oCard(ARK);
        LegacyFirmwareUpgrade oUpgrade(oCard.poKernel.get(), 0x00010002);
        IspProgrammer oProgrammer(*oUpgrade.poChain());
        int64_t llNow = 0;
        // Each look at the clock moves it on by 249.5 ms: the second visit
        // finds the deadline 0.5 ms away.
        oProgrammer.vSetClock([&llNow] { return (llNow += 249500000) - 249500000; });
        static QList<double> s_adProgress;
        s_adProgress.clear();
        QCOMPARE(oProgrammer.dwProgramDevice(poImage, ISP_POS_MODULE_A, poImage->pRecordsA, 1, false, nullptr,
                                             [](void*, double d) { s_adProgress << d; }),
                 0u);
        QCOMPARE(oProgrammer.dwVisits(), 2u);
        QCOMPARE(s_adProgress, (QList<double>{50.0, 100.0}));
        freeFirmwareImage(poImage);
    }

    void sequence()
    {
        JtagSequence oSeq;
        oSeq.vToReset();
        oSeq.vToShiftDr();
        const uint32_t dwData = 0x2D;
        oSeq.vShift(&dwData, 6, true);
        oSeq.vExitToIdle();
        QCOMPARE(oSeq.dwLength(), 17u);
        // TMS 1,1,1,1,1,0 | 1,0,0 | 0,0,0,0,0,1 | 1,0: clocks 0-4, 6, 14 and 15.
        QCOMPARE(JtagSequence::dwBits(oSeq.pdwTms(), 0, 17), 0xC05Fu);
        QCOMPARE(JtagSequence::dwBits(oSeq.pdwTdi(), 9, 6), 0x2Du);
        // Outputs come from the clock before each shift clock.
        oSeq.pdwTdo()[0] = 0x700u; // TDO after clocks 8..10; the shift starts at clock 9
        uint32_t dwOut = 0;
        QVERIFY(oSeq.bScanOutput(0, 3, &dwOut));
        QCOMPARE(dwOut, 0x7u);
        QVERIFY(!oSeq.bScanOutput(4, 3, &dwOut));
        oSeq.vClear();
        QCOMPARE(oSeq.dwLength(), 0u);
        oSeq.vIdle(JtagSequence::kMaxBits + 1ull);
        QVERIFY(oSeq.bOverflow());
    }

    void eepromChecksum()
    {
        uint8_t aby[512];
        std::memset(aby, 0xFF, sizeof(aby));
        QCOMPARE(vdaqctrlcenter::CEEPromBootPLX::byChecksum(aby), uint8_t(0x25));
        aby[127] = 0;
        QCOMPARE(vdaqctrlcenter::CEEPromBootPLX::byChecksum(aby), uint8_t(0x25));
        aby[0] = 0x02;
        QCOMPARE(vdaqctrlcenter::CEEPromBootPLX::byChecksum(aby), uint8_t(0x25 ^ 0x7F ^ 0x01));
    }

    // Read, write only while enabled by the operation of the card's JTAG
    // interface, verify; an EEPROM that does not answer times out.
    void eepromReadWrite_data()
    {
        QTest::addColumn<int>("lCard");
        QTest::addColumn<int>("lEnable"); // 0 none, 1 first, 2 second
        QTest::addColumn<bool>("bStored");
        QTest::newRow("interface 2, first enable") << int(ARK) << 1 << true;
        QTest::newRow("interface 2, not enabled") << int(ARK) << 0 << false;
        QTest::newRow("interface 2, second enable") << int(ARK) << 2 << false;
        QTest::newRow("interface 3, second enable") << int(BEX_INTERFACE_3) << 2 << true;
    }
    void eepromReadWrite()
    {
        QFETCH(int, lCard);
        QFETCH(int, lEnable);
        QFETCH(bool, bStored);
        OpenCard oCard(lCard);
        vdaqctrlcenter::CEEPromBootPLX oEEProm(oCard.poKernel.get());
        QCOMPARE(oEEProm.dwSizeBits(), 4096u);
        uint32_t adwImage[128];
        QVERIFY(oEEProm.Read(adwImage));
        auto* pby = reinterpret_cast<uint8_t*>(adwImage);
        QCOMPARE(pby[127], vdaqctrlcenter::CEEPromBootPLX::byChecksum(pby));
        QCOMPARE(pby[100], uint8_t(1));
        const uint32_t adwOld[2] = {adwImage[5], adwImage[100]};
        adwImage[5] = 0x12345678;
        adwImage[100] = 0xCAFEF00D;
        if (lEnable == 1)
            oCard.poKernel->KernelEEPromWriteEnable(1);
        if (lEnable == 2)
            oCard.poKernel->KernelEEPromWriteEnable2(1);
        QVERIFY(oEEProm.Write(adwImage));
        oCard.poKernel->KernelEEPromWriteEnable(0);
        oCard.poKernel->KernelEEPromWriteEnable2(0);
        uint32_t adwBack[128];
        QVERIFY(oEEProm.Read(adwBack));
        QCOMPARE(adwBack[5], bStored ? 0x12345678u : adwOld[0]);
        QCOMPARE(adwBack[100], bStored ? 0xCAFEF00Du : adwOld[1]);
        // The bridge registers are as they were.
        QCOMPARE(reg(*oCard.poKernel, 1, 12), 0x007F0000u);
        QCOMPARE(reg(*oCard.poKernel, 1, 108), 0x80001000u);
        if (bStored) {
            adwImage[5] = adwOld[0];
            adwImage[100] = adwOld[1];
            oCard.poKernel->KernelEEPromWriteEnable(lEnable == 1);
            oCard.poKernel->KernelEEPromWriteEnable2(lEnable == 2);
            QVERIFY(oEEProm.Write(adwImage));
            oCard.poKernel->KernelEEPromWriteEnable(0);
            oCard.poKernel->KernelEEPromWriteEnable2(0);
        }
    }

    void eepromSilent()
    {
        OpenCard oCard(ARK_SILENT_EEPROM);
        vdaqctrlcenter::CEEPromBootPLX oEEProm(oCard.poKernel.get());
        int64_t llNow = 0;
        int lLooks = 0;
        oEEProm.vSetClock([&] {
            ++lLooks;
            return llNow += 100000000;
        });
        uint32_t adwImage[128];
        QVERIFY(!oEEProm.Read(adwImage));
        QCOMPARE(lLooks, 12); // deadline, then ten polls of 0.1 s and the one past 1.001 s
        QVERIFY(!oEEProm.Write(adwImage));
        QCOMPARE(reg(*oCard.poKernel, 1, 12), 0x007F0000u);
        QCOMPARE(reg(*oCard.poKernel, 1, 108), 0x80001000u);
    }
};

QTEST_GUILESS_MAIN(TestLegacyIsp)
#include "test_legacy_isp.moc"
