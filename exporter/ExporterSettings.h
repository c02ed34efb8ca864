#ifndef EXPORTERSETTINGS_H
#define EXPORTERSETTINGS_H

#include <QString>
#include <cstdint>

// The exporter's settings: QSettings of "Veltrona GmbH", "vdaq-exporter"
// (~/.config/Veltrona GmbH/vdaq-exporter.conf, beside the programs'), and
// the command line that overrides them.
struct ExporterSettings
{
    // Our own port in Prometheus' exporter range; the same number as the
    // LAN boxes' state query (UDP), so one number to remember per lab.
    static constexpr uint16_t DEFAULT_PORT = 9758;

    QString sListenAddress = QStringLiteral("127.0.0.1");
    uint16_t wPort = DEFAULT_PORT;
    int64_t llMinIntervalMs = 5000;     // "MinIntervalSeconds": readings younger than this are served again
    int64_t llScrapeTimeLimitMs = 8000; // "ScrapeTimeLimitSeconds": a scrape's answer comes within this
    uint32_t dwBoxTimeoutMs = 1000;     // "BoxTimeoutMs": the state query's time-out per box
    QString sResultFolder;              // "ResultFolder"

    // Keys of the settings file.
    static const char* const KEY_LISTEN;
    static const char* const KEY_MIN_INTERVAL;
    static const char* const KEY_TIME_LIMIT;
    static const char* const KEY_BOX_TIMEOUT;
    static const char* const KEY_RESULT_FOLDER;

    // $XDG_DATA_HOME/vdaqcontrol/results (~/.local/share/vdaqcontrol/results).
    static QString sDefaultResultFolder();

    // Reads the settings file; a value that cannot be used keeps its default
    // and adds a line to psProblems.
    static ExporterSettings oLoad(QString* psProblems);

    // "ADDRESS:PORT" with an IPv4 address of four decimal numbers; port 0
    // asks the system for a free one. False (with the reason) otherwise.
    bool bSetListen(const QString& sText, QString* psError);

    // The time a scrape may wait for a reading: the configured limit, or
    // less when the scraper announces a shorter time-out of its own
    // (Prometheus sends X-Prometheus-Scrape-Timeout-Seconds), so that it gets
    // the last reading rather than no answer. pszClientTimeout may be null.
    int64_t llScrapeLimitMs(const char* pszClientTimeout) const;
    // What is left for the answer after the wait.
    static constexpr int64_t ANSWER_MARGIN_MS = 250;
    static constexpr int64_t MIN_SCRAPE_LIMIT_MS = 100;
};

#endif
