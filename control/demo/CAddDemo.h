#ifndef CADDDEMO_H
#define CADDDEMO_H

#include "control/demo/DemoCardEntry.h"
#include "control/demo/DemoStore.h"
#include "control/demo/DemoTypeChoices.h"

#include <QDialog>
#include <QVector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

// The dialog that adds a demo card or a demo LAN box to the driver settings
// store, or edits a demo card there. It writes the store itself and is
// accepted once the store holds the change.
class CAddDemo : public QDialog
{
    Q_OBJECT

public:
    // lMemory: memory item data to preselect (-1: the model's default);
    // lGroup: sync group to preselect; asStarhubCards: display names of the
    // demo cards that carry a star-hub, their groups numbered in list order.
    CAddDemo(uint32_t dwType, int32_t lMemory, int32_t lGroup, const QStringList& asStarhubCards,
             QWidget* poParent = nullptr);

    // Edit mode: shows the stored entry of the slot; "Save" rewrites it.
    void vSetEditEntry(int32_t lSlot, const DemoCardEntry& oEntry);
    // The store the dialog writes to (tests give one whose writes fail).
    void vSetStore(const DemoStore& oStore) { m_oStore = oStore; }

    // Read back after exec() for the next new card.
    uint32_t dwType() const { return m_dwType; }
    int32_t lMemoryData() const;
    int32_t lGroup() const;
    // The entry the card tab shows now.
    DemoCardEntry oCardEntry() const;
    // Slot written by the last successful save; 0 before.
    int32_t lSavedSlot() const { return m_lSavedSlot; }

private slots:
    void slSeriesChosen(int lIndex);
    void slFamilyChosen(int lIndex);
    void slTypeChosen(int lIndex);
    void slStarhubToggled(bool bChecked);
    void slSaveCard();
    void slAddLanbay();

private:
    void vBuildCardTab(QWidget* poTab);
    void vBuildLanbayTab(QWidget* poTab);
    void vConnectDependencies();
    void vRebuildCard(bool bPrecheck);
    void vRebuildLanbay();
    void vLanbayChosen(const QVector<DemoChoice>& aoItems, int lIndex);
    void vSetFeatures(uint32_t dwFeatures, uint32_t dwExtFeatures);
    void vShowStoreFailure(const QString& sTitle, uint32_t dwResult);
    QCheckBox* poBox(uint32_t dwMask, bool bExtended) const;
    int32_t lStarhubCount() const { return m_asStarhubCards.size(); }

    uint32_t m_dwType;
    uint32_t m_dwLanbayModel;
    int32_t m_lEditSlot = -1;
    DemoCardEntry m_oEdited;
    int32_t m_lSavedSlot = 0;
    QStringList m_asStarhubCards;
    DemoStore m_oStore;

    // The codes behind the combo boxes' items.
    QVector<DemoChoice> m_aoSeries, m_aoFamilies, m_aoTypes, m_aoMemory;
    QVector<DemoChoice> m_aoLanbaySeries, m_aoLanbayFamilies, m_aoLanbayTypes;

    QTabWidget* m_poTabs = nullptr;
    QComboBox* m_poComboSeries = nullptr;
    QComboBox* m_poComboFamily = nullptr;
    QComboBox* m_poComboType = nullptr;
    QLabel* m_poLabelSuccessor = nullptr;
    QComboBox* m_poComboMemory = nullptr;
    QVector<QCheckBox*> m_apoBoxes; // in the order of the feature box table
    QComboBox* m_poCustomMod = nullptr;
    QGroupBox* m_poGroupHwMod = nullptr;
    QComboBox* m_poComboHwMod = nullptr;
    QGroupBox* m_poGroupQuartz2 = nullptr;
    QDoubleSpinBox* m_poSpinQuartz2 = nullptr;
    QGroupBox* m_poGroupSync = nullptr;
    QComboBox* m_poComboSync = nullptr;
    QPushButton* m_poButtonAdd = nullptr;
    QPushButton* m_poButtonCancel = nullptr;

    QComboBox* m_poComboLanbaySeries = nullptr;
    QComboBox* m_poComboLanbayFamily = nullptr;
    QComboBox* m_poComboLanbayType = nullptr;
    QCheckBox* m_poLanbayDigitalIo = nullptr;
    QCheckBox* m_poLanbayAveraging = nullptr;
    QCheckBox* m_poLanbayStatistics = nullptr;
    QCheckBox* m_poLanbayPulseGen = nullptr;
    QCheckBox* m_poLanbayDds20 = nullptr;
    QCheckBox* m_poLanbayDds50 = nullptr;
    QCheckBox* m_poLanbayAwg = nullptr;
    QDialogButtonBox* m_poLanbayButtons = nullptr;
};

#endif
