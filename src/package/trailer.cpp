#include "package/trailer.h"
#include "byte_reader.h"

#include "package/file_utils.h"
#include "package/limits.h"
#include "package/texts.h"
#include "package/zip_archive.h"
#include "package/zip_source.h"
#include "zip_internal.h"
#include "posix_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quizrun {

namespace {

constexpr std::uint64_t kTailSize = 6; // L and "QR"

Error damaged(std::string detail)
{
    return makeError(TrailerError::Damaged, std::move(detail));
}

Error ioError(const std::string &what)
{
    return lastSystemError(what);
}

// The 4-byte Z at the block start decides where the archive ends and the settings begin.
Result<TrailerLayout> placeArchive(TrailerLayout layout, std::int32_t z)
{
    if (z < 0)
        return damaged("archive length " + std::to_string(z) + " is negative");
    const std::uint64_t room = layout.settingsEnd - layout.blockOffset - 4;
    if (static_cast<std::uint64_t>(z) > room)
        return damaged("archive length " + std::to_string(z) + " exceeds the block (" + std::to_string(room) +
                       " bytes)");
    layout.archiveOffset = layout.blockOffset + 4;
    layout.archiveSize = static_cast<std::uint64_t>(z);
    layout.settingsOffset = layout.archiveOffset + layout.archiveSize;
    return layout;
}

bool readString32(ByteReader &r, std::string &out, const char *field, Error &err)
{
    std::int32_t n;
    if (!r.beInt32(n)) {
        err = damaged(std::string("the length of ") + field + " is cut off");
        return false;
    }
    if (n <= 0) {
        out.clear();
        return true;
    }
    if (!r.bytes(static_cast<std::size_t>(n), out)) {
        err = damaged(std::string(field) + " of " + std::to_string(n) + " bytes runs past the block");
        return false;
    }
    return true;
}

// TestInfo: a text longer than the cap is cut (cutTestInfo); only the cap and one byte more are
// copied, the rest is skipped.
bool readTestInfo(ByteReader &r, std::string &out, Error &err)
{
    std::int32_t n;
    if (!r.beInt32(n)) {
        err = damaged("the length of TestInfo is cut off");
        return false;
    }
    out.clear();
    if (n <= 0)
        return true;
    const auto size = static_cast<std::size_t>(n);
    if (size > r.remaining()) {
        err = damaged("TestInfo of " + std::to_string(n) + " bytes runs past the block");
        return false;
    }
    const std::size_t kept = std::min(size, limits::kMaxTestInfoSize + 1);
    r.bytes(kept, out);
    r.skip(size - kept);
    out = cutTestInfo(out);
    return true;
}

// The fields after TestInfo.
Status parseRest(ByteReader &r, PackageSettings &s)
{
    Error err;
    std::uint8_t b = 0;
    auto num = [&](std::int32_t &out, const char *field) {
        if (r.beInt32(out))
            return true;
        err = damaged(std::string(field) + " is cut off");
        return false;
    };
    auto byte = [&](const char *field) {
        if (r.u8(b))
            return true;
        err = damaged(std::string(field) + " is cut off");
        return false;
    };
    if (!byte("the length of OtherInfoCaption"))
        return err;
    if (!r.bytes(b, s.OtherInfoCaption))
        return damaged("OtherInfoCaption of " + std::to_string(b) + " bytes runs past the block");
    if (!num(s.MaxMark, "MaxMark") || !num(s.QuestionFontSize, "QuestionFontSize") ||
        !num(s.AnswerFontSize, "AnswerFontSize"))
        return err;
    if (!byte("AnimationSteps"))
        return err;
    s.AnimationSteps = b;
    if (!byte("ShowMark"))
        return err;
    s.ShowMark = b != 0;
    if (!readString32(r, s.PasswordSuffix, "PasswordSuffix", err))
        return err;
    if (!num(s.TimeLimit, "TimeLimit"))
        return err;
    if (!byte("WholeTestLimit"))
        return err;
    s.WholeTestLimit = b != 0;
    if (!byte("NoLimitForInput"))
        return err;
    s.NoLimitForInput = b != 0;
    if (!num(s.QuestionCount, "QuestionCount"))
        return err;
    if (!byte("SequentialOrder"))
        return err;
    s.SequentialOrder = b != 0;
    if (!byte("KeepAnswerOrder"))
        return err;
    s.KeepAnswerOrder = b != 0;
    if (!num(s.RightAnswerTime, "RightAnswerTime") || !num(s.SkipCount, "SkipCount"))
        return err;
    return Ok{};
}

// Reads the fields after TestInfo from the file, from `offset` to `end`: the buffer starts at
// 64 KiB and grows only as far as the fields really reach.
Status readRest(int fd, const std::string &path, std::uint64_t offset, std::uint64_t end, PackageSettings &s)
{
    const std::uint64_t region = end - offset;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(region, 64 * 1024));
    std::vector<std::byte> buf;
    while (true) {
        buf.resize(want);
        if (!preadAll(fd, buf.data(), want, offset))
            return ioError(path);
        ByteReader r(Bytes(buf.data(), buf.size()));
        Status parsed = parseRest(r, s);
        if (parsed || want == region)
            return parsed;
        want = static_cast<std::size_t>(std::min<std::uint64_t>(region, std::uint64_t(want) * 16));
    }
}

// Layout and settings of an open file.
Result<PackageView> readView(int fd, const std::string &path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return ioError(path);
    if (!S_ISREG(st.st_mode))
        return makeError(SystemError::NotRegular, path + " is not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < kTailSize)
        return makeError(TrailerError::NoPackage, "the file is shorter than a package trailer");
    std::byte tail[kTailSize];
    if (!preadAll(fd, tail, kTailSize, size - kTailSize))
        return ioError(path);
    auto located = locateBlock(Bytes(tail, kTailSize), size);
    if (!located)
        return located.error();
    std::byte zBytes[4];
    if (!preadAll(fd, zBytes, 4, located->blockOffset))
        return ioError(path);
    std::int32_t z = 0;
    ByteReader(Bytes(zBytes, 4)).beInt32(z);
    auto layout = placeArchive(*located, z);
    if (!layout)
        return layout.error();

    // TestInfo first: only as much of it is read as is kept; then the other fields.
    const std::uint64_t region = layout->settingsEnd - layout->settingsOffset;
    PackageSettings s;
    std::uint64_t rest = layout->settingsOffset;
    if (region < 4)
        return damaged("the length of TestInfo is cut off");
    std::byte nBytes[4];
    if (!preadAll(fd, nBytes, 4, rest))
        return ioError(path);
    std::int32_t n = 0;
    ByteReader(Bytes(nBytes, 4)).beInt32(n);
    rest += 4;
    if (n > 0) {
        const auto infoSize = static_cast<std::uint64_t>(n);
        if (infoSize > region - 4)
            return damaged("TestInfo of " + std::to_string(n) + " bytes runs past the block");
        const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(infoSize, limits::kMaxTestInfoSize + 1));
        s.TestInfo.resize(kept);
        if (!preadAll(fd, s.TestInfo.data(), kept, rest))
            return ioError(path);
        s.TestInfo = cutTestInfo(s.TestInfo);
        rest += infoSize;
    }
    if (Status parsed = readRest(fd, path, rest, layout->settingsEnd, s); !parsed)
        return parsed.error();
    return PackageView{*layout, std::move(s)};
}

constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kCopyPiece = 64u << 20;  // copy_file_range per call, between progress reports
constexpr std::uint64_t kBufferPiece = 4u << 20; // the buffer of the fallback copy
std::atomic<bool> g_copyFileRangeEnabled{true};

// The archive's central directory with every offset moved by a gap in front of the archive.
struct Directory
{
    std::uint64_t cdOffset = 0; // in the archive
    std::string rebased;        // the directory and the end record as they are written into the copy
};

// The directory of the archive at archiveOffset, as the zip reader takes it, written again with
// every offset moved by gap. Nothing when the reader does not take the archive (it is then
// copied as it is, without a gap, and refused later when it is opened) or when a moved offset
// would not fit 32 bits.
Result<std::optional<Directory>> rebasedDirectory(int fd, std::uint64_t archiveOffset, std::uint64_t size,
                                                  std::uint64_t gap)
{
    auto source = openFileWindowSource(fd, archiveOffset, size);
    if (!source)
        return source.error();
    ZipArchive zip(kTestArchiveSignatures);
    if (!zip.open(std::move(*source)))
        return std::optional<Directory>{};
    const std::uint64_t cdOffset = zip.directoryOffset();
    if (cdOffset + gap > 0xFFFFFFFFu)
        return std::optional<Directory>{};
    std::string rebased;
    for (ZipEntry e : zip.entries()) {
        e.localHeaderOffset += static_cast<std::uint32_t>(gap); // below cdOffset, so it fits too
        zip::appendCentral(rebased, e, kTestArchiveSignatures.centralOrDefault());
    }
    zip::appendEnd(rebased, zip.entries().size(), rebased.size(), cdOffset + gap, zip.comment(),
                   kTestArchiveSignatures.endOrDefault());
    return std::optional<Directory>{Directory{cdOffset, std::move(rebased)}};
}

} // namespace

Result<TrailerLayout> locateBlock(Bytes tail, std::uint64_t fileSize)
{
    if (tail.size() < kTailSize || fileSize < kTailSize)
        return makeError(TrailerError::NoPackage, "the file is shorter than a package trailer");
    const Bytes last = tail.last(kTailSize);
    if (last[4] != std::byte{'Q'} || last[5] != std::byte{'R'})
        return makeError(TrailerError::NoPackage, "no package block at the end of the file");
    std::int32_t l = 0;
    ByteReader(last.first(4)).beInt32(l);
    const std::uint64_t settingsEnd = fileSize - kTailSize;
    if (l < 4 || static_cast<std::uint64_t>(l) > settingsEnd)
        return damaged("block length " + std::to_string(l) + " does not fit the file of " + std::to_string(fileSize) +
                       " bytes");
    TrailerLayout layout;
    layout.settingsEnd = settingsEnd;
    layout.blockOffset = settingsEnd - static_cast<std::uint64_t>(l);
    return layout;
}

Result<ParsedSettings> parseSettings(Bytes region)
{
    ByteReader r(region);
    PackageSettings s;
    Error err;
    if (!readTestInfo(r, s.TestInfo, err))
        return err;
    if (Status parsed = parseRest(r, s); !parsed)
        return parsed.error();
    return ParsedSettings{std::move(s), r.position()};
}

std::string cutTestInfo(std::string_view text)
{
    constexpr std::size_t cap = limits::kMaxTestInfoSize;
    if (text.size() <= cap)
        return std::string(text);
    // One byte is one character in Windows-1251; the mark takes the last byte of the cap.
    std::size_t keep = cap - 1;
    // Neither the "/n" line break marker nor a CR LF pair is split.
    if ((text[keep - 1] == '/' && text[keep] == 'n') || (text[keep - 1] == '\r' && text[keep] == '\n'))
        --keep;
    std::string out(text.substr(0, keep));
    out.push_back(kCutMark);
    return out;
}

Result<PackageView> parsePackage(Bytes file)
{
    auto located = locateBlock(file, file.size());
    if (!located)
        return located.error();
    std::int32_t z = 0;
    ByteReader(file.subspan(located->blockOffset, 4)).beInt32(z);
    auto layout = placeArchive(*located, z);
    if (!layout)
        return layout.error();
    auto parsed = parseSettings(file.subspan(layout->settingsOffset, layout->settingsEnd - layout->settingsOffset));
    if (!parsed)
        return parsed.error();
    return PackageView{*layout, std::move(parsed->settings)};
}

Result<PackageView> readPackageSettings(const std::string &path)
{
    // Without blocking: a FIFO or a device named as the package is refused at once by the type check.
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return ioError(path);
    return readView(in.get(), path);
}

namespace {

// Which end of a copy failed.
enum class CopyEnd { Read, Write };

// copyFileRange, telling which end failed. copy_file_range reports both ends' errors alike: a
// failure that is not for want of room is tried again with the buffer copy, whose reads and writes
// are told apart.
Status copyRange(int inFd, std::uint64_t inOffset, int outFd, std::uint64_t len, const Progress &progress,
                 CopyEnd &failed)
{
    const std::uint64_t total = len;
    auto report = [&]() { return !progress || progress(total - len, total); };
    auto in = static_cast<loff_t>(inOffset);
    bool fallback = !g_copyFileRangeEnabled.load(std::memory_order_relaxed);
    failed = CopyEnd::Read;
    while (len > 0 && !fallback) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(len, kCopyPiece));
        const ssize_t n = ::copy_file_range(inFd, &in, outFd, nullptr, chunk, 0);
        if (n > 0) {
            len -= static_cast<std::uint64_t>(n);
            if (!report())
                return cancelledError();
        } else if (n == 0) {
            return systemError(EIO, "the source ends before the announced length");
        } else if (errno == EINTR) {
            continue;
        } else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            failed = CopyEnd::Write;
            return lastSystemError("write failed");
        } else {
            fallback = true;
        }
    }
    if (len == 0)
        return Ok{};
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(len, kBufferPiece)));
    while (len > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(len, buf.size()));
        if (!preadAll(inFd, buf.data(), chunk, static_cast<std::uint64_t>(in)))
            return lastSystemError("read failed");
        if (!writeAll(outFd, buf.data(), chunk)) {
            failed = CopyEnd::Write;
            return lastSystemError("write failed");
        }
        in += static_cast<loff_t>(chunk);
        len -= chunk;
        if (!report())
            return cancelledError();
    }
    return Ok{};
}

// An error of writing the archive copy (size bytes) into folder: no room, or another failure.
Error copyError(const Error &why, const std::string &folder, std::uint64_t size)
{
    Error e = why.is(SystemError::NoSpace)
                  ? makeError(SystemError::NoSpace, "no space for the temporary copy of the test (" +
                                                        std::to_string(size) + " bytes) in " + folder + ": " +
                                                        why.detail)
                  : makeError(TrailerError::CopyFailed,
                              "the temporary copy of the test cannot be written in " + folder + ": " + why.detail);
    e.errnoValue = why.errnoValue;
    return e;
}

// A folder as it is shown: without the trailing slash.
std::string folderShown(const std::string &dir)
{
    return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

} // namespace

Result<PackageRead> readPackage(const std::string &path, const std::string &tempDir, const Progress &progress)
{
    // Without blocking: a FIFO or a device named as the package is refused at once by the type check.
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return ioError(path);
    auto view = readView(in.get(), path);
    if (!view)
        return view.error();
    const TrailerLayout &layout = view->layout;

    // The copy keeps the source's page offset, so that the kernel copies whole pages into whole
    // pages; that needs the directory's offsets moved by the gap, so only an archive whose
    // directory is found gets a gap.
    std::uint64_t base = layout.archiveOffset % kPage;
    auto directory = base ? rebasedDirectory(in.get(), layout.archiveOffset, layout.archiveSize, base)
                          : Result<std::optional<Directory>>(std::optional<Directory>{});
    if (!directory)
        return directory.error();
    if (!*directory)
        base = 0;

    const std::string folder = folderShown(tempDir);
    auto created = createExclusiveFile(tempDir, ".tmp");
    if (!created)
        return copyError(created.error(), folder, layout.archiveSize);
    UniqueFd out(created->fd);
    // Removes the copy on every way out but success (an exception included).
    struct Remover
    {
        const std::string &path;
        bool keep = false;
        ~Remover()
        {
            if (!keep)
                ::unlink(path.c_str());
        }
    } remover{created->path};
    CopyEnd failed = CopyEnd::Write;
    Status copied = Ok{};
    if (base && ::lseek(out.get(), static_cast<off_t>(base), SEEK_SET) < 0)
        copied = ioError(created->path);
    if (copied)
        copied = copyRange(in.get(), layout.archiveOffset, out.get(), layout.archiveSize, progress, failed);
    if (copied && *directory) {
        failed = CopyEnd::Write;
        const Directory &d = **directory;
        if (!pwriteAll(out.get(), d.rebased.data(), d.rebased.size(), base + d.cdOffset))
            copied = ioError(created->path);
    }
    if (copied && ::close(out.release()) != 0) {
        failed = CopyEnd::Write;
        copied = ioError(created->path);
    }
    if (!copied) {
        if (failed == CopyEnd::Write && !copied.error().is(SystemError::Cancelled))
            return copyError(copied.error(), folder, layout.archiveSize);
        return copied.error();
    }
    remover.keep = true;
    return PackageRead{std::move(view->settings), std::move(created->path), base, layout};
}

std::string packageReadFailureText(const Error &error, const std::string &packageFile, const std::string &tempDir)
{
    const std::string folder = folderShown(tempDir);
    if (error.is(SystemError::NoSpace)) {
        // The copy's size, taken again from the package: the error has it in words only.
        const auto view = readPackageSettings(packageFile);
        return noSpaceText(texts::packageRead::kCopyWhat, folder, view ? view->layout.archiveSize : 0);
    }
    if (error.is(TrailerError::CopyFailed))
        return texts::fill(texts::packageRead::kCopyFailed, {folder});
    return texts::fill(texts::messages::kTestUnreadable, {packageFile});
}

Status copyFileRange(int inFd, std::uint64_t inOffset, int outFd, std::uint64_t len, const Progress &progress)
{
    CopyEnd failed;
    return copyRange(inFd, inOffset, outFd, len, progress, failed);
}

void setCopyFileRangeEnabledForTesting(bool enabled)
{
    g_copyFileRangeEnabled.store(enabled, std::memory_order_relaxed);
}

Result<std::string> serializeSettings(const PackageSettings &s)
{
    auto tooLong = [](const char *field, std::size_t n, std::size_t max) {
        return makeError(TrailerError::Damaged, std::string(field) + " has " + std::to_string(n) + " bytes, at most " + std::to_string(max) +
                         " fit");
    };
    constexpr std::size_t maxLong = INT32_MAX;
    if (s.TestInfo.size() > maxLong)
        return tooLong("TestInfo", s.TestInfo.size(), maxLong);
    if (s.OtherInfoCaption.size() > 255)
        return tooLong("OtherInfoCaption", s.OtherInfoCaption.size(), 255);
    if (s.PasswordSuffix.size() > maxLong)
        return tooLong("PasswordSuffix", s.PasswordSuffix.size(), maxLong);

    std::string out;
    out.reserve(64 + s.TestInfo.size() + s.OtherInfoCaption.size() + s.PasswordSuffix.size());
    auto num = [&](std::int32_t v) { putBe32(out, static_cast<std::uint32_t>(v)); };
    auto flag = [&](bool v) { out.push_back(v ? '\1' : '\0'); };
    putBe32(out, static_cast<std::uint32_t>(s.TestInfo.size()));
    out += s.TestInfo;
    out.push_back(static_cast<char>(s.OtherInfoCaption.size()));
    out += s.OtherInfoCaption;
    num(s.MaxMark);
    num(s.QuestionFontSize);
    num(s.AnswerFontSize);
    out.push_back(static_cast<char>(s.AnimationSteps));
    flag(s.ShowMark);
    putBe32(out, static_cast<std::uint32_t>(s.PasswordSuffix.size()));
    out += s.PasswordSuffix;
    num(s.TimeLimit);
    flag(s.WholeTestLimit);
    flag(s.NoLimitForInput);
    num(s.QuestionCount);
    flag(s.SequentialOrder);
    flag(s.KeepAnswerOrder);
    num(s.RightAnswerTime);
    num(s.SkipCount);
    return out;
}

namespace {
Result<std::uint32_t> blockLength(std::uint64_t archiveSize, std::size_t settingsSize)
{
    if (archiveSize > INT32_MAX)
        return makeError(TrailerError::Damaged, "the archive has " + std::to_string(archiveSize) + " bytes, at most 2147483647 fit");
    const std::uint64_t l = 4 + archiveSize + settingsSize;
    if (l > INT32_MAX)
        return makeError(TrailerError::Damaged, "the package block exceeds 2147483647 bytes");
    return static_cast<std::uint32_t>(l);
}
} // namespace

Result<std::string> buildPackageBlock(std::string_view archive, const PackageSettings &settings)
{
    auto fields = serializeSettings(settings);
    if (!fields)
        return fields.error();
    auto l = blockLength(archive.size(), fields->size());
    if (!l)
        return l.error();
    std::string out;
    out.reserve(*l + kTailSize);
    putBe32(out, static_cast<std::uint32_t>(archive.size()));
    out += archive;
    out += *fields;
    putBe32(out, *l);
    out += "QR";
    return out;
}

Status appendPackageBlock(int outFd, int archiveFd, std::uint64_t archiveSize, const PackageSettings &settings)
{
    auto fields = serializeSettings(settings);
    if (!fields)
        return fields.error();
    auto l = blockLength(archiveSize, fields->size());
    if (!l)
        return l.error();
    if (::lseek(outFd, 0, SEEK_END) < 0)
        return lastSystemError("seek failed");
    std::string head;
    putBe32(head, static_cast<std::uint32_t>(archiveSize));
    if (!writeAll(outFd, head.data(), head.size()))
        return lastSystemError("write failed");
    if (auto st = copyFileRange(archiveFd, 0, outFd, archiveSize); !st)
        return st;
    std::string tail = std::move(*fields);
    putBe32(tail, *l);
    tail += "QR";
    if (!writeAll(outFd, tail.data(), tail.size()))
        return lastSystemError("write failed");
    return Ok{};
}

} // namespace quizrun
