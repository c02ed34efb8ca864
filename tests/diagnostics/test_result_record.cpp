// The result of an automatic run as a plain class, without a window or a
// card: whether it passed and why not, the speed tests' rows per block size
// from rates written out by hand, and both file formats.
#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/TestResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestResultRecord : public QObject
{
    Q_OBJECT

    static QJsonObject oJson(const TestResult& o) { return QJsonDocument::fromJson(o.baJson()).object(); }

private slots:
    // The card's device text as the exporter's card metrics name it, so a
    // result joins them on (device, serial): a remote card opened by the
    // short form of a reload is written in the form discovery gives it.
    void deviceNameOfTheCard_data()
    {
        QTest::addColumn<QByteArray>("opened");
        QTest::addColumn<QString>("written");
        QTest::newRow("local") << QByteArray("/dev/vdaq2") << "/dev/vdaq2";
        QTest::newRow("discovered") << QByteArray("TCPIP[1]::10.1.1.7::inst2::INSTR")
                                    << "TCPIP[1]::10.1.1.7::inst2::INSTR";
        QTest::newRow("reloaded") << QByteArray("TCPIP[]::10.1.1.7::inst2") << "TCPIP[0]::10.1.1.7::inst2::INSTR";
    }

    void deviceNameOfTheCard()
    {
        QFETCH(QByteArray, opened);
        QFETCH(QString, written);
        CardInfo oCard;
        vSetCardText(oCard.pszDeviceName, opened);
        oCard.lSerialNumber = 681;
        TestResult o;
        o.vSetCard(&oCard);
        const QJsonObject oWritten = oJson(o).value(QStringLiteral("card")).toObject();
        QCOMPARE(oWritten.value(QStringLiteral("deviceName")).toString(), written);
        QCOMPARE(oWritten.value(QStringLiteral("serial")).toInt(), 681);
    }

    void passedAndReason_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("endReason");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("memory clean") << 1 << true << 0u << "finished" << 1 << "" << true << "";
        QTest::newRow("memory errors") << 1 << true << 0u << "finished" << -5 << "" << false << "5 memory errors";
        QTest::newRow("memory transfer time-out")
            << 1 << true << 263u << "DMA transfer had timeout" << 2 << "" << false << "DMA transfer had timeout";
        QTest::newRow("no card") << 2 << false << 0u << "" << 4 << "" << false
                                 << "the test did not finish: no card to test";
        QTest::newRow("standard rate") << 2 << true << 0u << "finished" << -300 << "" << true << "";
        QTest::newRow("disk ended by a signal")
            << 4 << false << 0u << "" << 3 << "ended by SIGTERM" << false << "ended by SIGTERM";
    }

    void passedAndReason()
    {
        QFETCH(int, test);
        QFETCH(bool, finished);
        QFETCH(uint, result);
        QFETCH(QString, status);
        QFETCH(int, exitCode);
        QFETCH(QString, endReason);
        QFETCH(bool, passed);
        QFETCH(QString, reason);
        StartOptions oOptions;
        oOptions.lTest = test;
        TestResult o;
        o.vSetStartOptions(oOptions);
        if (test == 1)
            o.vSetMemoryMap(QJsonObject(), exitCode < 0 ? static_cast<uint64_t>(-exitCode) : 0, {});
        if (finished)
            o.vSetFinished(result, status);
        o.vSetExit(exitCode, endReason);
        QCOMPARE(o.bPassed(), passed);
        const QJsonObject oFile = oJson(o);
        QCOMPARE(oFile.value("passed").toBool(!passed), passed);
        QCOMPARE(oFile.value("reason").toString(), reason);
        QCOMPARE(oFile.contains("reason"), !passed);
        QCOMPARE(oFile.value("exitCode").toInt(), exitCode);
        // JUnit: a failure element exactly when it did not pass.
        QCOMPARE(o.baJUnitXml().contains("<failure message=\"" + reason.toUtf8() + "\""), !passed);
    }

    // Two loops of a standard block size and a FIFO notification size: min,
    // mean and max over the loops; the loops' rates give the mean rate.
    void blockSizesOverLoops()
    {
        StartOptions oOptions;
        oOptions.lTest = TEST_SPEED;
        TestResult o;
        o.vSetStartOptions(oOptions);
        o.vAddRate(QStringLiteral("standard"), 1, 16, QStringLiteral("write"), 100.0, 80.0, 120.0);
        o.vAddRate(QStringLiteral("fifo"), 1, 64, QStringLiteral("read"), 300.0);
        o.vSetLoopRate(1, 100.0);
        o.vAddRate(QStringLiteral("standard"), 2, 16, QStringLiteral("write"), 200.0, 150.0, 260.0);
        o.vAddRate(QStringLiteral("fifo"), 2, 64, QStringLiteral("read"), 500.0);
        o.vSetLoopRate(2, 90.0);
        o.vSetLoopRate(2, 200.0); // the loop's last record counts
        o.vSetFinished(0, QStringLiteral("finished"));
        o.vSetExit(-150, QString());
        const QJsonObject oFile = oJson(o);
        QCOMPARE(oFile.value("rateMiBps").toDouble(), 150.0);
        QCOMPARE(oFile.value("speed").toObject().value("loops").toArray().size(), 2);
        const QJsonArray aBlocks = oFile.value("speed").toObject().value("blockSizes").toArray();
        QCOMPARE(aBlocks.size(), 2);
        const QJsonObject oStd = aBlocks.at(0).toObject();
        QCOMPARE(oStd.value("section").toString(), QStringLiteral("standard"));
        QCOMPARE(oStd.value("blockKiB").toInt(), 16);
        QCOMPARE(oStd.value("minMiBps").toDouble(), 80.0);
        QCOMPARE(oStd.value("meanMiBps").toDouble(), 150.0);
        QCOMPARE(oStd.value("maxMiBps").toDouble(), 260.0);
        QCOMPARE(oStd.value("loops").toArray().size(), 2);
        const QJsonObject oFifo = aBlocks.at(1).toObject();
        QCOMPARE(oFifo.value("minMiBps").toDouble(), 300.0);
        QCOMPARE(oFifo.value("meanMiBps").toDouble(), 400.0);
        QCOMPARE(oFifo.value("maxMiBps").toDouble(), 500.0);
        QVERIFY(!oFile.contains("memory"));
        QCOMPARE(oFile.value("errorCount").toInt(-1), 0);
    }

    // The name decides the format; a file that cannot be made says why.
    void fileFormatByName()
    {
        QTemporaryDir oDir;
        StartOptions oOptions;
        oOptions.lTest = TEST_MEMORY;
        TestResult o;
        o.vSetStartOptions(oOptions);
        o.vSetExit(1, QString());
        QString sError;
        QVERIFY(o.bWriteFile(oDir.filePath(QStringLiteral("r.XML")), sError));
        QVERIFY(o.bWriteFile(oDir.filePath(QStringLiteral("r.json")), sError));
        QFile oXml(oDir.filePath(QStringLiteral("r.XML")));
        QVERIFY(oXml.open(QIODevice::ReadOnly));
        QVERIFY(oXml.readAll().contains("<testsuites"));
        QFile oJsonFile(oDir.filePath(QStringLiteral("r.json")));
        QVERIFY(oJsonFile.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(oJsonFile.readAll()).object().value("format").toString(),
                 QStringLiteral("vdaq-result"));
        QVERIFY(!o.bWriteFile(oDir.filePath(QStringLiteral("missing/r.json")), sError));
        QVERIFY(!sError.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestResultRecord)
#include "test_result_record.moc"
