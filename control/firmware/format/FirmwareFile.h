#ifndef FIRMWAREFILE_H
#define FIRMWAREFILE_H

#include <cstddef>
#include <cstdint>

// A firmware file opened for reading; closed when the object goes. Only
// regular files open: a folder or a device path is "not found", and a named
// pipe cannot block the caller, because the open does not wait for a writer.
class FirmwareFile
{
public:
    FirmwareFile() = default;
    ~FirmwareFile();
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    bool open(const char* pszPath);
    void close();
    bool isOpen() const { return m_lFd >= 0; }

    // Size when the file was opened.
    uint64_t size() const { return m_qwSize; }
    // Reads up to dwBytes, retrying interrupted and partial reads; returns
    // the bytes read, fewer only at the end of the file or on an error.
    size_t read(void* pBuffer, size_t dwBytes);

private:
    int m_lFd = -1;
    uint64_t m_qwSize = 0;
};

#endif
