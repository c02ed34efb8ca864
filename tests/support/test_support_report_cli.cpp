// "vdaqcontrol --support-report FILE" run as a headless station runs it: no
// display, the path on standard output and 0, or 2 and the reason.
#include "SimBoxProcess.h"
#include "TestPaths.h"
#include "control/driver/DriverSettings.h"

#include <KZip>
#include <QProcess>
#include <QSettings>
#include <QtTest>

class TestSupportReportCli : public QObject
{
    Q_OBJECT

private slots:
    void commandLine();
    void hungServer();
};

void TestSupportReportCli::commandLine()
{
    const QString sTemp = TestPaths::tempDir();
    QVERIFY(QDir().mkpath(sTemp + QStringLiteral("/a-folder.zip")));
    // A stored local mapping that names a card the station no longer has, and
    // a firmware folder with a Star-Hub image newer than the first card's 1.02.
    QVERIFY(DrvRegWriteString("DevMap Local", "vdaq0", "vdaq7", true));
    const QString sFirmware = sTemp + QStringLiteral("/firmware");
    QVERIFY(QDir().mkpath(sFirmware));
    {
        QSettings oPreferences(QStringLiteral("Veltrona GmbH"), QStringLiteral("VdaqControl"));
        oPreferences.setValue(QStringLiteral("FirmwarePath"), sFirmware);
    }
    QProcess oGen;
    oGen.start(TestPaths::program(QStringLiteral("vdaq-sfwgen")),
               {QStringLiteral("--component"), QStringLiteral("EonExtSH"), QStringLiteral("--version"),
                QStringLiteral("3"), QStringLiteral("-o"),
                sFirmware + QStringLiteral("/EonExtSH_type1_ver003_cc00.sfw")});
    QVERIFY(oGen.waitForFinished(30000));
    QCOMPARE(oGen.exitCode(), 0);
    const struct
    {
        const char* pszCase;
        QStringList asArguments;
        int lExit;
        QString sStdout;  // exact, for 0
        QString sStderr;  // contained, for 2
        QString sWritten; // the file that must exist afterwards (empty: none)
    } aoCases[] = {
        {"written",
         {QStringLiteral("--support-report"), sTemp + QStringLiteral("/station.zip")},
         0,
         sTemp + QStringLiteral("/station.zip\n"),
         QString(),
         sTemp + QStringLiteral("/station.zip")},
        {"equals form",
         {QStringLiteral("--support-report=") + sTemp + QStringLiteral("/eq.zip")},
         0,
         sTemp + QStringLiteral("/eq.zip\n"),
         QString(),
         sTemp + QStringLiteral("/eq.zip")},
        {"no folder",
         {QStringLiteral("--support-report"), sTemp + QStringLiteral("/missing/r.zip")},
         2,
         QString(),
         QStringLiteral("Support report not written: the folder ") + sTemp + QStringLiteral("/missing does not exist"),
         QString()},
        {"a folder",
         {QStringLiteral("--support-report"), sTemp + QStringLiteral("/a-folder.zip")},
         2,
         QString(),
         QStringLiteral("Support report not written: ") + sTemp +
             QStringLiteral("/a-folder.zip is a folder, not a regular file: not written"),
         QString()},
        {"no file name",
         {QStringLiteral("--support-report")},
         2,
         QString(),
         QStringLiteral("Support report not written: --support-report needs the name of the file to write"),
         QString()},
    };
    for (const auto& oCase : aoCases) {
        QProcess oProgram;
        QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
        // A headless station: no display and no platform chosen for it.
        oEnvironment.remove(QStringLiteral("DISPLAY"));
        oEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        oEnvironment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        oEnvironment.insert(QStringLiteral("VDAQ_SIM_SCENARIO"),
                            TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json"));
        oProgram.setProcessEnvironment(oEnvironment);
        oProgram.start(TestPaths::program(QStringLiteral("vdaqcontrol")), oCase.asArguments);
        QVERIFY2(oProgram.waitForFinished(60000), oCase.pszCase);
        const QString sOut = QString::fromLocal8Bit(oProgram.readAllStandardOutput());
        const QString sErr = QString::fromLocal8Bit(oProgram.readAllStandardError());
        QVERIFY2(oProgram.exitStatus() == QProcess::NormalExit, oCase.pszCase);
        QVERIFY2(oProgram.exitCode() == oCase.lExit,
                 qPrintable(QLatin1String(oCase.pszCase) + QLatin1Char(' ') + sErr));
        if (oCase.lExit == 0) {
            QCOMPARE(sOut, oCase.sStdout);
            KZip oZip(oCase.sWritten);
            QVERIFY2(oZip.open(QIODevice::ReadOnly), oCase.pszCase);
            const KArchiveEntry* poSummary = oZip.directory()->entry(QStringLiteral("summary.txt"));
            QVERIFY(poSummary && poSummary->isFile());
            const QByteArray baSummary = static_cast<const KArchiveFile*>(poSummary)->data();
            for (const char* pszLine :
                 {"Card /dev/vdaq2 Cyr.4451-x8 sn 07003: cannot be opened: power cycle needed",
                  "Card /dev/vdaq0 Eon.4451-x4 sn 09001: Star-Hub firmware 1.02 is older than "
                  "EonExtSH_type1_ver003_cc00.sfw (version 3) in the firmware folder",
                  "Device mapping vdaq0 -> vdaq7: no longer fits: no card is at vdaq7 now", "version list not checked"})
                QVERIFY2(baSummary.contains(pszLine), baSummary.constData());
        } else {
            QVERIFY2(sErr.contains(oCase.sStderr), qPrintable(sErr));
            QVERIFY2(sOut.isEmpty(), qPrintable(sOut));
        }
    }
    QCOMPARE(QDir(sTemp + QStringLiteral("/a-folder.zip")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

// A server that answers every request 700 ms late: its card is reported
// after the card's time limit and the program ends normally, although the
// card's worker is still waiting for the server.
void TestSupportReportCli::hungServer()
{
    SimBoxProcess oSlow;
    QString sError;
    QVERIFY2(oSlow.bStart({QStringLiteral("--scenario"),
                           TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json"),
                           QStringLiteral("--box"), QStringLiteral("slow")},
                          &sError),
             qPrintable(sError));
    const QString sConfig = TestPaths::tempDir() + QStringLiteral("/hung-config");
    QVERIFY(QDir().mkpath(sConfig + QStringLiteral("/Veltrona GmbH")));
    QFile oStore(sConfig + QStringLiteral("/Veltrona GmbH/vdaq-driver.conf"));
    QVERIFY(oStore.open(QIODevice::WriteOnly));
    oStore.write("[Remote%20Card%20%23%2001]\nIP=127.0.0.42\nNIC=0\nInst=0\nType=476241\nSN=12421\n");
    oStore.close();

    const QString sPath = TestPaths::tempDir() + QStringLiteral("/hung.zip");
    QProcess oProgram;
    QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
    oEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), sConfig);
    oEnvironment.insert(QStringLiteral("VDAQ_SIM_SCENARIO"),
                        TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json"));
    oProgram.setProcessEnvironment(oEnvironment);
    oProgram.start(TestPaths::program(QStringLiteral("vdaqcontrol")), {QStringLiteral("--support-report"), sPath});
    QVERIFY(oProgram.waitForFinished(60000));
    QCOMPARE(oProgram.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oProgram.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(oProgram.readAllStandardOutput()), sPath + QLatin1Char('\n'));
    KZip oZip(sPath);
    QVERIFY(oZip.open(QIODevice::ReadOnly));
    const QByteArray baSummary =
        static_cast<const KArchiveFile*>(oZip.directory()->entry(QStringLiteral("summary.txt")))->data();
    QVERIFY2(baSummary.contains("Cached card TCPIP[0]::127.0.0.42::inst0::INSTR Cyr.4451-x8 sn 12421: sensor reading: "
                                "no answer within 10 s\n"),
             baSummary.constData());
    oSlow.iStop();
}

QTEST_GUILESS_MAIN(TestSupportReportCli)
#include "test_support_report_cli.moc"
