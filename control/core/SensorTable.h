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

    static QString sGroupName(int32_t lGroup);

    // A saved monitor log: the card, then per group its name and one line per
    // sensor, four spaces in, the values lined up one space after the longest name.
    using Rows = QList<QPair<QString, QString>>;
    static QString sSaveText(const QString& sCardName, const QStringList& asGroups, const QList<Rows>& aoRows);
};

#endif
