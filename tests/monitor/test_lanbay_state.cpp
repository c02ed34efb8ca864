// The state query: the reply rules on their own, then the whole exchange
// over loopback against a device that answers as each case needs.
#include "FakeLanbay.h"
#include "TestPaths.h"
#include "common/LanbayMonitor.h"

#include <QFile>
#include <QNetworkInterface>
#include <QtTest>
#include <cerrno>

Q_DECLARE_METATYPE(FakeLanbay::Answer)

namespace {

const char* const DEVICE = "127.0.0.50";
const char* const OTHER = "127.0.0.51";
const char* const NOBODY = "127.0.0.52";
// Query time-out in milliseconds; the late answer is scripted at twice this, 600 ms.
constexpr uint32_t TIMEOUT_MS = 300;
// Preset into the state before each call, so a row can see that a rejected reply leaves the state
// unwritten.
constexpr int32_t UNTOUCHED = -99;

// Stands in for this PC's address list. The adapter count and the addresses are set separately, so
// a row can have more addresses than adapters. bAddress checks the index only against the list,
// and qstrncpy cuts an over-long address and terminates it.
class FakeLocal : public LanbayMonitor::LocalAddresses
{
public:
    FakeLocal(int lAdapters, const QStringList& asAddresses) : m_lAdapters(lAdapters), m_asAddresses(asAddresses) {}
    int lAdapterCount() const override { return m_lAdapters; }
    bool bAddress(int lIndex, char (&szAddress)[LanbayMonitor::ADDRESS_SIZE]) const override
    {
        if (lIndex < 0 || lIndex >= m_asAddresses.size())
            return false;
        qstrncpy(szAddress, m_asAddresses.at(lIndex).toLatin1().constData(), sizeof szAddress);
        return true;
    }

private:
    int m_lAdapters;
    QStringList m_asAddresses;
};

// The caller's 128-byte name buffer, followed by guard bytes nothing may touch.
struct NameBuffer
{
    char acName[LanbayMonitor::NAME_SIZE] = {};
    char acGuard[8] = {'G', 'G', 'G', 'G', 'G', 'G', 'G', 'G'};

    // Reads at most NAME_SIZE bytes, so even an unterminated name gives a bounded result, which
    // bTerminated then rejects.
    QByteArray baName() const { return QByteArray(acName, static_cast<int>(qstrnlen(acName, sizeof acName))); }
    bool bTerminated() const { return qstrnlen(acName, sizeof acName) < sizeof acName; }
    // The guard bytes follow acName, so a write past the name buffer shows up as changed bytes
    // here.
    bool bGuardIntact() const { return QByteArray(acGuard, 8) == QByteArray(8, 'G'); }
};

// One of this PC's addresses on a network other than loopback; empty on a
// machine without one.
QByteArray baNonLoopbackAddress()
{
    for (const QHostAddress& oAddress : QNetworkInterface::allAddresses()) {
        if (oAddress.protocol() == QAbstractSocket::IPv4Protocol && !oAddress.isLoopback())
            return oAddress.toString().toLatin1();
    }
    return QByteArray();
}

QString traceText()
{
    // An unset variable or an unreadable file gives an empty text, and then every contains check
    // fails.
    QFile oFile(qEnvironmentVariable("VDAQ_TRACE_FILE"));
    return oFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(oFile.readAll()) : QString();
}

} // namespace

class TestLanbayState : public QObject
{
    Q_OBJECT

private slots:
    void evaluateReply_data();
    void evaluateReply();
    void query_data();
    void query();
    void noDevice();
    void failures_data();
    void failures();
    void thisPc_data();
    void cardAccess_data();
    void cardAccess();
    void thisPc();
    void systemAddresses();
};

// Replies have the form name#address. The rows use state 3 for free, 2 for used by this PC and 1
// for used by another PC. Rows that expect result 13 also expect the state left at UNTOUCHED and
// the name empty.
void TestLanbayState::evaluateReply_data()
{
    QTest::addColumn<QByteArray>("baReply");
    QTest::addColumn<int>("lAdapters");
    QTest::addColumn<QStringList>("asLocal");
    QTest::addColumn<uint>("dwResult");
    QTest::addColumn<int>("lState");
    QTest::addColumn<QByteArray>("baName");

    const QStringList asHere{QStringLiteral("192.168.1.7")};
    QTest::newRow("free box") << QByteArray("BOX1#0.0.0.0") << 1 << asHere << 0u << 3 << QByteArray("BOX1");
    QTest::newRow("free remote server") << QByteArray("#0.0.0.0") << 1 << asHere << 0u << 3 << QByteArray();
    QTest::newRow("free: the address only begins with 0.0.0.0")
        << QByteArray("BOX#0.0.0.0.17") << 1 << asHere << 0u << 3 << QByteArray("BOX");
    QTest::newRow("used by this PC") << QByteArray("BOX2#192.168.1.7") << 1 << asHere << 0u << 2 << QByteArray("BOX2");
    QTest::newRow("used by another PC") << QByteArray("BOX2#192.168.1.7") << 1
                                        << QStringList{QStringLiteral("192.168.1.8")} << 0u << 1 << QByteArray("BOX2");
    QTest::newRow("same address with a line feed is another PC")
        << QByteArray("BOX2#192.168.1.7\n") << 1 << asHere << 0u << 1 << QByteArray("BOX2");
    QTest::newRow("a longer address that starts like ours")
        << QByteArray("BOX2#192.168.1.70") << 1 << asHere << 0u << 1 << QByteArray("BOX2");
    QTest::newRow("two adapters, one address for the host name")
        << QByteArray("BOX2#192.168.1.7") << 2 << asHere << 0u << 2 << QByteArray("BOX2");
    QTest::newRow("only as many addresses as adapters are compared")
        << QByteArray("BOX2#192.168.1.7") << 1 << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("192.168.1.7")}
        << 0u << 1 << QByteArray("BOX2");
    QTest::newRow("no adapters") << QByteArray("BOX2#192.168.1.7") << 0 << asHere << 0u << 1 << QByteArray("BOX2");
    // The reply is read as a zero-terminated string. Bytes after a zero are ignored, and a
    // separator that comes after one is never found.
    QTest::newRow("a zero byte ends the address")
        << QByteArray("BOX2#192.168.1.7\0junk", 22) << 1 << asHere << 0u << 2 << QByteArray("BOX2");
    QTest::newRow("the first separator counts")
        << QByteArray("A#B#0.0.0.0") << 1 << asHere << 0u << 1 << QByteArray("A");
    QTest::newRow("binary bytes in the name")
        << QByteArray("\x01\xff\x80\x7f#0.0.0.0") << 1 << asHere << 0u << 3 << QByteArray("\x01\xff\x80\x7f");
    QTest::newRow("127-byte name arrives terminated")
        << (QByteArray(127, 'N') + '#') << 1 << asHere << 0u << 1 << QByteArray(127, 'N');
    QTest::newRow("128 bytes: the address is all that fits")
        << (QByteArray(120, 'N') + "#0.0.0.0") << 1 << asHere << 0u << 3 << QByteArray(120, 'N');
    QTest::newRow("129 bytes: the address is cut")
        << (QByteArray(121, 'N') + "#0.0.0.0") << 1 << asHere << 0u << 1 << QByteArray(121, 'N');

    QTest::newRow("no separator") << QByteArray("BOX1 0.0.0.0") << 1 << asHere << 13u << UNTOUCHED << QByteArray();
    QTest::newRow("empty") << QByteArray() << 1 << asHere << 13u << UNTOUCHED << QByteArray();
    QTest::newRow("only zero bytes") << QByteArray(6, '\0') << 1 << asHere << 13u << UNTOUCHED << QByteArray();
    QTest::newRow("separator after a zero byte")
        << QByteArray("BOX\0#0.0.0.0", 12) << 1 << asHere << 13u << UNTOUCHED << QByteArray();
    // Without a # in the first 128 bytes the reply is rejected, even when a # comes right after
    // them.
    QTest::newRow("128 bytes without separator")
        << QByteArray(128, 'A') << 1 << asHere << 13u << UNTOUCHED << QByteArray();
    QTest::newRow("separator beyond 128 bytes")
        << (QByteArray(128, 'A') + "#0.0.0.0") << 1 << asHere << 13u << UNTOUCHED << QByteArray();
}

// Tests the reply rule on its own with a fake address list. It also checks that the name stayed
// terminated inside its buffer and that the guard is intact.
void TestLanbayState::evaluateReply()
{
    QFETCH(QByteArray, baReply);
    QFETCH(int, lAdapters);
    QFETCH(QStringList, asLocal);
    QFETCH(uint, dwResult);
    QFETCH(int, lState);
    QFETCH(QByteArray, baName);

    NameBuffer oName;
    int32_t lGot = UNTOUCHED;
    const FakeLocal oLocal(lAdapters, asLocal);
    QCOMPARE(LanbayMonitor::dwEvaluateReply(baReply.constData(), static_cast<size_t>(baReply.size()), oName.acName,
                                            &lGot, oLocal),
             dwResult);
    QCOMPARE(lGot, lState);
    QCOMPARE(oName.baName(), baName);
    QVERIFY(oName.bTerminated());
    QVERIFY(oName.bGuardIntact());
}

void TestLanbayState::query_data()
{
    using Answer = FakeLanbay::Answer;
    QTest::addColumn<QVector<Answer>>("aoAnswers");
    QTest::addColumn<uint>("dwResult");
    QTest::addColumn<int>("lState");
    QTest::addColumn<QByteArray>("baName");

    QTest::newRow("free") << QVector<Answer>{{"QX2.4451-02#0.0.0.0"}} << 0u << 3 << QByteArray("QX2.4451-02");
    QTest::newRow("used by another PC") << QVector<Answer>{{"QX2.4451-02#198.51.100.7"}} << 0u << 1
                                        << QByteArray("QX2.4451-02");
    QTest::newRow("no answer") << QVector<Answer>{} << 0u << 0 << QByteArray();
    // Scripted at 600 ms, after the 300 ms time-out, so it counts as no answer.
    QTest::newRow("late answer") << QVector<Answer>{{"QX2#0.0.0.0", 2 * int(TIMEOUT_MS)}} << 0u << 0 << QByteArray();
    QTest::newRow("empty datagram") << QVector<Answer>{{""}} << 13u << UNTOUCHED << QByteArray();
    QTest::newRow("no separator") << QVector<Answer>{{"QX2.4451-02 0.0.0.0"}} << 13u << UNTOUCHED << QByteArray();
    QTest::newRow("longer than 128 bytes, separator beyond")
        << QVector<Answer>{{QByteArray(300, 'X') + "#0.0.0.0"}} << 13u << UNTOUCHED << QByteArray();
    QTest::newRow("longer than 128 bytes, address cut")
        << QVector<Answer>{{QByteArray(100, 'X') + "#198.51.100.7" + QByteArray(200, ' ')}} << 0u << 1
        << QByteArray(100, 'X');
    // Only the first datagram from the device is read. QX2# alone leaves an empty address and
    // state 1, and QX2 alone has no separator.
    QTest::newRow("split: only the first datagram counts")
        << QVector<Answer>{{"QX2#"}, {"0.0.0.0"}} << 0u << 1 << QByteArray("QX2");
    QTest::newRow("split before the separator")
        << QVector<Answer>{{"QX2"}, {"#0.0.0.0"}} << 13u << UNTOUCHED << QByteArray();
    // A datagram from another address, or from another port of the device, is skipped and the wait
    // goes on, so the device's answer 50 ms later still counts. If only such datagrams arrive, the
    // outcome matches silence, whatever they contain.
    QTest::newRow("another address first, then the device")
        << QVector<Answer>{{"EVIL#0.0.0.0", 0, true}, {"QX2#198.51.100.7", 50}} << 0u << 1 << QByteArray("QX2");
    QTest::newRow("only another address answers")
        << QVector<Answer>{{"EVIL#0.0.0.0", 0, true}, {"EVIL#0.0.0.0", 50, true}} << 0u << 0 << QByteArray();
    // Any program on the device's host can send from another port; only the
    // query port speaks for the device.
    QTest::newRow("another port of the device first, then the device")
        << QVector<Answer>{{"EVIL#0.0.0.0", 0, false, true}, {"QX2#198.51.100.7", 50}} << 0u << 1 << QByteArray("QX2");
    QTest::newRow("only another port of the device answers, as free")
        << QVector<Answer>{{"EVIL#0.0.0.0", 0, false, true}} << 0u << 0 << QByteArray();
    QTest::newRow("only another port of the device answers, without separator")
        << QVector<Answer>{{"EVIL", 0, false, true}} << 0u << 0 << QByteArray();
}

// Each row gets a fresh device on UDP 9758 of 127.0.0.50. Besides the outcome, the request itself
// is checked: six bytes, "state" and a zero byte.
void TestLanbayState::query()
{
    QFETCH(QVector<FakeLanbay::Answer>, aoAnswers);
    QFETCH(uint, dwResult);
    QFETCH(int, lState);
    QFETCH(QByteArray, baName);

    FakeLanbay oDevice{QString::fromLatin1(DEVICE), QString::fromLatin1(OTHER)};
    QVERIFY2(oDevice.bListening(), "cannot listen on UDP 9758 of the test addresses");
    oDevice.vScript(aoAnswers);
    NameBuffer oName;
    int32_t lGot = UNTOUCHED;
    const FakeLocal oLocal(1, {QStringLiteral("192.0.2.1")});
    QCOMPARE(LanbayMonitor::dwGetLanbayState(DEVICE, TIMEOUT_MS, oName.acName, &lGot, oLocal), dwResult);
    QCOMPARE(lGot, lState);
    QCOMPARE(oName.baName(), baName);
    QVERIFY(oName.bGuardIntact());
    QCOMPARE(oDevice.baLastRequest(), QByteArray("state\0", 6));
}

void TestLanbayState::noDevice()
{
    // Nobody listens: the port-unreachable notice of loopback is no reply
    // either, told apart from silence by errno.
    NameBuffer oName;
    int32_t lState = UNTOUCHED;
    errno = 0;
    QCOMPARE(LanbayMonitor::dwGetLanbayState(NOBODY, TIMEOUT_MS, oName.acName, &lState), 0u);
    // The refusal shows only in errno; the result and state are the same as for silence.
    QCOMPARE(errno, ECONNREFUSED);
    QCOMPARE(lState, 0);
    QCOMPARE(oName.baName(), QByteArray());
}

// Calls that fail before any reply return 65 and leave the state untouched. They also write a line
// to the trace file named by VDAQ_TRACE_FILE.
void TestLanbayState::failures_data()
{
    QTest::addColumn<QByteArray>("baAddress");
    QTest::addColumn<QString>("sTrace");
    // Sending to the broadcast address is refused without the broadcast option.
    QTest::newRow("send refused") << QByteArray("255.255.255.255")
                                  << QStringLiteral(
                                         "LanbayMonitor::dwGetLanbayState: Error broadcasting to the clients ");
    // An empty address string cannot be resolved.
    QTest::newRow("address not resolvable")
        << QByteArray("") << QStringLiteral("LanbayMonitor::dwGetLanbayState: Error resolving the address");
}

void TestLanbayState::failures()
{
    QFETCH(QByteArray, baAddress);
    QFETCH(QString, sTrace);
    NameBuffer oName;
    int32_t lState = UNTOUCHED;
    QCOMPARE(LanbayMonitor::dwGetLanbayState(baAddress.constData(), TIMEOUT_MS, oName.acName, &lState), 65u);
    QCOMPARE(lState, UNTOUCHED);
    QVERIFY2(traceText().contains(sTrace), qPrintable(traceText()));
}

// The one rule for opening a box's cards: only in a free box that answered.
void TestLanbayState::cardAccess_data()
{
    // A failed result makes the cards unreachable even when the state was left at free, as after a
    // network error or an unreadable reply.
    QTest::addColumn<uint>("result");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("access");
    const int lOpen = int(LanbayMonitor::CardAccess::OPEN);
    const int lBusy = int(LanbayMonitor::CardAccess::BUSY);
    const int lUnreachable = int(LanbayMonitor::CardAccess::UNREACHABLE);
    QTest::newRow("free") << uint(LanbayMonitor::RESULT_OK) << int(LanbayMonitor::STATE_FREE) << lOpen;
    QTest::newRow("held by a program of this PC")
        << uint(LanbayMonitor::RESULT_OK) << int(LanbayMonitor::STATE_USED_HERE) << lBusy;
    QTest::newRow("used by another PC") << uint(LanbayMonitor::RESULT_OK) << int(LanbayMonitor::STATE_USED_ELSEWHERE)
                                        << lBusy;
    QTest::newRow("no reply") << uint(LanbayMonitor::RESULT_OK) << int(LanbayMonitor::STATE_NO_REPLY) << lUnreachable;
    QTest::newRow("network error, state left free")
        << uint(LanbayMonitor::RESULT_NETWORK) << int(LanbayMonitor::STATE_FREE) << lUnreachable;
    QTest::newRow("unreadable reply") << uint(LanbayMonitor::RESULT_NO_SEPARATOR) << int(LanbayMonitor::STATE_FREE)
                                      << lUnreachable;
}

void TestLanbayState::cardAccess()
{
    QFETCH(uint, result);
    QFETCH(int, state);
    QFETCH(int, access);
    QCOMPARE(int(LanbayMonitor::eCardAccess(result, state)), access);
}

void TestLanbayState::thisPc_data()
{
    // What a device reports as its user, and whether that is this PC. A box
    // sees the address the query came from; on a LAN that is one of this
    // PC's interface addresses, never what the host name resolves to
    // (127.0.1.1 on Debian).
    QTest::addColumn<QByteArray>("baUser");
    QTest::addColumn<int>("lState");
    // The fake device replaces REQUESTER with the sender's address, so this row always names the
    // PC that asked.
    QTest::newRow("the address the query came from") << QByteArray(FakeLanbay::REQUESTER) << 2;
    QTest::newRow("loopback's own address") << QByteArray("127.0.0.1") << 2;
    const QByteArray baInterface = baNonLoopbackAddress();
    if (!baInterface.isEmpty())
        QTest::newRow("this PC's address on its network") << baInterface << 2;
    QTest::newRow("another PC") << QByteArray("198.51.100.7") << 1;
    QTest::newRow("an address of this PC with a line feed") << QByteArray("127.0.0.1\n") << 1;
}

// No address list is passed here, so the outcome rests on this PC's own addresses, among them
// 127.0.0.1.
void TestLanbayState::thisPc()
{
    QFETCH(QByteArray, baUser);
    QFETCH(int, lState);
    FakeLanbay oDevice{QString::fromLatin1(DEVICE), QString::fromLatin1(OTHER)};
    QVERIFY(oDevice.bListening());
    oDevice.vScript({{QByteArray("QX6.6631-04#") + baUser}});
    NameBuffer oName;
    int32_t lGot = UNTOUCHED;
    QCOMPARE(LanbayMonitor::dwGetLanbayState(DEVICE, TIMEOUT_MS, oName.acName, &lGot), 0u);
    QCOMPARE(lGot, lState);
    QCOMPARE(oName.baName(), QByteArray("QX6.6631-04"));
}

void TestLanbayState::systemAddresses()
{
    // Every IPv4 address of the interface list, as Qt lists it too.
    QStringList asExpected;
    for (const QHostAddress& oAddress : QNetworkInterface::allAddresses()) {
        if (oAddress.protocol() == QAbstractSocket::IPv4Protocol)
            asExpected.append(oAddress.toString());
    }
    const LanbayMonitor::SystemAddresses oSystem;
    QStringList asGot;
    for (int i = 0; i < oSystem.lAdapterCount(); ++i) {
        char szAddress[LanbayMonitor::ADDRESS_SIZE] = {};
        QVERIFY(oSystem.bAddress(i, szAddress));
        asGot.append(QString::fromLatin1(szAddress));
    }
    // Both lists are sorted, so the order of the adapters is not compared.
    asExpected.sort();
    asGot.sort();
    QCOMPARE(asGot, asExpected);
    // The thisPc rows rely on loopback being in this list.
    QVERIFY(asGot.contains(QStringLiteral("127.0.0.1")));
    char szNone[LanbayMonitor::ADDRESS_SIZE] = {};
    // An index equal to the count, or a negative index, gives false.
    QVERIFY(!oSystem.bAddress(oSystem.lAdapterCount(), szNone));
    QVERIFY(!oSystem.bAddress(-1, szNone));
}

QTEST_GUILESS_MAIN(TestLanbayState)
#include "test_lanbay_state.moc"
