#ifndef MEMERRORMAP_H
#define MEMERRORMAP_H

#include <QJsonObject>
#include <QMetaType>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <map>

// Where the memory test found errors, as memory testers report it: the
// failing 32-bit words, the first and last failing address, the failing
// addresses merged into ranges, the data bits that failed (the OR of
// expected XOR read) and the bits that look stuck (in every failing word
// read 0, or read 1, while written otherwise somewhere). Addresses are the
// card's byte addresses of the failing words.
//
// Only blocks the fast comparison found wrong are walked word by word, so a
// passing test pays nothing for the map.
class MemErrorMap
{
public:
    // Ranges a text or result file names; the rest are counted.
    static constexpr int LISTED_RANGES = 32;
    // Ranges kept in memory; further ones are only counted.
    static constexpr size_t KEPT_RANGES = 4096;

    struct Range
    {
        uint64_t qwFirst = 0; // address of the first failing word
        uint64_t qwLast = 0;  // address of the last failing word
    };

    void vClear() { *this = MemErrorMap(); }
    void vAdd(uint64_t qwAddress, uint32_t dwExpected, uint32_t dwRead);
    // Compares qwWords words read at card address qwCardAddress with the
    // expected ones and adds each that differs; returns how many did.
    uint64_t qwAddBlock(uint64_t qwCardAddress, const uint32_t* pdwExpected, const uint32_t* pdwRead, size_t qwWords);

    bool bEmpty() const { return m_qwWords == 0; }
    uint64_t qwWords() const { return m_qwWords; }
    uint64_t qwFirstAddress() const { return m_qwWords ? m_qwFirst : 0; }
    uint64_t qwLastAddress() const { return m_qwLast; }
    uint32_t dwFailedBits() const { return m_dwFailedBits; }
    uint32_t dwStuckAt0() const { return m_qwWords ? m_dwFailedBits & ~m_dwReadOr : 0; }
    uint32_t dwStuckAt1() const { return m_qwWords ? m_dwFailedBits & m_dwReadAnd : 0; }
    // The ranges, by address, at most LISTED_RANGES.
    QVector<Range> aoListedRanges() const;
    // All failing ranges found (listed or not).
    uint64_t qwRangeCount() const { return m_oRanges.size() + m_qwRangesBeyond; }

    // Lines for the log, headed by sTitle ("Error map of loop 1").
    QStringList asText(const QString& sTitle) const;
    QJsonObject oJson() const;

    // "bit 5 (0x00000020)", "bits 5, 17 (0x00020020)", "bits 0-31 (0xFFFFFFFF)"; "none" without bits.
    static QString sBits(uint32_t dwBits);

private:
    uint64_t m_qwWords = 0;
    uint64_t m_qwFirst = UINT64_MAX;
    uint64_t m_qwLast = 0;
    uint32_t m_dwFailedBits = 0;
    uint32_t m_dwReadOr = 0;
    uint32_t m_dwReadAnd = 0xFFFFFFFFu;
    std::map<uint64_t, uint64_t> m_oRanges; // first -> last failing word
    uint64_t m_qwRangesBeyond = 0;
    uint64_t m_qwPrevious = UINT64_MAX; // the word added last, when it was beyond the kept ranges
};

Q_DECLARE_METATYPE(MemErrorMap)

#endif
