// Writing archives: one entry at a time with the header fields of the authoring tool, and a
// whole new archive. The in-place replacement of one entry (zip_replace.cpp) writes its entry
// and directory with the same functions.

#include "package/zip_archive.h"
#include "zip_internal.h"

#include "package/file_utils.h"
#include "pkware_crypto.h"
#include "posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace quizrun::zip {

namespace {

void dosNow(std::uint16_t &time, std::uint16_t &date)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    date = static_cast<std::uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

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
        if (m_input->sourcePath.empty()) {
            n = std::min(cap, m_input->data.size() - m_offset);
            std::memcpy(buf, m_input->data.data() + m_offset, n);
            m_offset += n;
            return Ok{};
        }
        if (!readUpTo(m_fd.get(), buf, cap, n))
            return lastSystemError("cannot read " + m_input->sourcePath);
        return Ok{};
    }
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

bool TailWriter::write(const void *data, std::size_t n)
{
    if (!writeAt(m_pos, data, n))
        return false;
    m_pos += n;
    return true;
}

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

Error TailWriter::failure(const std::string &what) const
{
    if (m_stopped)
        return cancelledError();
    return systemError(m_errno ? m_errno : EIO, what);
}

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

Status measureInput(const ZipInput &input, std::uint64_t &size, std::uint32_t &crc)
{
    InputReader in;
    if (auto st = in.open(input); !st)
        return st;
    std::vector<unsigned char> buf(kZipBufferSize);
    return measure(in, buf, size, crc);
}

Status writeEntry(TailWriter &w, const std::string &what, const ZipInput &input, const std::string &password,
                  int level, std::uint32_t localSig, ZipEntry &e, const InputProgress &progress)
{
    InputReader in;
    if (auto st = in.open(input); !st)
        return st;
    std::vector<unsigned char> inBuf(kZipBufferSize), outBuf(kZipBufferSize);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (auto st = measure(in, inBuf, size, crc); !st)
        return st;
    if (auto st = in.rewind(); !st)
        return st;
    if (w.pos() > kMax32)
        return zipError(ZipError::Unsupported, "the archive would exceed 4 GiB");
    const auto writeFailed = [&] { return w.failure("cannot write " + what); };

    const bool encrypt = !password.empty();
    e = ZipEntry{};
    e.name = input.name;
    e.versionMadeBy = 20;
    e.versionNeeded = 20;
    e.method = level > 0 ? kMethodDeflate : kMethodStored;
    e.flags = static_cast<std::uint16_t>((encrypt ? kFlagEncrypted : 0) | (e.method == kMethodDeflate ? 0x0004 : 0));
    dosNow(e.modTime, e.modDate);
    e.crc = crc;
    e.uncompressedSize = static_cast<std::uint32_t>(size);
    e.externalAttributes = 0x20;
    e.localHeaderOffset = static_cast<std::uint32_t>(w.pos());

    const std::uint64_t headerPos = w.pos();
    std::string header;
    putLe32(header, localSig);
    appendSharedFields(header, e); // the compressed size is 0 here and written when known
    putLe16(header, 0);
    header += e.name;
    if (!w.write(header.data(), header.size()))
        return writeFailed();

    std::uint64_t compressed = 0;
    PkwareKeys keys(password);
    if (encrypt) {
        unsigned char eh[kPkwareHeaderSize];
        randomBytes(eh, kPkwareHeaderSize - 1);
        eh[kPkwareHeaderSize - 1] = static_cast<unsigned char>(crc >> 24);
        keys.encrypt(eh, kPkwareHeaderSize);
        if (!w.write(eh, kPkwareHeaderSize))
            return writeFailed();
        compressed += kPkwareHeaderSize;
    }
    auto emit = [&](unsigned char *data, std::size_t n) {
        if (encrypt)
            keys.encrypt(data, n);
        compressed += n;
        return w.write(data, n);
    };

    ZStream deflater;
    z_stream &zs = deflater.zs();
    if (e.method == kMethodDeflate && !deflater.startDeflate(std::clamp(level, 1, 9)))
        return makeError(SystemError::Failed, "deflate cannot start");

    std::uint64_t size2 = 0;
    std::uint32_t crc2 = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    bool done = false;
    while (!done) {
        std::size_t n = 0;
        if (auto st = in.next(inBuf.data(), inBuf.size(), n); !st)
            return st;
        crc2 = static_cast<std::uint32_t>(::crc32(crc2, inBuf.data(), static_cast<uInt>(n)));
        size2 += n;
        if (progress && n > 0 && !progress(n))
            return cancelledError();
        done = n == 0;
        if (size2 > size)
            break;
        if (e.method == kMethodStored) {
            if (n > 0 && !emit(inBuf.data(), n))
                return writeFailed();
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
                return writeFailed();
        } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    }
    if (size2 != size || crc2 != crc)
        return makeError(SystemError::Failed, "the input " + input.sourcePath + " changed while it was being written");
    if (compressed > kMax32)
        return zipError(ZipError::Unsupported, "an entry over 4 GiB is not supported");
    e.compressedSize = static_cast<std::uint32_t>(compressed);
    std::string csize;
    putLe32(csize, e.compressedSize);
    if (!w.writeAt(headerPos + 18, csize.data(), csize.size()))
        return writeFailed();
    return Ok{};
}

} // namespace quizrun::zip

namespace quizrun {

using namespace zip;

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
        for (const ZipInput &in : inputs) {
            ZipEntry e;
            if (auto st = writeEntry(w, path, in, options.password, level, options.signatures.localOrDefault(), e,
                                     progress);
                !st)
                return st;
            appendCentral(cd, e, options.signatures.centralOrDefault());
        }
        const std::uint64_t cdOffset = w.pos();
        if (cdOffset + cd.size() > kMax32)
            return zipError(ZipError::Unsupported, "the archive would exceed 4 GiB");
        appendEnd(cd, inputs.size(), cd.size(), cdOffset, comment, options.signatures.endOrDefault());
        if (!w.write(cd.data(), cd.size()))
            return w.failure("cannot write " + path);
        return Ok{};
    });
}

} // namespace quizrun
