#include "TestPaths.h"

#include <QProcess>
#include <QtTest>

// Runs the probe's test functions one by one and reads their verdicts.
class TestModalDriver : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QString>("sFunctions");
        QTest::addColumn<bool>("bPass");
        QTest::addColumn<QString>("sMessage");
        QTest::newRow("unexpected box fails with title and text")
            << "unexpectedBox" << false << "Unexpected dialog \"Surprise\": nobody asked";
        QTest::newRow("answers in turn") << "expectedBoxesInTurn" << true << "";
        QTest::newRow("left-over answer does not carry over")
            << "leftOverAnswer boxAfterLeftOverAnswer" << false << "Unexpected dialog \"Later\": not covered";
        QTest::newRow("missing button fails")
            << "missingButton" << false << "Dialog \"Choice\" has no button \"Maybe\"";
        QTest::newRow("dialog by object name once ready") << "dialogByNameWhenReady" << true << "";
        QTest::newRow("a watch ends with clear()") << "watchEndsWithClear" << true << "";
    }
    void verdicts()
    {
        QFETCH(QString, sFunctions);
        QFETCH(bool, bPass);
        QFETCH(QString, sMessage);
        QProcess oProbe;
        oProbe.setProcessChannelMode(QProcess::MergedChannels);
        oProbe.start(TestPaths::program(QStringLiteral("modal_driver_probe")), sFunctions.split(QLatin1Char(' ')));
        QVERIFY2(oProbe.waitForFinished(20000), "the probe blocked in a box");
        const int lExitCode = oProbe.exitCode();
        const QString sOutput = QString::fromUtf8(oProbe.readAll());
        QCOMPARE(lExitCode == 0, bPass);
        if (!sMessage.isEmpty())
            QVERIFY2(sOutput.contains(sMessage), qPrintable(sOutput));
    }
};

QTEST_MAIN(TestModalDriver)
#include "test_modal_driver.moc"
