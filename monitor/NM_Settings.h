// The monitor's own settings, the addresses it offers from the driver
// settings store, and where its window goes on the first show.
#ifndef NM_SETTINGS_H
#define NM_SETTINGS_H

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

class NM_Settings
{
public:
    static constexpr const char* ORGANISATION = "Veltrona GmbH";
    static constexpr const char* APPLICATION = "Lanbay Monitor";
    static constexpr const char* DRIVER_APPLICATION = "vdaq-driver";
    static constexpr const char* KEY_POS = "pos";
    static constexpr const char* KEY_STATE_CHANGED_MESSAGE = "StateChangedMessage";
    static constexpr int MAX_REMOTE_CARDS = 99; // two digits

    struct Stored
    {
        bool bHasPos = false;
        QPoint oPos;
        bool bShowMessages = true;
    };

    // A value that is not what its key holds reads as missing, with one
    // line on standard error; it is overwritten only on the next exit.
    static Stored oRead();
    static bool bWrite(const QPoint& oPos, bool bShowMessages);

    // "Remote Card # NN/IP" for NN = 01, 02, ... up to the first empty or
    // missing one, each address once, in the order found; a value that is
    // no IP address is left out.
    static QStringList asOfferedAddresses();

    // The stored position when it lies inside one of the screens' available
    // areas; otherwise the bottom-right corner of the primary one.
    static QPoint oPlacement(const Stored& oStored, const QList<QRect>& aoAvailable, const QRect& oPrimary,
                             const QSize& oWindow);
};

#endif
