#ifndef DISKSTREAMER_H
#define DISKSTREAMER_H

#include <QString>
#include <cstdint>
#include <functional>

// Streams blocks to and from one file past the page cache, as a disk
// benchmark does: the file is opened with O_DIRECT and four operations are
// kept in flight through io_uring; where the kernel refuses io_uring the
// same four-deep pipeline runs on Linux native AIO, and only where both are
// refused one operation at a time. A file system that refuses O_DIRECT is
// used buffered (the owner reports it). Results are errno values (0 = ok).
class DiskStreamer
{
public:
    enum class Engine { Auto, Uring, Aio, Sync };
    static constexpr int DEPTH = 4;
    // O_DIRECT needs buffers, offsets and lengths aligned to the device's
    // logical blocks; 4 KiB covers every device in use.
    static constexpr uint32_t ALIGN = 4096;

    explicit DiskStreamer(Engine eEngine = Engine::Auto, bool bAllowDirect = true);
    ~DiskStreamer();
    DiskStreamer(const DiskStreamer&) = delete;
    DiskStreamer& operator=(const DiskStreamer&) = delete;

    // Write: always a new file (truncated), readable and writable by others
    // of the group as usual. Read: the existing file.
    int lOpen(const QString& sPath, bool bWrite);
    // Reserves the space of the whole file before the timed pass, as fio
    // lays out its files; ENOSPC when the volume is too small.
    int lPreallocate(uint64_t qwBytes);
    // Runs qwBlocks operations of dwBlock bytes at offsets 0, dwBlock, ...
    // on pvBuffer (ALIGN-aligned). fnCompleted gets the number of blocks
    // done and the steady-clock time in ns of each completion and returns
    // false to stop (abort). Waits for every operation in flight before it
    // returns, also on a failure.
    int lPass(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
              const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    // Writes the file's buffers to the device.
    int lFlush();
    // After a buffered write: drop the file's cached pages, so that the
    // read pass reads the device.
    void vDropCache();
    void vClose();

    bool bDirect() const { return m_bDirect; }
    Engine eEngine() const { return m_eUsed; }
    QString sEngineName() const;

    static int64_t llNowNs();

private:
    int lPassUring(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                   const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    int lPassAio(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                 const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    int lPassSync(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                  const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    void vSetUpEngine();

    Engine m_eWanted;
    Engine m_eUsed = Engine::Sync;
    bool m_bAllowDirect;
    bool m_bDirect = false;
    int m_lFd = -1;
    void* m_pvRing = nullptr;   // io_uring
    unsigned long m_ulAioCtx = 0; // aio_context_t
    bool m_bEngineReady = false;
};

#endif
