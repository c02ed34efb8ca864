/*
 * Models the firmware of cards in the current series. vInstall registers one process-wide check
 * that parses every image written to an image block. It refuses an image that is damaged or whose
 * firmware type does not fit the card. Blocks outside the card's series pass unchecked.
 * vOnCardBuilt fills the card's information blocks from its version registers. Blocks of parts
 * that have no version register answer ERR_NOT_FITTED. The image blocks get a hook that copies a
 * stored image's version into the matching register. The series and family tables, found from
 * bytes of the card type, supply the expected type codes, block sizes and markers.
 */
#include "SimFirmware.h"

#include "SimCard.h"
#include "SimRegisters.h"

#include <array>

namespace SimFirmware {

namespace {

// Start values of the descrambling key and the running checksum for every image.
constexpr uint32_t SCRAMBLE_SEED = 0x5A3C9E71u;
constexpr uint32_t CHECKSUM_SEED = 0xC41B7D26u;
// Word that ends the tag records of a tagged header.
constexpr uint32_t END_TAG = 0x12345678u;
// The identifier takes the first 21 bytes; header words start right after them.
constexpr int IDENTIFIER_BYTES = 21;
constexpr uint32_t MAX_TAG = 7;

// Version registers: their low 12 bits carry an image's version. REG_CONTROL_ACTIVE holds the
// whole version word of the Control image.
constexpr int32_t REG_CONTROL = 210000;
constexpr int32_t REG_CONTROL_ACTIVE = 210002;
constexpr int32_t REG_GOLDEN = 210001;
constexpr int32_t REG_MODULE_A = 210030;
constexpr int32_t REG_MODULE_B = 210031;
constexpr int32_t REG_EXTENSION = 210050;
constexpr int32_t REG_POWER = 210060;

// Firmware type codes of the images a family takes (0: the name has none).
struct FamilyTypes
{
    uint32_t dwSeriesGroup; // 7 for Cyr and Dax, 9 Eon, 10 Fyn
    // Compared with bits 8-15 of the card type.
    uint32_t dwFamilyByte;
    uint32_t dwControl;
    uint32_t dwModule;
    // Size and first word of a module information block.
    uint32_t dwModuleBytes;
    uint32_t dwModuleMarker;
};

// Searched in order by series group and family byte; the first match is used.
constexpr std::array<FamilyTypes, 11> FAMILIES{{
    {9, 0x59, 32, 0, 264, 1},
    {9, 0x65, 33, 0, 128, 1},
    {9, 0x75, 34, 275, 76, 2},
    {7, 0x22, 23, 0, 272, 3},
    {7, 0x23, 0, 0, 272, 3},
    {7, 0x44, 22, 0, 464, 2},
    {7, 0x66, 24, 0, 104, 1},
    {7, 0x77, 25, 277, 84, 2},
    {7, 0x96, 24, 0, 104, 1},
    {10, 0x33, 42, 0, 208, 1},
    {10, 0x63, 44, 0, 96, 1},
}};

// Per-series firmware type codes of the golden, power and extension images, plus the size and
// first word of the base block and the word put at offset 20 of the extension block.
struct SeriesTypes
{
    uint32_t dwSeriesGroup;
    uint32_t dwGolden;
    uint32_t dwPower;
    uint32_t dwExtension;
    uint32_t dwBaseBytes;
    uint32_t dwBaseMarker;
    uint32_t dwStarhubMarker;
};

constexpr std::array<SeriesTypes, 3> SERIES{{
    {7, 21, 20, 120, 188, 4, 1},
    {9, 31, 0, 130, 188, 2, 2},
    {10, 41, 0, 140, 244, 3, 2},
}};

constexpr uint32_t STARHUB_BYTES = 36;
// Module information block size used when the card's family is not in the table.
constexpr uint32_t UNKNOWN_MODULE_BYTES = 64;

// Takes the series from bits 16-23 of the card type. Series 8 folds into group 7, so both use the
// same table rows.
uint32_t dwSeriesGroup(uint32_t dwCardType)
{
    const uint32_t dwSeries = (dwCardType >> 16) & 0xFF;
    return dwSeries == 8 ? 7 : dwSeries;
}

// A null result means the card gets no firmware model and no image check.
const SeriesTypes* poSeriesTypes(uint32_t dwCardType)
{
    for (const SeriesTypes& o : SERIES)
        if (o.dwSeriesGroup == dwSeriesGroup(dwCardType))
            return &o;
    return nullptr;
}

// Both the series group and the family byte must match; a null result leaves family-dependent
// values at their fallbacks.
const FamilyTypes* poFamilyTypes(uint32_t dwCardType)
{
    for (const FamilyTypes& o : FAMILIES)
        if (o.dwSeriesGroup == dwSeriesGroup(dwCardType) && o.dwFamilyByte == ((dwCardType >> 8) & 0xFF))
            return &o;
    return nullptr;
}

// Register that reports the version of an image block, 0 for none.
int32_t lVersionRegister(uint32_t dwBlock)
{
    switch (dwBlock) {
    case CFG_FW_CONTROL:
        return REG_CONTROL;
    case CFG_FW_GOLDEN:
        return REG_GOLDEN;
    case CFG_FW_MODULE:
        return REG_MODULE_A;
    case CFG_FW_MODULE_B:
        return REG_MODULE_B;
    case CFG_FW_STARHUB:
        return REG_EXTENSION;
    case CFG_FW_POWER:
        return REG_POWER;
    default:
        return 0;
    }
}

// Words of a scrambled stream with its running key and checksum.
class WordReader
{
public:
    // Holds a reference to the array, not a copy, so the array must outlive the reader.
    explicit WordReader(const QByteArray& ba) : m_ba(ba) {}

    // Reads a little-endian word; if fewer than 4 bytes remain, returns false and leaves the
    // position where it was.
    bool bPlain(uint32_t& dw)
    {
        if (m_lPos + 4 > m_ba.size())
            return false;
        const auto* pby = reinterpret_cast<const unsigned char*>(m_ba.constData()) + m_lPos;
        dw = pby[0] | (uint32_t(pby[1]) << 8) | (uint32_t(pby[2]) << 16) | (uint32_t(pby[3]) << 24);
        m_lPos += 4;
        return true;
    }
    // XORs the word with the key, then rotates the key right by 3 bits and folds the result into
    // the checksum. Because the key moves on with every word, words must be read in stream order;
    // vSeek does not reset the key.
    bool bScrambled(uint32_t& dw)
    {
        if (!bPlain(dw))
            return false;
        dw ^= m_dwKey;
        m_dwKey = (m_dwKey >> 3) | (m_dwKey << 29);
        m_dwChecksum ^= dw;
        return true;
    }
    // Skipped words still advance the key and the checksum, so they count toward the checksum too.
    bool bSkip(uint64_t qwWords)
    {
        uint32_t dw = 0;
        for (uint64_t i = 0; i < qwWords; ++i)
            if (!bScrambled(dw))
                return false;
        return true;
    }
    uint32_t dwChecksum() const { return m_dwChecksum; }
    void vSeek(int lPos) { m_lPos = lPos; }
    // True only when every byte has been read; the image check uses it to reject trailing bytes.
    bool bAtEnd() const { return m_lPos == m_ba.size(); }

private:
    const QByteArray& m_ba;
    int m_lPos = 0;
    uint32_t m_dwKey = SCRAMBLE_SEED;
    uint32_t m_dwChecksum = CHECKSUM_SEED;
};

QByteArray baBlock(uint32_t dwBytes)
{
    return QByteArray(static_cast<int>(dwBytes), '\0');
}

// Stores the word little-endian; bytes that would land past the end of the block are dropped.
void vPut(QByteArray& ba, int lOffset, uint32_t dw)
{
    for (int i = 0; i < 4 && lOffset + i < ba.size(); ++i)
        ba[lOffset + i] = static_cast<char>((dw >> (8 * i)) & 0xFF);
}

// Error 518 with the block number as the value.
uint32_t dwNotFitted(uint32_t dwBlock, SimError& oError)
{
    return oError.dwSet(ERR_NOT_FITTED, 0, static_cast<int32_t>(dwBlock),
                        QStringLiteral("Configuration block %1: the part is not fitted on this card").arg(dwBlock));
}

} // namespace

// Checks the identifier, reads the header, then compares a plain checksum word with the running
// checksum. It then skips every record and checks a second checksum. The running value is never
// reset, so the second one covers the header as well as the records.
bool bParseImage(const QByteArray& baImage, ImageHeader& oHeader, QString& sError)
{
    if (baImage.size() < IDENTIFIER_BYTES) {
        sError = QStringLiteral("too short for a firmware file");
        return false;
    }
    // Only the first 20 bytes are compared, up to the first zero byte; byte 20 is skipped by the
    // seek that follows.
    const QByteArray baId = QByteArray(baImage.constData(), IDENTIFIER_BYTES - 1);
    const QByteArray baText = baId.left(baId.indexOf('\0') < 0 ? baId.size() : baId.indexOf('\0'));
    // The tagged identifier means a header of tag records; the other identifier means a fixed
    // layout.
    const bool bTagged = baText == "VeltronaFirmwareUU";
    if (!bTagged && baText != "Veltrona FirmwareXX") {
        sError = QStringLiteral("not a firmware file (identifier)");
        return false;
    }
    WordReader oReader(baImage);
    oReader.vSeek(IDENTIFIER_BYTES);
    uint32_t dwCountA = 0;
    uint32_t dwCountB = 0;
    bool bOk = true;
    if (!bTagged) {
        uint32_t dwTarget = 0;
        // Fixed layout: five words in order, namely a target word read only into dwTarget, then
        // the firmware type, the version word and the two record counts.
        bOk = oReader.bScrambled(dwTarget) && oReader.bScrambled(oHeader.dwFirmwareType) &&
              oReader.bScrambled(oHeader.dwVersionWord) && oReader.bScrambled(dwCountA) && oReader.bScrambled(dwCountB);
    } else {
        uint32_t dwTag = 0;
        bOk = oReader.bScrambled(dwTag);
        // Each record is a tag, a count and that many words. Only the first word of tags 2 to 5 is
        // kept. A tag of 0 or above 7, or data that ends early, marks the header as damaged.
        while (bOk && dwTag != END_TAG) {
            uint32_t dwCount = 0;
            uint32_t dwFirst = 0;
            if (dwTag == 0 || dwTag > MAX_TAG || !oReader.bScrambled(dwCount)) {
                bOk = false;
                break;
            }
            if (dwCount > 0) {
                // The first word is already read, so only the remaining dwCount - 1 words are
                // skipped.
                bOk = oReader.bScrambled(dwFirst) && oReader.bSkip(dwCount - 1);
                if (dwTag == 2)
                    oHeader.dwFirmwareType = dwFirst;
                else if (dwTag == 3)
                    oHeader.dwVersionWord = dwFirst;
                else if (dwTag == 4)
                    dwCountA = dwFirst;
                else if (dwTag == 5)
                    dwCountB = dwFirst;
            }
            bOk = bOk && oReader.bScrambled(dwTag);
        }
    }
    uint32_t dwStored = 0;
    if (!bOk || !oReader.bPlain(dwStored) || dwStored != oReader.dwChecksum()) {
        sError = QStringLiteral("header damaged (checksum or structure)");
        return false;
    }
    // The two counts are added in 64 bits so their sum cannot wrap around.
    for (uint64_t qwRecord = 0; qwRecord < uint64_t(dwCountA) + dwCountB; ++qwRecord) {
        uint32_t adwHead[4] = {};
        for (uint32_t& dw : adwHead)
            if (!oReader.bScrambled(dw)) {
                sError = QStringLiteral("records cut short");
                return false;
            }
        // Each record has 4 head words and then one vector per bit set among bits 16-18 of the
        // third word. Each vector is the fourth word's bit count rounded up to whole words.
        // Example: 100 bits with flags 0b101 give 2 vectors of 4 words, so 8 words are skipped.
        const uint64_t qwVectorWords = (uint64_t(adwHead[3]) + 31) >> 5;
        const uint32_t dwFlags = (adwHead[2] >> 16) & 7;
        const uint64_t qwVectors = (dwFlags & 1) + ((dwFlags >> 1) & 1) + ((dwFlags >> 2) & 1);
        if (!oReader.bSkip(qwVectors * qwVectorWords)) {
            sError = QStringLiteral("records cut short");
            return false;
        }
    }
    if (!oReader.bPlain(dwStored) || dwStored != oReader.dwChecksum() || !oReader.bAtEnd()) {
        sError = QStringLiteral("image damaged (final checksum or trailing bytes)");
        return false;
    }
    return true;
}

// A false result makes the write check accept the data unchecked. A card without a family entry
// expects type 0 for Control and module images.
bool bExpectedType(uint32_t dwCardType, uint32_t dwBlock, uint32_t& dwType)
{
    const SeriesTypes* poSeries = poSeriesTypes(dwCardType);
    if (!poSeries)
        return false;
    const FamilyTypes* poFamily = poFamilyTypes(dwCardType);
    switch (dwBlock) {
    case CFG_FW_CONTROL:
        dwType = poFamily ? poFamily->dwControl : 0;
        return true;
    case CFG_FW_GOLDEN:
        dwType = poSeries->dwGolden;
        return true;
    case CFG_FW_POWER:
        dwType = poSeries->dwPower;
        return true;
    case CFG_FW_STARHUB:
        dwType = poSeries->dwExtension;
        return true;
    case CFG_FW_MODULE:
    case CFG_FW_MODULE_B:
        dwType = poFamily ? poFamily->dwModule : 0;
        return true;
    default:
        return false;
    }
}

void vInstall()
{
    SimCard::vSetConfigWriteCheck([](SimCard& oCard, uint32_t dwBlock, const QByteArray& baData, QString& sError) {
        uint32_t dwExpected = 0;
        // Blocks that are not image blocks of the card's series are stored without any check.
        if (!bExpectedType(oCard.oSpec().dwType, dwBlock, dwExpected))
            return SimErr::OK;
        ImageHeader oHeader;
        QString sWhy;
        if (!bParseImage(baData, oHeader, sWhy)) {
            sError = QStringLiteral("Firmware image for block %1 rejected: %2").arg(dwBlock).arg(sWhy);
            return SimErr::CONFIG_ERROR;
        }
        // Only the firmware type is checked here; the version in the header is not.
        if (oHeader.dwFirmwareType != dwExpected) {
            sError = QStringLiteral("Firmware image for block %1 rejected: firmware type %2 does not fit this card "
                                    "(expects %3)")
                         .arg(dwBlock)
                         .arg(oHeader.dwFirmwareType)
                         .arg(dwExpected);
            return SimErr::CONFIG_ERROR;
        }
        return SimErr::OK;
    });
}

void vOnCardBuilt(SimCard& oCard)
{
    const SimCardSpec& oSpec = oCard.oSpec();
    // Only plain cards of a series in the table get information blocks and hooks.
    const SeriesTypes* poSeries = oSpec.eKind == SimCardSpec::CARD ? poSeriesTypes(oSpec.dwType) : nullptr;
    if (!poSeries)
        return;
    const FamilyTypes* poFamily = poFamilyTypes(oSpec.dwType);
    // Low 12 bits of the register, or the default when the card has no such register.
    auto version = [&](int32_t lReg, uint32_t dwDefault) {
        return oCard.bHasRaw(lReg) ? static_cast<uint32_t>(oCard.llRaw(lReg)) & 0xFFF : dwDefault;
    };
    // A block the spec already supplies is kept; the built one is used only when the spec has
    // none.
    auto define = [&](uint32_t dwBlock, const QByteArray& ba) {
        if (!oSpec.oConfigBlocks.contains(dwBlock))
            oCard.vSetConfigBlock(dwBlock, ba);
    };

    // Base block: the series marker at offset 0, and the Control, Golden and Power versions at
    // offsets 56, 60 and 76. Power defaults to 1 when the card has no register for it.
    QByteArray baBase = baBlock(poSeries->dwBaseBytes);
    vPut(baBase, 0, poSeries->dwBaseMarker);
    vPut(baBase, 56, version(REG_CONTROL, 0));
    vPut(baBase, 60, version(REG_GOLDEN, 0));
    vPut(baBase, 76, version(REG_POWER, 1));
    define(CFG_BASE_INFO, baBase);

    // Optional parts are fitted when the card reports a version for them.
    SimConfigHook oAbsent;
    // For a part without a version register, both its information block and its image block answer
    // 518 on every access.
    oAbsent.fnAccess = [](SimCard&, uint32_t dwBlock, SimError& oError) { return dwNotFitted(dwBlock, oError); };
    struct Optional
    {
        int32_t lRegister;
        uint32_t dwInfo;
        uint32_t dwImage;
    };
    const Optional aoOptional[] = {{REG_EXTENSION, CFG_STARHUB_INFO, CFG_FW_STARHUB},
                                   {REG_MODULE_A, CFG_MODULE_INFO, CFG_FW_MODULE},
                                   {REG_MODULE_B, CFG_MODULE_B_INFO, CFG_FW_MODULE_B}};
    const uint32_t dwModuleBytes = poFamily ? poFamily->dwModuleBytes : UNKNOWN_MODULE_BYTES;
    for (const Optional& o : aoOptional) {
        if (!oCard.bHasRaw(o.lRegister)) {
            oCard.vSetConfigHook(o.dwInfo, oAbsent);
            oCard.vSetConfigHook(o.dwImage, oAbsent);
            continue;
        }
        QByteArray ba;
        // Extension block: its version at offset 16 and the series marker at offset 20.
        if (o.dwInfo == CFG_STARHUB_INFO) {
            ba = baBlock(STARHUB_BYTES);
            vPut(ba, 16, version(o.lRegister, 0));
            vPut(ba, 20, poSeries->dwStarhubMarker);
        } else {
            ba = baBlock(dwModuleBytes);
            // Only the first module block takes the family marker; module B, and any card without
            // a family entry, get 1.
            vPut(ba, 0, o.dwInfo == CFG_MODULE_INFO && poFamily ? poFamily->dwModuleMarker : 1);
            vPut(ba, 32, version(o.lRegister, 0));
        }
        define(o.dwInfo, ba);
    }

    // A stored image shows its version in the card's version register.
    SimConfigHook oImage;
    // Runs after an image block is stored. An image with no version register on the card, or one
    // that does not parse, leaves the registers unchanged.
    oImage.fnWritten = [](SimCard& oWritten, uint32_t dwBlock, const QByteArray& baData) {
        const int32_t lReg = lVersionRegister(dwBlock);
        ImageHeader oHeader;
        QString sWhy;
        if (!lReg || !oWritten.bHasRaw(lReg) || !bParseImage(baData, oHeader, sWhy))
            return;
        // Example: the version word 0x20450000 gives version 0x045; with the old register 0x3001
        // the new value is 0x3045.
        const uint32_t dwVersion = (oHeader.dwVersionWord >> 16) & 0xFFF;
        const uint32_t dwOld = static_cast<uint32_t>(oWritten.llRaw(lReg));
        oWritten.vSetRaw(lReg, static_cast<int32_t>((dwOld & ~0xFFFu) | dwVersion));
        // The simulator knows no power cycle: the card runs a new Control
        // image at once, so the variant written is the one the card reports.
        // An image without a major number (bits 28-31) keeps the card's.
        if (dwBlock == CFG_FW_CONTROL && oWritten.bHasRaw(REG_CONTROL_ACTIVE)) {
            uint32_t dwActive = oHeader.dwVersionWord;
            // If the image's top nibble is 0, the card's current top nibble is kept. Example:
            // image 0x00450000 on a card reporting 0x3xxxxxxx becomes 0x30450000.
            if (!(dwActive >> 28))
                dwActive |= static_cast<uint32_t>(oWritten.llRaw(REG_CONTROL_ACTIVE)) & 0xF0000000u;
            oWritten.vSetRaw(REG_CONTROL_ACTIVE, static_cast<int32_t>(dwActive));
        }
    };
    for (uint32_t dwImage :
         {CFG_FW_CONTROL, CFG_FW_GOLDEN, CFG_FW_POWER, CFG_FW_STARHUB, CFG_FW_MODULE, CFG_FW_MODULE_B}) {
        const int32_t lReg = lVersionRegister(dwImage);
        // Control, Golden and Power always get the hook; extension and module blocks get it only
        // when their register exists. A Power image written to a card without its register is
        // stored, but no version changes.
        if (lReg == REG_CONTROL || lReg == REG_GOLDEN || lReg == REG_POWER || oCard.bHasRaw(lReg))
            oCard.vSetConfigHook(dwImage, oImage);
    }
}

} // namespace SimFirmware
