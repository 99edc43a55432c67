#include "package_ops.h"

#include "elf_debug.h"

#include "i18n.h"

#include "input_file.h"

#include "package/cleanup.h"
#include "package/limits.h"
#include "package/cp1251.h"
#include "package/ini.h"
#include "package/question_file.h"
#include "sha256.h"
#include "package/test_archive.h"
#include "package/text_utils.h"
#include "package/trailer.h"
#include "package/zip_archive.h"
#include "package/zip_source.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quizpack {

using quizrun::Error;
using quizrun::Ok;
using quizrun::Result;
using quizrun::Status;

namespace {

Error bad(const std::string &detail)
{
    return quizrun::makeError(quizrun::InputError::Invalid, detail);
}

std::string sysError()
{
    return std::strerror(errno);
}

// error with prefix put before its detail; the code stays (a full disk stays NoSpace).
Error prefixed(const std::string &prefix, Error error)
{
    error.detail = prefix + error.detail;
    return error;
}

// The bytes of in from offset on, appended to outFd.
Status appendFile(int outFd, const InputFile &in, std::uint64_t offset = 0)
{
    const std::uint64_t size = in.size();
    Status s = offset <= size ? quizrun::copyFileRange(in.fd(), offset, outFd, size - offset) : Status(Ok{});
    if (!s)
        return prefixed(in.path() + ": ", s.error());
    return Ok{};
}

// What an InputFile error says after "PATH: ".
std::string whyOf(const Error &error, const std::string &path)
{
    const std::string &d = error.detail;
    return d.compare(0, path.size() + 2, path + ": ") == 0 ? d.substr(path.size() + 2) : d;
}

// A descriptor owned by one object.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The package file named on the command line, opened once and checked to be a regular file,
// with the layout and settings of its package block.
struct OpenedPackage
{
    InputFile input;
    quizrun::PackageView view;
};

Result<OpenedPackage> openPackage(const std::string &file)
{
    auto input = InputFile::open(file);
    if (!input)
        return input.error();
    auto view = quizrun::readPackageSettings(input->reopenPath());
    if (!view) {
        if (view.error().is(quizrun::TrailerError::NoPackage))
            return bad(file + ": " + _("no package block at the end of the file"));
        return bad(file + ": " + format(_("damaged package block: %s"), view.error().detail.c_str()));
    }
    return OpenedPackage{std::move(*input), std::move(*view)};
}

// Stops the process here when QUIZPACK_TEST_STOP names this stage: tests stop quizpack at a
// known point of a long operation (SIGSTOP) and end it there with a signal. Once per process: a
// stage reached again (the build's progress runs on every worker, many times) after SIGCONT must
// let the signal that follows end the process rather than stop it again.
void stopForTests(const char *stage)
{
    static std::atomic<bool> stopped{false};
    const char *wanted = std::getenv("QUIZPACK_TEST_STOP");
    if (wanted && std::strcmp(wanted, stage) == 0 && !stopped.exchange(true))
        ::raise(SIGSTOP);
}

std::string infoSys(const TestSource &src)
{
    const std::string level = quizrun::iniWrite("", "MAIN", "PackLevel", std::to_string(src.PackLevel));
    return quizrun::iniWrite(level, "MAIN", "LastQuest", std::to_string(src.LastQuest));
}

// An output quizpack may create or replace: a name that does not exist yet, or a regular file.
// Anything else is refused: renaming over a device or a FIFO would remove the entry itself (as
// root, -o /dev/null would), and a symbolic link is neither replaced (the link would be lost)
// nor followed (a link left in a shared folder could aim at any file the user may write).
Status checkReplaceable(int atFd, const std::string &name, const std::string &shown)
{
    struct stat st;
    if (::fstatat(atFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Ok{};
        return bad(shown + ": " + sysError());
    }
    if (S_ISREG(st.st_mode))
        return Ok{};
    if (S_ISLNK(st.st_mode))
        return bad(shown + ": " +
                   _("is a symbolic link; quizpack neither writes through one nor replaces it (name the file "
                     "itself, or another name)"));
    return bad(shown + ": " +
               format(_("exists and is %s, not a regular file; quizpack replaces regular files only"),
                      kindOfFile(st.st_mode)));
}

Status checkReplaceable(const std::string &path)
{
    return checkReplaceable(AT_FDCWD, path, path);
}

// writeFileAtomically for an output named by the user: the output is checked once more just
// before it is renamed into place, after the long work of writing it.
Status writeOutput(const std::string &path, const std::function<Status(int fd)> &write, mode_t mode)
{
    return quizrun::writeFileAtomically(
        path,
        [&](int fd) -> Status {
            if (Status s = write(fd); !s)
                return s;
            return checkReplaceable(path);
        },
        mode);
}

// The path the kernel gives an open file: symbolic links and ".." resolved, as opened.
std::optional<std::string> openedPath(const InputFile &file)
{
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(file.reopenPath().c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
        return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// An error of writing path, its detail starting with "PATH: " once.
Error named(const std::string &path, const Error &error)
{
    if (error.detail.compare(0, path.size() + 2, path + ": ") == 0)
        return error;
    return bad(path + ": " + error.detail);
}

// The folder a path names a file in, as given ("." for a bare name).
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A write that found no room (SystemError::NoSpace): "SHOWN: ", what found no room in which
// folder, the space needed (0: not known), then the system's own detail.
Error noRoom(const std::string &shown, const std::string &what, std::uint64_t bytes, const Error &why)
{
    std::string text = shown + ": " + what;
    constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;
    if (bytes >= kMiB)
        text +=
            " " + format(_("(%llu MiB needed)"), static_cast<unsigned long long>(bytes / kMiB + (bytes % kMiB != 0)));
    else if (bytes > 0)
        text +=
            " " + format(_("(%llu KiB needed)"), static_cast<unsigned long long>(bytes / kKiB + (bytes % kKiB != 0)));
    Error e = quizrun::makeError(quizrun::SystemError::NoSpace, text + " (" + why.detail + ")");
    e.errnoValue = why.errnoValue;
    return e;
}

// The name of a file for a message: the part after the last "/".
std::string baseName(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

bool isInside(const std::string &path, const std::string &folder)
{
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

std::string archivePassword(const std::string &suffix)
{
    return std::string(quizrun::kPasswordPrefix) + suffix;
}

Status buildPackage(const std::string &dir, const std::string &out, const std::optional<std::string> &runner,
                    const Progress &progress, const BuildOptions &options)
{
    if (Status s = checkReplaceable(out); !s)
        return s;
    const std::string jsonPath = dir + "/test.json";
    auto jsonFile = InputFile::open(
        jsonPath, kMaxTestJsonSize,
        format(_("a test.json of at most %llu bytes is read"), static_cast<unsigned long long>(kMaxTestJsonSize)));
    if (!jsonFile)
        return jsonFile.error();
    auto text = jsonFile->readAll();
    if (!text)
        return text.error();
    auto parsed = parseTestJson(*text);
    if (!parsed)
        return bad(jsonPath + ": " + parsed.error().detail);
    const TestSource &src = *parsed;
    // Packed as written (packages made elsewhere carry any length too); the runner cuts it.
    if (options.warnings && src.settings.TestInfo.size() > quizrun::limits::kMaxTestInfoSize)
        options.warnings->push_back(jsonPath + ": settings.TestInfo: " +
                                    format(_("%llu bytes; the runner shows the first %llu and \"…\""),
                                           static_cast<unsigned long long>(src.settings.TestInfo.size()),
                                           static_cast<unsigned long long>(quizrun::limits::kMaxTestInfoSize - 1)));

    std::vector<quizrun::ZipInput> inputs;
    std::vector<std::string> index;
    for (const auto &sq : src.questions)
        index.push_back(sq.file);
    inputs.push_back({"INDEX.SYS", "", quizrun::serializeIndex(index)});
    inputs.push_back({"INFO.SYS", "", infoSys(src)});
    for (std::size_t i = 0; i < src.questions.size(); ++i) {
        auto bytes = quizrun::serializeQuestion(src.questions[i].question);
        if (!bytes)
            return bad(jsonPath + ": questions[" + std::to_string(i) + "]: " + bytes.error().detail);
        inputs.push_back({src.questions[i].file, "", std::move(*bytes)});
    }
    // Each attachment is checked on its own descriptor; the archive writer reads it through that
    // descriptor too, so the file written is the file checked. Past kHeldOpen attachments the
    // descriptors are closed again and the writer opens the checked path.
    // Unless options.allowOutside, an attachment must be a file inside the folder: the path the
    // opened file has (links and ".." resolved) lies under the real path of the folder.
    constexpr std::size_t kHeldOpen = 256;
    std::string realDir;
    if (!options.allowOutside) {
        char *resolved = ::realpath(dir.c_str(), nullptr);
        if (!resolved)
            return bad(dir + ": " + sysError());
        realDir = resolved;
        std::free(resolved);
    }
    std::set<std::string> used;
    for (const auto &sq : src.questions) {
        used.insert(sq.question.AttachFile);
        for (const auto &v : sq.question.Answers)
            used.insert(v.AttachFile);
    }
    std::vector<InputFile> held;
    for (const auto &[name, rel] : src.attachments) {
        const std::string where = jsonPath + ": attachments." + quizrun::cp1251ToUtf8(name);
        const std::string path = rel.front() == '/' ? rel : dir + "/" + rel;
        auto file = InputFile::open(
            path, kMaxAttachmentSize,
            format(_("an attachment holds at most %llu bytes"), static_cast<unsigned long long>(kMaxAttachmentSize)));
        if (!file)
            return bad(where + ": " +
                       format(_("cannot read \"%s\": %s"), path.c_str(), whyOf(file.error(), path).c_str()));
        std::string readFrom = path;
        if (!options.allowOutside) {
            const auto real = openedPath(*file);
            if (!real)
                return bad(where + ": " +
                           format(_("cannot tell where \"%s\" leads: %s"), rel.c_str(), sysError().c_str()));
            if (!isInside(*real, realDir))
                return bad(where + ": " +
                           format(_("\"%s\" leads to %s, outside the test's folder %s (--allow-outside packs it all "
                                    "the same)"),
                                  rel.c_str(), real->c_str(), realDir.c_str()));
            readFrom = *real;
        }
        if (options.warnings && !used.count(name))
            options.warnings->push_back(where + ": " + _("no question or variant uses it (it is packed all the same)"));
        if (held.size() < kHeldOpen) {
            inputs.push_back({name, file->reopenPath(), ""});
            held.push_back(std::move(*file));
        } else {
            inputs.push_back({name, readFrom, ""});
        }
    }

    std::optional<InputFile> runnerFile;
    if (runner) {
        auto opened = InputFile::open(*runner);
        if (!opened)
            return bad(format(_("runner %s"), opened.error().detail.c_str()));
        runnerFile.emplace(std::move(*opened));
        // A runner of a build tree makes every test tens of MiB larger with its debug information.
        if (options.warnings && fileHasDebugInfo(*runner))
            options.warnings->push_back(
                format(_("the runner %s carries debug information (%llu MiB in all), which makes the test that much "
                         "larger; use the installed /usr/bin/quizrun or a stripped copy (strip -o quizrun.small %s)"),
                       runner->c_str(), static_cast<unsigned long long>(runnerFile->size() >> 20), runner->c_str()));
    }

    auto temp = quizrun::TempFolder::create();
    if (!temp)
        return bad(temp.error().detail);
    const std::string archivePath = temp->path() + "archive.zip";
    quizrun::ZipWriteOptions zipOptions;
    zipOptions.password = archivePassword(src.settings.PasswordSuffix);
    zipOptions.level = src.PackLevel;
    zipOptions.signatures = quizrun::kTestArchiveSignatures;
    zipOptions.threads = options.threads;
    zipOptions.progress = [&](std::uint64_t done, std::uint64_t total) {
        stopForTests("archive");
        if (progress)
            progress(done, total);
        return true;
    };
    if (auto w = quizrun::writeZipArchive(archivePath, inputs, src.name, zipOptions); !w) {
        // The archive's size is known only once it is written: no figure.
        if (w.error().is(quizrun::SystemError::NoSpace))
            return noRoom(out,
                          format(_("not enough space for the temporary archive of the test in %s"),
                                 folderOf(archivePath).c_str()),
                          0, w.error());
        return bad(out + ": " + format(_("cannot write the archive: %s"), w.error().detail.c_str()));
    }
    auto archive = InputFile::open(archivePath);
    if (!archive)
        return archive.error();

    Status written = writeOutput(
        out,
        [&](int fd) -> Status {
            if (runnerFile) {
                if (auto s = appendFile(fd, *runnerFile); !s)
                    return prefixed(std::string(_("runner ")), s.error());
            }
            stopForTests("output");
            return quizrun::appendPackageBlock(fd, archive->fd(), archive->size(), src.settings);
        },
        runner ? 0755 : 0644);
    if (!written && written.error().is(quizrun::SystemError::NoSpace)) {
        const auto settingsBytes = quizrun::serializeSettings(src.settings);
        const std::uint64_t needed = (runnerFile ? runnerFile->size() : 0) + archive->size() +
                                     (settingsBytes ? settingsBytes->size() : 0) + 10; // Z, L and "QR"
        return noRoom(
            out, format(_("not enough space for the file \"%s\" in %s"), baseName(out).c_str(), folderOf(out).c_str()),
            needed, written.error());
    }
    if (!written)
        return named(out, written.error());
    return Ok{};
}

Result<Inspection> inspectPackage(const std::string &file, EntryWriter *writer, bool hashAttachments,
                                  const std::optional<std::string> &passwordSuffix)
{
    auto package = openPackage(file);
    if (!package)
        return package.error();
    const quizrun::TrailerLayout &layout = package->view.layout;
    const quizrun::PackageSettings &settings = package->view.settings;

    Inspection ins;
    ins.source.settings = settings;
    ins.archiveSize = layout.archiveSize;
    const std::string at =
        file + ": " + format(_("archive at byte %llu"), static_cast<unsigned long long>(layout.archiveOffset));

    // The archive is read in place, through a window of the package file: nothing is copied,
    // and a file cut short meanwhile gives an error. INDEX.SYS, INFO.SYS and the question files are
    // read by the runner's own TestArchive, within its limits; no temporary folder is made.
    auto window = quizrun::openFileWindowSource(package->input.fd(), layout.archiveOffset, layout.archiveSize);
    if (!window)
        return bad(at + ": " + window.error().detail);
    quizrun::TestArchive test{quizrun::TestArchive::NoTempFolder{}};
    if (passwordSuffix)
        ins.source.settings.PasswordSuffix = *passwordSuffix;
    if (Status opened = test.openTest(std::move(*window), ins.source.settings.PasswordSuffix); !opened) {
        if (opened.error().is(quizrun::ArchiveError::BadPassword)) {
            Error wrong = opened.error();
            wrong.detail = at + ": " + _("wrong password");
            return wrong;
        }
        return bad(at + ": " + opened.error().detail);
    }
    const quizrun::ZipArchive &zip = test.archive();
    ins.source.name = test.testName();
    const auto &index = test.indexLines();

    // Entry names: each must be a bare file name without control characters, and no two may
    // differ in letter case only (the runner finds entries without regard to case).
    std::map<std::string, std::string> seen;
    for (const auto &e : zip.entries()) {
        const bool control = std::any_of(e.name.begin(), e.name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        if (!quizrun::isSafeEntryName(e.name) || control) {
            ins.problems.push_back(format(_("entry \"%s\": not a safe file name"), e.name.c_str()));
            continue;
        }
        auto [it, fresh] = seen.emplace(quizrun::upperCp1251(e.name), e.name);
        if (!fresh)
            ins.problems.push_back(
                format(_("entry \"%s\": differs from \"%s\" in letter case only"), e.name.c_str(), it->second.c_str()));
    }

    // INFO.SYS as the runner reads it: a missing key counts as 0, a PackLevel that is not a whole
    // number as 0 and one outside 0..9 as the nearest of them, a LastQuest that is not a whole
    // number as -1. Such values are shown as the runner uses them, with a warning.
    ins.source.PackLevel = test.packLevel();
    ins.source.LastQuest = 0;
    auto level = test.readInfo("PackLevel");
    auto last = test.lastQuest();
    if (!level || !last) {
        ins.source.PackLevel = 0;
        ins.problems.push_back((level ? last.error() : level.error()).detail);
    } else {
        ins.source.LastQuest = *last;
        if (*level) {
            const auto n = quizrun::parseWholeNumber(**level);
            if (!n || *n != ins.source.PackLevel)
                ins.warnings.push_back("INFO.SYS: " + format(_("PackLevel \"%s\" is not a level %d..%d; the runner "
                                                               "uses %d"),
                                                             (**level).c_str(), int(quizrun::kMinPackLevel),
                                                             int(quizrun::kMaxPackLevel), int(ins.source.PackLevel)));
        }
        if (auto stored = test.readInfo("LastQuest"); stored && *stored && !quizrun::parseWholeNumber(**stored))
            ins.warnings.push_back("INFO.SYS: " + format(_("LastQuest \"%s\" is not a whole number; the runner "
                                                           "uses %lld"),
                                                         (**stored).c_str(), static_cast<long long>(*last)));
    }

    // A question file listed twice is read once (the runner asks it once): a test.json names each
    // file once, and a file listed hundreds of times must not cost its size as many times.
    std::set<std::string> special = {"INDEX.SYS", "INFO.SYS"};
    std::map<std::string, std::size_t> listed;
    int loaded = 0; // the next of test.questFiles(), which keeps the first of repeated lines
    for (std::size_t i = 0; i < index.size(); ++i) {
        const std::string &name = index[i];
        special.insert(quizrun::upperCp1251(name));
        SourceQuestion sq;
        sq.file = name;
        // Numbered from 1, as the summary, the runner's --check and the report number questions.
        const std::string where =
            format(_("question %llu \"%s\": "), static_cast<unsigned long long>(i + 1), name.c_str());
        if (auto [first, fresh] = listed.emplace(quizrun::upperCp1251(name), i); !fresh) {
            ins.problems.push_back(where + format(_("listed already as question %llu"),
                                                  static_cast<unsigned long long>(first->second + 1)));
        } else if (auto q = test.loadQuestion(loaded++); !q) {
            // Details name the entry first; it is named above already.
            std::string detail = q.error().detail;
            if (detail.compare(0, name.size() + 2, name + ": ") == 0)
                detail.erase(0, name.size() + 2);
            ins.problems.push_back(where + detail);
        } else {
            sq.question = std::move(q->question);
        }
        ins.source.questions.push_back(std::move(sq));
    }

    // A writer gets the attachments only of a package without problems, and the first failure
    // stops the writing.
    if (writer && !ins.problems.empty())
        return ins;
    if (writer) {
        std::uint64_t total = 0;
        for (const auto &e : zip.entries())
            if (!special.count(quizrun::upperCp1251(e.name)))
                total += e.uncompressedSize;
        writer->start(total);
    }
    for (std::size_t i = 0; i < zip.entries().size(); ++i) {
        const auto &e = zip.entries()[i];
        if (special.count(quizrun::upperCp1251(e.name)))
            continue;
        AttachmentEntry a{e.name, e.uncompressedSize, quizrun::attachKindOf(e.name), {}};
        if (!writer && !hashAttachments) {
            ins.attachments.push_back(std::move(a));
            continue;
        }
        Sha256 sha;
        Status r = Ok{};
        if (writer)
            r = writer->begin(e.name);
        if (r)
            r = zip.readEntry(i, [&](const char *p, std::size_t n) {
                if (writer)
                    return writer->write(p, n);
                sha.update(p, n);
                return true;
            });
        if (writer) {
            if (Status done = writer->end(r.ok()); r && !done)
                r = done.error();
        }
        if (r) {
            // A writer's caller names the files instead of their hashes.
            if (!writer)
                a.sha256 = sha.hex();
            ins.source.attachments.emplace_back(e.name, "sha256:" + a.sha256);
        } else {
            ins.problems.push_back(format(_("attachment \"%s\": %s"), e.name.c_str(), r.error().detail.c_str()));
        }
        ins.attachments.push_back(std::move(a));
        if (writer && !r)
            break;
    }
    return ins;
}

namespace {

// "Label: " in the user's language and the indent that lines up a multi-line value under it.
struct Label
{
    std::string text, indent;
};

Label label(const char *translated)
{
    Label l{std::string(translated) + " ", ""};
    for (unsigned char c : l.text)
        if ((c & 0xC0) != 0x80)
            l.indent += ' ';
    return l;
}

} // namespace

std::string summary(const Inspection &ins, const std::string &file)
{
    using quizrun::terminalText;
    static const char *const modes[] = {N_("single choice"), N_("typed keywords"), N_("multiple choice"),
                                        N_("ordering")};
    static const char *const kinds[] = {N_("none"),  N_("picture"),      N_("sound"),
                                        N_("video"), N_("FME document"), N_("OLE document")};
    const auto &s = ins.source.settings;
    const auto ull = [](auto n) { return static_cast<unsigned long long>(n); };
    std::ostringstream o;
    o << label(_("File:")).text << file << "\n";
    const Label test = label(_("Test:"));
    o << test.text << terminalText(ins.source.name, test.indent) << "\n";
    if (!s.TestInfo.empty()) {
        const Label info = label(_("Information:"));
        o << info.text << terminalText(s.TestInfo, info.indent) << "\n";
    }
    o << label(_("Archive:")).text << format(P_("%llu byte", "%llu bytes", ins.archiveSize), ull(ins.archiveSize))
      << ", PackLevel " << ins.source.PackLevel << ", LastQuest " << ins.source.LastQuest << "\n";
    o << label(_("Settings:")).text << "MaxMark " << s.MaxMark << ", "
      << format(_("questions per run %d"), static_cast<int>(s.QuestionCount)) << ", TimeLimit " << s.TimeLimit
      << (s.WholeTestLimit ? _(" (for the whole test)") : "") << ", SkipCount " << s.SkipCount << ", RightAnswerTime "
      << s.RightAnswerTime << ", " << (s.SequentialOrder ? _("in order") : _("in random order")) << "\n";
    o << format(_("Questions (%llu):"), ull(ins.source.questions.size())) << "\n";
    for (std::size_t i = 0; i < ins.source.questions.size(); ++i) {
        const auto &q = ins.source.questions[i].question;
        o << "  " << i + 1 << ". " << terminalText(ins.source.questions[i].file) << ": "
          << (q.AnswerMode < 4 ? std::string(_(modes[q.AnswerMode])) : format(_("mode %d"), int(q.AnswerMode))) << ", "
          << format(P_("%llu variant", "%llu variants", q.Answers.size()), ull(q.Answers.size()));
        if (q.AttachFile != quizrun::kNoAttachment && !q.AttachFile.empty())
            o << ", " << format(_("attachment %s"), terminalText(q.AttachFile).c_str());
        o << "\n";
    }
    o << format(_("Attachments (%llu):"), ull(ins.attachments.size())) << "\n";
    for (const auto &a : ins.attachments)
        o << "  " << terminalText(a.name) << ": " << _(kinds[a.kind < 6 ? a.kind : 0]) << ", "
          << format(P_("%llu byte", "%llu bytes", a.size), ull(a.size)) << "\n";
    const Label error = label(_("Error:"));
    for (const auto &p : ins.problems)
        o << error.text << terminalText(p, "  ") << "\n";
    return o.str();
}

namespace {

// The attachments of an unpack: written as files named by the UTF-8 form of the entry name
// (the path test.json gives) into a folder opened once.
class FolderWriter : public EntryWriter
{
public:
    FolderWriter(int dirFd, const Progress &progress) : m_dirFd(dirFd), m_progress(progress) {}
    void start(std::uint64_t totalBytes) override { m_total = totalBytes; }
    ~FolderWriter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Status begin(const std::string &entryName) override
    {
        m_name = quizrun::cp1251ToUtf8(entryName);
        m_fd = ::openat(m_dirFd, m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return remember(quizrun::lastSystemError(format(_("cannot create files/%s"), m_name.c_str())));
        stopForTests("unpack");
        return Ok{};
    }
    bool write(const char *data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_errno = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            m_done += static_cast<std::uint64_t>(n);
        }
        if (m_progress)
            m_progress(m_done, m_total);
        return true;
    }
    Status end(bool ok) override
    {
        const int fd = std::exchange(m_fd, -1);
        if (!ok) {
            ::close(fd);
            if (m_errno != 0)
                return remember(quizrun::systemError(m_errno, format(_("cannot write files/%s"), m_name.c_str())));
            return Ok{};
        }
        if (::close(fd) != 0)
            return remember(quizrun::lastSystemError(format(_("cannot write files/%s"), m_name.c_str())));
        m_names.push_back(m_name);
        return Ok{};
    }
    const std::vector<std::string> &names() const { return m_names; }
    std::uint64_t total() const { return m_total; }
    // The first failure to create or write a file, when there was one.
    const std::optional<Error> &failure() const { return m_failure; }

private:
    Error remember(Error e)
    {
        if (!m_failure)
            m_failure = e;
        return e;
    }

    int m_dirFd;
    Progress m_progress;
    std::uint64_t m_done = 0, m_total = 0;
    int m_fd = -1;
    int m_errno = 0;
    std::string m_name;
    std::vector<std::string> m_names;
    std::optional<Error> m_failure;
};

// A folder opened without following a final symbolic link.
int openFolderNoFollow(int atFd, const char *name)
{
    return ::openat(atFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

Status writeTestFolder(const std::string &dir, const std::function<Result<std::string>(EntryWriter &)> &fill,
                       const FolderTexts &texts, const Progress &progress)
{
    if (dir.empty())
        return bad(texts.emptyName);
    std::string parent = ".", base = dir;
    {
        std::string trimmed = dir;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        const std::size_t slash = trimmed.rfind('/');
        if (slash != std::string::npos) {
            parent = slash == 0 ? "/" : trimmed.substr(0, slash);
            base = trimmed.substr(slash + 1);
        } else {
            base = trimmed;
        }
    }

    // Everything is checked before anything is written; the files are written into a fresh
    // temporary folder (DIR itself when DIR is new, else one inside DIR beside DIR/files) and
    // moved into place at the end, so a refusal or a signal leaves nothing behind.
    Descriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0 && errno != ENOENT)
        return bad(dir + ": " + sysError());
    const bool fresh = dirFd.get() < 0;
    bool haveFiles = false;
    if (!fresh) {
        struct stat st;
        if (::fstatat(dirFd.get(), "files", &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(st.st_mode))
                return bad(dir + "/files: " +
                           format(_("not a folder (%s); nothing is written through it"),
                                  S_ISLNK(st.st_mode) ? _("a symbolic link") : _("another kind of file")));
            haveFiles = true;
        } else if (errno != ENOENT) {
            return bad(dir + "/files: " + sysError());
        }
        if (Status s = checkReplaceable(dirFd.get(), "test.json", dir + "/test.json"); !s)
            return s;
    }

    // A new DIR goes into a folder that exists: a missing one is named, not created.
    if (fresh) {
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return bad(format(_("%s: the folder %s does not exist; create it first or choose another place"),
                              dir.c_str(), parent.c_str()) +
                       texts.nothingDone);
        if (::stat(parent.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return bad(format(_("%s: %s is not a folder"), dir.c_str(), parent.c_str()) + texts.nothingDone);
    }

    // The stage is made as mkdir makes folders (0777 under the umask): it becomes DIR or DIR/files.
    const std::string stageParent = fresh ? parent : dir;
    std::string stage;
    for (int attempt = 0; attempt < 100 && stage.empty(); ++attempt) {
        const std::string name = quizrun::makeTempName(stageParent, "");
        const std::size_t slash = name.rfind('/');
        std::string candidate = name.substr(0, slash + 1) + "." + (fresh ? base : std::string("files")) + "." +
                                name.substr(slash + 1);
        if (::mkdir(candidate.c_str(), 0777) == 0)
            stage = std::move(candidate);
        else if (errno != EEXIST)
            break;
    }
    if (stage.empty())
        return bad(stageParent + ": " + format(_("cannot create a temporary folder: %s"), sysError().c_str()));
    quizrun::CleanupGuard stageGuard = quizrun::registerForCleanup(stage, quizrun::CleanupKind::Folder);
    struct StageRemover
    {
        std::string path;
        ~StageRemover()
        {
            if (!path.empty())
                quizrun::removeDirectoryTree(path);
        }
    } remover{stage};

    Descriptor stageFd(openFolderNoFollow(AT_FDCWD, stage.c_str()));
    if (stageFd.get() < 0)
        return bad(stage + ": " + sysError());
    Descriptor filesFd;
    if (fresh) {
        if (::mkdirat(stageFd.get(), "files", 0777) != 0)
            return bad(stage + "/files: " + sysError());
        filesFd.reset(openFolderNoFollow(stageFd.get(), "files"));
    } else {
        filesFd.reset(::dup(stageFd.get()));
    }
    if (filesFd.get() < 0)
        return bad(stage + ": " + sysError());

    FolderWriter writer(filesFd.get(), progress);
    auto filled = fill(writer);
    // A full disk is named as the cause, not as a fault of the input.
    auto noRoomForUnpack = [&](const Error &why, std::uint64_t extra) {
        return noRoom(dir, texts.noSpace(stageParent), writer.total() + extra, why);
    };
    if (writer.failure() && writer.failure()->is(quizrun::SystemError::NoSpace))
        return noRoomForUnpack(*writer.failure(), 0);
    if (!filled)
        return filled.error();
    if (writer.failure())
        return *writer.failure();
    const std::string &json = *filled;

    if (fresh) {
        if (auto s = quizrun::writeFileAtomically(stage + "/test.json", json); !s) {
            if (s.error().is(quizrun::SystemError::NoSpace))
                return noRoomForUnpack(s.error(), json.size());
            return bad(stage + "/test.json: " + s.error().detail);
        }
        if (::rename(stage.c_str(), dir.c_str()) != 0)
            return bad(dir + ": " + format(_("cannot create: %s"), sysError().c_str()));
        remover.path.clear();
        stageGuard.release();
    } else {
        const std::string stageName = stage.substr(stage.rfind('/') + 1);
        if (!haveFiles) {
            if (::renameat(dirFd.get(), stageName.c_str(), dirFd.get(), "files") != 0)
                return bad(dir + "/files: " + format(_("cannot create: %s"), sysError().c_str()));
            remover.path.clear();
            stageGuard.release();
        } else {
            Descriptor oldFiles(openFolderNoFollow(dirFd.get(), "files"));
            if (oldFiles.get() < 0)
                return bad(dir + "/files: " + sysError());
            // Every file that would be replaced is checked before the first is moved.
            for (const auto &name : writer.names())
                if (Status s = checkReplaceable(oldFiles.get(), name, dir + "/files/" + name); !s)
                    return bad(s.error().detail + texts.nothingDone);
            for (const auto &name : writer.names())
                if (::renameat(stageFd.get(), name.c_str(), oldFiles.get(), name.c_str()) != 0)
                    return bad(dir + "/files/" + name + ": " + format(_("cannot create: %s"), sysError().c_str()));
        }
        const std::string jsonPath = dir + "/test.json";
        auto writeJson = [&](int fd) -> Status {
            for (std::size_t done = 0; done < json.size();) {
                const ssize_t n = ::write(fd, json.data() + done, json.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return quizrun::lastSystemError(format(_("cannot write the file for %s"), jsonPath.c_str()));
                done += static_cast<std::size_t>(n);
            }
            return Ok{};
        };
        if (auto s = writeOutput(jsonPath, writeJson, 0644); !s) {
            if (s.error().is(quizrun::SystemError::NoSpace))
                return noRoomForUnpack(s.error(), json.size());
            return named(jsonPath, s.error());
        }
    }
    return Ok{};
}

Status unpackPackage(const std::string &file, const std::string &dir, std::vector<std::string> *warnings,
                     const Progress &progress, const std::optional<std::string> &passwordSuffix)
{
    const FolderTexts texts{_("unpack: the folder name is empty"),
                            [](const std::string &folder) {
                                return format(_("not enough space for the unpacked test in %s"), folder.c_str());
                            },
                            _("; nothing is unpacked")};
    return writeTestFolder(
        dir,
        [&](EntryWriter &writer) -> Result<std::string> {
            auto ins = inspectPackage(file, &writer, true, passwordSuffix);
            if (!ins)
                return ins.error();
            if (!ins->problems.empty()) {
                std::string detail = file + ": " + quizrun::terminalText(ins->problems.front());
                if (ins->problems.size() > 1)
                    detail += format(_(" (and %llu more)"), static_cast<unsigned long long>(ins->problems.size() - 1));
                return bad(detail + texts.nothingDone);
            }
            for (auto &[name, value] : ins->source.attachments)
                value = "files/" + quizrun::cp1251ToUtf8(name);
            if (warnings)
                *warnings = ins->warnings;
            return toJson(ins->source);
        },
        texts, progress);
}

Status graftPackage(const std::string &file, const std::string &runner, const std::string &out)
{
    auto package = openPackage(file);
    if (!package)
        return package.error();
    if (Status s = checkReplaceable(out); !s)
        return s;
    auto runnerFile = InputFile::open(runner);
    if (!runnerFile)
        return bad(format(_("runner %s"), runnerFile.error().detail.c_str()));
    Status written = writeOutput(
        out,
        [&](int fd) -> Status {
            if (auto s = appendFile(fd, *runnerFile); !s)
                return prefixed(std::string(_("runner ")), s.error());
            return appendFile(fd, package->input, package->view.layout.blockOffset);
        },
        0755);
    if (!written && written.error().is(quizrun::SystemError::NoSpace)) {
        const std::uint64_t needed = runnerFile->size() + package->input.size() - package->view.layout.blockOffset;
        return noRoom(
            out, format(_("not enough space for the file \"%s\" in %s"), baseName(out).c_str(), folderOf(out).c_str()),
            needed, written.error());
    }
    if (!written)
        return named(out, written.error());
    return Ok{};
}

Status writeUserOutput(const std::string &path, std::string_view bytes)
{
    if (Status s = checkReplaceable(path); !s)
        return s;
    return writeOutput(
        path,
        [&](int fd) -> Status {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    if (errno == ENOSPC)
                        return bad(quizrun::noSpaceText(path, folderOf(path), bytes.size()));
                    return bad(path + ": " + sysError());
                }
                done += static_cast<std::size_t>(n);
            }
            return Ok{};
        },
        0644);
}

} // namespace quizpack
