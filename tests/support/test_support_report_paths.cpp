// "vdaqcontrol --support-report FILE" where others can reach: anything but a
// file planted at FILE is refused and left alone; FIFOs, links and another
// user's file planted where the logs are read are named as not read and
// never stall the report; a box held by a program of this PC is named and
// its card never opened; standard output holds the zip's path alone;
// passwords in stored addresses are masked; ten hung cards end within the
// bound the README states.
#include "PlantedPath.h"
#include "ProgramRun.h"
#include "SimBoxProcess.h"
#include "SimLibrary.h"
#include "TestPaths.h"

#include <KZip>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Loopback addresses of this test alone.
const char* const HELD_BOX = "127.0.0.241";
const char* const SILENT_BOXES_FROM = "127.0.0.231"; // .231 to .240

constexpr int RUN_TIMEOUT_MS = 120000;
// The bound the README states for the whole report.
constexpr qint64 REPORT_BOUND_MS = 15000;

QByteArray baReadAll(const QString& sPath)
{
    QFile oFile(sPath);
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
}

bool bWrite(const QString& sPath, const QByteArray& baData)
{
    QFile oFile(sPath);
    return oFile.open(QIODevice::WriteOnly) && oFile.write(baData) == baData.size();
}

// The summary.txt and every other file of a written report.
QMap<QString, QByteArray> oUnpack(const QString& sPath)
{
    QMap<QString, QByteArray> oFiles;
    KZip oZip(sPath);
    if (!oZip.open(QIODevice::ReadOnly))
        return oFiles;
    std::function<void(const KArchiveDirectory*, const QString&)> fnWalk = [&](const KArchiveDirectory* poDir,
                                                                               const QString& sPrefix) {
        for (const QString& sName : poDir->entries()) {
            const KArchiveEntry* poEntry = poDir->entry(sName);
            if (poEntry->isDirectory())
                fnWalk(static_cast<const KArchiveDirectory*>(poEntry), sPrefix + sName + QLatin1Char('/'));
            else
                oFiles.insert(sPrefix + sName, static_cast<const KArchiveFile*>(poEntry)->data());
        }
    };
    fnWalk(oZip.directory(), QString());
    return oFiles;
}

// One cached remote card entry of the driver settings store.
QByteArray baCachedCard(int lPosition, const QByteArray& baAddress, uint32_t dwType, uint32_t dwSerial)
{
    return QByteArrayLiteral("[Remote%20Card%20%23%20") + QByteArray::number(lPosition).rightJustified(2, '0') +
           "]\nIP=" + baAddress + "\nNIC=0\nInst=0\nType=" + QByteArray::number(dwType) +
           "\nSN=" + QByteArray::number(dwSerial) + "\n";
}

} // namespace

class TestSupportReportPaths : public QObject
{
    Q_OBJECT

    // A case's own folders: configuration, temporary folder, trace log.
    struct Station
    {
        QString sRoot;
        QString sConfig;
        QString sTemp;
        QString sTrace;
        QProcessEnvironment oEnv;
    };

    static Station oStation(const QString& sCase, const QByteArray& baStore = QByteArray(),
                            const QByteArray& baPreferences = QByteArray())
    {
        Station o;
        o.sRoot = TestPaths::tempDir() + QLatin1Char('/') + sCase;
        QDir(o.sRoot).removeRecursively();
        o.sConfig = o.sRoot + QStringLiteral("/config");
        o.sTemp = o.sRoot + QStringLiteral("/tmp");
        o.sTrace = o.sRoot + QStringLiteral("/trace.txt");
        QDir().mkpath(o.sConfig + QStringLiteral("/Veltrona GmbH"));
        QDir().mkpath(o.sTemp);
        if (!baStore.isEmpty())
            bWrite(o.sConfig + QStringLiteral("/Veltrona GmbH/vdaq-driver.conf"), baStore);
        if (!baPreferences.isEmpty())
            bWrite(o.sConfig + QStringLiteral("/Veltrona GmbH/VdaqControl.conf"), baPreferences);
        o.oEnv = ProgramRun::headless(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json"));
        o.oEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), o.sConfig);
        o.oEnv.insert(QStringLiteral("TMPDIR"), o.sTemp);
        o.oEnv.insert(QStringLiteral("VDAQ_TRACE_FILE"), o.sTrace);
        o.oEnv.insert(QStringLiteral("VDAQ_SIM_LOG"), o.sRoot + QStringLiteral("/sim-driver.log"));
        return o;
    }

    static ProgramRun::Result oReport(const Station& oStation, const QString& sPath)
    {
        return ProgramRun::run(QStringLiteral("vdaqcontrol"), {QStringLiteral("--support-report"), sPath},
                               oStation.oEnv, RUN_TIMEOUT_MS);
    }

    static bool bStartBox(SimBoxProcess& oBox, const QString& sBox, const QString& sAddress, QString* psError)
    {
        return oBox.bStart({QStringLiteral("--scenario"),
                            TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json"),
                            QStringLiteral("--box"), sBox, QStringLiteral("--address"), sAddress},
                           psError);
    }

private slots:
    void initTestCase()
    {
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/test-driver.log")));
    }

    // Planted at the report's path: refused with the path, exit code 2,
    // nothing outside touched, no file left beside it.
    void plantedReportPathIsRefused_data()
    {
        QTest::addColumn<int>("plant");
        QTest::newRow("link to a file") << int(PlantedPath::LINK_TO_FILE);
        QTest::newRow("dangling link") << int(PlantedPath::DANGLING_LINK);
        QTest::newRow("folder") << int(PlantedPath::FOLDER);
        QTest::newRow("FIFO") << int(PlantedPath::FIFO);
    }

    void plantedReportPathIsRefused()
    {
        QFETCH(int, plant);
        const Station o = oStation(QStringLiteral("planted-report"));
        PlantedPath oPlanted(QStringLiteral("report"), QStringLiteral("report.zip"));
        QVERIFY(oPlanted.bPlant(PlantedPath::Kind(plant)));
        const ProgramRun::Result oRun = oReport(o, oPlanted.sPath());
        QCOMPARE(oRun.lExitCode, 2);
        QVERIFY2(oRun.baOut.isEmpty(), oRun.baOut.constData());
        const QByteArray baRefusal = "Support report not written: " + QFile::encodeName(oPlanted.sPath()) + " is " +
                                     PlantedPath::sKindWords(PlantedPath::Kind(plant)).toLatin1() +
                                     ", not a regular file: not written";
        QVERIFY2(oRun.baErr.contains(baRefusal), oRun.baErr.constData());
        QVERIFY2(baReadAll(o.sTrace).contains(baRefusal), baReadAll(o.sTrace).constData());
        QCOMPARE(oPlanted.sUntouched(), QString());
    }

    // Planted where the report reads the driver log (the temporary folder)
    // and the trace log: the report ends, names each as not read and why.
    void plantedLogsAreNamedNotRead_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("why");
        QTest::newRow("FIFO") << "FIFO"
                              << "is a FIFO, not a regular file: not read";
        QTest::newRow("link to a FIFO") << "link to a FIFO"
                                        << "is a symbolic link, not a regular file: not read";
        QTest::newRow("link to a device") << "link to a device"
                                          << "is a symbolic link, not a regular file: not read";
        QTest::newRow("another user's file") << "another user's file"
                                             << "belongs to another user in a folder open to all: not read";
    }

    void plantedLogsAreNamedNotRead()
    {
        QFETCH(QString, plant);
        QFETCH(QString, why);
        Station o = oStation(QStringLiteral("planted-logs"));
        // The trace log planted in the shared temporary folder too.
        o.sTrace = o.sTemp + QStringLiteral("/trace.txt");
        o.oEnv.insert(QStringLiteral("VDAQ_TRACE_FILE"), o.sTrace);
        QVERIFY(::chmod(QFile::encodeName(o.sTemp).constData(), 01777) == 0);
        const QString sFifo = o.sRoot + QStringLiteral("/fifo");
        QVERIFY(::mkfifo(QFile::encodeName(sFifo).constData(), 0666) == 0);
        const QString sDriverLog = o.sTemp + QStringLiteral("/vdaqdrv_debug.txt");
        for (const QString& sLog : {sDriverLog, o.sTrace}) {
            const QByteArray baLog = QFile::encodeName(sLog);
            if (plant == QLatin1String("FIFO")) {
                QVERIFY(::mkfifo(baLog.constData(), 0666) == 0);
            } else if (plant == QLatin1String("link to a FIFO")) {
                QVERIFY(::symlink(QFile::encodeName(sFifo).constData(), baLog.constData()) == 0);
            } else if (plant == QLatin1String("link to a device")) {
                QVERIFY(::symlink("/dev/zero", baLog.constData()) == 0);
            } else {
                QVERIFY(bWrite(sLog, "another user's lines\n"));
                if (::chown(baLog.constData(), 65534, 65534) != 0)
                    QSKIP("giving a file to another user needs root");
            }
        }
        const QString sPath = o.sRoot + QStringLiteral("/report.zip");
        const ProgramRun::Result oRun = oReport(o, sPath);
        QVERIFY2(oRun.lExitCode == 0, oRun.baErr.constData());
        QCOMPARE(oRun.baOut, QFile::encodeName(sPath) + '\n');
        const QMap<QString, QByteArray> oFiles = oUnpack(sPath);
        const QByteArray baSummary = oFiles.value(QStringLiteral("summary.txt"));
        QVERIFY2(baSummary.contains("\n  driver log: " + QFile::encodeName(sDriverLog) + ' ' + why.toLatin1()),
                 baSummary.constData());
        QVERIFY2(baSummary.contains("\n  trace log: " + QFile::encodeName(o.sTrace) + ' ' + why.toLatin1()),
                 baSummary.constData());
        QVERIFY(!oFiles.contains(QStringLiteral("logs/driver-log.txt")));
        QVERIFY(!oFiles.contains(QStringLiteral("logs/trace-log.txt")));
        for (const QByteArray& baData : oFiles)
            QVERIFY(!baData.contains("another user's lines"));
        // The planted files are as they were.
        struct stat oStat
        {
        };
        QVERIFY(::lstat(QFile::encodeName(sDriverLog).constData(), &oStat) == 0);
        if (plant == QLatin1String("FIFO"))
            QVERIFY(S_ISFIFO(oStat.st_mode));
        else if (plant == QLatin1String("another user's file"))
            QCOMPARE(baReadAll(sDriverLog), QByteArray("another user's lines\n"));
        else
            QVERIFY(S_ISLNK(oStat.st_mode));
    }

    // A program of this PC holds a remote card (here: this test): the box
    // says "used by this PC", the report names it and never opens the card.
    // A box address the state query cannot even be sent to makes no line
    // on standard output, and the password of a stored address is masked.
    void heldBoxIsNeverOpened()
    {
        SimBoxProcess oBox;
        QString sError;
        QVERIFY2(bStartBox(oBox, QStringLiteral("hot"), QLatin1String(HELD_BOX), &sError), qPrintable(sError));
        const Station o =
            oStation(QStringLiteral("held"),
                     baCachedCard(1, HELD_BOX, 0x094451, 12401) + baCachedCard(2, "255.255.255.255", 0x094451, 12402),
                     "[General]\nDownloadServer=https://fleet:s3cret-word@updates.example/vdaq/\n");

        SimLibrary oHolder;
        QVERIFY2(oHolder.bLoaded(), qPrintable(oHolder.sError()));
        const QByteArray baCard = QByteArrayLiteral("TCPIP[0]::") + HELD_BOX + "::inst0::INSTR";
        const drv_handle hCard = oHolder.hOpen(baCard.constData());
        QVERIFY(hCard);

        const QString sPath = o.sRoot + QStringLiteral("/report.zip");
        const ProgramRun::Result oRun = oReport(o, sPath);
        oHolder.vClose(hCard);
        QVERIFY2(oRun.lExitCode == 0, oRun.baErr.constData());
        // Nothing but the path on standard output.
        QCOMPARE(oRun.baOut, QFile::encodeName(sPath) + '\n');

        const QMap<QString, QByteArray> oFiles = oUnpack(sPath);
        const QString sSummary = QString::fromUtf8(oFiles.value(QStringLiteral("summary.txt")));
        const QString sStates = QString::fromUtf8(oFiles.value(QStringLiteral("lanbay-states.txt")));
        QVERIFY2(sStates.contains(QStringLiteral("%1 (QX2.4451-02): OK (held by a program of this PC: its cards are "
                                                 "not opened)")
                                      .arg(QLatin1String(HELD_BOX))),
                 qPrintable(sStates));
        QVERIFY2(sSummary.contains(QStringLiteral("Cached card TCPIP[0]::%1::inst0::INSTR Eon.4451-x4 sn 12401: not "
                                                  "read: held by a program of this PC (not opened)")
                                       .arg(QLatin1String(HELD_BOX))),
                 qPrintable(sSummary));
        QVERIFY2(sSummary.contains(QStringLiteral("LAN box 255.255.255.255: does not answer: ")), qPrintable(sSummary));

        // The password is in no file of the zip; the user and host are.
        bool bPreferencesSeen = false;
        for (auto it = oFiles.cbegin(); it != oFiles.cend(); ++it) {
            QVERIFY2(!it.value().contains("s3cret-word"), qPrintable(it.key()));
            bPreferencesSeen = bPreferencesSeen || it.value().contains("https://fleet:***@updates.example/vdaq/");
        }
        QVERIFY(bPreferencesSeen);

        // The box saw this test open its card, and nobody else.
        oBox.iStop();
        const QByteArray baLog = oBox.baOutput();
        QCOMPARE(baLog.count("opens instrument"), 1);
    }

    // Ten cached cards whose server answers every request late: their
    // sensor passes run side by side, so the report ends within the bound
    // the README states, not ten card deadlines.
    void tenSilentCachedCards()
    {
        std::vector<std::unique_ptr<SimBoxProcess>> apoBoxes;
        QByteArray baStore;
        const QByteArray baFirst = SILENT_BOXES_FROM;
        const int lFirst = baFirst.mid(baFirst.lastIndexOf('.') + 1).toInt();
        for (int i = 0; i < 10; ++i) {
            const QByteArray baAddress = "127.0.0." + QByteArray::number(lFirst + i);
            apoBoxes.push_back(std::make_unique<SimBoxProcess>());
            QString sError;
            QVERIFY2(bStartBox(*apoBoxes.back(), QStringLiteral("slow"), QString::fromLatin1(baAddress), &sError),
                     qPrintable(sError));
            baStore += baCachedCard(i + 1, baAddress, 0x074451, 12421);
        }
        const Station o = oStation(QStringLiteral("ten-silent"), baStore);
        const QString sPath = o.sRoot + QStringLiteral("/report.zip");
        QElapsedTimer oTimer;
        oTimer.start();
        const ProgramRun::Result oRun = oReport(o, sPath);
        const qint64 llElapsedMs = oTimer.elapsed();
        QVERIFY2(oRun.lExitCode == 0, oRun.baErr.constData());
        qInfo("report of ten hung cards: %lld ms", llElapsedMs);
        QVERIFY2(llElapsedMs < REPORT_BOUND_MS, qPrintable(QString::number(llElapsedMs)));
        const QByteArray baSummary = oUnpack(sPath).value(QStringLiteral("summary.txt"));
        QCOMPARE(baSummary.count(": sensor reading: no answer within 10 s\n"), 10);
        for (auto& poBox : apoBoxes)
            poBox->iStop();
    }
};

QTEST_GUILESS_MAIN(TestSupportReportPaths)
#include "test_support_report_paths.moc"
