#ifndef FIRMWARESWITCHTABLE_H
#define FIRMWARESWITCHTABLE_H

#include <cstdint>

#include <QMap>
#include <QString>
#include <QVector>

#include "control/firmware/format/FirmwareHeader.h"

struct CardInfo;

// One variant the switching dialog offers: its file (or, for a demo card,
// only its customer code), the header values and what may be done with it.
struct FirmwareSwitchRow
{
    enum Info
    {
        Selectable,    // "Use" enabled, no info text
        Undescribed,   // the driver does not know the code: link to a newer driver
        CurrentlyUsed, // the card runs exactly this variant
        NeedsDriver    // the file asks for a newer driver build
    };

    uint32_t dwCustomerCode = 0;
    QString sPath; // what "Use" reports for a real card
    QString sFile;
    FirmwareHeader header{}; // zero for a file whose header cannot be read
    QString sDescription;    // the driver's text or "Unknown firmware"
    Info eInfo = Selectable;

    bool bSelectable() const { return eInfo == Selectable; }
    QString sVersion() const;      // "FW Version": decimal
    QString sCustomerCode() const; // "FW CC": hexadecimal, from the header
};

// The rows of the firmware switching dialog, decided without widgets.
class FirmwareSwitchTable
{
public:
    // Stands for the file of a demo card variant: nothing is ever read or written.
    static constexpr const char* kDemoPath = "egal.sfw";
    // A demo variant's version word: version 999 of major 1, the code in bits 15..8.
    static constexpr uint32_t demoVersionWord(uint32_t dwCode) { return (dwCode | 0x13E700u) << 8; }

    // Series part of the file names: the card name's first three
    // characters, the Dax series using the Cyr files.
    static QString seriesPrefix(const CardInfo& oCard);
    // Family byte of the card type in two hexadecimal digits ("44").
    static QString familyDigits(int32_t lCardType);

    // Rows of a real card: the newest Control file of each customer code in
    // the folder, in code order, with the header read from each file.
    static QVector<FirmwareSwitchRow> folderRows(const CardInfo& oCard, const QString& sFolder,
                                                 const QMap<uint32_t, QString>& oDescriptions, uint32_t dwDriverBuild);
    // Rows of a demo card: every code the driver describes, version 999.
    static QVector<FirmwareSwitchRow> demoRows(const CardInfo& oCard, const QMap<uint32_t, QString>& oDescriptions,
                                               uint32_t dwDriverBuild);

    static FirmwareSwitchRow::Info decide(bool bDescribed, uint32_t dwVersionWord, uint32_t dwCardWord,
                                          uint32_t dwDriverBuild, uint32_t dwMinDriver);

private:
    static void vFinish(FirmwareSwitchRow& oRow, const CardInfo& oCard, const QMap<uint32_t, QString>& oDescriptions,
                        uint32_t dwDriverBuild);
};

#endif
