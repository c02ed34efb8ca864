/*
 * Decides from NodeFacts which tree buttons are enabled, which context-menu entries appear and in
 * what order, what the delete button does, and why a function is off. decideButtons and the card
 * menu both reduce a card to CardTraits through CardTraits::of, so they judge usability and demo
 * status alike. sCardUnusableReason supplies the text for an unusable card. The functions read
 * only their arguments and constant strings and return values.
 */
#include "control/app/ButtonRules.h"

#include "control/app/InfoTreeItemType.h"
#include "control/core/CardInfo.h"
#include "control/core/CardSeries.h"

namespace {

// Bit masks tested against the feature words of CardInfo; a nonzero AND means that the feature is
// present.
constexpr int32_t FEAT_REMOTE_SERVER = 0x10000;
constexpr int32_t PATH_FEAT_CALIBRATION = 0x7000;
constexpr int32_t AO_FEAT_CALIBRATION = 0xC00;

const QString g_sDeleteDemo = QStringLiteral("Delete Demo Device");
const QString g_sDeleteDemos = QStringLiteral("Delete Demo Devices");
const QString g_sDeleteCached = QStringLiteral("Delete cached card");
const QString g_sRemove = QStringLiteral("Remove Device");

// A usable card, meaning opened, not held by another program and not restricted, is needed for
// every function except editing or deleting a demo. A demo card still gets firmware switching and
// the speed test. Firmware update and firmware switching also need either a local card or a LAN
// box with an information row.
ButtonStates cardButtons(const CardTraits& c, bool bLanbayWithInfo, const QString& sDemoNotEditable)
{
    ButtonStates o;
    const bool bUsable = c.bUsable();
    const bool bLocal = !c.bRemote;
    o.bEditDemo = c.bDemo && !c.bUsedByOther && !c.bInLanbayDemo;
    o.bCalibration = bUsable && !c.bDemo && c.bCalibratable;
    o.bFirmwareUpgrade = bUsable && !c.bDemo && (bLocal || bLanbayWithInfo);
    o.bSwitchFirmware = bUsable && (bLocal || bLanbayWithInfo);
    o.bMonitor = bUsable && !c.bDemo && (c.bSeries7To10 || bLanbayWithInfo);
    o.bMemoryTest = bUsable && !c.bDemo;
    o.bIdentification = bUsable && !c.bDemo && (c.bSeries7To10 || bLanbayWithInfo);
    o.bSpeedTest = bUsable;
    // A remote card can always be deleted, as a removal. A local card can be deleted only when it
    // is a demo that no other program uses and that does not belong to a demo LAN box.
    if (c.bRemote) {
        o.sDeleteText = g_sRemove;
        o.bDelete = true;
    } else {
        o.sDeleteText = g_sDeleteDemo;
        o.bDelete = c.bDemo && !c.bUsedByOther && !c.bInLanbayDemo;
    }
    if (!bUsable)
        o.sFunctionsWhy = QString(); // filled by the caller, who has the card
    else if (c.bDemo)
        o.sFunctionsWhy =
            QStringLiteral("A demo card has no hardware to calibrate, update, test, monitor or identify.");
    else
        o.sFunctionsWhy = QStringLiteral("This function is not available for this card.");
    // A demo card without a store entry has nothing to edit or delete.
    if (c.bDemo && !c.bRemote && !sDemoNotEditable.isEmpty()) {
        // A reason is set only for a button that would otherwise have been on, so a button that is
        // already off for another cause gets no misleading reason.
        if (o.bEditDemo)
            o.sEditDemoWhy = sDemoNotEditable;
        if (o.bDelete)
            o.sDeleteWhy = sDemoNotEditable;
        o.bEditDemo = false;
        o.bDelete = false;
    }
    return o;
}

} // namespace

CardTraits CardTraits::of(const CardInfo& oCard)
{
    CardTraits c;
    c.bDemo = oCard.lDemo != 0;
    c.bUsedByOther = oCard.bUsedByOther;
    c.bAccessRestricted = oCard.bAccessRestricted;
    // Any of these three flags makes bUsable false.
    c.bFailed = oCard.bOpenError || oCard.bPowerCycle || oCard.bNetworkTimeout;
    c.bRemote = oCard.bRemote;
    // Only a demo card can be counted as part of a demo LAN box; a real card with the LAN box
    // feature bit stays false here.
    c.bInLanbayDemo = c.bDemo && (oCard.lFeatures & CARD_FEAT_LANBAY) != 0;
    const int32_t lSeries = oCard.lSeries();
    c.bSeries7To10 = CardSeries::bNewer(lSeries);
    // Decided by the function type: an analog input checks the features of its first path, an
    // analog output checks its output features, and any other type is never calibratable.
    c.bCalibratable =
        (oCard.lFunctionType == FUNCTION_ANALOG_IN && (oCard.aoPath[0].lFeatures & PATH_FEAT_CALIBRATION) != 0) ||
        (oCard.lFunctionType == FUNCTION_ANALOG_OUT && (oCard.lAoFeatures & AO_FEAT_CALIBRATION) != 0);
    c.bRemoteServerFeature = (oCard.lFeatures & FEAT_REMOTE_SERVER) != 0;
    return c;
}

QString sCardUnusableReason(const CardInfo& oCard)
{
    // szStatus may fill its array without a terminator, so qstrnlen bounds the length by the array
    // size.
    const QString sStatus = QString::fromLatin1(oCard.szStatus, qstrnlen(oCard.szStatus, sizeof oCard.szStatus));
    // The checks run in order and the first match wins: power cycle, time-out, open error, other
    // user, then restriction. A card with none of these returns empty, which decideButtons reads
    // as usable.
    if (oCard.bPowerCycle)
        return QStringLiteral(
            "The card could not be opened: power cycle needed (switch the PC or the box off and on).");
    if (oCard.bNetworkTimeout)
        return QStringLiteral("The card could not be opened: its box or server did not answer in time.");
    if (oCard.bOpenError)
        return QStringLiteral("The card could not be opened: %1.")
            .arg(sStatus.isEmpty() ? QStringLiteral("error") : sStatus);
    if (oCard.bUsedByOther)
        return QStringLiteral("The card is used by another application.");
    if (oCard.bAccessRestricted)
        return QStringLiteral("Access to the card has been restricted in the web interface.");
    return QString();
}

ButtonStates decideButtons(const NodeFacts& f)
{
    // A card item without a card pointer falls through to the generic node rules below.
    if (f.lItemType == ITEM_CARD && f.poCard) {
        ButtonStates o = cardButtons(CardTraits::of(*f.poCard), f.bLanbayWithInfo, f.sDemoNotEditable);
        const QString sUnusable = sCardUnusableReason(*f.poCard);
        if (!sUnusable.isEmpty())
            o.sFunctionsWhy = sUnusable;
        return o;
    }

    // For a node that is not a card, all card functions are off with the select-a-card reason, and
    // the speed test stays on.
    ButtonStates o;
    o.sFunctionsWhy = QStringLiteral("Select a card in the tree first.");
    o.sDeleteText = g_sDeleteDemo;
    o.bSpeedTest = true;
    switch (f.lItemType) {
    case ITEM_CACHED_CARD:
        o.bUpdateCached = true;
        o.sDeleteText = g_sDeleteCached;
        o.bDelete = true;
        return o;
    case ITEM_LANBAY_ROW:
        o.bIdentification = true;
        return o;
    default:
        break;
    }
    // Cached cards and LAN box rows have already returned above. The remaining nodes take the
    // update and identification states from the facts.
    o.bUpdateCached = f.bCachedBelow;
    o.bIdentification = f.bInLanbayWithoutCached;
    switch (f.lItemType) {
    case ITEM_DEMO_GROUP:
        o.sDeleteText = g_sDeleteDemos;
        // Deletable only when sDemoNotEditable is empty; otherwise that text becomes the reason.
        o.bDelete = f.sDemoNotEditable.isEmpty();
        o.sDeleteWhy = f.sDemoNotEditable;
        break;
    case ITEM_REMOTE_ROOT:
        o.sDeleteText = g_sDeleteCached;
        o.bDelete = f.bCachedBelow;
        break;
    case ITEM_LANBAY:
        if (f.bDemoLanbay) {
            // A demo LAN box is deleted as a whole: its cards are demo entries.
            o.sDeleteText = g_sDeleteDemos;
            o.bDelete = f.sDemoNotEditable.isEmpty();
            o.sDeleteWhy = f.sDemoNotEditable;
        } else if (f.bLanbayHasCards) {
            o.sDeleteText = g_sRemove;
            o.bDelete = true;
        } else {
            o.sDeleteText = g_sDeleteCached;
            o.bDelete = f.bCachedBelow;
        }
        break;
    default:
        break;
    }
    return o;
}

namespace {

using E = MenuEntry;

void addBase(QVector<MenuEntry>& o)
{
    o << E::AddDemo << E::Separator << E::SpeedTest << E::Separator << E::Discovery;
}

void addLanbayMonitor(QVector<MenuEntry>& o, const NodeFacts& f)
{
    // A remote server reports no LAN box firmware; the monitor always works with it.
    o << (f.bRemoteServer || f.lLanbayFwVersion >= 13 ? E::StartLanbayMonitor : E::StartLanbayMonitorDummy);
}

// A demo LAN box is a set of demo card entries, not a remote device: it is
// deleted like a demo group.
// A demo LAN box whose cards have no store entries offers none.
void addRemoveEntry(QVector<MenuEntry>& o, const NodeFacts& f)
{
    if (!f.bDemoLanbay)
        o << E::Separator << E::RemoveRemote;
    else if (f.sDemoNotEditable.isEmpty())
        o << E::Separator << E::DeleteDemo;
}

// Builds a card's menu. Editing and deleting a demo need a usable demo card outside a demo LAN box
// whose entry is in the store. The hardware entries need a usable card, and the calibration entry
// is offered only for an analog input card.
void addCardEntries(QVector<MenuEntry>& o, const NodeFacts& f)
{
    const CardTraits c = CardTraits::of(*f.poCard);
    o << E::AddDemo;
    if (c.bUsable() && c.bDemo && !c.bInLanbayDemo && f.sDemoNotEditable.isEmpty())
        o << E::EditDemo << E::DeleteDemo;
    if (c.bUsable()) {
        if (c.bCalibratable && !c.bDemo && f.poCard->lFunctionType == FUNCTION_ANALOG_IN)
            o << E::Calibration;
        if (c.bSeries7To10)
            o << E::SwitchFirmware;
        // Firmware update, and the remote server start, are offered only for a local real card.
        if (!c.bRemote && !c.bDemo) {
            o << E::FirmwareUpdate;
            if (c.bRemoteServerFeature)
                o << E::StartRemoteServer;
        }
        if (c.bSeries7To10 || f.bLanbayWithInfo)
            o << E::Identification;
        o << E::MemoryTest;
        if (c.bSeries7To10 || c.bRemote)
            o << E::Monitor;
        o << E::SpeedTest;
    }
    o << E::Separator << E::DownloadManual;
    if (f.bMeasurementAppInstalled)
        o << E::StartScopix6;
    o << E::Separator << E::Discovery;
    // A remote card gets the web interface (only with LAN box information), the LAN box monitor,
    // mapping and removal.
    if (c.bRemote) {
        if (f.bLanbayWithInfo)
            o << E::OpenWebInterface;
        addLanbayMonitor(o, f);
        o << E::Separator << E::MapRemote << E::Separator << E::RemoveRemote;
    }
}

} // namespace

QVector<MenuEntry> contextMenuEntries(const NodeFacts& f)
{
    QVector<MenuEntry> o;
    // Cleared only for a remote root with cached cards below it, where updating and deleting the
    // cached cards take the place of Refresh.
    bool bRefresh = true;
    switch (f.lItemType) {
    case ITEM_STARHUB_GROUP:
        o << E::AddDemo;
        if (f.sDemoNotEditable.isEmpty())
            o << E::DeleteDemo;
        o << E::Separator << E::SpeedTest << E::Separator << E::Discovery << E::Separator << E::DisableStarhub;
        break;
    case ITEM_DEMO_GROUP:
        o << E::AddDemo;
        if (f.sDemoNotEditable.isEmpty())
            o << E::DeleteDemo;
        o << E::Separator << E::SpeedTest << E::Separator << E::Discovery;
        break;
    case ITEM_REMOTE_ROOT:
        addBase(o);
        o << E::Separator << E::MapRemote;
        if (f.bCachedBelow) {
            o << E::Separator << E::UpdateCached << E::DeleteCached;
            bRefresh = false;
        }
        break;
    case ITEM_LANBAY:
        o << E::CopyToClipboard << E::Separator;
        addBase(o);
        o << E::OpenWebInterface;
        addLanbayMonitor(o, f);
        if (f.bCachedBelow)
            o << E::WakeRemote << E::Separator << E::UpdateCached << E::DeleteCached;
        else if (f.bLanbayHasCards) {
            o << E::Identification;
            addRemoveEntry(o, f);
        }
        break;
    case ITEM_CACHED_CARD:
        addBase(o);
        o << E::OpenWebInterface;
        addLanbayMonitor(o, f);
        o << E::WakeRemote << E::Separator << E::MapRemote << E::Separator << E::UpdateCached << E::DeleteCached;
        break;
    case ITEM_LANBAY_ROW:
        addBase(o);
        o << E::OpenWebInterface;
        addLanbayMonitor(o, f);
        o << E::Identification;
        addRemoveEntry(o, f);
        break;
    case ITEM_CARD:
        // A card item without card data gets only the base entries.
        if (f.poCard) {
            addCardEntries(o, f);
            break;
        }
        addBase(o);
        break;
    default: // "Local" root and plain rows
        addBase(o);
        break;
    }
    // Refresh, then Expand and Collapse, are appended last, each after a separator.
    if (bRefresh)
        o << E::Separator << E::Refresh;
    if (f.bHasChildren)
        o << E::Separator << E::Expand << E::Collapse;
    return o;
}

QString menuEntryText(MenuEntry eEntry)
{
    struct Text
    {
        MenuEntry eEntry;
        const char* szText;
    };
    // Looked up by a linear scan. An entry without a row, such as Separator, yields an empty
    // string, and the two monitor entries share one text.
    static constexpr Text aTexts[] = {
        {E::AddDemo, "Add demo device"},
        {E::EditDemo, "Edit demo device"},
        {E::DeleteDemo, "Delete demo device"},
        {E::Calibration, "Calibration"},
        {E::FirmwareUpdate, "Firmware Update"},
        {E::SwitchFirmware, "Switch Firmware"},
        {E::MemoryTest, "Memory Test"},
        {E::Monitor, "Monitor"},
        {E::SpeedTest, "Transfer Speed Test"},
        {E::Identification, "Identification"},
        {E::Refresh, "Refresh"},
        {E::DownloadManual, "Download Manual / Datasheet"},
        {E::Discovery, "Lanbay Discovery"},
        {E::UpdateCached, "Update cached card"},
        {E::DeleteCached, "Delete cached card"},
        {E::RemoveRemote, "Remove remote device"},
        {E::WakeRemote, "Wake remote device"},
        {E::MapRemote, "Map remote device"},
        {E::OpenWebInterface, "Open Web Interface"},
        {E::StartLanbayMonitor, "Start Lanbay Monitor"},
        {E::StartLanbayMonitorDummy, "Start Lanbay Monitor"},
        {E::Expand, "Expand"},
        {E::Collapse, "Collapse"},
        {E::StartScopix6, "Start Scopix6"},
        {E::StartRemoteServer, "Start Remote Server"},
        {E::DisableStarhub, "Disable Star-Hub"},
        {E::CopyToClipboard, "Copy to clipboard"},
    };
    for (const Text& oText : aTexts) {
        if (oText.eEntry == eEntry)
            return QLatin1String(oText.szText);
    }
    return QString();
}

DeleteAction decideDeleteAction(const NodeFacts& f)
{
    // Matches the delete texts of decideButtons node by node. A local card always maps to deleting
    // demo devices, and the button is off for a card that is not a demo.
    switch (f.lItemType) {
    case ITEM_LANBAY:
        if (f.bDemoLanbay)
            return DeleteAction::DeleteDemoDevices;
        return f.bLanbayHasCards ? DeleteAction::RemoveRemoteDevice : DeleteAction::DeleteCachedCards;
    case ITEM_REMOTE_ROOT:
    case ITEM_CACHED_CARD:
        return DeleteAction::DeleteCachedCards;
    case ITEM_CARD:
        if (f.poCard && f.poCard->bRemote)
            return DeleteAction::RemoveRemoteDevice;
        return DeleteAction::DeleteDemoDevices;
    case ITEM_DEMO_GROUP:
        return DeleteAction::DeleteDemoDevices;
    default:
        return DeleteAction::None;
    }
}
