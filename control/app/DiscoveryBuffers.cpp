/*
 * Cuts one zero-filled byte block into dwCount slots of dwLength bytes and gives the driver a
 * pointer array to them. baEntry reads one slot back as text.
 */
#include "control/app/DiscoveryBuffers.h"

DiscoveryBuffers::DiscoveryBuffers(uint32_t dwCount, uint32_t dwLength)
    : m_dwLength(dwLength), m_baStorage(static_cast<int>(dwCount * dwLength), '\0'),
      m_apszBuffers(static_cast<int>(dwCount))
{
    for (uint32_t i = 0; i < dwCount; ++i)
        m_apszBuffers[static_cast<int>(i)] = m_baStorage.data() + i * dwLength;
}

QByteArray DiscoveryBuffers::baEntry(uint32_t i) const
{
    if (i >= dwCount())
        return QByteArray();
    const char* pszEntry = m_baStorage.constData() + i * m_dwLength;
    return QByteArray(pszEntry, static_cast<int>(qstrnlen(pszEntry, m_dwLength)));
}
