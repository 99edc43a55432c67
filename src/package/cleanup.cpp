#include "package/cleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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

void onSignal(int sig)
{
    const int savedErrno = errno;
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
