#include "control/diagnostics/CCalibration.h"

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/diagnostics/CCalibThread.h"

#include <QLabel>
#include <QProgressBar>
#include <QTextEdit>
#include <array>

namespace {

struct CaptionRow
{
    int32_t lBits; // all of these set
    const char* szCaption;
};

// First match wins.
constexpr std::array<CaptionRow, 3> CAPTIONS{{
    {CCalibration::CAP_SIGNALS_OFF,
     "Please disconnect all signals from the inputs and press the start button to start the automatic offset "
     "calibration"},
    {CCalibration::CAP_OFFSET | CCalibration::CAP_GAIN,
     "Please press the start button to start the automatic offset and gain calibration"},
    {CCalibration::CAP_OFFSET, "Please press the start button to start the automatic offset calibration"},
}};

} // namespace

QString CCalibration::sCaption(int32_t lCapabilities)
{
    for (const CaptionRow& oRow : CAPTIONS) {
        if ((lCapabilities & oRow.lBits) == oRow.lBits)
            return QLatin1String(oRow.szCaption);
    }
    return QString();
}

QString CCalibration::sResultText(uint32_t dwResult, int* plProgress)
{
    if (plProgress)
        *plProgress = dwResult == 0 ? 100 : 0;
    switch (dwResult) {
    case 0:
        return QStringLiteral("<b>Calibration finished successfully.</b>");
    case JOB_RESULT_ABORTED:
        return QStringLiteral("<b>Calibration cancelled.</b>");
    case RESULT_SIGNAL_PRESENT:
        return QStringLiteral(
            "<b>Calibration could not finish. Please check whether all signals have been disconnected!</b>");
    default:
        return QStringLiteral("<b>Calibration could not finish. Error code %1</b>").arg(dwResult);
    }
}

CCalibration::CCalibration(CardInfo* pstCard, QWidget* poParent, Qt::WindowFlags oFlags)
    : CJob(pstCard, false, poParent, oFlags)
{
    const QString sText = sCaption(pstCard ? pstCard->aoPath[0].lFeatures : 0);
    if (!sText.isEmpty())
        m_poText->setText(sText);
    setWindowTitle(QStringLiteral("Calibration ") +
                   (pstCard ? CardNameFormatter::sCardName(pstCard->lCardType, pstCard->lSerialNumber) : QString()));
}

void CCalibration::slStart()
{
    poReplaceThread<CCalibThread>();
    m_poLog->append(QStringLiteral("<b>Starting Calibration ...</b>"));
    m_poLog->setFontFamily(QStringLiteral("Courier"));
    CJob::slStart();
}

void CCalibration::ProcessJobInfo(JOBINFO* pstJobInfo)
{
    if (!pstJobInfo->bDone) {
        if (pstJobInfo->pData)
            m_poLog->append(QString::fromLatin1(static_cast<const char*>(pstJobInfo->pData)));
        return;
    }
    m_poLog->setFontFamily(m_strLogFont);
    int lProgress = 0;
    const QString sResult = sResultText(pstJobInfo->dwValue, &lProgress);
    m_poLog->append(sResult);
    vShowVerdict(QString(sResult).remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")));
    m_poProgress->setValue(lProgress);
}
