#ifndef FIRMWAREUPDATEBASE_H
#define FIRMWAREUPDATEBASE_H

#include <cstdint>
#include <functional>

#include <QObject>
#include <QString>

#include "control/driver/vdaq_api.h"
#include "control/firmware/format/FirmwareHeader.h"

struct CardInfo;

// The updater of one card of the current series: what is installed, which
// files the firmware folder offers, and the run that writes them. Built and
// queried on the GUI thread; performUpdate() runs on the firmware worker.
class FirmwareUpdateBase : public QObject
{
    Q_OBJECT

public:
    // Shows a critical message (title, text); the dialog passes a message box.
    using MessageSink = std::function<void(const QString&, const QString&)>;
    // Receives the log lines of a run, on the worker thread.
    using PrintSink = std::function<void(const QString&)>;

    FirmwareUpdateBase(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                       MessageSink fnMessage = MessageSink());
    ~FirmwareUpdateBase() override;

    virtual uint32_t performUpdate() = 0;
    virtual QString statusText() const = 0;
    virtual bool needsUpdate() const = 0;
    virtual uint32_t checkManualFile(const QString& sPath, uint32_t dwTargetDevice, uint32_t dwFirmwareType,
                                     uint32_t dwVersionWord, uint32_t dwMinDriverVersion, uint32_t dwMinBaseFirmware,
                                     QString& sDescription) = 0;

    void vSetPrinter(PrintSink fnPrint) { m_fnPrint = std::move(fnPrint); }
    int32_t lCurrentStep() const { return m_nCurrentStep; }
    int32_t lSteps() const { return m_nSteps; }
    uint32_t dwDriverBuild() const { return m_nDriverBuild; }
    const QString& sFirmwarePath() const { return m_strFirmwarePath; }

    // Whole-run progress in percent while image lStep of lSteps is lPercent done.
    static int32_t lOverallProgress(int32_t lStep, int32_t lSteps, int32_t lPercent);
    // Text of a reason code of checkManualFile.
    static QString manualReasonText(uint32_t dwReason);
    // The red log line of a failed minimum-version check; empty for other codes.
    static QString minimumCheckText(uint32_t dwResult);

signals:
    void sigStartWriteFirmware();

protected:
    // Newest file of a component in the firmware folder; a bad newest file
    // shows its message and fails (an older one is never taken instead).
    bool findFirmwareFile(const QString& sName, int lTypeNumber, uint32_t& dwVersion, QString& sPath,
                          FirmwareHeader& header);
    // Writes a file as an image. The file must still be the one checked
    // (same header) and be read completely; otherwise nothing reaches the
    // card and the result says why.
    uint32_t writeFirmwareFile(uint32_t dwConfig, const QString& sPath, const FirmwareHeader& checked);
    void vPrint(const QString& sText) const;

    int32_t m_nCurrentStep = 0;
    int32_t m_nSteps = 0;
    uint32_t m_nDriverBuild = 0;
    drv_handle* m_phDrv;
    CardInfo* m_pstCard;
    QString m_strFirmwarePath;

private:
    MessageSink m_fnMessage;
    PrintSink m_fnPrint;
};

#endif
