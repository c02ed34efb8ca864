// The demo's cards measure like cards in a lab: the standard speed test of
// the built program on every card of the sample scenario reports a rate its
// bus can carry, and not a small fraction of it either.
#include "ProgramRun.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

constexpr int RUN_TIMEOUT_MS = 120000;

// What each series' bus carries at most, in MB/s: plain PCI (32 bit,
// 33 MHz) or the PCI Express link the card has; a card in a LAN box is
// reached over gigabit Ethernet.
struct Bus
{
    const char* szName;
    double dMaxMBs;
};

Bus oBusOf(int lSeries, bool bInLanbay)
{
    if (bInLanbay)
        return {"Gigabit Ethernet", 125.0};
    switch (lSeries) {
    case 3:
    case 5:
        return {"PCI", 133.0};
    case 4:
        return {"PCIe Gen1 x1", 250.0};
    case 6:
        return {"PCIe Gen1 x4", 1000.0};
    case 7:
        return {"PCIe Gen2 x8", 4000.0};
    case 8:
        return {"PCIe Gen2 x4", 2000.0};
    case 9:
        return {"PCIe Gen3 x4", 3938.0};
    case 10:
        return {"PCIe Gen3 x16", 15754.0};
    default:
        return {"unknown", 0.0};
    }
}

} // namespace

class TestSampleScenarioRates : public QObject
{
    Q_OBJECT

private slots:
    void demoCards_data()
    {
        QTest::addColumn<int>("lSerial");
        QTest::addColumn<int>("lSeries");
        QTest::addColumn<bool>("bInLanbay");
        QFile oFile(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/demo.json"));
        QVERIFY(oFile.open(QIODevice::ReadOnly));
        const QJsonArray aoCards = QJsonDocument::fromJson(oFile.readAll()).object().value("cards").toArray();
        QVERIFY(!aoCards.isEmpty());
        for (const QJsonValue& oValue : aoCards) {
            const QJsonObject oCard = oValue.toObject();
            const int lSerial = oCard.value("serial").toInt();
            const int lSeries = static_cast<int>((oCard.value("type").toString().toUInt(nullptr, 16) >> 16) & 0xFF);
            QTest::newRow(qPrintable(QStringLiteral("serial %1").arg(lSerial)))
                << lSerial << lSeries << oCard.contains(QStringLiteral("lanbay"));
        }
    }

    void demoCards()
    {
        QFETCH(int, lSerial);
        QFETCH(int, lSeries);
        QFETCH(bool, bInLanbay);
        const Bus oBus = oBusOf(lSeries, bInLanbay);
        QVERIFY2(oBus.dMaxMBs > 0, "a series without a bus in this test's table");

        const ProgramRun::Result oRun = ProgramRun::run(
            QStringLiteral("vdaqcontrol"),
            {QStringLiteral("-t:sp"), QStringLiteral("-n:%1").arg(lSerial), QStringLiteral("-s:16384"),
             QStringLiteral("-l:1"), QStringLiteral("-d:r")},
            ProgramRun::headless(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/demo.json")), RUN_TIMEOUT_MS);
        QVERIFY2(oRun.lExitCode >= 0, oRun.baErr.constData());
        bool bNumber = false;
        const int lCode = ProgramRun::baLastLine(oRun.baOut).toInt(&bNumber);
        QVERIFY2(bNumber && lCode < 0, oRun.baOut + oRun.baErr);
        const double dMBs = -lCode * 1.048576;
        const QByteArray baWhat = QStringLiteral("%1 MB/s on %2 (at most %3 MB/s)")
                                      .arg(dMBs)
                                      .arg(QLatin1String(oBus.szName))
                                      .arg(oBus.dMaxMBs)
                                      .toLatin1();
        QVERIFY2(dMBs <= oBus.dMaxMBs, baWhat.constData());
        // Not a trickle either; the fastest buses are beyond what a loaded
        // test machine copies, so the floor is low.
        QVERIFY2(dMBs >= oBus.dMaxMBs / 20, baWhat.constData());
    }
};

QTEST_GUILESS_MAIN(TestSampleScenarioRates)
#include "test_sample_scenario_rates.moc"
