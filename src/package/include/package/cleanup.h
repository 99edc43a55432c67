#pragma once
// Paths to remove when the process is stopped by a signal: temporary folders, the archive copy,
// half-written outputs. Registering and forgetting a path is cheap and thread-safe, and there is no
// fixed limit on how many paths are registered at once. removeRegisteredPaths() uses only
// async-signal-safe calls, so a program's own signal handler can call it (after it has saved what
// it must keep) before the process ends. The library installs no handler by itself.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quizrun {

enum class CleanupKind : unsigned char {
    File,   // unlinked
    Folder, // emptied (links removed, never followed) and removed
};

class CleanupEntry;

// Keeps one path registered while it lives; forgets it (without removing anything) on destruction.
class CleanupGuard
{
public:
    CleanupGuard() = default;
    ~CleanupGuard();
    CleanupGuard(CleanupGuard &&other) noexcept;
    CleanupGuard &operator=(CleanupGuard &&other) noexcept;
    CleanupGuard(const CleanupGuard &) = delete;
    CleanupGuard &operator=(const CleanupGuard &) = delete;

    // Forgets the path now: it is the caller's again (renamed into place, removed by hand).
    void release();
    bool active() const { return m_entry != nullptr; }

private:
    friend CleanupGuard registerForCleanup(const std::string &path, CleanupKind kind);
    explicit CleanupGuard(CleanupEntry *entry) : m_entry(entry) {}
    CleanupEntry *m_entry = nullptr;
};

// Registers path (absolute, or relative to the working folder at the time of the signal). A path
// longer than PATH_MAX cannot be registered: the guard is then inactive.
[[nodiscard]] CleanupGuard registerForCleanup(const std::string &path, CleanupKind kind);

// Removes every registered path and forgets it. Async-signal-safe; also safe to call in normal flow.
void removeRegisteredPaths() noexcept;

// Bytes to append to files when a signal ends the program before the program could append them
// itself: the records of a finished run (Results.txt and Results.jsonl) while its result is on
// screen. One set at a time; a new one replaces the last. Set and cleared by the program's main
// thread.
struct PendingFile
{
    std::string path;
    std::string bytes;
};
void setPendingAppends(std::vector<PendingFile> files);
void setPendingAppend(const std::string &path, std::string_view bytes);
void clearPendingAppend();
// Appends the pending bytes to each of their files in turn (opened for appending, locked, synced)
// and forgets them. Never blocks for long: anything but a regular file (a FIFO, a link) gets
// nothing, and a lock kept by another program is waited for about a second per file, then the
// bytes are appended without it. Async-signal-safe.
void appendPendingNow() noexcept;

// The one append of the program's records: size bytes written at the end of the open file fd
// (opened with O_APPEND) and synced. When the caller holds the file's lock (cutBack), a write
// that falls short is cut back off, so no half block stays. Returns 0, or the errno of the
// failure. Async-signal-safe: the normal path, the signal handler and the lost display use it.
int appendToFile(int fd, const char *data, std::size_t size, bool cutBack) noexcept;

// Runs while the signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGPIPE) wait: what is
// done inside is whole when a handler runs (a record appended and no longer pending).
void withEndingSignalsHeld(const std::function<void()> &work);

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that append the pending block, remove
// the registered paths and then end the process by the same signal (its default action). A signal the parent set to be
// ignored stays ignored. For programs that keep nothing else on a signal (quizpack, tests); a
// program with more to save installs its own handler and calls removeRegisteredPaths() from it.
void installCleanupOnSignals();

} // namespace quizrun
