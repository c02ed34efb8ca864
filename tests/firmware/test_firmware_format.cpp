// The .sfw readers: layout, scrambling and checksum, the two formats, the
// error codes, hostile files, and agreement of the three readers.
#include <cstring>
#include <vector>

#include <QFile>
#include <QtTest>

#include <sys/stat.h>

#include "SfwFiles.h"
#include "SfwWriter.h"
#include "TestPaths.h"
#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareHeader.h"
#include "control/firmware/format/FirmwareImage.h"

Q_DECLARE_METATYPE(FirmwareHeader)

namespace {

constexpr int kAnyError = -1;

QByteArray le(uint32_t dw)
{
    QByteArray ba(4, '\0');
    for (int i = 0; i < 4; ++i)
        ba[i] = static_cast<char>(dw >> (8 * i));
    return ba;
}

QByteArray identifier(const char* psz)
{
    QByteArray ba(psz);
    ba.resize(21);
    for (int i = static_cast<int>(std::strlen(psz)); i < 21; ++i)
        ba[i] = '\0';
    return ba;
}

bool matches(uint32_t dwResult, int lExpected)
{
    return lExpected == kAnyError ? dwResult != FW_OK : dwResult == static_cast<uint32_t>(lExpected);
}

// Expected results when one word of a file is changed, word by word after the
// identifier: the header readers see only the header stream and its checksum.
struct WordKind
{
    int lHeader;
    int lLoad;
};

std::vector<WordKind> wordKinds(const SfwWriter& w, const std::vector<uint32_t>& adwValueWords,
                                const std::vector<SfwRecord>& aRecords)
{
    std::vector<WordKind> a;
    const size_t dwHeaderWords = (w.headerChecksumOffset() - 21) / 4;
    for (size_t i = 0; i < dwHeaderWords; ++i) {
        const bool bValue = std::find(adwValueWords.begin(), adwValueWords.end(), i) != adwValueWords.end();
        a.push_back(bValue ? WordKind{4, 4} : WordKind{kAnyError, kAnyError});
    }
    a.push_back({4, 4}); // header checksum
    for (const SfwRecord& r : aRecords) {
        for (int i = 0; i < 4; ++i)
            a.push_back({0, kAnyError});
        const uint64_t qwVectorWords =
            IspRecord::totalWordsFor((r.bDataOut ? 4u : 0u) << 16 | (r.bExpected ? 2u : 0u) << 16 |
                                         (r.bMask ? 1u : 0u) << 16,
                                     r.dwBitLength) -
            4;
        for (uint64_t i = 0; i < qwVectorWords; ++i)
            a.push_back({0, 4});
    }
    a.push_back({0, 4}); // final checksum
    return a;
}

} // namespace

class tst_FirmwareFormat : public QObject
{
    Q_OBJECT

private slots:
    void scramblingMatchesKnownBytes();
    void emptyTaggedHeaderKeepsPresets();
    void fixedFormatLeavesMinimumVersions();
    void identifiers_data();
    void identifiers();
    void shortFiles_data();
    void shortFiles();
    void anyChangedWord_data();
    void anyChangedWord();
    void unknownTags_data();
    void unknownTags();
    void hostileFiles_data();
    void hostileFiles();
    void recordCountAboveLimit();
    void tagTableLimit();
    void readersAgree_data();
    void readersAgree();
    void recordsAsWritten();
    void findFirmwareItem_data();
    void findFirmwareItem();
    void loadReplacesAndReleases();
    void pathsThatAreNotFiles();
    void errorTexts_data();
    void errorTexts();
    void errorTextFitsBuffer();
};

// Bytes worked out by hand: the first word uses the seed as key, the second
// the seed rotated right by 3 bits; the checksum word is plain.
void tst_FirmwareFormat::scramblingMatchesKnownBytes()
{
    const uint32_t dwKey0 = 0x5A3C9E71u;
    const uint32_t dwKey1 = 0x2B4793CEu;

    SfwWriter empty(SfwWriter::Tagged);
    const QByteArray baEmpty = identifier("VeltronaFirmwareUU") + le(FW_TAG_END ^ dwKey0) +
                               le(0xC41B7D26u ^ FW_TAG_END) + le(0xC41B7D26u ^ FW_TAG_END);
    QCOMPARE(SfwFiles::bytes(empty), baEmpty);
    QCOMPARE(SfwFiles::readAll(baEmpty).dwLoad, uint32_t(FW_OK));

    // Tag 3 with no data words: tag, count 0, end tag.
    const uint32_t dwKey2 = (dwKey1 >> 3) | (dwKey1 << 29);
    const uint32_t dwSum = 0xC41B7D26u ^ 3u ^ 0u ^ FW_TAG_END;
    const QByteArray baTag = identifier("VeltronaFirmwareUU") + le(3u ^ dwKey0) + le(0u ^ dwKey1) +
                             le(FW_TAG_END ^ dwKey2) + le(dwSum) + le(dwSum);
    SfwWriter tag(SfwWriter::Tagged);
    tag.addTag(FW_TAG_VERSION_WORD, {});
    QCOMPARE(SfwFiles::bytes(tag), baTag);
    const SfwReadResult r = SfwFiles::readAll(baTag);
    QCOMPARE(r.dwRead, uint32_t(FW_OK));
    QCOMPARE(r.dwParse, uint32_t(FW_OK));
    QCOMPARE(r.dwLoad, uint32_t(FW_OK));
}

void tst_FirmwareFormat::emptyTaggedHeaderKeepsPresets()
{
    const SfwReadResult r = SfwFiles::readAll(SfwFiles::bytes(SfwWriter(SfwWriter::Tagged)), 0xA5A5A5A5u);
    QCOMPARE(r.dwRead, uint32_t(FW_OK));
    QCOMPARE(r.dwParse, uint32_t(FW_OK));
    QCOMPARE(r.dwLoad, uint32_t(FW_OK));
    QCOMPARE(r.fromRead.dwVersionWord, 0xA5A5A5A5u);
    QVERIFY(SfwFiles::sameHeaders(r));
}

void tst_FirmwareFormat::fixedFormatLeavesMinimumVersions()
{
    SfwWriter w(SfwWriter::Fixed);
    w.setTargetDevice(0xFFFFFFFFu);
    w.setFirmwareType(1);
    w.setVersionWord(0x12345678u);
    const QByteArray ba = SfwFiles::bytes(w);
    for (uint32_t dwPreset : {0u, 77u}) {
        FirmwareHeader h{dwPreset, dwPreset, dwPreset, dwPreset, dwPreset};
        QCOMPARE(parseFirmwareHeader(reinterpret_cast<const unsigned char*>(ba.constData()), size_t(ba.size()), h),
                 uint32_t(FW_OK));
        QCOMPARE(h.dwTargetDevice, 0xFFFFFFFFu);
        QCOMPARE(h.dwFirmwareType, 1u);
        QCOMPARE(h.dwVersionWord, 0x12345678u);
        QCOMPARE(h.dwMinDriverVersion, dwPreset);
        QCOMPARE(h.dwMinBaseFirmware, dwPreset);
    }
    QVERIFY(SfwFiles::sameHeaders(SfwFiles::readAll(ba)));
}

void tst_FirmwareFormat::identifiers_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<int>("format");
    QTest::addColumn<uint>("result");
    QTest::newRow("tagged") << QByteArray("VeltronaFirmwareUU") << 2 << uint(FW_OK);
    QTest::newRow("fixed") << QByteArray("Veltrona FirmwareXX") << 1 << uint(FW_OK);
    QTest::newRow("bytes after the NUL carry nothing") << QByteArray("VeltronaFirmwareUU\0ab", 21) << 2 << uint(FW_OK);
    QTest::newRow("byte 20 counts as NUL") << QByteArray("Veltrona FirmwareXX\0Z", 21) << 1 << uint(FW_OK);
    QTest::newRow("longer text") << QByteArray("Veltrona FirmwareXXA") << 1 << uint(FW_ERR_WRONG_FILE_TYPE);
    QTest::newRow("tagged text, fixed blank") << QByteArray("Veltrona FirmwareUU") << 2 << uint(FW_ERR_WRONG_FILE_TYPE);
    QTest::newRow("case differs") << QByteArray("veltronaFirmwareUU") << 2 << uint(FW_ERR_WRONG_FILE_TYPE);
    QTest::newRow("empty") << QByteArray() << 2 << uint(FW_ERR_WRONG_FILE_TYPE);
}

void tst_FirmwareFormat::identifiers()
{
    QFETCH(QByteArray, id);
    QFETCH(int, format);
    QFETCH(uint, result);
    SfwWriter w(format == 1 ? SfwWriter::Fixed : SfwWriter::Tagged);
    w.setIdentifier(id.toStdString());
    QByteArray ba = SfwFiles::bytes(w);
    ba.replace(0, 21, (id + QByteArray(21, '\0')).left(21));
    const SfwReadResult r = SfwFiles::readAll(ba);
    QCOMPARE(r.dwRead, uint32_t(result));
    QCOMPARE(r.dwParse, uint32_t(result));
    QCOMPARE(r.dwLoad, uint32_t(result));
}

void tst_FirmwareFormat::shortFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<uint>("header");
    QTest::addColumn<uint>("load");

    const QByteArray baTagged = SfwFiles::bytes(SfwFiles::taggedWithRecords());
    const QByteArray baFixed = SfwFiles::bytes(SfwFiles::fixedWithRecords());
    const int lTaggedHeaderEnd = int(SfwFiles::taggedWithRecords().headerChecksumOffset()) + 4;
    const int lFixedHeaderEnd = int(SfwFiles::fixedWithRecords().headerChecksumOffset()) + 4;

    QTest::newRow("empty file") << QByteArray() << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    QTest::newRow("20 bytes") << baTagged.left(20) << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    QTest::newRow("identifier only") << baTagged.left(21) << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    QTest::newRow("identifier and 3 bytes") << baTagged.left(24) << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    for (int lEnd = 25; lEnd < lTaggedHeaderEnd; lEnd += 4)
        QTest::addRow("tagged header cut at %d", lEnd)
            << baTagged.left(lEnd) << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    QTest::newRow("tagged header checksum cut")
        << baTagged.left(lTaggedHeaderEnd - 1) << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    for (int lEnd = 25; lEnd < lFixedHeaderEnd; lEnd += 4)
        QTest::addRow("fixed header cut at %d", lEnd)
            << baFixed.left(lEnd) << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    QTest::newRow("tagged records cut") << baTagged.left(lTaggedHeaderEnd + 20) << uint(FW_OK)
                                        << uint(FW_ERR_FILE_READ);
    QTest::newRow("tagged final checksum missing")
        << baTagged.left(baTagged.size() - 4) << uint(FW_OK) << uint(FW_ERR_FILE_READ);
    QTest::newRow("fixed final checksum cut")
        << baFixed.left(baFixed.size() - 1) << uint(FW_OK) << uint(FW_ERR_FILE_READ);
    QTest::newRow("trailing bytes are ignored") << baFixed + QByteArray("xyz") << uint(FW_OK) << uint(FW_OK);
}

void tst_FirmwareFormat::shortFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(uint, header);
    QFETCH(uint, load);
    const SfwReadResult r = SfwFiles::readAll(file);
    QCOMPARE(r.dwRead, uint32_t(header));
    QCOMPARE(r.dwParse, uint32_t(header));
    QCOMPARE(r.dwLoad, uint32_t(load));
}

void tst_FirmwareFormat::anyChangedWord_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("load");

    struct Case
    {
        const char* pszName;
        SfwWriter writer;
        std::vector<uint32_t> adwValueWords; // header stream words that only carry a value
        std::vector<SfwRecord> aRecords;
    };
    std::vector<SfwRecord> aTaggedRecords;
    for (uint32_t i = 0; i < 9; ++i)
        aTaggedRecords.push_back(SfwWriter::sampleRecord(i));
    for (uint32_t i = 0; i < 3; ++i)
        aTaggedRecords.push_back(SfwWriter::sampleRecord(100 + i));
    std::vector<SfwRecord> aFixedRecords;
    for (uint32_t i = 0; i < 10; ++i)
        aFixedRecords.push_back(SfwWriter::sampleRecord(i));
    for (uint32_t i = 0; i < 2; ++i)
        aFixedRecords.push_back(SfwWriter::sampleRecord(50 + i));
    const Case aCases[] = {
        // tag, count, value for tags 1, 2, 3, 6, 7; then tags 4 and 5 with their counts
        {"tagged", SfwFiles::taggedWithRecords(), {2, 5, 8, 11, 14}, aTaggedRecords},
        // the record counts are checksummed but not used by the header readers
        {"fixed", SfwFiles::fixedWithRecords(), {0, 1, 2}, aFixedRecords},
    };
    for (const Case& c : aCases) {
        const QByteArray ba = SfwFiles::bytes(c.writer);
        std::vector<WordKind> aKinds = wordKinds(c.writer, c.adwValueWords, c.aRecords);
        if (c.writer.format() == SfwWriter::Fixed) {
            aKinds[3].lHeader = 4; // counts: checksum error for the header readers
            aKinds[4].lHeader = 4;
        }
        QCOMPARE(int(aKinds.size()), (ba.size() - 21) / 4);
        for (int lPos = 21; lPos < ba.size(); ++lPos) {
            const WordKind k = aKinds[size_t(lPos - 21) / 4];
            for (char cFlip : {char(0x01), char(0x80)}) {
                QByteArray baChanged = ba;
                baChanged[lPos] = char(baChanged[lPos] ^ cFlip);
                QTest::addRow("%s byte %d ^%02x", c.pszName, lPos, uint(uchar(cFlip)))
                    << baChanged << k.lHeader << k.lLoad;
            }
        }
    }
}

void tst_FirmwareFormat::anyChangedWord()
{
    QFETCH(QByteArray, file);
    QFETCH(int, header);
    QFETCH(int, load);
    const SfwReadResult r = SfwFiles::readAll(file);
    QVERIFY2(matches(r.dwRead, header), QByteArray::number(r.dwRead));
    QCOMPARE(r.dwParse, r.dwRead);
    QVERIFY2(matches(r.dwLoad, load), QByteArray::number(r.dwLoad));
}

void tst_FirmwareFormat::unknownTags_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<uint>("result");
    QTest::addColumn<uint>("versionWord");

    auto make = [](auto build) {
        SfwWriter w(SfwWriter::Tagged);
        build(w);
        return SfwFiles::bytes(w);
    };
    // The unknown tag's count is read as the next tag: count 3 is taken as
    // the VersionWord tag.
    QTest::newRow("unknown tag, stream goes on") << make([](SfwWriter& w) {
        w.addHeaderWord(8);
        w.addHeaderWord(FW_TAG_VERSION_WORD);
        w.addHeaderWord(1);
        w.addHeaderWord(0x00070000u);
    }) << uint(FW_ERR_UNKNOWN_TAG) << 0x00070000u;
    QTest::newRow("tag 0") << make([](SfwWriter& w) { w.addHeaderWord(0); }) << uint(FW_ERR_UNKNOWN_TAG) << 0u;
    QTest::newRow("unknown tag, then a short file") << make([](SfwWriter& w) {
                                                           w.addHeaderWord(99);
                                                           w.setEndTag(false);
                                                       }).left(21 + 4)
                                                    << uint(FW_ERR_FILE_READ) << 0u;
    QByteArray baBadSum = make([](SfwWriter& w) { w.addHeaderWord(0xFFFFFFFFu); });
    baBadSum[baBadSum.size() - 8] = char(baBadSum[baBadSum.size() - 8] ^ 1);
    QTest::newRow("unknown tag, then a checksum error") << baBadSum << uint(FW_ERR_CHECKSUM) << 0u;
}

void tst_FirmwareFormat::unknownTags()
{
    QFETCH(QByteArray, file);
    QFETCH(uint, result);
    QFETCH(uint, versionWord);
    const SfwReadResult r = SfwFiles::readAll(file);
    QCOMPARE(r.dwRead, uint32_t(result));
    QCOMPARE(r.dwParse, uint32_t(result));
    QCOMPARE(r.dwLoad, uint32_t(result));
    if (result == FW_ERR_UNKNOWN_TAG) {
        QCOMPARE(r.fromRead.dwVersionWord, uint32_t(versionWord));
        QCOMPARE(r.fromParse.dwVersionWord, uint32_t(versionWord));
    }
}

// Counts and lengths far beyond the file: an error at once, no allocation
// the file cannot back (a test run under the sanitizers would catch one).
void tst_FirmwareFormat::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<uint>("header");
    QTest::addColumn<uint>("load");

    auto tagged = [](auto build) {
        SfwWriter w(SfwWriter::Tagged);
        build(w);
        return SfwFiles::bytes(w);
    };
    for (uint32_t dwCount : {0x40000000u, 0x80000000u, 0xFFFFFFFFu, 1000u}) {
        QTest::addRow("tag data count 0x%x", dwCount) << tagged([dwCount](SfwWriter& w) {
            w.addHeaderWord(FW_TAG_FIRMWARE_TYPE);
            w.addHeaderWord(dwCount);
            w.addHeaderWord(24);
        }) << uint(FW_ERR_FILE_READ) << uint(FW_ERR_FILE_READ);
    }
    for (uint32_t dwCount : {600001u, 0x40000000u, 0xFFFFFFFFu}) {
        QTest::addRow("tagged record count 0x%x", dwCount) << tagged([dwCount](SfwWriter& w) {
            w.addValue(FW_TAG_RECORD_COUNT_A, dwCount);
            w.addSampleRecords(SfwWriter::ListA, 4);
        }) << uint(FW_OK) << uint(FW_ERR_FILE_READ);
        SfwWriter fixed(SfwWriter::Fixed);
        fixed.setRecordCounts(3, dwCount);
        fixed.addSampleRecords(SfwWriter::ListA, 3);
        QTest::addRow("fixed record count B 0x%x", dwCount)
            << SfwFiles::bytes(fixed) << uint(FW_OK) << uint(FW_ERR_FILE_READ);
    }
    // A record header whose three vectors (3 x 2^27 words) are not in the
    // file: the writer cannot write them, so the flags are set afterwards in
    // the scrambled H2 word.
    SfwRecord head;
    head.dwCommand = 3;
    head.dwBitLength = 0xFFFFFFFFu;
    SfwWriter one(SfwWriter::Fixed);
    one.addRecord(SfwWriter::ListA, head);
    QByteArray ba = SfwFiles::bytes(one);
    const int lH2 = int(one.headerChecksumOffset()) + 4 + 8;
    ba[lH2 + 2] = char(ba[lH2 + 2] ^ 0x07);
    QTest::newRow("vector length beyond the file") << ba << uint(FW_OK) << uint(FW_ERR_FILE_READ);
}

void tst_FirmwareFormat::hostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(uint, header);
    QFETCH(uint, load);
    const SfwReadResult r = SfwFiles::readAll(file);
    QCOMPARE(r.dwRead, uint32_t(header));
    QCOMPARE(r.dwParse, uint32_t(header));
    QCOMPARE(r.dwLoad, uint32_t(load));
}

// A list holds 600,000 records; a file that really carries more is refused
// whole rather than loaded in part.
void tst_FirmwareFormat::recordCountAboveLimit()
{
    for (uint32_t dwCount : {FirmwareImage::kMaxRecords, FirmwareImage::kMaxRecords + 1}) {
        SfwWriter w(SfwWriter::Fixed);
        w.setTargetDevice(60);
        for (uint32_t i = 0; i < dwCount; ++i)
            w.addRecord(SfwWriter::ListB, SfwRecord());
        const QByteArray baPath = QFile::encodeName(SfwFiles::write(QStringLiteral("many.sfw"), SfwFiles::bytes(w)));
        FirmwareImage* pImage = nullptr;
        const uint32_t dwResult = loadFirmwareImage(baPath.constData(), pImage);
        if (dwCount <= FirmwareImage::kMaxRecords) {
            QCOMPARE(dwResult, uint32_t(FW_OK));
            QCOMPARE(pImage->dwRecordsB, dwCount);
            QCOMPARE(pImage->pRecordsB[dwCount - 1].command(), 0u);
        } else {
            QCOMPARE(dwResult, uint32_t(FW_ERR_STRUCTURE));
            QVERIFY(!pImage);
        }
        freeFirmwareImage(pImage);
    }
}

// The tag table holds 31 entries and the end entry.
void tst_FirmwareFormat::tagTableLimit()
{
    for (uint32_t dwEntries : {31u, 32u}) {
        SfwWriter w(SfwWriter::Tagged);
        for (uint32_t i = 0; i < dwEntries; ++i)
            w.addValue(FW_TAG_TARGET_DEVICE, i + 10);
        const SfwReadResult r = SfwFiles::readAll(SfwFiles::bytes(w));
        QCOMPARE(r.dwRead, uint32_t(FW_OK));
        QCOMPARE(r.fromRead.dwTargetDevice, 10u); // the first entry wins
        QCOMPARE(r.dwLoad, dwEntries == 31 ? uint32_t(FW_OK) : uint32_t(FW_ERR_STRUCTURE));
    }
}

void tst_FirmwareFormat::readersAgree_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<FirmwareHeader>("expected");

    QTest::newRow("tagged with records") << SfwFiles::bytes(SfwFiles::taggedWithRecords())
                                         << FirmwareHeader{60, 3, 0x03070200u, 9100, 0x50000};
    QTest::newRow("fixed with records") << SfwFiles::bytes(SfwFiles::fixedWithRecords())
                                        << FirmwareHeader{30, 2, 0x02040000u, 0, 0};
    {
        // Tags in any order, several data words, a repeated tag, empty entries.
        SfwWriter w(SfwWriter::Tagged);
        w.addTag(FW_TAG_MIN_BASE_FIRMWARE, {0x000C0000u, 1, 2, 3});
        w.addTag(FW_TAG_VERSION_WORD, {});
        w.addValue(FW_TAG_VERSION_WORD, 0x03E70000u);
        w.addValue(FW_TAG_VERSION_WORD, 0x00010000u);
        w.addTag(FW_TAG_RECORD_COUNT_A, {2, 99});
        w.addValue(FW_TAG_FIRMWARE_TYPE, 24);
        w.addValue(FW_TAG_MIN_DRIVER_VERSION, 0xFFFF);
        w.addSampleRecords(SfwWriter::ListA, 2);
        QTest::newRow("tagged, any order")
            << SfwFiles::bytes(w) << FirmwareHeader{0, 24, 0x03E70000u, 0xFFFF, 0x000C0000u};
    }
    {
        // Long enough that the vector path runs at several key phases.
        SfwWriter w(SfwWriter::Tagged);
        std::vector<uint32_t> adw(1000);
        for (size_t i = 0; i < adw.size(); ++i)
            adw[i] = uint32_t(i * 2654435761u);
        w.addTag(FW_TAG_TARGET_DEVICE, adw);
        w.addTag(FW_TAG_FIRMWARE_TYPE, std::vector<uint32_t>(37, 7));
        w.addValue(FW_TAG_VERSION_WORD, 0x00200000u);
        w.addSampleRecords(SfwWriter::ListA, 300);
        w.addSampleRecords(SfwWriter::ListB, 77, 9);
        QTest::newRow("tagged, long entries") << SfwFiles::bytes(w) << FirmwareHeader{0, 7, 0x00200000u, 0, 0};
    }
    {
        // Entries far larger than the header reader's read window, and a
        // value right behind them.
        SfwWriter w(SfwWriter::Tagged);
        w.addTag(FW_TAG_RECORD_COUNT_B, std::vector<uint32_t>(70001, 0));
        w.addTag(FW_TAG_MIN_DRIVER_VERSION, std::vector<uint32_t>(4097, 9));
        w.addValue(FW_TAG_VERSION_WORD, 0x01230000u);
        QTest::newRow("tagged, entries beyond the read window")
            << SfwFiles::bytes(w) << FirmwareHeader{0, 0, 0x01230000u, 9, 0};
    }
    {
        SfwWriter w(SfwWriter::Fixed);
        w.setTargetDevice(11);
        w.setFirmwareType(230);
        w.setVersionWord(0xE6050000u);
        w.addSampleRecords(SfwWriter::ListA, 1000);
        QTest::newRow("fixed, many records") << SfwFiles::bytes(w) << FirmwareHeader{11, 230, 0xE6050000u, 0, 0};
    }
}

void tst_FirmwareFormat::readersAgree()
{
    QFETCH(QByteArray, file);
    QFETCH(FirmwareHeader, expected);
    const SfwReadResult r = SfwFiles::readAll(file);
    QCOMPARE(r.dwRead, uint32_t(FW_OK));
    QCOMPARE(r.dwParse, uint32_t(FW_OK));
    QCOMPARE(r.dwLoad, uint32_t(FW_OK));
    QVERIFY(SfwFiles::sameHeaders(r));
    QVERIFY(std::memcmp(&r.fromRead, &expected, sizeof expected) == 0);
}

void tst_FirmwareFormat::recordsAsWritten()
{
    SfwRecord a;
    a.dwCommand = 0xABCD0003u; // bits above 15 carry nothing
    a.dwWaitCount = 123456;
    a.dwWaitCount2 = 0x12345; // only 16 bits fit
    a.dwBitLength = 70;       // three words
    a.bDataOut = a.bMask = true;
    a.adwDataOut = {1, 2};     // padded with a zero word
    a.adwMask = {7, 8, 9, 10}; // cut to three words
    SfwRecord b;
    b.dwCommand = 1;
    b.dwBitLength = 0;
    b.bExpected = true; // present, but no words
    SfwWriter w(SfwWriter::Tagged);
    w.addRecord(SfwWriter::ListA, a);
    w.addRecord(SfwWriter::ListB, b);
    w.addRecord(SfwWriter::ListB, a);

    const QByteArray baPath = QFile::encodeName(SfwFiles::write(QStringLiteral("records.sfw"), SfwFiles::bytes(w)));
    FirmwareImage* pImage = nullptr;
    QCOMPARE(loadFirmwareImage(baPath.constData(), pImage), uint32_t(FW_OK));
    QCOMPARE(pImage->lFormat, int32_t(FW_FORMAT_TAGGED));
    QCOMPARE(pImage->dwRecordsA, 1u);
    QCOMPARE(pImage->dwRecordsB, 2u);
    for (const IspRecord& r : {pImage->pRecordsA[0], pImage->pRecordsB[1]}) {
        QCOMPARE(r.command(), 3u);
        QCOMPARE(r.waitCount(), 123456u);
        QCOMPARE(r.waitCount2(), 0x2345u);
        QCOMPARE(r.flags(), 5u);
        QCOMPARE(r.bitLength(), 70u);
        QCOMPARE(r.vectorWords(), 3u);
        QVERIFY(r.dataOut() && r.mask() && !r.expected());
        QCOMPARE(std::vector<uint32_t>(r.dataOut(), r.dataOut() + 3), (std::vector<uint32_t>{1, 2, 0}));
        QCOMPARE(std::vector<uint32_t>(r.mask(), r.mask() + 3), (std::vector<uint32_t>{7, 8, 9}));
    }
    const IspRecord& empty = pImage->pRecordsB[0];
    QCOMPARE(empty.flags(), 2u);
    QVERIFY(!empty.expected());
    // The tagged format keeps its counts in the tag table, not in the fixed values.
    QCOMPARE(pImage->dwRecordCountA, 0u);
    QCOMPARE(*::findFirmwareItem(pImage, FW_TAG_RECORD_COUNT_B), 2u);
    freeFirmwareImage(pImage);
}

void tst_FirmwareFormat::findFirmwareItem_data()
{
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<uint>("tag");
    QTest::addColumn<bool>("present");
    QTest::addColumn<uint>("value");

    QTest::newRow("fixed target") << false << 1u << true << 30u;
    QTest::newRow("fixed type") << false << 2u << true << 2u;
    QTest::newRow("fixed version") << false << 3u << true << 0x02040000u;
    QTest::newRow("fixed count A") << false << 4u << true << 10u;
    QTest::newRow("fixed count B") << false << 5u << true << 2u;
    QTest::newRow("fixed min driver") << false << 6u << false << 0u;
    QTest::newRow("fixed tag 0") << false << 0u << false << 0u;
    QTest::newRow("tagged target") << true << 1u << true << 60u;
    QTest::newRow("tagged min base") << true << 7u << true << 0x50000u;
    QTest::newRow("tagged count B") << true << 5u << true << 3u;
    QTest::newRow("tagged unknown") << true << 8u << false << 0u;
    QTest::newRow("tagged end tag") << true << uint(FW_TAG_END) << false << 0u;
}

void tst_FirmwareFormat::findFirmwareItem()
{
    QFETCH(bool, tagged);
    QFETCH(uint, tag);
    QFETCH(bool, present);
    QFETCH(uint, value);
    const SfwWriter w = tagged ? SfwFiles::taggedWithRecords() : SfwFiles::fixedWithRecords();
    const QByteArray baPath = QFile::encodeName(SfwFiles::write(QStringLiteral("item.sfw"), SfwFiles::bytes(w)));
    FirmwareImage* pImage = nullptr;
    QCOMPARE(loadFirmwareImage(baPath.constData(), pImage), uint32_t(FW_OK));
    const uint32_t* pdw = ::findFirmwareItem(pImage, tag);
    QCOMPARE(pdw != nullptr, present);
    if (pdw)
        QCOMPARE(*pdw, uint32_t(value));
    freeFirmwareImage(pImage);
    QVERIFY(!::findFirmwareItem(nullptr, 1));
}

void tst_FirmwareFormat::loadReplacesAndReleases()
{
    const QByteArray baGood =
        QFile::encodeName(SfwFiles::write(QStringLiteral("good.sfw"), SfwFiles::bytes(SfwFiles::fixedWithRecords())));
    QByteArray baCorrupt = SfwFiles::bytes(SfwFiles::taggedWithRecords());
    baCorrupt[baCorrupt.size() - 1] = char(baCorrupt[baCorrupt.size() - 1] ^ 0x10);
    const QByteArray baBad = QFile::encodeName(SfwFiles::write(QStringLiteral("bad.sfw"), baCorrupt));

    FirmwareImage* pImage = nullptr;
    QCOMPARE(loadFirmwareImage(baGood.constData(), pImage), uint32_t(FW_OK));
    QCOMPARE(pImage->lFormat, int32_t(FW_FORMAT_FIXED));
    QCOMPARE(loadFirmwareImage(baGood.constData(), pImage), uint32_t(FW_OK)); // the old image goes
    QVERIFY(pImage);
    QCOMPARE(loadFirmwareImage(baBad.constData(), pImage), uint32_t(FW_ERR_CHECKSUM));
    QVERIFY(!pImage); // nothing partly loaded is handed out
    freeFirmwareImage(pImage);
    QVERIFY(!pImage);
}

void tst_FirmwareFormat::pathsThatAreNotFiles()
{
    const QString sFifo = TestPaths::tempDir() + QStringLiteral("/pipe.sfw");
    QCOMPARE(::mkfifo(QFile::encodeName(sFifo).constData(), 0600), 0);
    const QByteArray abaPaths[] = {QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/missing.sfw")),
                                   QFile::encodeName(TestPaths::tempDir()), QFile::encodeName(sFifo), QByteArray("")};
    for (const QByteArray& baPath : abaPaths) {
        FirmwareHeader h{};
        QCOMPARE(readFirmwareHeader(baPath.constData(), h), uint32_t(FW_ERR_FILE_NOT_FOUND));
        FirmwareImage* pImage = nullptr;
        QCOMPARE(loadFirmwareImage(baPath.constData(), pImage), uint32_t(FW_ERR_FILE_NOT_FOUND));
        QVERIFY(!pImage);
    }
    FirmwareHeader h{};
    QCOMPARE(readFirmwareHeader(nullptr, h), uint32_t(FW_ERR_FILE_NOT_FOUND));
    QCOMPARE(parseFirmwareHeader(nullptr, 100, h), uint32_t(FW_ERR_FILE_READ));
}

void tst_FirmwareFormat::errorTexts_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << "no error";
    QTest::newRow("1") << 1u << "file not found error";
    QTest::newRow("3") << 3u << "wrong file type (identifier not matching)";
    QTest::newRow("4") << 4u << "file corrupted (checksum error)";
    QTest::newRow("8") << 8u << "device id not matching";
    QTest::newRow("9") << 9u << "structure not valid (NULL)";
    QTest::newRow("10") << 10u << "bit compare error";
    QTest::newRow("11") << 11u << "wrong FW type for actual hardware";
    QTest::newRow("12") << 12u << "file read error";
    QTest::newRow("13") << 13u << "Unknown Error";
    QTest::newRow("huge") << 0xFFFFFFFFu << "Unknown Error";
}

void tst_FirmwareFormat::errorTexts()
{
    QFETCH(uint, code);
    QFETCH(QString, text);
    char sz[64];
    std::memset(sz, 'x', sizeof sz);
    QCOMPARE(firmwareErrorText(sz, sizeof sz, code), sz);
    QCOMPARE(QString::fromLatin1(sz), text);
}

// A text longer than the buffer is cut and still ends with a NUL.
void tst_FirmwareFormat::errorTextFitsBuffer()
{
    char sz[8];
    std::memset(sz, 'x', sizeof sz);
    firmwareErrorText(sz, 5, FW_ERR_CHECKSUM);
    QCOMPARE(QByteArray(sz), QByteArray("file"));
    QCOMPARE(sz[5], 'x');
    firmwareErrorText(sz, 1, FW_ERR_CHECKSUM);
    QCOMPARE(sz[0], '\0');
    QCOMPARE(firmwareErrorText(sz, 0, FW_ERR_CHECKSUM), sz);
}

QTEST_GUILESS_MAIN(tst_FirmwareFormat)
#include "test_firmware_format.moc"
