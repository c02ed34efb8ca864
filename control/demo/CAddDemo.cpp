/*
 * Builds a two-tab dialog that creates demo entries in a store. The card tab has series, family
 * and type combos that decide which memory sizes, feature boxes, modifications and quartz option
 * are offered. The Lanbay tab picks a LAN box model and its extras. The state is the card type
 * code m_dwType and the Lanbay model code: each combo choice replaces the code with the chosen
 * item's code and rebuilds that tab from the choice tables. Both tabs must exist before
 * vConnectDependencies looks up their widgets. Saving turns the widgets into one DemoCardEntry, or
 * a list of them for a Lanbay, and writes it to m_oStore; the dialog is accepted only when the
 * store returns 0.
 */
#include "control/demo/CAddDemo.h"

#include "control/core/ScrollPanel.h"
#include "control/demo/DemoCardModelTable.h"
#include "control/demo/DemoFeatureBits.h"
#include "control/demo/DemoLanbayChoices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

using F = DemoFeatureBits;

// Appended to the sync combo while a star-hub box is checked, and found and removed again by its
// text, so no other item may carry it.
const QString g_sNewSyncGroup = QStringLiteral("New sync group");
// Always item 0 of the sync combo, so the combo index minus one is the sync group, with item 0
// giving -1 (DemoCardEntry::SINGLE_CARD).
const QString g_sSingleCard = QStringLiteral("Single card, not connected to a star-hub");
// "None" plus fifteen "Custom n" items; the chosen index is stored in dwFeatures above
// F::CUSTOM_MOD_SHIFT.
constexpr int32_t CUSTOM_MOD_COUNT = 16;
// Box number n of a grid goes to row n / 3, column n % 3; the fifth box (n = 4) lands in row 1,
// column 1.
constexpr int32_t FEATURE_COLUMNS = 3;

// Signals are blocked while the combo is cleared and refilled, so no connected slot sees the
// refill. An lCurrent of -1 leaves no item selected.
void vFill(QComboBox* poCombo, const QVector<DemoChoice>& aoItems, int32_t lCurrent)
{
    const QSignalBlocker oBlock(poCombo);
    poCombo->clear();
    for (const DemoChoice& oItem : aoItems)
        poCombo->addItem(oItem.sText, oItem.dwData);
    poCombo->setCurrentIndex(lCurrent);
}

} // namespace

CAddDemo::CAddDemo(uint32_t dwType, int32_t lMemory, int32_t lGroup, const QStringList& asStarhubCards,
                   QWidget* poParent)
    : QDialog(poParent), m_dwType(dwType), m_dwLanbayModel(DemoLanbayChoices::DEFAULT_MODEL),
      m_asStarhubCards(asStarhubCards)
{
    setWindowTitle(QStringLiteral("Add a Veltrona demo card"));
    auto* poLayout = new QVBoxLayout(this);
    m_poTabs = new QTabWidget(this);
    m_poTabs->setObjectName(QStringLiteral("m_poTabs"));
    poLayout->addWidget(m_poTabs);
    auto* poCardTab = new QWidget(m_poTabs);
    auto* poLanbayTab = new QWidget(m_poTabs);
    vBuildCardTab(poCardTab);
    vBuildLanbayTab(poLanbayTab);
    m_poTabs->addTab(poCardTab, QStringLiteral("Card"));
    m_poTabs->addTab(poLanbayTab, QStringLiteral("Lanbay"));
    vConnectDependencies();

    // No starting type yet (or one of no listed series): the first series' default model.
    if (DemoTypeChoices::lSeriesIndex(DemoTypeChoices::aoSeries(), m_dwType) < 0)
        m_dwType = DemoTypeChoices::aoSeries().first().dwCode;
    // Fills m_aoMemory and prechecks the model's default features, so it must run before the
    // memory and group preselection below.
    vRebuildCard(true);
    // lMemory is matched against the memory items' data; a value the type does not list keeps the
    // default that vRebuildCard chose.
    if (lMemory >= 0) {
        const int32_t lIndex = DemoTypeChoices::lMemoryIndex(m_aoMemory, static_cast<uint32_t>(lMemory));
        if (lIndex >= 0)
            m_poComboMemory->setCurrentIndex(lIndex);
    }
    // Group g is combo item g + 1. The prechecks above may have checked a star-hub box, whose
    // handler disables the sync box; the group is then left as that handler set it.
    if (lGroup >= 0 && lGroup + 1 < m_poComboSync->count() && m_poGroupSync->isEnabled())
        m_poComboSync->setCurrentIndex(lGroup + 1);
    vRebuildLanbay();
    ScrollPanel::vFitWindow(this);
}

void CAddDemo::vBuildCardTab(QWidget* poTab)
{
    // Everything but the buttons scrolls on a low screen: Add Card and
    // Cancel stay in sight.
    auto* poOuter = new QVBoxLayout(poTab);
    auto* poContent = new QWidget();
    auto* poLayout = new QVBoxLayout(poContent);
    poLayout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives all spare height to the scroll panel, so the button row added at the end
    // keeps its own height.
    poOuter->addWidget(new ScrollPanel(poContent, poTab), 1);

    auto* poSelection = new QGroupBox(QStringLiteral("Demo Card Selection"), poTab);
    auto* poSelectionLayout = new QFormLayout(poSelection);
    m_poComboSeries = new QComboBox(poSelection);
    m_poComboSeries->setObjectName(QStringLiteral("m_poComboSeries"));
    m_poComboFamily = new QComboBox(poSelection);
    m_poComboFamily->setObjectName(QStringLiteral("m_poComboFamily"));
    m_poComboType = new QComboBox(poSelection);
    m_poComboType->setObjectName(QStringLiteral("m_poComboType"));
    m_poLabelSuccessor = new QLabel(poSelection);
    m_poLabelSuccessor->setObjectName(QStringLiteral("m_poLabelSuccessor"));
    m_poLabelSuccessor->setWordWrap(true);
    poSelectionLayout->addRow(QStringLiteral("&Series"), m_poComboSeries);
    poSelectionLayout->addRow(QStringLiteral("&Family"), m_poComboFamily);
    poSelectionLayout->addRow(QStringLiteral("T&ype"), m_poComboType);
    poSelectionLayout->addRow(m_poLabelSuccessor);
    poLayout->addWidget(poSelection);

    auto* poDetails = new QGroupBox(QStringLiteral("Card Details"), poTab);
    auto* poDetailsLayout = new QFormLayout(poDetails);
    m_poComboMemory = new QComboBox(poDetails);
    m_poComboMemory->setObjectName(QStringLiteral("m_poComboMemory"));
    poDetailsLayout->addRow(QStringLiteral("M&emory"), m_poComboMemory);
    poLayout->addWidget(poDetails);

    auto* poPages = new QTabWidget(poTab);
    auto* poPage = new QWidget(poPages);
    auto* poPageLayout = new QVBoxLayout(poPage);
    auto* poFeatures = new QGroupBox(QStringLiteral("Features"), poPage);
    auto* poFeaturesGrid = new QGridLayout(poFeatures);
    auto* poExtended = new QGroupBox(QStringLiteral("Extended Features"), poPage);
    auto* poExtendedGrid = new QGridLayout(poExtended);
    int32_t lCount = 0;
    // m_apoBoxes receives one check box per table entry in table order; poBox, vRebuildCard,
    // vSetFeatures and oCardEntry all depend on index i meaning table entry i.
    const DemoFeatureBox* paoBoxes = DemoFeatureBits::paoBoxes(&lCount);
    int32_t lFeature = 0;
    int32_t lExtended = 0;
    for (int32_t i = 0; i < lCount; ++i) {
        const DemoFeatureBox& oBox = paoBoxes[i];
        auto* poCheck = new QCheckBox(QLatin1String(oBox.pszCaption), oBox.bExtended ? poExtended : poFeatures);
        poCheck->setObjectName(QLatin1String(oBox.pszObjectName));
        // A reference to whichever counter matches the box's group, so the two grids number their
        // boxes from 0 independently.
        int32_t& lPlace = oBox.bExtended ? lExtended : lFeature;
        (oBox.bExtended ? poExtendedGrid : poFeaturesGrid)
            ->addWidget(poCheck, lPlace / FEATURE_COLUMNS, lPlace % FEATURE_COLUMNS);
        ++lPlace;
        m_apoBoxes.append(poCheck);
    }
    poPageLayout->addWidget(poFeatures);
    poPageLayout->addWidget(poExtended);

    auto* poModRow = new QHBoxLayout();
    auto* poCustom = new QGroupBox(QStringLiteral("Custom Modification"), poPage);
    auto* poCustomLayout = new QVBoxLayout(poCustom);
    m_poCustomMod = new QComboBox(poCustom);
    m_poCustomMod->setObjectName(QStringLiteral("m_poCustomMod"));
    // Index 0 means custom modification 0, which adds no bits to dwFeatures.
    m_poCustomMod->addItem(QStringLiteral("None"));
    for (int32_t i = 1; i < CUSTOM_MOD_COUNT; ++i)
        m_poCustomMod->addItem(QStringLiteral("Custom %1").arg(i));
    m_poCustomMod->setAccessibleName(QStringLiteral("Custom Modification"));
    poCustomLayout->addWidget(m_poCustomMod);
    m_poGroupHwMod = new QGroupBox(QStringLiteral("Hardware Modification"), poPage);
    auto* poHwLayout = new QVBoxLayout(m_poGroupHwMod);
    m_poComboHwMod = new QComboBox(m_poGroupHwMod);
    m_poComboHwMod->setObjectName(QStringLiteral("m_poComboHwMod"));
    m_poComboHwMod->setAccessibleName(QStringLiteral("Hardware Modification"));
    poHwLayout->addWidget(m_poComboHwMod);
    m_poGroupQuartz2 = new QGroupBox(QStringLiteral("Quartz 2"), poPage);
    m_poGroupQuartz2->setObjectName(QStringLiteral("m_poGroupQuartz2"));
    // Unchecked by default; oCardEntry stores a frequency only while the group is both enabled and
    // checked.
    m_poGroupQuartz2->setCheckable(true);
    m_poGroupQuartz2->setChecked(false);
    auto* poQuartzLayout = new QVBoxLayout(m_poGroupQuartz2);
    m_poSpinQuartz2 = new QDoubleSpinBox(m_poGroupQuartz2);
    m_poSpinQuartz2->setObjectName(QStringLiteral("m_poSpinQuartz2"));
    // Six decimals of MHz resolve 1 Hz, the unit of DemoCardEntry::dwQuartz2.
    m_poSpinQuartz2->setDecimals(6);
    m_poSpinQuartz2->setRange(0.0, 1000.0);
    m_poSpinQuartz2->setValue(10.0);
    m_poSpinQuartz2->setSuffix(QStringLiteral(" MHz"));
    m_poSpinQuartz2->setAccessibleName(QStringLiteral("Quartz 2 frequency"));
    poQuartzLayout->addWidget(m_poSpinQuartz2);
    poModRow->addWidget(poCustom);
    poModRow->addWidget(m_poGroupHwMod);
    poModRow->addWidget(m_poGroupQuartz2);
    poPageLayout->addLayout(poModRow);

    m_poGroupSync = new QGroupBox(QStringLiteral("Connected to star-hub on card"), poPage);
    m_poGroupSync->setObjectName(QStringLiteral("m_poGroupSync"));
    auto* poSyncLayout = new QVBoxLayout(m_poGroupSync);
    m_poComboSync = new QComboBox(m_poGroupSync);
    m_poComboSync->setObjectName(QStringLiteral("m_poComboSync"));
    m_poComboSync->addItem(g_sSingleCard);
    // Star-hub cards follow item 0 in list order, so the card at list position k is item k + 1,
    // which is group k.
    m_poComboSync->addItems(m_asStarhubCards);
    // With no star-hub card the only item is "single card", so the box is disabled.
    m_poGroupSync->setEnabled(!m_asStarhubCards.isEmpty());
    m_poComboSync->setAccessibleName(QStringLiteral("Connected to star-hub on card"));
    poSyncLayout->addWidget(m_poComboSync);
    poPageLayout->addWidget(m_poGroupSync);
    poPages->addTab(poPage, QStringLiteral("Features"));
    poLayout->addWidget(poPages);

    auto* poButtons = new QHBoxLayout();
    poButtons->addStretch(1);
    m_poButtonAdd = new QPushButton(QStringLiteral("&Add Card"), poTab);
    m_poButtonAdd->setObjectName(QStringLiteral("m_poButtonAdd"));
    // Enter in the card tab triggers Add Card.
    m_poButtonAdd->setDefault(true);
    m_poButtonCancel = new QPushButton(QStringLiteral("&Cancel"), poTab);
    poButtons->addWidget(m_poButtonAdd);
    poButtons->addWidget(m_poButtonCancel);
    poOuter->addLayout(poButtons);
}

void CAddDemo::vBuildLanbayTab(QWidget* poTab)
{
    auto* poLayout = new QVBoxLayout(poTab);
    auto* poSelection = new QGroupBox(QStringLiteral("Demo Lanbay Selection"), poTab);
    auto* poSelectionLayout = new QFormLayout(poSelection);
    m_poComboLanbaySeries = new QComboBox(poSelection);
    m_poComboLanbaySeries->setObjectName(QStringLiteral("m_poComboLanbaySeries"));
    m_poComboLanbayFamily = new QComboBox(poSelection);
    m_poComboLanbayFamily->setObjectName(QStringLiteral("m_poComboLanbayFamily"));
    m_poComboLanbayType = new QComboBox(poSelection);
    m_poComboLanbayType->setObjectName(QStringLiteral("m_poComboLanbayType"));
    poSelectionLayout->addRow(QStringLiteral("&Series"), m_poComboLanbaySeries);
    poSelectionLayout->addRow(QStringLiteral("&Family"), m_poComboLanbayFamily);
    poSelectionLayout->addRow(QStringLiteral("T&ype"), m_poComboLanbayType);
    poLayout->addWidget(poSelection);

    auto* poFeatures = new QGroupBox(QStringLiteral("Features"), poTab);
    auto* poFeaturesLayout = new QVBoxLayout(poFeatures);
    m_poLanbayDigitalIo = new QCheckBox(QStringLiteral("Digital I/O"), poFeatures);
    m_poLanbayDigitalIo->setObjectName(QStringLiteral("m_poLanbayDigitalIo"));
    poFeaturesLayout->addWidget(m_poLanbayDigitalIo);
    poLayout->addWidget(poFeatures);

    auto* poExtended = new QGroupBox(QStringLiteral("Extended Features"), poTab);
    auto* poExtendedLayout = new QGridLayout(poExtended);
    // Two columns: place p goes to row p / 2, column p % 2, so "DDS (50 tones)" at 4 sits in row
    // 2, column 0.
    auto addExt = [&](QCheckBox*& poBox, const char* pszText, const char* pszName, int lPlace) {
        poBox = new QCheckBox(QLatin1String(pszText), poExtended);
        poBox->setObjectName(QLatin1String(pszName));
        poExtendedLayout->addWidget(poBox, lPlace / 2, lPlace % 2);
    };
    addExt(m_poLanbayAveraging, "Averaging", "m_poLanbayAveraging", 0);
    addExt(m_poLanbayStatistics, "Block Statistics", "m_poLanbayStatistics", 1);
    addExt(m_poLanbayPulseGen, "Pulse Generators", "m_poLanbayPulseGen", 2);
    addExt(m_poLanbayDds20, "DDS (20 tones)", "m_poLanbayDds20", 3);
    addExt(m_poLanbayDds50, "DDS (50 tones)", "m_poLanbayDds50", 4);
    addExt(m_poLanbayAwg, "AWG", "m_poLanbayAwg", 5);
    poLayout->addWidget(poExtended);
    poLayout->addStretch(1);

    m_poLanbayButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, poTab);
    m_poLanbayButtons->setObjectName(QStringLiteral("m_poLanbayButtons"));
    // Only the caption changes; the accepted signal still carries the click to slAddLanbay.
    m_poLanbayButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Add Lanbay"));
    poLayout->addWidget(m_poLanbayButtons);
}

// Linear search on both mask and group, because the same mask value can mean different bits in the
// two groups. Returns null when no table entry matches.
QCheckBox* CAddDemo::poBox(uint32_t dwMask, bool bExtended) const
{
    const DemoFeatureBox* paoBoxes = DemoFeatureBits::paoBoxes(nullptr);
    for (int32_t i = 0; i < m_apoBoxes.size(); ++i) {
        if (paoBoxes[i].dwMask == dwMask && paoBoxes[i].bExtended == bExtended)
            return m_apoBoxes[i];
    }
    return nullptr;
}

void CAddDemo::vConnectDependencies()
{
    // activated is emitted only for a user's choice, not when vFill sets an index, so a rebuild
    // does not retrigger these slots.
    connect(m_poComboSeries, QOverload<int>::of(&QComboBox::activated), this, &CAddDemo::slSeriesChosen);
    connect(m_poComboFamily, QOverload<int>::of(&QComboBox::activated), this, &CAddDemo::slFamilyChosen);
    connect(m_poComboType, QOverload<int>::of(&QComboBox::activated), this, &CAddDemo::slTypeChosen);
    // Each Lanbay combo is paired with the member vector behind its items.
    const QVector<QPair<QComboBox*, const QVector<DemoChoice>*>> aoLanbayBoxes = {
        {m_poComboLanbaySeries, &m_aoLanbaySeries},
        {m_poComboLanbayFamily, &m_aoLanbayFamilies},
        {m_poComboLanbayType, &m_aoLanbayTypes}};
    for (const auto& oBox : aoLanbayBoxes) {
        const QVector<DemoChoice>* paoItems = oBox.second;
        // The lambda captures a pointer to the member vector, so it reads the items as they are
        // after the latest vRebuildLanbay.
        connect(oBox.first, QOverload<int>::of(&QComboBox::activated), this,
                [this, paoItems](int lIndex) { vLanbayChosen(*paoItems, lIndex); });
    }

    // ABA needs the timestamp box: checking ABA checks timestamp, and unchecking timestamp
    // unchecks ABA. toggled also fires on setChecked, so these rules apply during vSetFeatures as
    // well.
    QCheckBox* poAba = poBox(F::ABA, false);
    QCheckBox* poTimestamp = poBox(F::TIMESTAMP, false);
    connect(poAba, &QCheckBox::toggled, poTimestamp, [poTimestamp](bool bOn) {
        if (bOn)
            poTimestamp->setChecked(true);
    });
    connect(poTimestamp, &QCheckBox::toggled, poAba, [poAba](bool bOn) {
        if (!bOn)
            poAba->setChecked(false);
    });
    // Same rule for master and slave: master checks slave, and losing slave clears master.
    QCheckBox* poMaster = poBox(F::SSH_MASTER, false);
    QCheckBox* poSlave = poBox(F::SSH_SLAVE, false);
    connect(poMaster, &QCheckBox::toggled, poSlave, [poSlave](bool bOn) {
        if (bOn)
            poSlave->setChecked(true);
    });
    connect(poSlave, &QCheckBox::toggled, poMaster, [poMaster](bool bOn) {
        if (!bOn)
            poMaster->setChecked(false);
    });
    // Pairs that exclude each other.
    const QVector<QPair<QCheckBox*, QCheckBox*>> aoExclusive = {
        {poBox(F::STARHUB5, false), poBox(F::STARHUB16, false)},
        {poBox(F::DIGITAL_SMB, false), poBox(F::DIGITAL_FX2, false)}};
    // Checking either box of a pair unchecks the other; the resulting toggle to false does
    // nothing, so the pair does not loop.
    for (const auto& oPair : aoExclusive) {
        QCheckBox* poA = oPair.first;
        QCheckBox* poB = oPair.second;
        connect(poA, &QCheckBox::toggled, poB, [poB](bool bOn) {
            if (bOn)
                poB->setChecked(false);
        });
        connect(poB, &QCheckBox::toggled, poA, [poA](bool bOn) {
            if (bOn)
                poA->setChecked(false);
        });
    }
    // Either star-hub size drives the sync group handling.
    connect(poBox(F::STARHUB5, false), &QCheckBox::toggled, this, &CAddDemo::slStarhubToggled);
    connect(poBox(F::STARHUB16, false), &QCheckBox::toggled, this, &CAddDemo::slStarhubToggled);

    connect(m_poButtonAdd, &QPushButton::clicked, this, &CAddDemo::slSaveCard);
    connect(m_poButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_poLanbayButtons, &QDialogButtonBox::accepted, this, &CAddDemo::slAddLanbay);
    connect(m_poLanbayButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Reloads every card choice list for m_dwType and refills the combos from them. bPrecheck is false
// in edit mode, so stored features are not replaced by the type's defaults.
void CAddDemo::vRebuildCard(bool bPrecheck)
{
    m_aoSeries = DemoTypeChoices::aoSeries();
    m_aoFamilies = DemoTypeChoices::aoFamilies(m_dwType);
    m_aoTypes = DemoTypeChoices::aoTypes(m_dwType);
    m_aoMemory = DemoTypeChoices::aoMemory(m_dwType);
    vFill(m_poComboSeries, m_aoSeries, DemoTypeChoices::lSeriesIndex(m_aoSeries, m_dwType));
    vFill(m_poComboFamily, m_aoFamilies, DemoTypeChoices::lFamilyIndex(m_aoFamilies, m_dwType));
    vFill(m_poComboType, m_aoTypes, DemoTypeChoices::lTypeIndex(m_aoTypes, m_dwType));
    // The model's default memory option, else the first.
    int32_t lMemory = m_aoMemory.isEmpty() ? -1 : 0;
    // If the model has a default memory size among the items, it is preselected; otherwise the
    // first item is, or none when the list is empty.
    if (const DemoCardModel* poModel = DemoCardModelTable::poFind(m_dwType)) {
        const int32_t lDefault =
            DemoTypeChoices::lMemoryIndex(m_aoMemory, DemoCardModelTable::dwDefaultMemoryMB(*poModel));
        if (lDefault >= 0)
            lMemory = lDefault;
    }
    vFill(m_poComboMemory, m_aoMemory, lMemory);
    // A negative index from lSeriesIndex makes vFill select nothing. The "Unknown" item added here
    // has no entry in m_aoSeries, so choosing it is stopped by slSeriesChosen's range check.
    if (m_poComboSeries->currentIndex() < 0) {
        // A type of a series the dialog does not list.
        const QSignalBlocker oBlock(m_poComboSeries);
        m_poComboSeries->addItem(QStringLiteral("Unknown"));
        m_poComboSeries->setCurrentIndex(m_poComboSeries->count() - 1);
    }
    m_poLabelSuccessor->setText(DemoTypeChoices::sSuccessorNote(m_dwType));

    // Captions and enabled state follow the type. A box that becomes disabled keeps its check
    // state unless vSetFeatures runs.
    const DemoFeatureBox* paoBoxes = DemoFeatureBits::paoBoxes(nullptr);
    for (int32_t i = 0; i < m_apoBoxes.size(); ++i) {
        m_apoBoxes[i]->setText(DemoTypeChoices::sCaption(m_dwType, paoBoxes[i]));
        m_apoBoxes[i]->setEnabled(DemoTypeChoices::bBoxEnabled(m_dwType, paoBoxes[i]));
    }
    m_poGroupQuartz2->setEnabled(DemoTypeChoices::bQuartz2Enabled(m_dwType));
    m_poGroupHwMod->setEnabled(DemoTypeChoices::bModificationEnabled(m_dwType));
    // Refilled on every rebuild; oCardEntry treats item 0 as no modification.
    m_poComboHwMod->clear();
    m_poComboHwMod->addItems(DemoTypeChoices::asModifications(m_dwType));
    if (bPrecheck)
        vSetFeatures(DemoTypeChoices::dwPrecheckedFeatures(m_dwType),
                     DemoTypeChoices::dwPrecheckedExtFeatures(m_dwType));
}

void CAddDemo::vSetFeatures(uint32_t dwFeatures, uint32_t dwExtFeatures)
{
    const DemoFeatureBox* paoBoxes = DemoFeatureBits::paoBoxes(nullptr);
    // Unchecked first, so that a dependency does not undo a bit set earlier.
    for (int32_t i = 0; i < m_apoBoxes.size(); ++i)
        m_apoBoxes[i]->setChecked(false);
    for (int32_t i = 0; i < m_apoBoxes.size(); ++i) {
        // Extended boxes read the extended word; all others read the feature word.
        const uint32_t dwBits = paoBoxes[i].bExtended ? dwExtFeatures : dwFeatures;
        // Only enabled boxes are checked, so bits the type does not offer are dropped. Each check
        // also fires the dependency rules, for example ABA checking timestamp.
        if ((dwBits & paoBoxes[i].dwMask) && m_apoBoxes[i]->isEnabled())
            m_apoBoxes[i]->setChecked(true);
    }
    // The bits above the shift pick the custom item: a value of 3 there selects "Custom 3".
    m_poCustomMod->setCurrentIndex(static_cast<int>(dwFeatures >> F::CUSTOM_MOD_SHIFT));
}

// Needs m_oEdited to be set before vSetFeatures, because the star-hub handler that the checks
// trigger reads it to keep the card's own group.
void CAddDemo::vSetEditEntry(int32_t lSlot, const DemoCardEntry& oEntry)
{
    m_lEditSlot = lSlot;
    m_oEdited = oEntry;
    setWindowTitle(QStringLiteral("Edit a Veltrona demo card"));
    m_poButtonAdd->setText(QStringLiteral("Save"));
    // Tab 1 is the Lanbay tab; an edit rewrites one card only.
    m_poTabs->setTabEnabled(1, false);
    m_dwType = oEntry.dwType;
    vRebuildCard(false);
    vSetFeatures(oEntry.dwFeatures, oEntry.dwExtFeatures);
    const int32_t lMemory = DemoTypeChoices::lMemoryIndex(m_aoMemory, oEntry.dwMemoryMB);
    if (lMemory >= 0)
        m_poComboMemory->setCurrentIndex(lMemory);
    // Stored in Hz and shown in MHz: 12500000 Hz shows as 12.5.
    m_poGroupQuartz2->setChecked(oEntry.dwQuartz2 != 0);
    if (oEntry.dwQuartz2)
        m_poSpinQuartz2->setValue(oEntry.dwQuartz2 / 1000000.0);
    if (oEntry.sModification.isEmpty()) {
        m_poComboHwMod->setCurrentIndex(0);
    } else {
        // A stored modification that the type's list lacks is appended, so saving keeps it.
        if (m_poComboHwMod->findText(oEntry.sModification) < 0)
            m_poComboHwMod->addItem(oEntry.sModification);
        m_poComboHwMod->setCurrentIndex(m_poComboHwMod->findText(oEntry.sModification));
    }
    // For a star-hub entry, slStarhubToggled already chose the sync item while vSetFeatures
    // checked the box. Other entries map group g to item g + 1, and any group out of range falls
    // back to "single card".
    if (!oEntry.bStarhub()) {
        const int32_t lIndex = oEntry.lSyncGroup + 1;
        m_poComboSync->setCurrentIndex(lIndex >= 0 && lIndex < m_poComboSync->count() ? lIndex : 0);
    }
}

// Runs on every toggle of either star-hub box, including those from setChecked in vSetFeatures.
void CAddDemo::slStarhubToggled(bool /*bChecked*/)
{
    const bool bStarhub = poBox(F::STARHUB5, false)->isChecked() || poBox(F::STARHUB16, false)->isChecked();
    const int32_t lNew = m_poComboSync->findText(g_sNewSyncGroup);
    if (bStarhub) {
        // An edited star-hub card keeps its own group rather than opening a
        // new one, which would take its members from it.
        const int32_t lOwn = m_oEdited.lSyncGroup + 1;
        // For example, an edited star-hub card with lSyncGroup 1 and three star-hub cards listed
        // returns to item 2.
        if (m_lEditSlot > 0 && m_oEdited.bStarhub() && lOwn >= 1 && lOwn <= lStarhubCount()) {
            m_poComboSync->setCurrentIndex(lOwn);
        } else {
            if (lNew < 0)
                m_poComboSync->addItem(g_sNewSyncGroup);
            m_poComboSync->setCurrentIndex(m_poComboSync->findText(g_sNewSyncGroup));
        }
        // While a star-hub is checked the group is fixed by the code above, so the user cannot
        // change it.
        m_poGroupSync->setEnabled(false);
    } else {
        // Removes the "new group" item and returns to "single card"; the box is enabled again only
        // when star-hub cards exist.
        if (lNew >= 0)
            m_poComboSync->removeItem(lNew);
        m_poComboSync->setCurrentIndex(0);
        m_poGroupSync->setEnabled(lStarhubCount() > 0);
    }
}

// The range check also stops the extra "Unknown" item. The chosen item's code becomes the type,
// and the rebuild prechecks that type's default features.
void CAddDemo::slSeriesChosen(int lIndex)
{
    if (lIndex < 0 || lIndex >= m_aoSeries.size())
        return;
    m_dwType = m_aoSeries[lIndex].dwCode;
    vRebuildCard(true);
}

void CAddDemo::slFamilyChosen(int lIndex)
{
    if (lIndex < 0 || lIndex >= m_aoFamilies.size())
        return;
    m_dwType = m_aoFamilies[lIndex].dwCode;
    vRebuildCard(true);
}

void CAddDemo::slTypeChosen(int lIndex)
{
    if (lIndex < 0 || lIndex >= m_aoTypes.size())
        return;
    m_dwType = m_aoTypes[lIndex].dwCode;
    vRebuildCard(true);
}

// The mask passed for each level widens from the top byte, to the top two bytes, to the whole
// code, one step per combo from series to type.
void CAddDemo::vRebuildLanbay()
{
    m_aoLanbaySeries = DemoLanbayChoices::aoSeries();
    m_aoLanbayFamilies = DemoLanbayChoices::aoFamilies(m_dwLanbayModel);
    m_aoLanbayTypes = DemoLanbayChoices::aoTypes(m_dwLanbayModel);
    vFill(m_poComboLanbaySeries, m_aoLanbaySeries,
          DemoLanbayChoices::lIndexOf(m_aoLanbaySeries, m_dwLanbayModel, 0xFF000000));
    vFill(m_poComboLanbayFamily, m_aoLanbayFamilies,
          DemoLanbayChoices::lIndexOf(m_aoLanbayFamilies, m_dwLanbayModel, 0xFFFF0000));
    vFill(m_poComboLanbayType, m_aoLanbayTypes,
          DemoLanbayChoices::lIndexOf(m_aoLanbayTypes, m_dwLanbayModel, 0xFFFFFFFF));
}

// Shared by all three Lanbay combos: the chosen item's code replaces the whole model code, and the
// lists below it are rebuilt.
void CAddDemo::vLanbayChosen(const QVector<DemoChoice>& aoItems, int lIndex)
{
    if (lIndex < 0 || lIndex >= aoItems.size())
        return;
    m_dwLanbayModel = aoItems.at(lIndex).dwCode;
    vRebuildLanbay();
}

// Returns -1 when there is no real choice (zero or one item), which the constructor reads as "use
// the model's default" for the next card.
int32_t CAddDemo::lMemoryData() const
{
    if (m_poComboMemory->count() < 2)
        return -1;
    return m_poComboMemory->currentData().toInt();
}

// Item 0 gives -1, the single-card group. The "new sync group" item comes after all star-hub
// cards, so it yields lStarhubCount().
int32_t CAddDemo::lGroup() const
{
    return m_poComboSync->currentIndex() - 1;
}

DemoCardEntry CAddDemo::oCardEntry() const
{
    DemoCardEntry oEntry;
    oEntry.dwType = m_dwType;
    // With no memory item selected, the edited entry's size is kept; for a new card that is the
    // default 0.
    oEntry.dwMemoryMB =
        m_poComboMemory->currentIndex() >= 0 ? m_poComboMemory->currentData().toUInt() : m_oEdited.dwMemoryMB;
    const DemoFeatureBox* paoBoxes = DemoFeatureBits::paoBoxes(nullptr);
    for (int32_t i = 0; i < m_apoBoxes.size(); ++i) {
        if (!m_apoBoxes[i]->isChecked())
            continue;
        (paoBoxes[i].bExtended ? oEntry.dwExtFeatures : oEntry.dwFeatures) |= paoBoxes[i].dwMask;
    }
    // qMax turns an empty selection (-1) into custom modification 0.
    oEntry.dwFeatures |= static_cast<uint32_t>(qMax(0, m_poCustomMod->currentIndex())) << F::CUSTOM_MOD_SHIFT;
    if (m_poGroupQuartz2->isEnabled() && m_poGroupQuartz2->isChecked())
        oEntry.dwQuartz2 = DemoTypeChoices::dwQuartz2Hz(m_poSpinQuartz2->value());
    // "Default" and "Standard" both mean no modification.
    const QString sModification = m_poComboHwMod->currentText();
    // Item 0 and "Standard" store nothing. Other names are cut to DemoCardEntry::MODIFICATION_MAX
    // (15) characters.
    if (m_poGroupHwMod->isEnabled() && m_poComboHwMod->currentIndex() > 0 && sModification != QLatin1String("Standard"))
        oEntry.sModification = sModification.left(DemoCardEntry::MODIFICATION_MAX);
    oEntry.lSyncGroup = lGroup();
    // Only an edit keeps a LAN box head's type; a new card from this tab always gets 0.
    oEntry.dwLanbayType = m_lEditSlot > 0 ? m_oEdited.dwLanbayType : 0;
    return oEntry;
}

void CAddDemo::vShowStoreFailure(const QString& sTitle, uint32_t dwResult)
{
    // Any nonzero result other than a full store gets the general write-failure message.
    if (dwResult == DemoStore::ERR_NO_FREE_SLOT) {
        QMessageBox::warning(
            this, sTitle, QStringLiteral("Maximum number of demo cards reached, please delete another demo card first"),
            QMessageBox::Ok);
        return;
    }
    QMessageBox::warning(this, sTitle,
                         QStringLiteral("Write of the demo card to the driver settings failed, nothing was changed. "
                                        "Please check write protection"),
                         QMessageBox::Ok);
}

void CAddDemo::slSaveCard()
{
    const DemoCardEntry oEntry = oCardEntry();
    int32_t lSlot = m_lEditSlot;
    // An edit rewrites its own slot; an add lets dwAdd report the slot it used through lSlot.
    const uint32_t dwResult = m_lEditSlot > 0 ? m_oStore.dwWrite(m_lEditSlot, oEntry) : m_oStore.dwAdd(oEntry, &lSlot);
    // A nonzero result keeps the dialog open with nothing accepted.
    if (dwResult) {
        vShowStoreFailure(m_lEditSlot > 0 ? QStringLiteral("Edit Demo Card") : QStringLiteral("Add Demo Card"),
                          dwResult);
        return;
    }
    // Read back through lSavedSlot() after exec().
    m_lSavedSlot = lSlot;
    accept();
}

void CAddDemo::slAddLanbay()
{
    DemoLanbayChoices::Options oOptions;
    oOptions.bDigitalIo = m_poLanbayDigitalIo->isChecked();
    oOptions.bPulseGenerators = m_poLanbayPulseGen->isChecked();
    oOptions.dwExtFeatures = (m_poLanbayAveraging->isChecked() ? F::AVERAGING : 0) |
                             (m_poLanbayStatistics->isChecked() ? F::SEGMENT_STATISTICS : 0) |
                             (m_poLanbayDds20->isChecked() ? F::DDS20 : 0) |
                             (m_poLanbayDds50->isChecked() ? F::DDS50 : 0) | (m_poLanbayAwg->isChecked() ? F::AWG : 0);
    // The box opens the group after those of the star-hub cards.
    const QVector<DemoCardEntry> aoEntries = DemoLanbayChoices::aoEntries(m_dwLanbayModel, oOptions, lStarhubCount());
    // The write reports its slot here, which becomes lSavedSlot() on success.
    int32_t lSlot = 0;
    const uint32_t dwResult = m_oStore.dwAddAll(aoEntries, &lSlot);
    if (dwResult) {
        vShowStoreFailure(QStringLiteral("Add Demo Card"), dwResult);
        return;
    }
    m_lSavedSlot = lSlot;
    accept();
}
