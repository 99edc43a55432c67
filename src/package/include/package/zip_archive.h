#pragma once
// The zip container of test archives: APPNOTE records with configurable signatures, entries
// stored or deflated, traditional PKWARE encryption. Reading, extraction into a folder, writing
// of a new archive and crash-safe replacement of one entry. Entries are streamed through fixed
// buffers, never held whole in memory. The caps applied to hostile archives are in zip_limits.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/bytes.h"
#include "package/result.h"
#include "package/zip_limits.h"
#include "package/zip_source.h"

namespace quizrun {

// The signatures of the three records; 0 keeps the APPNOTE value.
struct ZipSignatures
{
    std::uint32_t local = 0;
    std::uint32_t central = 0;
    std::uint32_t end = 0;

    std::uint32_t localOrDefault() const { return local ? local : 0x04034B50u; }
    std::uint32_t centralOrDefault() const { return central ? central : 0x02014B50u; }
    std::uint32_t endOrDefault() const { return end ? end : 0x06054B50u; }
};

// The signatures of test archives: local EF CD AB 19, central 67 45 23 01, end EE CC AA 1F.
inline constexpr ZipSignatures kTestArchiveSignatures{0x19ABCDEFu, 0x01234567u, 0x1FAACCEEu};

// Failures of the archive's bytes. Failures of the system (a file that cannot be opened, read or
// written, a full disk) are SystemError, and a stop asked for by a callback is
// SystemError::Cancelled.
enum class ZipError : int {
    None = 0,
    NotAZip = 2,     // no valid end record
    Damaged = 3,     // a record points outside the file, entries share bytes, broken deflate data
    Unsupported = 4, // another compression method, strong encryption, sizes over 4 GiB
    BadPassword = 5, // the check byte of the encryption header does not fit
    Crc = 6,         // the CRC-32 of the data differs from the entry's
    TooLarge = 7,    // the data is longer than declared, or the declared size is out of proportion
    UnsafeName = 8,  // the entry name is not a bare file name
    NotFound = 9,    // no entry of that name
};
constexpr ErrorDomain errorDomain(ZipError) { return ErrorDomain::Zip; }

inline Error zipError(ZipError code, std::string detail)
{
    return makeError(code, std::move(detail));
}

// One central directory entry.
struct ZipEntry
{
    std::string name;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    std::string extra;
    std::string comment;

    bool encrypted() const { return flags & 0x0001u; }
    bool hasDataDescriptor() const { return flags & 0x0008u; }
};

// True when name may become a file in the extraction folder: not empty, not "." and without
// "/", "\", "..", a drive letter, a colon or a NUL.
bool isSafeEntryName(std::string_view name);

// Case-insensitive (Windows-1251 letters) match with "*" for any run and "?" for one byte.
// Names longer than kMaxEntryNameLength and patterns longer than kMaxPatternLength (runs of "*"
// counted once) match nothing, which bounds the work of one call.
bool matchesPattern(std::string_view name, std::string_view pattern);

// Something to put into an archive: the bytes of a disk file, or bytes in memory.
struct ZipInput
{
    std::string name;       // the bare entry name
    std::string sourcePath; // read from this file when not empty
    std::string data;       // otherwise these bytes
};

struct ZipWriteOptions
{
    std::string password; // empty: entries are not encrypted
    int level = 6;        // 0 = stored, 1..9 = deflate level
    ZipSignatures signatures{};
    // Called as the inputs are read: bytes of all inputs done, and their total. False stops the
    // write with SystemError::Cancelled; nothing is left at the path or beside it.
    Progress progress;
    // Entries deflated and encrypted at once: 0 = one per core, 1 = on the calling thread only.
    // The entries keep their order and hold the same data whatever the count.
    unsigned threads = 0;
};

struct ZipExtractReport
{
    int written = 0;                // entries written into the folder
    int badPasswords = 0;           // entries skipped because the password does not fit
    std::vector<std::string> files; // names written, in directory order
    std::vector<Error> problems;    // every entry that matched and was not written
};

// Receives the plain bytes of entry index as they are written; only a successful result of the
// extraction vouches for them (a CRC mismatch is found at the end).
using ZipByteObserver = std::function<void(std::size_t index, const char *data, std::size_t n)>;

class ZipArchive
{
public:
    explicit ZipArchive(ZipSignatures signatures = {});
    ~ZipArchive();
    ZipArchive(ZipArchive &&) noexcept;
    ZipArchive &operator=(ZipArchive &&) noexcept;

    // Reads the end record and the central directory of a file. On failure the archive is closed.
    // Entries whose bytes overlap each other or the directory, and names longer than
    // kMaxEntryNameLength, are refused here (ZipError::Damaged).
    Status open(const std::string &path);
    // The same over bytes in memory, which must outlive the archive (tests and fuzzing).
    Status openMemory(Bytes data);
    // The same over any source (a window of a package file, a source that fails for tests).
    // replaceOrAdd needs an archive opened by path.
    Status open(std::unique_ptr<ZipSource> source);
    void close();
    bool isOpen() const { return m_source != nullptr; }

    void setPassword(std::string password) { m_password = std::move(password); }
    const std::string &password() const { return m_password; }
    const ZipSignatures &signatures() const { return m_signatures; }

    const std::vector<ZipEntry> &entries() const { return m_entries; }
    const std::string &comment() const { return m_comment; }
    // Where the central directory starts, counted from the archive's first byte.
    std::uint64_t directoryOffset() const { return m_cdOffset; }
    // The index of the first entry whose name equals name without regard to letter case, or -1.
    int findEntry(std::string_view name) const;

    // Reading is const and safe from several threads at once on one archive (no shared position);
    // setPassword, replaceOrAdd, open and close are not.

    // Decrypts and decompresses entry index, handing the plain bytes to sink in pieces of at
    // most kZipBufferSize; a false from sink or progress stops with SystemError::Cancelled.
    // Declared sizes are checked against the caps before the first byte, then size and CRC.
    Status readEntry(std::size_t index, const std::function<bool(const char *, std::size_t)> &sink,
                     const Progress &progress = {}) const;
    // The whole entry in memory, refused when it declares more than maxSize bytes.
    Result<std::string> readEntryToString(std::size_t index, std::size_t maxSize) const;

    // Writes entry index as folder/<name>: into a new temporary file, renamed over the name
    // when complete, so a link in the folder is replaced, never followed. An entry larger than
    // the free space of the folder's file system is refused first (SystemError::NoSpace). On
    // any failure, a stop by progress included, nothing of the entry stays in the folder.
    Status extractEntry(std::size_t index, const std::string &folder, const Progress &progress = {},
                        const ZipByteObserver &observer = {}) const;
    // Every entry matching one of patterns, in directory order; progress counts the declared
    // sizes of all of them. A stop ends the whole operation: the entry being written is removed,
    // the ones written before stay and are listed, problems ends with the Cancelled error.
    ZipExtractReport extractMatching(const std::vector<std::string> &patterns, const std::string &folder,
                                     const Progress &progress = {}, const ZipByteObserver &observer = {}) const;

    // Puts input into the opened archive file in place of the entry of the same name (letter
    // case aside), or adds it; the other entries keep their bytes, the comment stays. Encrypted
    // with the archive's password; level 0 = stored. Costs the size of the central directory,
    // not of the archive; a crash at any moment leaves the old or the new state readable.
    Status replaceOrAdd(const ZipInput &input, int level);

    // Crash tests: replaceOrAdd stops abruptly, leaving the file as a killed process would,
    // once it has written this many bytes (including the commit step); -1 = never.
    void setStopAfterBytesForTesting(std::int64_t bytes) { m_stopAfter = bytes; }
    // Disk tests: extraction takes the folder's file system to have at most this many bytes
    // free; -1 = ask the file system only.
    void setFreeSpaceLimitForTesting(std::int64_t bytes) { m_freeSpaceLimit = bytes; }

private:
    using PlainSink = std::function<Status(const unsigned char *, std::size_t)>;
    static constexpr std::uint64_t kNoData = ~std::uint64_t(0);

    Status readDirectory();
    Status checkLayout();
    Status locateData(const ZipEntry &entry, std::uint64_t &dataStart) const;
    // Takes entries as the archive's directory and indexes their names.
    void setEntries(std::vector<ZipEntry> entries);
    Status checkSizes(const ZipEntry &entry) const;
    // The one stream of an entry: read, decrypt, inflate, count and check size and CRC.
    Status streamEntry(std::size_t index, const PlainSink &sink) const;

    ZipSignatures m_signatures;
    std::unique_ptr<ZipSource> m_source;
    std::string m_path;
    std::string m_password;
    std::vector<ZipEntry> m_entries;
    // Names in capitals (Windows-1251) to the first entry of that name, for findEntry.
    std::unordered_map<std::string, int> m_byName;
    std::vector<std::uint64_t> m_dataStart; // per entry, kNoData when its local header is unusable
    std::string m_comment;
    std::uint64_t m_endOffset = 0;    // offset of the end record
    std::uint64_t m_cdOffset = 0;     // offset of the central directory
    std::uint64_t m_archiveEnd = 0;   // the byte after the end record and its comment
    std::int64_t m_stopAfter = -1;
    std::int64_t m_freeSpaceLimit = -1;
};

// Writes a new archive at path (replacing a file there only when complete) holding inputs in
// order, with the header fields of the authoring tool: version 20, bits 0 (when encrypted) and
// 2 (deflate), method 8 or 0 for level 0, external attribute 0x20, no data descriptor.
Status writeZipArchive(const std::string &path, const std::vector<ZipInput> &inputs, std::string_view comment,
                       const ZipWriteOptions &options);

} // namespace quizrun
