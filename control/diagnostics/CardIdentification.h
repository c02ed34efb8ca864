#ifndef CARDIDENTIFICATION_H
#define CARDIDENTIFICATION_H

#include <QString>
#include <cstdint>
#include <functional>

// Lets a card's identification LED, or the LAN LED of the box that holds it,
// blink exactly as long as a message is shown: on, message, off, on a
// handle opened only for this.
class CardIdentification
{
public:
    enum class Led
    {
        Card,
        Lanbay
    };

    static constexpr int32_t REG_IDENT_LED = 201500;
    static constexpr int32_t REG_LANBAY_LED = 400009;

    // Shows a message and returns when the user closed it.
    using Message = std::function<void(const QString& sTitle, const QString& sText)>;

    // Opens the device; a card that cannot be opened is left alone (returns
    // the driver's code). When the LED cannot be switched on, fnWarning says
    // so instead of claiming that it blinks. Returns 0 when the LED blinked.
    static uint32_t dwIdentify(const char* pszDeviceName, Led eLed, const QString& sDisplayName,
                               const Message& fnInformation, const Message& fnWarning);

    static QString sTitle(Led eLed);
    static QString sText(Led eLed, const QString& sDisplayName);
};

#endif
