#include "control/app/WidgetInventoryUi.h"

#include "control/core/UserNotice.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>

WidgetInventoryUi::WidgetInventoryUi(QWidget* poParent) : m_poParent(poParent) {}

WidgetInventoryUi::~WidgetInventoryUi()
{
    vHideProgress();
}

void WidgetInventoryUi::vShowProgress(const QString& sTitle, const QString& sLabel, int32_t lMaximum,
                                      int32_t lMinimumDurationMs)
{
    vHideProgress();
    m_poProgress = new QProgressDialog(sLabel, QString(), 0, lMaximum, m_poParent);
    m_poProgress->setWindowTitle(sTitle);
    m_poProgress->setWindowModality(Qt::ApplicationModal);
    m_poProgress->setCancelButton(nullptr);
    m_poProgress->setAutoClose(false);
    m_poProgress->setAutoReset(false);
    m_poProgress->setMinimumDuration(lMinimumDurationMs);
    m_poProgress->setValue(0);
    // Its bar says what it counts (the dialog's label names nothing).
    if (auto* poBar = m_poProgress->findChild<QProgressBar*>())
        poBar->setAccessibleName(sTitle);
}

void WidgetInventoryUi::vSetProgressValue(int32_t lValue)
{
    if (m_poProgress)
        m_poProgress->setValue(lValue);
}

void WidgetInventoryUi::vForceProgressVisible()
{
    if (m_poProgress)
        m_poProgress->show();
}

void WidgetInventoryUi::vHideProgress()
{
    if (!m_poProgress)
        return;
    m_poProgress->hide();
    delete m_poProgress.data();
}

void WidgetInventoryUi::vProcessEvents()
{
    QCoreApplication::processEvents();
}

void WidgetInventoryUi::vShowWarning(const QString& sTitle, const QString& sText)
{
    UserNotice::warning(m_poParent, sTitle, sText);
}
