// Result files of the built program in automatic mode ("--result FILE" or
// VDAQ_RESULT_FILE), on scenario cards of the simulated driver: the memory
// test's error map for each kind of memory fault the scenario injects, the
// JSON file checked against docs/result-schema.json and the JUnit XML file
// against the conventions CI servers read (python3 with jsonschema), all
// four tests in both formats, a run ended by SIGTERM, a signal in the first
// milliseconds of the program, a run without a card, a result path that
// cannot be written, and anything but a file planted at the result path.
#include "PlantedPath.h"
#include "ProgramRun.h"
#include "TestPaths.h"
#include "control/driver/DriverSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>

namespace {

// Every fault in a range of its own card, so that each map shows one kind.
const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x094451", "serial": 400, "memoryMB": 8},
    {"type": "0x094451", "serial": 401, "memoryMB": 8, "memoryFaults": [
        {"kind": "stuck", "address": "0x100000", "length": "0x1000", "bit": 5, "value": 0}]},
    {"type": "0x094451", "serial": 402, "memoryMB": 8, "memoryFaults": [
        {"kind": "stuck", "address": "0x200000", "length": "0x800", "bit": 30, "value": 1}]},
    {"type": "0x094451", "serial": 403, "memoryMB": 8, "memoryFaults": [
        {"kind": "dead", "address": "0x300000", "length": "0x400", "value": "0xFFFFFFFF"}]},
    {"type": "0x094451", "serial": 404, "memoryMB": 8, "memoryFaults": [
        {"kind": "dead", "address": "0x340000", "length": "0x100"}]},
    {"type": "0x094451", "serial": 405, "memoryMB": 8, "memoryFaults": [
        {"kind": "flaky", "address": "0x500000", "length": "0x100000", "bit": 17, "rate": 0.01, "seed": 7}]},
    {"type": "0x094451", "serial": 406, "memoryMB": 8, "registers": {"1200": "0x020C13CF"}, "memoryFaults": [
        {"kind": "stuck", "address": "0x10000", "length": "0x400", "bit": 0, "value": 1}]},
    {"type": "0x094451", "serial": 407, "memoryMB": 64, "transferRate": 4},
    {"type": "0x034451", "serial": 500, "memoryMB": 64, "transferRate": 4000},
    {"type": "0x036451", "serial": 501, "memoryMB": 64},
    {"type": "0x034451", "serial": 502, "memoryMB": 64, "transferRate": 800, "transferLatencyUs": 15},
    {"type": "0x036451", "serial": 503, "memoryMB": 64, "transferRate": 800, "transferLatencyUs": 15}
  ]
})";

constexpr int RUN_TIMEOUT_MS = 60000;

QJsonArray bits(std::initializer_list<int> al)
{
    QJsonArray a;
    for (int l : al)
        a.append(l);
    return a;
}

QJsonArray allBits()
{
    QJsonArray a;
    for (int i = 0; i < 32; ++i)
        a.append(i);
    return a;
}

} // namespace

class TestResultFile : public QObject
{
    Q_OBJECT

    QString m_sScenario;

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

    void vStart(QProcess& oProcess, const QStringList& asArgs, const QProcessEnvironment& oExtra)
    {
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.remove(QStringLiteral("DISPLAY"));
        oEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
        oEnv.remove(QStringLiteral("VDAQ_RESULT_FILE"));
        oEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        oEnv.insert(QStringLiteral("VDAQ_SIM_SCENARIO"), m_sScenario);
        oEnv.insert(QStringLiteral("VDAQ_SIM_LOG"), TestPaths::tempDir() + QStringLiteral("/driver.log"));
        oEnv.insert(oExtra);
        oProcess.setProcessEnvironment(oEnv);
        oProcess.setWorkingDirectory(TestPaths::tempDir());
        oProcess.start(TestPaths::program(QStringLiteral("vdaqcontrol")), asArgs);
    }

    // Sends the signal to a running automatic run and checks that it ends
    // like Quit: code 3 and a valid result file that names the signal.
    void vEndBySignal(QProcess& oProcess, int lSignal, const QString& sName, const QString& sFile, QJsonObject& oResult)
    {
        QVERIFY(ProgramRun::bSignal(oProcess, lSignal));
        if (!ProgramRun::bEndsWithin(oProcess, RUN_TIMEOUT_MS))
            QFAIL("the program did not end on the signal");
        QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(oProcess.exitCode(), 3);
        const QString sProblems = sCheck(sFile);
        QVERIFY2(sProblems.isEmpty(), qPrintable(sProblems));
        oResult = oReadJson(sFile);
        QCOMPARE(oResult.value("exitCode").toInt(), 3);
        QCOMPARE(oResult.value("passed").toBool(true), false);
        QVERIFY2(oResult.value("reason").toString().contains(sName), qPrintable(oResult.value("reason").toString()));
    }

    Run oRun(const QStringList& asArgs, const QProcessEnvironment& oExtra = QProcessEnvironment())
    {
        QProcess oProcess;
        vStart(oProcess, asArgs, oExtra);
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

    // The schema check or the JUnit check of a file: empty when it passes.
    static QString sCheck(const QString& sPath)
    {
        QProcess oCheck;
        oCheck.start(QStringLiteral("python3"),
                     {TestPaths::sourceDir() + QStringLiteral("/tests/diagnostics/check_result.py"),
                      TestPaths::sourceDir() + QStringLiteral("/docs/result-schema.json"), sPath});
        if (!oCheck.waitForFinished(RUN_TIMEOUT_MS)) {
            oCheck.kill();
            oCheck.waitForFinished();
            return QStringLiteral("the check did not end");
        }
        if (oCheck.exitStatus() != QProcess::NormalExit || oCheck.exitCode() != 0)
            return QString::fromUtf8(oCheck.readAllStandardOutput() + oCheck.readAllStandardError());
        return QString();
    }

    static QJsonObject oReadJson(const QString& sPath)
    {
        QFile oFile(sPath);
        if (!oFile.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(oFile.readAll()).object();
    }

    static QString sPath(const QString& sName) { return TestPaths::tempDir() + QLatin1Char('/') + sName; }

    static QByteArray baReadAll(const QString& sPath)
    {
        QFile oFile(sPath);
        return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
    }

    // Whether the process has passed the first lines of its main: it ignores
    // SIGPIPE from there on (bit 13 of SigIgn in /proc/<pid>/status).
    static bool bInMain(qint64 llPid)
    {
        QFile oStatus(QStringLiteral("/proc/%1/status").arg(llPid));
        if (!oStatus.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& baLine : oStatus.readAll().split('\n'))
            if (baLine.startsWith("SigIgn:"))
                return (baLine.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGPIPE - 1)) & 1;
        return false;
    }

private slots:
    void initTestCase()
    {
        m_sScenario = sWrite(QStringLiteral("results.json"), SCENARIO);
        QVERIFY(DrvRegWriteString("Speedtest", "HdDir", QFile::encodeName(TestPaths::tempDir()).constData(), true));
        QVERIFY(DrvRegWriteDword("Speedtest", "HdTestfilesize", 16, true));
    }

    // Each fault kind's map names the scenario's range and bits. Stuck and
    // flaky bits fail only where the random pattern wrote the other value,
    // so their words and ends are bounds; a dead range fails word for word.
    void errorMapPerFaultKind_data()
    {
        QTest::addColumn<int>("serial");
        QTest::addColumn<qint64>("from"); // the faulty range, bytes
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("minWords");
        QTest::addColumn<qint64>("maxWords");
        QTest::addColumn<QJsonArray>("failedBits");
        QTest::addColumn<QJsonArray>("stuckAt0");
        QTest::addColumn<QJsonArray>("stuckAt1");
        QTest::addColumn<bool>("exactEnds"); // first and last word of the range fail
        // 1024 words, each fails with a chance of one half.
        QTest::newRow("bit 5 stuck at 0")
            << 401 << 0x100000ll << 0x101000ll << 400ll << 624ll << bits({5}) << bits({5}) << bits({}) << false;
        QTest::newRow("bit 30 stuck at 1")
            << 402 << 0x200000ll << 0x200800ll << 180ll << 332ll << bits({30}) << bits({}) << bits({30}) << false;
        QTest::newRow("dead range reading all ones")
            << 403 << 0x300000ll << 0x300400ll << 256ll << 256ll << allBits() << bits({}) << allBits() << true;
        QTest::newRow("dead range reading zero")
            << 404 << 0x340000ll << 0x340100ll << 64ll << 64ll << allBits() << allBits() << bits({}) << true;
        // 262144 words, one in a hundred flips: 2621 expected, 51 the spread.
        QTest::newRow("flaky bit 17") << 405 << 0x500000ll << 0x600000ll << 2300ll << 2950ll << bits({17}) << bits({})
                                      << bits({}) << false;
        // The block method's pattern counts up: bit 0 alternates, so exactly
        // every other word of 256 fails.
        QTest::newRow("block method, bit 0 stuck at 1")
            << 406 << 0x10000ll << 0x10400ll << 128ll << 128ll << bits({0}) << bits({}) << bits({0}) << false;
    }

    void errorMapPerFaultKind()
    {
        QFETCH(int, serial);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, minWords);
        QFETCH(qint64, maxWords);
        QFETCH(QJsonArray, failedBits);
        QFETCH(QJsonArray, stuckAt0);
        QFETCH(QJsonArray, stuckAt1);
        QFETCH(bool, exactEnds);
        const QString sFile = sPath(QStringLiteral("map-%1.json").arg(serial));
        const Run o = oRun({"-t:m", QStringLiteral("-n:%1").arg(serial), "--result", sFile});
        const QJsonObject oResult = oReadJson(sFile);
        const QString sProblems = sCheck(sFile);
        QVERIFY2(sProblems.isEmpty(), qPrintable(sProblems));
        const QJsonObject oMap = oResult.value("memory").toObject().value("map").toObject();
        const qint64 llWords = oMap.value("failingWords").toVariant().toLongLong();
        QVERIFY2(llWords >= minWords && llWords <= maxWords, qPrintable(QString::number(llWords)));
        // The exit code is minus the errors, as without the file.
        QCOMPARE(o.baOut.split('\n').last(), QByteArray::number(-llWords));
        QCOMPARE(oResult.value("exitCode").toVariant().toLongLong(), -llWords);
        QCOMPARE(oResult.value("errorCount").toVariant().toLongLong(), llWords);
        QCOMPARE(oResult.value("passed").toBool(true), false);
        QCOMPARE(oMap.value("failedBits").toArray(), failedBits);
        QCOMPARE(oMap.value("stuckAt0").toArray(), stuckAt0);
        QCOMPARE(oMap.value("stuckAt1").toArray(), stuckAt1);
        const qint64 llFirst = oMap.value("firstAddress").toVariant().toLongLong();
        const qint64 llLast = oMap.value("lastAddress").toVariant().toLongLong();
        QVERIFY(llFirst >= from && llLast <= to - 4 && llFirst <= llLast);
        if (exactEnds) {
            QCOMPARE(llFirst, from);
            QCOMPARE(llLast, to - 4);
            const QJsonArray aRanges = oMap.value("ranges").toArray();
            QCOMPARE(aRanges.size(), 1);
            QCOMPARE(aRanges.at(0).toObject().value("first").toVariant().toLongLong(), from);
            QCOMPARE(aRanges.at(0).toObject().value("last").toVariant().toLongLong(), to - 4);
            QCOMPARE(oMap.value("moreRanges").toInt(-1), 0);
        }
        // Every listed range inside the fault's; at most 32, the rest counted.
        const QJsonArray aRanges = oMap.value("ranges").toArray();
        QVERIFY(aRanges.size() <= 32);
        qint64 llWordsListed = 0;
        for (const QJsonValue& v : aRanges) {
            const qint64 llA = v.toObject().value("first").toVariant().toLongLong();
            const qint64 llB = v.toObject().value("last").toVariant().toLongLong();
            QVERIFY(llA >= from && llB <= to - 4 && llA <= llB && llA % 4 == 0);
            llWordsListed += (llB - llA) / 4 + 1;
        }
        if (oMap.value("moreRanges").toInt() == 0)
            QCOMPARE(llWordsListed, llWords);
        // One loop: its map is the whole map.
        const QJsonArray aLoops = oResult.value("memory").toObject().value("loops").toArray();
        QCOMPARE(aLoops.size(), 1);
        QCOMPARE(aLoops.at(0).toObject().value("map").toObject(), oMap);
    }

    // The block method's alternating failures: 128 single words, 32 listed
    // and 96 counted.
    void rangesBeyondThirtyTwoAreCounted()
    {
        const QString sFile = sPath(QStringLiteral("block.json"));
        oRun({"-t:m", "-n:406", QStringLiteral("--result=") + sFile});
        const QJsonObject oMap = oReadJson(sFile).value("memory").toObject().value("map").toObject();
        QCOMPARE(oMap.value("ranges").toArray().size(), 32);
        QCOMPARE(oMap.value("moreRanges").toInt(), 96);
    }

    // Two loops: each loop's errors and map, the whole map over both.
    void loopsAndTheWholeMap()
    {
        const QString sFile = sPath(QStringLiteral("loops.json"));
        const Run o = oRun({"-t:m", "-n:403", "-l:2", "--result", sFile});
        const QJsonObject oResult = oReadJson(sFile);
        const QString sProblems = sCheck(sFile);
        QVERIFY2(sProblems.isEmpty(), qPrintable(sProblems));
        const QJsonArray aLoops = oResult.value("memory").toObject().value("loops").toArray();
        QCOMPARE(aLoops.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(aLoops.at(i).toObject().value("loop").toInt(), i + 1);
            QCOMPARE(aLoops.at(i).toObject().value("errors").toInt(), 256);
        }
        QCOMPARE(oResult.value("errorCount").toInt(), 512);
        QCOMPARE(o.baOut.split('\n').last(), QByteArray("-512"));
        const QJsonObject oMap = oResult.value("memory").toObject().value("map").toObject();
        QCOMPARE(oMap.value("failingWords").toInt(), 512);
        QCOMPARE(oMap.value("ranges").toArray().size(), 1);
        QCOMPARE(oMap.value("firstAddress").toInt(), 0x300000);
        QCOMPARE(oMap.value("lastAddress").toInt(), 0x3003FC);
    }

    // Every test in both formats; the file passes its check and tells the
    // same code as the process. Rates come from the simulated cards.
    void everyTestInBothFormats_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("test");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<int>("serial"); // 0: no card in the file (the disk, a run that never started)
        QTest::addColumn<QString>("section");
        for (const QString& sSuffix : {QStringLiteral("json"), QStringLiteral("xml")}) {
            const QByteArray baSuffix = sSuffix.toLatin1();
            QTest::newRow("memory, clean " + baSuffix)
                << QStringList{"-t:m", "-n:400", "-l:2"} << "memory" << true << 400 << QString();
            QTest::newRow("memory, stuck bit " + baSuffix)
                << QStringList{"-t:m", "-n:401"} << "memory" << false << 401 << QString();
            QTest::newRow("standard " + baSuffix)
                << QStringList{"-t:sp", "-n:500", "-s:1024"} << "standard" << true << 500 << "standard";
            QTest::newRow("FIFO " + baSuffix)
                << QStringList{"-t:sf", "-n:501", "-s:1024", "-l:2"} << "fifo" << true << 501 << "fifo";
            QTest::newRow("disk " + baSuffix) << QStringList{"-t:sh", "-s:1024"} << "disk" << true << 0 << "disk";
            QTest::newRow("FIFO in a direction the card cannot stream " + baSuffix)
                << QStringList{"-t:sf", "-n:500", "-d:w"} << "fifo" << false << 0 << QString();
        }
    }

    void everyTestInBothFormats()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, test);
        QFETCH(bool, passed);
        QFETCH(int, serial);
        QFETCH(QString, section);
        const bool bXml = QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("xml"));
        const QString sFile = sPath(QStringLiteral("run.") + (bXml ? "xml" : "json"));
        QFile::remove(sFile);
        const Run o = oRun(args + QStringList{"--result", sFile});
        QVERIFY(o.lStatus >= 0);
        const QString sProblems = sCheck(sFile);
        QVERIFY2(sProblems.isEmpty(), qPrintable(sProblems));
        // The code as the process reports it: the full code when printed.
        const int lCode = o.baOut.isEmpty() ? o.lStatus : o.baOut.split('\n').last().toInt();
        QCOMPARE(lCode & 0xFF, o.lStatus);
        if (bXml) {
            QFile oFile(sFile);
            QVERIFY(oFile.open(QIODevice::ReadOnly));
            QXmlStreamReader x(&oFile);
            int lFailures = 0;
            QString sSuite;
            QMap<QString, QString> oProperties;
            while (!x.atEnd()) {
                if (x.readNext() != QXmlStreamReader::StartElement)
                    continue;
                if (x.name() == QLatin1String("failure"))
                    ++lFailures;
                else if (x.name() == QLatin1String("testsuite"))
                    sSuite = x.attributes().value("name").toString();
                else if (x.name() == QLatin1String("property"))
                    oProperties.insert(x.attributes().value("name").toString(),
                                       x.attributes().value("value").toString());
            }
            QVERIFY(!x.hasError());
            QCOMPARE(lFailures, passed ? 0 : 1);
            QCOMPARE(sSuite, QStringLiteral("vdaqcontrol.") + test);
            QCOMPARE(oProperties.value("exitCode"), QString::number(lCode));
            QCOMPARE(oProperties.value("card.serial"), serial ? QString::number(serial) : QString());
            return;
        }
        const QJsonObject oResult = oReadJson(sFile);
        QCOMPARE(oResult.value("test").toString(), test);
        QCOMPARE(oResult.value("passed").toBool(!passed), passed);
        QCOMPARE(oResult.value("exitCode").toInt(), lCode);
        if (serial)
            QCOMPARE(oResult.value("card").toObject().value("serial").toInt(), serial);
        else
            QVERIFY(oResult.value("card").isNull());
        QVERIFY(QDateTime::fromString(oResult.value("start").toString(), Qt::ISODateWithMs) <=
                QDateTime::fromString(oResult.value("end").toString(), Qt::ISODateWithMs));
        if (!passed)
            QVERIFY(!oResult.value("reason").toString().isEmpty());
        if (section.isEmpty())
            return;
        // The rate the exit code rounds, and a row per block size.
        const double dRate = oResult.value("rateMiBps").toDouble();
        if (test != QLatin1String("disk"))
            QVERIFY2(qAbs(dRate + lCode) <= 0.5 + 1e-6, qPrintable(QString::number(dRate)));
        QVERIFY(dRate > 0.0);
        const QJsonArray aBlocks = oResult.value("speed").toObject().value("blockSizes").toArray();
        QVERIFY(!aBlocks.isEmpty());
        for (const QJsonValue& v : aBlocks) {
            const QJsonObject oBlock = v.toObject();
            QCOMPARE(oBlock.value("section").toString(), section);
            QVERIFY(oBlock.value("minMiBps").toDouble() <= oBlock.value("meanMiBps").toDouble());
            QVERIFY(oBlock.value("meanMiBps").toDouble() <= oBlock.value("maxMiBps").toDouble());
        }
        const int lLoops = args.contains(QStringLiteral("-l:2")) ? 2 : 1;
        QCOMPARE(oResult.value("speed").toObject().value("loops").toArray().size(), lLoops);
        QVERIFY(oResult.value("options").toObject().value("used").toObject().contains(section));
    }

    // The exit code is minus the mean rate rounded, and the mean is that of
    // the loops' rates the file lists: one computation for both, whatever
    // the loops' speeds (a paced card's loops differ from run to run).
    void speedExitCodeRoundsTheMeanOfTheLoops_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("loops");
        QTest::newRow("standard, one loop") << QStringList{"-t:sp", "-n:502", "-s:1024"} << 1;
        QTest::newRow("standard, three loops") << QStringList{"-t:sp", "-n:502", "-s:1024", "-l:3"} << 3;
        QTest::newRow("FIFO, one loop") << QStringList{"-t:sf", "-n:503", "-s:1024"} << 1;
        QTest::newRow("FIFO, three loops") << QStringList{"-t:sf", "-n:503", "-s:1024", "-l:3"} << 3;
    }

    void speedExitCodeRoundsTheMeanOfTheLoops()
    {
        QFETCH(QStringList, args);
        QFETCH(int, loops);
        const QString sFile = sPath(QStringLiteral("rate.json"));
        QFile::remove(sFile);
        const Run o = oRun(args + QStringList{"--result", sFile});
        QVERIFY(o.lStatus >= 0);
        const int lCode = o.baOut.split('\n').last().toInt();
        QVERIFY2(lCode < 0, o.baOut.constData());
        const QJsonObject oResult = oReadJson(sFile);
        QCOMPARE(oResult.value("exitCode").toInt(), lCode);
        const QJsonArray aLoops = oResult.value("speed").toObject().value("loops").toArray();
        QCOMPARE(aLoops.size(), loops);
        double dSum = 0.0;
        for (const QJsonValue& v : aLoops)
            dSum += v.toObject().value("rateMiBps").toDouble();
        const double dRate = oResult.value("rateMiBps").toDouble();
        // The file keeps three decimals of each number.
        QVERIFY2(qAbs(dSum / loops - dRate) <= 0.002, qPrintable(QString::number(dSum / loops)));
        QVERIFY2(qAbs(dRate + lCode) <= 0.5 + 0.001,
                 qPrintable(QStringLiteral("exit code %1, rate %2").arg(lCode).arg(dRate)));
    }

    // The environment names the file when the option does not; the option wins.
    void environmentAndOption()
    {
        const QString sEnvFile = sPath(QStringLiteral("env.json"));
        const QString sOptionFile = sPath(QStringLiteral("option.json"));
        QFile::remove(sEnvFile);
        QFile::remove(sOptionFile);
        QProcessEnvironment oEnv;
        oEnv.insert(QStringLiteral("VDAQ_RESULT_FILE"), sEnvFile);
        QCOMPARE(oRun({"-t:m", "-n:400"}, oEnv).lStatus, 1);
        QCOMPARE(oReadJson(sEnvFile).value("exitCode").toInt(), 1);
        QFile::remove(sEnvFile);
        QCOMPARE(oRun({"-t:m", "-n:400", "--result", sOptionFile}, oEnv).lStatus, 1);
        QVERIFY(QFile::exists(sOptionFile));
        QVERIFY(!QFile::exists(sEnvFile));
    }

    // SIGTERM during a slow write phase: the run ends like Quit with 3 and
    // the file says why.
    void signalWritesTheResultWithTheReason()
    {
        const QString sFile = sPath(QStringLiteral("signal.json"));
        QFile::remove(sFile);
        // The driver's log says when the card's transfers run: the signal
        // comes then, however slowly the program starts.
        QVERIFY(DrvRegWriteDword("Debug", "LogLevel", 1, true));
        QSettings(QStringLiteral("Veltrona GmbH"), QStringLiteral("VdaqControl"))
            .setValue(QStringLiteral("DisableCCLogging"), false);
        const QString sDriverLog = TestPaths::tempDir() + QStringLiteral("/driver.log");
        QFile::remove(sDriverLog);
        QProcess oProcess;
        vStart(oProcess, {"-t:m", "-n:407", "--result", sFile}, QProcessEnvironment());
        QVERIFY(oProcess.waitForStarted());
        auto bTransferring = [&] {
            QFile oLog(sDriverLog);
            return oLog.open(QIODevice::ReadOnly) && oLog.readAll().contains("vdaq_dwDefTransfer_i64(");
        };
        QVERIFY2(QTest::qWaitFor([&] { return bTransferring() || oProcess.state() == QProcess::NotRunning; },
                                 RUN_TIMEOUT_MS),
                 "the card's transfers never started");
        QCOMPARE(oProcess.state(), QProcess::Running);
        QJsonObject oResult;
        vEndBySignal(oProcess, SIGTERM, QStringLiteral("SIGTERM"), sFile, oResult);
    }

    // A signal that comes while the program is only starting (before its
    // window, before the driver is loaded) ends the run like Quit: code 3 and
    // a result file that names the signal, with a status and the driver.
    void signalInTheFirstMilliseconds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serial");
        QTest::newRow("SIGTERM, a card") << int(SIGTERM) << "SIGTERM"
                                         << "-n:407";
        QTest::newRow("SIGINT, a card") << int(SIGINT) << "SIGINT"
                                        << "-n:407";
        QTest::newRow("SIGHUP, a card") << int(SIGHUP) << "SIGHUP"
                                        << "-n:407";
        QTest::newRow("SIGTERM, no such card") << int(SIGTERM) << "SIGTERM"
                                               << "-n:999";
    }

    void signalInTheFirstMilliseconds()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QFETCH(QString, serial);
        const QString sFile = sPath(QStringLiteral("early-signal.json"));
        QFile::remove(sFile);
        QProcess oProcess;
        vStart(oProcess, {QStringLiteral("-t:m"), serial, QStringLiteral("--result"), sFile}, QProcessEnvironment());
        QVERIFY(oProcess.waitForStarted());
        // As soon as main runs: the shared libraries are loaded, nothing
        // else has happened yet.
        QElapsedTimer oWaited;
        oWaited.start();
        while (!bInMain(oProcess.processId()) && oWaited.elapsed() < RUN_TIMEOUT_MS &&
               oProcess.state() == QProcess::Running)
            QThread::yieldCurrentThread();
        QVERIFY(oProcess.state() == QProcess::Running);
        QJsonObject oResult;
        vEndBySignal(oProcess, signal, name, sFile, oResult);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(oResult.value("status").toString(), QStringLiteral("aborted"));
        QCOMPARE(oResult.value("driver").toObject().value("libraryVersion").toString(), QStringLiteral("7.2.24000"));
    }

    // A run that never reaches a card still names the driver library it
    // loaded and says in its status why it did not finish.
    void runWithoutACard()
    {
        const QString sScenario = sWrite(QStringLiteral("no-cards.json"), R"({"cards": []})");
        const QString sFile = sPath(QStringLiteral("no-card.json"));
        QFile::remove(sFile);
        QProcessEnvironment oEnv;
        oEnv.insert(QStringLiteral("VDAQ_SIM_SCENARIO"), sScenario);
        QCOMPARE(oRun({"-t:m", "-n:400", "--result", sFile}, oEnv).lStatus, 4);
        const QJsonObject oResult = oReadJson(sFile);
        QCOMPARE(oResult.value("status").toString(), QStringLiteral("no card"));
        const QJsonObject oDriver = oResult.value("driver").toObject();
        QCOMPARE(oDriver.value("libraryVersion").toString(), QStringLiteral("7.2.24000"));
        QCOMPARE(oDriver.value("libraryBuild").toInt(), 24000);
    }

    // Anything but a regular file at the result path (planted by another
    // user in a shared folder): refused with the path on standard error and
    // in the trace log, nothing outside touched, the exit code unchanged.
    void plantedResultPathIsRefused_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("byEnvironment");
        const struct
        {
            const char* pszRow;
            PlantedPath::Kind ePlant;
            const char* pszName;
            bool bByEnvironment;
        } aoRows[] = {
            {"JSON, link to a file", PlantedPath::LINK_TO_FILE, "planted.json", false},
            {"JSON, dangling link", PlantedPath::DANGLING_LINK, "planted.json", false},
            {"JSON, folder", PlantedPath::FOLDER, "planted.json", false},
            {"JSON, FIFO", PlantedPath::FIFO, "planted.json", false},
            {"XML, link to a file", PlantedPath::LINK_TO_FILE, "planted.xml", false},
            {"XML, dangling link", PlantedPath::DANGLING_LINK, "planted.xml", false},
            {"XML, folder", PlantedPath::FOLDER, "planted.xml", false},
            {"XML, FIFO", PlantedPath::FIFO, "planted.xml", false},
            {"environment, link to a file", PlantedPath::LINK_TO_FILE, "planted.json", true},
            {"environment, dangling link", PlantedPath::DANGLING_LINK, "planted.json", true},
            {"environment, FIFO", PlantedPath::FIFO, "planted.json", true},
        };
        for (const auto& oRow : aoRows)
            QTest::newRow(oRow.pszRow) << int(oRow.ePlant) << QString::fromLatin1(oRow.pszName) << oRow.bByEnvironment;
    }

    void plantedResultPathIsRefused()
    {
        QFETCH(int, plant);
        QFETCH(QString, name);
        QFETCH(bool, byEnvironment);
        PlantedPath oPlanted(QStringLiteral("result"), name);
        QVERIFY(oPlanted.bPlant(PlantedPath::Kind(plant)));
        const QString sTrace = sPath(QStringLiteral("planted-trace.txt"));
        QFile::remove(sTrace);
        QProcessEnvironment oEnv;
        oEnv.insert(QStringLiteral("VDAQ_TRACE_FILE"), sTrace);
        QStringList asArgs{QStringLiteral("-t:m"), QStringLiteral("-n:400")};
        if (byEnvironment)
            oEnv.insert(QStringLiteral("VDAQ_RESULT_FILE"), oPlanted.sPath());
        else
            asArgs << QStringLiteral("--result") << oPlanted.sPath();
        const Run o = oRun(asArgs, oEnv);
        QCOMPARE(o.lStatus, 1); // as without a result file: no memory errors
        const QByteArray baRefusal = QFile::encodeName(oPlanted.sPath()) + " is " +
                                     PlantedPath::sKindWords(PlantedPath::Kind(plant)).toLatin1() +
                                     ", not a regular file: not written";
        QVERIFY2(o.baErr.contains(baRefusal), o.baErr.constData());
        QVERIFY2(baReadAll(sTrace).contains(baRefusal), baReadAll(sTrace).constData());
        QCOMPARE(oPlanted.sUntouched(), QString());
    }

    // A result path that cannot be written: the reason on standard error,
    // the exit code as without the option, nothing left behind.
    void unwritablePathKeepsTheExitCode()
    {
        const QString sFolder = sPath(QStringLiteral("no-such-folder"));
        const QString sFile = sFolder + QStringLiteral("/r.json");
        const Run o = oRun({"-t:m", "-n:401", "--result", sFile});
        const Run oWithout = oRun({"-t:m", "-n:400"});
        QCOMPARE(oWithout.lStatus, 1);
        // Minus the errors (random patterns: their count varies), low 8 bits.
        QCOMPARE(o.lStatus, o.baOut.split('\n').last().toInt() & 0xFF);
        QVERIFY(o.baOut.split('\n').last().toInt() < 0);
        QVERIFY2(o.baErr.contains("the result file \"" + QFile::encodeName(sFile) + "\" could not be written"),
                 o.baErr.constData());
        QVERIFY(!QFileInfo::exists(sFolder));
    }
};

QTEST_GUILESS_MAIN(TestResultFile)
#include "test_result_file.moc"
