// Reading and writing the zip container.
//
// Finding the directory: the end record is searched from the end of the file backwards. Every
// candidate is checked strictly before it is believed: both disk numbers 0, the two entry
// counts equal, the comment inside the file, the central directory ending exactly where the
// end record starts, and every central header carrying its signature with the announced
// number of entries filling the directory exactly. A candidate that fails is passed over and
// the search goes on backwards, first through the usual window (65535 + 22 bytes), then
// further, up to kMaxEndSearch bytes, so that a half-written tail left by an interrupted
// replacement falls back to the end record that was valid before it.
//
// Replacing one entry (replaceOrAdd) never overwrites a byte the current directory uses. The
// new tail - the new entry's local header and data, the new central directory (the old one
// with the entry swapped or added) and the new end record with the old comment - goes into
// space that nothing live occupies:
//   - right behind the last entry that is kept, when the tail (with deflate's worst-case
//     size) fits there without touching the replaced entry, the old directory or its end
//     record; the file is then cut with ftruncate() at the end of the new end record, which
//     is the atomic moment of the change: before it the old end record is still the last
//     valid one at the end of the file, after it the new one is;
//   - otherwise behind everything live (normally the old end of the file); the change is
//     complete when the new end record is written, which is written last.
// The two placements alternate when one entry is replaced again and again (the dead bytes of
// the old tail become the room for the next one), so the file does not keep growing. Dead
// bytes between entries are allowed by the format. The cost is the size of the central
// directory, never the size of the archive.

#include "package/zip_archive.h"
#include "byte_reader.h"

#include "posix_io.h"

#include "package/cp1251.h"
#include "package/file_utils.h"
#include "pkware_crypto.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace quizrun {

namespace {

// Piece size for reading inputs, for deflate and inflate output, and for each window of the
// backwards end-record search.
constexpr std::size_t kChunk = 256 * 1024;
// Fixed part of the end record; up to 65535 comment bytes follow it.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
// Limits the backwards end-record search to this many bytes before the end of the source.
constexpr std::uint64_t kMaxEndSearch = 8u * 1024 * 1024;
// A candidate whose directory claims more bytes than this is rejected before anything is allocated
// for it.
constexpr std::uint64_t kMaxDirectorySize = 64u * 1024 * 1024;
// Optional signature of a data descriptor: with it the descriptor takes 16 bytes, without it 12.
constexpr std::uint32_t kDescriptorSignature = 0x08074B50u;
// Offsets and sizes live in 32-bit fields, and no Zip64 records are written or read.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

std::string errnoText()
{
    return std::strerror(errno);
}

std::uint32_t le32At(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16At(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// DOS format: the year counts from 1980 in 7 bits, hence the clamp to 1980..2107, and seconds are
// stored halved, so 14:35:51 becomes 14<<11 | 35<<5 | 25.
void dosNow(std::uint16_t &time, std::uint16_t &date)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    date = static_cast<std::uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// getrandom is retried on EINTR; if it fails or returns nothing, the bytes still missing are
// filled from processRandom().
void randomBytes(unsigned char *out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    for (; got < n; ++got)
        out[got] = static_cast<unsigned char>(processRandom()());
}

// Name, extra and comment lengths are cast to 16 bits, so callers must keep each within 65535
// bytes.
void appendCentral(std::string &out, const ZipEntry &e, std::uint32_t signature)
{
    putLe32(out, signature);
    putLe16(out, e.versionMadeBy);
    putLe16(out, e.versionNeeded);
    putLe16(out, e.flags);
    putLe16(out, e.method);
    putLe16(out, e.modTime);
    putLe16(out, e.modDate);
    putLe32(out, e.crc);
    putLe32(out, e.compressedSize);
    putLe32(out, e.uncompressedSize);
    putLe16(out, static_cast<std::uint16_t>(e.name.size()));
    putLe16(out, static_cast<std::uint16_t>(e.extra.size()));
    putLe16(out, static_cast<std::uint16_t>(e.comment.size()));
    putLe16(out, 0); // disk number start
    putLe16(out, e.internalAttributes);
    putLe32(out, e.externalAttributes);
    putLe32(out, e.localHeaderOffset);
    out += e.name;
    out += e.extra;
    out += e.comment;
}

// Both disk numbers are written as 0 and both entry counts as the same value, which are exactly
// the checks readDirectory makes on a candidate.
void appendEnd(std::string &out, std::size_t count, std::uint64_t cdSize, std::uint64_t cdOffset,
               std::string_view comment, std::uint32_t signature)
{
    putLe32(out, signature);
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, static_cast<std::uint16_t>(count));
    putLe16(out, static_cast<std::uint16_t>(count));
    putLe32(out, static_cast<std::uint32_t>(cdSize));
    putLe32(out, static_cast<std::uint32_t>(cdOffset));
    putLe16(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
}

// Sequential writing at a position of a file. With a budget (crash tests) it writes only as
// many bytes as the budget allows and then reports that it was stopped.
class TailWriter
{
public:
    // A negative budget means no limit; otherwise each written byte and each step() uses one unit.
    TailWriter(int fd, std::uint64_t pos, std::int64_t budget) : m_fd(fd), m_pos(pos), m_budget(budget) {}

    // The position advances only on success, so after a failure pos() still points where the
    // failed write began.
    bool write(const void *data, std::size_t n)
    {
        if (!writeAt(m_pos, data, n))
            return false;
        m_pos += n;
        return true;
    }
    // Leaves the position alone; writeEntry uses it to patch the compressed size into a header
    // already written.
    bool writeAt(std::uint64_t pos, const void *data, std::size_t n)
    {
        if (!spend(n, data, pos))
            return false;
        if (!pwriteAll(m_fd, data, n, pos)) {
            m_error = errnoText();
            return false;
        }
        return true;
    }
    // One more step (the commit) counted as one byte of the budget.
    bool step()
    {
        if (m_budget < 0)
            return true;
        if (m_budget == 0) {
            m_stopped = true;
            return false;
        }
        --m_budget;
        return true;
    }
    std::uint64_t pos() const { return m_pos; }
    bool stopped() const { return m_stopped; }
    const std::string &error() const { return m_error; }

private:
    // If the budget covers n it is reduced by n; otherwise only the first m_budget bytes are
    // written, as a process killed mid-write would leave them, and the writer reports that it
    // stopped.
    bool spend(std::size_t n, const void *data, std::uint64_t pos)
    {
        if (m_budget < 0 || static_cast<std::uint64_t>(m_budget) >= n) {
            if (m_budget >= 0)
                m_budget -= static_cast<std::int64_t>(n);
            return true;
        }
        // Write the part a killed process might have written, then stop.
        pwriteAll(m_fd, data, static_cast<std::size_t>(m_budget), pos);
        m_budget = 0;
        m_stopped = true;
        m_error = "stopped for testing";
        return false;
    }

    int m_fd;
    std::uint64_t m_pos;
    std::int64_t m_budget;
    bool m_stopped = false;
    std::string m_error;
};

// The bytes of an input, read in pieces: a disk file or memory.
class InputReader
{
public:
    // An empty sourcePath selects input.data; only a pointer to input is kept, so input must
    // outlive the reader.
    Status open(const ZipInput &input)
    {
        m_input = &input;
        m_offset = 0;
        if (input.sourcePath.empty())
            return Ok{};
        m_fd.reset(::open(input.sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
        if (m_fd.get() < 0)
            return zipError(ZipError::Io, "cannot open " + input.sourcePath + ": " + errnoText());
        struct stat st;
        if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return zipError(ZipError::Io, input.sourcePath + " is not a regular file");
        return Ok{};
    }
    // Fills buf; n = 0 at the end.
    bool next(unsigned char *buf, std::size_t cap, std::size_t &n)
    {
        if (m_input->sourcePath.empty()) {
            // Memory inputs are served from m_offset; once it reaches the end, n is 0.
            n = std::min(cap, m_input->data.size() - m_offset);
            std::memcpy(buf, m_input->data.data() + m_offset, n);
            m_offset += n;
            return true;
        }
        return readUpTo(m_fd.get(), buf, cap, n);
    }
    // Lets writeEntry read one input twice, first to measure it and then to write it.
    bool rewind()
    {
        m_offset = 0;
        return m_input->sourcePath.empty() || ::lseek(m_fd.get(), 0, SEEK_SET) == 0;
    }

private:
    const ZipInput *m_input = nullptr;
    UniqueFd m_fd;
    std::size_t m_offset = 0;
};

// Size and CRC-32 of an input, before anything is written.
Status measureInput(InputReader &in, std::vector<unsigned char> &buf, std::uint64_t &size, std::uint32_t &crc)
{
    size = 0;
    crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    while (true) {
        std::size_t n = 0;
        if (!in.next(buf.data(), buf.size(), n))
            return zipError(ZipError::Io, "cannot read the input: " + errnoText());
        if (n == 0)
            break;
        crc = static_cast<std::uint32_t>(::crc32(crc, buf.data(), static_cast<uInt>(n)));
        size += n;
        // Checked after each piece, so an oversized input fails as soon as the running size passes
        // 4 GiB, not after it has been read to the end.
        if (size > kMax32)
            return zipError(ZipError::Unsupported, "an entry over 4 GiB is not supported");
    }
    return Ok{};
}

// Writes one entry (local header, encryption header, data) at the writer's position and fills
// entry with its central directory fields.
using InputProgress = std::function<void(std::uint64_t)>;

// The input is read twice: the first pass gives size and CRC for the local header, which goes out
// before the data, and the second pass writes the data and must reproduce both values.
Status writeEntry(TailWriter &w, const ZipInput &input, const std::string &password, int level, std::uint32_t localSig,
                  ZipEntry &e, const InputProgress &progress = {})
{
    InputReader in;
    if (auto st = in.open(input); !st)
        return st;
    std::vector<unsigned char> inBuf(kChunk), outBuf(kChunk);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (auto st = measureInput(in, inBuf, size, crc); !st)
        return st;
    if (!in.rewind())
        return zipError(ZipError::Io, "cannot read the input again: " + errnoText());
    // The local header offset is stored in 32 bits, so the entry cannot start past 4 GiB.
    if (w.pos() > kMax32)
        return zipError(ZipError::Unsupported, "the archive would exceed 4 GiB");

    const bool encrypt = !password.empty();
    e = ZipEntry{};
    e.name = input.name;
    e.versionMadeBy = 20;
    e.versionNeeded = 20;
    // Any level above 0 deflates (method 8); level 0 stores (method 0).
    e.method = level > 0 ? 8 : 0;
    e.flags = static_cast<std::uint16_t>((encrypt ? 0x0001 : 0) | (e.method == 8 ? 0x0004 : 0));
    dosNow(e.modTime, e.modDate);
    e.crc = crc;
    e.uncompressedSize = static_cast<std::uint32_t>(size);
    e.externalAttributes = 0x20;
    // The check on w.pos() above keeps this cast within range.
    e.localHeaderOffset = static_cast<std::uint32_t>(w.pos());

    const std::uint64_t headerPos = w.pos();
    std::string header;
    putLe32(header, localSig);
    putLe16(header, e.versionNeeded);
    putLe16(header, e.flags);
    putLe16(header, e.method);
    putLe16(header, e.modTime);
    putLe16(header, e.modDate);
    putLe32(header, e.crc);
    // Deflate's output length is unknown until the end, so this field is patched at headerPos + 18
    // afterwards.
    putLe32(header, 0); // compressed size, written when known
    putLe32(header, e.uncompressedSize);
    putLe16(header, static_cast<std::uint16_t>(e.name.size()));
    putLe16(header, 0);
    header += e.name;
    if (!w.write(header.data(), header.size()))
        return zipError(ZipError::Io, "cannot write the archive: " + w.error());

    std::uint64_t compressed = 0;
    PkwareKeys keys(password);
    if (encrypt) {
        unsigned char eh[kPkwareHeaderSize];
        // All bytes but the last are random; the last holds the CRC's high byte, which readEntry
        // compares after decryption to test the password.
        randomBytes(eh, kPkwareHeaderSize - 1);
        eh[kPkwareHeaderSize - 1] = static_cast<unsigned char>(crc >> 24);
        keys.encrypt(eh, kPkwareHeaderSize);
        if (!w.write(eh, kPkwareHeaderSize))
            return zipError(ZipError::Io, "cannot write the archive: " + w.error());
        // The encryption header counts toward the compressed size written into the header and the
        // directory.
        compressed += kPkwareHeaderSize;
    }
    // Encrypts in place, so the buffer passed in is changed; every byte written after the header
    // goes through here.
    auto emit = [&](unsigned char *data, std::size_t n) {
        if (encrypt)
            keys.encrypt(data, n);
        compressed += n;
        return w.write(data, n);
    };

    z_stream zs{};
    bool zsOpen = false;
    if (e.method == 8) {
        // Negative window bits give raw deflate with no zlib header or trailer, which zip expects;
        // the level is clamped to 1..9.
        if (deflateInit2(&zs, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return zipError(ZipError::Io, "deflate cannot start");
        zsOpen = true;
    }
    // Holds zsOpen by reference, so deflateEnd runs on every return once deflateInit2 has
    // succeeded.
    struct ZsGuard
    {
        z_stream &zs;
        bool &open;
        ~ZsGuard()
        {
            if (open)
                deflateEnd(&zs);
        }
    } zsGuard{zs, zsOpen};

    std::uint64_t size2 = 0;
    std::uint32_t crc2 = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    bool done = false;
    while (!done) {
        std::size_t n = 0;
        if (!in.next(inBuf.data(), inBuf.size(), n))
            return zipError(ZipError::Io, "cannot read the input: " + errnoText());
        crc2 = static_cast<std::uint32_t>(::crc32(crc2, inBuf.data(), static_cast<uInt>(n)));
        size2 += n;
        if (progress && n > 0)
            progress(n);
        // The final read returns 0 bytes and drives deflate with Z_FINISH to flush what remains.
        done = n == 0;
        // An input that grew stops the loop early; the size and CRC check after the loop reports
        // it.
        if (size2 > size)
            break;
        if (e.method == 0) {
            if (n > 0 && !emit(inBuf.data(), n))
                return zipError(ZipError::Io, "cannot write the archive: " + w.error());
            continue;
        }
        zs.next_in = inBuf.data();
        zs.avail_in = static_cast<uInt>(n);
        const int flush = done ? Z_FINISH : Z_NO_FLUSH;
        int ret = Z_OK;
        // Repeats while deflate fills the whole output buffer, and when finishing until it reports
        // Z_STREAM_END.
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = static_cast<uInt>(outBuf.size());
            ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR)
                return zipError(ZipError::Io, "deflate failed");
            const std::size_t produced = outBuf.size() - zs.avail_out;
            if (produced > 0 && !emit(outBuf.data(), produced))
                return zipError(ZipError::Io, "cannot write the archive: " + w.error());
        } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    }
    // Catches an input file changed between the measuring pass and the writing pass.
    if (size2 != size || crc2 != crc)
        return zipError(ZipError::Io, "the input " + input.sourcePath + " changed while it was being written");
    if (compressed > kMax32)
        return zipError(ZipError::Unsupported, "an entry over 4 GiB is not supported");
    e.compressedSize = static_cast<std::uint32_t>(compressed);
    std::string csize;
    putLe32(csize, e.compressedSize);
    // Offset 18 is the compressed size field: 4 bytes signature, 2 version, 2 flags, 2 method, 2
    // time, 2 date, 4 CRC.
    if (!w.writeAt(headerPos + 18, csize.data(), csize.size()))
        return zipError(ZipError::Io, "cannot write the archive: " + w.error());
    return Ok{};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sources of archive bytes.

class ZipSource
{
public:
    // Every read goes through readAt with exact lengths, and refresh re-reads the size where the
    // backing can change.
    virtual ~ZipSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly n bytes at offset; false when they are not all there.
    virtual bool readAt(std::uint64_t offset, void *buf, std::size_t n) const = 0;
    // Sources of a fixed size have nothing to re-read.
    virtual bool refresh() { return true; }
};

namespace {

// Owns fd and closes it on destruction; the size is cached at construction and on refresh, so
// reads past the cached size fail even if the file has grown.
class FileSource : public ZipSource
{
public:
    explicit FileSource(int fd) : m_fd(fd) { refresh(); }
    ~FileSource() override { ::close(m_fd); }
    std::uint64_t size() const override { return m_size; }
    bool readAt(std::uint64_t offset, void *buf, std::size_t n) const override
    {
        // Written as n > size - offset so that offset + n cannot overflow.
        if (offset > m_size || n > m_size - offset)
            return false;
        return preadAll(m_fd, buf, n, offset);
    }
    bool refresh() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return false;
        m_size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
};

class MemorySource : public ZipSource
{
public:
    explicit MemorySource(Bytes data) : m_data(data) {}
    std::uint64_t size() const override { return m_data.size(); }
    bool readAt(std::uint64_t offset, void *buf, std::size_t n) const override
    {
        // Same bounds rule as FileSource; an empty read at the very end succeeds.
        if (offset > m_data.size() || n > m_data.size() - offset)
            return false;
        if (n > 0)
            std::memcpy(buf, m_data.data() + offset, n);
        return true;
    }

private:
    Bytes m_data;
};

} // namespace

// ---------------------------------------------------------------------------------------------

bool isSafeEntryName(std::string_view name)
{
    // Rejects an empty name, ".", and ".." anywhere in the name, so "a..b" is refused as well;
    // then any slash, backslash, colon or NUL byte.
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    // A colon also covers drive letters ("C:") and alternate stream names.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Wildcard match with '*' for any run of bytes and '?' for exactly one, other bytes compared
// through upperCp1251; on a mismatch it goes back to the last '*' and lets it take one more name
// byte, so "A*.TXT" matches "abc.txt".
bool matchesPattern(std::string_view name, std::string_view pattern)
{
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || upperCp1251(static_cast<unsigned char>(pattern[p])) ==
                                             upperCp1251(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

ZipArchive::ZipArchive(ZipSignatures signatures) : m_signatures(signatures) {}
ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive &&) noexcept = default;
ZipArchive &ZipArchive::operator=(ZipArchive &&) noexcept = default;

// open and openMemory call this first and again on failure, so a failed open leaves no directory
// from a previous archive.
void ZipArchive::close()
{
    m_source.reset();
    m_path.clear();
    m_entries.clear();
    m_comment.clear();
    m_endOffset = m_cdOffset = m_archiveEnd = 0;
}

Status ZipArchive::open(const std::string &path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return zipError(ZipError::Io, "cannot open " + path + ": " + errnoText());
    struct stat st;
    // Closed here because FileSource does not yet own fd.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return zipError(ZipError::NotAZip, path + " is not a regular file");
    }
    m_source = std::make_unique<FileSource>(fd);
    m_path = path;
    // A failure here closes the archive again, so m_path and m_source are only kept for a valid
    // directory.
    auto st2 = readDirectory();
    if (!st2)
        close();
    return st2;
}

Status ZipArchive::openMemory(Bytes data)
{
    close();
    m_source = std::make_unique<MemorySource>(data);
    auto st = readDirectory();
    if (!st)
        close();
    return st;
}

Status ZipArchive::readDirectory()
{
    const std::uint64_t size = m_source->size();
    if (size < kEndRecordSize)
        return zipError(ZipError::NotAZip, "the file is too short for a zip archive");
    const std::uint32_t endSig = m_signatures.endOrDefault();
    const std::uint32_t centralSig = m_signatures.centralOrDefault();
    const std::uint64_t lowest = size > kMaxEndSearch ? size - kMaxEndSearch : 0;

    // Checks the candidate at pos; fills the directory when it holds.
    auto tryEnd = [&](std::uint64_t pos) -> bool {
        // Any failure returns false so the scan goes on; members are assigned only after the whole
        // candidate has been parsed.
        unsigned char rec[kEndRecordSize];
        if (!m_source->readAt(pos, rec, sizeof rec))
            return false;
        const std::uint16_t disk = le16At(rec + 4), cdDisk = le16At(rec + 6);
        const std::uint16_t onDisk = le16At(rec + 8), total = le16At(rec + 10);
        const std::uint32_t cdSize = le32At(rec + 12), cdOffset = le32At(rec + 16);
        const std::uint16_t commentLen = le16At(rec + 20);
        if (disk != 0 || cdDisk != 0 || onDisk != total)
            return false;
        // The comment must fit between the record and the end of the source; bytes beyond the
        // comment are allowed.
        if (commentLen > size - pos - kEndRecordSize)
            return false;
        // The directory must end exactly at the record: cdOffset 1000 with cdSize 200 requires the
        // record at 1200.
        if (std::uint64_t(cdOffset) + cdSize != pos)
            return false;
        // Each central header takes at least 46 bytes, so three entries need a cdSize of at least
        // 138.
        if (cdSize < std::uint64_t(total) * kCentralHeaderSize || cdSize > kMaxDirectorySize)
            return false;
        std::string cd(cdSize, '\0');
        if (!m_source->readAt(cdOffset, cd.data(), cd.size()))
            return false;
        std::vector<ZipEntry> entries;
        entries.reserve(total);
        ByteReader r(cd);
        for (std::uint32_t i = 0; i < total; ++i) {
            std::uint32_t sig = 0;
            ZipEntry e;
            std::uint16_t nameLen = 0, extraLen = 0, commentLen2 = 0, diskStart = 0;
            if (!r.le32(sig) || sig != centralSig)
                return false;
            r.le16(e.versionMadeBy);
            r.le16(e.versionNeeded);
            r.le16(e.flags);
            r.le16(e.method);
            r.le16(e.modTime);
            r.le16(e.modDate);
            r.le32(e.crc);
            r.le32(e.compressedSize);
            r.le32(e.uncompressedSize);
            r.le16(nameLen);
            r.le16(extraLen);
            r.le16(commentLen2);
            r.le16(diskStart);
            r.le16(e.internalAttributes);
            r.le32(e.externalAttributes);
            if (!r.le32(e.localHeaderOffset))
                return false;
            if (!r.bytes(nameLen, e.name) || !r.bytes(extraLen, e.extra) || !r.bytes(commentLen2, e.comment))
                return false;
            // Every local header must start at least 30 bytes before the directory.
            if (std::uint64_t(e.localHeaderOffset) + kLocalHeaderSize > cdOffset)
                return false;
            entries.push_back(std::move(e));
        }
        // Leftover bytes reject the candidate, so the announced count fills the directory exactly.
        if (!r.atEnd())
            return false;
        std::string comment(commentLen, '\0');
        if (!m_source->readAt(pos + kEndRecordSize, comment.data(), comment.size()))
            return false;
        m_entries = std::move(entries);
        m_comment = std::move(comment);
        m_endOffset = pos;
        m_cdOffset = cdOffset;
        m_archiveEnd = pos + kEndRecordSize + commentLen;
        return true;
    };

    // Three extra bytes let a signature that starts in the last position of a window be read
    // whole.
    std::vector<unsigned char> buf(kChunk + 3);
    // A record needs 22 bytes, so the highest candidate is size - 22 and hi is one past it.
    std::uint64_t hi = size - kEndRecordSize + 1; // candidates lie below hi
    while (hi > lowest) {
        const std::uint64_t lo = std::max(lowest, hi > kChunk ? hi - kChunk : 0);
        // For size 100: hi is 79, lo is 0 and 82 bytes are read, so position 78 can be checked
        // against bytes 78..81.
        const std::size_t len = static_cast<std::size_t>(hi - lo) + 3;
        if (!m_source->readAt(lo, buf.data(), len))
            return zipError(ZipError::Io, "cannot read the archive");
        // Scans downward, so the record nearest the end that passes every check wins.
        for (std::uint64_t p = hi; p-- > lo;) {
            if (le32At(buf.data() + (p - lo)) == endSig && tryEnd(p))
                return Ok{};
        }
        // The next window ends where this one began; its three extra bytes overlap the window
        // above.
        hi = lo;
    }
    return zipError(ZipError::NotAZip, "no valid end of central directory record");
}

// Names are compared case-insensitively through upperCp1251; the first match wins, and -1 means no
// match.
int ZipArchive::findEntry(std::string_view name) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::string &n = m_entries[i].name;
        if (n.size() == name.size() && upperCp1251(n) == upperCp1251(name))
            return static_cast<int>(i);
    }
    return -1;
}

// The data starts after the local header's own name and extra fields, whose lengths at offsets 26
// and 28 may differ from the directory's.
Status ZipArchive::locateData(const ZipEntry &e, std::uint64_t &dataStart) const
{
    unsigned char h[kLocalHeaderSize];
    if (!m_source->readAt(e.localHeaderOffset, h, sizeof h))
        return zipError(ZipError::Damaged, e.name + ": the local header lies outside the file");
    if (le32At(h) != m_signatures.localOrDefault())
        return zipError(ZipError::Damaged, e.name + ": no local header signature where the directory points");
    dataStart = std::uint64_t(e.localHeaderOffset) + kLocalHeaderSize + le16At(h + 26) + le16At(h + 28);
    if (dataStart > m_source->size() || e.compressedSize > m_source->size() - dataStart)
        return zipError(ZipError::Damaged, e.name + ": the data runs past the end of the file");
    return Ok{};
}

Status ZipArchive::readEntry(std::size_t index, const std::function<bool(const char *, std::size_t)> &sink) const
{
    if (!m_source || index >= m_entries.size())
        return zipError(ZipError::NotFound, "no such entry");
    const ZipEntry &e = m_entries[index];
    // Flag bit 6 (0x0040).
    if (e.flags & 0x0040)
        return zipError(ZipError::Unsupported, e.name + ": strong encryption is not supported");
    if (e.method != 0 && e.method != 8)
        return zipError(ZipError::Unsupported, e.name + ": compression method " + std::to_string(e.method));
    std::uint64_t pos = 0;
    if (auto st = locateData(e, pos); !st)
        return st;
    std::uint64_t remaining = e.compressedSize;

    PkwareKeys keys(m_password);
    if (e.encrypted()) {
        unsigned char eh[kPkwareHeaderSize];
        if (remaining < kPkwareHeaderSize || !m_source->readAt(pos, eh, sizeof eh))
            return zipError(ZipError::Damaged, e.name + ": the encryption header is cut off");
        keys.decrypt(eh, sizeof eh);
        // With a data descriptor the check byte is the high byte of the modification time;
        // otherwise it is the CRC's high byte.
        const unsigned char check =
            e.hasDataDescriptor() ? static_cast<unsigned char>(e.modTime >> 8) : static_cast<unsigned char>(e.crc >> 24);
        if (eh[kPkwareHeaderSize - 1] != check)
            return zipError(ZipError::BadPassword, e.name + ": the password does not fit");
        pos += kPkwareHeaderSize;
        remaining -= kPkwareHeaderSize;
    }

    std::uint64_t total = 0;
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    Error failure;
    auto emit = [&](const unsigned char *data, std::size_t n) {
        if (n == 0)
            return true;
        // Output is capped at the declared size, so data that inflates further stops as soon as it
        // passes uncompressedSize.
        if (n > e.uncompressedSize - total) {
            failure = zipError(ZipError::TooLarge, e.name + ": the data is longer than the " +
                                                       std::to_string(e.uncompressedSize) + " bytes declared");
            return false;
        }
        total += n;
        crc = static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(n)));
        if (!sink(reinterpret_cast<const char *>(data), n)) {
            failure = zipError(ZipError::Io, e.name + ": cannot write the data: " + errnoText());
            return false;
        }
        return true;
    };

    // At least one byte, so data() points to usable memory even for an empty entry.
    std::vector<unsigned char> in(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, std::max<std::uint64_t>(remaining, 1))));
    std::vector<unsigned char> out;
    z_stream zs{};
    bool zsOpen = false;
    if (e.method == 8) {
        if (inflateInit2(&zs, -15) != Z_OK)
            return zipError(ZipError::Io, "inflate cannot start");
        zsOpen = true;
        out.resize(kChunk);
    }
    struct ZsGuard
    {
        z_stream &zs;
        bool open;
        ~ZsGuard()
        {
            if (open)
                inflateEnd(&zs);
        }
    } zsGuard{zs, zsOpen};

    // Stored data needs no end marker, while deflate data must reach Z_STREAM_END.
    bool ended = e.method == 0;
    while (remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), remaining));
        if (!m_source->readAt(pos, in.data(), n))
            return zipError(ZipError::Io, e.name + ": cannot read the archive");
        pos += n;
        remaining -= n;
        if (e.encrypted())
            keys.decrypt(in.data(), n);
        if (e.method == 0) {
            if (!emit(in.data(), n))
                return failure;
            continue;
        }
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const uInt before = zs.avail_in;
            const int ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_STREAM_END)
                ended = true;
            else if (ret != Z_OK && ret != Z_BUF_ERROR)
                return zipError(ZipError::Damaged, e.name + ": the deflate data is damaged");
            const std::size_t produced = out.size() - zs.avail_out;
            if (!emit(out.data(), produced))
                return failure;
            // No input used and no output made means inflate needs more input than this piece
            // holds; the next read supplies it.
            if (ret == Z_BUF_ERROR && produced == 0 && zs.avail_in == before)
                break;
        } while (!ended && (zs.avail_in > 0 || zs.avail_out == 0));
        // Compressed bytes after the end of the deflate stream are ignored.
        if (ended)
            break;
    }
    if (!ended)
        return zipError(ZipError::Damaged, e.name + ": the deflate data ends early");
    if (total != e.uncompressedSize)
        return zipError(ZipError::Damaged, e.name + ": " + std::to_string(total) + " bytes instead of the " +
                                               std::to_string(e.uncompressedSize) + " declared");
    if (crc != e.crc)
        return zipError(ZipError::Crc, e.name + ": CRC-32 mismatch");
    return Ok{};
}

// The declared size is checked before anything is read, and readEntry enforces it again while
// inflating.
Result<std::string> ZipArchive::readEntryToString(std::size_t index, std::size_t maxSize) const
{
    if (index < m_entries.size() && m_entries[index].uncompressedSize > maxSize)
        return zipError(ZipError::TooLarge, m_entries[index].name + " is larger than " + std::to_string(maxSize));
    std::string out;
    auto st = readEntry(index, [&](const char *p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    if (!st)
        return st.error();
    return out;
}

// Writes into a hidden temporary file in the folder and renames it onto the entry name, so the
// file appears only when complete; on any failure the temporary is removed.
Status ZipArchive::extractEntry(std::size_t index, const std::string &folder) const
{
    if (index >= m_entries.size())
        return zipError(ZipError::NotFound, "no such entry");
    const ZipEntry &e = m_entries[index];
    if (!isSafeEntryName(e.name))
        return zipError(ZipError::UnsafeName, "the entry name \"" + e.name + "\" is not a bare file name");
    if (folder.empty())
        return zipError(ZipError::Io, "no extraction folder");
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return zipError(ZipError::Io, "cannot open the folder " + folder + ": " + errnoText());

    std::string tmp;
    UniqueFd out;
    // Up to 100 names are tried while the name already exists; any other error stops the loop at
    // once.
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        const std::string name = makeTempName("", ".part");
        // The first character of makeTempName's result is replaced by a dot, which hides the file.
        tmp = "." + name.substr(1);
        out.reset(::openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST)
            break;
    }
    if (out.get() < 0)
        return zipError(ZipError::Io, "cannot create a file in " + folder + ": " + errnoText());

    const int fd = out.get();
    auto st = readEntry(index, [fd](const char *p, std::size_t n) { return writeAll(fd, p, n); });
    if (st) {
        // The DOS read-only attribute makes a read-only file.
        const bool readOnly = (e.versionMadeBy >> 8) == 0 && (e.externalAttributes & 0x01u);
        ::fchmod(fd, readOnly ? 0400 : 0600);
        if (::close(out.release()) != 0)
            st = zipError(ZipError::Io, e.name + ": cannot write the file: " + errnoText());
    }
    if (st && ::renameat(dir.get(), tmp.c_str(), dir.get(), e.name.c_str()) != 0)
        st = zipError(ZipError::Io, "cannot write " + folder + e.name + ": " + errnoText());
    if (!st)
        ::unlinkat(dir.get(), tmp.c_str(), 0);
    return st;
}

// Extracts every entry matching any pattern; a failure is recorded and the loop goes on, and wrong
// passwords are also counted.
ZipExtractReport ZipArchive::extractMatching(const std::vector<std::string> &patterns, const std::string &folder) const
{
    ZipExtractReport report;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::string &name = m_entries[i].name;
        if (std::none_of(patterns.begin(), patterns.end(), [&](const std::string &p) { return matchesPattern(name, p); }))
            continue;
        auto st = extractEntry(i, folder);
        if (st) {
            ++report.written;
            report.files.push_back(name);
        } else {
            if (st.error().is(ZipError::BadPassword))
                ++report.badPasswords;
            report.problems.push_back(st.error());
        }
    }
    return report;
}

// ---------------------------------------------------------------------------------------------
// Writing.

Status writeZipArchive(const std::string &path, const std::vector<ZipInput> &inputs, std::string_view comment,
                       const ZipWriteOptions &options)
{
    // These limits come from the 16-bit count and length fields of the headers and the end record.
    if (inputs.size() > 0xFFFF)
        return zipError(ZipError::Unsupported, "more than 65535 entries");
    if (comment.size() > 0xFFFF)
        return zipError(ZipError::Unsupported, "the archive comment is longer than 65535 bytes");
    for (const ZipInput &in : inputs)
        if (!isSafeEntryName(in.name) || in.name.size() > 0xFFFF)
            return zipError(ZipError::UnsafeName, "the entry name \"" + in.name + "\" is not a bare file name");

    // The temporary goes in the target's folder, so the final rename stays on one file system.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    auto created = createExclusiveFile(dir, ".tmp");
    if (!created)
        return zipError(ZipError::Io, created.error().detail);
    UniqueFd fd(created->fd);
    const std::string tmp = created->path;
    // Removes the temporary before returning an error; UniqueFd closes the descriptor.
    auto fail = [&](Error err) -> Status {
        ::unlink(tmp.c_str());
        return err;
    };

    const int level = std::clamp(options.level, 0, 9);
    // total is estimated from stat before writing; progress reports max(total, done), so done
    // never exceeds the total shown.
    std::uint64_t total = 0, done = 0;
    for (const ZipInput &in : inputs) {
        struct stat st;
        total += in.sourcePath.empty() ? in.data.size()
                                       : (::stat(in.sourcePath.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0);
    }
    InputProgress progress;
    if (options.progress)
        progress = [&](std::uint64_t n) { options.progress(done += n, std::max(total, done)); };
    // Budget -1: a newly written archive is never stopped for testing.
    TailWriter w(fd.get(), 0, -1);
    std::string cd;
    for (const ZipInput &in : inputs) {
        ZipEntry e;
        if (auto st = writeEntry(w, in, options.password, level, options.signatures.localOrDefault(), e, progress); !st)
            return fail(st.error());
        appendCentral(cd, e, options.signatures.centralOrDefault());
    }
    const std::uint64_t cdOffset = w.pos();
    if (cdOffset + cd.size() > kMax32)
        return fail(zipError(ZipError::Unsupported, "the archive would exceed 4 GiB"));
    appendEnd(cd, inputs.size(), cd.size(), cdOffset, comment, options.signatures.endOrDefault());
    if (!w.write(cd.data(), cd.size()))
        return fail(zipError(ZipError::Io, "cannot write " + tmp + ": " + w.error()));
    // umask can only be read by setting it, so it is set to 0 and restored at once; the file gets
    // 0666 minus the umask, as an ordinary new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
    if (::close(fd.release()) != 0)
        return fail(zipError(ZipError::Io, "cannot write " + tmp + ": " + errnoText()));
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return fail(zipError(ZipError::Io, "cannot create " + path + ": " + errnoText()));
    return Ok{};
}

Status ZipArchive::replaceOrAdd(const ZipInput &input, int level)
{
    // Only an archive opened from a path can be changed; openMemory leaves m_path empty.
    if (!m_source || m_path.empty())
        return zipError(ZipError::Io, "no archive file is open");
    if (!isSafeEntryName(input.name) || input.name.size() > 0xFFFF)
        return zipError(ZipError::UnsafeName, "the entry name \"" + input.name + "\" is not a bare file name");
    level = std::clamp(level, 0, 9);

    UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        return zipError(ZipError::Io, "cannot open " + m_path + " for writing: " + errnoText());

    // The directory held must still be the file's: the same end record at the same place.
    {
        unsigned char held[kEndRecordSize], now[kEndRecordSize];
        // Rebuilds the first 20 bytes of the end record from the held entries, leaving out the
        // comment length, and compares them with the file; a difference reopens the archive, so a
        // change made meanwhile is picked up.
        const bool same = m_source->refresh() && m_source->readAt(m_endOffset, now, sizeof now);
        std::string rec;
        std::size_t cdSize = 0;
        for (const ZipEntry &e : m_entries)
            cdSize += kCentralHeaderSize + e.name.size() + e.extra.size() + e.comment.size();
        appendEnd(rec, m_entries.size(), cdSize, m_cdOffset, {}, m_signatures.endOrDefault());
        std::memcpy(held, rec.data(), kEndRecordSize - 2);
        if (!same || std::memcmp(held, now, kEndRecordSize - 2) != 0) {
            const std::string path = m_path;
            if (auto st = open(path); !st)
                return st;
        }
    }
    const std::uint64_t fileSize = m_source->size();

    // Where every live entry's bytes end (local header, data, data descriptor).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> live;
    for (ZipEntry &e : m_entries) {
        std::uint64_t dataStart = 0;
        if (auto st = locateData(e, dataStart); !st)
            return st;
        std::uint64_t end = dataStart + e.compressedSize;
        if (e.hasDataDescriptor()) {
            unsigned char sig[4];
            const bool withSig = m_source->readAt(end, sig, 4) && le32At(sig) == kDescriptorSignature;
            end = std::min(fileSize, end + (withSig ? 16 : 12));
        }
        live.emplace_back(e.localHeaderOffset, end);
    }
    const int replaced = findEntry(input.name);

    // The size of the new tail, with deflate's worst case for the data.
    InputReader measure;
    if (auto st = measure.open(input); !st)
        return st;
    std::uint64_t inputSize = 0;
    {
        std::vector<unsigned char> buf(kChunk);
        std::uint32_t crc = 0;
        if (auto st = measureInput(measure, buf, inputSize, crc); !st)
            return st;
    }
    std::size_t cdSize = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (static_cast<int>(i) != replaced) {
            const ZipEntry &e = m_entries[i];
            cdSize += kCentralHeaderSize + e.name.size() + e.extra.size() + e.comment.size();
        }
    }
    // The new entry's central header carries no extra field and no comment.
    cdSize += kCentralHeaderSize + input.name.size();
    if (replaced < 0 && m_entries.size() >= 0xFFFF)
        return zipError(ZipError::Unsupported, "more than 65535 entries");
    // zlib's compressBound is an upper bound for the deflated data.
    const std::uint64_t dataBound = level == 0 ? inputSize : compressBound(static_cast<uLong>(inputSize));
    // The encryption header is counted even without a password, which only makes the bound larger.
    const std::uint64_t tailBound = kLocalHeaderSize + input.name.size() + kPkwareHeaderSize + dataBound + cdSize +
                                    kEndRecordSize + m_comment.size();

    // keptEnd is the end of the furthest kept entry; liveEnd is the end of everything live,
    // including the replaced entry and the old end record with its comment.
    std::uint64_t keptEnd = 0, liveEnd = m_archiveEnd;
    for (std::size_t i = 0; i < live.size(); ++i) {
        liveEnd = std::max(liveEnd, live[i].second);
        if (static_cast<int>(i) != replaced)
            keptEnd = std::max(keptEnd, live[i].second);
    }
    // The old directory and end record stay live until the commit, so the tail must not overlap
    // them.
    live.emplace_back(m_cdOffset, m_archiveEnd);
    auto overlapsLive = [&](std::uint64_t from, std::uint64_t to) {
        return std::any_of(live.begin(), live.end(), [&](const auto &r) { return from < r.second && r.first < to; });
    };
    // Kept entries end at 5000, the replaced one spans 5000..9000 and the directory 9000..9300: a
    // tail bound of 3000 overlaps the replaced entry, so writing starts at liveEnd, 9300.
    const std::uint64_t start = overlapsLive(keptEnd, keptEnd + tailBound) ? liveEnd : keptEnd;

    // New entry, directory and end record, in this order, then the commit.
    TailWriter w(fd.get(), start, m_stopAfter);
    // On a real failure past the old end, the file is cut back to its old size so the old end
    // record is last again; a test stop leaves the partial bytes in place.
    auto failed = [&](Error err) -> Status {
        if (w.stopped())
            return zipError(ZipError::Io, "stopped for testing");
        if (w.pos() > fileSize && ::ftruncate(fd.get(), static_cast<off_t>(fileSize)) != 0)
            err.detail += "; the file could not be cut back";
        return err;
    };
    ZipEntry added;
    if (auto st = writeEntry(w, input, m_password, level, m_signatures.localOrDefault(), added); !st)
        return failed(st.error());
    // The new directory begins right after the new entry.
    const std::uint64_t entryEnd = w.pos();
    std::vector<ZipEntry> entries = m_entries;
    if (replaced >= 0)
        entries[static_cast<std::size_t>(replaced)] = added;
    else
        entries.push_back(added);
    std::string tail;
    for (const ZipEntry &e : entries)
        appendCentral(tail, e, m_signatures.centralOrDefault());
    const std::uint64_t newCdSize = tail.size();
    if (entryEnd + newCdSize + kEndRecordSize + m_comment.size() > kMax32)
        return failed(zipError(ZipError::Unsupported, "the archive would exceed 4 GiB"));
    // The old archive comment is written again.
    appendEnd(tail, entries.size(), newCdSize, entryEnd, m_comment, m_signatures.endOrDefault());
    if (!w.write(tail.data(), tail.size()))
        return failed(zipError(ZipError::Io, "cannot write " + m_path + ": " + w.error()));
    const std::uint64_t newEnd = w.pos();
    // The file is cut only when the new tail ends before the old end; that ftruncate is the commit
    // and counts as one budget step.
    if (newEnd < fileSize) {
        if (!w.step())
            return failed(zipError(ZipError::Io, "stopped for testing"));
        if (::ftruncate(fd.get(), static_cast<off_t>(newEnd)) != 0)
            return failed(zipError(ZipError::Io, "cannot cut " + m_path + ": " + errnoText()));
    }

    // Members change only after the write and the commit have succeeded.
    m_entries = std::move(entries);
    m_cdOffset = entryEnd;
    m_endOffset = entryEnd + newCdSize;
    m_archiveEnd = newEnd;
    // Re-reads the size, so later reads see the cut or grown file.
    m_source->refresh();
    return Ok{};
}

} // namespace quizrun
