// Replacing one entry of an archive file in place.
//
// replaceOrAdd never overwrites a byte the current directory uses. The new tail - the new
// entry's local header and data, the new central directory (the old one with the entry swapped
// or added) and the new end record with the old comment - goes into space that nothing live
// occupies:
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
#include "zip_internal.h"

#include "pkware_crypto.h"
#include "posix_io.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace quizrun {

using namespace zip;

Status ZipArchive::replaceOrAdd(const ZipInput &input, int level)
{
    if (!m_source || m_path.empty())
        return zipError(ZipError::Unsupported, "replacing an entry needs an archive file opened by its path");
    if (!isSafeEntryName(input.name) || input.name.size() > kMaxEntryNameLength)
        return zipError(ZipError::UnsafeName, "the entry name \"" + input.name + "\" is not a bare file name");
    level = std::clamp(level, 0, 9);

    UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        return lastSystemError("cannot open " + m_path + " for writing");

    // The directory held must still be the file's: the same end record at the same place.
    {
        unsigned char now[kEndRecordSize];
        const bool same = m_source->refresh() && m_endOffset + kEndRecordSize <= m_source->size() &&
                          m_source->readAt(m_endOffset, now, sizeof now);
        std::string held;
        std::size_t cdSize = 0;
        for (const ZipEntry &e : m_entries)
            cdSize += centralRecordSize(e);
        appendEnd(held, m_entries.size(), cdSize, m_cdOffset, {}, m_signatures.endOrDefault());
        if (!same || std::memcmp(held.data(), now, kEndRecordSize - 2) != 0) {
            const std::string path = m_path;
            if (auto st = open(path); !st)
                return st;
        }
    }
    const std::uint64_t fileSize = m_source->size();

    // Where every live entry's bytes end (local header, data, data descriptor).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> live;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ZipEntry &e = m_entries[i];
        std::uint64_t dataStart = m_dataStart[i];
        if (dataStart == kNoData) {
            if (auto st = locateData(e, dataStart); !st)
                return st;
        }
        std::uint64_t end = dataStart + e.compressedSize;
        if (e.hasDataDescriptor()) {
            unsigned char sig[4];
            const bool withSig = end + 4 <= fileSize && m_source->readAt(end, sig, 4) && le32At(sig) == kDescriptorSignature;
            end = std::min(fileSize, end + (withSig ? 16 : 12));
        }
        live.emplace_back(e.localHeaderOffset, end);
    }
    const int replaced = findEntry(input.name);

    // The size of the new tail, with deflate's worst case for the data.
    std::uint64_t inputSize = 0;
    {
        std::uint32_t crc = 0;
        if (auto st = measureInput(input, inputSize, crc); !st)
            return st;
    }
    std::size_t cdSize = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (static_cast<int>(i) != replaced)
            cdSize += centralRecordSize(m_entries[i]);
    }
    cdSize += kCentralHeaderSize + input.name.size();
    if (replaced < 0 && m_entries.size() >= 0xFFFF)
        return zipError(ZipError::Unsupported, "more than 65535 entries");
    const std::uint64_t dataBound = level == 0 ? inputSize : compressBound(static_cast<uLong>(inputSize));
    const std::uint64_t tailBound = kLocalHeaderSize + input.name.size() + kPkwareHeaderSize + dataBound + cdSize +
                                    kEndRecordSize + m_comment.size();

    std::uint64_t keptEnd = 0, liveEnd = m_archiveEnd;
    for (std::size_t i = 0; i < live.size(); ++i) {
        liveEnd = std::max(liveEnd, live[i].second);
        if (static_cast<int>(i) != replaced)
            keptEnd = std::max(keptEnd, live[i].second);
    }
    live.emplace_back(m_cdOffset, m_archiveEnd);
    auto overlapsLive = [&](std::uint64_t from, std::uint64_t to) {
        return std::any_of(live.begin(), live.end(), [&](const auto &r) { return from < r.second && r.first < to; });
    };
    const std::uint64_t start = overlapsLive(keptEnd, keptEnd + tailBound) ? liveEnd : keptEnd;

    // New entry, directory and end record, in this order, then the commit.
    TailWriter w(fd.get(), start, m_stopAfter);
    auto failed = [&](Error err) -> Status {
        if (w.stopped())
            return cancelledError();
        if (w.pos() > fileSize && ::ftruncate(fd.get(), static_cast<off_t>(fileSize)) != 0)
            err.detail += "; the file could not be cut back";
        return err;
    };
    ZipEntry added;
    if (auto st = writeEntry(w, m_path, input, m_password, level, m_signatures.localOrDefault(), added); !st)
        return failed(st.error());
    const std::uint64_t entryEnd = w.pos();
    std::vector<ZipEntry> entries = m_entries;
    std::vector<std::uint64_t> dataStarts = m_dataStart;
    const std::uint64_t addedData = std::uint64_t(added.localHeaderOffset) + kLocalHeaderSize + added.name.size();
    if (replaced >= 0) {
        entries[static_cast<std::size_t>(replaced)] = added;
        dataStarts[static_cast<std::size_t>(replaced)] = addedData;
    } else {
        entries.push_back(added);
        dataStarts.push_back(addedData);
    }
    std::string tail;
    for (const ZipEntry &e : entries)
        appendCentral(tail, e, m_signatures.centralOrDefault());
    const std::uint64_t newCdSize = tail.size();
    if (entryEnd + newCdSize + kEndRecordSize + m_comment.size() > kMax32)
        return failed(zipError(ZipError::Unsupported, "the archive would exceed 4 GiB"));
    appendEnd(tail, entries.size(), newCdSize, entryEnd, m_comment, m_signatures.endOrDefault());
    if (!w.write(tail.data(), tail.size()))
        return failed(w.failure("cannot write " + m_path));
    const std::uint64_t newEnd = w.pos();
    if (newEnd < fileSize) {
        if (!w.step())
            return failed(cancelledError());
        if (::ftruncate(fd.get(), static_cast<off_t>(newEnd)) != 0)
            return failed(lastSystemError("cannot cut " + m_path));
    }

    setEntries(std::move(entries));
    m_dataStart = std::move(dataStarts);
    m_cdOffset = entryEnd;
    m_endOffset = entryEnd + newCdSize;
    m_archiveEnd = newEnd;
    if (auto st = m_source->refresh(); !st)
        return st;
    return Ok{};
}

} // namespace quizrun
