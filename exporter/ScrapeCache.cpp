#include "exporter/ScrapeCache.h"

ScrapeCache::ScrapeCache(Collect fnCollect, int64_t llMinIntervalMs)
    : m_fnCollect(std::move(fnCollect)), m_oMinInterval(llMinIntervalMs), m_oThread([this] { vWorker(); })
{
}

ScrapeCache::~ScrapeCache()
{
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_bStop = true;
    }
    m_oWake.notify_all();
    m_oThread.join();
}

void ScrapeCache::vWorker()
{
    std::unique_lock<std::mutex> oLock(m_oMutex);
    for (;;) {
        m_oWake.wait(oLock, [this] { return m_bStop || m_bWanted; });
        if (m_bStop)
            return;
        m_bWanted = false;
        m_bRunning = true;
        oLock.unlock();
        std::shared_ptr<FleetReading> poReading = m_fnCollect();
        oLock.lock();
        m_bRunning = false;
        if (poReading) {
            m_llErrorsTotal += poReading->lErrors;
            m_poReading = std::move(poReading);
        }
        m_oReadingTime = Clock::now();
        ++m_llGeneration;
        m_oReady.notify_all();
    }
}

ScrapeCache::Served ScrapeCache::oServe(int64_t llTimeLimitMs)
{
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(llTimeLimitMs);
    std::unique_lock<std::mutex> oLock(m_oMutex);
    Served oServed;
    const bool bFresh = m_poReading && Clock::now() - m_oReadingTime < m_oMinInterval;
    if (!bFresh) {
        // One collection at a time: a running one is the one to wait for.
        if (!m_bRunning) {
            m_bWanted = true;
            m_oWake.notify_one();
        }
        const int64_t llWaitFor = m_llGeneration + 1;
        if (!m_oReady.wait_until(oLock, oDeadline, [&] { return m_llGeneration >= llWaitFor; })) {
            oServed.bStale = true;
            ++m_llErrorsTotal;
        }
    }
    oServed.poReading = m_poReading;
    oServed.llErrorsTotal = m_llErrorsTotal;
    oServed.llCollections = m_llGeneration;
    return oServed;
}
