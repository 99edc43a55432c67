// Writing archives: one entry at a time with the header fields of the authoring tool, and a
// whole new archive. The in-place replacement of one entry (zip_replace.cpp) writes its entry
// and directory with the same functions.

#include "package/zip_archive.h"
#include "zip_internal.h"

#include "package/file_utils.h"
#include "pkware_crypto.h"
#include "posix_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace quizrun::zip {

namespace {

// Fills the DOS time and date fields from the local clock. The date packs years since 1980 in bits
// 9 to 15, then the month 1 to 12 and the day. The time packs hour, minute and seconds halved, so
// 59 seconds is stored as 29. Years are clamped to 1980 through 2107, the range seven bits can
// hold.
void dosNow(std::uint16_t &time, std::uint16_t &date)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    date = static_cast<std::uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// Fills out from getrandom, retrying after EINTR and adding short reads together. If getrandom
// fails or returns nothing, the bytes still missing come from processRandom().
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

// The bytes of an input, read in pieces: a disk file or memory.
class InputReader
{
public:
    // An empty sourcePath means the input's bytes are in data; otherwise the file is opened and
    // must be a regular file. The reader keeps a pointer to input, so input must outlive it.
    Status open(const ZipInput &input)
    {
        m_input = &input;
        m_offset = 0;
        if (input.sourcePath.empty())
            return Ok{};
        m_fd.reset(::open(input.sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
        if (m_fd.get() < 0)
            return lastSystemError("cannot open " + input.sourcePath);
        struct stat st;
        if (::fstat(m_fd.get(), &st) != 0)
            return lastSystemError("cannot examine " + input.sourcePath);
        if (!S_ISREG(st.st_mode))
            return makeError(SystemError::NotRegular, input.sourcePath + " is not a regular file");
        return Ok{};
    }
    // Fills buf; n = 0 at the end.
    Status next(unsigned char *buf, std::size_t cap, std::size_t &n)
    {
        // From memory, n is what is left after m_offset, at most cap; it becomes 0 once all the
        // data has been handed out.
        if (m_input->sourcePath.empty()) {
            n = std::min(cap, m_input->data.size() - m_offset);
            std::memcpy(buf, m_input->data.data() + m_offset, n);
            m_offset += n;
            return Ok{};
        }
        // readUpTo sets n, which is 0 at the end of the file.
        if (!readUpTo(m_fd.get(), buf, cap, n))
            return lastSystemError("cannot read " + m_input->sourcePath);
        return Ok{};
    }
    // Returns to the start so a second pass sees the same bytes: the memory offset is reset and a
    // file is seeked back to 0.
    Status rewind()
    {
        m_offset = 0;
        if (!m_input->sourcePath.empty() && ::lseek(m_fd.get(), 0, SEEK_SET) != 0)
            return lastSystemError("cannot read " + m_input->sourcePath + " again");
        return Ok{};
    }

private:
    const ZipInput *m_input = nullptr;
    UniqueFd m_fd;
    std::size_t m_offset = 0;
};

// Reads the whole input once to get its size and CRC-32. It stops as soon as the size passes
// kMax32, since the 32-bit size fields cannot hold more.
Status measure(InputReader &in, std::vector<unsigned char> &buf, std::uint64_t &size, std::uint32_t &crc)
{
    size = 0;
    crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    while (true) {
        std::size_t n = 0;
        if (auto st = in.next(buf.data(), buf.size(), n); !st)
            return st;
        if (n == 0)
            return Ok{};
        crc = static_cast<std::uint32_t>(::crc32(crc, buf.data(), static_cast<uInt>(n)));
        size += n;
        if (size > kMax32)
            return zipError(ZipError::Unsupported, "an entry over 4 GiB is not supported");
    }
}

// The fields the local and the central header share, from "version needed" to the name length.
void appendSharedFields(std::string &out, const ZipEntry &e)
{
    putLe16(out, e.versionNeeded);
    putLe16(out, e.flags);
    putLe16(out, e.method);
    putLe16(out, e.modTime);
    putLe16(out, e.modDate);
    putLe32(out, e.crc);
    putLe32(out, e.compressedSize);
    putLe32(out, e.uncompressedSize);
    putLe16(out, static_cast<std::uint16_t>(e.name.size()));
}

} // namespace

// Appends one central directory record in the order the format defines. The disk number is always
// 0, and the extra and comment lengths are cast to 16 bits.
void appendCentral(std::string &out, const ZipEntry &e, std::uint32_t signature)
{
    putLe32(out, signature);
    putLe16(out, e.versionMadeBy);
    appendSharedFields(out, e);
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

// Appends the end-of-central-directory record. Both disk numbers are 0, and count is written
// twice, as the entries on this disk and the entries in all. writeZipArchive keeps count and
// comment within 65535 and the directory's end within kMax32 before calling it.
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

// Writes at the current end, and moves the end forward only when the whole write succeeded.
bool TailWriter::write(const void *data, std::size_t n)
{
    if (!writeAt(m_pos, data, n))
        return false;
    m_pos += n;
    return true;
}

// Writes at pos without moving the end, which is how a header gets patched. The byte budget is
// spent first, and a failed write keeps errno for failure().
bool TailWriter::writeAt(std::uint64_t pos, const void *data, std::size_t n)
{
    if (!spend(n, data, pos))
        return false;
    if (!pwriteAll(m_fd, data, n, pos)) {
        m_errno = errno;
        return false;
    }
    return true;
}

// Spends one step of the budget. A negative budget never runs out; a budget of 0 stops the writer
// and returns false.
bool TailWriter::step()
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

// A writer stopped by its budget reports a cancellation; otherwise it reports the kept errno, or
// EIO when none was kept.
Error TailWriter::failure(const std::string &what) const
{
    if (m_stopped)
        return cancelledError();
    return systemError(m_errno ? m_errno : EIO, what);
}

// With a budget of 10 and a write of 25 bytes, the first 10 bytes are written, the budget drops to
// 0 and the writer stops, so the write returns false. A negative budget is never reduced.
bool TailWriter::spend(std::size_t n, const void *data, std::uint64_t pos)
{
    if (m_budget < 0 || static_cast<std::uint64_t>(m_budget) >= n) {
        if (m_budget >= 0)
            m_budget -= static_cast<std::int64_t>(n);
        return true;
    }
    // Write the part a killed process might have written, then stop.
    (void)pwriteAll(m_fd, data, static_cast<std::size_t>(m_budget), pos);
    m_budget = 0;
    m_stopped = true;
    return false;
}

// Gives the size and CRC-32 of an input without writing anything.
Status measureInput(const ZipInput &input, std::uint64_t &size, std::uint32_t &crc)
{
    InputReader in;
    if (auto st = in.open(input); !st)
        return st;
    std::vector<unsigned char> buf(kZipBufferSize);
    return measure(in, buf, size, crc);
}

namespace {

using Sink = std::function<bool(const unsigned char *, std::size_t)>;

// The entry fields known before the data is written (the compressed size stays 0).
ZipEntry entryFields(const ZipInput &input, int level, bool encrypt, std::uint64_t size, std::uint32_t crc)
{
    ZipEntry e;
    e.name = input.name;
    // Made-by 20 with a high byte of 0 marks an MS-DOS host. 0x20 in the external attributes is
    // the DOS archive bit and leaves bit 0, read-only, clear, so extractEntry writes these files
    // as 0600.
    e.versionMadeBy = 20;
    e.versionNeeded = 20;
    // Level 0 stores the data; any positive level deflates it.
    e.method = level > 0 ? kMethodDeflate : kMethodStored;
    e.flags = static_cast<std::uint16_t>((encrypt ? kFlagEncrypted : 0) | (e.method == kMethodDeflate ? 0x0004 : 0));
    dosNow(e.modTime, e.modDate);
    e.crc = crc;
    // measure refuses sizes above kMax32, so the size fits the 32-bit field.
    e.uncompressedSize = static_cast<std::uint32_t>(size);
    e.externalAttributes = 0x20;
    return e;
}

// The local header is the signature, the shared fields, an extra length of 0 and the name. The
// compressed size sits 18 bytes in, after the 4-byte signature and the 2+2+2+2+2+4 bytes of
// version, flags, method, time, date and CRC; writeEntry patches it there.
std::string localHeader(const ZipEntry &e, std::uint32_t localSig)
{
    std::string header;
    putLe32(header, localSig);
    appendSharedFields(header, e);
    putLe16(header, 0);
    header += e.name;
    return header;
}

// The stored bytes of an entry (encryption header, deflated and encrypted data) handed to sink
// in pieces; in is read from its start. e holds the fields from entryFields and receives the
// compressed size. A sink that refuses stops with sinkFailure().
Status encodeEntry(InputReader &in, const ZipInput &input, const std::string &password, int level, ZipEntry &e,
                   const InputProgress &progress, const Sink &sink, const std::function<Error()> &sinkFailure)
{
    // An empty password means the entry is not encrypted.
    const bool encrypt = !password.empty();
    std::vector<unsigned char> inBuf(kZipBufferSize), outBuf(kZipBufferSize);
    std::uint64_t compressed = 0;
    PkwareKeys keys(password);
    if (encrypt) {
        unsigned char eh[kPkwareHeaderSize];
        // The header is kPkwareHeaderSize - 1 random bytes followed by the CRC's top byte.
        // streamEntry checks that byte after decrypting to tell a wrong password.
        randomBytes(eh, kPkwareHeaderSize - 1);
        eh[kPkwareHeaderSize - 1] = static_cast<unsigned char>(e.crc >> 24);
        keys.encrypt(eh, kPkwareHeaderSize);
        if (!sink(eh, kPkwareHeaderSize))
            return sinkFailure();
        compressed += kPkwareHeaderSize;
    }
    // Encryption runs after compression, on each piece the deflater gives out, and compressed
    // counts those bytes for the header's compressed size.
    auto emit = [&](unsigned char *data, std::size_t n) {
        if (encrypt)
            keys.encrypt(data, n);
        compressed += n;
        return sink(data, n);
    };

    ZStream deflater;
    z_stream &zs = deflater.zs();
    // Deflate is chosen only when level > 0, so the clamp only caps the level at 9.
    if (e.method == kMethodDeflate && !deflater.startDeflate(std::clamp(level, 1, 9)))
        return makeError(SystemError::Failed, "deflate cannot start");

    const std::uint64_t size = e.uncompressedSize;
    // The input is read a second time here. size2 and crc2 are compared with what measure found,
    // to notice a file that changed between the two passes.
    std::uint64_t size2 = 0;
    std::uint32_t crc2 = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    bool done = false;
    while (!done) {
        std::size_t n = 0;
        if (auto st = in.next(inBuf.data(), inBuf.size(), n); !st)
            return st;
        crc2 = static_cast<std::uint32_t>(::crc32(crc2, inBuf.data(), static_cast<uInt>(n)));
        size2 += n;
        // Progress gets each piece's byte count, and false cancels the entry.
        if (progress && n > 0 && !progress(n))
            return cancelledError();
        // A read of 0 bytes marks the end; for deflate that empty piece is still fed once more
        // with Z_FINISH to flush the stream.
        done = n == 0;
        // With more bytes than were measured, reading stops and the check after the loop reports
        // the change.
        if (size2 > size)
            break;
        if (e.method == kMethodStored) {
            if (n > 0 && !emit(inBuf.data(), n))
                return sinkFailure();
            continue;
        }
        zs.next_in = inBuf.data();
        zs.avail_in = static_cast<uInt>(n);
        const int flush = done ? Z_FINISH : Z_NO_FLUSH;
        int ret = Z_OK;
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = static_cast<uInt>(outBuf.size());
            ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR)
                return makeError(SystemError::Failed, "deflate failed");
            const std::size_t produced = outBuf.size() - zs.avail_out;
            if (produced > 0 && !emit(outBuf.data(), produced))
                return sinkFailure();
        } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    }
    // This also catches a file that shrank, or whose bytes differ at the same size.
    if (size2 != size || crc2 != e.crc)
        return makeError(SystemError::Failed, "the input " + input.sourcePath + " changed while it was being written");
    // compressed includes the encryption header.
    if (compressed > kMax32)
        return zipError(ZipError::Unsupported, "an entry over 4 GiB is not supported");
    e.compressedSize = static_cast<std::uint32_t>(compressed);
    return Ok{};
}

// Reads an input once to learn its size and CRC, then leaves it at its start.
Status openMeasured(InputReader &in, const ZipInput &input, std::uint64_t &size, std::uint32_t &crc)
{
    if (auto st = in.open(input); !st)
        return st;
    std::vector<unsigned char> buf(kZipBufferSize);
    if (auto st = measure(in, buf, size, crc); !st)
        return st;
    return in.rewind();
}

} // namespace

// Writes one entry at the writer's end. It measures the input, writes a local header with a
// compressed size of 0, streams the stored bytes after it, then patches the compressed size into
// the header at offset 18. e receives the central directory fields, including localHeaderOffset.
Status writeEntry(TailWriter &w, const std::string &what, const ZipInput &input, const std::string &password, int level,
                  std::uint32_t localSig, ZipEntry &e, const InputProgress &progress)
{
    InputReader in;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (auto st = openMeasured(in, input, size, crc); !st)
        return st;
    // The offset must fit the 32-bit local header offset field.
    if (w.pos() > kMax32)
        return zipError(ZipError::Unsupported, "the archive would exceed 4 GiB");
    const auto writeFailed = [&] { return w.failure("cannot write " + what); };

    e = entryFields(input, level, !password.empty(), size, crc);
    e.localHeaderOffset = static_cast<std::uint32_t>(w.pos());
    const std::uint64_t headerPos = w.pos();
    const std::string header = localHeader(e, localSig); // the compressed size is written when known
    if (!w.write(header.data(), header.size()))
        return writeFailed();
    if (auto st = encodeEntry(
            in, input, password, level, e, progress,
            [&](const unsigned char *p, std::size_t n) { return w.write(p, n); }, writeFailed);
        !st)
        return st;
    std::string csize;
    putLe32(csize, e.compressedSize);
    // writeAt leaves the end where the data stopped, so the next entry follows the data.
    if (!w.writeAt(headerPos + 18, csize.data(), csize.size()))
        return writeFailed();
    return Ok{};
}

namespace {

// An entry's stored bytes made on a worker: held in memory up to a cap, the rest in an unlinked
// temporary file beside the archive, so memory stays bounded whatever the entry's size.
constexpr std::size_t kPayloadMemoryCap = 16u << 20;

// memory holds the first bytes up to kPayloadMemoryCap, and spill holds the rest, spilled bytes
// long. The worker sets status and ready under the mutex, and the writing thread reads them only
// after ready.
struct Payload
{
    ZipEntry entry;
    std::string memory;
    UniqueFd spill;
    std::uint64_t spilled = 0;
    Status status = Ok{};
    bool ready = false;
};

// Opens an unnamed file in dir with O_TMPFILE. Where that fails, it makes a named file and unlinks
// it at once, so either way the file goes away when closed. It returns -1 when neither works.
int openSpill(const std::string &dir)
{
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string templ = dir + "/.zip-spill-XXXXXX";
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(templ.c_str());
    return fd;
}

// Makes one entry's stored bytes without touching the archive. It runs the same
// measure-then-encode as writeEntry, with a sink that fills out instead.
Status makePayload(const ZipInput &input, const std::string &password, int level, const std::string &spillDir,
                   const InputProgress &progress, Payload &out)
{
    InputReader in;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (auto st = openMeasured(in, input, size, crc); !st)
        return st;
    out.entry = entryFields(input, level, !password.empty(), size, crc);
    int spillErrno = 0;
    const auto sink = [&](const unsigned char *p, std::size_t n) {
        // Memory is used only until the spill file exists. Once a piece would pass the cap, that
        // piece and all later ones go to the spill file, so writing memory and then spill keeps
        // the bytes in order. With 15 MiB in memory, a 2 MiB piece opens the spill.
        if (out.spill.get() < 0 && out.memory.size() + n <= kPayloadMemoryCap) {
            out.memory.append(reinterpret_cast<const char *>(p), n);
            return true;
        }
        if (out.spill.get() < 0) {
            out.spill.reset(openSpill(spillDir));
            if (out.spill.get() < 0) {
                spillErrno = errno;
                return false;
            }
        }
        if (!pwriteAll(out.spill.get(), p, n, out.spilled)) {
            spillErrno = errno;
            return false;
        }
        out.spilled += n;
        return true;
    };
    // A refused piece turns into the errno kept by the sink, or EIO when none was kept.
    return encodeEntry(in, input, password, level, out.entry, progress, sink,
                       [&] { return systemError(spillErrno ? spillErrno : EIO, "cannot write beside " + spillDir); });
}

// Writes a finished payload at the writer's end: the local header, then the stored bytes.
Status writePayload(TailWriter &w, const std::string &what, std::uint32_t localSig, Payload &p)
{
    const auto writeFailed = [&] { return w.failure("cannot write " + what); };
    if (w.pos() > kMax32)
        return zipError(ZipError::Unsupported, "the archive would exceed 4 GiB");
    // The offset is set only now, because the worker could not know where the entry lands. The
    // local header is built from the finished entry, so it already carries the compressed size and
    // needs no patch.
    p.entry.localHeaderOffset = static_cast<std::uint32_t>(w.pos());
    const std::string header = localHeader(p.entry, localSig);
    if (!w.write(header.data(), header.size()) || !w.write(p.memory.data(), p.memory.size()))
        return writeFailed();
    std::vector<unsigned char> buf(p.spilled > 0 ? kZipBufferSize : 0);
    // The spill is read back in pieces from offset 0. EINTR retries the read, and an early end is
    // reported as EIO.
    for (std::uint64_t off = 0; off < p.spilled;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), p.spilled - off));
        const ssize_t r = ::pread(p.spill.get(), buf.data(), want, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return systemError(r < 0 ? errno : EIO, "cannot read back an entry of " + what);
        if (!w.write(buf.data(), static_cast<std::size_t>(r)))
            return writeFailed();
        off += static_cast<std::uint64_t>(r);
    }
    return Ok{};
}

// Entries made by a pool of workers and written in their order by the calling thread. At most
// `window` entries are made ahead of the one being written. The first failure stops the
// workers (an entry being read stops at its next piece), and all are joined before return.
Status writeEntriesInParallel(TailWriter &w, const std::string &path, const std::vector<ZipInput> &inputs,
                              const ZipWriteOptions &options, int level, unsigned threads,
                              const InputProgress &progress, std::string &cd)
{
    const std::size_t count = inputs.size();
    // With 4 threads, up to 8 entries may be made ahead of the one being written.
    const std::size_t window = std::size_t{threads} * 2;
    // The spill folder is the archive's folder: "out/a.zip" gives "out", "/a.zip" gives "/" and
    // "a.zip" gives ".".
    std::string spillDir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (spillDir.empty())
        spillDir = path.find('/') == 0 ? "/" : ".";
    // There is one slot per input, sized once here, so references to the slots stay valid across
    // the threads.
    std::vector<Payload> slots(count);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextTake = 0, nextWrite = 0;
    std::atomic<bool> stop{false};
    std::mutex progressMutex;
    // Returning false once stop is set makes encodeEntry cancel, which is how a worker's entry
    // stops at its next piece. The caller's progress is called by one worker at a time.
    const InputProgress workerProgress = [&](std::uint64_t n) {
        if (stop.load())
            return false;
        if (!progress)
            return true;
        std::lock_guard lock(progressMutex);
        return progress(n);
    };

    const auto work = [&] {
        while (true) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                // A worker takes the next index only while it is less than window ahead of the
                // next entry to write. With 2 threads and nextWrite at 3, entries up to 6 may be
                // taken.
                changed.wait(lock, [&] { return stop.load() || nextTake >= count || nextTake < nextWrite + window; });
                if (stop.load() || nextTake >= count)
                    return;
                i = nextTake++;
            }
            Payload &p = slots[i];
            Status st = Ok{};
            // Running out of memory becomes this entry's status instead of ending the thread.
            try {
                st = makePayload(inputs[i], options.password, level, spillDir, workerProgress, p);
            } catch (const std::bad_alloc &) {
                st = makeError(SystemError::Failed, "not enough memory for " + inputs[i].name);
            }
            {
                std::lock_guard lock(mutex);
                p.status = std::move(st);
                p.ready = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // Sets stop, wakes every waiting worker and joins all started threads. A worker still making a
    // payload stops through workerProgress.
    const auto finish = [&] {
        stop.store(true);
        {
            std::lock_guard lock(mutex); // a worker between its check and its wait sees stop
        }
        changed.notify_all();
        for (auto &t : pool)
            t.join();
        pool.clear();
    };
    try {
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back(work);
    } catch (const std::system_error &) {
        finish();
        return makeError(SystemError::Failed, "cannot start the worker threads");
    }

    Status result = Ok{};
    // Entries are written strictly in input order, and the loop waits for slot i even when later
    // slots are ready. A failed slot's status becomes the result and ends the loop, but it is seen
    // only when that slot's turn comes.
    for (std::size_t i = 0; i < count && result; ++i) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slots[i].ready; });
        }
        Payload &p = slots[i];
        result = p.status ? writePayload(w, path, options.signatures.localOrDefault(), p) : p.status;
        if (result)
            appendCentral(cd, p.entry, options.signatures.centralOrDefault());
        std::string().swap(p.memory); // its memory and spill file go now
        p.spill.reset(-1);
        {
            std::lock_guard lock(mutex);
            // Moving nextWrite forward opens the window for workers waiting to take more entries.
            nextWrite = i + 1;
        }
        changed.notify_all();
    }
    // stop is set on success too, so workers waiting for more work exit.
    finish();
    return result;
}

} // namespace

} // namespace quizrun::zip

namespace quizrun {

using namespace zip;

// Writes a new archive at path through writeFileAtomically: the entries in order, then the central
// directory and the end record. Limits are checked first: at most 65535 entries, a comment of at
// most 65535 bytes, and bare names within kMaxEntryNameLength.
Status writeZipArchive(const std::string &path, const std::vector<ZipInput> &inputs, std::string_view comment,
                       const ZipWriteOptions &options)
{
    if (inputs.size() > 0xFFFF)
        return zipError(ZipError::Unsupported, "more than 65535 entries");
    if (comment.size() > 0xFFFF)
        return zipError(ZipError::Unsupported, "the archive comment is longer than 65535 bytes");
    for (const ZipInput &in : inputs)
        if (!isSafeEntryName(in.name) || in.name.size() > kMaxEntryNameLength)
            return zipError(ZipError::UnsafeName, "the entry name \"" + in.name + "\" is not a bare file name");

    const int level = std::clamp(options.level, 0, 9);
    std::uint64_t total = 0, done = 0;
    // The progress total comes from memory sizes and from file sizes found by stat; a file that
    // stat cannot read counts as 0.
    for (const ZipInput &in : inputs) {
        struct stat st;
        total += in.sourcePath.empty() ? in.data.size()
                                       : (::stat(in.sourcePath.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0);
    }
    InputProgress progress;
    if (options.progress)
        progress = [&](std::uint64_t n) { return options.progress(done += n, std::max(total, done)); };

    return writeFileAtomically(path, [&](int fd) -> Status {
        TailWriter w(fd, 0, -1);
        std::string cd;
        // The thread count is options.threads, or the hardware count (at least 1), and never more
        // than the number of inputs. With no inputs it is 0, and only the directory and end record
        // are written.
        const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
            options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency()), inputs.size()));
        if (threads > 1) {
            if (auto st = writeEntriesInParallel(w, path, inputs, options, level, threads, progress, cd); !st)
                return st;
        }
        // Runs only when no parallel pool was used.
        for (std::size_t i = 0; threads <= 1 && i < inputs.size(); ++i) {
            ZipEntry e;
            if (auto st = writeEntry(w, path, inputs[i], options.password, level, options.signatures.localOrDefault(),
                                     e, progress);
                !st)
                return st;
            appendCentral(cd, e, options.signatures.centralOrDefault());
        }
        // The central directory starts where the last entry ended. It is built in cd in memory and
        // written together with the end record in one write.
        const std::uint64_t cdOffset = w.pos();
        if (cdOffset + cd.size() > kMax32)
            return zipError(ZipError::Unsupported, "the archive would exceed 4 GiB");
        // cd.size() is taken before the end record is appended, so it is the size of the directory
        // alone.
        appendEnd(cd, inputs.size(), cd.size(), cdOffset, comment, options.signatures.endOrDefault());
        if (!w.write(cd.data(), cd.size()))
            return w.failure("cannot write " + path);
        return Ok{};
    });
}

} // namespace quizrun
