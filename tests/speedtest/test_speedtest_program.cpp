// The built program in automatic mode: "vdaqcontrol -t:sp|sf|sh" on scenario
// cards of the simulated driver. Exit codes (minus the rate, 2 for failures
// and for command lines the test cannot use, 4 without a card), the line
// that names the reason, and the disk test without a card.
#include "control/driver/DriverSettings.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x034451", "serial": 500, "memoryMB": 64, "transferRate": 4000},
    {"type": "0x036451", "serial": 501, "memoryMB": 64},
    {"type": "0x034451", "serial": 502, "memoryMB": 64, "transferError": {"code": 801, "direction": "read"}}
  ]
})";

constexpr int RUN_TIMEOUT_MS = 60000;

} // namespace

class TestSpeedTestProgram : public QObject
{
    Q_OBJECT

    QString m_sScenario;
    QString m_sNoCards;

    static QString sWrite(const QString& sName, const QByteArray& baText)
    {
        const QString sPath = TestPaths::tempDir() + QLatin1Char('/') + sName;
        QFile oFile(sPath);
        if (oFile.open(QIODevice::WriteOnly))
            oFile.write(baText);
        return sPath;
    }

    struct Run
    {
        int lStatus = -1;
        QByteArray baOut;
        QByteArray baErr;
    };

    Run oRun(const QStringList& asArgs, const QString& sScenario)
    {
        QProcess oProcess;
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.remove(QStringLiteral("DISPLAY"));
        oEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
        oEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        oEnv.insert(QStringLiteral("VDAQ_SIM_SCENARIO"), sScenario);
        oEnv.insert(QStringLiteral("VDAQ_SIM_LOG"), TestPaths::tempDir() + QStringLiteral("/driver.log"));
        oProcess.setProcessEnvironment(oEnv);
        oProcess.setWorkingDirectory(TestPaths::tempDir());
        oProcess.start(TestPaths::program(QStringLiteral("vdaqcontrol")), asArgs);
        Run o;
        if (!oProcess.waitForStarted() || !oProcess.waitForFinished(RUN_TIMEOUT_MS)) {
            oProcess.kill();
            oProcess.waitForFinished();
            return o;
        }
        o.lStatus = oProcess.exitStatus() == QProcess::NormalExit ? oProcess.exitCode() : -2;
        o.baOut = oProcess.readAllStandardOutput().trimmed();
        o.baErr = oProcess.readAllStandardError();
        return o;
    }

private slots:
    void initTestCase()
    {
        m_sScenario = sWrite(QStringLiteral("speed.json"), SCENARIO);
        m_sNoCards = sWrite(QStringLiteral("empty.json"), R"({"cards": []})");
        // The disk test's folder and file come from the store.
        QVERIFY(DrvRegWriteString("Speedtest", "HdDir", QFile::encodeName(TestPaths::tempDir()).constData(), true));
        QVERIFY(DrvRegWriteDword("Speedtest", "HdTestfilesize", 16, true));
    }

    // Minus the rate in MiB/s: the full code is the last line of the output.
    void ratesAsExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("standard, both directions") << QStringList{"-t:sp", "-n:500", "-s:1024"};
        QTest::newRow("standard, three loops") << QStringList{"/TSP", "/N500", "/S1024", "/L3", "/D:W"};
        QTest::newRow("FIFO, card to PC") << QStringList{"-t:sf", "-n:500", "-s:1024", "-d:r"};
        QTest::newRow("FIFO, the generator's direction") << QStringList{"-t:sf", "-n:501", "-s:1024"};
    }

    void ratesAsExitCodes()
    {
        QFETCH(QStringList, args);
        const Run o = oRun(args, m_sScenario);
        bool bNumber = false;
        const int lCode = o.baOut.split('\n').last().toInt(&bNumber);
        QVERIFY2(bNumber && lCode < 0, o.baOut + o.baErr);
        QCOMPARE(o.lStatus, lCode & 0xFF);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("failing transfer") << QStringList{"-t:sp", "-n:502", "-s:64"} << "cards" << 2
                                          << QByteArray("Error code 801");
        QTest::newRow("FIFO direction the card lacks")
            << QStringList{"-t:sf", "-n:500", "-d:w"} << "cards" << 2 << QByteArray("cannot stream in the direction");
        QTest::newRow("negative size") << QStringList{"-t:sp", "-n:500", "-s:-5"} << "cards" << 2
                                       << QByteArray("Size -5 kiB from the command line cannot be tested.");
        QTest::newRow("disk block no multiple of 4 kiB")
            << QStringList{"-t:sh", "-s:6"} << "cards" << 2 << QByteArray("no multiple of 4 kiB");
        QTest::newRow("card test without a card") << QStringList{"-t:sp", "-n:500"} << "none" << 4 << QByteArray();
    }

    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(QByteArray, line);
        const Run o = oRun(args, scenario == "none" ? m_sNoCards : m_sScenario);
        QCOMPARE(o.lStatus, status);
        QVERIFY2(o.baErr.contains(line), o.baErr);
    }

    void diskWithoutCard_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("cards present") << "cards";
        QTest::newRow("no card at all") << "none";
    }

    void diskWithoutCard()
    {
        QFETCH(QString, scenario);
        const Run o = oRun({"-t:sh", "-s:1024"}, scenario == "none" ? m_sNoCards : m_sScenario);
        QVERIFY2(o.lStatus == 0, o.baErr);
        QVERIFY(!QFile::exists(TestPaths::tempDir() + QStringLiteral("/test.bin")));
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestProgram)
#include "test_speedtest_program.moc"
