#ifndef DISKSTREAMER_H
#define DISKSTREAMER_H

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <sys/types.h>

// Streams blocks to and from one test file past the page cache, as a disk
// benchmark does: the file is used with O_DIRECT and four operations are
// kept in flight through io_uring; where the kernel refuses io_uring the
// same four-deep pipeline runs on Linux native AIO, and only where both are
// refused one operation at a time. A file system that refuses O_DIRECT is
// used buffered (the owner reports it). Results are errno values (0 = ok).
//
// Every phase (reserving the space, the write and the read pass, the flush)
// runs in bounded steps and looks at the owner's abort flag between them:
// an abort ends it with ECANCELED within one step. No wait is without a
// bound: an operation the device does not complete in OPERATION_LIMIT_MS
// ends the pass with ETIMEDOUT.
class DiskStreamer
{
public:
    enum class Engine
    {
        Auto,
        Uring,
        Aio,
        Sync
    };
    // The bounded steps of the phases: one piece of the reservation or of the
    // flush, one submission of operations of a pass.
    enum class Step
    {
        Reserve,
        Write,
        Read,
        Flush
    };
    // Runs before every step; a non-zero errno fails the step with it. Tests
    // play a slow or failing disk with it.
    using StepHook = std::function<int(Step)>;

    static constexpr int DEPTH = 4;
    // O_DIRECT needs buffers, offsets and lengths aligned to the device's
    // logical blocks; 4 KiB covers every device in use.
    static constexpr uint32_t ALIGN = 4096;
    // Bytes reserved and flushed per step.
    static constexpr uint64_t PIECE_BYTES = 32u << 20;
    static constexpr int OPERATION_LIMIT_MS = 30000;

    explicit DiskStreamer(Engine eEngine = Engine::Auto, bool bAllowDirect = true);
    // Removes the test file it created (see vRemove).
    ~DiskStreamer();
    DiskStreamer(const DiskStreamer&) = delete;
    DiskStreamer& operator=(const DiskStreamer&) = delete;

    void vSetAbortFlag(const std::atomic<bool>* pbAbort) { m_pbAbort = pbAbort; }
    void vSetStepHook(StepHook fnHook) { m_fnHook = std::move(fnHook); }

    // Creates the test file for writing and reading, exclusively and never
    // through a link: a regular file at the path (left by an earlier run) is
    // removed first; anything else there (a symbolic link, a folder, a file
    // planted after the removal) gives EEXIST and is left untouched.
    int lCreate(const QString& sPath);
    // Reserves the space of the whole file before the timed pass, as fio
    // lays out its files; ENOSPC when the volume is too small. A file system
    // without preallocation is streamed as it is.
    int lPreallocate(uint64_t qwBytes);
    // Runs qwBlocks operations of dwBlock bytes at offsets 0, dwBlock, ...
    // on pvBuffer (ALIGN-aligned). fnCompleted gets the number of blocks
    // done and the steady-clock time in ns of each completion and returns
    // false to stop (ECANCELED). Waits for every operation in flight before
    // it returns, also on a failure, unless the device never completes it
    // (then bBufferInUse()).
    int lPass(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
              const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    // Writes the first qwBytes of the file to the device.
    int lFlush(uint64_t qwBytes);
    // After a buffered write: drop the file's cached pages, so that the
    // read pass reads the device.
    void vDropCache();
    // Closes and removes the created file, if the path still names it.
    void vRemove();

    bool bDirect() const { return m_bDirect; }
    Engine eEngine() const { return m_eUsed; }
    QString sEngineName() const;
    // An operation was left in flight: its buffer must not be freed.
    bool bBufferInUse() const { return m_bBufferInUse; }

    static int64_t llNowNs();

private:
    int lPassUring(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                   const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    int lPassAio(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                 const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    int lPassSync(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                  const std::function<bool(uint64_t, int64_t)>& fnCompleted);
    void vSetUpEngine();
    void vDropRing();
    // The hook, then the abort flag: 0 to go on.
    int lStep(Step eStep) const;
    bool bAborted() const { return m_pbAbort && m_pbAbort->load(); }

    Engine m_eWanted;
    Engine m_eUsed = Engine::Sync;
    bool m_bAllowDirect;
    bool m_bDirect = false;
    int m_lFd = -1;
    QString m_sPath;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    void* m_pvRing = nullptr;     // io_uring
    unsigned long m_ulAioCtx = 0; // aio_context_t
    bool m_bEngineReady = false;
    bool m_bBufferInUse = false;
    const std::atomic<bool>* m_pbAbort = nullptr;
    StepHook m_fnHook;
};

#endif
