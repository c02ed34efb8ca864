#include "control/firmware/format/FirmwareImage.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>

#include <sys/mman.h>

#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareFile.h"
#include "control/firmware/format/FirmwareHeaderParser.h"
#include "control/firmware/format/FirmwareScrambler.h"

namespace {

static_assert(std::is_trivially_destructible<IspRecord>::value, "records are released as raw storage");

// The file is read chunk by chunk, so that each chunk is still in the cache
// when it is descrambled; records are descrambled and walked in smaller
// blocks, so that the walk, a chain of dependent loads, reads from L1.
constexpr size_t kChunkWords = 64 * 1024;
constexpr size_t kBlockWords = 2 * 1024;

// One allocation holds the words and the records, with large pages where the
// system offers them, so that filling a large image costs few page faults.
bool mapArena(FirmwareImage& image, size_t dwWords)
{
    // Every record takes at least four words: the record room can never be
    // exceeded, and untouched room costs no memory.
    const size_t dwMaxRecords = std::min(dwWords / 4, size_t{2} * FirmwareImage::kMaxRecords);
    const size_t dwWordBytes = (dwWords + 1) * sizeof(uint32_t);
    const size_t dwRecordOffset = (dwWordBytes + alignof(IspRecord) - 1) / alignof(IspRecord) * alignof(IspRecord);
    const size_t dwBytes = dwRecordOffset + dwMaxRecords * sizeof(IspRecord);
    void* pv = std::malloc(dwBytes);
    if (!pv)
        return false;
    // Large pages for the whole 2 MiB pages inside the arena.
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t uFrom = (reinterpret_cast<uintptr_t>(pv) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t uTo = (reinterpret_cast<uintptr_t>(pv) + dwBytes) & ~(kHuge - 1);
    if (uTo > uFrom)
        madvise(reinterpret_cast<void*>(uFrom), uTo - uFrom, MADV_HUGEPAGE);
    image.pvArena = pv;
    image.dwArenaBytes = dwBytes;
    image.pdwWords = static_cast<uint32_t*>(pv);
    image.pRecordStore = reinterpret_cast<IspRecord*>(static_cast<char*>(pv) + dwRecordOffset);
    return true;
}

// The file's words after the identifier, read into the image's buffer as far
// as they are needed.
class WordBuffer
{
public:
    WordBuffer(FirmwareFile& file, uint32_t* pdwWords, size_t dwWords)
        : m_file(file), m_pdwWords(pdwWords), m_dwWords(dwWords)
    {
    }

    // Words [0, dwUpTo) loaded; false if the file ends before.
    bool ensure(size_t dwUpTo)
    {
        while (m_dwLoaded < dwUpTo && m_dwLoaded < m_dwWords) {
            const size_t dwTo = std::min(m_dwWords, std::max(dwUpTo, m_dwLoaded + kChunkWords));
            const size_t dwBytes = (dwTo - m_dwLoaded) * 4;
            const size_t dwGot = m_file.read(m_pdwWords + m_dwLoaded, dwBytes);
            m_dwLoaded += dwGot / 4;
            if (dwGot < dwBytes)
                m_dwWords = m_dwLoaded; // the file shrank since it was opened
        }
        return m_dwLoaded >= dwUpTo;
    }

    size_t words() const { return m_dwWords; }
    size_t loaded() const { return m_dwLoaded; }
    uint32_t* data() const { return m_pdwWords; }

private:
    FirmwareFile& m_file;
    uint32_t* m_pdwWords;
    size_t m_dwWords;
    size_t m_dwLoaded = 0;
};

// Header words descrambled in place, so that the tag table can point at them.
class InPlaceWordSource
{
public:
    explicit InPlaceWordSource(WordBuffer& buffer) : m_buffer(buffer), m_pdw(buffer.data()) {}

    bool word(uint32_t& dw)
    {
        if (!m_buffer.ensure(m_dwPos + 1))
            return false;
        dw = m_pdw[m_dwPos] = m_scrambler.descramble(m_pdw[m_dwPos]);
        ++m_dwPos;
        return true;
    }

    bool words(uint32_t n, uint32_t& dwFirst, uint64_t& qwPos)
    {
        qwPos = m_dwPos;
        if (n > m_buffer.words() - m_dwPos || !m_buffer.ensure(m_dwPos + n))
            return false;
        m_scrambler.descrambleInPlace(m_pdw + m_dwPos, n);
        if (n > 0)
            dwFirst = m_pdw[m_dwPos];
        m_dwPos += n;
        return true;
    }

    bool plainWord(uint32_t& dw)
    {
        if (!m_buffer.ensure(m_dwPos + 1))
            return false;
        dw = m_pdw[m_dwPos++];
        return true;
    }

    uint32_t checksum() const { return m_scrambler.checksum(); }
    size_t position() const { return m_dwPos; }
    const FirmwareScrambler& scrambler() const { return m_scrambler; }

private:
    WordBuffer& m_buffer;
    uint32_t* m_pdw;
    size_t m_dwPos = 0;
    FirmwareScrambler m_scrambler;
};

// The records from dwStart on: each record's words are descrambled and
// checksummed, the records indexed, and the final checksum compared.
uint32_t loadRecords(WordBuffer& buffer, size_t dwStart, FirmwareScrambler scrambler, IspRecord* pRecords,
                     uint64_t qwRecords)
{
    uint32_t* const pdw = buffer.data();
    const uint32_t dwStartPhase = scrambler.phase();
    size_t dwDone = dwStart; // [dwStart, dwDone) are plain and checksummed

    // Makes [dwStart, qwUpTo) plain, a chunk at a time.
    auto reach = [&](uint64_t qwUpTo) -> bool {
        while (dwDone < qwUpTo) {
            if (qwUpTo > buffer.words())
                return false;
            size_t dwTo = std::min(buffer.words(), std::max(static_cast<size_t>(qwUpTo), dwDone + kBlockWords));
            buffer.ensure(dwTo);
            dwTo = std::min(dwTo, buffer.loaded());
            if (dwTo < qwUpTo)
                return false;
            scrambler.descrambleInPlace(pdw + dwDone, dwTo - dwDone);
            dwDone = dwTo;
        }
        return true;
    };

    // Each record's length depends on its own header, so the walk is a chain
    // of dependent loads: keep it a tight loop over the words already plain.
    uint64_t qwPos = dwStart;
    uint64_t i = 0;
    while (i < qwRecords) {
        if (qwPos + 4 > dwDone && !reach(qwPos + 4))
            return FW_ERR_FILE_READ;
        const uint64_t qwLimit = dwDone;
        uint64_t qwWalk = qwPos;
        uint64_t k = i;
        while (k < qwRecords && qwWalk + 4 <= qwLimit) {
            const uint32_t* pdwHeader = pdw + qwWalk;
            new (pRecords + k++) IspRecord(pdwHeader);
            qwWalk += IspRecord::totalWordsFor(pdwHeader[2], pdwHeader[3]);
        }
        i = k;
        qwPos = qwWalk;
    }
    if (!reach(qwPos + 1))
        return FW_ERR_FILE_READ;

    // Words past the records were descrambled ahead of need: the first of them
    // is the plain final checksum, and none of them counts.
    uint32_t dwChecksum = scrambler.checksum();
    for (size_t j = static_cast<size_t>(qwPos); j < dwDone; ++j) {
        dwChecksum ^= pdw[j];
        pdw[j] ^= FirmwareScrambler::keyAt(dwStartPhase + (j - dwStart));
    }
    return pdw[qwPos] == dwChecksum ? FW_OK : FW_ERR_CHECKSUM;
}

uint32_t loadInto(const char* pszPath, FirmwareImage& image)
{
    FirmwareFile file;
    if (!file.open(pszPath))
        return FW_ERR_FILE_NOT_FOUND;
    unsigned char abyId[kFirmwareIdentifierSize];
    if (file.read(abyId, sizeof abyId) != sizeof abyId)
        return FW_ERR_FILE_READ;
    image.lFormat = firmwareFormatOf(abyId);
    if (image.lFormat == FW_FORMAT_NONE)
        return FW_ERR_WRONG_FILE_TYPE;
    if (file.size() > kMaxFirmwareFileSize)
        return FW_ERR_STRUCTURE;

    const size_t dwWords = file.size() > sizeof abyId ? static_cast<size_t>((file.size() - sizeof abyId) / 4) : 0;
    if (!mapArena(image, dwWords))
        return FW_ERR_STRUCTURE;
    image.dwWordCount = dwWords;
    WordBuffer buffer(file, image.pdwWords, dwWords);
    InPlaceWordSource src(buffer);

    uint32_t dwTags = 0;
    auto tagTable = [&](uint32_t dwTag, uint32_t dwCount, uint64_t qwPos) -> uint32_t {
        if (dwTags >= FirmwareImage::kMaxTags - 1)
            return FW_ERR_STRUCTURE;
        image.aTags[dwTags++] = {dwTag, dwCount, image.pdwWords + qwPos};
        return FW_OK;
    };
    FirmwareHeader header{};
    FirmwareRecordCounts counts;
    const uint32_t dwResult = parseFirmwareHeaderStream(src, image.lFormat, header, counts, tagTable);
    image.aTags[dwTags] = {FW_TAG_END, 0, nullptr};
    if (dwResult != FW_OK)
        return dwResult;
    if (image.lFormat == FW_FORMAT_FIXED) {
        image.dwTargetDevice = header.dwTargetDevice;
        image.dwFirmwareType = header.dwFirmwareType;
        image.dwVersionWord = header.dwVersionWord;
        image.dwRecordCountA = counts.dwCountA;
        image.dwRecordCountB = counts.dwCountB;
    }

    // Every record takes at least its four header words, and the final
    // checksum follows: counts the file cannot hold are a short file, and are
    // refused before anything is allocated for them.
    const uint64_t qwRecords = static_cast<uint64_t>(counts.dwCountA) + counts.dwCountB;
    if (qwRecords * 4 + 1 > buffer.words() - src.position())
        return FW_ERR_FILE_READ;
    if (counts.dwCountA > FirmwareImage::kMaxRecords || counts.dwCountB > FirmwareImage::kMaxRecords)
        return FW_ERR_STRUCTURE;
    if (qwRecords == 0)
        image.pRecordStore = nullptr;
    const uint32_t dwRecords = loadRecords(buffer, src.position(), src.scrambler(), image.pRecordStore, qwRecords);
    if (dwRecords != FW_OK)
        return dwRecords;
    image.pRecordsA = image.pRecordStore;
    image.dwRecordsA = counts.dwCountA;
    image.pRecordsB = image.pRecordStore ? image.pRecordStore + counts.dwCountA : nullptr;
    image.dwRecordsB = counts.dwCountB;
    return FW_OK;
}

} // namespace

uint32_t loadFirmwareImage(const char* pszPath, FirmwareImage*& pImage)
{
    freeFirmwareImage(pImage);
    FirmwareImage* pNew = new (std::nothrow) FirmwareImage;
    if (!pNew)
        return FW_ERR_STRUCTURE;
    const uint32_t dwResult = loadInto(pszPath, *pNew);
    if (dwResult != FW_OK) {
        freeFirmwareImage(pNew);
        return dwResult;
    }
    pImage = pNew;
    return FW_OK;
}

void freeFirmwareImage(FirmwareImage*& pImage)
{
    if (!pImage)
        return;
    std::free(pImage->pvArena);
    delete pImage;
    pImage = nullptr;
}

const uint32_t* findFirmwareItem(const FirmwareImage* pImage, uint32_t dwTag)
{
    if (!pImage)
        return nullptr;
    if (pImage->lFormat == FW_FORMAT_FIXED) {
        switch (dwTag) {
        case FW_TAG_TARGET_DEVICE:
            return &pImage->dwTargetDevice;
        case FW_TAG_FIRMWARE_TYPE:
            return &pImage->dwFirmwareType;
        case FW_TAG_VERSION_WORD:
            return &pImage->dwVersionWord;
        case FW_TAG_RECORD_COUNT_A:
            return &pImage->dwRecordCountA;
        case FW_TAG_RECORD_COUNT_B:
            return &pImage->dwRecordCountB;
        default:
            return nullptr;
        }
    }
    if (pImage->lFormat != FW_FORMAT_TAGGED)
        return nullptr;
    for (const FirmwareTagEntry& e : pImage->aTags) {
        if (e.dwTag == FW_TAG_END)
            break;
        if (e.dwTag == dwTag && e.dwCount > 0)
            return e.pdwData;
    }
    return nullptr;
}
