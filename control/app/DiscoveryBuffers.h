#ifndef DISCOVERYBUFFERS_H
#define DISCOVERYBUFFERS_H

#include <QByteArray>
#include <QVector>
#include <cstdint>

// An array of zero-filled text buffers in the form the driver's discovery
// and identification calls take (char**).
class DiscoveryBuffers
{
public:
    DiscoveryBuffers(uint32_t dwCount, uint32_t dwLength);
    char** ppszBuffers() { return m_apszBuffers.data(); }
    uint32_t dwCount() const { return static_cast<uint32_t>(m_apszBuffers.size()); }
    uint32_t dwLength() const { return m_dwLength; }
    // Entry i up to its first zero byte; an entry the driver filled to the
    // last byte without an end is cut there.
    QByteArray baEntry(uint32_t i) const;

private:
    uint32_t m_dwLength;
    QByteArray m_baStorage;
    QVector<char*> m_apszBuffers;
};

#endif
