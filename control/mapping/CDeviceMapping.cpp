/*
 * Connects a DeviceMappingModel with a local and a remote table inside a checkable group box. The
 * constructor loads the stored mapping into the model. The widgets are built lazily, when the
 * group is first shown (seen by eventFilter) or a table is asked for. applyStoredMapping marks the
 * cards as known; from then on the tables are filled from the model. Every edit goes through the
 * model first, then the tables are refilled, or for a swap only the two cells are patched.
 * slStoreDeviceMapping writes everything back, and the destructor writes only the enabled flag
 * when no store happened.
 */
#include "control/mapping/CDeviceMapping.h"

#include "common/TraceLog.h"
#include "control/core/ScrollPanel.h"
#include "control/core/StartOptions.h"
#include "control/mapping/CDlgSelectDevice.h"
#include "control/mapping/DeviceMappingStore.h"

#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Fixed width, in pixels, of the local table's row header, which holds each row's sHeader.
constexpr int LOCAL_HEADER_WIDTH = 120;

// Shared setup of both tables: one stretched column, a hidden column header, row headers sized to
// their text, read-only cells, selection by whole rows.
void vSetUpTable(QTableWidget* poTable)
{
    poTable->setColumnCount(1);
    poTable->horizontalHeader()->hide();
    poTable->horizontalHeader()->setStretchLastSection(true);
    poTable->verticalHeader()->setSectionsClickable(false);
    poTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    poTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    poTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table: the rows are reached with the arrow keys.
    poTable->setTabKeyNavigation(false);
}

} // namespace

CDeviceMapping::CDeviceMapping(QGroupBox* poGroup, QObject* poParent) : QObject(poParent), m_poGroup(poGroup)
{
    poGroup->setTitle(QStringLiteral("E&nabled"));
    poGroup->setCheckable(true);
    // The tables and buttons are made when the tab is first shown: a start
    // that never shows the tab does not pay for them.
    poGroup->installEventFilter(this);
    // The model gets the stored mapping even when the tab is never shown.
    slLoadDeviceMapping();
}

void CDeviceMapping::vEnsureWidgets()
{
    // Runs once: it returns at once when the tables exist or the group is gone (the QPointer is
    // null).
    if (m_poTableLocal || !m_poGroup)
        return;
    vBuildWidgets(m_poGroup);
    vSetUpTable(m_poTableLocal);
    vSetUpTable(m_poTableRemote);
    m_poTableLocal->verticalHeader()->setFixedWidth(LOCAL_HEADER_WIDTH);
    m_poTableLocal->setToolTip(
        QStringLiteral("Resort entries using drag and drop, or with Alt+Up and Alt+Down (Move up, Move down)."));
    m_poTableLocal->setSelectionMode(QAbstractItemView::SingleSelection);
    // Drags stay inside this table; the drop itself is carried out in eventFilter.
    m_poTableLocal->setDragEnabled(true);
    m_poTableLocal->setAcceptDrops(true);
    m_poTableLocal->viewport()->setAcceptDrops(true);
    m_poTableLocal->setDragDropMode(QAbstractItemView::DragDrop);
    m_poTableLocal->setDropIndicatorShown(true);
    m_poTableRemote->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_poButtonRemove->setEnabled(false);
    // Drag and drop events arrive at the viewport and key presses at the table, so both are
    // filtered.
    m_poLocalViewport = m_poTableLocal->viewport();
    m_poLocalViewport->installEventFilter(this);
    m_poTableLocal->installEventFilter(this);

    connect(m_poTableLocal, &QTableWidget::itemPressed, this, &CDeviceMapping::slItemLocalPressed);
    connect(m_poTableRemote, &QTableWidget::itemSelectionChanged, this, &CDeviceMapping::slItemSelectionChanged);
    connect(m_poButtonAdd, &QPushButton::clicked, this, &CDeviceMapping::slAddRemoteDeviceButton);
    connect(m_poButtonRemove, &QPushButton::clicked, this, &CDeviceMapping::slRemoveRemoteDeviceButton);
    connect(m_poButtonUp, &QPushButton::clicked, this, &CDeviceMapping::slMoveLocalUp);
    connect(m_poButtonDown, &QPushButton::clicked, this, &CDeviceMapping::slMoveLocalDown);
    // Tables are filled from the cards present once those are known.
    if (m_bApplied) {
        vFillLocalTable();
        vFillRemoteTable();
    }
    ScrollPanel::vLateChildrenMade(m_poGroup);
}

void CDeviceMapping::vBuildWidgets(QGroupBox* poGroup)
{
    // Made whole before it joins the group: a checkable group disables each
    // child that joins it, and a screen reader asked about a half-made widget
    // then would know it as a plain widget for good.
    auto* poBody = new QWidget();
    auto* poColumns = new QHBoxLayout(poBody);
    poColumns->setContentsMargins(0, 0, 0, 0);

    auto* poLocal = new QVBoxLayout();
    auto* poLabelLocal = new QLabel(QStringLiteral("L&ocal Devices"), poBody);
    poLocal->addWidget(poLabelLocal);
    m_poTableLocal = new QTableWidget(poBody);
    m_poTableLocal->setObjectName(QStringLiteral("poTableWidgetLocal"));
    m_poTableLocal->setAccessibleName(QStringLiteral("Local Devices"));
    m_poTableLocal->setAccessibleDescription(
        QStringLiteral("Device name and the card it is given; Alt+Up and Alt+Down move the selected card"));
    poLabelLocal->setBuddy(m_poTableLocal);
    poLocal->addWidget(m_poTableLocal, 1);
    auto* poMoves = new QHBoxLayout();
    m_poButtonUp = new QPushButton(QStringLiteral("Move &up"), poBody);
    m_poButtonUp->setObjectName(QStringLiteral("poButtonMoveUp"));
    m_poButtonUp->setToolTip(QStringLiteral("Gives the selected card the device name above (Alt+Up)"));
    m_poButtonUp->setAutoDefault(false);
    m_poButtonDown = new QPushButton(QStringLiteral("Move do&wn"), poBody);
    m_poButtonDown->setObjectName(QStringLiteral("poButtonMoveDown"));
    m_poButtonDown->setToolTip(QStringLiteral("Gives the selected card the device name below (Alt+Down)"));
    m_poButtonDown->setAutoDefault(false);
    poMoves->addWidget(m_poButtonUp);
    poMoves->addWidget(m_poButtonDown);
    poMoves->addStretch(1);
    poLocal->addLayout(poMoves);
    poColumns->addLayout(poLocal, 1);

    auto* poRemote = new QVBoxLayout();
    auto* poLabelRemote = new QLabel(QStringLiteral("Re&mote Devices"), poBody);
    poRemote->addWidget(poLabelRemote);
    m_poTableRemote = new QTableWidget(poBody);
    m_poTableRemote->setObjectName(QStringLiteral("poTableWidgetRemote"));
    m_poTableRemote->setAccessibleName(QStringLiteral("Remote Devices"));
    m_poTableRemote->setAccessibleDescription(QStringLiteral("Device name and the remote card it is given"));
    poLabelRemote->setBuddy(m_poTableRemote);
    poRemote->addWidget(m_poTableRemote, 1);
    auto* poButtons = new QHBoxLayout();
    m_poButtonAdd = new QPushButton(QStringLiteral("&Add Remote Devices ..."), poBody);
    m_poButtonAdd->setObjectName(QStringLiteral("poButtonAddRemote"));
    m_poButtonAdd->setAutoDefault(false);
    m_poButtonRemove = new QPushButton(QStringLiteral("Remove &Selected Remote Devices"), poBody);
    m_poButtonRemove->setObjectName(QStringLiteral("poButtonRemoveRemote"));
    m_poButtonRemove->setAutoDefault(false);
    poButtons->addWidget(m_poButtonAdd);
    poButtons->addWidget(m_poButtonRemove);
    poButtons->addStretch(1);
    poRemote->addLayout(poButtons);
    poColumns->addLayout(poRemote, 1);
    // Reuses the group's box layout if it has one, else gives the group a vertical one.
    auto* poGroupLayout = qobject_cast<QBoxLayout*>(poGroup->layout());
    if (!poGroupLayout)
        poGroupLayout = new QVBoxLayout(poGroup);
    poGroupLayout->addWidget(poBody, 1);
}

void CDeviceMapping::slLoadDeviceMapping()
{
    m_oModel.setStoredMapping(DeviceMappingStore::oLoad());
}

void CDeviceMapping::addLocalDevice(int32_t lIndex, int32_t lCardType, int32_t lSerialNumber)
{
    m_oModel.addLocalDevice(lIndex, lCardType, lSerialNumber);
}

void CDeviceMapping::vRebuildKnownRemoteDevices()
{
    m_oModel.setKnownRemoteDevices(DeviceMappingStore::oReadKnownRemoteDevices());
}

bool CDeviceMapping::applyStoredMapping()
{
    QStringList asProblems;
    // Problems found while reading the known remote devices are handed to the model together with
    // the list.
    const QMap<QString, MappingDevice> oKnown = DeviceMappingStore::oReadKnownRemoteDevices(&asProblems);
    m_oModel.setKnownRemoteDevices(oKnown, asProblems);
    const bool bResult = m_oModel.applyStoredMapping();
    // Set before filling, so tables built later by vEnsureWidgets are filled as well.
    m_bApplied = true;
    vFillLocalTable();
    vFillRemoteTable();
    if (!bResult && TraceEnabled(TRACE_ERROR))
        TraceLine("Device mapping: %s\n", m_oModel.sMessage().toLocal8Bit().constData());
    return bResult;
}

bool CDeviceMapping::addRemoteDevice(const QString& sVisa, int32_t lCardType, int32_t lSerialNumber)
{
    // When the model refuses the device, the table is left untouched and false is returned.
    if (!m_oModel.addRemoteDevice(sVisa, lCardType, lSerialNumber))
        return false;
    vFillRemoteTable();
    return true;
}

bool CDeviceMapping::validateRemoteMapping(bool bRemove)
{
    // The known remote devices are reread first, so the check uses the current list.
    vRebuildKnownRemoteDevices();
    const int lRows = m_oModel.aoRemoteRows().size();
    const bool bValid = m_oModel.validateRemoteMapping(bRemove);
    // The table is refilled only when validation changed the row count, that is, removed rows.
    if (m_oModel.aoRemoteRows().size() != lRows)
        vFillRemoteTable();
    return bValid;
}

bool CDeviceMapping::bMapRemoteCard(const QString& sVisa, int32_t lCardType, int32_t lSerialNumber, QWidget* poParent)
{
    if (addRemoteDevice(sVisa, lCardType, lSerialNumber)) {
        // Both message boxes are modal, so the caller continues only after the user closes them.
        QMessageBox::information(poParent, QStringLiteral("Device Mapping"),
                                 QStringLiteral("Device is added to the remote mapping list"), QMessageBox::Ok);
        return true;
    }
    QMessageBox::warning(poParent, QStringLiteral("Device Mapping"), QStringLiteral("Device already mapped"),
                         QMessageBox::Ok);
    return false;
}

CDeviceMapping::~CDeviceMapping()
{
    // Every ending keeps the user's flag, also one that never closed the
    // window (an automatic run that ended, a failed start-up).
    if (!m_bStored)
        vRestoreEnabledFlag();
}

void CDeviceMapping::vRestoreEnabledFlag()
{
    // Set before writing, so the destructor does not write a second time.
    m_bStored = true;
    m_dwLastStoreResult = DeviceMappingStore::dwStoreEnabled(m_oModel.bEnabled());
    if (m_dwLastStoreResult != 0 && TraceEnabled(TRACE_ERROR))
        TraceLine("Device mapping: writing the driver settings failed (0x%08X)\n", m_dwLastStoreResult);
}

void CDeviceMapping::slStoreDeviceMapping()
{
    // Before the tables were built from the cards present (the program ended
    // during start-up) the stored mapping is left as it is, but the flag the
    // start cleared for the scans is written back.
    if (!m_bApplied) {
        vRestoreEnabledFlag();
        return;
    }
    // An unattended test run asks nothing and keeps the entries.
    if (!validateRemoteMapping(false) && !g_oStartOptions.bAutoMode) {
        const auto eAnswer = QMessageBox::question(
            poDialogParent(), QStringLiteral("Remote Device Mapping"),
            QStringLiteral("One or more mapped remote devices seems not valid anymore. Should these devices be "
                           "removed from the remote device mapping list ?"),
            QMessageBox::Yes | QMessageBox::No);
        if (eAnswer == QMessageBox::Yes)
            validateRemoteMapping(true);
    }
    m_dwLastStoreResult =
        DeviceMappingStore::dwStore(m_oModel.bEnabled(), m_oModel.aoLocalRows(), m_oModel.aoRemoteRows());
    // Set also when writing failed, so the destructor does not overwrite the stored settings with
    // the flag alone.
    m_bStored = true;
    if (m_dwLastStoreResult != 0 && TraceEnabled(TRACE_ERROR))
        TraceLine("Device mapping: writing the driver settings failed (0x%08X)\n", m_dwLastStoreResult);
}

void CDeviceMapping::slItemLocalPressed(QTableWidgetItem* poItem)
{
    // Remembered as the drag's source row for the drop in eventFilter.
    m_poPressedItem = poItem;
}

void CDeviceMapping::slItemSelectionChanged()
{
    // Before the widgets exist there is no Remove button to update.
    if (!m_poTableRemote)
        return;
    m_poButtonRemove->setEnabled(!m_poTableRemote->selectedItems().isEmpty());
}

void CDeviceMapping::slAddRemoteDeviceButton()
{
    vRebuildKnownRemoteDevices();
    QMap<QString, QString> oCandidates = m_oModel.oAddCandidates();
    CDlgSelectDevice oDialog(oCandidates, poDialogParent());
    if (oDialog.exec() != QDialog::Accepted)
        return;
    const QMap<QString, MappingDevice>& oKnown = m_oModel.oKnownRemoteDevices();
    // Iterating a QMap yields its values, not its keys; each value that names a known remote
    // device is added, any other is skipped.
    for (const QString& sKey : oCandidates) {
        if (oKnown.contains(sKey)) {
            const MappingDevice& oDevice = oKnown[sKey];
            m_oModel.addRemoteDevice(sKey, oDevice.lCardType, oDevice.lSerialNumber);
        }
    }
    vFillRemoteTable();
}

void CDeviceMapping::slRemoveRemoteDeviceButton()
{
    QStringList asKeys;
    for (QTableWidgetItem* poItem : m_poTableRemote->selectedItems())
        asKeys.append(poItem->data(Qt::UserRole).toString());
    m_oModel.removeRemoteDevices(asKeys);
    vFillRemoteTable();
}

// Example: current row 2 with lDelta -1 swaps rows 2 and 1; row 0 with -1, or no current row (-1),
// returns false.
bool CDeviceMapping::bMoveLocalRow(int lDelta)
{
    if (!m_poTableLocal)
        return false;
    const int lFrom = m_poTableLocal->currentRow();
    const int lTo = lFrom + lDelta;
    if (lFrom < 0 || lTo < 0 || lTo >= m_oModel.aoLocalRows().size())
        return false;
    m_oModel.swapLocalRows(lFrom, lTo);
    // Only the two cells are rewritten: the row headers stay, so the device names keep their
    // places while the cards exchange them.
    for (int lRow : {lFrom, lTo}) {
        const MappingRow& oRow = m_oModel.aoLocalRows().at(lRow);
        QTableWidgetItem* poItem = m_poTableLocal->item(lRow, 0);
        poItem->setText(oRow.sText);
        poItem->setData(Qt::UserRole, oRow.sKey);
    }
    // The moved card stays selected, so a second key press moves it on.
    m_poTableLocal->setCurrentCell(lTo, 0);
    return true;
}

bool CDeviceMapping::eventFilter(QObject* poWatched, QEvent* poEvent)
{
    // The event's type first: the group also sends events while it is
    // destroyed, when it is no group box any more to compare with.
    if (poEvent->type() == QEvent::Show && poWatched == m_poGroup.data()) {
        vEnsureWidgets();
        return false;
    }
    if (poWatched == m_poTableLocal && poEvent->type() == QEvent::KeyPress) {
        const auto* poKey = static_cast<QKeyEvent*>(poEvent);
        // Only Alt alone with Up or Down is taken; the key is consumed even when the move is
        // impossible.
        if (poKey->modifiers() == Qt::AltModifier && (poKey->key() == Qt::Key_Up || poKey->key() == Qt::Key_Down)) {
            bMoveLocalRow(poKey->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        return false;
    }
    // Events of any other object go to the base filter.
    if (!m_poLocalViewport || poWatched != m_poLocalViewport)
        return QObject::eventFilter(poWatched, poEvent);
    if (poEvent->type() == QEvent::DragMove) {
        auto* poMove = static_cast<QDragMoveEvent*>(poEvent);
        // A drag over empty space is refused. Over an item, that item alone is selected as the
        // target, and the event continues to the table for its drop indicator.
        QTableWidgetItem* poTarget = m_poTableLocal->itemAt(poMove->pos());
        if (!poTarget) {
            poMove->ignore();
            return true;
        }
        m_poTableLocal->clearSelection();
        poTarget->setSelected(true);
        return false;
    }
    if (poEvent->type() == QEvent::Drop) {
        auto* poDrop = static_cast<QDropEvent*>(poEvent);
        QTableWidgetItem* poTarget = m_poTableLocal->itemAt(poDrop->pos());
        // Without a recorded press, for example after a refill cleared it, or over empty space,
        // the drop is refused.
        if (!m_poPressedItem || !poTarget) {
            poDrop->ignore();
            return true;
        }
        // The exchange is done here completely: the table's own drop would
        // move the dragged item and empty its old cell.
        const int lFrom = m_poPressedItem->row();
        const int lTo = poTarget->row();
        m_oModel.swapLocalRows(lFrom, lTo);
        for (int lRow : {lFrom, lTo}) {
            const MappingRow& oRow = m_oModel.aoLocalRows().at(lRow);
            QTableWidgetItem* poItem = m_poTableLocal->item(lRow, 0);
            poItem->setText(oRow.sText);
            poItem->setData(Qt::UserRole, oRow.sKey);
        }
        m_poTableLocal->clearSelection();
        // A copy action keeps the view from removing the dragged item afterwards, as it does after
        // a move.
        poDrop->setDropAction(Qt::CopyAction);
        poDrop->accept();
        return true;
    }
    return false;
}

void CDeviceMapping::vFillTable(QTableWidget* poTable, const QVector<MappingRow>& aoRows)
{
    // clearContents deletes the old items, so any stored item pointer is stale afterwards.
    poTable->clearContents();
    poTable->setRowCount(aoRows.size());
    for (int i = 0; i < aoRows.size(); ++i) {
        poTable->setVerticalHeaderItem(i, new QTableWidgetItem(aoRows.at(i).sHeader));
        auto* poItem = new QTableWidgetItem(aoRows.at(i).sText);
        poItem->setData(Qt::UserRole, aoRows.at(i).sKey);
        // The flags leave out ItemIsEditable, so the cells can be dragged and dropped but not
        // edited.
        poItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        poTable->setItem(i, 0, poItem);
    }
    poTable->resizeColumnsToContents();
    poTable->resizeRowsToContents();
}

void CDeviceMapping::vFillLocalTable()
{
    // Cleared before the refill because the refill deletes the item it points to.
    m_poPressedItem = nullptr;
    if (!m_poTableLocal)
        return;
    vFillTable(m_poTableLocal, m_oModel.aoLocalRows());
}

void CDeviceMapping::vFillRemoteTable()
{
    if (!m_poTableRemote)
        return;
    vFillTable(m_poTableRemote, m_oModel.aoRemoteRows());
    // The refill clears the selection, so the Remove button is updated to match.
    slItemSelectionChanged();
}

QWidget* CDeviceMapping::poDialogParent() const
{
    // Dialogs are parented to the group's window, or get no parent once the group is gone.
    return m_poGroup ? m_poGroup->window() : nullptr;
}
