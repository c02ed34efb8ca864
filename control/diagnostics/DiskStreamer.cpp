#include "control/diagnostics/DiskStreamer.h"

#include <QFile>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <liburing.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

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
long lSysIoGetevents(aio_context_t ctx, long lMin, long lMax, io_event* pEvents)
{
    return syscall(SYS_io_getevents, ctx, lMin, lMax, pEvents, nullptr);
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
    vClose();
    if (m_pvRing) {
        io_uring_queue_exit(static_cast<io_uring*>(m_pvRing));
        delete static_cast<io_uring*>(m_pvRing);
    }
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
        if (io_uring_queue_init(2 * DEPTH, poRing, 0) == 0) {
            m_pvRing = poRing;
            m_eUsed = Engine::Uring;
            return;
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

int DiskStreamer::lOpen(const QString& sPath, bool bWrite)
{
    vClose();
    vSetUpEngine();
    const QByteArray baPath = QFile::encodeName(sPath);
    const int lFlags = bWrite ? (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
    if (m_bAllowDirect) {
        m_lFd = ::open(baPath.constData(), lFlags | O_DIRECT, 0644);
        if (m_lFd >= 0) {
            m_bDirect = true;
            return 0;
        }
        // EINVAL: the file system does not take O_DIRECT; anything else is final.
        if (errno != EINVAL)
            return errno;
    }
    m_bDirect = false;
    m_lFd = ::open(baPath.constData(), lFlags, 0644);
    return m_lFd >= 0 ? 0 : errno;
}

int DiskStreamer::lPreallocate(uint64_t qwBytes)
{
    if (m_lFd < 0)
        return EBADF;
    const int lResult = posix_fallocate(m_lFd, 0, static_cast<off_t>(qwBytes));
    // A file system without preallocation is streamed as it is.
    return lResult == EOPNOTSUPP || lResult == EINVAL ? 0 : lResult;
}

int DiskStreamer::lFlush()
{
    if (m_lFd < 0)
        return EBADF;
    return ::fsync(m_lFd) == 0 ? 0 : errno;
}

void DiskStreamer::vDropCache()
{
    if (m_lFd >= 0)
        posix_fadvise(m_lFd, 0, 0, POSIX_FADV_DONTNEED);
}

void DiskStreamer::vClose()
{
    if (m_lFd >= 0)
        ::close(m_lFd);
    m_lFd = -1;
}

int DiskStreamer::lPass(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                        const std::function<bool(uint64_t, int64_t)>& fnCompleted)
{
    if (m_lFd < 0)
        return EBADF;
    if (qwBlocks == 0)
        return 0;
    switch (m_eUsed) {
    case Engine::Uring:
        return lPassUring(bWrite, pvBuffer, dwBlock, qwBlocks, fnCompleted);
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
    uint64_t qwNext = 0;
    uint64_t qwDone = 0;
    int lInFlight = 0;
    int lError = 0;
    bool bStop = false;
    auto queue = [&]() {
        while (!lError && !bStop && lInFlight < DEPTH && qwNext < qwBlocks) {
            io_uring_sqe* poSqe = io_uring_get_sqe(poRing);
            if (!poSqe)
                break;
            const auto llOffset = static_cast<off_t>(qwNext * dwBlock);
            if (bWrite)
                io_uring_prep_write(poSqe, m_lFd, pvBuffer, dwBlock, llOffset);
            else
                io_uring_prep_read(poSqe, m_lFd, pvBuffer, dwBlock, llOffset);
            ++qwNext;
            ++lInFlight;
        }
        const int lSubmitted = io_uring_submit(poRing);
        if (lSubmitted < 0 && !lError)
            lError = -lSubmitted;
    };
    queue();
    while (lInFlight > 0) {
        io_uring_cqe* poCqe = nullptr;
        const int lWait = io_uring_wait_cqe(poRing, &poCqe);
        if (lWait == -EINTR)
            continue;
        if (lWait < 0) {
            // The ring itself failed: nothing more can be reaped.
            return lError ? lError : -lWait;
        }
        const int lRes = poCqe->res;
        io_uring_cqe_seen(poRing, poCqe);
        --lInFlight;
        const int64_t llNow = llNowNs();
        if (lRes < 0) {
            lError = lError ? lError : -lRes;
        } else if (static_cast<uint32_t>(lRes) != dwBlock) {
            lError = lError ? lError : lShortResult(bWrite);
        } else if (!lError && !bStop) {
            ++qwDone;
            bStop = !fnCompleted(qwDone, llNow);
        }
        queue();
    }
    return lError;
}

int DiskStreamer::lPassAio(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                           const std::function<bool(uint64_t, int64_t)>& fnCompleted)
{
    iocb aoCb[DEPTH] = {};
    uint64_t qwNext = 0;
    uint64_t qwDone = 0;
    int lInFlight = 0;
    int lError = 0;
    bool bStop = false;
    auto submit = [&](int lSlot) {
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
    while (lInFlight > 0) {
        const long lGot = lSysIoGetevents(m_ulAioCtx, 1, DEPTH, aoEvents);
        if (lGot < 0) {
            if (errno == EINTR)
                continue;
            return lError ? lError : errno;
        }
        const int64_t llNow = llNowNs();
        for (long i = 0; i < lGot; ++i) {
            --lInFlight;
            const auto llRes = static_cast<int64_t>(aoEvents[i].res);
            if (llRes < 0) {
                lError = lError ? lError : static_cast<int>(-llRes);
            } else if (static_cast<uint64_t>(llRes) != dwBlock) {
                lError = lError ? lError : lShortResult(bWrite);
            } else if (!lError && !bStop) {
                ++qwDone;
                bStop = !fnCompleted(qwDone, llNow);
            }
            if (!lError && !bStop && qwNext < qwBlocks)
                submit(static_cast<int>(aoEvents[i].data));
        }
    }
    return lError;
}

int DiskStreamer::lPassSync(bool bWrite, void* pvBuffer, uint32_t dwBlock, uint64_t qwBlocks,
                            const std::function<bool(uint64_t, int64_t)>& fnCompleted)
{
    for (uint64_t i = 0; i < qwBlocks; ++i) {
        const auto llOffset = static_cast<off_t>(i * dwBlock);
        ssize_t lResult;
        do {
            lResult = bWrite ? ::pwrite(m_lFd, pvBuffer, dwBlock, llOffset) : ::pread(m_lFd, pvBuffer, dwBlock, llOffset);
        } while (lResult < 0 && errno == EINTR);
        if (lResult < 0)
            return errno;
        if (static_cast<uint64_t>(lResult) != dwBlock)
            return lShortResult(bWrite);
        if (!fnCompleted(i + 1, llNowNs()))
            break;
    }
    return 0;
}
