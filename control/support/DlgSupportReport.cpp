#include "control/support/DlgSupportReport.h"

#include "common/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHostInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

const QString s_sTitle = QStringLiteral("Support Report");

} // namespace

DlgSupportReport::DlgSupportReport(QWidget* poParent, SupportReport::Sources oSources, SupportReport::Limits oLimits)
    : QObject(nullptr), m_poParent(poParent), m_oSources(std::move(oSources)), m_oLimits(oLimits),
      m_pbCancel(std::make_shared<std::atomic<bool>>(false))
{
}

QString DlgSupportReport::sDefaultPath()
{
    QString sFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (sFolder.isEmpty())
        sFolder = QDir::homePath();
    return QDir(sFolder).filePath(SupportReport::sDefaultFileName(QHostInfo::localHostName(), QDate::currentDate()));
}

DlgSupportReport* DlgSupportReport::poStart(QWidget* poParent, SupportReport::Sources oSources,
                                            SupportReport::Limits oLimits)
{
    auto* poRun = new DlgSupportReport(poParent, std::move(oSources), oLimits);
    poRun->vRun();
    return poRun;
}

void DlgSupportReport::vRun()
{
    m_sPath = QFileDialog::getSaveFileName(m_poParent, QStringLiteral("Save support report"), sDefaultPath(),
                                           QStringLiteral("Zip archive (*.zip)"));
    if (m_sPath.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { vFinished(SupportReport::ERR_CANCELLED, QString()); }, Qt::QueuedConnection);
        return;
    }
    // A link or anything but a file at the chosen path is refused before
    // the collection; the write itself checks again.
    QString sRefusal;
    if (!SafeFile::bCheckWritable(m_sPath, &sRefusal)) {
        QMetaObject::invokeMethod(
            this, [this, sRefusal] { vFinished(SupportReport::ERR_WRITE, sRefusal); }, Qt::QueuedConnection);
        return;
    }
    m_poProgress = new QProgressDialog(QStringLiteral("Collecting the support report..."), QStringLiteral("Cancel"), 0,
                                       100, m_poParent);
    m_poProgress->setWindowTitle(s_sTitle);
    m_poProgress->setWindowModality(Qt::WindowModal);
    m_poProgress->setMinimumDuration(0);
    m_poProgress->setAutoClose(false);
    m_poProgress->setAutoReset(false);
    m_poProgress->setValue(0);
    // Cancel only asks the worker to stop; the dialog stays until it has,
    // so that nothing is written after the user saw it go.
    connect(m_poProgress, &QProgressDialog::canceled, this, [this] {
        m_pbCancel->store(true);
        if (m_poProgress) {
            m_poProgress->show();
            m_poProgress->setLabelText(QStringLiteral("Cancelling..."));
            m_poProgress->setCancelButton(nullptr);
        }
    });

    // A window that goes away (the program quits) cancels the report, so
    // that the end of the program waits for no card.
    if (m_poParent)
        connect(m_poParent, &QObject::destroyed, this, [pbCancel = m_pbCancel] { pbCancel->store(true); });

    // The object lives until the worker has reported its end (vFinished).
    DlgSupportReport* poSelf = this;
    const auto pbCancel = m_pbCancel;
    const SupportReport::Sources oSources = m_oSources;
    const SupportReport::Limits oLimits = m_oLimits;
    const QString sPath = m_sPath;
    QtConcurrent::run([poSelf, pbCancel, oSources, oLimits, sPath] {
        SupportReport oReport(oSources, oLimits);
        const auto fnProgress = [poSelf, pbCancel](int32_t lPercent, const QString& sText) {
            QMetaObject::invokeMethod(
                poSelf,
                [poSelf, pbCancel, lPercent, sText] {
                    if (poSelf->m_poProgress && !pbCancel->load()) {
                        poSelf->m_poProgress->setValue(lPercent);
                        poSelf->m_poProgress->setLabelText(sText);
                    }
                },
                Qt::QueuedConnection);
        };
        QString sError;
        uint32_t dwResult = oReport.dwCollect(*pbCancel, fnProgress);
        if (dwResult == 0)
            dwResult = oReport.dwWrite(sPath, *pbCancel, &sError);
        // A cancel that came while the file was being saved still wins.
        if (dwResult == 0 && pbCancel->load()) {
            QFile::remove(sPath);
            dwResult = SupportReport::ERR_CANCELLED;
        }
        QMetaObject::invokeMethod(
            poSelf, [poSelf, dwResult, sError] { poSelf->vFinished(dwResult, sError); }, Qt::QueuedConnection);
    });
}

void DlgSupportReport::vFinished(uint32_t dwResult, const QString& sError)
{
    if (m_poProgress) {
        m_poProgress->hide();
        m_poProgress->deleteLater();
    }
    if (dwResult == 0)
        QMessageBox::information(
            m_poParent, s_sTitle,
            QStringLiteral("The support report was saved as\n%1").arg(QDir::toNativeSeparators(m_sPath)));
    else if (dwResult != SupportReport::ERR_CANCELLED)
        QMessageBox::warning(m_poParent, s_sTitle, QStringLiteral("The support report was not saved.\n%1").arg(sError));
    emit sigFinished(dwResult, dwResult == 0 ? m_sPath : QString());
    deleteLater();
}
