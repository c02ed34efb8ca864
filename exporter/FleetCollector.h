#ifndef FLEETCOLLECTOR_H
#define FLEETCOLLECTOR_H

#include "exporter/FleetReading.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

struct CardInfo;
struct SensorEntry;

// One collection of everything the exporter reports: the local cards (each
// opened alone, read and closed at once), the LAN boxes and remote servers
// of the cached remote cards (each asked for its state on a thread of its
// own, its cards read only when it answered that it is free), and
// the newest test results. A card the driver refuses as used by another
// program is reported busy and left alone.
//
// Every part of a collection runs on a thread of its own (the local cards,
// the result folder, each box) and the collection ends by its time limit,
// whatever a part waits for. A part that has not finished by then is
// reported from what is known: a box with the state of its last answer (or
// no answer), the local cards and results of the last pass that ended. Its
// thread ends by its own time-outs, or is left to the end of the process;
// until it has ended, that part is not started again.
class FleetCollector
{
public:
    struct Options
    {
        uint32_t dwBoxTimeoutMs = 1000;      // the state query's receive time-out
        int64_t llTimeLimitMs = 8000;        // one collection in all
        int64_t llCardInfoMaxAgeMs = 300000; // firmware and sensor lists are read again after this
        QString sResultFolder;
        int32_t lMaxLocalCards = 64; // a driver that never says "no further device" ends here
    };

    explicit FleetCollector(const Options& oOptions);
    // Does not wait for box threads: they hold what they use themselves.
    ~FleetCollector();
    FleetCollector(const FleetCollector&) = delete;
    FleetCollector& operator=(const FleetCollector&) = delete;

    std::shared_ptr<FleetReading> poCollect();

    // Threads of parts (boxes, local cards, result folder) that have not ended yet.
    int32_t lRunningBoxThreads() const { return m_poShared->lRunning.load(); }
    // Waits at most llTimeoutMs for them, before the driver library may be
    // unbound; true when none runs any more.
    bool bWaitForBoxThreads(int64_t llTimeoutMs);

    // A result's device text as the card metrics name the card: a remote
    // card by the name its cached card has (same host and instance), or
    // else in the one form RemoteResourceName gives.
    static QString sResultDevice(const QString& sDevice, const QHash<QString, QString>& oCachedByAddress);

    struct BoxJob;
    struct LocalJob;
    struct ScanJob;
    struct InfoCache;
    struct CachedCard;
    struct FileStamp;
    struct Shared
    {
        std::atomic<int32_t> lRunning{0};
        std::mutex oMutex;
        std::condition_variable oEnded;
    };

private:
    // The cached remote cards, read again when the store file changed.
    void vLoadCachedCards();
    // Takes the state answers of box threads that ended (also late ones)
    // as the boxes' last readings. Shared::oMutex held.
    void vTakeBoxAnswers();

    Options m_oOptions;
    std::shared_ptr<InfoCache> m_poInfo;
    std::shared_ptr<Shared> m_poShared;
    std::map<QString, std::shared_ptr<BoxJob>> m_oBusyHosts; // threads still running, by host
    QHash<QString, QString> m_oBoxNames;                     // the last name each box sent
    QHash<QString, int32_t> m_oBoxStates;                    // the last state each box's query gave
    std::shared_ptr<LocalJob> m_poLocalJob;                  // the running or last local-card pass
    QVector<CardReading> m_aoLastLocal;                      // the cards of the last pass that ended
    std::shared_ptr<ScanJob> m_poScanJob;                    // the running or last result scan
    QVector<StoredResult> m_aoLastResults;                   // of the last scan that ended
    int32_t m_lLastIgnored = 0;
    QVector<CachedCard> m_aoCachedCards;
    std::unique_ptr<FileStamp> m_poCachedStamp;
    bool m_bCachedCardsRead = false;
};

#endif
