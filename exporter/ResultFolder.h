#ifndef RESULTFOLDER_H
#define RESULTFOLDER_H

#include "exporter/StoredResult.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The result files the automatic tests write (JSON, "format": "vdaq-result",
// "formatVersion": 1) in one folder: the newest result per test and card.
class ResultFolder
{
public:
    // A larger file is no result file; it is counted as ignored unread.
    static constexpr qint64 MAX_FILE_BYTES = 1024 * 1024;

    struct Scan
    {
        QVector<StoredResult> aoResults; // newest per (test, card serial), sorted by test and serial
        int32_t lIgnored = 0;            // files that do not parse or are no result of this format
    };

    // Reads every "*.json" file directly in sFolder (a missing folder gives
    // nothing and no error). Only regular files are read, never through a
    // link and never blocking (a FIFO, a device or a link counts as
    // ignored), each at most MAX_FILE_BYTES.
    static Scan oScan(const QString& sFolder);

    // One file's content; false when it is no usable result (psReason says why).
    static bool bParse(const QByteArray& baJson, StoredResult& oResult, QString* psReason = nullptr);

    // ISO 8601 UTC with milliseconds ("2026-12-13T11:30:00.250Z") to ms since the epoch.
    static bool bParseEnd(const QString& sText, int64_t& llMs);
};

#endif
