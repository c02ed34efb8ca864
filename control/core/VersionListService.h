#ifndef VERSIONLISTSERVICE_H
#define VERSIONLISTSERVICE_H

#include <QMap>
#include <QObject>
#include <QString>

// Values of one element of the vendor's version list: child name -> text.
using VersionValues = QMap<QString, QString>;

// What a function needs of the vendor's version list: fetch it once without
// showing a result, read a firmware's published values, know whether this
// program and the driver are current, and fetch a package quietly. The
// support room fetches and shows the list; the firmware dialogs use it
// through this interface only.
class VersionListService : public QObject
{
    Q_OBJECT

public:
    explicit VersionListService(QObject* poParent = nullptr) : QObject(poParent) {}

    // The list has been read since the program started.
    virtual bool bXmlImported() const = 0;
    // Fetches the list without a result dialog; sigXmlFileImportDone follows.
    virtual void startFirmwareCheck() = 0;
    virtual VersionValues firmwareValues(const QString& sName) const = 0;
    virtual bool bControlCenterUpToDate() const = 0;
    virtual bool bDriverUpToDate() const = 0;
    // Downloads a package silently into the private download folder; true
    // when it arrived whole (its path: sDownloadPath()).
    virtual bool downloadPackage(const QString& sUrl) = 0;
    virtual QString sDownloadPath() const = 0;
    // Why the list last fetched could not be read; empty when it was read.
    virtual QString sListError() const { return QString(); }

signals:
    void sigXmlFileImportDone();
};

#endif
