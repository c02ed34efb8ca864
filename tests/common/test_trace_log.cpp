// The trace log: stamp format, the first line at zero, whole lines from
// several threads, silence when the file cannot be written.
#include "common/TraceLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <thread>
#include <vector>

class TestTraceLog : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the process's first trace line goes to a path that cannot
    // be opened, and must neither crash nor report anything.
    void unwritableFileIsSilent()
    {
        const QString sPath = QString::fromLocal8Bit(TraceFilePath());
        QVERIFY(QDir().mkpath(sPath));
        TraceLine("lost line %d\n", 1);
        QVERIFY(QDir().rmdir(sPath));
        QVERIFY(!QFile::exists(sPath));
    }

    void stampFormat_data()
    {
        QTest::addColumn<quint64>("elapsedNs");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("zero") << quint64(0) << "00000.000 s: ";
        QTest::newRow("below a millisecond") << quint64(999999) << "00000.000 s: ";
        QTest::newRow("milliseconds") << quint64(1234567890) << "00001.234 s: ";
        QTest::newRow("five digits full") << quint64(99999999000000ULL) << "99999.999 s: ";
        QTest::newRow("wider than five digits") << quint64(123456000000000ULL) << "123456.000 s: ";
    }

    void stampFormat()
    {
        QFETCH(quint64, elapsedNs);
        QFETCH(QString, stamp);
        char szStamp[32];
        FormatTraceStamp(elapsedNs, szStamp, sizeof szStamp);
        QCOMPARE(QString::fromLatin1(szStamp), stamp);
    }

    void linesFromManyThreadsStayWhole()
    {
        const QString sPath = QString::fromLocal8Bit(TraceFilePath());
        QFile::remove(sPath);
        constexpr int lThreads = 8;
        constexpr int lLines = 200;
        std::vector<std::thread> oThreads;
        for (int t = 0; t < lThreads; ++t) {
            oThreads.emplace_back([t] {
                for (int i = 0; i < lLines; ++i)
                    TraceLine("thread %d line %d %s\n", t, i, "payload-payload-payload");
            });
        }
        for (auto& oThread : oThreads)
            oThread.join();

        QFile oFile(sPath);
        QVERIFY(oFile.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList oLines = QString::fromLatin1(oFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(oLines.size(), lThreads * lLines);
        const QRegularExpression oLine(
            QStringLiteral("^\\d{5}\\.\\d{3} s: thread \\d line \\d+ payload-payload-payload$"));
        for (const QString& sLine : oLines)
            QVERIFY2(oLine.match(sLine).hasMatch(), qPrintable(sLine));
        // The first line of the process (the lost one above) set time zero.
        QVERIFY(oLines.first().startsWith(QLatin1String("0000")));
        // Other users of the shared temporary folder cannot read it.
        QCOMPARE(int(oFile.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)), 0);
        QVERIFY(oFile.permissions() & QFileDevice::WriteOwner);
    }
};

QTEST_GUILESS_MAIN(TestTraceLog)
#include "test_trace_log.moc"
