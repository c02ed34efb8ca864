/*
 * Checks the InfoTreeRows functions that turn one CardInfo record into the rows below a card node:
 * feature bit lists, trigger and clock rows, firmware versions, module, star-hub, LAN box and
 * location rows, and the status and caption texts. Most tests are data driven. A *_data function
 * lists card types, field values and expected lines; the test then sets those fields on a record
 * from oCardOf and compares the result through asRowLines, which renders "caption=value" lines
 * indented two spaces per level. Functions that may produce no row return a bool and fill an out
 * row, and the tests match that bool against an empty expectation.
 */
#include "InfoRowText.h"

#include "control/app/InfoTreeRows.h"
#include "control/core/CardInfo.h"

#include <QtTest>

namespace {

// Returns a record by value with only the card type set, so every test row starts from its own
// fresh record.
CardInfo oCardOf(int lCardType)
{
    CardInfo oCard;
    oCard.lCardType = lCardType;
    return oCard;
}

// Only top-level captions are collected; children and values are ignored.
QStringList asCaptionsOf(const std::vector<InfoRow>& aoRows)
{
    QStringList asCaptions;
    for (const InfoRow& oRow : aoRows)
        asCaptions << oRow.sCaption;
    return asCaptions;
}

} // namespace

class TestInfoTreeRows : public QObject
{
    Q_OBJECT

private slots:
    void cardFeatures_data();
    void cardFeatures();
    void extendedFeatures_data();
    void extendedFeatures();
    void triggerAndClockRows_data();
    void triggerAndClockRows();
    void timestampRow_data();
    void timestampRow();
    void xioRow_data();
    void xioRow();
    void analogInputFeatures_data();
    void analogInputFeatures();
    void firmwareVersions_data();
    void firmwareVersions();
    void statusRow_data();
    void statusRow();
    void cardNodeTexts_data();
    void cardNodeTexts();
    void lanbayTexts_data();
    void lanbayTexts();
    void lanbayRows();
    void basicRows_data();
    void basicRows();
    void versionAndCountRows_data();
    void versionAndCountRows();
    void propertyOrder_data();
    void propertyOrder();
    void moduleInformation_data();
    void moduleInformation();
    void starhubRows_data();
    void starhubRows();
    void optionModule_data();
    void optionModule();
    void physicalLocation_data();
    void physicalLocation();
    void calibrationDates_data();
    void calibrationDates();
    void badTextsStayInTheirFields();
};

void TestInfoTreeRows::cardFeatures_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<int>("lFeatures");
    QTest::addColumn<int>("lCustomModification");
    QTest::addColumn<QStringList>("asExpected");

    // No "none (0)" row: the newer series always show their custom modification.
    QTest::newRow("none") << 0x74450 << 0 << 0
                          << QStringList{"Installed Card Features=", "  Custom Modification=00000000", "    Base=0",
                                         "    Module=0"};
    // An older series card with no bits gives only the section caption, with no custom
    // modification child.
    QTest::newRow("none, older series") << 0x30221 << 0 << 0 << QStringList{"Installed Card Features="};
    // 0x1009 splits into 0x1, 0x8 and 0x1000, listed in rising bit order, each valued with its own
    // bit as eight hex digits.
    QTest::newRow("plain bits rising") << 0x74450 << 0x1009 << 0
                                       << QStringList{"Installed Card Features=",
                                                      "  Multiple Recording/Replay=00000001",
                                                      "  Timestamp=00000008",
                                                      "  Sequence Mode=00001000",
                                                      "  Custom Modification=00000000",
                                                      "    Base=0",
                                                      "    Module=0"};
    // The caption counts 3 cards from lStarhubSize, which cardFeatures sets to 3 for every row; a
    // star-hub also adds a StarHub child under Custom Modification.
    QTest::newRow("star-hub for 5 with probed size") << 0x74450 << 0x20 << 0
                                                     << QStringList{"Installed Card Features=",
                                                                    "  Star-Hub for 3 Cards [Option]=00000020",
                                                                    "  Custom Modification=00000000",
                                                                    "    Base=0",
                                                                    "    Module=0",
                                                                    "    StarHub=0"};
    // 0x18000 splits into the bits 0x8000 and 0x10000, each with its own named row.
    QTest::newRow("lanbay and remote server") << 0x96631 << 0x18000 << 0
                                              << QStringList{"Installed Card Features=",
                                                             "  Part of digitizerLANBAY=00008000",
                                                             "  Remote Server [Option]=00010000",
                                                             "  Custom Modification=00000000",
                                                             "    Base=0",
                                                             "    Module=0"};
    // Bit 0x40000 is named per series: 16 SMB connectors on this type, 8 SMA on 0x74450, a plain
    // digital I/O option on 0xA2223, and "unknown Feature" on 0x82211.
    QTest::newRow("digital option Eon") << 0x96631 << 0x40000 << 0
                                        << QStringList{"Installed Card Features=",
                                                       "  Digital I/O option with 16 SMB connectors [Option]=00040000",
                                                       "  Custom Modification=00000000", "    Base=0", "    Module=0"};
    QTest::newRow("digital option Cyr") << 0x74450 << 0x40000 << 0
                                        << QStringList{"Installed Card Features=",
                                                       "  Digital I/O option with 8 SMA connectors [Option]=00040000",
                                                       "  Custom Modification=00000000", "    Base=0", "    Module=0"};
    QTest::newRow("digital option Fyn") << 0xA2223 << 0x40000 << 0
                                        << QStringList{
                                               "Installed Card Features=", "  Digital I/O option [Option]=00040000",
                                               "  Custom Modification=00000000", "    Base=0", "    Module=0"};
    QTest::newRow("digital option other series")
        << 0x82211 << 0x40000 << 0
        << QStringList{"Installed Card Features=", "  unknown Feature=00040000", "  Custom Modification=00000000",
                       "    Base=0", "    Module=0"};
    // Unnamed bits each get their own "unknown Feature" row: 0x10, 0x200000 and 0x8000000 in
    // rising order.
    QTest::newRow("unnamed bits") << 0x74450 << 0x08200010 << 0
                                  << QStringList{"Installed Card Features=",
                                                 "  unknown Feature=00000010",
                                                 "  unknown Feature=00200000",
                                                 "  unknown Feature=08000000",
                                                 "  Custom Modification=00000000",
                                                 "    Base=0",
                                                 "    Module=0"};
    // Bits 28-31 are a custom modification number on the older series.
    QTest::newRow("older series custom nibble without text")
        << 0x30221 << int(0x30000000) << 0
        << QStringList{"Installed Card Features=", "  Custom Modification: 03=30000000"};
    // The nibble 0xF shows as decimal "15" while the value keeps the raw bits f0000000, and named
    // low bits are still listed before it.
    QTest::newRow("older series nibble 15 with a feature")
        << 0x63021 << int(0xF0000002) << 0
        << QStringList{"Installed Card Features=", "  Gated Sampling/Replay=00000002",
                       "  Custom Modification: 15=f0000000"};
    // On the newer series the same 0x30000000 gives no row at all; only lCustomModification feeds
    // the custom rows.
    QTest::newRow("newer series ignores nibble")
        << 0x74450 << int(0x30000000) << 0
        << QStringList{"Installed Card Features=", "  Custom Modification=00000000", "    Base=0", "    Module=0"};
    // 0x00120304 shows Base=4 from the low byte and Module=3 from the next one; with a star-hub
    // below, StarHub=18 comes from the third byte 0x12.
    QTest::newRow("newer series custom modification")
        << 0x74450 << 0 << 0x00120304
        << QStringList{"Installed Card Features=", "  Custom Modification=00120304", "    Base=4", "    Module=3"};
    QTest::newRow("newer series custom modification with star-hub")
        << 0x74450 << 0x40 << 0x00120304
        << QStringList{"Installed Card Features=",
                       "  Star-Hub for 3 Cards [Option]=00000040",
                       "  Custom Modification=00120304",
                       "    Base=4",
                       "    Module=3",
                       "    StarHub=18"};
}

// lStarhubSize is fixed at 3 for every row, and the whole section, caption line included, is
// compared.
void TestInfoTreeRows::cardFeatures()
{
    QFETCH(int, lCardType);
    QFETCH(int, lFeatures);
    QFETCH(int, lCustomModification);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(lCardType);
    oCard.lFeatures = lFeatures;
    oCard.lCustomModification = lCustomModification;
    oCard.lStarhubSize = 3;
    QCOMPARE(asRowLines(InfoTreeRows::oCardFeatures(oCard)), asExpected);
}

void TestInfoTreeRows::extendedFeatures_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<int>("lExtFeatures");
    QTest::addColumn<QStringList>("asExpected");

    // Unlike the card features section, an empty extended word gives a "none (0)" row.
    QTest::newRow("none") << 0x74450 << 0 << QStringList{"none (0)="};
    // 0xF gives four rows in rising bit order; averaging at 0x4 is not marked as an option.
    QTest::newRow("averaging and statistics")
        << 0x74450 << 0xF
        << QStringList{"Block Statistics [Option]=00000001", "Block Averaging [Option]=00000002",
                       "Boxcar Averaging=00000004", "Pulse Generator [Option]=00000008"};
    // Bit 0x10 names a tone count that depends on the series: 16 for 0x96631, 64 for 0xA2223, and
    // 20 for other types.
    QTest::newRow("DDS tones Eon") << 0x96631 << 0x10 << QStringList{"DDS with 16 tones [Option]=00000010"};
    QTest::newRow("DDS tones Fyn") << 0xA2223 << 0x10 << QStringList{"DDS with 64 tones [Option]=00000010"};
    QTest::newRow("DDS tones other") << 0x74450 << 0x10 << QStringList{"DDS with 20 tones [Option]=00000010"};
    QTest::newRow("DDS 50 option") << 0x96631 << 0x20 << QStringList{"DDS with 50 tones [Option]=00000020"};
    // The same bit 0x20 loses its [Option] mark on 0x99631, as does AWG bit 0x40 on 0x96631
    // compared with 0x96531.
    QTest::newRow("DDS 50 built into family 96") << 0x99631 << 0x20 << QStringList{"DDS with 50 tones=00000020"};
    QTest::newRow("AWG option") << 0x96531 << 0x40 << QStringList{"AWG [Option]=00000040"};
    QTest::newRow("AWG built into family 66") << 0x96631 << 0x40 << QStringList{"AWG=00000040"};
    // 0x80000100 splits into 0x100, reported as "unknown Features", and 0x80000000, the evaluation
    // bit, in rising order.
    QTest::newRow("evaluation and unknown")
        << 0x74450 << int(0x80000100)
        << QStringList{"unknown Features=00000100", "Evaluation version [Option]=80000000"};
}

// The section caption is checked on its own, then only the children are rendered and compared.
void TestInfoTreeRows::extendedFeatures()
{
    QFETCH(int, lCardType);
    QFETCH(int, lExtFeatures);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(lCardType);
    oCard.lExtFeatures = lExtFeatures;
    const InfoRow oRow = InfoTreeRows::oExtendedFeatures(oCard);
    QCOMPARE(oRow.sCaption, QStringLiteral("Installed Extended Card Features"));
    QCOMPARE(asRowLines(oRow.aoChildren), asExpected);
}

void TestInfoTreeRows::triggerAndClockRows_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<QStringList>("asCaptions");

    // The captions are built once so each row below lists only which triggers and clocks its type
    // gets.
    const QString sT0 = "Ext Trig 0 Features", sT1 = "Ext Trig 1 Features", sT2 = "Ext Trig 2 Features",
                  sT3 = "Ext Trig 3 Features", sT4 = "Ext Trig 4 Features", sC0 = "Ext Clock 0 Features",
                  sC1 = "Ext Clock 1 Features";
    // The counts vary by series and family, from one trigger and one clock up to five triggers on
    // 0xA2223, while 0x0B1234 of no known series falls back to one of each.
    QTest::newRow("Ark") << 0x30221 << QStringList{sT0, sC0};
    QTest::newRow("Ark family 70") << 0x37021 << QStringList{sT0, sT1, sC0};
    QTest::newRow("Ark-Exp family 72") << 0x47221 << QStringList{sT0, sT1, sC0};
    QTest::newRow("Ark family 71") << 0x37121 << QStringList{sT0, sC0};
    QTest::newRow("Bex") << 0x53021 << QStringList{sT0, sC0};
    QTest::newRow("Cyr") << 0x74450 << QStringList{sT0, sT1, sC0};
    QTest::newRow("Cyr family 77") << 0x77721 << QStringList{sT0, sC0, sC1};
    QTest::newRow("Dax family 77") << 0x87721 << QStringList{sT0, sC0, sC1};
    QTest::newRow("Eon") << 0x96631 << QStringList{sT0, sT1, sT2, sT3, sC0};
    QTest::newRow("Eon family 77") << 0x97721 << QStringList{sT0, sT1, sT2, sT3, sC0};
    QTest::newRow("Fyn") << 0xA2223 << QStringList{sT0, sT1, sT2, sT3, sT4, sC0};
    QTest::newRow("unknown series") << 0x0B1234 << QStringList{sT0, sC0};
}

// The record carries only its type, so the rows depend on nothing else.
void TestInfoTreeRows::triggerAndClockRows()
{
    QFETCH(int, lCardType);
    QFETCH(QStringList, asCaptions);
    const CardInfo oCard = oCardOf(lCardType);
    QCOMPARE(asCaptionsOf(InfoTreeRows::aoTriggerAndClockRows(oCard)), asCaptions);
}

void TestInfoTreeRows::timestampRow_data()
{
    QTest::addColumn<int>("lFeatures");
    QTest::addColumn<QStringList>("asExpected"); // empty: no section

    // Bits below 0x10000 never open the section, however many of them are set.
    QTest::newRow("low bits only") << 0xFFFF << QStringList();
    QTest::newRow("ABA") << 0x10000 << QStringList{"Timestamp Features=", "  Store 1st ABA=00010000"};
    // 0x30001 gives the two named high bits in rising order; the low bit 0x1 adds nothing.
    QTest::newRow("both in order") << 0x30001
                                   << QStringList{"Timestamp Features=", "  Store 1st ABA=00010000",
                                                  "  Incremental Encoder Counter=00020000"};
    // Bit 0x40000 has no name, yet it still makes the section appear, with no child row.
    QTest::newRow("other high bits show the section only") << 0x40000 << QStringList{"Timestamp Features="};
}

// oRow is compared only when bTimestampRow reports the section shown.
void TestInfoTreeRows::timestampRow()
{
    QFETCH(int, lFeatures);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(0x74450);
    oCard.lTimestampFeatures = lFeatures;
    InfoRow oRow;
    const bool bShown = InfoTreeRows::bTimestampRow(oCard, oRow);
    QCOMPARE(bShown, !asExpected.isEmpty());
    if (bShown)
        QCOMPARE(asRowLines(oRow), asExpected);
}

void TestInfoTreeRows::xioRow_data()
{
    QTest::addColumn<int>("lLineCount");
    QTest::addColumn<QList<int>>("alLines");
    QTest::addColumn<QStringList>("asExpected");

    // Each nonzero line becomes an X<index> child; with all three lines zero no section is
    // produced.
    QTest::newRow("all zero") << 3 << QList<int>{0, 0, 0} << QStringList();
    QTest::newRow("line 1 only") << 3 << QList<int>{0, 0x31, 0}
                                 << QStringList{"Multi Purpose I/O=", "  X1=00000031",
                                                "    Asynchronous Input=00000001", "    Trigger Input=00000010",
                                                "    Trigger Output=00000020"};
    // Each line is masked to its low 20 bits, so 0xFFF00008 shows as 00000008 with just the
    // Digital Output bit.
    QTest::newRow("bits above 20 masked")
        << 2 << QList<int>{int(0xFFF00008), 0}
        << QStringList{"Multi Purpose I/O=", "  X0=00000008", "    Digital Output=00000008"};
    // A line whose only bits lie above the mask still gets an X0 row, valued 00000000 and without
    // children, whereas zero lines are skipped.
    QTest::newRow("only high bits give an empty line")
        << 1 << QList<int>{int(0x00100000)} << QStringList{"Multi Purpose I/O=", "  X0=00000000"};
    QTest::newRow("unnamed bit 0x80000") << 1 << QList<int>{0x80000}
                                         << QStringList{"Multi Purpose I/O=", "  X0=00080000",
                                                        "    unknown Feature=00080000"};
    QTest::newRow("last named bits") << 1 << QList<int>{0x70000}
                                     << QStringList{"Multi Purpose I/O=", "  X0=00070000",
                                                    "    Sync-Armstate Output=00010000",
                                                    "    Digital Input, 2 bit per channel [optional]=00020000",
                                                    "    Digital Input, 4 bit per channel [optional]=00040000"};
    // With a line count of 1, the second word is never read, so no line is nonzero and no section
    // appears.
    QTest::newRow("words beyond the line count are ignored") << 1 << QList<int>{0, 0x1} << QStringList();
    // A count of 99 is cut to the size of lXioLine; only word 0 is set here, so only X0 shows.
    QTest::newRow("line count beyond the field is cut")
        << 99 << QList<int>{0x2}
        << QStringList{"Multi Purpose I/O=", "  X0=00000002", "    Asynchronous Output=00000002"};
}

// alLines fills lXioLine from index 0, and entries past the list keep what the record started
// with.
void TestInfoTreeRows::xioRow()
{
    QFETCH(int, lLineCount);
    QFETCH(QList<int>, alLines);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(0x96631);
    oCard.lXioLineCount = lLineCount;
    for (int l = 0; l < alLines.size(); ++l)
        oCard.lXioLine[l] = alLines[l];
    InfoRow oRow;
    const bool bShown = InfoTreeRows::bXioRow(oCard, oRow);
    QCOMPARE(bShown, !asExpected.isEmpty());
    if (bShown)
        QCOMPARE(asRowLines(oRow), asExpected);
}

void TestInfoTreeRows::analogInputFeatures_data()
{
    QTest::addColumn<int>("lFeatures");
    QTest::addColumn<QStringList>("asExpected");

    QTest::newRow("nothing") << 0 << QStringList();
    // 0x18001 carries both 50 Ohm bits and 0x1; programmable takes precedence over 50 Ohm.
    QTest::newRow("termination programmable wins") << 0x18001 << QStringList{"Termination=programmable"};
    // 0x8000 alone is High-Z; adding 0x10000 turns it into 50 Ohm.
    QTest::newRow("termination 50 Ohm") << 0x18000 << QStringList{"Termination=50 Ohm"};
    QTest::newRow("termination High-Z") << 0x8000 << QStringList{"Termination=High-Z"};
    // 0x2 together with either 0x4 or 0x400 reads as both input types, while 0x400 without 0x2
    // names no type.
    QTest::newRow("se or diff by 0x4") << 0x6 << QStringList{"Input type=single-ended or differential"};
    QTest::newRow("se or diff by 0x400") << 0x402 << QStringList{"Input type=single-ended or differential"};
    QTest::newRow("single-ended") << 0x2 << QStringList{"Input type=single-ended"};
    QTest::newRow("differential") << 0x4 << QStringList{"Input type=differential"};
    QTest::newRow("0x400 alone names no type") << 0x400 << QStringList();
    QTest::newRow("AC or DC") << 0xC0 << QStringList{"Coupling=AC or DC"};
    QTest::newRow("DC") << 0x40 << QStringList{"Coupling=DC"};
    QTest::newRow("AC") << 0x80 << QStringList{"Coupling=AC"};
    // In 0x20900, 0x100 gives "Low Pass=programmable" before the digital row, and the global bit
    // 0x800 adds nothing.
    QTest::newRow("low pass kinds in order")
        << 0x20900 << QStringList{"Low Pass=programmable", "Digital Low Pass=programmable"};
    QTest::newRow("global low pass") << 0x800 << QStringList{"Low Pass=programmable (global)"};
    // Without 0x100, the global low pass from 0x800 comes after the digital row rather than before
    // it.
    QTest::newRow("digital and global low pass")
        << 0x20800 << QStringList{"Digital Low Pass=programmable", "Low Pass=programmable (global)"};
    // 0x10 alone is offset in mV; adding 0x8 switches it to percent.
    QTest::newRow("user offset %") << 0x18 << QStringList{"User offset=programmable in %"};
    QTest::newRow("user offset mV") << 0x10 << QStringList{"User offset=programmable in mV"};
    // 0x3000 reads as offset plus gain, 0x1000 or 0x4000 as offset only, and 0x2000 without either
    // gives no row.
    QTest::newRow("calibration offset + gain") << 0x3000 << QStringList{"On-board calibration=offset + gain"};
    QTest::newRow("calibration offset by 0x1000") << 0x1000 << QStringList{"On-board calibration=offset"};
    QTest::newRow("calibration offset by 0x4000") << 0x4000 << QStringList{"On-board calibration=offset"};
    QTest::newRow("0x2000 alone is no calibration") << 0x2000 << QStringList();
    // With every group present, the rows come out in a fixed group order: termination, input type,
    // coupling, low pass, user offset, calibration.
    QTest::newRow("full path in group order")
        << (0x1 | 0x2 | 0x4 | 0xC0 | 0x100 | 0x8 | 0x3000) << QStringList{"Termination=programmable",
                                                                          "Input type=single-ended or differential",
                                                                          "Coupling=AC or DC",
                                                                          "Low Pass=programmable",
                                                                          "User offset=programmable in %",
                                                                          "On-board calibration=offset + gain"};
}

// This function takes a bare feature word rather than a card record.
void TestInfoTreeRows::analogInputFeatures()
{
    QFETCH(int, lFeatures);
    QFETCH(QStringList, asExpected);
    QCOMPARE(asRowLines(InfoTreeRows::aoAnalogInputFeatures(lFeatures)), asExpected);
}

void TestInfoTreeRows::firmwareVersions_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<int>("lModules");
    QTest::addColumn<QList<int>>("alWords"); // 210000, 210001, 210002, 210010, 210020, 210060, 210062,
                                             // 210030, 210032, 210031, 210033, 210050, 210052
    QTest::addColumn<QByteArray>("baCustomText");
    QTest::addColumn<QStringList>("asExpected");

    // The older series shows one Main Control row built from the first word, 0x00050003 as 5.3;
    // the other words are not read.
    QTest::newRow("older series one row")
        << 0x30221 << 1 << QList<int>{0x00050003, 0, 0, 0x1, 0, 0, 0, 0, 0, 0, 0, 0, 0} << QByteArray()
        << QStringList{"Firmware versions=", "  Main Control=5.3"};
    // 0x00010012 shows as 1.18 and golden 0x0000000A as 2.10; the active word's top nibble 1
    // repeats the Standard version labelled "(Standard)".
    QTest::newRow("standard running") << 0x74450 << 1
                                      << QList<int>{0x00010012, 0x0000000A, 0x10120000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                                      << QByteArray()
                                      << QStringList{"Firmware versions=", "  Main Control Standard=1.18",
                                                     "  Main Control Golden=2.10",
                                                     "  Main Control currently used=1.18 (Standard)"};
    // Top nibble 2 in the active word repeats the Golden version 2.07 with a "(Golden)" label.
    QTest::newRow("golden running") << 0x74450 << 1
                                    << QList<int>{0x00010012, 0x00000007, 0x20070000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                                    << QByteArray()
                                    << QStringList{"Firmware versions=", "  Main Control Standard=1.18",
                                                   "  Main Control Golden=2.07",
                                                   "  Main Control currently used=2.07 (Golden)"};
    // In 0x10123405, byte 0x34 shows as "CC: 52" and the low byte 0x05 as "Prototype rev: 0x5",
    // replacing the "(Standard)" label; the description row appears because custom text is set.
    QTest::newRow("customer firmware with description")
        << 0x96631 << 1 << QList<int>{0x00010012, 0x7, 0x10123405, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
        << QByteArray("special trigger")
        << QStringList{"Firmware versions=", "  Main Control Standard=1.18", "  Main Control Golden=2.07",
                       "  Main Control currently used=1.18 (CC: 52,Prototype rev: 0x5)",
                       "  Main Control description=special trigger"};
    // Only words that are nonzero get a row: Extension has none and Extension active does; Config
    // adds "(no update possible)", and the top nibble 3 of the Module A word shows as "Prototype
    // rev: 0x3".
    QTest::newRow("components where present")
        << 0x96631 << 1
        << QList<int>{0x10001,    0x1,        0x10010000, 0x00020003, 0x00010001, 0x00010004, 0x00010004,
                      0x30010005, 0x00010005, 0x00010006, 0x00010006, 0,          0x00020002}
        << QByteArray()
        << QStringList{"Firmware versions=",
                       "  Main Control Standard=1.01",
                       "  Main Control Golden=2.01",
                       "  Main Control currently used=1.01 (Standard)",
                       "  Clock Device=2.03 (Standard)",
                       "  Config=1.01 (Standard) (no update possible)",
                       "  Power=1.04 (Standard)",
                       "  Power currently used=1.04 (Standard)",
                       "  Module A=1.05 (Prototype rev: 0x3)",
                       "  Module A currently used=1.05 (Standard)",
                       "  Extension currently used=2.02 (Standard)"};
    // Module B rows appear for 0x96631 with two modules.
    QTest::newRow("module B on Eon with two modules")
        << 0x96631 << 2 << QList<int>{0x10001, 0x1, 0x10010000, 0, 0, 0, 0, 0, 0, 0x00010006, 0x00010007, 0, 0}
        << QByteArray() << QStringList{"Firmware versions=",         "  Main Control Standard=1.01",
                                       "  Main Control Golden=2.01", "  Main Control currently used=1.01 (Standard)",
                                       "  Module B=1.06 (Standard)", "  Module B currently used=1.07 (Standard)"};
    // The same words on 0x74450 with two modules give no Module B rows.
    QTest::newRow("no module B on Cyr") << 0x74450 << 2 << QList<int>{0x10001, 0x1, 0x10010000, 0,          0, 0, 0,
                                                                      0,       0,   0x00010006, 0x00010007, 0, 0}
                                        << QByteArray()
                                        << QStringList{"Firmware versions=", "  Main Control Standard=1.01",
                                                       "  Main Control Golden=2.01",
                                                       "  Main Control currently used=1.01 (Standard)"};
    // All-ones words show the field limits: Standard 15.4095, Golden always major 2 with minor
    // 4095, and CC 255 with prototype 0xff.
    QTest::newRow("version fields masked")
        << 0x74450 << 1 << QList<int>{int(0xFFFFFFFF), int(0xFFFFFFFF), int(0xFFFFFFFF), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
        << QByteArray()
        << QStringList{"Firmware versions=", "  Main Control Standard=15.4095", "  Main Control Golden=2.4095",
                       "  Main Control currently used=15.4095 (CC: 255,Prototype rev: 0xff)"};
}

void TestInfoTreeRows::firmwareVersions()
{
    QFETCH(int, lCardType);
    QFETCH(int, lModules);
    QFETCH(QList<int>, alWords);
    QFETCH(QByteArray, baCustomText);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(lCardType);
    oCard.lModules = lModules;
    // The member pointers list the CardInfo fields in the same order as the alWords column, so
    // word n lands in field n.
    int32_t CardInfo::*const aplFields[] = {
        &CardInfo::lFwCtrl,           &CardInfo::lFwCtrlGolden, &CardInfo::lFwCtrlActive,    &CardInfo::lFwClock,
        &CardInfo::lFwConfig,         &CardInfo::lFwPower,      &CardInfo::lFwPowerActive,   &CardInfo::lFwModuleA,
        &CardInfo::lFwModuleAActive,  &CardInfo::lFwModuleB,    &CardInfo::lFwModuleBActive, &CardInfo::lFwExtension,
        &CardInfo::lFwExtensionActive};
    for (int l = 0; l < alWords.size(); ++l)
        oCard.*aplFields[l] = alWords[l];
    // Most rows pass an empty array, so the field is left empty and no description row appears.
    vSetCardText(oCard.pszCustomModification, baCustomText);
    QCOMPARE(asRowLines(InfoTreeRows::oFirmwareVersions(oCard)), asExpected);
}

void TestInfoTreeRows::statusRow_data()
{
    QTest::addColumn<QString>("sMark");
    QTest::addColumn<QStringList>("asExpected");

    // Each mark selects one flag in statusRow, and each flag yields a single row that names it.
    QTest::newRow("used by other") << "used" << QStringList{"used by other application="};
    QTest::newRow("ignored mapped") << "mapped" << QStringList{"ignored mapped remote card="};
    QTest::newRow("access restricted") << "restricted" << QStringList{"access has been restricted in web interface="};
    QTest::newRow("network timeout") << "timeout" << QStringList{"network timeout="};
    // For open errors and power cycles, the row is captioned "Error" and valued with szStatus.
    QTest::newRow("open error") << "error" << QStringList{"Error=driver says no"};
    QTest::newRow("power cycle") << "power" << QStringList{"Error=power cycle needed"};
}

void TestInfoTreeRows::statusRow()
{
    QFETCH(QString, sMark);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(0x74450);
    oCard.lFeatures = 0x1;
    // Features and 1 GiB of memory are set so that, without a status flag, the card would produce
    // property rows.
    oCard.llMemSize = 1 << 30;
    if (sMark == "used")
        oCard.bUsedByOther = true;
    else if (sMark == "mapped")
        oCard.lMappingState = 2;
    else if (sMark == "restricted")
        oCard.bAccessRestricted = true;
    else if (sMark == "timeout")
        oCard.bNetworkTimeout = true;
    else if (sMark == "error") {
        oCard.bOpenError = true;
        vSetCardText(oCard.szStatus, "driver says no");
    } else if (sMark == "power") {
        oCard.bPowerCycle = true;
        vSetCardText(oCard.szStatus, "power cycle needed");
    }
    // One status row takes the place of every property row.
    QCOMPARE(asRowLines(InfoTreeRows::aoCardRows(oCard)), asExpected);
}

void TestInfoTreeRows::cardNodeTexts_data()
{
    QTest::addColumn<int>("lDemo");
    QTest::addColumn<int>("lMappingState");
    QTest::addColumn<bool>("bRemote");
    QTest::addColumn<QString>("sMark");
    QTest::addColumn<QString>("sText");
    QTest::addColumn<QString>("sSerial");

    // The node text is an optional prefix, the type name and "sn" with the serial padded to five
    // digits, while the serial column shows it unpadded.
    QTest::newRow("local") << 0 << 0 << false << ""
                           << "Cyr.4450-x8 sn 00123"
                           << "sn 123";
    QTest::newRow("demo") << 1 << 0 << false << ""
                          << "Demo Cyr.4450-x8 sn 00123"
                          << "sn 123";
    QTest::newRow("mapped") << 0 << 1 << false << ""
                            << "Mapped Cyr.4450-x8 sn 00123"
                            << "sn 123";
    QTest::newRow("remote") << 0 << 0 << true << ""
                            << "Remote Cyr.4450-x8 sn 00123"
                            << "sn 123";
    // A card that did not open says why in place of its serial number.
    QTest::newRow("used by other") << 0 << 0 << false << "used"
                                   << "Cyr.4450-x8 sn 00123"
                                   << "used by other application";
    QTest::newRow("open error") << 0 << 0 << false << "error"
                                << "Cyr.4450-x8 sn 00123"
                                << "open failed: PLL not locked";
    QTest::newRow("power cycle") << 0 << 0 << false << "power"
                                 << "Cyr.4450-x8 sn 00123"
                                 << "open failed: power cycle needed";
    // A timeout is combined with a remote card, so the "Remote" prefix and the timeout message
    // appear together.
    QTest::newRow("timeout") << 0 << 0 << true << "timeout"
                             << "Remote Cyr.4450-x8 sn 00123"
                             << "open failed: network timeout";
}

// Each flag is set from the mark, so at most one of them is true in any row.
void TestInfoTreeRows::cardNodeTexts()
{
    QFETCH(int, lDemo);
    QFETCH(int, lMappingState);
    QFETCH(bool, bRemote);
    QFETCH(QString, sMark);
    QFETCH(QString, sText);
    QFETCH(QString, sSerial);
    CardInfo oCard = oCardOf(0x74450);
    oCard.lSerialNumber = 123;
    oCard.lDemo = lDemo;
    oCard.lMappingState = lMappingState;
    oCard.bRemote = bRemote;
    oCard.bUsedByOther = sMark == "used";
    oCard.bOpenError = sMark == "error";
    oCard.bPowerCycle = sMark == "power";
    oCard.bNetworkTimeout = sMark == "timeout";
    // qstrncpy writes at most sizeof szStatus bytes, terminator included.
    if (oCard.bOpenError)
        qstrncpy(oCard.szStatus, "PLL not locked", sizeof oCard.szStatus);
    QCOMPARE(InfoTreeRows::sCardNodeText(oCard), sText);
    QCOMPARE(InfoTreeRows::sCardNodeSerial(oCard), sSerial);
}

void TestInfoTreeRows::lanbayTexts_data()
{
    QTest::addColumn<int>("lLanbayType");
    QTest::addColumn<int>("lDemo");
    QTest::addColumn<QString>("sText");

    // The low byte shows as a decimal channel count (0x10 as 16, 0x63 as 99, 0xFF as 255), and the
    // top byte as unpadded lowercase hex (0x02 as 2, 0x1A as 1a).
    QTest::newRow("QX2") << 0x02440810 << 0 << "QX2.448-16";
    QTest::newRow("demo QX6") << 0x06220104 << 1 << "Demo QX6.221-04";
    QTest::newRow("hex fields") << 0x1A0BFC05 << 0 << "QX1a.0bfc-05";
    QTest::newRow("channels decimal") << 0x02440863 << 0 << "QX2.448-99";
    QTest::newRow("all bits") << int(0xFFFFFFFF) << 0 << "QXff.ffff-255";
}

// A box serial of 42 shows as "sn 00042", padded to five digits regardless of the type.
void TestInfoTreeRows::lanbayTexts()
{
    QFETCH(int, lLanbayType);
    QFETCH(int, lDemo);
    QFETCH(QString, sText);
    CardInfo oCard = oCardOf(0x96631);
    oCard.lLanbayType = lLanbayType;
    oCard.lDemo = lDemo;
    oCard.lLanbaySerialNumber = 42;
    QCOMPARE(InfoTreeRows::sLanbayNodeText(oCard), sText);
    QCOMPARE(InfoTreeRows::sLanbaySerial(oCard), QStringLiteral("sn 00042"));
}

void TestInfoTreeRows::lanbayRows()
{
    CardInfo oPlain = oCardOf(0x96631);
    // A record with no LAN box features must not get a "none (0)" child under the features row.
    QVERIFY(!asRowLines(InfoTreeRows::aoLanbayRows(oPlain)).contains(QStringLiteral("  none (0)=")));

    CardInfo oCard = oCardOf(0x96631);
    oCard.lLanbayHwVersion = 3;
    oCard.lLanbayFwVersion = 14;
    // The date packs the week above bit 16 and the year below it, which shows as "Week 23 of
    // 2024".
    oCard.lLanbayProductionDate = (23 << 16) | 2024;
    // 0x15 splits into 0x1 and 0x4, which are named, and 0x10, which is reported as unknown.
    oCard.lLanbayFeatures = 0x15;
    oCard.lLanbayCustom = 7;
    const std::vector<InfoRow> aoRows = InfoTreeRows::aoLanbayRows(oCard);
    QCOMPARE(asRowLines(aoRows), (QStringList{"HW Version=3", "FW Version=14", "Production Date=Week 23 of 2024",
                                              "Installed Lanbay Features=", "  DC Power Supply=00000001",
                                              "  Embedded Server=00000004", "  unknown Feature=00000010", "Custom=7"}));
    // Every row of the box carries the LAN box row type, the menus rely on it.
    QStringList asWrongType;
    // A std::function is used because a lambda cannot call itself by name, and the check has to
    // recurse into every depth.
    std::function<void(const InfoRow&)> vCheck = [&](const InfoRow& oRow) {
        if (oRow.lItemType != ITEM_LANBAY_ROW)
            asWrongType << oRow.sCaption;
        for (const InfoRow& oChild : oRow.aoChildren)
            vCheck(oChild);
    };
    for (const InfoRow& oRow : aoRows)
        vCheck(oRow);
    // An empty list means every row and child came out with ITEM_LANBAY_ROW.
    QCOMPARE(asWrongType, QStringList());
}

void TestInfoTreeRows::basicRows_data()
{
    QTest::addColumn<qlonglong>("llMemSize");
    QTest::addColumn<qlonglong>("llSampleRate");
    QTest::addColumn<int>("lQuartz1");
    QTest::addColumn<int>("lQuartz2");
    QTest::addColumn<QStringList>("asExpected");

    // Memory is divided down to whole MByte (4 GiB is 4096), the sample rate is shown in MS/s with
    // two decimals, and quartz frequencies in MHz with three; a second quartz of 0 shows "not
    // installed".
    QTest::newRow("typical") << qlonglong(4) * 1024 * 1024 * 1024 << qlonglong(5000000000) << 10000000 << 0
                             << QStringList{"on-board Memory=4096 MByte", "max Sampling Rate=5000.00 MS/s",
                                            "Quarz 1=10.000 MHz", "Quarz 2=not installed"};
    // 1048575 bytes truncate to 0 MByte, 1234567 S/s round to 1.23, and 12345678 Hz round to
    // 12.346; a second quartz of 1 Hz counts as installed.
    QTest::newRow("fractions") << qlonglong(1048575) << qlonglong(1234567) << 12345678 << 1
                               << QStringList{"on-board Memory=0 MByte", "max Sampling Rate=1.23 MS/s",
                                              "Quarz 1=12.346 MHz", "Quarz 2=0.000 MHz"};
    // Negative inputs are shown as given: -1048576 is -1 MByte and -1 S/s is -0.00.
    QTest::newRow("negative") << qlonglong(-1048576) << qlonglong(-1) << -5 << 0
                              << QStringList{"on-board Memory=-1 MByte", "max Sampling Rate=-0.00 MS/s",
                                             "Quarz 1=-0.000 MHz", "Quarz 2=not installed"};
    // The maximum 64-bit value gives 8796093022207 MByte after truncation and 9223372036854.78
    // MS/s through floating point.
    QTest::newRow("huge") << std::numeric_limits<qlonglong>::max() << std::numeric_limits<qlonglong>::max()
                          << std::numeric_limits<int>::max() << 0
                          << QStringList{"on-board Memory=8796093022207 MByte",
                                         "max Sampling Rate=9223372036854.78 MS/s", "Quarz 1=2147.484 MHz",
                                         "Quarz 2=not installed"};
}

void TestInfoTreeRows::basicRows()
{
    QFETCH(qlonglong, llMemSize);
    QFETCH(qlonglong, llSampleRate);
    QFETCH(int, lQuartz1);
    QFETCH(int, lQuartz2);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(0x74450);
    oCard.llMemSize = llMemSize;
    oCard.llMaxSampleRate = llSampleRate;
    oCard.lQuartz1 = lQuartz1;
    oCard.lQuartz2 = lQuartz2;
    const QStringList asLines = asRowLines(InfoTreeRows::aoCardRows(oCard));
    // mid(1, 4) skips the first row, the handle name row, and takes the memory, sample rate and
    // two quartz rows.
    QCOMPARE(asLines.mid(1, 4), asExpected);
}

void TestInfoTreeRows::versionAndCountRows_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<QStringList>("asExpected");

    QTest::newRow("newer series with PCB row")
        << 0x74450
        << QStringList{"Production Date=Week 7 of 2023", "Version Base Card=2.11", "PCB Base Card=4", "Modules=2",
                       "Channels=8"};
    QTest::newRow("older series without PCB row")
        << 0x53021
        << QStringList{"Production Date=Week 7 of 2023", "Version Base Card=2.11", "Modules=2", "Channels=8"};
}

void TestInfoTreeRows::versionAndCountRows()
{
    QFETCH(int, lCardType);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(lCardType);
    // (7 << 16) | 2023 shows as "Week 7 of 2023", and (2 << 16) | 11 as version 2.11.
    oCard.lProductionDate = (7 << 16) | 2023;
    oCard.lBaseVersion = (2 << 16) | 11;
    oCard.lBasePcb = 4;
    oCard.lModules = 2;
    oCard.lChannels = 8;
    const QStringList asLines = asRowLines(InfoTreeRows::aoCardRows(oCard));
    QStringList asPicked;
    // Lines are picked in output order, because the outer loop walks the rendered lines and the
    // inner loop only tests captions.
    for (const QString& sLine : asLines)
        for (const char* pszCaption :
             {"Production Date=", "Version Base Card=", "PCB Base Card=", "Modules=", "Channels="})
            if (sLine.startsWith(QLatin1String(pszCaption)))
                asPicked << sLine;
    QCOMPARE(asPicked, asExpected);
}

void TestInfoTreeRows::propertyOrder_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<bool>("bRemote");
    QTest::addColumn<int>("lFeatures");
    QTest::addColumn<QStringList>("asCaptions");

    // Every case starts with these nine rows; the rows that follow depend on the series, the
    // remote flag and the feature bits.
    const QStringList asHead{
        "handle name",      "on-board Memory", "max Sampling Rate",       "Quarz 1",
        "Quarz 2",          "Production Date", "Installed Card Features", "Installed Extended Card Features",
        "Version Base Card"};
    QTest::newRow("Cyr local") << 0x74450 << false << 0 << asHead + QStringList{"PCB Base Card",
                                                                                "Modules",
                                                                                "Channels",
                                                                                "Ext Trig 0 Features",
                                                                                "Ext Trig 1 Features",
                                                                                "Ext Clock 0 Features",
                                                                                "Firmware versions",
                                                                                "Module Information",
                                                                                "Allocated Continuous Memory",
                                                                                "Physical Location"};
    QTest::newRow("Ark local has no PCB row")
        << 0x30221 << false << 0
        << asHead +
               QStringList{
                   "Modules",           "Channels",           "Ext Trig 0 Features",         "Ext Clock 0 Features",
                   "Firmware versions", "Module Information", "Allocated Continuous Memory", "Physical Location"};
    // Bits 0x20 and 0x80000 add the star-hub row, captioned with the size 5 set below, and the
    // option-module row; a remote card still ends with "Physical Location".
    QTest::newRow("remote Eon with star-hub and option module") << 0x96631 << true << (0x20 | 0x80000)
                                                                << asHead + QStringList{"PCB Base Card",
                                                                                        "Modules",
                                                                                        "Channels",
                                                                                        "Ext Trig 0 Features",
                                                                                        "Ext Trig 1 Features",
                                                                                        "Ext Trig 2 Features",
                                                                                        "Ext Trig 3 Features",
                                                                                        "Ext Clock 0 Features",
                                                                                        "Firmware versions",
                                                                                        "Module Information",
                                                                                        "Star-Hub 5 Cards",
                                                                                        "Installed Option-Module",
                                                                                        "Allocated Continuous Memory",
                                                                                        "Physical Location"};
}

void TestInfoTreeRows::propertyOrder()
{
    QFETCH(int, lCardType);
    QFETCH(bool, bRemote);
    QFETCH(int, lFeatures);
    QFETCH(QStringList, asCaptions);
    CardInfo oCard = oCardOf(lCardType);
    oCard.bRemote = bRemote;
    oCard.lFeatures = lFeatures;
    // bStarhub follows feature bits 0x20 and 0x40, the bits that cardFeatures names as star-hub
    // options.
    oCard.bStarhub = (lFeatures & 0x60) != 0;
    oCard.lStarhubSize = 5;
    const std::vector<InfoRow> aoRows = InfoTreeRows::aoCardRows(oCard);
    QCOMPARE(asCaptionsOf(aoRows), asCaptions);
    // Only the first row, the handle name row, is checked for its tooltip.
    QCOMPARE(aoRows[0].sToolTip, QStringLiteral("Use this string for vdaq_hOpen() to open the card."));
}

void TestInfoTreeRows::moduleInformation_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<int>("lFunctionType");
    QTest::addColumn<QStringList>("asExpected");

    // Version 0x00010002 shows as 1.2, and 1700000000 s is shown as 14.11.2023 22:13, its UTC
    // time; only range 1 has offset limits set, so only it gets an offset row.
    QTest::newRow("analog input") << 0x74450 << 1
                                  << QStringList{"Module Information=",
                                                 "  Version Module=1.2",
                                                 "  PCB Module=5",
                                                 "  Resolution=16 Bit",
                                                 "  Calibration Date (Factory)=14.11.2023 22:13",
                                                 "  Analog Input Paths=",
                                                 "    Analog Path 0=",
                                                 "      Input Ranges=",
                                                 "        Range 0=-200 mV to 200 mV",
                                                 "        Range 1=-1000 mV to 1000 mV",
                                                 "      Programmable Offsets=",
                                                 "        Range 1=-100 % to 100 %",
                                                 "      Analog Input Features=",
                                                 "        Termination=50 Ohm",
                                                 "        Coupling=DC"};
    // Function type 2 lists lAoFeatures 0x2 | 0x80 | 0xC00 as three rows, with the factory
    // calibration date inside the output features.
    QTest::newRow("analog output") << 0x96631 << 2
                                   << QStringList{"Module Information=",
                                                  "  Version Module=1.2",
                                                  "  PCB Module=5",
                                                  "  Resolution=16 Bit",
                                                  "  Analog Output Features=",
                                                  "    Output Type=differential",
                                                  "    Stop Level=programmable",
                                                  "    On-board calibration=offset + gain",
                                                  "    Calibration Date=14.11.2023 22:13"};
    // On the older series, a digital input module has no PCB row; lDiFeatures 0x9 gives two rows,
    // and the threshold limits set in the test are shown in mV.
    QTest::newRow("digital input on older series") << 0x30221 << 4
                                                   << QStringList{"Module Information=",
                                                                  "  Version Module=1.2",
                                                                  "  Digital Input Features=",
                                                                  "    Termination=available",
                                                                  "    Individual pulsewidth=available",
                                                                  "    Programmable Threshold=-500 mV to 4000 mV"};
    // A digital output module lists only its version and PCB.
    QTest::newRow("digital output") << 0x74450 << 8
                                    << QStringList{"Module Information=", "  Version Module=1.2", "  PCB Module=5"};
}

void TestInfoTreeRows::moduleInformation()
{
    QFETCH(int, lCardType);
    QFETCH(int, lFunctionType);
    QFETCH(QStringList, asExpected);
    // One record is filled with every kind of module data; lFunctionType decides which part ends
    // up in the rows.
    CardInfo oCard = oCardOf(lCardType);
    oCard.lFunctionType = lFunctionType;
    oCard.lFwVersionCtrl = 0x00010002;
    oCard.lModulePcb = 5;
    oCard.lResolution = 16;
    oCard.llCalibDateFactory = 1700000000;
    oCard.lAoFeatures = 0x2 | 0x80 | 0xC00;
    oCard.lDiFeatures = 0x9;
    oCard.lDiThresholdMin = -500;
    oCard.lDiThresholdMax = 4000;
    oCard.lPaths = 1;
    oCard.aoPath[0].lRanges = 2;
    // These path features, 0x10000 | 0x40, give the "50 Ohm" and "DC" rows, as in the analog input
    // feature rows.
    oCard.aoPath[0].lFeatures = 0x10000 | 0x40;
    oCard.aoPath[0].alRangeMin[0] = -200;
    oCard.aoPath[0].alRangeMax[0] = 200;
    oCard.aoPath[0].alRangeMin[1] = -1000;
    oCard.aoPath[0].alRangeMax[1] = 1000;
    oCard.aoPath[0].alOffsetMin[1] = -100;
    oCard.aoPath[0].alOffsetMax[1] = 100;
    QCOMPARE(asRowLines(InfoTreeRows::oModuleInformation(oCard)), asExpected);
}

void TestInfoTreeRows::starhubRows_data()
{
    QTest::addColumn<int>("lSize");
    QTest::addColumn<int>("lError");
    QTest::addColumn<QStringList>("asExpected");

    // The caption counts lStarhubSize, 0x00010004 shows as version 1.4, and each slot with a
    // member shows as "Idx <member> on connector <connector>".
    QTest::newRow("two members") << 2 << 0
                                 << QStringList{"Star-Hub 2 Cards=", "  Extension Module=3", "  Version=1.4",
                                                "  Star-Hub 0=Idx 1 on connector 0",
                                                "  Star-Hub 1=Idx 0 on connector 4"};
    // A nonzero error replaces the member rows with a separate top-level "Starhub Error" row after
    // the group.
    QTest::newRow("probe failed") << 5 << 17
                                  << QStringList{"Star-Hub 5 Cards=", "  Extension Module=3", "  Version=1.4",
                                                 "Starhub Error=sync failed"};
    // A size of 1000 is cut to the slots, and only the two slots with members are listed.
    QTest::newRow("size beyond the slots is cut")
        << 1000 << 0
        << QStringList{"Star-Hub 1000 Cards=", "  Extension Module=3", "  Version=1.4",
                       "  Star-Hub 0=Idx 1 on connector 0", "  Star-Hub 1=Idx 0 on connector 4"};
    // A negative size lists no members, but the caption still shows -3.
    QTest::newRow("negative size") << -3 << 0
                                   << QStringList{"Star-Hub -3 Cards=", "  Extension Module=3", "  Version=1.4"};
}

void TestInfoTreeRows::starhubRows()
{
    QFETCH(int, lSize);
    QFETCH(int, lError);
    QFETCH(QStringList, asExpected);
    CardInfo oCard = oCardOf(0x74450);
    oCard.bStarhub = true;
    oCard.lStarhubSize = lSize;
    oCard.lStarhubError = lError;
    vSetCardText(oCard.szStarhubError, "sync failed");
    oCard.lStarhubModule = 3;
    oCard.lStarhubModuleVersion = 0x00010004;
    // All slots are reset to -1 before two members are set, so only slots 0 and 1 hold members.
    for (int l = 0; l < CARDINFO_MAX_STARHUB; ++l)
        oCard.lStarhubMember[l] = oCard.lStarhubConnector[l] = -1;
    oCard.lStarhubMember[0] = 1;
    oCard.lStarhubConnector[0] = 0;
    oCard.lStarhubMember[1] = 0;
    oCard.lStarhubConnector[1] = 4;
    QCOMPARE(asRowLines(InfoTreeRows::aoStarhubRows(oCard)), asExpected);
    oCard.bStarhub = false;
    // Without bStarhub the function returns no rows, whatever the other star-hub fields hold.
    QVERIFY(InfoTreeRows::aoStarhubRows(oCard).empty());
}

void TestInfoTreeRows::optionModule_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<int>("lFeatures");
    QTest::addColumn<QString>("sModule"); // empty: no row

    QTest::newRow("none") << 0x96631 << 0x1 << "";
    // Bit 0x40000 names SMB connectors on 0x96631, SMA on 0x74450 and "Unknown" on 0xA2223; bit
    // 0x80000 names the FX2 connector.
    QTest::newRow("SMB on Eon") << 0x96631 << 0x40000 << "Digitaloption with SMB connectors";
    QTest::newRow("SMA on Cyr") << 0x74450 << 0x40000 << "Digitaloption with SMA connectors";
    QTest::newRow("FX2") << 0x96631 << 0x80000 << "Digitaloption with FX2 connector";
    QTest::newRow("other series") << 0xA2223 << 0x40000 << "Unknown";
}

void TestInfoTreeRows::optionModule()
{
    QFETCH(int, lCardType);
    QFETCH(int, lFeatures);
    QFETCH(QString, sModule);
    CardInfo oCard = oCardOf(lCardType);
    oCard.lFeatures = lFeatures;
    // 0x00020001 shows as "Version=2.1" in every shown row.
    oCard.lOptionModuleVersion = 0x00020001;
    InfoRow oRow;
    const bool bShown = InfoTreeRows::bOptionModuleRow(oCard, oRow);
    QCOMPARE(bShown, !sModule.isEmpty());
    if (bShown)
        QCOMPARE(asRowLines(oRow), (QStringList{"Installed Option-Module=" + sModule, "  Version=2.1"}));
}

void TestInfoTreeRows::physicalLocation_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<bool>("bRemote");
    QTest::addColumn<QStringList>("asCaptions");

    const QStringList asPcie{"Bus No",
                             "Device No",
                             "PCI Express Generation",
                             "PCI Express Lanes",
                             "PCI Express Payload",
                             "PCI Express Max Read Request Size",
                             "PCI Express Read Completion Boundary"};
    // Older PCI types list only the bus and device, express types add five PCI Express rows, and
    // 0x82211 also gets a PXI slot row.
    QTest::newRow("Ark PCI") << 0x30221 << false << QStringList{"Bus No", "Device No"};
    QTest::newRow("Ark-Exp") << 0x44011 << false << asPcie;
    QTest::newRow("Bex PCI") << 0x53021 << false << QStringList{"Bus No", "Device No"};
    QTest::newRow("Bex-Exp") << 0x63021 << false << asPcie;
    QTest::newRow("Cyr") << 0x74450 << false << asPcie;
    QTest::newRow("Dax with PXI slot") << 0x82211 << false << asPcie + QStringList{"PXI chassis slot number"};
    QTest::newRow("Fyn") << 0xA2223 << false << asPcie;
    QTest::newRow("unknown") << 0x0B1234 << false << QStringList{"Bus No", "Device No"};
    // A remote card lists only its VISA row, even for the 0x82211 type that gets a PXI row
    // locally.
    QTest::newRow("remote") << 0x82211 << true << QStringList{"VISA"};
}

void TestInfoTreeRows::physicalLocation()
{
    QFETCH(int, lCardType);
    QFETCH(bool, bRemote);
    QFETCH(QStringList, asCaptions);
    CardInfo oCard = oCardOf(lCardType);
    oCard.bRemote = bRemote;
    // Only the captions of the children are compared.
    QCOMPARE(asChildCaptions(InfoTreeRows::oPhysicalLocation(oCard)), asCaptions);
}

void TestInfoTreeRows::calibrationDates_data()
{
    QTest::addColumn<qlonglong>("llSeconds");
    QTest::addColumn<QString>("sShown"); // empty: no row

    // 0 seconds means no onboard date row at all.
    QTest::newRow("none") << 0LL << "";
    QTest::newRow("typical") << 1700000000LL << "14.11.2023 22:13";
    // Times before the epoch still format: -60 s is one minute before 1970.
    QTest::newRow("before the epoch") << -60LL << "31.12.1969 23:59";
    // 253402300799 is the last second of 9999 and still formats; one second more, and both 64-bit
    // extremes, give "invalid".
    QTest::newRow("last valid") << 253402300799LL << "31.12.9999 23:59";
    QTest::newRow("beyond year 9999") << 253402300800LL << "invalid";
    QTest::newRow("huge") << std::numeric_limits<qlonglong>::max() << "invalid";
    QTest::newRow("most negative") << std::numeric_limits<qlonglong>::min() << "invalid";
}

void TestInfoTreeRows::calibrationDates()
{
    QFETCH(qlonglong, llSeconds);
    QFETCH(QString, sShown);
    CardInfo oCard = oCardOf(0x74450);
    // The function type is set to analog input so the module rows include the onboard calibration
    // date.
    oCard.lFunctionType = FUNCTION_ANALOG_IN;
    oCard.llCalibDateOnboard = llSeconds;
    const QStringList asLines = asRowLines(InfoTreeRows::oModuleInformation(oCard));
    // Lines are filtered by caption substring, so at most the single onboard date row remains.
    const QStringList asDates = asLines.filter(QStringLiteral("Calibration Date (Onboard)"));
    if (sShown.isEmpty())
        QVERIFY(asDates.isEmpty());
    else
        QCOMPARE(asDates, QStringList{"  Calibration Date (Onboard)=" + sShown});
}

void TestInfoTreeRows::badTextsStayInTheirFields()
{
    // Fields filled to the last byte without terminator still show only
    // their own bytes.
    CardInfo oCard = oCardOf(0x74450);
    oCard.bOpenError = true;
    // Every byte of both fields is filled, with no terminator anywhere.
    std::memset(oCard.szStatus, 'e', sizeof oCard.szStatus);
    std::memset(oCard.pszVISA, 'v', sizeof oCard.pszVISA);
    const InfoRow oStatus = InfoTreeRows::oStatusRow(oCard);
    // The status value is exactly CARDINFO_STATUS_LEN characters long, so reading stops at the end
    // of szStatus.
    QCOMPARE(oStatus.sValue, QString(CARDINFO_STATUS_LEN, QLatin1Char('e')));

    oCard.bOpenError = false;
    oCard.bRemote = true;
    const InfoRow oLocation = InfoTreeRows::oPhysicalLocation(oCard);
    // A remote card's first location child is VISA, and its value stops at CARDINFO_NAME_LEN
    // characters.
    QCOMPARE(oLocation.aoChildren[0].sValue, QString(CARDINFO_NAME_LEN, QLatin1Char('v')));

    // vSetCardText cuts and terminates.
    vSetCardText(oCard.szStatus, QByteArray(500, 'x'));
    // 500 bytes are cut to one less than the field size, leaving room for the terminator.
    QCOMPARE(qstrlen(oCard.szStatus), uint(CARDINFO_STATUS_LEN - 1));
}

// No application object is created; the tests only build row data.
QTEST_APPLESS_MAIN(TestInfoTreeRows)
#include "test_info_tree_rows.moc"
