#include "package/cleanup.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <vector>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace quizrun {

bool clearDirectoryAt(const char *folder) noexcept; // file_utils.cpp; async-signal-safe

// Entries form a list that only grows, pushed at its head with a compare-and-swap; an entry whose
// path is forgotten is reused by the next registration, so the list is as long as the most paths
// ever registered at once. A signal handler walks it without locks.
class CleanupEntry
{
public:
    std::atomic<bool> claimed{false}; // owned by a guard (or being filled)
    std::atomic<bool> armed{false};   // path is complete and should be removed on a signal
    CleanupKind kind = CleanupKind::File;
    char path[PATH_MAX] = {};
    CleanupEntry *next = nullptr;
};

namespace {

std::atomic<CleanupEntry *> g_head{nullptr};

CleanupEntry *claimEntry()
{
    for (CleanupEntry *e = g_head.load(std::memory_order_acquire); e; e = e->next) {
        bool expected = false;
        if (e->claimed.compare_exchange_strong(expected, true))
            return e;
    }
    auto *e = new CleanupEntry;
    e->claimed.store(true);
    CleanupEntry *head = g_head.load(std::memory_order_relaxed);
    do {
        e->next = head;
    } while (!g_head.compare_exchange_weak(head, e, std::memory_order_release, std::memory_order_relaxed));
    return e;
}

void removeEntry(CleanupEntry &e) noexcept
{
    if (!e.armed.exchange(false))
        return;
    if (e.kind == CleanupKind::Folder) {
        clearDirectoryAt(e.path);
        ::rmdir(e.path);
    } else {
        ::unlink(e.path);
    }
}

struct PendingAppend
{
    std::vector<PendingFile> files;
};

// Blocks are never freed while the program runs (one per finished run): a handler on another
// thread may still be reading the one just replaced.
std::atomic<PendingAppend *> g_pending{nullptr};
std::mutex g_pendingMutex;
std::vector<std::unique_ptr<PendingAppend>> g_pendingKept;

void onSignal(int sig)
{
    const int savedErrno = errno;
    appendPendingNow();
    removeRegisteredPaths();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = savedErrno;
}

} // namespace

CleanupGuard registerForCleanup(const std::string &path, CleanupKind kind)
{
    if (path.empty() || path.size() >= PATH_MAX)
        return CleanupGuard();
    CleanupEntry *e = claimEntry();
    e->kind = kind;
    std::memcpy(e->path, path.c_str(), path.size() + 1);
    e->armed.store(true, std::memory_order_release);
    return CleanupGuard(e);
}

void removeRegisteredPaths() noexcept
{
    for (CleanupEntry *e = g_head.load(std::memory_order_acquire); e; e = e->next)
        removeEntry(*e);
}

void setPendingAppend(const std::string &path, std::string_view bytes)
{
    setPendingAppends({PendingFile{path, std::string(bytes)}});
}

void setPendingAppends(std::vector<PendingFile> files)
{
    auto block = std::make_unique<PendingAppend>(PendingAppend{std::move(files)});
    const std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pending.store(block.get(), std::memory_order_release);
    g_pendingKept.push_back(std::move(block));
}

void clearPendingAppend()
{
    g_pending.store(nullptr, std::memory_order_release);
}

namespace {

void appendNow(const PendingFile &file) noexcept
{
    // The same refusals as a normal append, without waiting long: a FIFO, a device, a folder or a
    // link in place of the file gets nothing, and a lock another program keeps is waited for about
    // a second before the bytes are appended without it (the process is ending; they are kept).
    const int fd = ::open(file.path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0)
        return;
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    bool locked = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno != EWOULDBLOCK)
            break;
        struct timespec ts{0, 50L * 1000 * 1000};
        ::nanosleep(&ts, nullptr);
    }
    (void)appendToFile(fd, file.bytes.data(), file.bytes.size(), locked);
    ::close(fd);
}

} // namespace

namespace {

// Writes all of [data, data + size) at the end of fd; errno of the failure, or 0.
int writeWhole(int fd, const char *data, std::size_t size) noexcept
{
    std::size_t left = size;
    while (left > 0) {
        const ssize_t w = ::write(fd, data, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        data += w;
        left -= static_cast<std::size_t>(w);
    }
    return 0;
}

} // namespace

int appendToFile(int fd, const char *data, std::size_t size, bool cutBack) noexcept
{
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const off_t before = cutBack ? end : -1;
    // A file whose last line has no line end (cut short by a crash, or written by another
    // program) would have the block glued onto that line: the block then starts on a line of its
    // own, with the line end the block itself uses. Looked at under the caller's lock, so that no
    // writer appends between the look and the write.
    const char *separator = "";
    if (end > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, end - 1) == 1 && last != '\n') {
            const bool crlf = size >= 2 && data[size - 2] == '\r' && data[size - 1] == '\n';
            separator = crlf && last != '\r' ? "\r\n" : "\n";
        }
    }
    int err = writeWhole(fd, separator, std::strlen(separator));
    if (err == 0)
        err = writeWhole(fd, data, size);
    if (err != 0) {
        // Without the lock another writer may have appended after the partial block: it stays.
        if (before >= 0 && ::ftruncate(fd, before) != 0) {
            // The partial block stays; the error says the block was not written.
        }
        return err;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

void withEndingSignalsHeld(const std::function<void()> &work)
{
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&ending, sig);
    const bool held = ::pthread_sigmask(SIG_BLOCK, &ending, &before) == 0;
    work();
    if (held)
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void appendPendingNow() noexcept
{
    const PendingAppend *p = g_pending.exchange(nullptr, std::memory_order_acq_rel);
    if (!p)
        return;
    for (const PendingFile &file : p->files)
        appendNow(file);
}

void installCleanupOnSignals()
{
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

CleanupGuard::~CleanupGuard()
{
    release();
}

CleanupGuard::CleanupGuard(CleanupGuard &&other) noexcept : m_entry(other.m_entry)
{
    other.m_entry = nullptr;
}

CleanupGuard &CleanupGuard::operator=(CleanupGuard &&other) noexcept
{
    if (this != &other) {
        release();
        m_entry = other.m_entry;
        other.m_entry = nullptr;
    }
    return *this;
}

void CleanupGuard::release()
{
    if (!m_entry)
        return;
    m_entry->armed.store(false);
    m_entry->claimed.store(false, std::memory_order_release);
    m_entry = nullptr;
}

} // namespace quizrun
