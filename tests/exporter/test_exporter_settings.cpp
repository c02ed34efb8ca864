#include "exporter/ExporterSettings.h"

#include <QSettings>
#include <QtTest>

// The listen address, the settings file and the scrape's time limit.
class TestExporterSettings : public QObject
{
    Q_OBJECT

private slots:
    void listen_data();
    void listen();
    void defaults();
    void unusableValuesKeepDefaults();
    void scrapeLimit_data();
    void scrapeLimit();
};

void TestExporterSettings::listen_data()
{
    QTest::addColumn<QString>("sText");
    QTest::addColumn<bool>("bOk");
    QTest::addColumn<QString>("sAddress");
    QTest::addColumn<int>("iPort");
    QTest::newRow("lab address") << "192.168.1.7:9758" << true << "192.168.1.7" << 9758;
    QTest::newRow("any address, free port") << "0.0.0.0:0" << true << "0.0.0.0" << 0;
    QTest::newRow("highest port") << "127.0.0.1:65535" << true << "127.0.0.1" << 65535;
    QTest::newRow("port too high") << "127.0.0.1:65536" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
    QTest::newRow("empty port") << "127.0.0.1:" << false << "" << 0;
    QTest::newRow("negative port") << "127.0.0.1:-1" << false << "" << 0;
    // The resolver would read 010 as octal 8.
    QTest::newRow("leading zero") << "10.0.0.010:9758" << false << "" << 0;
    QTest::newRow("host name") << "localhost:9758" << false << "" << 0;
    QTest::newRow("octet too big") << "256.1.1.1:9758" << false << "" << 0;
}

void TestExporterSettings::listen()
{
    QFETCH(QString, sText);
    QFETCH(bool, bOk);
    QFETCH(QString, sAddress);
    QFETCH(int, iPort);
    ExporterSettings oSettings;
    QString sError;
    QCOMPARE(oSettings.bSetListen(sText, &sError), bOk);
    if (bOk) {
        QCOMPARE(oSettings.sListenAddress, sAddress);
        QCOMPARE(int(oSettings.wPort), iPort);
    } else {
        // Refused: the defaults stay, and the reason names the text.
        QCOMPARE(oSettings.sListenAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(int(oSettings.wPort), 9758);
        QVERIFY(sError.contains(sText));
    }
}

void TestExporterSettings::defaults()
{
    QString sProblems;
    const ExporterSettings oSettings = ExporterSettings::oLoad(&sProblems);
    QVERIFY(sProblems.isEmpty());
    QCOMPARE(oSettings.sListenAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(int(oSettings.wPort), 9758);
    QCOMPARE(oSettings.llMinIntervalMs, int64_t(5000));
    QCOMPARE(oSettings.llScrapeTimeLimitMs, int64_t(8000));
    QCOMPARE(oSettings.dwBoxTimeoutMs, 1000u);
    QCOMPARE(oSettings.sResultFolder,
             qEnvironmentVariable("HOME") + QStringLiteral("/.local/share/vdaqcontrol/results"));
}

void TestExporterSettings::unusableValuesKeepDefaults()
{
    {
        QSettings oFile(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-exporter");
        oFile.setValue("Listen", "127.0.0.1:99999");
        oFile.setValue("MinIntervalSeconds", "soon");
        oFile.setValue("ScrapeTimeLimitSeconds", 0);
        oFile.setValue("BoxTimeoutMs", 250);
        oFile.setValue("ResultFolder", "/srv/lab/results");
    }
    QString sProblems;
    const ExporterSettings oSettings = ExporterSettings::oLoad(&sProblems);
    QCOMPARE(int(oSettings.wPort), 9758);
    QCOMPARE(oSettings.llMinIntervalMs, int64_t(5000));
    QCOMPARE(oSettings.llScrapeTimeLimitMs, int64_t(8000));
    QCOMPARE(oSettings.dwBoxTimeoutMs, 250u);
    QCOMPARE(oSettings.sResultFolder, QStringLiteral("/srv/lab/results"));
    QCOMPARE(sProblems.count(QLatin1Char('\n')), 3);
    QVERIFY(sProblems.contains(QStringLiteral("\"MinIntervalSeconds\" = \"soon\"")));
    QVERIFY(sProblems.contains(QStringLiteral("127.0.0.1:99999")));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-exporter").clear();
}

void TestExporterSettings::scrapeLimit_data()
{
    QTest::addColumn<QByteArray>("baHeader");
    QTest::addColumn<qint64>("llLimitMs");
    QTest::newRow("no header: the configured 8 s") << QByteArray() << qint64(8000);
    QTest::newRow("Prometheus' default 10 s: still 8 s") << QByteArray("10") << qint64(8000);
    QTest::newRow("1 s: 750 ms") << QByteArray("1") << qint64(750);
    QTest::newRow("2.5 s: 2250 ms") << QByteArray("2.5") << qint64(2250);
    QTest::newRow("0.2 s: the shortest wait") << QByteArray("0.2") << qint64(100);
    QTest::newRow("not a number") << QByteArray("soon") << qint64(8000);
    QTest::newRow("zero") << QByteArray("0") << qint64(8000);
    QTest::newRow("negative") << QByteArray("-3") << qint64(8000);
    QTest::newRow("nan") << QByteArray("nan") << qint64(8000);
}

void TestExporterSettings::scrapeLimit()
{
    QFETCH(QByteArray, baHeader);
    QFETCH(qint64, llLimitMs);
    const ExporterSettings oSettings;
    QCOMPARE(oSettings.llScrapeLimitMs(baHeader.isNull() ? nullptr : baHeader.constData()), int64_t(llLimitMs));
}

QTEST_GUILESS_MAIN(TestExporterSettings)
#include "test_exporter_settings.moc"
