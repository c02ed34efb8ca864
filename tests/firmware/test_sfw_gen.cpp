// vdaq-sfwgen: the files it writes are found and read by the program's own
// searches and readers.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareFileSearch.h"
#include "control/firmware/format/FirmwareImage.h"

namespace {

struct Run
{
    int lExit;
    QString sOut;
    QString sErr;
};

Run sfwgen(const QStringList& asArgs)
{
    const ProgramRun::Result o =
        ProgramRun::run(QStringLiteral("vdaq-sfwgen"), asArgs, QProcessEnvironment::systemEnvironment(), 30000);
    return {o.lExitCode, QString::fromLocal8Bit(o.baOut), QString::fromLocal8Bit(o.baErr)};
}

} // namespace

class tst_SfwGen : public QObject
{
    Q_OBJECT

private slots:
    void currentSeriesFolder_data();
    void currentSeriesFolder();
    void legacyFolder();
    void singleFile();
    void refusals_data();
    void refusals();
};

void tst_SfwGen::currentSeriesFolder_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("control");
    QTest::addColumn<uint>("controlType");
    QTest::addColumn<uint>("goldenType");
    QTest::addColumn<QString>("extension");
    QTest::newRow("Eon59") << "Eon59"
                           << "Eon59xxCtrl" << 32u << 31u << "EonExtSH";
    QTest::newRow("Cyr44") << "Cyr44"
                           << "Cyr44xxCtrl" << 22u << 21u << "CyrExtSH8_EXTM";
    QTest::newRow("Fyn63") << "Fyn63"
                           << "Fyn63xxCtrl" << 44u << 41u << "FynExtSH";
}

void tst_SfwGen::currentSeriesFolder()
{
    QFETCH(QString, family);
    QFETCH(QString, control);
    QFETCH(uint, controlType);
    QFETCH(uint, goldenType);
    QFETCH(QString, extension);
    const QString sFolder = TestPaths::tempDir() + QStringLiteral("/current-") + family;
    const Run r = sfwgen({QStringLiteral("--folder"), sFolder, QStringLiteral("--family"), family,
                          QStringLiteral("--version"), QStringLiteral("12"), QStringLiteral("--min-driver"),
                          QStringLiteral("9100"), QStringLiteral("--min-control"), QStringLiteral("7")});
    QVERIFY2(r.lExit == 0, qPrintable(r.sErr));
    QCOMPARE(r.sOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 5);

    const FirmwareFileMatch main = FirmwareFileSearch::findCurrent(sFolder, control, 1);
    QCOMPARE(main.eStatus, FirmwareFileMatch::Found);
    QCOMPARE(main.dwVersion, 12u);
    QCOMPARE(main.header.dwFirmwareType, uint32_t(controlType));
    QCOMPARE(main.header.dwMinDriverVersion, 9100u);
    QCOMPARE(main.header.dwMinBaseFirmware, 7u);
    const FirmwareFileMatch golden = FirmwareFileSearch::findCurrent(sFolder, control, 2);
    QCOMPARE(golden.eStatus, FirmwareFileMatch::Found);
    QCOMPARE(golden.header.dwFirmwareType, uint32_t(goldenType));
    for (const QString& sName :
         {extension, family.left(3) + QStringLiteral("Power"), family.left(3) + QStringLiteral("Mod") + family.mid(3)})
        QCOMPARE(FirmwareFileSearch::findCurrent(sFolder, sName, 1).eStatus, FirmwareFileMatch::Found);
}

// Legacy files carry programming records for the device they target.
void tst_SfwGen::legacyFolder()
{
    const QString sFolder = TestPaths::tempDir() + QStringLiteral("/legacy");
    const Run r = sfwgen({QStringLiteral("--folder"), sFolder, QStringLiteral("--family"), QStringLiteral("Ark30"),
                          QStringLiteral("--version"), QStringLiteral("5"), QStringLiteral("--customer-code"),
                          QStringLiteral("2"), QStringLiteral("--records"), QStringLiteral("40")});
    QVERIFY2(r.lExit == 0, qPrintable(r.sErr));

    const LegacyFirmwareMatch m = FirmwareFileSearch::findLegacy(sFolder, 3, 1, 0x03020200u);
    QCOMPARE(m.dwVersionWord, 0x03050200u);
    QCOMPARE(m.sPath, sFolder + QStringLiteral("/ArkCtrl_ad_type03_ver05_cc02.sfw"));
    FirmwareImage* pImage = nullptr;
    QCOMPARE(loadFirmwareImage(QFile::encodeName(m.sPath).constData(), pImage), uint32_t(FW_OK));
    QCOMPARE(pImage->lFormat, int32_t(FW_FORMAT_FIXED));
    QCOMPARE(pImage->dwTargetDevice, 60u);
    QCOMPARE(pImage->dwRecordsA, 40u);
    freeFirmwareImage(pImage);
    QCOMPARE(FirmwareFileSearch::findLegacy(sFolder, 230, 0, 0xE6010200u).dwVersionWord, 0xE6050200u);
}

void tst_SfwGen::singleFile()
{
    const QString sPath = TestPaths::tempDir() + QStringLiteral("/one.sfw");
    const Run r =
        sfwgen({QStringLiteral("--format"), QStringLiteral("fixed"), QStringLiteral("--component"),
                QStringLiteral("ArkClk"), QStringLiteral("--legacy"), QStringLiteral("--version"), QStringLiteral("9"),
                QStringLiteral("--target"), QStringLiteral("30"), QStringLiteral("--records"), QStringLiteral("5"),
                QStringLiteral("--records-b"), QStringLiteral("2"), QStringLiteral("-o"), sPath});
    QVERIFY2(r.lExit == 0, qPrintable(r.sErr));
    FirmwareImage* pImage = nullptr;
    QCOMPARE(loadFirmwareImage(QFile::encodeName(sPath).constData(), pImage), uint32_t(FW_OK));
    QCOMPARE(pImage->dwFirmwareType, 2u);
    QCOMPARE(pImage->dwVersionWord, 0x02090000u);
    QCOMPARE(pImage->dwRecordsA, 5u);
    QCOMPARE(pImage->dwRecordsB, 2u);
    freeFirmwareImage(pImage);

    const Run check = sfwgen({QStringLiteral("--check"), sPath});
    QCOMPARE(check.lExit, 0);
    QVERIFY(check.sOut.contains(QStringLiteral("5 + 2 records")));
}

void tst_SfwGen::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown family") << QStringList{"--folder", "x", "--family", "Zed12"} << "unknown series";
    QTest::newRow("legacy family without module")
        << QStringList{"--folder", "x", "--family", "Ark99"} << "no module firmware";
    QTest::newRow("fixed format has no minimum versions")
        << QStringList{"--format", "fixed", "--min-driver", "1", "-o", "x.sfw"} << "no minimum versions";
    QTest::newRow("unknown component") << QStringList{"--component", "Nope", "-o", "x.sfw"} << "not in the firmware";
    QTest::newRow("no output") << QStringList{"--version", "3"} << "no output file";
    QTest::newRow("bad number") << QStringList{"--version", "three", "-o", "x.sfw"} << "numbers expected";
}

void tst_SfwGen::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = sfwgen(args);
    QCOMPARE(r.lExit, 2);
    QVERIFY2(r.sErr.contains(message), qPrintable(r.sErr));
}

QTEST_GUILESS_MAIN(tst_SfwGen)
#include "test_sfw_gen.moc"
