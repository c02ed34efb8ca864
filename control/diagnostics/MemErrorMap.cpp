#include "control/diagnostics/MemErrorMap.h"

#include <QJsonArray>
#include <algorithm>

namespace {

QString hex(uint64_t qw)
{
    return QStringLiteral("0x") + QString::number(qw, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QJsonArray bitList(uint32_t dwBits)
{
    QJsonArray a;
    for (int i = 0; i < 32; ++i) {
        if (dwBits & (1u << i))
            a.append(i);
    }
    return a;
}

} // namespace

void MemErrorMap::vAdd(uint64_t qwAddress, uint32_t dwExpected, uint32_t dwRead)
{
    const uint32_t dwDiff = dwExpected ^ dwRead;
    if (!dwDiff)
        return;
    ++m_qwWords;
    m_qwFirst = std::min(m_qwFirst, qwAddress);
    m_qwLast = std::max(m_qwLast, qwAddress);
    m_dwFailedBits |= dwDiff;
    m_dwReadOr |= dwRead;
    m_dwReadAnd &= dwRead;

    // Into the range that holds or touches it; ranges that then touch merge.
    auto it = m_oRanges.upper_bound(qwAddress);
    if (it != m_oRanges.begin()) {
        auto itBefore = std::prev(it);
        if (qwAddress <= itBefore->second + 4) {
            itBefore->second = std::max(itBefore->second, qwAddress);
            if (it != m_oRanges.end() && it->first <= itBefore->second + 4) {
                itBefore->second = std::max(itBefore->second, it->second);
                m_oRanges.erase(it);
            }
            return;
        }
    }
    if (it != m_oRanges.end() && it->first == qwAddress + 4) {
        const uint64_t qwLast = it->second;
        m_oRanges.erase(it);
        m_oRanges.emplace(qwAddress, qwLast);
        return;
    }
    if (m_oRanges.size() < KEPT_RANGES) {
        m_oRanges.emplace(qwAddress, qwAddress);
        return;
    }
    // Beyond what is kept: a word right after the previous one continues its range.
    if (m_qwPrevious == UINT64_MAX || qwAddress != m_qwPrevious + 4)
        ++m_qwRangesBeyond;
    m_qwPrevious = qwAddress;
}

uint64_t MemErrorMap::qwAddBlock(uint64_t qwCardAddress, const uint32_t* pdwExpected, const uint32_t* pdwRead,
                                 size_t qwWords)
{
    uint64_t qwFound = 0;
    for (size_t i = 0; i < qwWords; ++i) {
        if (pdwExpected[i] != pdwRead[i]) {
            vAdd(qwCardAddress + 4 * i, pdwExpected[i], pdwRead[i]);
            ++qwFound;
        }
    }
    return qwFound;
}

QVector<MemErrorMap::Range> MemErrorMap::aoListedRanges() const
{
    QVector<Range> ao;
    for (const auto& oEntry : m_oRanges) {
        if (ao.size() >= LISTED_RANGES)
            break;
        ao.append(Range{oEntry.first, oEntry.second});
    }
    return ao;
}

QString MemErrorMap::sBits(uint32_t dwBits)
{
    if (!dwBits)
        return QStringLiteral("none");
    // Runs of neighbouring bits as "first-last": a dead word reads "bits 0-31".
    QStringList as;
    int lCount = 0;
    for (int i = 0; i < 32; ++i) {
        if (!(dwBits & (1u << i)))
            continue;
        int j = i;
        while (j < 31 && (dwBits & (1u << (j + 1))))
            ++j;
        as << (j > i ? QStringLiteral("%1-%2").arg(i).arg(j) : QString::number(i));
        lCount += j - i + 1;
        i = j;
    }
    return (lCount > 1 ? QStringLiteral("bits ") : QStringLiteral("bit ")) + as.join(QLatin1String(", ")) +
           QStringLiteral(" (%1)").arg(hex(dwBits));
}

QStringList MemErrorMap::asText(const QString& sTitle) const
{
    QStringList as;
    as << QStringLiteral("%1: %2 failing words").arg(sTitle).arg(m_qwWords);
    if (bEmpty())
        return as;
    as << QStringLiteral("   First failing address: %1, last: %2").arg(hex(qwFirstAddress()), hex(qwLastAddress()));
    QStringList asRanges;
    for (const Range& o : aoListedRanges())
        asRanges << (o.qwFirst == o.qwLast ? hex(o.qwFirst) : hex(o.qwFirst) + QLatin1Char('-') + hex(o.qwLast));
    QString sRanges = asRanges.join(QLatin1String(", "));
    const uint64_t qwMore = qwRangeCount() - static_cast<uint64_t>(asRanges.size());
    if (qwMore)
        sRanges += QStringLiteral(" and %1 more").arg(qwMore);
    as << QStringLiteral("   Failing ranges: ") + sRanges;
    as << QStringLiteral("   Failing data bits: ") + sBits(m_dwFailedBits);
    as << QStringLiteral("   Stuck at 0: %1; stuck at 1: %2").arg(sBits(dwStuckAt0()), sBits(dwStuckAt1()));
    return as;
}

QJsonObject MemErrorMap::oJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("failingWords"), static_cast<qint64>(m_qwWords));
    if (bEmpty())
        return o;
    o.insert(QStringLiteral("firstAddress"), static_cast<qint64>(qwFirstAddress()));
    o.insert(QStringLiteral("lastAddress"), static_cast<qint64>(qwLastAddress()));
    QJsonArray aRanges;
    for (const Range& r : aoListedRanges())
        aRanges.append(QJsonObject{{QStringLiteral("first"), static_cast<qint64>(r.qwFirst)},
                                   {QStringLiteral("last"), static_cast<qint64>(r.qwLast)}});
    o.insert(QStringLiteral("ranges"), aRanges);
    o.insert(QStringLiteral("moreRanges"), static_cast<qint64>(qwRangeCount() - aRanges.size()));
    o.insert(QStringLiteral("failedBits"), bitList(m_dwFailedBits));
    o.insert(QStringLiteral("failedBitMask"), static_cast<qint64>(m_dwFailedBits));
    o.insert(QStringLiteral("stuckAt0"), bitList(dwStuckAt0()));
    o.insert(QStringLiteral("stuckAt1"), bitList(dwStuckAt1()));
    return o;
}
