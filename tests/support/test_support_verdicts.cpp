// The verdicts of the support report as tables of cases, without widgets,
// and the command line that asks for the report.
#include "common/LanbayMonitor.h"
#include "control/app/CommandLine.h"
#include "control/core/CardInfo.h"
#include "control/core/SensorTable.h"
#include "control/support/SupportReport.h"
#include "control/support/SupportVerdicts.h"

#include <QDate>
#include <QtTest>
#include <cstring>
#include <string>
#include <vector>

// Each slot feeds a table of cases to one SupportVerdicts or command-line function and compares
// the returned text exactly, so any change in wording must be made here as well.
class TestSupportVerdicts : public QObject
{
    Q_OBJECT

private slots:
    void cardOpen();
    void sensorRanges();
    void lanbayStates();
    void cachedCards();
    void firmwareFiles();
    void noAnswer();
    void defaultFileName();
    void commandLine();
};

// Each flag a scan sets on a card that failed to open, in words.
void TestSupportVerdicts::cardOpen()
{
    const struct
    {
        const char* pszCase;
        // A pointer to one bool member of CardInfo, so one loop can set a different flag per case;
        // nullptr sets no flag, and the card is expected to read "OK".
        bool CardInfo::*pbFlag;
        const char* pszStatus;
        QString sExpected;
    } aoCases[] = {
        {"sound", nullptr, "", QStringLiteral("OK")},
        {"used", &CardInfo::bUsedByOther, "used by other application",
         QStringLiteral("cannot be opened: used by another program (not touched)")},
        {"power", &CardInfo::bPowerCycle, "power cycle needed", QStringLiteral("cannot be opened: power cycle needed")},
        {"restricted", &CardInfo::bAccessRestricted, "access denied",
         QStringLiteral("cannot be opened: access restricted (access denied)")},
        {"network", &CardInfo::bNetworkTimeout, "time-out",
         QStringLiteral("cannot be opened: the network gives no answer (time-out)")},
        {"other", &CardInfo::bOpenError, "Clock section not locked",
         QStringLiteral("cannot be opened: Clock section not locked")},
    };
    for (const auto& oCase : aoCases) {
        CardInfo oCard;
        if (oCase.pbFlag)
            oCard.*oCase.pbFlag = true;
        // At most sizeof minus one bytes are copied, so even a long status text never writes the
        // buffer's last byte.
        std::strncpy(oCard.szStatus, oCase.pszStatus, sizeof oCard.szStatus - 1);
        // The cases show how the status text is used: "used" drops it, "restricted" and "network"
        // add it in parentheses, and a plain open error ("other") shows it alone after the prefix.
        QCOMPARE(SupportVerdicts::sCardOpen(oCard), oCase.sExpected);
    }
}

// The limits: supply rails within 10 % of their nominal voltage, parts at
// most 85 degrees C, fans at least 500 RPM; sensors without a limit pass.
void TestSupportVerdicts::sensorRanges()
{
    // The raw value is in thousandths of a volt for voltages (12040 is 12.04 V) and in whole units
    // for temperatures and fans; the nominal voltage comes from the sensor name.
    const struct
    {
        const char* pszName;
        int32_t lType;
        int32_t lRaw;
        QString sExpected; // empty: within its range
    } aoCases[] = {
        {"12V Bus", SensorTable::VOLTAGE, 12040, QString()},
        {"12V Bus", SensorTable::VOLTAGE, 10800, QString()},
        {"12V Bus", SensorTable::VOLTAGE, 10799, QStringLiteral("12V Bus 10.80 V outside 10.80 V to 13.20 V")},
        {"12V In", SensorTable::VOLTAGE, 13201, QStringLiteral("12V In 13.20 V outside 10.80 V to 13.20 V")},
        {"3v3", SensorTable::VOLTAGE, 2900, QStringLiteral("3v3 2.90 V outside 2.97 V to 3.63 V")},
        {"2v5", SensorTable::VOLTAGE, 2497, QString()},
        {"-CP", SensorTable::VOLTAGE, -5010, QString()},
        {"-CP", SensorTable::VOLTAGE, 5010, QStringLiteral("-CP 5.01 V outside -5.50 V to -4.50 V")},
        {"Core", SensorTable::VOLTAGE, 400, QString()},
        {"Base FPGA Temperature", SensorTable::TEMPERATURE, 85, QString()},
        {"Base FPGA Temperature", SensorTable::TEMPERATURE, 97,
         QStringLiteral("Base FPGA Temperature 97 \u00b0C outside -20 \u00b0C to 85 \u00b0C")},
        {"Lanbay Fan 1", SensorTable::FAN, 0, QStringLiteral("Lanbay Fan 1 0 RPM outside 500 RPM to 20000 RPM")},
        {"Lanbay Fan 1", SensorTable::FAN, 4200, QString()},
        {"I_12V In", SensorTable::CURRENT, 99999, QString()},
    };
    // An empty QString means "within range", so any text at all on a passing sensor fails the
    // comparison.
    for (const auto& oCase : aoCases)
        QCOMPARE(SupportVerdicts::sSensor(QLatin1String(oCase.pszName), oCase.lType, oCase.lRaw), oCase.sExpected);
}

void TestSupportVerdicts::lanbayStates()
{
    // With RESULT_OK the lState decides the words; for other results the passed error text is
    // shown, and RESULT_SOCKET changes the prefix to "not sent".
    const struct
    {
        uint32_t dwResult;
        int32_t lState;
        bool bRefused;
        QString sExpected;
    } aoCases[] = {
        {LanbayMonitor::RESULT_OK, LanbayMonitor::STATE_FREE, false, QStringLiteral("OK")},
        {LanbayMonitor::RESULT_OK, LanbayMonitor::STATE_USED_HERE, false,
         QStringLiteral("OK (held by a program of this PC: its cards are not opened)")},
        {LanbayMonitor::RESULT_OK, LanbayMonitor::STATE_USED_ELSEWHERE, false,
         QStringLiteral("OK (used by another PC: its cards are not opened)")},
        {LanbayMonitor::RESULT_OK, LanbayMonitor::STATE_NO_REPLY, false,
         QStringLiteral("does not answer: no answer within 2 s")},
        {LanbayMonitor::RESULT_OK, LanbayMonitor::STATE_NO_REPLY, true,
         QStringLiteral("does not answer: refused (nothing listens on port 9758)")},
        {LanbayMonitor::RESULT_NETWORK, LanbayMonitor::STATE_NO_REPLY, false,
         QStringLiteral("does not answer: Network is unreachable")},
        {LanbayMonitor::RESULT_SOCKET, LanbayMonitor::STATE_NO_REPLY, false,
         QStringLiteral("state query not sent: Network is unreachable")},
        {LanbayMonitor::RESULT_NO_SEPARATOR, LanbayMonitor::STATE_NO_REPLY, false,
         QStringLiteral("answers the state query with a reply that cannot be read")},
    };
    // 2000 ms is passed as the wait time; it only shows up in the plain no-reply case, as "2 s",
    // and bRefused swaps that sentence for the port message.
    for (const auto& oCase : aoCases)
        QCOMPARE(SupportVerdicts::sLanbay(oCase.dwResult, oCase.lState, 2000, QStringLiteral("Network is unreachable"),
                                          oCase.bRefused),
                 oCase.sExpected);
    // sBoxBusy gives the verdict for a card that was not read because its box is busy, as opposed
    // to the box's own state above.
    QCOMPARE(SupportVerdicts::sBoxBusy(LanbayMonitor::STATE_USED_HERE),
             QStringLiteral("not read: held by a program of this PC (not opened)"));
    QCOMPARE(SupportVerdicts::sBoxBusy(LanbayMonitor::STATE_USED_ELSEWHERE),
             QStringLiteral("not read: its box is used by another PC (not opened)"));
}

void TestSupportVerdicts::cachedCards()
{
    // An answering box gives "OK" whatever its address; a box that does not answer is named by the
    // address passed in.
    QCOMPARE(SupportVerdicts::sCachedCard(true, QStringLiteral("127.0.0.2")), QStringLiteral("OK"));
    QCOMPARE(SupportVerdicts::sCachedCard(false, QStringLiteral("127.0.0.9")),
             QStringLiteral("its box 127.0.0.9 is gone (no answer to the state query)"));
}

// Driver 7.2 build 24000 (0x07025DC0).
void TestSupportVerdicts::firmwareFiles()
{
    // Packs major 7 in the top byte, minor 2 in the next byte and build 24000 in the low 16 bits;
    // the verdict prints the minor with two digits, as "7.02".
    const int32_t lDriver = (7 << 24) | (2 << 16) | 24000;
    const struct
    {
        uint32_t dwRead;
        uint32_t dwMinBuild;
        int32_t lDriver;
        QString sExpected;
    } aoCases[] = {
        {0, 0, lDriver, QStringLiteral("OK")},
        {0, 24000, lDriver, QStringLiteral("OK")},
        {0, 24001, lDriver,
         QStringLiteral("needs driver build 24001 or newer; the installed driver is 7.02 Build 24000")},
        {0, 24001, 0, QStringLiteral("OK")}, // no driver: nothing to compare with
        {1, 0, lDriver, QStringLiteral("cannot be read: ")},
    };
    for (const auto& oCase : aoCases) {
        const QString sVerdict = SupportVerdicts::sFirmwareFile(oCase.dwRead, oCase.dwMinBuild, oCase.lDriver);
        // The read-error text that follows "cannot be read: " is not fixed here, so only the
        // prefix is checked, and there must be some text after it.
        if (oCase.dwRead)
            QVERIFY2(sVerdict.startsWith(oCase.sExpected) && sVerdict.size() > oCase.sExpected.size(),
                     qPrintable(sVerdict));
        else
            QCOMPARE(sVerdict, oCase.sExpected);
    }
}

void TestSupportVerdicts::noAnswer()
{
    // 1.5 s is shown as 2 s, so part of a second is not cut off to 1.
    QCOMPARE(SupportVerdicts::sNoAnswer(2000), QStringLiteral("no answer within 2 s"));
    QCOMPARE(SupportVerdicts::sNoAnswer(1500), QStringLiteral("no answer within 2 s"));
    QCOMPARE(SupportVerdicts::sNoAnswer(10000), QStringLiteral("no answer within 10 s"));
}

void TestSupportVerdicts::defaultFileName()
{
    // The month and day are padded to two digits, and the name sits between "vdaq-report-" and the
    // date.
    QCOMPARE(SupportReport::sDefaultFileName(QStringLiteral("station7"), QDate(2026, 3, 9)),
             QStringLiteral("vdaq-report-station7-2026-03-09.zip"));
}

// The long option takes its file with it: a file name is never read as one
// of the single-letter options ("/tmp/..." would otherwise start a memory test).
void TestSupportVerdicts::commandLine()
{
    const struct
    {
        std::vector<const char*> apszArgs;
        bool bAsked;
        std::string sPath;
    } aoCases[] = {
        {{"vdaqcontrol", "--support-report", "/tmp/mem.zip"}, true, "/tmp/mem.zip"},
        {{"vdaqcontrol", "--support-report=/tmp/s.zip"}, true, "/tmp/s.zip"},
        {{"vdaqcontrol", "--support-report"}, true, ""},
        {{"vdaqcontrol", "-t:m", "-n:1234"}, false, ""},
        {{"vdaqcontrol", "--support-reports", "x"}, false, ""},
    };
    for (const auto& oCase : aoCases) {
        // "unset" is a marker value: the third case expects "", so it shows the function really
        // wrote an empty path.
        std::string sPath = "unset";
        const int lArgs = static_cast<int>(oCase.apszArgs.size());
        QCOMPARE(bSupportReportOption(lArgs, oCase.apszArgs.data(), &sPath), oCase.bAsked);
        if (oCase.bAsked)
            QCOMPARE(sPath, oCase.sPath);
        StartOptions oOptions;
        // The full parser runs over the same arguments, to check that a report request does not
        // also start a test.
        parseCommandLine(lArgs, oCase.apszArgs.data(), oOptions);
        // When a report is asked for, no test may be chosen; otherwise lTest is compared with
        // itself, so it is not checked.
        QCOMPARE(oOptions.lTest, oCase.bAsked ? int32_t(TEST_NONE) : oOptions.lTest);
        // Auto mode must be on only when no report is asked for and the parser chose a test, as
        // "-t:m" should.
        QCOMPARE(oOptions.bAutoMode, !oCase.bAsked && oOptions.lTest != TEST_NONE);
    }
}

// No QApplication with widgets is needed, because the verdicts are plain strings.
QTEST_GUILESS_MAIN(TestSupportVerdicts)
#include "test_support_verdicts.moc"
