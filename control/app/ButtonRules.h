#ifndef BUTTONRULES_H
#define BUTTONRULES_H

#include <QString>
#include <QVector>
#include <cstdint>

struct CardInfo;

// What the button and menu logic need to know of the selected tree node.
struct NodeFacts
{
    int32_t lItemType = 0;               // type of the selected card's node, else of the current item; 0 none
    const CardInfo* poCard = nullptr;    // the selected card, if any
    bool bLanbayWithInfo = false;        // the card's LAN box node has an information row
    bool bCachedBelow = false;           // cached cards lie below the node
    bool bInLanbayWithoutCached = false; // the node is or lies below a LAN box node without cached cards
    bool bLanbayHasCards = false;        // a LAN box node with (non-cached) cards
    bool bDemoLanbay = false;            // the node is or lies below the LAN box node of a demo LAN box
    bool bRemoteServer = false;          // the node is or lies below the host node of a remote server (no LAN box)
    bool bHasChildren = false;
    bool bStarhubDisabled = false; // star-hub group whose serial number is in the disabled list
    int32_t lLanbayFwVersion = 0;  // register 400004 of the LAN box in question
    bool bMeasurementAppInstalled = false;
    // Why the node's demo cards cannot be edited or deleted (a demo card
    // without an entry in the driver settings store); empty when they can.
    QString sDemoNotEditable;
};

// Properties of a card that the rules decide on.
struct CardTraits
{
    bool bDemo = false;
    bool bUsedByOther = false;
    bool bAccessRestricted = false;
    bool bFailed = false; // open error, power cycle or network time-out
    bool bRemote = false;
    bool bInLanbayDemo = false;
    bool bSeries7To10 = false;
    bool bCalibratable = false;
    bool bRemoteServerFeature = false;

    bool bUsable() const { return !bUsedByOther && !bAccessRestricted && !bFailed; }
    static CardTraits of(const CardInfo& oCard);
};

struct ButtonStates
{
    bool bAddDemo = true;
    bool bEditDemo = false;
    bool bCalibration = false;
    bool bFirmwareUpgrade = false;
    bool bSwitchFirmware = false;
    bool bSpeedTest = false;
    bool bMemoryTest = false;
    bool bIdentification = false;
    bool bMonitor = false;
    bool bDiscovery = true;
    bool bAddManually = true;
    bool bUpdateCached = false;
    bool bDelete = false;
    QString sDeleteText;
    // Why Edit Demo Device, or the delete button, is off although the node
    // is of its kind; empty otherwise.
    QString sEditDemoWhy;
    QString sDeleteWhy;
    // Why the card functions that are off (calibration, firmware, tests,
    // monitor, identification) are off: no card selected, the card did not
    // open, another program holds it, a demo card, or a card without them.
    QString sFunctionsWhy;
};

// Why a card's functions cannot be used; empty when the card is usable.
QString sCardUnusableReason(const CardInfo& oCard);

ButtonStates decideButtons(const NodeFacts& oFacts);

// Entries of the tree's context menu, in the order shown.
enum class MenuEntry
{
    Separator,
    AddDemo,
    EditDemo,
    DeleteDemo,
    Calibration,
    FirmwareUpdate,
    SwitchFirmware,
    MemoryTest,
    Monitor,
    SpeedTest,
    Identification,
    Refresh,
    DownloadManual,
    Discovery,
    UpdateCached,
    DeleteCached,
    RemoveRemote,
    WakeRemote,
    MapRemote,
    OpenWebInterface,
    StartLanbayMonitor,      // working entry (LAN box firmware 13 or higher, or a remote server)
    StartLanbayMonitorDummy, // same text, tells the user the firmware is too old
    Expand,
    Collapse,
    StartScopix6,
    StartRemoteServer,
    DisableStarhub,
    CopyToClipboard, // sub-menu "IP Address", "VISA String"
};

QVector<MenuEntry> contextMenuEntries(const NodeFacts& oFacts);
QString menuEntryText(MenuEntry eEntry);

// What the delete button does for the selected node.
enum class DeleteAction
{
    None,
    RemoveRemoteDevice,
    DeleteCachedCards,
    DeleteDemoDevices,
};

DeleteAction decideDeleteAction(const NodeFacts& oFacts);

#endif
