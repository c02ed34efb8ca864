#include "control/core/UserNotice.h"

#include "common/TraceLog.h"
#include "control/core/StartOptions.h"

#include <QMutex>
#include <cstdio>

namespace {

QMutex g_oLastMutex;
QString g_sLast;

} // namespace

namespace UserNotice {

void vReportUnattended(const QString& sTitle, const QString& sText)
{
    const QString sLine = sTitle + QStringLiteral(": ") + QString(sText).replace(QLatin1Char('\n'), QLatin1Char(' '));
    {
        QMutexLocker oLock(&g_oLastMutex);
        g_sLast = sLine;
    }
    const QByteArray ac = sLine.toLocal8Bit();
    TraceLine("%s\n", ac.constData());
    std::fprintf(stderr, "vdaqcontrol: %s\n", ac.constData());
    std::fflush(stderr);
}

QString sLastUnattended()
{
    QMutexLocker oLock(&g_oLastMutex);
    return g_sLast;
}

QMessageBox::StandardButton show(QWidget* poParent, QMessageBox::Icon eIcon, const QString& sTitle,
                                 const QString& sText, QMessageBox::StandardButtons oButtons,
                                 QMessageBox::StandardButton eDefault)
{
    if (g_oStartOptions.bAutoMode) {
        vReportUnattended(sTitle, sText);
        if (eDefault != QMessageBox::NoButton)
            return eDefault;
        for (QMessageBox::StandardButton e : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
            if (oButtons.testFlag(e))
                return e;
        return QMessageBox::NoButton;
    }
    QMessageBox oBox(eIcon, sTitle, sText, oButtons, poParent);
    oBox.setDefaultButton(eDefault);
    return static_cast<QMessageBox::StandardButton>(oBox.exec());
}

} // namespace UserNotice
