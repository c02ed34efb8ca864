#ifndef CDEVICEMAPPING_H
#define CDEVICEMAPPING_H

#include "control/mapping/DeviceMappingModel.h"

#include <QGroupBox>
#include <QObject>
#include <QPointer>
#include <cstdint>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// Drives the widgets of the "Device Mapping" tab: the local table (reordered
// by drag and drop), the remote table with its two buttons, inside the
// checkable group box. The mapping is read from the driver settings store at
// construction, edited in memory, and written back by slStoreDeviceMapping.
class CDeviceMapping : public QObject
{
    Q_OBJECT

public:
    // Reads the stored mapping; the tables and buttons go into poGroup when
    // it is first shown (or asked for).
    CDeviceMapping(QGroupBox* poGroup, QObject* poParent = nullptr);
    ~CDeviceMapping() override;

    void addLocalDevice(int32_t lIndex, int32_t lCardType, int32_t lSerialNumber);
    bool applyStoredMapping();
    bool addRemoteDevice(const QString& sVisa, int32_t lCardType, int32_t lSerialNumber);
    bool validateRemoteMapping(bool bRemove);
    // The "Map remote device" entry of a remote card: adds it and says so.
    bool bMapRemoteCard(const QString& sVisa, int32_t lCardType, int32_t lSerialNumber, QWidget* poParent);

    bool bEnabled() const { return m_oModel.bEnabled(); }
    void setEnabled(bool bEnabled) { m_oModel.setEnabled(bEnabled); }
    QString sMessage() const { return m_oModel.sMessage(); }
    // Result of the last store: 0 or DeviceMappingStore::ERR_STORE_WRITE.
    uint32_t dwLastStoreResult() const { return m_dwLastStoreResult; }

    // The tables, made now if the tab was not shown yet.
    QTableWidget* poTableLocal()
    {
        vEnsureWidgets();
        return m_poTableLocal;
    }
    QTableWidget* poTableRemote()
    {
        vEnsureWidgets();
        return m_poTableRemote;
    }

public slots:
    // Makes the tables and buttons (once), filled as far as the cards are known.
    void vEnsureWidgets();
    void slStoreDeviceMapping();
    void slLoadDeviceMapping();
    void slItemLocalPressed(QTableWidgetItem* poItem);
    void slItemSelectionChanged();
    void slAddRemoteDeviceButton();
    void slRemoveRemoteDeviceButton();
    // The keyboard's way to reorder the local devices (Alt+Up, Alt+Down or
    // the buttons): the selected name exchanges its card with its neighbour's.
    void slMoveLocalUp() { bMoveLocalRow(-1); }
    void slMoveLocalDown() { bMoveLocalRow(1); }

protected:
    bool eventFilter(QObject* poWatched, QEvent* poEvent) override;

private:
    void vBuildWidgets(QGroupBox* poGroup);
    void vFillLocalTable();
    void vFillRemoteTable();
    void vRebuildKnownRemoteDevices();
    bool bMoveLocalRow(int lDelta);
    static void vFillTable(QTableWidget* poTable, const QVector<MappingRow>& aoRows);
    QWidget* poDialogParent() const;
    void vRestoreEnabledFlag();

    QPointer<QGroupBox> m_poGroup;
    QTableWidget* m_poTableLocal = nullptr;
    // Kept apart: the filter must not ask the table for it while the table
    // is being destroyed and its viewport still sends events.
    QWidget* m_poLocalViewport = nullptr;
    QTableWidget* m_poTableRemote = nullptr;
    QPushButton* m_poButtonAdd = nullptr;
    QPushButton* m_poButtonRemove = nullptr;
    QPushButton* m_poButtonUp = nullptr;
    QPushButton* m_poButtonDown = nullptr;
    QTableWidgetItem* m_poPressedItem = nullptr;
    uint32_t m_dwLastStoreResult = 0;
    bool m_bApplied = false;
    bool m_bStored = false;
    DeviceMappingModel m_oModel;
};

#endif
