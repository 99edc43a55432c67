/*
 * Decides whether an ELF program carries a non-empty .debug_info or .zdebug_info section, for 32-
 * and 64-bit files of either byte order. elfHasDebugInfo reads the file header, then the whole
 * section header table, then the section name table, each through the caller's ReadAt and each
 * bounded by the file size before it is read. fileHasDebugInfo supplies a ReadAt built on pread
 * over an open descriptor, so the parser itself touches no file.
 */
#include "elf_debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace quizpack {

namespace {

// At most this many sections are looked at; a program has a few dozen.
constexpr std::uint64_t kMaxSections = 4096;
// The section names are looked for in at most this much of the name table.
constexpr std::uint64_t kMaxNamesBytes = 1 << 20;

// Reads width bytes starting at at as an unsigned number: bytes 01 02 give 258 big-endian and 513
// little-endian; the caller keeps at + width inside b.
std::uint64_t number(std::string_view b, std::size_t at, std::size_t width, bool bigEndian)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + i]));
        v |= bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
    }
    return v;
}

} // namespace

bool elfHasDebugInfo(std::uint64_t fileSize, const ReadAt &read)
{
    std::string header;
    if (fileSize < 52 || !read(0, 52, header) || header.compare(0, 4, "\x7F" "ELF") != 0)
        return false;
    const bool wide = header[4] == 2; // ELFCLASS64
    const bool big = header[5] == 2;  // ELFDATA2MSB
    if ((header[4] != 1 && !wide) || (header[5] != 1 && !big))
        return false;
    // The 32-bit header fits in 52 bytes; a 64-bit one needs 64, so it is read again.
    if (wide && (fileSize < 64 || !read(0, 64, header)))
        return false;
    const std::uint64_t shoff = wide ? number(header, 0x28, 8, big) : number(header, 0x20, 4, big);
    const std::uint64_t shentsize = number(header, wide ? 0x3A : 0x2E, 2, big);
    const std::uint64_t shnum = number(header, wide ? 0x3C : 0x30, 2, big);
    const std::uint64_t shstrndx = number(header, wide ? 0x3E : 0x32, 2, big);
    const std::uint64_t minEntry = wide ? 64 : 40;
    // Comparing with fileSize - shoff only after shoff <= fileSize avoids overflow, and with shnum
    // at most 4096 and shentsize taken from 2 bytes the product fits; the minimum entry size keeps
    // every field the lambdas read inside the table.
    if (shnum == 0 || shnum > kMaxSections || shentsize < minEntry || shstrndx >= shnum || shoff > fileSize ||
        shnum * shentsize > fileSize - shoff)
        return false;
    std::string table;
    if (!read(shoff, static_cast<std::size_t>(shnum * shentsize), table))
        return false;
    // A section's name offset, and where its bytes are.
    auto nameOf = [&](std::uint64_t i) { return number(table, static_cast<std::size_t>(i * shentsize), 4, big); };
    auto offsetOf = [&](std::uint64_t i) {
        const std::size_t at = static_cast<std::size_t>(i * shentsize);
        return wide ? number(table, at + 0x18, 8, big) : number(table, at + 0x10, 4, big);
    };
    auto sizeOf = [&](std::uint64_t i) {
        const std::size_t at = static_cast<std::size_t>(i * shentsize);
        return wide ? number(table, at + 0x20, 8, big) : number(table, at + 0x14, 4, big);
    };
    const std::uint64_t namesAt = offsetOf(shstrndx), namesSize = sizeOf(shstrndx);
    if (namesAt > fileSize || namesSize > fileSize - namesAt)
        return false;
    std::string names;
    // Only the first MiB of names is read; a name at a later offset is skipped by the size check
    // below.
    const std::uint64_t readSize = namesSize < kMaxNamesBytes ? namesSize : kMaxNamesBytes;
    if (readSize == 0 || !read(namesAt, static_cast<std::size_t>(readSize), names))
        return false;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = nameOf(i);
        if (at >= names.size())
            continue;
        // The string from c_str ends in a NUL, so a name running to the end of the table stops
        // there.
        const std::string_view name(names.c_str() + at);
        // A section of no bytes (the NOBITS of a separate debug file) holds nothing.
        if ((name == ".debug_info" || name == ".zdebug_info") && sizeOf(i) > 0)
            return true;
    }
    return false;
}

bool fileHasDebugInfo(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool found = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        found = elfHasDebugInfo(static_cast<std::uint64_t>(st.st_size),
                                [fd](std::uint64_t offset, std::size_t size, std::string &out) {
                                    out.assign(size, '\0');
                                    std::size_t done = 0;
                                    while (done < size) {
                                        const ssize_t n = ::pread(fd, out.data() + done, size - done,
                                                                  static_cast<off_t>(offset + done));
                                        // A zero return means end of file and counts as a failed
                                        // read, like an error; short reads just loop for the rest.
                                        if (n <= 0)
                                            return false;
                                        done += static_cast<std::size_t>(n);
                                    }
                                    return true;
                                });
    }
    ::close(fd);
    return found;
}

} // namespace quizpack
