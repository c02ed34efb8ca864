#include "exporter/ScrapeCache.h"

#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A collection that takes as long as the test lets it.
class Gate
{
public:
    void vOpen()
    {
        std::lock_guard<std::mutex> o(m_oMutex);
        m_bOpen = true;
        m_oCondition.notify_all();
    }
    void vPass()
    {
        std::unique_lock<std::mutex> o(m_oMutex);
        m_oCondition.wait_for(o, std::chrono::seconds(30), [this] { return m_bOpen; });
    }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oCondition;
    bool m_bOpen = false;
};

} // namespace

// Many scrapers share one collection; a scrape never waits beyond its limit.
class TestScrapeCache : public QObject
{
    Q_OBJECT

private slots:
    void concurrentScrapesShareOneCollection();
    void minimumInterval_data();
    void minimumInterval();
    void timeLimitServesLastReading();
};

void TestScrapeCache::concurrentScrapesShareOneCollection()
{
    std::atomic<int> iCollections{0};
    Gate oGate;
    ScrapeCache oCache(
        [&] {
            ++iCollections;
            oGate.vPass();
            auto po = std::make_shared<FleetReading>();
            po->lErrors = 2;
            return po;
        },
        60000);
    std::vector<std::thread> aoScrapers;
    std::vector<ScrapeCache::Served> aoServed(8);
    for (size_t i = 0; i < aoServed.size(); ++i)
        aoScrapers.emplace_back([&, i] { aoServed[i] = oCache.oServe(20000); });
    // Every scraper is waiting before the collection may end.
    QTest::qWait(300);
    oGate.vOpen();
    for (auto& o : aoScrapers)
        o.join();
    QCOMPARE(iCollections.load(), 1);
    for (const auto& o : aoServed) {
        QVERIFY(o.poReading);
        QCOMPARE(o.poReading, aoServed[0].poReading);
        QVERIFY(!o.bStale);
        QCOMPARE(o.llErrorsTotal, int64_t(2));
    }
}

void TestScrapeCache::minimumInterval_data()
{
    QTest::addColumn<int>("iMinIntervalMs");
    QTest::addColumn<int>("iCollections");
    QTest::newRow("within the interval: served again") << 60000 << 1;
    QTest::newRow("no interval: read again") << 0 << 3;
}

void TestScrapeCache::minimumInterval()
{
    QFETCH(int, iMinIntervalMs);
    QFETCH(int, iCollections);
    std::atomic<int> iCount{0};
    ScrapeCache oCache(
        [&] {
            ++iCount;
            return std::make_shared<FleetReading>();
        },
        iMinIntervalMs);
    for (int i = 0; i < 3; ++i)
        QVERIFY(oCache.oServe(20000).poReading);
    QCOMPARE(iCount.load(), iCollections);
}

void TestScrapeCache::timeLimitServesLastReading()
{
    std::atomic<int> iCollections{0};
    Gate oGate;
    ScrapeCache oCache(
        [&] {
            if (++iCollections == 1)
                oGate.vPass();
            return std::make_shared<FleetReading>();
        },
        0);
    // The first collection hangs: both scrapes end at their limit with
    // nothing, and the hanging collection is not started a second time.
    for (int i = 0; i < 2; ++i) {
        const ScrapeCache::Served oServed = oCache.oServe(100);
        QVERIFY(oServed.bStale);
        QVERIFY(!oServed.poReading);
        QCOMPARE(oServed.llErrorsTotal, int64_t(i + 1));
    }
    QCOMPARE(iCollections.load(), 1);
    oGate.vOpen();
    const ScrapeCache::Served oServed = oCache.oServe(20000);
    QVERIFY(oServed.poReading);
    QVERIFY(!oServed.bStale);
}

QTEST_GUILESS_MAIN(TestScrapeCache)
#include "test_scrape_cache.moc"
