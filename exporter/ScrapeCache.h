#ifndef SCRAPECACHE_H
#define SCRAPECACHE_H

#include "exporter/FleetReading.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Many scrapers, one reading: a reading younger than the minimum interval is
// served as it is; otherwise one collection runs (never two at once, on a
// thread of its own) and every scrape that arrives meanwhile waits for that
// same result, each at most its own time limit. A scrape whose limit ends
// first gets the last reading there is (or none) and the collection goes on
// for the scrapes after it.
class ScrapeCache
{
public:
    using Collect = std::function<std::shared_ptr<FleetReading>()>;

    struct Served
    {
        std::shared_ptr<const FleetReading> poReading; // null before the first collection ended
        bool bStale = false;                           // the time limit ended before a new one was ready
        int64_t llErrorsTotal = 0;
        int64_t llCollections = 0;
    };

    ScrapeCache(Collect fnCollect, int64_t llMinIntervalMs);
    // Waits for a running collection to end (it is bounded by its own time limit).
    ~ScrapeCache();
    ScrapeCache(const ScrapeCache&) = delete;
    ScrapeCache& operator=(const ScrapeCache&) = delete;

    Served oServe(int64_t llTimeLimitMs);

private:
    void vWorker();

    using Clock = std::chrono::steady_clock;
    Collect m_fnCollect;
    std::chrono::milliseconds m_oMinInterval;
    std::mutex m_oMutex;
    std::condition_variable m_oWake;  // the worker: a collection is wanted
    std::condition_variable m_oReady; // the scrapes: a collection ended
    std::shared_ptr<const FleetReading> m_poReading;
    Clock::time_point m_oReadingTime;
    bool m_bWanted = false;
    bool m_bRunning = false;
    bool m_bStop = false;
    int64_t m_llGeneration = 0;
    int64_t m_llErrorsTotal = 0;
    std::thread m_oThread;
};

#endif
