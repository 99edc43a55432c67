/*
 * Keeps a log of one test run as a text file of lines, each made of a lower-case hex CRC-32 of its
 * body, a space, and the body. The first line holds the format name, its version and the package
 * identity. The second is the begin record with the run's id, names and question order, and every
 * later line is one event. RunFileWriter creates the file with both opening lines in one synced
 * write, or reopens it at the length parseRunFile found valid, and then appends one synced line
 * per event. parseRunFile reads the file back into a SavedRun and drops a final line whose write
 * did not finish.
 */
#include "package/run_file.h"

#include "package/trailer.h"
#include "posix_io.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

namespace {

// First header field. Together with kVersion it must match exactly, or the file is refused as
// Foreign.
constexpr std::string_view kMagic = "quizrun-run";
constexpr std::string_view kVersion = "1";
// packageIdentity hashes at most this many bytes from the archive's end.
constexpr std::uint64_t kIdentityTail = 64 * 1024;

// Lower-case hex, two digits per byte. fromHex accepts only lower case, so what this produces
// round-trips.
std::string hexOf(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    // An empty string is "-", so that no field is ever empty.
    return out.empty() ? std::string("-") : out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "-" stands for the empty string. Any other field must be a whole number of lower-case digit
// pairs, or the result is nullopt.
std::optional<std::string> fromHex(std::string_view hex)
{
    if (hex == "-")
        return std::string();
    if (hex.empty() || hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Plain zlib CRC-32 of the bytes, starting from zlib's initial value.
std::uint32_t crcOf(std::string_view bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most UINT_MAX bytes at once; a record is far shorter.
    crc = ::crc32(crc, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size()));
    return static_cast<std::uint32_t>(crc);
}

// Splits at every single space and keeps empty pieces, so "a  b" gives "a", "", "b" and an empty
// line gives one empty field. The field counts checked below therefore rely on hexOf never
// producing an empty field.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at <= line.size()) {
        const std::size_t space = line.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        out.push_back(line.substr(at, end - at));
        if (space == std::string_view::npos)
            break;
        at = space + 1;
    }
    return out;
}

// Parses the whole field as a decimal number. Empty text, more than 20 characters, trailing bytes
// and out-of-range values all give nullopt. Signed types accept a leading minus sign, so range
// checks are left to the callers.
template <class T> std::optional<T> numberOf(std::string_view text)
{
    T value{};
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The line number counts from 1 and includes the header line.
Error damaged(std::size_t line, const std::string &why)
{
    return makeError(RunFileError::Damaged, "run file line " + std::to_string(line) + ": " + why);
}

// One record's fields after the checksum; the begin record goes into run, the rest into events.
std::optional<std::string> parseRecord(std::string_view body, SavedRun &run, bool &begun)
{
    // Every record starts with a one-character kind, the wall clock and a non-negative run time in
    // milliseconds. The returned text says why a record was refused, and nullopt means it was
    // accepted.
    const std::vector<std::string_view> f = fieldsOf(body);
    if (f.size() < 3 || f[0].size() != 1)
        return "not a record";
    const auto wall = numberOf<std::int64_t>(f[1]);
    const auto ms = numberOf<std::int64_t>(f[2]);
    if (!wall || !ms || *ms < 0)
        return "bad clocks";
    const char kind = f[0][0];
    // Only one begin record is allowed, and it must come before all events. Its id must be 32 hex
    // digits, and its question count n must be followed by exactly n distinct indexes in [0,
    // kMaxRunQuestions).
    if (kind == 'B') {
        if (begun)
            return "a second run";
        if (f.size() < 8 || f[3].size() != 32 || !fromHex(f[3]))
            return "bad begin";
        const auto name = fromHex(f[4]);
        const auto other = fromHex(f[5]);
        const auto started = fromHex(f[6]);
        const auto n = numberOf<int>(f[7]);
        if (!name || !other || !started || !n || *n < 0 || *n > kMaxRunQuestions ||
            f.size() != 8 + static_cast<std::size_t>(*n))
            return "bad begin";
        std::set<int> seen;
        for (int i = 0; i < *n; ++i) {
            const auto q = numberOf<int>(f[8 + static_cast<std::size_t>(i)]);
            if (!q || *q < 0 || *q >= kMaxRunQuestions || !seen.insert(*q).second)
                return "bad question order";
            run.order.push_back(*q);
        }
        run.id = std::string(f[3]);
        run.name = *name;
        run.other = *other;
        run.started = *started;
        run.beganWall = *wall;
        begun = true;
        return std::nullopt;
    }
    if (!begun)
        return "an event before the run";
    RunEvent e;
    // The kind byte becomes the enum directly, matching runEventRecord, which writes the enum as
    // its character. Kinds that are not listed are refused by the switch default.
    e.kind = static_cast<RunEvent::Kind>(kind);
    e.wall = *wall;
    e.runMs = *ms;
    // An event may only name a question that is in the begun run's order.
    const auto inOrder = [&run](std::string_view text) -> std::optional<int> {
        const auto q = numberOf<int>(text);
        if (!q || std::find(run.order.begin(), run.order.end(), *q) == run.order.end())
            return std::nullopt;
        return q;
    };
    switch (kind) {
    case 'S': {
        const auto q = f.size() == 4 ? inOrder(f[3]) : std::nullopt;
        if (!q)
            return "bad shown";
        e.question = *q;
        break;
    }
    // The mode field allows -1 in addition to 0 through 255.
    case 'U': {
        const auto q = f.size() == 5 ? inOrder(f[3]) : std::nullopt;
        const auto mode = f.size() == 5 ? numberOf<int>(f[4]) : std::nullopt;
        if (!q || !mode || *mode < -1 || *mode > 255)
            return "bad unreadable";
        e.question = *q;
        e.mode = *mode;
        break;
    }
    // The fields are the question, a one-letter code from "atsn", the visit time, the typed text
    // in hex, and a count k of chosen answers (at most kMaxRunChosen). Exactly k values from 0 to
    // 255 must follow.
    case 'E': {
        if (f.size() < 8)
            return "bad ended";
        const auto q = inOrder(f[3]);
        const auto visit = numberOf<std::int64_t>(f[5]);
        const auto typed = fromHex(f[6]);
        const auto k = numberOf<std::size_t>(f[7]);
        if (!q || f[4].size() != 1 || std::string_view("atsn").find(f[4][0]) == std::string_view::npos || !visit ||
            *visit < 0 || !typed || !k || *k > kMaxRunChosen || f.size() != 8 + *k)
            return "bad ended";
        for (std::size_t i = 0; i < *k; ++i) {
            const auto c = numberOf<int>(f[8 + i]);
            if (!c || *c < 0 || *c > 255)
                return "bad answer";
            e.chosen.push_back(*c);
        }
        e.question = *q;
        e.code = f[4][0];
        e.visitMs = *visit;
        e.text = *typed;
        break;
    }
    case 'O':
        if (f.size() != 4 || (f[3] != "i" && f[3] != "x"))
            return "bad outcome";
        e.code = f[3][0];
        break;
    case 'J': {
        const auto text = f.size() == 4 ? fromHex(f[3]) : std::nullopt;
        if (!text)
            return "bad journal";
        e.text = *text;
        break;
    }
    // A tick's visit time may be -1.
    case 'T': {
        const auto visit = f.size() == 4 ? numberOf<std::int64_t>(f[3]) : std::nullopt;
        if (!visit || *visit < -1)
            return "bad tick";
        e.visitMs = *visit;
        break;
    }
    // number holds the gap and text holds the hex-decoded field after it.
    case 'R': {
        const auto gap = f.size() == 5 ? numberOf<std::int64_t>(f[3]) : std::nullopt;
        const auto at = f.size() == 5 ? fromHex(f[4]) : std::nullopt;
        if (!gap || *gap < 0 || !at)
            return "bad resumption";
        e.number = *gap;
        e.text = *at;
        break;
    }
    // The fields are points (which may be negative), the duration, two 0/1 flags for interrupted
    // and timed out, and the finished text in hex.
    case 'D': {
        if (f.size() != 8)
            return "bad result";
        const auto points = numberOf<std::int64_t>(f[3]);
        const auto duration = numberOf<std::int64_t>(f[4]);
        const auto finished = fromHex(f[7]);
        if (!points || !duration || *duration < 0 || (f[5] != "0" && f[5] != "1") || (f[6] != "0" && f[6] != "1") ||
            !finished)
            return "bad result";
        e.number = *points;
        e.duration = *duration;
        e.interrupted = f[5] == "1";
        e.timedOut = f[6] == "1";
        e.text = *finished;
        break;
    }
    case 'W':
        if (f.size() != 4 || (f[3] != "t" && f[3] != "j"))
            return "bad written";
        e.code = f[3][0];
        break;
    default:
        return "unknown record";
    }
    // After the result only the marks of its appends follow.
    const bool done = !run.events.empty() && (run.events.back().kind == RunEvent::Kind::Done ||
                                              run.events.back().kind == RunEvent::Kind::Written);
    if (done && e.kind != RunEvent::Kind::Written)
        return "an event after the result";
    if (e.kind == RunEvent::Kind::Written && !done)
        return "a record written before the result";
    run.events.push_back(std::move(e));
    return std::nullopt;
}

// Returns Ok only after writeAll and fdatasync both succeed. A failure returns the errno of the
// call that failed.
Status syncedWrite(int fd, const std::string &bytes, const std::string &path)
{
    if (!writeAll(fd, bytes.data(), bytes.size()))
        return lastSystemError("cannot write " + path);
    if (::fdatasync(fd) != 0)
        return lastSystemError("cannot sync " + path);
    return Ok{};
}

} // namespace

// XDG_STATE_HOME is used only when it is an absolute path; otherwise HOME plus ".local/state" is
// used. If neither is absolute, the result is empty.
std::string runFileFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/quizrun";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/quizrun";
    return {};
}

// The identity is 16 lower-case hex digits of a hash over the serialized settings, the archive
// size in decimal, and the archive's last min(archiveSize, 64 KiB) bytes. Any read or parse
// failure is returned as the error. Changing the settings, or the archive's size or tail, changes
// the identity and so the header every run file must match.
Result<std::string> packageIdentity(const std::string &packageFile)
{
    auto view = readPackageSettings(packageFile);
    if (!view)
        return view.error();
    auto settings = serializeSettings(view->settings);
    if (!settings)
        return settings.error();
    UniqueFd fd(::open(packageFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return lastSystemError("cannot open " + packageFile);
    const std::uint64_t tail = std::min(view->layout.archiveSize, kIdentityTail);
    std::string bytes(static_cast<std::size_t>(tail), '\0');
    // Reads the tail at its absolute offset in the package file, archiveOffset + archiveSize -
    // tail.
    if (!preadAll(fd.get(), bytes.data(), bytes.size(),
                  view->layout.archiveOffset + view->layout.archiveSize - tail))
        return lastSystemError("cannot read " + packageFile);
    // FNV-1a, 64 bits, over the settings, the archive's size and its tail.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::string_view part) {
        for (unsigned char c : part) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    };
    mix(*settings);
    mix(std::to_string(view->layout.archiveSize));
    mix(bytes);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return std::string(text);
}

// Prefixes the body with its CRC as eight hex digits and a space, and ends it with LF, which is
// the exact shape parseRunFile checks. A body "B 1 0 ..." whose CRC is 0x00ab12cd becomes
// "00ab12cd B 1 0 ...\n".
std::string runFileLine(std::string_view body)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x ", static_cast<unsigned>(crcOf(body)));
    std::string line = crc;
    line.append(body);
    line += '\n';
    return line;
}

// Writes, in the same order, the fields that parseRecord checks for each kind, so a change here
// needs the mirrored change there. Text fields go through hexOf so that spaces or line breaks in
// them cannot split fields or lines.
std::string runEventRecord(const RunEvent &e)
{
    std::string out(1, static_cast<char>(e.kind));
    out += ' ' + std::to_string(e.wall) + ' ' + std::to_string(e.runMs);
    switch (e.kind) {
    case RunEvent::Kind::Shown:
        out += ' ' + std::to_string(e.question);
        break;
    case RunEvent::Kind::Unreadable:
        out += ' ' + std::to_string(e.question) + ' ' + std::to_string(e.mode);
        break;
    case RunEvent::Kind::Ended:
        out += ' ' + std::to_string(e.question) + ' ' + e.code + ' ' + std::to_string(e.visitMs) + ' ' +
               hexOf(e.text) + ' ' + std::to_string(e.chosen.size());
        for (int c : e.chosen)
            out += ' ' + std::to_string(c);
        break;
    case RunEvent::Kind::Outcome:
    case RunEvent::Kind::Written:
        out += ' ';
        out += e.code;
        break;
    case RunEvent::Kind::Journal:
        out += ' ' + hexOf(e.text);
        break;
    case RunEvent::Kind::Tick:
        out += ' ' + std::to_string(e.visitMs);
        break;
    case RunEvent::Kind::Resumed:
        out += ' ' + std::to_string(e.number) + ' ' + hexOf(e.text);
        break;
    case RunEvent::Kind::Done:
        // The two flags come out as " 1"/" 0" and " 1 "/" 0 ", and the trailing space separates
        // them from the hex finished text.
        out += ' ' + std::to_string(e.number) + ' ' + std::to_string(e.duration) + (e.interrupted ? " 1" : " 0") +
               (e.timedOut ? " 1 " : " 0 ") + hexOf(e.text);
        break;
    }
    return out;
}

// The size limit is checked before any parsing. goodBytes ends as the length of the valid prefix:
// it advances after the header and after each accepted record, and reopen truncates the file back
// to it.
Result<SavedRun> parseRunFile(std::string_view bytes, std::string_view identity)
{
    if (bytes.size() > kMaxRunFileBytes)
        return makeError(RunFileError::TooLarge, "run file larger than its limit");
    SavedRun run;
    bool header = false;
    bool begun = false;
    std::size_t number = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t lf = bytes.find('\n', at);
        ++number;
        // A last line without its LF is a write the machine did not finish.
        if (lf == std::string_view::npos)
            break;
        const std::string_view line = bytes.substr(at, lf - at);
        const std::size_t lineStart = at;
        at = lf + 1;
        const bool last = at == bytes.size();
        // A line needs at least one body byte after the eight CRC digits and the space. Any other
        // shape counts as a checksum mismatch.
        const auto crc = line.size() > 9 && line[8] == ' ' ? std::optional<std::string_view>(line.substr(0, 8))
                                                           : std::nullopt;
        const std::string_view body = crc ? line.substr(9) : std::string_view();
        char expected[16];
        if (crc)
            std::snprintf(expected, sizeof expected, "%08x", static_cast<unsigned>(crcOf(body)));
        if (!crc || *crc != std::string_view(expected, 8)) {
            // A mismatch on the very last line, once the header is in, is taken as an unfinished
            // write. That line is dropped, goodBytes stays before it, and the records before it
            // are kept. A mismatch anywhere else makes the file Damaged.
            if (last && header) {
                at = lineStart;
                break;
            }
            return damaged(number, "checksum does not match");
        }
        // The header must have exactly the magic, the version and the identity. A different
        // identity means the file belongs to another package, so it is Foreign rather than
        // Damaged.
        if (!header) {
            const std::vector<std::string_view> f = fieldsOf(body);
            if (f.size() != 3 || f[0] != kMagic || f[1] != kVersion)
                return makeError(RunFileError::Foreign, "not a run file of this version");
            if (f[2] != identity)
                return makeError(RunFileError::Foreign, "the run of another test");
            run.identity = std::string(f[2]);
            header = true;
            run.goodBytes = at;
            continue;
        }
        if (const auto why = parseRecord(body, run, begun))
            return damaged(number, *why);
        run.goodBytes = at;
    }
    // An empty file fails here as having no header, and a file with a header but no begin record
    // fails as having no run.
    if (!header)
        return makeError(RunFileError::Damaged, "run file without its header");
    if (!begun)
        return makeError(RunFileError::Damaged, "run file without a run");
    return run;
}

// Before reading, this refuses a symbolic link (O_NOFOLLOW gives ELOOP), anything that is not a
// regular file, a file owned by another effective user, and a file over kMaxRunFileBytes. The
// whole file is then read in one pread from offset 0.
Result<SavedRun> readRunFile(const std::string &path, std::string_view identity)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            return makeError(RunFileError::Foreign, path + " is a symbolic link");
        return lastSystemError("cannot open " + path);
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return lastSystemError("cannot read " + path);
    if (!S_ISREG(st.st_mode))
        return makeError(RunFileError::Foreign, path + " is not a regular file");
    if (st.st_uid != ::geteuid())
        return makeError(RunFileError::Foreign, path + " belongs to another user");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxRunFileBytes)
        return makeError(RunFileError::TooLarge, path + " is larger than a run file can be");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (!preadAll(fd.get(), bytes.data(), bytes.size(), 0))
        return lastSystemError("cannot read " + path);
    return parseRunFile(bytes, identity);
}

// Renames the file to its path plus ".damaged-" plus the current Unix time in seconds, and returns
// the new name. If the rename fails, the file is unlinked and an empty string is returned.
std::string setRunFileAside(const std::string &path)
{
    const std::string aside = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        // Not even moved: it goes, so that it is not trusted at the next start either.
        ::unlink(path.c_str());
        return {};
    }
    return aside;
}

RunFileWriter::~RunFileWriter()
{
    close();
}

// m_fd is -1 afterwards, so a second call, and the destructor after it, does nothing.
void RunFileWriter::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Also deletes the file by its remembered path, then forgets the path so that a later remove does
// not unlink again.
void RunFileWriter::remove()
{
    close();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

// Any open file is closed first and m_full is cleared. The header and the begin record, with run
// time 0, go out in one synced write. If that write or its sync fails, the file is removed and the
// error is returned. begin.id is written as given, but parseRecord accepts it back only as 32 hex
// digits.
Status RunFileWriter::create(const std::string &path, std::string_view identity, const SavedRun &begin,
                             std::int64_t wall)
{
    close();
    m_full = false;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // The folder and the state folder above it, private to the user.
        const std::string folder = path.substr(0, slash);
        // Creates every prefix of the folder that ends at a slash, from the root down, each with
        // mode 0700. A folder that already exists is accepted as it is, whatever its mode.
        for (std::size_t at = 1; at <= folder.size(); ++at) {
            if (at == folder.size() || folder[at] == '/') {
                const std::string part = folder.substr(0, at);
                if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                    return lastSystemError("cannot make " + part);
            }
        }
    }
    ::unlink(path.c_str());
    // The old file was just unlinked. O_EXCL and O_NOFOLLOW then make the open fail, rather than
    // reuse a file or a link that appears in between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return lastSystemError("cannot create " + path);
    m_fd = fd;
    m_path = path;
    m_size = 0;
    std::string head = runFileLine(std::string(kMagic) + " " + std::string(kVersion) + " " + std::string(identity));
    std::string body = "B " + std::to_string(wall) + " 0 " + begin.id + ' ' + hexOf(begin.name) + ' ' +
                       hexOf(begin.other) + ' ' + hexOf(begin.started) + ' ' + std::to_string(begin.order.size());
    for (int q : begin.order)
        body += ' ' + std::to_string(q);
    head += runFileLine(body);
    if (Status s = syncedWrite(m_fd, head, m_path); !s) {
        remove();
        return s;
    }
    // The new file's name is in its folder for good.
    if (slash != std::string::npos) {
        // For a file directly under the root, slash is 0 and the folder opened is "/". A failure
        // to open or sync the folder is ignored.
        UniqueFd dir(::open(path.substr(0, std::max<std::size_t>(slash, 1)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            (void)::fsync(dir.get());
    }
    // m_size is set only after the synced write. m_afterAppend runs once per successful write,
    // here once for both opening lines.
    m_size = head.size();
    if (m_afterAppend)
        m_afterAppend();
    return Ok{};
}

// Reopens for appending, with goodBytes taken from parseRunFile. Unlike create, it makes no
// folders and does not call m_afterAppend.
Status RunFileWriter::reopen(const std::string &path, std::uint64_t goodBytes)
{
    close();
    m_full = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return lastSystemError("cannot open " + path);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return makeError(SystemError::NotRegular, path + " is not a regular file");
    }
    // A last line the machine did not finish goes, so that what follows starts a line of its own.
    if (static_cast<std::uint64_t>(st.st_size) != goodBytes && ::ftruncate(fd, static_cast<off_t>(goodBytes)) != 0) {
        const Error e = lastSystemError("cannot write " + path);
        ::close(fd);
        return e;
    }
    m_fd = fd;
    m_path = path;
    m_size = goodBytes;
    return Ok{};
}

// Refuses the write when no file is open or the limit was already reached; m_full stays set until
// the next create or reopen. A line that would take the file over kMaxRunFileBytes is not written
// at all, so the file stays within parseRunFile's limit.
Status RunFileWriter::writeLine(const std::string &body)
{
    if (m_fd < 0)
        return makeError(SystemError::Failed, "no run file");
    if (m_full)
        return makeError(SystemError::NoSpace, m_path + " has reached its limit");
    const std::string line = runFileLine(body);
    if (m_size + line.size() > kMaxRunFileBytes) {
        m_full = true;
        return makeError(SystemError::NoSpace, m_path + " has reached its limit");
    }
    // On a failed write m_size is not advanced, even if part of the line reached the file.
    if (Status s = syncedWrite(m_fd, line, m_path); !s)
        return s;
    m_size += line.size();
    if (m_afterAppend)
        m_afterAppend();
    return Ok{};
}

Status RunFileWriter::append(const RunEvent &event)
{
    return writeLine(runEventRecord(event));
}

} // namespace quizrun
