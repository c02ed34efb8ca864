// The command-line grammar: prefixes, letters, colons, values, overrides and
// the automatic mode that a test request switches on.
#include "control/app/CommandLine.h"

#include "TestPaths.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <vector>

Q_DECLARE_METATYPE(StartOptions)

namespace {

StartOptions parse(const QString& sLine)
{
    const QStringList oArgs = sLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<QByteArray> oBytes{QByteArray("vdaqcontrol")};
    for (const QString& s : oArgs)
        oBytes.push_back(s.toLatin1());
    std::vector<const char*> oArgv;
    for (const QByteArray& o : oBytes)
        oArgv.push_back(o.constData());
    StartOptions oOptions;
    const bool bOk = parseCommandLine(static_cast<int>(oArgv.size()), oArgv.data(), oOptions);
    Q_ASSERT(bOk);
    return oOptions;
}

QString describe(const StartOptions& o)
{
    return QStringLiteral("auto=%1 test=%2 loops=%3 sn=%4 read=%5 write=%6 size=%7/%8 exit=%9 min=%10 probe=%11")
               .arg(o.bAutoMode)
               .arg(o.lTest)
               .arg(o.lLoops)
               .arg(o.lSerialNumber)
               .arg(o.bRead)
               .arg(o.bWrite)
               .arg(o.lSizeA)
               .arg(o.lSizeB)
               .arg(o.lExitDelayMs)
               .arg(o.bMinimized)
               .arg(o.lProbeExitCode) +
           QStringLiteral(" result=%1 help=%2 version=%3")
               .arg(QString::fromStdString(o.sResultFile))
               .arg(o.bHelp)
               .arg(o.bVersion);
}

// Builds the expected options from a few changed fields.
struct Expect
{
    StartOptions o;
    Expect& test(int32_t l)
    {
        o.lTest = l;
        o.bAutoMode = l != 0;
        if (l && !o.lLoops)
            o.lLoops = 1;
        return *this;
    }
    Expect& loops(int32_t l)
    {
        o.lLoops = l;
        return *this;
    }
    Expect& serial(int32_t l)
    {
        o.lSerialNumber = l;
        return *this;
    }
    Expect& read()
    {
        o.bRead = true;
        return *this;
    }
    Expect& write()
    {
        o.bWrite = true;
        return *this;
    }
    Expect& size(int32_t l)
    {
        o.lSizeA = o.lSizeB = l;
        return *this;
    }
    Expect& exitDelay(int32_t l)
    {
        o.lExitDelayMs = l;
        return *this;
    }
    Expect& minimized()
    {
        o.bMinimized = true;
        return *this;
    }
    Expect& result(const char* sz)
    {
        o.sResultFile = sz;
        return *this;
    }
    Expect& help()
    {
        o.bHelp = true;
        return *this;
    }
    Expect& version()
    {
        o.bVersion = true;
        return *this;
    }
    Expect& probe()
    {
        o.lProbeExitCode = 36462457;
        return *this;
    }
    operator StartOptions() const { return o; }
};

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void grammar_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<StartOptions>("expected");
        QTest::newRow("no arguments") << "" << StartOptions(Expect());
        QTest::newRow("-tm") << "-tm" << StartOptions(Expect().test(1));
        QTest::newRow("/T:M") << "/T:M" << StartOptions(Expect().test(1));
        QTest::newRow("tm without prefix") << "tm" << StartOptions(Expect().test(1));
        QTest::newRow("memory test by serial") << "-t:m -n:1234" << StartOptions(Expect().test(1).serial(1234));
        QTest::newRow("-l::5 gives five loops") << "-l::5" << StartOptions(Expect().loops(5));
        QTest::newRow("-n::5 gives serial 0") << "-n::5" << StartOptions(Expect());
        QTest::newRow("-s::5 gives size 0") << "-s::5" << StartOptions(Expect());
        QTest::newRow("FIFO speed test example")
            << "/TSF /N1234 /L3 /D:R /W:5"
            << StartOptions(Expect().loops(3).test(3).serial(1234).read().exitDelay(5000));
        QTest::newRow("speed test") << "-t:sp" << StartOptions(Expect().test(2));
        QTest::newRow("FIFO to disk") << "-t:SH" << StartOptions(Expect().test(4));
        QTest::newRow("t:s alone leaves the test") << "-t:s" << StartOptions(Expect());
        QTest::newRow("t:s with another letter") << "-t:sx" << StartOptions(Expect());
        QTest::newRow("unknown test") << "-t:x" << StartOptions(Expect());
        QTest::newRow("both directions") << "-d:r /D:W" << StartOptions(Expect().read().write());
        QTest::newRow("other direction letter") << "-d:x" << StartOptions(Expect());
        QTest::newRow("size for both") << "-s:2048" << StartOptions(Expect().size(2048));
        QTest::newRow("minimised") << "-y:i" << StartOptions(Expect().minimized());
        QTest::newRow("minimised two colons") << "/Y::I" << StartOptions(Expect().minimized());
        QTest::newRow("version probe") << "-v" << StartOptions(Expect().probe());
        QTest::newRow("version probe with others")
            << "-t:m -v -n:7" << StartOptions(Expect().test(1).serial(7).probe());
        QTest::newRow("later argument wins") << "-n:1 -n:2 -l:4 -l:6" << StartOptions(Expect().serial(2).loops(6));
        QTest::newRow("zero loops with a test become one") << "-l:0 -tm" << StartOptions(Expect().test(1));
        QTest::newRow("loops without a test") << "-l:3" << StartOptions(Expect().loops(3));
        QTest::newRow("letters without values") << "-n -l -s -w -d -t -y" << StartOptions(Expect());
        QTest::newRow("value not a number") << "-n:abc -l:x5" << StartOptions(Expect());
        QTest::newRow("digits then letters") << "-n:12ab" << StartOptions(Expect().serial(12));
        QTest::newRow("negative numbers") << "-n:-5 -w:-1" << StartOptions(Expect().serial(-5).exitDelay(-1000));
        QTest::newRow("numbers beyond 32 bits saturate")
            << "-n:99999999999 -n:99999999999" << StartOptions(Expect().serial(INT32_MAX));
        QTest::newRow("exit delay beyond range saturates")
            << "-w:3000000" << StartOptions(Expect().exitDelay(INT32_MAX));
        QTest::newRow("odd prefixes") << "- / // --tm -/tm :tm" << StartOptions(Expect());
        QTest::newRow("unknown letters") << "-x:1 -zz /q" << StartOptions(Expect());
        // The result file's value is never read as an option, however it
        // looks ("/tsp..." would be the speed test).
        QTest::newRow("--result FILE") << "-t:m -n:7 --result /tsp/r.json"
                                       << StartOptions(Expect().test(1).serial(7).result("/tsp/r.json"));
        QTest::newRow("--result=FILE") << "--result=/tmp/r.xml -tm"
                                       << StartOptions(Expect().test(1).result("/tmp/r.xml"));
        QTest::newRow("--result without a file") << "-tm --result" << StartOptions(Expect().test(1));
        QTest::newRow("later --result wins")
            << "--result a.json -tm --result=b.xml" << StartOptions(Expect().test(1).result("b.xml"));
        QTest::newRow("other long options are ignored") << "--results x -tm --tsp" << StartOptions(Expect().test(1));
        // One dash is the short option r, which there is not: the next
        // argument keeps its old meaning.
        QTest::newRow("-result is no long option") << "-result /tsf" << StartOptions(Expect().test(3));
        // --help and --version are no tests and no version probe.
        QTest::newRow("--help") << "--help -n:3" << StartOptions(Expect().serial(3).help());
        QTest::newRow("--version") << "--version" << StartOptions(Expect().version());
        QTest::newRow("--version keeps -v") << "--version -v" << StartOptions(Expect().version().probe());
    }

    void grammar()
    {
        QFETCH(QString, line);
        QFETCH(StartOptions, expected);
        QCOMPARE(describe(parse(line)), describe(expected));
    }

    // The manual page describes each option of the usage's table, and no
    // other, and gives each test letter the meaning the usage gives it.
    void manualPageFollowsTheUsage()
    {
        QFile oPage(TestPaths::sourceDir() + "/packaging/man/vdaqcontrol.1.in");
        QVERIFY2(oPage.open(QIODevice::ReadOnly), qPrintable(oPage.fileName()));
        const QStringList asLines = QString::fromUtf8(oPage.readAll()).split('\n');
        const int lStart = asLines.indexOf(".SH OPTIONS");
        QVERIFY(lStart >= 0);
        QStringList asTags;
        QMap<QString, QString> oTestTexts;
        bool bInTests = false;
        for (int i = lStart + 1; i < asLines.size() && !asLines[i].startsWith(".SH"); ++i) {
            if (asLines[i] == ".TP" && i + 1 < asLines.size()) {
                // ".BI t: test", ".BR d:r | d:w", ".BI \\-\\-result " file"...": the option's name.
                QString sTag = asLines[++i].section(' ', 1, 1);
                sTag.replace("\\-", "-").remove('"');
                if (sTag.contains(':'))
                    sTag = sTag.left(sTag.indexOf(':') + 1);
                if (sTag.contains('='))
                    sTag = sTag.left(sTag.indexOf('='));
                asTags << sTag;
                bInTests = sTag == "t:";
            } else if (bInTests && asLines[i].startsWith(".B ") && i + 1 < asLines.size()) {
                QString sText = asLines[i + 1];
                sText.remove(QRegularExpression("[.,]$"));
                oTestTexts.insert(asLines[i].mid(3), sText);
            }
        }
        QStringList asTable;
        for (const CommandLineOption& o : aoCommandLineOptions())
            asTable << QString::fromLatin1(o.szName);
        QCOMPARE(asTags, asTable);
        QCOMPARE(oTestTexts.size(), int(aoCommandLineTests().size()));
        for (const CommandLineTest& o : aoCommandLineTests())
            QCOMPARE(oTestTexts.value(o.szLetters), QString::fromLatin1(o.szText));
    }

    // The README's list of options names every option of the usage, and
    // the usage shows each with its text.
    void readmeAndUsageNameEveryOption()
    {
        QFile oReadme(TestPaths::sourceDir() + "/README.md");
        QVERIFY(oReadme.open(QIODevice::ReadOnly));
        const QString sReadme = QString::fromUtf8(oReadme.readAll());
        const int lOptions = sReadme.indexOf("\nOptions: ");
        QVERIFY(lOptions >= 0);
        const QString sList = sReadme.mid(lOptions, sReadme.indexOf("\n\n", lOptions + 1) - lOptions);
        const QString sUsage = QString::fromStdString(sUsageText());
        for (const CommandLineOption& o : aoCommandLineOptions()) {
            const QString sName = QString::fromLatin1(o.szName);
            QVERIFY2(sList.contains('`' + sName), qPrintable(sName));
            QVERIFY2(sUsage.contains(QString::fromLatin1(o.szText)), qPrintable(sName));
        }
        for (const CommandLineTest& o : aoCommandLineTests())
            QVERIFY2(sUsage.contains(QString::fromLatin1(o.szText)), o.szLetters);
    }

    void longAndNullArguments()
    {
        const QByteArray oLong = QByteArray("-n:") + QByteArray(100000, '9');
        const char* aArgv[] = {"vdaqcontrol", nullptr, oLong.constData(), "", "-tm"};
        StartOptions o;
        QVERIFY(parseCommandLine(5, aArgv, o));
        QCOMPARE(o.lSerialNumber, INT32_MAX);
        QCOMPARE(o.lTest, 1);
        StartOptions oEmpty;
        QVERIFY(parseCommandLine(0, nullptr, oEmpty));
        QVERIFY(!oEmpty.bAutoMode);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
