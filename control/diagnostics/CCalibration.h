#ifndef CCALIBRATION_H
#define CCALIBRATION_H

#include "control/jobs/CJob.h"

// The calibration dialog: tells the user what to prepare (by the card's
// calibration capabilities), runs the driver's calibration on Start, shows
// its progress texts and the outcome.
class CCalibration : public CJob
{
    Q_OBJECT

public:
    // Capability bits of the first input path.
    static constexpr int32_t CAP_OFFSET = 0x1000;
    static constexpr int32_t CAP_GAIN = 0x2000;
    static constexpr int32_t CAP_SIGNALS_OFF = 0x4000;
    static constexpr uint32_t RESULT_SIGNAL_PRESENT = 304;

    CCalibration(CardInfo* pstCard, QWidget* poParent = nullptr, Qt::WindowFlags oFlags = Qt::WindowFlags());

    // The caption for these capability bits; empty: the form's own caption stays.
    static QString sCaption(int32_t lCapabilities);
    // The final log line and progress for a result.
    static QString sResultText(uint32_t dwResult, int* plProgress = nullptr);

public slots:
    void ProcessJobInfo(JOBINFO* pstJobInfo) override;
    void slStart() override;
};

#endif
