#ifndef SUPPORTREPORT_H
#define SUPPORTREPORT_H

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

struct CardInfo;

// The time limits and sizes of the support report's parts.
struct SupportReportLimits
{
    uint32_t dwStateTimeoutMs = 2000;   // state query of one box
    uint32_t dwCardDeadlineMs = 10000;  // one card's sensor pass
    qint64 llLogTailBytes = 16ll << 20; // the end of each log kept
};

// The support report: one zip that tells support everything about this PC's
// cards, boxes and set-up, with a verdict on every device. It only reads: no
// setting, register or card is changed, and a card that another program
// holds is named as such, never opened.
//
// dwCollect runs off the GUI thread. Every part that waits for a device has
// a time limit, and the parts run side by side: the state queries of all
// boxes at once within the state time-out (plus one second for the workers
// to start), then the sensor passes of all cards at once under one deadline,
// after which a card is recorded as "no answer within N s". So the devices
// take at most dwStateTimeoutMs + 1 s + dwCardDeadlineMs (13 s by default)
// however many of them hang. A card is opened only in a free box: a box that
// a program of this PC or another PC works with is named, its cards are not
// opened. Files are read through SafeFile (no link, FIFO or device, at most
// llLogTailBytes each); addresses with credentials lose their password.
class SupportReport
{
public:
    // The information tree as text, built by the caller from the scan's lists.
    using TreeText = std::function<QString(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote,
                                           const QList<CardInfo*>& apoCached)>;
    // Progress of the collection: percentage and what is being read.
    using Progress = std::function<void(int32_t lPercent, const QString& sText)>;

    using Limits = SupportReportLimits;

    struct Device
    {
        QString sKind; // "Card", "LAN box", "Cached card", "Firmware file", "Device mapping"
        QString sName;
        QStringList asProblems; // empty: OK
        QString sVerdict() const;
    };

    // The problems of one card's firmware, in words (empty: none).
    using CardFirmware = std::function<QStringList(const CardInfo& oCard)>;
    // One row per stored device mapping entry, for the scan's cards.
    using MappingCheck =
        std::function<QList<Device>(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote)>;

    // What the program hands the report besides what the support room reads
    // itself: the tree text and the verdicts of rooms that the support room
    // does not reach. They are called on the collecting thread, so they read
    // stores and files only (never a widget) and write nothing. An empty one
    // leaves its part out.
    struct Sources
    {
        TreeText fnTreeText;
        CardFirmware fnCardFirmware;
        MappingCheck fnMapping;
        // What the checks could not read, in words ("version list not checked").
        QStringList asNotRead;
    };

    static constexpr uint32_t ERR_CANCELLED = 32;
    static constexpr uint32_t ERR_WRITE = 0xFFFF0201;
    static constexpr uint32_t ERR_NO_DRIVER = 0xFFFF0202;
    // Version of summary.json's layout.
    static constexpr int32_t SUMMARY_VERSION = 1;

    explicit SupportReport(Sources oSources, Limits oLimits = Limits());

    // Reads everything the report holds; 0, or ERR_CANCELLED when bCancel
    // was set (checked between parts and cards).
    uint32_t dwCollect(const std::atomic<bool>& bCancel, const Progress& fnProgress = Progress());

    // Writes the zip to sPath: complete or not at all (a cancel or a
    // failure leaves no file). psError receives the reason of a failure.
    uint32_t dwWrite(const QString& sPath, const std::atomic<bool>& bCancel, QString* psError) const;

    QString sSummaryText() const;
    QByteArray baSummaryJson() const;

    // Workers still running: card passes inside the driver (past their
    // deadline, they stop at their card's next answer) and box state
    // queries. A program that ends while one runs must not unload or tear
    // down what the worker still uses.
    static int32_t lRunningCardWorkers();

    // Every address with credentials ("https://user:password@host") with
    // its password masked ("https://user:***@host"); everything else as it is.
    static QByteArray baMaskSecrets(const QByteArray& baData);

    // "vdaq-report-<host>-<yyyy-MM-dd>.zip"
    static QString sDefaultFileName(const QString& sHost, const QDate& oDate);

    const QList<Device>& aoDevices() const { return m_aoDevices; }

    struct Part
    {
        QString sFileName;
        QByteArray baData;
    };
    const QList<Part>& aoParts() const { return m_aoParts; }

private:
    void vCollectSystem();
    void vCollectBoxesAndCards(const std::atomic<bool>& bCancel, const Progress& fnProgress);
    void vCollectFiles();
    void vCollectFirmware();
    QString sSummaryTextAsRead() const;
    void vAddFileTail(const QString& sPartName, const QString& sPath, const QString& sWhat, int lFlags = 0);
    void vAddPart(const QString& sFileName, const QByteArray& baData);

    Sources m_oSources;
    Limits m_oLimits;
    QDateTime m_oCreated;
    int32_t m_lDriverVersion = 0;
    QList<Device> m_aoDevices;
    QList<QPair<QString, QString>> m_aoSystem;
    QStringList m_asNotRead; // what could not be read, in words
    QList<Part> m_aoParts;
};

#endif
