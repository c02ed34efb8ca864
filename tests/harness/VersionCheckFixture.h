#ifndef VERSIONCHECKFIXTURE_H
#define VERSIONCHECKFIXTURE_H

#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QtTest>

// Shared by the version check tests: version lists, the custom dialogs
// (result, notification, download) found by object name (ModalDriver::whenShown
// drives them), the private download folder.
namespace VersionCheckFixture {

inline QByteArray versionList(const QString& sControl, const QString& sDriver, const QString& sBase,
                              const QByteArray& baFirmware = QByteArray())
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<downloads>\n"
                          "<APP_VDAQCTRL><version>%1</version><url>%3/dl/vdaqcontrol_setup.sh</url>"
                          "<changelog>%3/dl/changes.php</changelog></APP_VDAQCTRL>\n"
                          "<APP_VDAQDRVWIN><version>%2</version><url>%3/dl/vdaq_drv_setup.sh</url>"
                          "<changelog>%3/dl/drv_changes.txt</changelog></APP_VDAQDRVWIN>\n")
               .arg(sControl, sDriver, sBase)
               .toUtf8() +
           baFirmware + "</downloads>\n";
}

inline QStringList buttonTexts(QWidget* poDialog)
{
    QStringList as;
    for (QPushButton* po : poDialog->findChildren<QPushButton*>())
        if (!po->isHidden())
            as << po->text() + (po->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    return as;
}

inline QPushButton* button(QWidget* poDialog, const QString& sText)
{
    for (QPushButton* po : poDialog->findChildren<QPushButton*>())
        if (po->text() == sText)
            return po;
    return nullptr;
}

// The test's own cache folder (downloads go to
// <cache>/vdaqcontrol/downloads) and its own shared temporary folder, where
// nothing of a download may land. Returns the download folder.
inline QString usePrivateCache(const QString& sTestTemp)
{
    qputenv("XDG_CACHE_HOME", QFile::encodeName(sTestTemp + QStringLiteral("/cache")));
    QDir().mkpath(sTestTemp + QStringLiteral("/shared-tmp"));
    qputenv("TMPDIR", QFile::encodeName(sTestTemp + QStringLiteral("/shared-tmp")));
    return sTestTemp + QStringLiteral("/cache/vdaqcontrol/downloads");
}

// Files left in a folder, temporary ones of a download included.
inline QStringList filesIn(const QString& sFolder)
{
    return QDir(sFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace VersionCheckFixture

#endif
