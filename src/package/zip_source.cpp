// Sources of archive bytes: memory, a whole file, a window of a file. Files are read with
// pread at absolute offsets, so one source serves several threads and a file cut short under
// us is an error of the read, never a fault.

#include "package/zip_source.h"

#include "package/zip_archive.h"
#include "posix_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace quizrun {

namespace {

// Builds the Damaged error that both sources return for a request outside their bounds, naming the
// offset, count and size.
Error outside(std::uint64_t offset, std::size_t n, std::uint64_t size)
{
    return zipError(ZipError::Damaged, "bytes " + std::to_string(offset) + "+" + std::to_string(n) +
                                           " lie outside the archive of " + std::to_string(size) + " bytes");
}

class MemorySource final : public ZipSource
{
public:
    explicit MemorySource(Bytes data) : m_data(data) {}
    std::uint64_t size() const override { return m_data.size(); }
    Status readAt(std::uint64_t offset, void *buf, std::size_t n) const override
    {
        // Compares n with the bytes left after offset instead of adding offset and n, so a huge
        // offset cannot wrap around; with 100 bytes, offset 90 and n 20 fail because 20 > 10.
        if (offset > m_data.size() || n > m_data.size() - offset)
            return outside(offset, n, m_data.size());
        // memcpy is only called for a nonzero count, so an empty span's pointer is never passed to
        // it.
        if (n > 0)
            std::memcpy(buf, m_data.data() + offset, n);
        return Ok{};
    }

private:
    Bytes m_data;
};

// length bytes of a file from base on; a whole file follows the file's size on refresh().
class FileSource final : public ZipSource
{
public:
    FileSource(UniqueFd fd, std::string name, std::uint64_t base, std::uint64_t length, bool whole)
        : m_fd(std::move(fd)), m_name(std::move(name)), m_base(base), m_length(length), m_whole(whole)
    {
    }
    // Offsets are relative to the window; readAt adds m_base only at pread, so with base 1000
    // offset 10 reads file byte 1010.
    std::uint64_t size() const override { return m_length; }
    Status readAt(std::uint64_t offset, void *buf, std::size_t n) const override
    {
        // Same wrap-free bounds check as the memory source, against the window length rather than
        // the file size.
        if (offset > m_length || n > m_length - offset)
            return outside(offset, n, m_length);
        if (!preadAll(m_fd.get(), buf, n, m_base + offset)) {
            if (errno == EIO)
                return systemError(EIO, "cannot read " + m_name + " (cut short while it was read?)");
            return lastSystemError("cannot read " + m_name);
        }
        return Ok{};
    }
    Status refresh() override
    {
        // A window keeps the length it was made with; only a whole-file source follows the file,
        // which replaceOrAdd relies on after it grows or cuts the file.
        if (!m_whole)
            return Ok{};
        struct stat st;
        if (::fstat(m_fd.get(), &st) != 0)
            return lastSystemError("cannot examine " + m_name);
        // Later readAt calls check against this new length, so bytes cut off by another writer
        // fail the bounds check instead of reaching pread.
        m_length = static_cast<std::uint64_t>(st.st_size);
        return Ok{};
    }

private:
    UniqueFd m_fd;
    std::string m_name;
    std::uint64_t m_base;
    std::uint64_t m_length;
    bool m_whole;
};

Result<std::unique_ptr<ZipSource>> makeFileSource(UniqueFd fd, const std::string &name, bool whole,
                                                  std::uint64_t offset, std::uint64_t length)
{
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return lastSystemError("cannot examine " + name);
    if (!S_ISREG(st.st_mode))
        return makeError(SystemError::NotRegular, name + " is not a regular file");
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // For a whole file the offset and length passed in are ignored; openFileSource passes zeros.
    if (whole) {
        offset = 0;
        length = fileSize;
    } else if (offset > fileSize || length > fileSize - offset) {
        return zipError(ZipError::Damaged, name + ": the archive at byte " + std::to_string(offset) + " of " +
                                               std::to_string(length) + " bytes runs past the end of the file (" +
                                               std::to_string(fileSize) + " bytes)");
    }
    // The descriptor moves into the source, which closes it when destroyed.
    return std::unique_ptr<ZipSource>(new FileSource(std::move(fd), name, offset, length, whole));
}

Result<std::unique_ptr<ZipSource>> openPath(const std::string &path, bool whole, std::uint64_t offset,
                                            std::uint64_t length)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return lastSystemError("cannot open " + path);
    return makeFileSource(std::move(fd), path, whole, offset, length);
}

} // namespace

std::unique_ptr<ZipSource> makeMemorySource(Bytes data)
{
    return std::make_unique<MemorySource>(data);
}

Result<std::unique_ptr<ZipSource>> openFileSource(const std::string &path)
{
    return openPath(path, true, 0, 0);
}

Result<std::unique_ptr<ZipSource>> openFileWindowSource(const std::string &path, std::uint64_t offset,
                                                        std::uint64_t length)
{
    return openPath(path, false, offset, length);
}

Result<std::unique_ptr<ZipSource>> openFileWindowSource(int fd, std::uint64_t offset, std::uint64_t length)
{
    // The caller's descriptor is duplicated, so the source closes only its own copy and the caller
    // keeps its descriptor open.
    UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (own.get() < 0)
        return lastSystemError("cannot duplicate the descriptor of the archive");
    return makeFileSource(std::move(own), "the package file", false, offset, length);
}

} // namespace quizrun
