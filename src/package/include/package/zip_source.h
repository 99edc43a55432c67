#pragma once
// Where the bytes of an archive come from: memory, a file, or a window of a file (the archive
// inside a package file, read in place). Sources read with pread and never map a file, so an
// archive file cut short while it is being read gives an error, never a signal. A source is
// safe to read from several threads at once: it has no shared position.

#include <cstdint>
#include <memory>
#include <string>

#include "package/bytes.h"
#include "package/result.h"

namespace quizrun {

class ZipSource
{
public:
    virtual ~ZipSource() = default;

    // The number of bytes of the archive.
    virtual std::uint64_t size() const = 0;
    // Exactly n bytes at offset (counted from the first byte of the archive) into buf. Bytes
    // outside 0 ... size() are ZipError::Damaged; a file that ends before them is a System error.
    virtual Status readAt(std::uint64_t offset, void *buf, std::size_t n) const = 0;
    // Takes the size anew after the archive file was written to (whole-file sources only).
    virtual Status refresh() { return Ok{}; }
};

// Bytes in memory, which must outlive the source.
std::unique_ptr<ZipSource> makeMemorySource(Bytes data);
// A whole regular file.
Result<std::unique_ptr<ZipSource>> openFileSource(const std::string &path);
// length bytes of a regular file from offset on; the file must hold them when it is opened.
Result<std::unique_ptr<ZipSource>> openFileWindowSource(const std::string &path, std::uint64_t offset,
                                                        std::uint64_t length);
// The same over an open descriptor, which is duplicated (the caller keeps its own).
Result<std::unique_ptr<ZipSource>> openFileWindowSource(int fd, std::uint64_t offset, std::uint64_t length);

} // namespace quizrun
