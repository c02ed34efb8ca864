// A card served by vdaq-simbox behaves like the same card in this computer:
// transfers of both kinds and calibration through the driver's C interface,
// each held against the local card of the same description.
#include "SimBoxProcess.h"
#include "SimLibrary.h"
#include "TestPaths.h"

#include <QtTest>
#include <cstring>
#include <vector>

namespace {

// The same card, reached locally and through the box's network address.
constexpr const char* LOCAL = "/dev/vdaq0";
constexpr const char* REMOTE = "TCPIP[0]::127.0.0.45::inst0::INSTR";
// Register and command values for dwSetParam_i32 and dwGetParam_i32; the tests use them as given.
constexpr int32_t REG_COMMAND = 100;
constexpr int32_t REG_AVAIL_USER_LEN = 200;
constexpr int32_t REG_AVAIL_CARD_LEN = 202;
constexpr int32_t CMD_RESET = 1;
constexpr int32_t CMD_START_WAIT = 0x30000;
constexpr int32_t CMD_WAIT = 0x20000;
constexpr int32_t CMD_STOP = 0x40000;
constexpr uint32_t BUF_DATA = 1000;

// One calibration progress call, its value and text; == lets the local and remote step lists be
// compared.
struct Step
{
    int32_t lProgress;
    QByteArray baText;
    bool operator==(const Step& o) const { return lProgress == o.lProgress && baText == o.baText; }
};
// lRecord goes to the C interface as a plain function, so the steps and the stop index live in
// these globals.
std::vector<Step> g_aoSteps;
int g_iStopAt = -1;

int32_t lRecord(int32_t lProgress, const char* szText)
{
    g_aoSteps.push_back(Step{lProgress, QByteArray(szText ? szText : "")});
    // Asks for a stop on the step whose index equals g_iStopAt. With 0, the first call stores step
    // 0 and returns 1; with -1, it always returns 0.
    return static_cast<int>(g_aoSteps.size()) - 1 == g_iStopAt ? 1 : 0;
}

} // namespace

class TestRemoteCardService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void blockWriteFifoRead();
    void fifoWriteBlockRead();
    void calibrationAsLocal_data();
    void calibrationAsLocal();

private:
    // Writes 1 MiB of a pattern at 64 KiB with one method and reads 256 KiB
    // back from 0 with the other; returns what was read.
    QByteArray baRoundTrip(const char* pszCard, bool bBlockWrite);

    // One box and one library serve every case, started in initTestCase and ended in
    // cleanupTestCase.
    SimBoxProcess m_oBox;
    std::unique_ptr<SimLibrary> m_poLib;
};

void TestRemoteCardService::initTestCase()
{
    const QString sScenario = TestPaths::sourceDir() + QStringLiteral("/tests/sim/data/card_service.json");
    QString sError;
    // The box and the driver read the same scenario file, so the local and the served card share
    // one description.
    QVERIFY2(m_oBox.bStart({QStringLiteral("--scenario"), sScenario, QStringLiteral("--box"), QStringLiteral("box")},
                           &sError),
             qPrintable(sError));
    // Set before the library is loaded, since each load reads the environment anew.
    qputenv("VDAQ_SIM_SCENARIO", QFile::encodeName(sScenario));
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
    m_poLib = std::make_unique<SimLibrary>();
    QVERIFY2(m_poLib->bLoaded(), qPrintable(m_poLib->sError()));
}

void TestRemoteCardService::cleanupTestCase()
{
    // The library is released before the box it talks to stops.
    m_poLib.reset();
    m_oBox.iStop();
}

QByteArray TestRemoteCardService::baRoundTrip(const char* pszCard, bool bBlockWrite)
{
    SimLibrary& o = *m_poLib;
    const drv_handle h = o.hOpen(pszCard);
    if (!h)
        return "open failed";
    QByteArray baPattern(1 << 20, '\0');
    for (int i = 0; i < baPattern.size(); ++i)
        baPattern[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    // Error codes are ORed together, so any failure leaves a non-zero value, but not a single
    // intact code.
    uint32_t dwError = o.dwSetParam_i32(h, REG_COMMAND, CMD_RESET);
    if (bBlockWrite) {
        dwError |= o.dwDefTransfer_i64(h, BUF_DATA, 0, 0, baPattern.data(), 64 << 10, baPattern.size());
        dwError |= o.dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT);
    } else {
        // A 64 KiB ring handed over in 16 KiB pieces.
        std::vector<char> acRing(64 << 10);
        dwError |= o.dwDefTransfer_i64(h, BUF_DATA, 0, 16 << 10, acRing.data(), 64 << 10, acRing.size());
        // 1 MiB in 16 KiB pieces is 64 rounds; iPos % 64 KiB wraps the ring, so iPos 65536 writes
        // at offset 0 again. The loop ends early after an error.
        for (int iPos = 0; iPos < baPattern.size() && !dwError; iPos += 16 << 10) {
            std::memcpy(acRing.data() + iPos % acRing.size(), baPattern.constData() + iPos, 16 << 10);
            dwError |= o.dwSetParam_i32(h, REG_AVAIL_CARD_LEN, 16 << 10);
            // The first piece is sent with its own command value, and every later one with
            // CMD_WAIT.
            dwError |= o.dwSetParam_i32(h, REG_COMMAND, iPos == 0 ? 0x10000 : CMD_WAIT);
        }
        dwError |= o.dwSetParam_i32(h, REG_COMMAND, CMD_STOP);
    }
    QByteArray baRead;
    dwError |= o.dwSetParam_i32(h, REG_COMMAND, CMD_RESET);
    if (bBlockWrite) {
        std::vector<char> acRing(32 << 10);
        dwError |= o.dwDefTransfer_i64(h, BUF_DATA, 1, 8 << 10, acRing.data(), 0, acRing.size());
        dwError |= o.dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT);
        uint64_t qwPos = 0;
        // Polls the available length and takes at most 8 KiB each time, copying from the ring
        // position qwPos modulo 32 KiB, until 256 KiB are read.
        while (baRead.size() < (256 << 10) && !dwError) {
            int32_t lAvail = 0;
            dwError |= o.dwGetParam_i32(h, REG_AVAIL_USER_LEN, &lAvail);
            const int32_t lTake = std::min<int32_t>(lAvail, 8 << 10);
            baRead.append(acRing.data() + qwPos % acRing.size(), lTake);
            qwPos += static_cast<uint64_t>(lTake);
            // Gives each taken piece back to the card.
            dwError |= o.dwSetParam_i32(h, REG_AVAIL_CARD_LEN, lTake);
        }
        dwError |= o.dwSetParam_i32(h, REG_COMMAND, CMD_STOP);
    } else {
        // The other method reads the 256 KiB straight into baRead.
        baRead.resize(256 << 10);
        dwError |= o.dwDefTransfer_i64(h, BUF_DATA, 1, 0, baRead.data(), 0, baRead.size());
        dwError |= o.dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT);
    }
    o.vClose(h);
    // On error, a short text is returned instead of data, so the size checks fail.
    return dwError ? QByteArray("transfer failed: ") + QByteArray::number(dwError) : baRead;
}

void TestRemoteCardService::blockWriteFifoRead()
{
    const QByteArray baLocal = baRoundTrip(LOCAL, true);
    const QByteArray baRemote = baRoundTrip(REMOTE, true);
    QCOMPARE(baLocal.size(), 256 << 10);
    // Data must appear at 64 KiB, where the write began.
    QVERIFY(baLocal.mid(64 << 10, 1024) != QByteArray(1024, '\0'));
    QVERIFY(baRemote == baLocal); // with the card's two bit errors at the same places
}

void TestRemoteCardService::fifoWriteBlockRead()
{
    const QByteArray baLocal = baRoundTrip(LOCAL, false);
    const QByteArray baRemote = baRoundTrip(REMOTE, false);
    QCOMPARE(baLocal.size(), 256 << 10);
    QVERIFY(baRemote == baLocal);
}

void TestRemoteCardService::calibrationAsLocal_data()
{
    QTest::addColumn<int>("iStopAt");
    // -1 never asks for a stop; 0 asks for one at the first step.
    QTest::newRow("run through") << -1;
    QTest::newRow("stopped at the first step") << 0;
}

void TestRemoteCardService::calibrationAsLocal()
{
    // Whatever the card does when calibrated, it does the same over the network,
    // step by step, and a stop answered to a step stops it there.
    QFETCH(int, iStopAt);
    SimLibrary& o = *m_poLib;
    auto run = [&](const char* pszCard, std::vector<Step>& aoSteps, QByteArray& baText) {
        const drv_handle h = o.hOpen(pszCard);
        if (!h)
            return uint32_t(0xFFFFFFFF);
        g_aoSteps.clear();
        g_iStopAt = iStopAt;
        // The same stop index is armed for each card, and the recorded steps are copied out before
        // the next run clears them.
        const uint32_t dwResult = o.dwCalibration(h, 0, 0, 0, 0, 0, 0, lRecord);
        aoSteps = g_aoSteps;
        char acText[VDAQ_ERRORTEXT_LEN] = {};
        // The error text is read only for a non-zero result; otherwise it stays empty.
        if (dwResult)
            o.dwGetErrorInfo_i32(h, nullptr, nullptr, acText);
        baText = acText;
        o.vClose(h);
        return dwResult;
    };
    std::vector<Step> aoLocal;
    std::vector<Step> aoRemote;
    QByteArray baLocalText;
    QByteArray baRemoteText;
    const uint32_t dwLocal = run(LOCAL, aoLocal, baLocalText);
    const uint32_t dwRemote = run(REMOTE, aoRemote, baRemoteText);
    QCOMPARE(dwRemote, dwLocal);
    QVERIFY(aoRemote == aoLocal);
    // Only whether each card has an error text is compared, not the texts themselves.
    QCOMPARE(baRemoteText.isEmpty(), baLocalText.isEmpty());
}

QTEST_GUILESS_MAIN(TestRemoteCardService)
#include "test_remote_card_service.moc"
