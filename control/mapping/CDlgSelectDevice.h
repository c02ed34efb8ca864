#ifndef CDLGSELECTDEVICE_H
#define CDLGSELECTDEVICE_H

#include <QDialog>
#include <QMap>
#include <QString>

class QDialogButtonBox;
class QListWidget;
class QListWidgetItem;

// Lets the user pick devices from a map display text -> key. Accepting
// (OK or a double-click) leaves only the chosen entries in the map;
// Cancel leaves the map as it was.
class CDlgSelectDevice : public QDialog
{
    Q_OBJECT

public:
    CDlgSelectDevice(QMap<QString, QString>& roDevices, QWidget* poParent = nullptr);

private slots:
    void slAccept();
    void slItemDoubleClicked(QListWidgetItem* poItem);

private:
    QMap<QString, QString>& m_roDevices;
    QListWidget* m_poListWidgetDevices = nullptr;
    QDialogButtonBox* m_poButtonBox = nullptr;
};

#endif
