/*
 * Provides POSIX file helpers for the package code: bounded reads, unique temporary names and
 * files, recursive folder removal, temporary folders, and files replaced by rename. Folder
 * clearing uses only system calls and no allocation, so the signal handler in cleanup.cpp can call
 * clearDirectoryAt too. A TempFolder is registered for signal cleanup and holds a shared flock on
 * itself for its lifetime. removeAbandonedTempFolders deletes only folders whose exclusive lock it
 * can get, so folders of running processes are left alone. writeFileAtomically writes into a
 * registered temporary file beside the target, then renames it into place.
 */
#include "package/file_utils.h"

#include "package/cleanup.h"
#include "package/texts.h"
#include "posix_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quizrun {

// Returns nullopt for a path that cannot be opened or is not a regular file, or when readUpTo
// fails.
std::optional<std::string> readFilePrefix(const std::string &path, std::size_t maxBytes)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The buffer size is fixed by the fstat size, so bytes added to a growing file after the fstat
    // are not read. A file that shrank is trimmed to got below.
    std::string data(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes), '\0');
    std::size_t got = 0;
    if (!readUpTo(fd.get(), data.data(), data.size(), got))
        return std::nullopt;
    data.resize(got);
    return data;
}

// Reads the first four bytes as a big-endian number and pads a shorter input with zero bytes on
// the right. "\x01\x02" gives 0x01020000 = 16908288. Bytes after the fourth are ignored.
std::int32_t bytesToInt(std::string_view bytes)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    return static_cast<std::int32_t>(v);
}

std::string includeTrailingSlash(std::string_view path)
{
    std::string out(path);
    // An empty path stays empty instead of becoming "/".
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    return out;
}

std::mt19937 &processRandom()
{
    // Each thread has its own generator, seeded once from random_device, so callers need no lock.
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

// Builds dir + '/' + 8 random characters from the alphabet + ext, for example "tmp/" + 8
// characters + ".part". Existence is not checked here; createExclusiveFile does that with O_EXCL.
std::string makeTempName(std::string_view dir, std::string_view ext)
{
    static constexpr std::string_view alphabet =
        "abcdifghijklmnopqrstuvwxyzABCDIFGHIJKLMNOPQRSTUVWXYZ0123456789_$";
    static_assert(alphabet.size() == 64);
    std::uniform_int_distribution<int> pick(0, 63);
    std::string name(8, ' ');
    for (char &c : name)
        c = alphabet[static_cast<std::size_t>(pick(processRandom()))];
    // An empty dir means the root folder.
    std::string out = dir.empty() ? std::string("/") : includeTrailingSlash(dir);
    return out + name + std::string(ext);
}

// O_EXCL makes the create fail when the name exists, so a returned file is always new. Only EEXIST
// moves on to another name, up to 1000 tries. Any other error returns at once. The file has mode
// 0600.
Result<CreatedFile> createExclusiveFile(std::string_view dir, std::string_view ext)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = makeTempName(dir, ext);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return CreatedFile{std::move(path), fd};
        if (errno != EEXIST)
            return lastSystemError("cannot create " + path);
    }
    return systemError(EEXIST, "no free temporary name in " + std::string(dir));
}

namespace {

// Emptying a folder uses only system calls that are safe inside a signal handler, so the same
// code serves the normal path and the SIGINT/SIGTERM cleanup. Depth is bounded.
constexpr int kMaxDepth = 64;

// Deletes everything inside dirFd but not the folder itself. It keeps going past entries that fail
// and returns false if any did. A tree deeper than kMaxDepth fails at that depth.
bool clearAt(int dirFd, int depth)
{
    if (depth > kMaxDepth)
        return false;
    bool ok = true;
    alignas(8) char buf[4096];
    while (true) {
        // Reads raw directory records into buf; 0 means the listing is exhausted.
        const ssize_t n = ::getdents64(dirFd, buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // Records have variable length, and each d_reclen gives the offset of the next one.
        for (ssize_t off = 0; off < n;) {
            auto *d = reinterpret_cast<struct dirent64 *>(buf + off);
            off += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            bool isDir = d->d_type == DT_DIR;
            // When the file system does not fill d_type, lstat semantics decide. A link to a
            // folder then counts as a non-folder and is unlinked, not followed.
            if (d->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (!isDir) {
                // ENOENT means the entry is already gone, which is what was wanted.
                if (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT)
                    ok = false;
                continue;
            }
            // O_NOFOLLOW keeps the walk from following a link into a folder elsewhere.
            int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder this user may not read is opened to it first; when that fails the open
            // below fails again and the removal reports it.
            if (sub < 0 && errno == EACCES && ::fchmodat(dirFd, name, S_IRWXU, 0) == 0)
                sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                // A link that turned out not to be a folder is removed as a link.
                if (::unlinkat(dirFd, name, 0) != 0)
                    ok = false;
                continue;
            }
            struct stat st;
            // Removing entries needs write permission on their folder, so a folder without owner
            // write gets rwx for its owner before it is cleared.
            if (::fstat(sub, &st) == 0 && (st.st_mode & S_IWUSR) == 0)
                ::fchmod(sub, st.st_mode | S_IRWXU);
            const bool subOk = clearAt(sub, depth + 1);
            ::close(sub);
            // The empty subfolder is removed only after its contents, and only if clearing them
            // succeeded.
            if (!subOk || ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
                ok = false;
        }
    }
    return ok;
}

} // namespace

bool clearDirectoryAt(const char *folder) noexcept
{
    // The top folder is opened with O_NOFOLLOW as well, so a link passed as folder fails instead
    // of clearing its target.
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = clearAt(fd, 0);
    ::close(fd);
    return ok;
}

bool clearDirectory(const std::string &folder)
{
    return clearDirectoryAt(folder.c_str());
}

std::string noSpaceText(std::string_view what, std::string_view folder, std::uint64_t bytes)
{
    // Example: bytes 1536 adds a size of 2 KiB, since the division rounds up. bytes 1048577 adds 2
    // MiB. bytes 0 adds no size.
    std::string text = texts::fill(texts::packageRead::kNoSpace, {what, folder});
    if (bytes == 0)
        return text;
    constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;
    if (bytes >= kMiB)
        return text +
               texts::fill(texts::packageRead::kNoSpaceMiB, {std::to_string(bytes / kMiB + (bytes % kMiB != 0))});
    return text + texts::fill(texts::packageRead::kNoSpaceKiB, {std::to_string(bytes / kKiB + (bytes % kKiB != 0))});
}

bool removeDirectoryTree(const std::string &folder)
{
    const bool ok = clearDirectory(folder);
    // rmdir is tried even when clearing failed. The result is true only when both succeeded.
    return ::rmdir(folder.c_str()) == 0 && ok;
}

std::string temporaryBase()
{
    const char *env = std::getenv("TMPDIR");
    // An unset or empty TMPDIR gives /tmp.
    return env && *env ? env : "/tmp";
}

Result<TempFolder> TempFolder::create()
{
    const std::string base = temporaryBase();
    std::string templ = includeTrailingSlash(base) + "quizrun-XXXXXX";
    // mkdtemp replaces XXXXXX in templ in place, so templ then holds the real folder path.
    if (!::mkdtemp(templ.data()))
        return lastSystemError("cannot create a temporary folder in " + base);
    ::chmod(templ.c_str(), 0700);
    // Registered before anything else can fail, so a signal from now on removes the folder.
    auto guard = registerForCleanup(templ, CleanupKind::Folder);
    // Where flock is not supported the folder simply is never taken for abandoned.
    int lockFd = ::open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The shared lock is kept on lockFd for the folder's lifetime, so removeAbandonedTempFolders,
    // which needs an exclusive lock, skips this folder.
    if (lockFd >= 0 && ::flock(lockFd, LOCK_SH | LOCK_NB) != 0) {
        ::close(lockFd);
        lockFd = -1;
    }
    // The stored path ends in '/'; release() strips it again before removing the tree.
    return TempFolder(templ + "/", std::move(guard), lockFd);
}

TempFolder::TempFolder(TempFolder &&other) noexcept
    : m_path(std::move(other.m_path)), m_guard(std::move(other.m_guard)), m_lockFd(other.m_lockFd)
{
    // The moved-from object is left empty, so its destructor removes nothing.
    other.m_path.clear();
    other.m_lockFd = -1;
}

TempFolder &TempFolder::operator=(TempFolder &&other) noexcept
{
    if (this != &other) {
        // The folder this object owned is removed before it takes other's.
        release();
        m_path = std::move(other.m_path);
        m_guard = std::move(other.m_guard);
        m_lockFd = other.m_lockFd;
        other.m_path.clear();
        other.m_lockFd = -1;
    }
    return *this;
}

TempFolder::~TempFolder()
{
    release();
}

void TempFolder::release()
{
    if (m_path.empty())
        return;
    // The signal entry is disarmed before the tree is removed, so a signal during removal does not
    // clear the same folder a second time.
    m_guard.release();
    removeDirectoryTree(m_path.substr(0, m_path.size() - 1));
    m_path.clear();
    // The lock is closed only after the folder is gone, so no other process can find it unlocked
    // while it still exists.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

// Returns how many folders were removed. It returns 0 when base cannot be listed.
int removeAbandonedTempFolders(const std::string &base, int minAgeSeconds)
{
    DIR *dir = ::opendir(base.c_str());
    if (!dir)
        return 0;
    const std::string prefix = includeTrailingSlash(base);
    const uid_t me = ::geteuid();
    // Ages are measured on the clock the file system stamps with, to the nanosecond: time() reads a
    // coarser clock that can lag a fresh folder's stamp by a second.
    timespec nowTs{};
    ::clock_gettime(CLOCK_REALTIME, &nowTs);
    const auto nsOf = [](const timespec &t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    const std::int64_t now = nsOf(nowTs);
    // Example: minAgeSeconds 3600 gives 3600 * 10^9 ns.
    const std::int64_t minAge = std::int64_t{minAgeSeconds} * 1000000000;
    // No age asked for: every abandoned folder goes, also one stamped ahead of this clock.
    const auto oldEnough = [&](const timespec &stamp) { return minAgeSeconds <= 0 || now - nsOf(stamp) >= minAge; };
    int removed = 0;
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        // Only names of the form mkdtemp makes from "quizrun-XXXXXX" qualify: 14 characters, the
        // prefix, then 6 letters or digits.
        if (name.size() != 14 || name.substr(0, 8) != "quizrun-")
            continue;
        if (!std::all_of(name.begin() + 8, name.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
            continue;
        // Names are collected first and the listing is closed before any folder is removed.
        names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string &name : names) {
        const std::string path = prefix + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st{};
        // The lock taken here keeps a second runner starting at the same moment from the same folder.
        const bool abandoned = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
                               oldEnough(st.st_mtim) && oldEnough(st.st_ctim) &&
                               ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // A folder counts only when it was cleared and removed. A failure leaves it for a later
        // run.
        if (abandoned && clearDirectoryAt(path.c_str()) && ::rmdir(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace quizrun

namespace quizrun {

// dir keeps its slash: "a/b.txt" gives "a/", "/x" gives "/", and "b.txt" gives ".". The temporary
// file sits in the same folder as the target, so the rename stays on one file system.
Status writeFileAtomically(const std::string &path, const std::function<Status(int fd)> &write, mode_t mode)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    auto created = createExclusiveFile(dir.empty() ? std::string("/") : dir, ".part");
    if (!created)
        return created.error();
    // A signal before the rename removes the partial file.
    CleanupGuard guard = registerForCleanup(created->path, CleanupKind::File);
    UniqueFd fd(created->fd);
    // The new file goes on every way out but the rename, an exception from write included.
    struct Remover
    {
        const std::string &path;
        bool done = false;
        ~Remover()
        {
            if (!done)
                ::unlink(path.c_str());
        }
    } remover{created->path};
    auto fail = [&](Error e) -> Status {
        // The descriptor is closed before the error is returned, so the file is closed when
        // Remover unlinks it.
        fd.reset(-1);
        return e;
    };
    if (Status st = write(fd.get()); !st)
        return fail(st.error());
    // The file was created with mode 0600, so the final mode is set before the file becomes
    // visible under path.
    if (::fchmod(fd.get(), mode) != 0)
        return fail(lastSystemError("cannot set the mode of " + created->path));
    // The contents reach the disk before the name points at them, so a crash cannot leave path
    // naming an empty or partial file.
    if (::fsync(fd.get()) != 0)
        return fail(lastSystemError("cannot write " + created->path));
    // release() hands the descriptor to close, so an error from close is reported and the
    // descriptor is not closed twice.
    if (::close(fd.release()) != 0)
        return fail(lastSystemError("cannot write " + created->path));
    // rename replaces any existing file at path in one step, so readers see either the old file or
    // the new one.
    if (::rename(created->path.c_str(), path.c_str()) != 0)
        return fail(lastSystemError("cannot create " + path));
    remover.done = true;
    // The temporary name no longer exists, so the signal entry is disarmed.
    guard.release();
    // The rename is durable once the folder is synced; a folder that cannot be synced (some file
    // systems refuse) does not undo a rename that has happened.
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());
    return Ok{};
}

Status writeFileAtomically(const std::string &path, std::string_view bytes, mode_t mode)
{
    return writeFileAtomically(
        path,
        [&](int fd) -> Status {
            // writeAll is expected to leave errno set when it fails, and lastSystemError reports
            // that errno.
            if (!writeAll(fd, bytes.data(), bytes.size()))
                return lastSystemError("cannot write the file for " + path);
            return Ok{};
        },
        mode);
}

} // namespace quizrun
