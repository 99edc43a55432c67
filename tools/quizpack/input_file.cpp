/*
 * Opens an input by path and checks that it is a regular file no larger than a given limit before
 * anything reads it. InputFile owns the descriptor: moving hands it over and leaves -1 behind, and
 * the destructor closes it. After open succeeds, readAll reads the whole file by offset and
 * reopenPath names the same open descriptor through /proc.
 */
#include "input_file.h"

#include "i18n.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quizpack {

namespace {

quizrun::Error bad(const std::string &detail)
{
    return quizrun::makeError(quizrun::InputError::Invalid, detail);
}

} // namespace

const char *kindOfFile(mode_t mode)
{
    if (S_ISLNK(mode))
        return _("a symbolic link");
    if (S_ISDIR(mode))
        return _("a folder");
    if (S_ISFIFO(mode))
        return _("a FIFO");
    if (S_ISCHR(mode))
        return _("a character device");
    if (S_ISBLK(mode))
        return _("a block device");
    if (S_ISSOCK(mode))
        return _("a socket");
    return _("a special file");
}

quizrun::Result<InputFile> InputFile::open(const std::string &path, std::uint64_t maxSize, const std::string &tooLarge)
{
    // O_NONBLOCK: opening a FIFO without a writer must not wait; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return bad(path + ": " + std::strerror(errno));
    // Wrapping the descriptor at once lets every failing return below close it through the
    // destructor.
    InputFile file(fd, 0, path);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return bad(path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return bad(path + ": " + format(_("not a regular file (%s)"), kindOfFile(st.st_mode)));
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored only once the file is known to be regular.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return bad(path + ": " + std::strerror(errno));
    file.m_size = static_cast<std::uint64_t>(st.st_size);
    // The caller's reason follows the size, as in "5000 bytes, " and then tooLarge.
    if (file.m_size > maxSize)
        return bad(path + ": " +
                   format(P_("%llu byte, %s", "%llu bytes, %s", file.m_size),
                          static_cast<unsigned long long>(file.m_size), tooLarge.c_str()));
    return file;
}

InputFile::InputFile(InputFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_path(std::move(other.m_path))
{
}

InputFile &InputFile::operator=(InputFile &&other) noexcept
{
    if (this != &other) {
        // The held descriptor is closed before the other's is taken; self-assignment is skipped so
        // it is never closed on itself.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_path = std::move(other.m_path);
    }
    return *this;
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string InputFile::reopenPath() const
{
    // The name is meaningful only while the descriptor is held; a moved-from object yields "-1".
    return "/proc/self/fd/" + std::to_string(m_fd);
}

quizrun::Result<std::string> InputFile::readAll() const
{
    // One byte more than the stat size is asked for, so growth since open shows up as got >
    // m_size: size 10 reads up to 11 bytes.
    std::string bytes(static_cast<std::size_t>(m_size) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        // Interrupted reads are retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return bad(m_path + ": " + std::strerror(errno));
        // End of file; a file that shrank keeps only the bytes read.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > m_size)
        return bad(m_path + ": " + _("the file grows while it is read"));
    bytes.resize(got);
    return bytes;
}

} // namespace quizpack
