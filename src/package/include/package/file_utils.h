#pragma once
// Paths, folders, temporary names and byte joining.

#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "package/cleanup.h"
#include "package/result.h"

namespace quizrun {

// The first maxBytes bytes of a regular file (all of it when shorter); nothing when it cannot be
// opened or read or is not a regular file.
std::optional<std::string> readFilePrefix(const std::string &path, std::size_t maxBytes);

// hi * 256 + lo.
constexpr std::uint16_t wordOf(std::uint8_t hi, std::uint8_t lo)
{
    return static_cast<std::uint16_t>(hi * 256 + lo);
}

// The first four bytes as a big-endian number taken modulo 2^32 as a signed value
// (FF FF FF FF is -1). Missing bytes of a shorter string count as zero.
std::int32_t bytesToInt(std::string_view bytes);

// path with "/" appended unless it already ends in one; an empty path stays empty.
std::string includeTrailingSlash(std::string_view path);

// The calling thread's random generator, seeded from the system's entropy on first use.
std::mt19937 &processRandom();

// A name in dir: eight random characters and ext. The alphabet is the historical one of the
// format's temporary names ("abcdifghij..."): it has no 'e'/'E' and 'i'/'I' twice. The name is
// only chosen; use createExclusiveFile to create it.
std::string makeTempName(std::string_view dir, std::string_view ext);

struct CreatedFile
{
    std::string path;
    int fd = -1;
};

// Creates a new file dir/<random>ext with O_CREAT|O_EXCL and mode 0600, retrying on a name
// that exists. Never opens an existing file.
Result<CreatedFile> createExclusiveFile(std::string_view dir, std::string_view ext);

// Deletes everything inside folder, the folder itself stays. Symbolic links are removed as
// links, never followed. Subfolders without write permission are made writable first.
// True when everything could be deleted; entries that could not stay, the rest is deleted.
bool clearDirectory(const std::string &folder);

// Writes path as a whole or not at all: the bytes go into a new file beside it (exclusive name,
// registered for removal on signals), which gets mode, is synced, renamed over path, and the folder
// is synced. On any failure the new file is removed and path is as it was. A link at path is
// replaced, never followed.
Status writeFileAtomically(const std::string &path, const std::function<Status(int fd)> &write,
                           mode_t mode = 0644);
Status writeFileAtomically(const std::string &path, std::string_view bytes, mode_t mode = 0644);

// "Недостаточно места для <what> в <folder> (нужно 3 МБ)", UTF-8: the cause of a write that found
// no room. Sizes are rounded up, to whole MiB ("МБ") from 1 MiB on and to KiB ("КБ") below; with
// bytes 0 the figure is left out.
std::string noSpaceText(std::string_view what, std::string_view folder, std::uint64_t bytes);

// clearDirectory followed by removal of the folder itself.
bool removeDirectoryTree(const std::string &folder);

// The folder temporary folders are made in: $TMPDIR, else /tmp.
std::string temporaryBase();

// The private temporary folder of the process: created with mkdtemp under temporaryBase(),
// mode 0700, and removed with everything in it when the object is destroyed. It is registered for
// removal on signals (cleanup.h): a program that installs the handlers leaves nothing behind
// when it is stopped by SIGINT, SIGTERM, SIGHUP or SIGPIPE. While it lives the folder itself is
// locked (flock on the folder), which tells removeAbandonedTempFolders that its owner runs.
class TempFolder
{
public:
    static Result<TempFolder> create();

    TempFolder(TempFolder &&other) noexcept;
    TempFolder &operator=(TempFolder &&other) noexcept;
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    ~TempFolder();

    // Always ends in "/".
    const std::string &path() const { return m_path; }

private:
    TempFolder(std::string path, CleanupGuard guard, int lockFd)
        : m_path(std::move(path)), m_guard(std::move(guard)), m_lockFd(lockFd)
    {
    }
    void release();

    std::string m_path;
    CleanupGuard m_guard;
    int m_lockFd = -1; // the folder, opened and locked
};

// Removes the temporary folders ("quizrun-XXXXXX" in base) that a killed or crashed process of
// this user left: folders owned by this user, not links, not locked by a living owner, and
// older than minAgeSeconds (a folder is locked a moment after it is made; 0 or less: any age,
// measured on the file system's own clock to the nanosecond). Folders whose lock
// cannot be tested (file systems without locks) are kept. Returns how many were removed.
int removeAbandonedTempFolders(const std::string &base, int minAgeSeconds = 10);

} // namespace quizrun
