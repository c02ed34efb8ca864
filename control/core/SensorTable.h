#ifndef SENSORTABLE_H
#define SENSORTABLE_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

struct CardInfo;

// One sensor the monitor reads.
struct SensorEntry
{
    int32_t lRegister = 0;
    QString sName;
    int32_t lType = 0;
    int32_t lGroup = 0;
};

// Plausible range of one sensor value (mV, mA, mW, degrees C, RPM). The
// sensor table names no limits; these are the limits the rails and parts
// are built for: a supply rail within 10 % of its nominal voltage, parts
// below 85 degrees C, a fan that turns.
struct SensorLimit
{
    const char* pszName; // null: every sensor of the type
    int32_t lType;
    int32_t lMin;
    int32_t lMax;
};

// The health sensors of the cards: which a card has (by series and the
// card's availability masks, plus the LAN box's own for a remote card in a
// box), how their values read, and how a saved monitor log lines them up.
class SensorTable
{
public:
    enum Type : int32_t
    {
        VOLTAGE = 0,
        CURRENT = 1,
        POWER = 2,
        TEMPERATURE = 3,
        FAN = 4
    };
    enum Group : int32_t
    {
        BASE_CARD = 0,
        MODULE = 1,
        LANBAY = 2,
        GROUP_COUNT = 3
    };

    static constexpr int32_t REG_MASK_A = 510000;
    static constexpr int32_t REG_MASK_B = 510001;

    // The card's sensors in display order.
    static QVector<SensorEntry> aoSensors(const CardInfo& oCard, uint64_t qwMaskA, uint64_t qwMaskB);

    // "999.00 mV", " -1.00 V", "    45 °C", "  4200 RPM": the number in a
    // field of 6 characters.
    static QString sFormat(int32_t lType, int32_t lValue);
    // The same in one unit per sensor type, whatever the value: volts,
    // amperes and watts with three decimals ("  0.999 V", "  1.000 V"), so
    // that a value near 1 V never jumps between V and mV from one reading to
    // the next.
    static QString sFormatFixedUnit(int32_t lType, int32_t lValue);

    // The limit that applies to a sensor, or null when none does.
    static const SensorLimit* poLimit(const QString& sName, int32_t lType);

    static QString sGroupName(int32_t lGroup);

    // A saved monitor log: the card, then per group its name and one line per
    // sensor, four spaces in, the values lined up one space after the longest name.
    using Rows = QList<QPair<QString, QString>>;
    static QString sSaveText(const QString& sCardName, const QStringList& asGroups, const QList<Rows>& aoRows);
};

#endif
