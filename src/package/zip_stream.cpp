// The stream of one entry, written once and used by every reader of entries: the declared sizes
// are checked against the caps, then the data is read in pieces of at most kZipBufferSize,
// decrypted, inflated, counted against the declared size and its CRC-32 compared at the end.
// Extraction into a folder, reading into memory and the caller's own sinks all go through it.

#include "package/zip_archive.h"
#include "zip_internal.h"

#include "package/cleanup.h"
#include "package/file_utils.h"
#include "pkware_crypto.h"
#include "posix_io.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

namespace quizrun {

using namespace zip;

// Refuses an entry before any of its data is read. Strong encryption and methods other than stored
// and deflate are unsupported, and the declared sizes must fit the compressed size. Both
// streamEntry and extractEntry call it first.
Status ZipArchive::checkSizes(const ZipEntry &e) const
{
    if (e.flags & kFlagStrongEncryption)
        return zipError(ZipError::Unsupported, e.name + ": strong encryption is not supported");
    if (e.method != kMethodStored && e.method != kMethodDeflate)
        return zipError(ZipError::Unsupported, e.name + ": compression method " + std::to_string(e.method));
    // An encrypted entry's compressed size includes the kPkwareHeaderSize-byte encryption header,
    // so that header is taken off before the sizes are compared.
    const std::uint64_t header = e.encrypted() ? kPkwareHeaderSize : 0;
    if (e.compressedSize < header)
        return zipError(ZipError::Damaged, e.name + ": the encryption header is cut off");
    const std::uint64_t payload = e.compressedSize - header;
    const std::uint64_t declared = e.uncompressedSize;
    // Stored data is copied unchanged, so its declared size must equal the payload exactly; the
    // ratio caps apply only to deflate.
    if (e.method == kMethodStored) {
        if (declared != payload)
            return zipError(ZipError::Damaged, e.name + ": a stored entry of " + std::to_string(payload) +
                                                   " bytes declares " + std::to_string(declared));
        return Ok{};
    }
    // There are two caps. Any declared size above kMaxDeflateRatio times the payload is refused,
    // and above kRatioFreeSize kMaxCompressionRatio applies as well. Entries up to kRatioFreeSize
    // are judged by the first cap only, and the message names the deflate cap whenever that one
    // was hit.
    const bool beyondDeflate = declared > payload * kMaxDeflateRatio;
    const bool outOfProportion = declared > kRatioFreeSize && declared > payload * kMaxCompressionRatio;
    if (beyondDeflate || outOfProportion)
        return zipError(ZipError::TooLarge, e.name + ": declares " + std::to_string(declared) + " bytes from " +
                                                std::to_string(payload) + " compressed (more than " +
                                                std::to_string(beyondDeflate ? kMaxDeflateRatio : kMaxCompressionRatio) +
                                                ":1)");
    return Ok{};
}

// Hands the entry's decoded bytes to sink in order, piece by piece. It succeeds only if the
// deflate stream ended, the byte count equals the declared size and the CRC-32 matches. A sink
// error stops the read and is returned as it is, which is how the callers below cancel.
Status ZipArchive::streamEntry(std::size_t index, const PlainSink &sink) const
{
    if (!m_source || index >= m_entries.size())
        return zipError(ZipError::NotFound, "no such entry");
    const ZipEntry &e = m_entries[index];
    if (auto st = checkSizes(e); !st)
        return st;
    // The data offset is kept per entry; kNoData means it has not been found yet, and locateData
    // works it out from the entry.
    std::uint64_t pos = m_dataStart[index];
    if (pos == kNoData) {
        if (auto st = locateData(e, pos); !st)
            return st;
    }
    std::uint64_t remaining = e.compressedSize;

    // The keys are built even for an unencrypted entry, but they are only used when the entry is
    // encrypted.
    PkwareKeys keys(m_password);
    if (e.encrypted()) {
        unsigned char eh[kPkwareHeaderSize];
        if (auto st = m_source->readAt(pos, eh, sizeof eh); !st)
            return st;
        keys.decrypt(eh, sizeof eh);
        // The last decrypted header byte must equal a check byte. That is the high byte of the
        // modification time when the entry has a data descriptor, and otherwise the top byte of
        // the CRC-32, which is what encodeEntry stores there.
        const unsigned char check =
            e.hasDataDescriptor() ? static_cast<unsigned char>(e.modTime >> 8) : static_cast<unsigned char>(e.crc >> 24);
        if (eh[kPkwareHeaderSize - 1] != check)
            return zipError(ZipError::BadPassword, e.name + ": the password does not fit");
        pos += kPkwareHeaderSize;
        remaining -= kPkwareHeaderSize;
    }

    std::uint64_t total = 0;
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    // Every decoded piece goes through emit, which counts it, adds it to the CRC and refuses the
    // first piece that would pass the declared size. Since total never exceeds uncompressedSize,
    // the subtraction cannot wrap: with 100 declared and 90 taken, a piece of 11 is refused.
    auto emit = [&](const unsigned char *data, std::size_t n) -> Status {
        if (n == 0)
            return Ok{};
        if (n > e.uncompressedSize - total)
            return zipError(ZipError::TooLarge, e.name + ": the data is longer than the " +
                                                    std::to_string(e.uncompressedSize) + " bytes declared");
        total += n;
        crc = static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(n)));
        return sink(data, n);
    };

    // The clamp keeps the buffer at least one byte long even when nothing is left to read, as for
    // an empty stored entry.
    std::vector<unsigned char> in(static_cast<std::size_t>(std::clamp<std::uint64_t>(remaining, 1, kZipBufferSize)));
    std::vector<unsigned char> out;
    ZStream inflater;
    z_stream &zs = inflater.zs();
    if (e.method == kMethodDeflate) {
        if (!inflater.startInflate())
            return makeError(SystemError::Failed, "inflate cannot start");
        // One byte more than declared is enough to see data that is longer.
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(e.uncompressedSize) + 1, kZipBufferSize)));
    }

    // A stored entry has no end marker, so it counts as ended from the start; a deflate entry must
    // reach Z_STREAM_END.
    bool ended = e.method == kMethodStored;
    while (remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), remaining));
        if (auto st = m_source->readAt(pos, in.data(), n); !st)
            return st;
        pos += n;
        remaining -= n;
        // Decryption runs on the compressed bytes before they are inflated, and its key state
        // carries over from one piece to the next.
        if (e.encrypted())
            keys.decrypt(in.data(), n);
        if (e.method == kMethodStored) {
            if (auto st = emit(in.data(), n); !st)
                return st;
            continue;
        }
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
        // Inflate is called until this piece of input is used up and the output buffer is no
        // longer filled, since a full buffer may mean more output is waiting.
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
            if (auto st = emit(out.data(), produced); !st)
                return st;
            // Z_BUF_ERROR with no output and no input consumed means inflate needs more input than
            // this piece holds, so the next piece is read.
            if (ret == Z_BUF_ERROR && produced == 0 && zs.avail_in == before)
                break;
        } while (!ended && (zs.avail_in > 0 || zs.avail_out == 0));
        // Once the deflate stream has ended, any compressed bytes still left over are not read.
        if (ended)
            break;
    }
    // Reached for a deflate entry whose compressed bytes ran out before Z_STREAM_END, including
    // one with no bytes after its header.
    if (!ended)
        return zipError(ZipError::Damaged, e.name + ": the deflate data ends early");
    if (total != e.uncompressedSize)
        return zipError(ZipError::Damaged, e.name + ": " + std::to_string(total) + " bytes instead of the " +
                                               std::to_string(e.uncompressedSize) + " declared");
    if (crc != e.crc)
        return zipError(ZipError::Crc, e.name + ": CRC-32 mismatch");
    return Ok{};
}

// Passes the bytes to the caller as chars; a sink or progress that returns false becomes a
// cancelled error, which streamEntry returns. Progress reports bytes done against the declared
// size. That size is 0 for an index out of range, which streamEntry then reports as not found.
Status ZipArchive::readEntry(std::size_t index, const std::function<bool(const char *, std::size_t)> &sink,
                             const Progress &progress) const
{
    const std::uint64_t declared = index < m_entries.size() ? m_entries[index].uncompressedSize : 0;
    std::uint64_t done = 0;
    return streamEntry(index, [&](const unsigned char *p, std::size_t n) -> Status {
        if (!sink(reinterpret_cast<const char *>(p), n))
            return cancelledError();
        done += n;
        if (progress && !progress(done, declared))
            return cancelledError();
        return Ok{};
    });
}

Result<std::string> ZipArchive::readEntryToString(std::size_t index, std::size_t maxSize) const
{
    // The entry is refused from its declared size before reading. After that, emit's cap on the
    // declared size keeps the string within maxSize as it grows.
    if (index < m_entries.size() && m_entries[index].uncompressedSize > maxSize)
        return zipError(ZipError::TooLarge, m_entries[index].name + " is larger than " + std::to_string(maxSize));
    std::string out;
    auto st = streamEntry(index, [&](const unsigned char *p, std::size_t n) -> Status {
        out.append(reinterpret_cast<const char *>(p), n);
        return Ok{};
    });
    if (!st)
        return st.error();
    return out;
}

// Writes the entry under its own name in folder through a hidden temporary file in that same
// folder. The file is renamed over the name only after all data was written, checked and closed,
// and any failure after the file was made removes it.
Status ZipArchive::extractEntry(std::size_t index, const std::string &folder, const Progress &progress,
                                const ZipByteObserver &observer) const
{
    if (!m_source || index >= m_entries.size())
        return zipError(ZipError::NotFound, "no such entry");
    const ZipEntry &e = m_entries[index];
    if (!isSafeEntryName(e.name))
        return zipError(ZipError::UnsafeName, "the entry name \"" + e.name + "\" is not a bare file name");
    if (auto st = checkSizes(e); !st)
        return st;
    if (folder.empty())
        return makeError(SystemError::NotFound, "no extraction folder");
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return lastSystemError("cannot open the folder " + folder);

    // Refused before writing rather than after filling the disk.
    struct statvfs fs;
    if (::fstatvfs(dir.get(), &fs) != 0)
        return lastSystemError("cannot examine the file system of " + folder);
    // This is the space free to unprivileged users. A negative m_freeSpaceLimit adds no limit;
    // otherwise the smaller of the two applies.
    std::uint64_t available = std::uint64_t(fs.f_bavail) * fs.f_frsize;
    if (m_freeSpaceLimit >= 0)
        available = std::min(available, static_cast<std::uint64_t>(m_freeSpaceLimit));
    if (e.uncompressedSize > available)
        return makeError(SystemError::NoSpace, e.name + ": " + std::to_string(e.uncompressedSize) +
                                                   " bytes do not fit into the " + std::to_string(available) +
                                                   " bytes free for " + folder);

    std::string tmp;
    UniqueFd out;
    // Up to 100 names are tried, and only a name that already exists leads to another try; any
    // other error ends the loop at once. O_EXCL and O_NOFOLLOW keep an existing file or link from
    // being opened.
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        const std::string name = makeTempName("", ".part");
        // The first character of the generated name is replaced by a dot, so the partial file is
        // hidden.
        tmp = "." + name.substr(1);
        out.reset(::openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST)
            break;
    }
    if (out.get() < 0)
        return lastSystemError("cannot create a file in " + folder);
    // Registered under its full path in the folder for cleanup while the extraction runs.
    CleanupGuard partial = registerForCleanup(includeTrailingSlash(folder) + tmp, CleanupKind::File);

    const int fd = out.get();
    std::uint64_t done = 0;
    auto st = streamEntry(index, [&](const unsigned char *p, std::size_t n) -> Status {
        if (!writeAll(fd, p, n))
            return lastSystemError("cannot write " + folder + e.name);
        if (observer)
            observer(index, reinterpret_cast<const char *>(p), n);
        done += n;
        if (progress && !progress(done, e.uncompressedSize))
            return cancelledError();
        return Ok{};
    });
    if (st) {
        // The DOS read-only attribute makes a read-only file.
        const bool readOnly = (e.versionMadeBy >> 8) == 0 && (e.externalAttributes & 0x01u);
        if (::fchmod(fd, readOnly ? 0400 : 0600) != 0)
            st = lastSystemError("cannot set the mode of " + folder + e.name);
    }
    // The descriptor is released first so UniqueFd does not close it again. An error from close is
    // reported because it can mean the data was not written.
    if (st && ::close(out.release()) != 0)
        st = lastSystemError("cannot write " + folder + e.name);
    // renameat replaces any existing file of the entry's name in one step.
    if (st && ::renameat(dir.get(), tmp.c_str(), dir.get(), e.name.c_str()) != 0)
        st = lastSystemError("cannot write " + folder + e.name);
    // On any failure the temporary file is removed; its descriptor may already be closed by then.
    if (!st)
        ::unlinkat(dir.get(), tmp.c_str(), 0);
    return st;
}

// Extracts every entry whose name matches at least one pattern into folder. It goes on past
// failures, collecting them in the report, and only a cancellation stops the run. Progress is
// reported against the total declared size of all matched entries.
ZipExtractReport ZipArchive::extractMatching(const std::vector<std::string> &patterns, const std::string &folder,
                                             const Progress &progress, const ZipByteObserver &observer) const
{
    ZipExtractReport report;
    std::vector<std::size_t> matching;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::string &name = m_entries[i].name;
        if (std::any_of(patterns.begin(), patterns.end(), [&](const std::string &p) { return matchesPattern(name, p); })) {
            matching.push_back(i);
            total += m_entries[i].uncompressedSize;
        }
    }
    std::uint64_t before = 0;
    Progress step;
    if (progress)
        step = [&](std::uint64_t done, std::uint64_t) { return progress(before + done, total); };
    for (const std::size_t i : matching) {
        auto st = extractEntry(i, folder, step, observer);
        // Advanced whether or not the entry succeeded, so later entries keep their place in the
        // total.
        before += m_entries[i].uncompressedSize;
        if (st) {
            ++report.written;
            report.files.push_back(m_entries[i].name);
            continue;
        }
        if (st.error().is(ZipError::BadPassword))
            ++report.badPasswords;
        report.problems.push_back(st.error());
        if (st.error().is(SystemError::Cancelled))
            break;
    }
    return report;
}

} // namespace quizrun
