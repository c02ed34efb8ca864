#include "control/diagnostics/DiskStreamer.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <liburing.h>
#include <linux/aio_abi.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Completions are waited for in slices of this length: between them the
// abort flag and the operation limit are looked at.
constexpr int WAIT_SLICE_MS = 250;

int lSysIoSetup(unsigned lEvents, aio_context_t* pCtx)
{
    return static_cast<int>(syscall(SYS_io_setup, lEvents, pCtx));
}
int lSysIoDestroy(aio_context_t ctx)
{
    return static_cast<int>(syscall(SYS_io_destroy, ctx));
}
long lSysIoSubmit(aio_context_t ctx, long lCount, iocb** ppIocb)
{
    return syscall(SYS_io_submit, ctx, lCount, ppIocb);
}
long lSysIoGetevents(aio_context_t ctx, long lMin, long lMax, io_event* pEvents, timespec* pTimeout)
{
    return syscall(SYS_io_getevents, ctx, lMin, lMax, pEvents, pTimeout);
}

// A completed operation that moved fewer bytes than asked: the volume is
// full (write) or the file ended early (read).
int lShortResult(bool bWrite)
{
    return bWrite ? ENOSPC : EIO;
}

} // namespace

DiskStreamer::DiskStreamer(Engine eEngine, bool bAllowDirect) : m_eWanted(eEngine), m_bAllowDirect(bAllowDirect) {}

DiskStreamer::~DiskStreamer()
{
    vRemove();
    vDropRing();
    if (m_ulAioCtx)
        lSysIoDestroy(m_ulAioCtx);
}

int64_t DiskStreamer::llNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void DiskStreamer::vSetUpEngine()
{
    if (m_bEngineReady)
        return;
    m_bEngineReady = true;
    if (m_eWanted == Engine::Auto || m_eWanted == Engine::Uring) {
        auto* poRing = new io_uring;
        // Waits with a time limit must not submit anything themselves: a ring
        // without the extended wait argument would queue a timeout operation.
        if (io_uring_queue_init(2 * DEPTH, poRing, 0) == 0) {
            if (poRing->features & IORING_FEAT_EXT_ARG) {
                m_pvRing = poRing;
                m_eUsed = Engine::Uring;
                return;
            }
            io_uring_queue_exit(poRing);
        }
        delete poRing;
    }
    if (m_eWanted == Engine::Auto || m_eWanted == Engine::Uring || m_eWanted == Engine::Aio) {
        aio_context_t ctx = 0;
        if (lSysIoSetup(DEPTH, &ctx) == 0) {
            m_ulAioCtx = ctx;
            m_eUsed = Engine::Aio;
            return;
        }
    }
    m_eUsed = Engine::Sync;
}

void DiskStreamer::vDropRing()
{
    if (!m_pvRing)
        return;
    auto* poRing = static_cast<io_uring*>(m_pvRing);
    io_uring_queue_exit(poRing);
    delete poRing;
    m_pvRing = nullptr;
}

QString DiskStreamer::sEngineName() const
{
    switch (m_eUsed) {
    case Engine::Uring:
        return QStringLiteral("%1 in flight through io_uring").arg(DEPTH);
    case Engine::Aio:
        return QStringLiteral("%1 in flight through Linux AIO (io_uring refused)").arg(DEPTH);
    default:
        return QStringLiteral("1 at a time (io_uring and Linux AIO refused)");
    }
}

int DiskStreamer::lStep(Step eStep) const
{
    if (m_fnHook) {
        const int lInjected = m_fnHook(eStep);
        if (lInjected)
            return lInjected;
    }
    return bAborted() ? ECANCELED : 0;
}

int DiskStreamer::lCreate(const QString& sPath)
{
    vRemove();
    vSetUpEngine();
    const QByteArray baPath = QFile::encodeName(sPath);
    struct stat stOld
    {
    };
    if (::lstat(baPath.constData(), &stOld) == 0) {
        if (!S_ISREG(stOld.st_mode))
            return EEXIST;
        if (::unlink(baPath.constData()) != 0)
            return errno;
    } else if (errno != ENOENT) {
        return errno;
    }
    // Whatever appears at the path after the removal is not opened.
    m_lFd = ::open(baPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_lFd < 0)
        return errno;
    struct stat stNew
    {
    };
    if (::fstat(m_lFd, &stNew) != 0) {
        const int lError = errno;
        ::close(m_lFd);
        m_lFd = -1;
        return lError;
    }
    m_sPath = sPath;
    m_dev = stNew.st_dev;
    m_ino = stNew.st_ino;
    // EINVAL: the file system does not take O_DIRECT.
    m_bDirect = m_bAllowDirect && ::fcntl(m_lFd, F_SETFL, O_DIRECT) == 0;
    return 0;
}

void DiskStreamer::vRemove()
{
    const int lFd = m_lFd;
    m_lFd = -1;
    if (!m_sPath.isEmpty()) {
        const QByteArray baPath = QFile::encodeName(m_sPath);
        m_sPath.clear();
        struct stat st
        {
        };
        // Only the file this streamer created: never what took its place.
        if (::lstat(baPath.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == m_dev && st.st_ino == m_ino)
            ::unlink(baPath.constData());
    }
    if (lFd < 0)
        return;
    // The name is gone; the file's space is freed when the last descriptor
    // closes, which takes long for a large file (150 ms for 1 GiB on ext4).
    // After a Cancel that happens beside the ending test, so that Cancel never
    // waits for it (were the program to end first, the system frees it all
    // the same); otherwise here, so the next pass finds the space free.
    if (bAborted())
        std::thread([lFd] { ::close(lFd); }).detach();
    else
        ::close(lFd);
}

int DiskStreamer::lPreallocate(uint64_t qwBytes)
{
    if (m_lFd < 0)
        return EBADF;
    // fallocate itself, piece by piece: posix_fallocate would emulate a file
    // system without it by one write per block, in one call nothing ends.
    for (uint64_t qwAt = 0; qwAt < qwBytes;) {
        const int lStop = lStep(Step::Reserve);
        if (lStop)
            return lStop;
        const uint64_t qwLen = std::min(PIECE_BYTES, qwBytes - qwAt);
        if (::fallocate(m_lFd, 0, static_cast<off_t>(qwAt), static_cast<off_t>(qwLen)) != 0) {
            if (errno == EINTR)
                continue;
            return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
        }
        qwAt += qwLen;
    }
    return 0;
}

int DiskStreamer::lFlush(uint64_t qwBytes)
{
    if (m_lFd < 0)
        return EBADF;
    // Piece by piece to the device, so that the final fsync has little left.
    for (uint64_t qwAt = 0; qwAt < qwBytes;) {
        const int lStop = lStep(Step::Flush);
        if (lStop)
            return lStop;
        const uint64_t qwLen = std::min(PIECE_BYTES, qwBytes - qwAt);
        if (::sync_file_range(m_lFd, static_cast<off_t>(qwAt), static_cast<off_t>(qwLen),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EINVAL && errno != ESPIPE)
                return errno;
            break; // the file system has no ranges: fsync does it all
        }
        qwAt += qwLen;
    }
    const int lStop = lStep(Step::Flush);
    if (lStop)
        return lStop;
    return ::fsync(m_lFd) == 0 ? 0 : errno;
}

void DiskStreamer::vDropCache()
{
    if (m_lFd >= 0)
        posix_fadvise(m_lFd, 0, 0, POSIX_FADV_DONTNEED);
}

int DiskStreamer::lPass(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                        const std::function<bool(uint64_t, int64_t)>& fnCompleted)
{
    if (m_lFd < 0)
        return EBADF;
    if (m_bBufferInUse)
        return EBUSY;
    if (qwBlocks == 0)
        return 0;
    switch (m_eUsed) {
    case Engine::Uring:
        // A ring dropped after a failed submission is not used again.
        return m_pvRing ? lPassUring(bWrite, pvBuffer, dwBlock, qwBlocks, fnCompleted) : EIO;
    case Engine::Aio:
        return lPassAio(bWrite, pvBuffer, dwBlock, qwBlocks, fnCompleted);
    default:
        return lPassSync(bWrite, pvBuffer, dwBlock, qwBlocks, fnCompleted);
    }
}

int DiskStreamer::lPassUring(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                             const std::function<bool(uint64_t, int64_t)>& fnCompleted)
{
    auto* poRing = static_cast<io_uring*>(m_pvRing);
    const Step eStep = bWrite ? Step::Write : Step::Read;
    uint64_t qwNext = 0;
    uint64_t qwDone = 0;
    int lInFlight = 0;
    int lError = 0;
    bool bStop = false;
    bool bRingSpoilt = false;
    auto queue = [&]() {
        const int lWanted = static_cast<int>(std::min<uint64_t>(DEPTH - lInFlight, qwBlocks - qwNext));
        if (lError || bStop || lWanted <= 0)
            return;
        // Before anything is prepared: a refused step leaves the ring empty.
        const int lStop = lStep(eStep);
        if (lStop) {
            lError = lStop;
            return;
        }
        int lPrepared = 0;
        for (; lPrepared < lWanted; ++lPrepared) {
            io_uring_sqe* poSqe = io_uring_get_sqe(poRing);
            if (!poSqe)
                break;
            const auto llOffset = static_cast<off_t>((qwNext + lPrepared) * dwBlock);
            if (bWrite)
                io_uring_prep_write(poSqe, m_lFd, pvBuffer, dwBlock, llOffset);
            else
                io_uring_prep_read(poSqe, m_lFd, pvBuffer, dwBlock, llOffset);
        }
        int lSubmitted;
        do {
            lSubmitted = io_uring_submit(poRing);
        } while (lSubmitted == -EINTR);
        // Only what the kernel took is in flight. What it left in the ring
        // would go with a later submission, after its buffer is gone: the
        // ring is dropped once the operations in flight are back.
        const int lTaken = std::max(0, lSubmitted);
        qwNext += static_cast<uint64_t>(lTaken);
        lInFlight += lTaken;
        if (lTaken < lPrepared) {
            lError = lSubmitted < 0 ? -lSubmitted : EAGAIN;
            bRingSpoilt = true;
        }
    };
    queue();
    int64_t llIdleSince = llNowNs();
    while (lInFlight > 0) {
        io_uring_cqe* poCqe = nullptr;
        __kernel_timespec ts{0, WAIT_SLICE_MS * 1000000LL};
        const int lWait = io_uring_wait_cqe_timeout(poRing, &poCqe, &ts);
        if (lWait == -EINTR)
            continue;
        if (lWait == -ETIME) {
            bStop = bStop || bAborted();
            if (llNowNs() - llIdleSince > OPERATION_LIMIT_MS * 1000000LL) {
                m_bBufferInUse = true;
                m_eUsed = Engine::Sync; // the ring is kept, never used again
                return ETIMEDOUT;
            }
            continue;
        }
        if (lWait < 0) {
            // The ring itself failed: what is in flight cannot be reaped.
            m_bBufferInUse = true;
            m_eUsed = Engine::Sync;
            return lError ? lError : -lWait;
        }
        llIdleSince = llNowNs();
        const int lRes = poCqe->res;
        io_uring_cqe_seen(poRing, poCqe);
        --lInFlight;
        if (lRes < 0) {
            lError = lError ? lError : -lRes;
        } else if (static_cast<uint32_t>(lRes) != dwBlock) {
            lError = lError ? lError : lShortResult(bWrite);
        } else if (!lError && !bStop) {
            ++qwDone;
            bStop = !fnCompleted(qwDone, llIdleSince) || bAborted();
        }
        queue();
    }
    if (bRingSpoilt)
        vDropRing();
    if (!lError && bStop)
        return ECANCELED;
    return lError;
}

int DiskStreamer::lPassAio(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                           const std::function<bool(uint64_t, int64_t)>& fnCompleted)
{
    const Step eStep = bWrite ? Step::Write : Step::Read;
    iocb aoCb[DEPTH] = {};
    uint64_t qwNext = 0;
    uint64_t qwDone = 0;
    int lInFlight = 0;
    int lError = 0;
    bool bStop = false;
    auto submit = [&](int lSlot) {
        const int lStop = lStep(eStep);
        if (lStop) {
            lError = lError ? lError : lStop;
            return;
        }
        iocb& o = aoCb[lSlot];
        o = iocb();
        o.aio_data = static_cast<__u64>(lSlot);
        o.aio_lio_opcode = bWrite ? IOCB_CMD_PWRITE : IOCB_CMD_PREAD;
        o.aio_fildes = static_cast<__u32>(m_lFd);
        o.aio_buf = reinterpret_cast<__u64>(pvBuffer);
        o.aio_nbytes = dwBlock;
        o.aio_offset = static_cast<__s64>(qwNext * dwBlock);
        iocb* po = &o;
        long lResult;
        do {
            lResult = lSysIoSubmit(m_ulAioCtx, 1, &po);
        } while (lResult < 0 && errno == EINTR);
        if (lResult != 1) {
            lError = lError ? lError : (lResult < 0 ? errno : EIO);
            return;
        }
        ++qwNext;
        ++lInFlight;
    };
    for (int i = 0; i < DEPTH && qwNext < qwBlocks && !lError; ++i)
        submit(i);
    io_event aoEvents[DEPTH];
    int64_t llIdleSince = llNowNs();
    while (lInFlight > 0) {
        timespec ts{0, WAIT_SLICE_MS * 1000000L};
        const long lGot = lSysIoGetevents(m_ulAioCtx, 1, DEPTH, aoEvents, &ts);
        if (lGot < 0 && errno != EINTR) {
            m_bBufferInUse = true;
            m_eUsed = Engine::Sync;
            return lError ? lError : errno;
        }
        if (lGot <= 0) {
            bStop = bStop || bAborted();
            if (llNowNs() - llIdleSince > OPERATION_LIMIT_MS * 1000000LL) {
                m_bBufferInUse = true;
                m_eUsed = Engine::Sync;
                return ETIMEDOUT;
            }
            continue;
        }
        llIdleSince = llNowNs();
        for (long i = 0; i < lGot; ++i) {
            --lInFlight;
            const auto llRes = static_cast<int64_t>(aoEvents[i].res);
            if (llRes < 0) {
                lError = lError ? lError : static_cast<int>(-llRes);
            } else if (static_cast<uint64_t>(llRes) != dwBlock) {
                lError = lError ? lError : lShortResult(bWrite);
            } else if (!lError && !bStop) {
                ++qwDone;
                bStop = !fnCompleted(qwDone, llIdleSince) || bAborted();
            }
            if (!lError && !bStop && qwNext < qwBlocks)
                submit(static_cast<int>(aoEvents[i].data));
        }
    }
    if (!lError && bStop)
        return ECANCELED;
    return lError;
}

int DiskStreamer::lPassSync(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                            const std::function<bool(uint64_t, int64_t)>& fnCompleted)
{
    const Step eStep = bWrite ? Step::Write : Step::Read;
    for (uint64_t i = 0; i < qwBlocks; ++i) {
        const int lStop = lStep(eStep);
        if (lStop)
            return lStop;
        const auto llOffset = static_cast<off_t>(i * dwBlock);
        ssize_t lResult;
        do {
            lResult =
                bWrite ? ::pwrite(m_lFd, pvBuffer, dwBlock, llOffset) : ::pread(m_lFd, pvBuffer, dwBlock, llOffset);
        } while (lResult < 0 && errno == EINTR);
        if (lResult < 0)
            return errno;
        if (static_cast<uint64_t>(lResult) != dwBlock)
            return lShortResult(bWrite);
        if (!fnCompleted(i + 1, llNowNs()))
            return ECANCELED;
    }
    return 0;
}
