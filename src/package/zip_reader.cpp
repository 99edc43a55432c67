// Reading the directory of an archive.
//
// The end record is searched from the end of the archive backwards, up to kMaxEndRecordSearch
// bytes. Each candidate is first checked on its own 22 bytes and one 4-byte read, before
// anything is allocated or parsed: both disk numbers 0, the two entry counts equal, the comment
// inside the archive, the directory ending exactly where the record starts and no larger than
// kMaxDirectorySize, room for the announced number of central headers, and a central header
// signature where the directory starts. Only then is the directory walked: every header must
// carry its signature and the announced number of headers must fill the directory exactly. A
// candidate that fails is passed over and the search goes on, so that a half-written tail left
// by an interrupted replacement falls back to the end record that was valid before it. The walks
// of all candidates together read at most kMaxDirectoryWalk bytes, and each walk reads in small
// steps first, so a file full of forged records costs time linear in its size.
//
// Once a directory holds, its contents are checked: names of at most kMaxEntryNameLength bytes,
// and no two entries (local header, data, data descriptor) sharing a byte with each other or
// with the directory and the end record. A forged directory whose entries all point at one
// large deflate stream would otherwise expand it once per entry.

#include "package/zip_archive.h"
#include "zip_internal.h"

#include "package/cp1251.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quizrun {

using namespace zip;

namespace {

// Sequential reads of a range of the source through one buffer. Reads start small and grow, so
// a walk that fails after a few bytes has read few; every byte read is charged to a budget.
class DirectoryCursor
{
public:
    DirectoryCursor(const ZipSource &source, std::uint64_t &budget)
        : m_source(source), m_budget(budget)
    {
    }

    void reset(std::uint64_t pos, std::uint64_t end)
    {
        m_pos = m_bufStart = m_bufEnd = pos;
        m_end = end;
        m_step = 256;
    }
    std::uint64_t position() const { return m_pos; }

    // n (at most kZipBufferSize) bytes from the position, or nullptr when fewer remain before the end
    // of the range, the budget is spent (exhausted()) or the source fails (error()).
    const unsigned char *take(std::size_t n)
    {
        if (n > m_end - m_pos)
            return nullptr;
        if (n > m_bufEnd - m_pos) {
            const std::uint64_t want = std::min<std::uint64_t>({m_end - m_pos, kZipBufferSize, std::max(n, m_step)});
            m_step = std::min<std::uint64_t>(m_step * 2, kZipBufferSize);
            if (want > m_budget) {
                m_exhausted = true;
                return nullptr;
            }
            m_budget -= want;
            if (m_buf.size() < want)
                m_buf.resize(static_cast<std::size_t>(want));
            if (auto st = m_source.readAt(m_pos, m_buf.data(), static_cast<std::size_t>(want)); !st) {
                m_error = st.error();
                return nullptr;
            }
            m_bufStart = m_pos;
            m_bufEnd = m_pos + want;
        }
        const unsigned char *p = m_buf.data() + (m_pos - m_bufStart);
        m_pos += n;
        return p;
    }
    bool exhausted() const { return m_exhausted; }
    const std::optional<Error> &error() const { return m_error; }

private:
    const ZipSource &m_source;
    std::uint64_t &m_budget;
    std::vector<unsigned char> m_buf;
    std::uint64_t m_pos = 0, m_end = 0, m_bufStart = 0, m_bufEnd = 0, m_step = 256;
    bool m_exhausted = false;
    std::optional<Error> m_error;
};

// Walks total central headers from the cursor's position; true when all of them lie inside its
// range (the cursor then stands behind the last one).
bool walkDirectory(DirectoryCursor &c, std::uint32_t total, std::uint32_t centralSig, std::uint64_t cdOffset,
                   std::vector<ZipEntry> &entries)
{
    entries.clear();
    for (std::uint32_t i = 0; i < total; ++i) {
        const unsigned char *h = c.take(kCentralHeaderSize);
        if (!h || le32At(h) != centralSig)
            return false;
        ZipEntry e;
        e.versionMadeBy = le16At(h + 4);
        e.versionNeeded = le16At(h + 6);
        e.flags = le16At(h + 8);
        e.method = le16At(h + 10);
        e.modTime = le16At(h + 12);
        e.modDate = le16At(h + 14);
        e.crc = le32At(h + 16);
        e.compressedSize = le32At(h + 20);
        e.uncompressedSize = le32At(h + 24);
        const std::uint16_t nameLen = le16At(h + 28), extraLen = le16At(h + 30), commentLen = le16At(h + 32);
        e.internalAttributes = le16At(h + 36);
        e.externalAttributes = le32At(h + 38);
        e.localHeaderOffset = le32At(h + 42);
        if (std::uint64_t(e.localHeaderOffset) + kLocalHeaderSize > cdOffset)
            return false;
        auto field = [&](std::uint16_t len, std::string &out) {
            const unsigned char *p = c.take(len);
            if (!p && len > 0)
                return false;
            out.assign(reinterpret_cast<const char *>(p), len);
            return true;
        };
        if (!field(nameLen, e.name) || !field(extraLen, e.extra) || !field(commentLen, e.comment))
            return false;
        if (entries.empty())
            entries.reserve(total);
        entries.push_back(std::move(e));
    }
    return true;
}

} // namespace

bool isSafeEntryName(std::string_view name)
{
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    // A colon also covers drive letters ("C:") and alternate stream names.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool matchesPattern(std::string_view name, std::string_view pattern)
{
    if (name.size() > kMaxEntryNameLength)
        return false;
    std::size_t merged = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        merged += pattern[i] != '*' || i == 0 || pattern[i - 1] != '*';
    if (merged > kMaxPatternLength)
        return false;
    // Greedy with a return to the last "*": at most name x pattern steps, both capped above.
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
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

ZipArchive::ZipArchive(ZipSignatures signatures) : m_signatures(signatures) {}
ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive &&) noexcept = default;
ZipArchive &ZipArchive::operator=(ZipArchive &&) noexcept = default;

void ZipArchive::close()
{
    m_source.reset();
    m_path.clear();
    m_entries.clear();
    m_byName.clear();
    m_dataStart.clear();
    m_comment.clear();
    m_endOffset = m_cdOffset = m_archiveEnd = 0;
}

Status ZipArchive::open(const std::string &path)
{
    close();
    auto source = openFileSource(path);
    if (!source)
        return source.error();
    auto st = open(std::move(*source));
    if (st)
        m_path = path;
    return st;
}

Status ZipArchive::openMemory(Bytes data)
{
    return open(makeMemorySource(data));
}

Status ZipArchive::open(std::unique_ptr<ZipSource> source)
{
    close();
    m_source = std::move(source);
    if (!m_source)
        return zipError(ZipError::NotAZip, "no archive");
    auto st = readDirectory();
    if (st)
        st = checkLayout();
    if (!st)
        close();
    return st;
}

Status ZipArchive::readDirectory()
{
    const ZipSource &src = *m_source;
    const std::uint64_t size = src.size();
    if (size < kEndRecordSize)
        return zipError(ZipError::NotAZip, "the file is too short for a zip archive");
    const std::uint32_t endSig = m_signatures.endOrDefault();
    const std::uint32_t centralSig = m_signatures.centralOrDefault();
    const std::uint64_t lowest = size > kMaxEndRecordSearch ? size - kMaxEndRecordSearch : 0;

    std::uint64_t budget = kMaxDirectoryWalk;
    DirectoryCursor cursor(src, budget);
    std::vector<ZipEntry> entries;
    struct
    {
        bool known = false;
        std::uint32_t cdOffset = 0;
        std::uint16_t total = 0;
        bool walked = false;
        std::uint64_t end = 0;
    } last;
    // Each read covers the candidates of one step and the 21 bytes that complete the last of them.
    constexpr std::uint64_t step = kZipBufferSize - (kEndRecordSize - 1);
    std::vector<unsigned char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(size, kZipBufferSize)));
    std::uint64_t hi = size - kEndRecordSize + 1; // candidates lie below hi
    while (hi > lowest) {
        const std::uint64_t lo = std::max(lowest, hi > step ? hi - step : 0);
        const std::size_t len = static_cast<std::size_t>(hi - lo) + kEndRecordSize - 1;
        if (auto st = src.readAt(lo, buf.data(), len); !st)
            return st;
        for (std::uint64_t pos = hi; pos-- > lo;) {
            const unsigned char *rec = buf.data() + (pos - lo);
            if (le32At(rec) != endSig)
                continue;
            const std::uint16_t disk = le16At(rec + 4), cdDisk = le16At(rec + 6);
            const std::uint16_t onDisk = le16At(rec + 8), total = le16At(rec + 10);
            const std::uint32_t cdSize = le32At(rec + 12), cdOffset = le32At(rec + 16);
            const std::uint16_t commentLen = le16At(rec + 20);
            if (disk != 0 || cdDisk != 0 || onDisk != total || commentLen > size - pos - kEndRecordSize)
                continue;
            if (std::uint64_t(cdOffset) + cdSize != pos || cdSize > kMaxDirectorySize ||
                cdSize < std::uint64_t(total) * kCentralHeaderSize || (total == 0) != (cdSize == 0))
                continue;
            // Candidates are met from the end backwards, so the range of a later one is a prefix of
            // an earlier one's: a walk from the same offset over the same count that failed fails
            // again, and one that ended at some position holds only if the candidate starts there.
            if (last.known && last.cdOffset == cdOffset && last.total == total) {
                if (!last.walked || last.end != pos)
                    continue;
            } else if (total > 0) {
                unsigned char sig[4];
                if (cdOffset >= lo && cdOffset + 4 <= lo + len) {
                    std::copy_n(buf.data() + (cdOffset - lo), 4, sig);
                } else if (auto st = src.readAt(cdOffset, sig, 4); !st) {
                    return st;
                }
                if (le32At(sig) != centralSig)
                    continue;
            }
            cursor.reset(cdOffset, pos);
            const bool walked = walkDirectory(cursor, total, centralSig, cdOffset, entries);
            if (cursor.error())
                return *cursor.error();
            if (cursor.exhausted())
                return zipError(ZipError::NotAZip, "too many end records that do not hold; the search gave up");
            last = {true, cdOffset, total, walked, cursor.position()};
            if (!walked || cursor.position() != pos)
                continue;
            std::string comment(commentLen, '\0');
            if (auto st = src.readAt(pos + kEndRecordSize, comment.data(), comment.size()); !st)
                return st;
            setEntries(std::move(entries));
            m_comment = std::move(comment);
            m_endOffset = pos;
            m_cdOffset = cdOffset;
            m_archiveEnd = pos + kEndRecordSize + commentLen;
            return Ok{};
        }
        hi = lo;
    }
    return zipError(ZipError::NotAZip, "no valid end of central directory record");
}

Status ZipArchive::checkLayout()
{
    struct Range
    {
        std::uint64_t from, to;
        std::size_t entry;
    };
    std::vector<Range> ranges;
    ranges.reserve(m_entries.size());
    m_dataStart.assign(m_entries.size(), kNoData);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ZipEntry &e = m_entries[i];
        if (e.name.size() > kMaxEntryNameLength)
            return zipError(ZipError::Damaged, "entry " + std::to_string(i) + ": a name of " +
                                                   std::to_string(e.name.size()) + " bytes (at most " +
                                                   std::to_string(kMaxEntryNameLength) + ")");
        // An entry whose local header is unusable keeps only its header's bytes here; reading it
        // fails later with the reason, and the other entries stay readable.
        std::uint64_t to = std::uint64_t(e.localHeaderOffset) + kLocalHeaderSize;
        std::uint64_t dataStart = 0;
        const Status located = locateData(e, dataStart);
        if (!located && located.error().domain == ErrorDomain::System)
            return located;
        if (located) {
            m_dataStart[i] = dataStart;
            to = dataStart + e.compressedSize;
            if (e.hasDataDescriptor()) {
                unsigned char sig[4];
                const bool withSig = to + 4 <= m_cdOffset && m_source->readAt(to, sig, 4) &&
                                     le32At(sig) == kDescriptorSignature;
                to = std::min(m_cdOffset, to + (withSig ? 16 : 12));
            }
        }
        if (to > m_cdOffset)
            return zipError(ZipError::Damaged, e.name + ": the data runs into the central directory");
        ranges.push_back({e.localHeaderOffset, to, i});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.from < b.from; });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i - 1].to > ranges[i].from)
            return zipError(ZipError::Damaged, "the entries " + m_entries[ranges[i - 1].entry].name + " and " +
                                                   m_entries[ranges[i].entry].name + " share bytes");
    }
    return Ok{};
}

void ZipArchive::setEntries(std::vector<ZipEntry> entries)
{
    m_entries = std::move(entries);
    m_byName.clear();
    m_byName.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byName.emplace(upperCp1251(m_entries[i].name), static_cast<int>(i));
}

int ZipArchive::findEntry(std::string_view name) const
{
    const auto it = m_byName.find(upperCp1251(name));
    return it == m_byName.end() ? -1 : it->second;
}

Status ZipArchive::locateData(const ZipEntry &e, std::uint64_t &dataStart) const
{
    unsigned char h[kLocalHeaderSize];
    if (std::uint64_t(e.localHeaderOffset) + kLocalHeaderSize > m_source->size())
        return zipError(ZipError::Damaged, e.name + ": the local header lies outside the file");
    if (auto st = m_source->readAt(e.localHeaderOffset, h, sizeof h); !st)
        return st;
    if (le32At(h) != m_signatures.localOrDefault())
        return zipError(ZipError::Damaged, e.name + ": no local header signature where the directory points");
    dataStart = std::uint64_t(e.localHeaderOffset) + kLocalHeaderSize + le16At(h + 26) + le16At(h + 28);
    if (dataStart > m_source->size() || e.compressedSize > m_source->size() - dataStart)
        return zipError(ZipError::Damaged, e.name + ": the data runs past the end of the file");
    return Ok{};
}

} // namespace quizrun
