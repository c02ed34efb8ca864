// Several threads use the library at once, each with its own handles, while
// another thread rescans: values stay right, errors stay with their thread
// and handle, and nothing crashes (run it under the sanitizer build too).
#include "SimLibrary.h"
#include "TestPaths.h"

#include <QAtomicInt>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int WORKERS = 6;
constexpr int ROUNDS = 2000;
constexpr int DEMO_CARDS = 12;

// One worker: opens its own card, reads and writes per-card state, and
// provokes failures whose error information must stay its own.
void vWorker(const SimLibrary& oLib, int iWorker, QAtomicInt& iFaults, QStringList& asFaults)
{
    auto vFault = [&](const QString& sText) {
        if (iFaults.fetchAndAddRelaxed(1) < 10)
            asFaults.append(QStringLiteral("worker %1: %2").arg(iWorker).arg(sText));
    };
    const QByteArray baName = "/dev/vdaq" + QByteArray::number(iWorker);
    const QByteArray baMissing = "/dev/vdaq" + QByteArray::number(1000 + iWorker);
    for (int r = 0; r < ROUNDS; ++r) {
        const drv_handle hCard = oLib.hOpen(baName.constData());
        if (!hCard) {
            vFault(QStringLiteral("open failed with %1").arg(oLib.dwLastError(0)));
            continue;
        }
        if (oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER) != 10001 + iWorker)
            vFault(QStringLiteral("wrong serial"));
        const int32_t lPath = r % 2;
        oLib.dwSetParam_i32(hCard, 3121, lPath);
        const int32_t lRanges = oLib.lRead(hCard, 3000);
        if (lRanges != (lPath == 0 ? 6 : 4))
            vFault(QStringLiteral("path %1 has %2 ranges").arg(lPath).arg(lRanges));
        uint32_t dwResult = 0;
        oLib.lRead(hCard, 2055, &dwResult); // not on this series
        QByteArray baText;
        if (dwResult == 0 || oLib.dwLastError(hCard, &baText) != dwResult || !baText.contains("2055"))
            vFault(QStringLiteral("card error lost"));
        // A failed open describes itself on this thread only.
        if (oLib.hOpen(baMissing.constData()) != 0)
            vFault(QStringLiteral("missing device opened"));
        if (oLib.dwLastError(0, &baText) != VDAQ_ERR_NO_DEVICE || !baText.contains(baMissing))
            vFault(QStringLiteral("null-handle error of another thread: %1").arg(QString::fromLatin1(baText)));
        oLib.vClose(hCard);
    }
}

} // namespace

class TestSimThreads : public QObject
{
    Q_OBJECT

private slots:
    void concurrentHandlesAndRescans();
};

void TestSimThreads::concurrentHandlesAndRescans()
{
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
    {
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("vdaq-driver"));
        for (int i = 1; i <= DEMO_CARDS; ++i) {
            oStore.beginGroup(QStringLiteral("Demo Card # %1").arg(i, 2, 10, QLatin1Char('0')));
            oStore.setValue(QStringLiteral("Type"), 0x094451);
            oStore.setValue(QStringLiteral("Memory"), 512);
            oStore.setValue(QStringLiteral("Features"), i == 1 ? 0x20 : 0);
            oStore.setValue(QStringLiteral("DemoSyncGroup"), 0);
            oStore.endGroup();
        }
        oStore.setValue(QStringLiteral("Debug/LogLevel"), 1); // every call logged: the log is shared too
    }
    SimLibrary oLib;
    QVERIFY(oLib.bLoaded());

    QAtomicInt iFaults;
    std::vector<QStringList> aasFaults(WORKERS + 1);
    std::vector<std::unique_ptr<QThread>> apoThreads;
    for (int w = 0; w < WORKERS; ++w)
        apoThreads.emplace_back(QThread::create([&, w] { vWorker(oLib, w, iFaults, aasFaults[size_t(w)]); }));
    // The "GUI thread": rescans (store unchanged, so the cards stay) and probes the sync device.
    apoThreads.emplace_back(QThread::create([&] {
        for (int r = 0; r < ROUNDS; ++r) {
            oLib.dwSetParam_i32(0, 200122, 0);
            const drv_handle hSync = oLib.hOpen("sync0");
            if (!hSync || oLib.lRead(hSync, 48990) != DEMO_CARDS) {
                iFaults.fetchAndAddRelaxed(1);
                aasFaults[WORKERS].append(QStringLiteral("sync device wrong"));
            }
            oLib.vClose(hSync);
            oLib.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, r % 2 ? 0 : 1);
        }
    }));
    for (auto& poThread : apoThreads)
        poThread->start();
    for (auto& poThread : apoThreads)
        QVERIFY(poThread->wait(120000));
    QStringList asAll;
    for (const QStringList& as : aasFaults)
        asAll += as;
    QVERIFY2(iFaults.loadRelaxed() == 0, qPrintable(asAll.join(QLatin1Char('\n'))));

    // Every log line is whole: starts with a date, no two lines run together.
    QFile oLog(TestPaths::tempDir() + QStringLiteral("/driver.log"));
    QVERIFY(oLog.open(QIODevice::ReadOnly));
    const QList<QByteArray> aLines = oLog.readAll().split('\n');
    QVERIFY(aLines.size() > 100);
    for (const QByteArray& baLine : aLines) {
        if (baLine.isEmpty())
            continue;
        QVERIFY2(baLine.size() > 24 && baLine.at(4) == '-' && baLine.at(13) == ':', baLine.constData());
        QVERIFY2(baLine.count("vdaq_") <= 2, baLine.constData());
    }
}

QTEST_GUILESS_MAIN(TestSimThreads)
#include "test_sim_threads.moc"
