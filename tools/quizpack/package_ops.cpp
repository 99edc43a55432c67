#include "package_ops.h"

#include "input_file.h"

#include "package/cp1251.h"
#include "package/ini.h"
#include "package/question_file.h"
#include "posix_io.h"
#include "sha256.h"
#include "package/test_archive.h"
#include "package/text_utils.h"
#include "package/trailer.h"
#include "package/zip_archive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/mman.h>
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

std::string dirOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An output file written under a temporary name beside its final place and renamed over it
// only when complete; removed when abandoned.
class PendingOutput
{
public:
    static Result<PendingOutput> create(const std::string &finalPath)
    {
        auto f = quizrun::createExclusiveFile(dirOf(finalPath), ".part");
        if (!f)
            return bad(finalPath + ": cannot create the output: " + f.error().detail);
        return PendingOutput(finalPath, f->path, f->fd);
    }
    PendingOutput(PendingOutput &&o) noexcept : m_final(std::move(o.m_final)), m_temp(std::move(o.m_temp)), m_fd(o.m_fd)
    {
        o.m_fd = -1;
        o.m_temp.clear();
    }
    ~PendingOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
    }
    int fd() const { return m_fd; }
    Status commit(mode_t mode)
    {
        if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0 ||
            ::rename(m_temp.c_str(), m_final.c_str()) != 0)
            return bad(m_final + ": cannot write the output: " + sysError());
        m_temp.clear();
        return Ok{};
    }

private:
    PendingOutput(std::string f, std::string t, int fd) : m_final(std::move(f)), m_temp(std::move(t)), m_fd(fd) {}
    std::string m_final, m_temp;
    int m_fd = -1;
};

// The bytes of in from offset on, appended to outFd.
Status appendFile(int outFd, const InputFile &in, std::uint64_t offset = 0)
{
    const std::uint64_t size = in.size();
    Status s = offset <= size ? quizrun::copyFileRange(in.fd(), offset, outFd, size - offset) : Status(Ok{});
    if (!s)
        return bad(in.path() + ": " + s.error().detail);
    return Ok{};
}

// What an InputFile error says after "PATH: ".
std::string whyOf(const Error &error, const std::string &path)
{
    const std::string &d = error.detail;
    return d.compare(0, path.size() + 2, path + ": ") == 0 ? d.substr(path.size() + 2) : d;
}

// The package file named on the command line, opened once and checked to be a regular file.
Result<InputFile> openPackageFile(const std::string &file)
{
    return InputFile::open(file);
}

std::string infoSys(const TestSource &src)
{
    return "[MAIN]\r\nPackLevel=" + std::to_string(src.PackLevel) + "\r\nLastQuest=" + std::to_string(src.LastQuest) +
           "\r\n";
}

class MappedFile
{
public:
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile()
    {
        if (m_data && m_size)
            ::munmap(m_data, m_size);
    }
    Status open(const InputFile &file)
    {
        m_size = static_cast<std::size_t>(file.size());
        if (m_size > 0) {
            m_data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, file.fd(), 0);
            if (m_data == MAP_FAILED) {
                m_data = nullptr;
                return bad("cannot map: " + sysError());
            }
        }
        return Ok{};
    }
    quizrun::Bytes bytes() const { return {static_cast<const std::byte *>(m_data), m_data ? m_size : 0}; }

private:
    void *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace

std::string archivePassword(const std::string &suffix)
{
    return std::string(quizrun::kPasswordPrefix) + suffix;
}

Status buildPackage(const std::string &dir, const std::string &out, const std::optional<std::string> &runner,
                    const Progress &progress)
{
    const std::string jsonPath = dir + "/test.json";
    auto jsonFile = InputFile::open(jsonPath, kMaxTestJsonSize,
                                    "a test.json of at most " + std::to_string(kMaxTestJsonSize) + " bytes is read");
    if (!jsonFile)
        return jsonFile.error();
    auto text = jsonFile->readAll();
    if (!text)
        return text.error();
    auto parsed = parseTestJson(*text);
    if (!parsed)
        return bad(jsonPath + ": " + parsed.error().detail);
    const TestSource &src = *parsed;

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
    constexpr std::size_t kHeldOpen = 256;
    std::vector<InputFile> held;
    for (const auto &[name, rel] : src.attachments) {
        const std::string path = rel.front() == '/' ? rel : dir + "/" + rel;
        auto file = InputFile::open(path, kMaxAttachmentSize,
                                    "an attachment holds at most " + std::to_string(kMaxAttachmentSize) + " bytes");
        if (!file)
            return bad(jsonPath + ": attachments." + quizrun::cp1251ToUtf8(name) + ": cannot read \"" + path +
                       "\": " + whyOf(file.error(), path));
        if (held.size() < kHeldOpen) {
            inputs.push_back({name, file->reopenPath(), ""});
            held.push_back(std::move(*file));
        } else {
            inputs.push_back({name, path, ""});
        }
    }

    std::optional<InputFile> runnerFile;
    if (runner) {
        auto opened = InputFile::open(*runner);
        if (!opened)
            return bad("runner " + opened.error().detail);
        runnerFile.emplace(std::move(*opened));
    }

    auto temp = quizrun::TempFolder::create();
    if (!temp)
        return bad(temp.error().detail);
    const std::string archivePath = temp->path() + "archive.zip";
    quizrun::ZipWriteOptions options;
    options.password = archivePassword(src.settings.PasswordSuffix);
    options.level = src.PackLevel;
    options.signatures = quizrun::kTestArchiveSignatures;
    options.progress = progress;
    if (auto w = quizrun::writeZipArchive(archivePath, inputs, src.name, options); !w)
        return bad(out + ": cannot write the archive: " + w.error().detail);

    auto output = PendingOutput::create(out);
    if (!output)
        return output.error();
    if (runnerFile) {
        if (auto s = appendFile(output->fd(), *runnerFile); !s)
            return bad("runner " + s.error().detail);
    }
    quizrun::UniqueFd archiveFd(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (archiveFd.get() < 0 || ::fstat(archiveFd.get(), &st) != 0)
        return bad(archivePath + ": " + sysError());
    Status appended = quizrun::appendPackageBlock(output->fd(), archiveFd.get(),
                                                  static_cast<std::uint64_t>(st.st_size), src.settings);
    if (!appended)
        return bad(out + ": " + appended.error().detail);
    return output->commit(runner ? 0755 : 0644);
}

Result<Inspection> inspectPackage(const std::string &file, const std::string &tempDir, const std::string &extractTo)
{
    (void)tempDir;
    auto input = openPackageFile(file);
    if (!input)
        return input.error();
    auto view = quizrun::readPackageSettings(input->reopenPath());
    if (!view) {
        if (view.error().is(quizrun::TrailerError::NoPackage))
            return bad(file + ": no package block at the end of the file");
        return bad(file + ": damaged package block: " + view.error().detail);
    }
    // The archive is read in place through a read-only mapping: nothing is copied or written.
    MappedFile mapped;
    if (auto m = mapped.open(*input); !m)
        return bad(file + ": " + m.error().detail);
    const quizrun::Bytes archive = mapped.bytes().subspan(view->layout.archiveOffset, view->layout.archiveSize);

    Inspection ins;
    ins.source.settings = view->settings;
    ins.archiveSize = view->layout.archiveSize;
    const std::string at = file + ": archive at byte " + std::to_string(view->layout.archiveOffset);

    quizrun::ZipArchive zip(quizrun::kTestArchiveSignatures);
    if (auto s = zip.openMemory(archive); !s)
        return bad(at + ": " + s.error().detail);
    zip.setPassword(archivePassword(view->settings.PasswordSuffix));
    ins.source.name = zip.comment();

    auto readSmall = [&](const std::string &name, std::string &outText) -> std::optional<Error> {
        const int i = zip.findEntry(name);
        if (i < 0)
            return quizrun::makeError(quizrun::ZipError::NotFound, "no entry " + name);
        auto r = zip.readEntryToString(static_cast<std::size_t>(i), 64u << 20);
        if (!r)
            return r.error();
        outText = std::move(*r);
        return std::nullopt;
    };

    std::string indexText;
    if (auto e = readSmall("INDEX.SYS", indexText)) {
        if (e->code == static_cast<int>(quizrun::ZipError::BadPassword))
            return bad(at + ": wrong password");
        return bad(at + ": INDEX.SYS: " + e->detail);
    }
    const auto index = quizrun::parseIndex(indexText);

    ins.source.PackLevel = 0;
    ins.source.LastQuest = 0;
    std::string infoText;
    if (auto e = readSmall("INFO.SYS", infoText); !e) {
        const quizrun::IniFile ini(infoText);
        if (const auto level = ini.value("MAIN", "PackLevel")) {
            const auto n = quizrun::parseWholeNumber(*level);
            if (n)
                ins.source.PackLevel = *n;
            else
                ins.problems.push_back("INFO.SYS: PackLevel \"" + *level + "\" is not a number");
        }
        if (const auto last = ini.value("MAIN", "LastQuest"))
            ins.source.LastQuest = quizrun::parseWholeNumber(*last).value_or(-1);
    } else if (e->code != static_cast<int>(quizrun::ZipError::NotFound)) {
        ins.problems.push_back("INFO.SYS: " + e->detail);
    }

    std::set<std::string> special = {"INDEX.SYS", "INFO.SYS"};
    for (std::size_t i = 0; i < index.size(); ++i) {
        const std::string &name = index[i];
        special.insert(upperAscii(name));
        SourceQuestion sq;
        sq.file = name;
        std::string bytes;
        if (auto e = readSmall(name, bytes)) {
            ins.problems.push_back("question " + std::to_string(i) + " \"" + name + "\": " + e->detail);
        } else if (!quizrun::parseQuestion(quizrun::asBytes(bytes), sq.question)) {
            ins.problems.push_back("question " + std::to_string(i) + " \"" + name + "\": the question file is cut off (" +
                                   std::to_string(bytes.size()) + " bytes)");
        }
        ins.source.questions.push_back(std::move(sq));
    }

    for (std::size_t i = 0; i < zip.entries().size(); ++i) {
        const auto &e = zip.entries()[i];
        if (special.count(upperAscii(e.name)))
            continue;
        AttachmentEntry a{e.name, e.uncompressedSize, quizrun::attachKindOf(e.name), {}};
        Sha256 sha;
        auto r = zip.readEntry(i, [&](const char *p, std::size_t n) {
            sha.update(p, n);
            return true;
        });
        if (r) {
            a.sha256 = sha.hex();
            ins.source.attachments.emplace_back(e.name, "sha256:" + a.sha256);
        } else {
            ins.problems.push_back("attachment \"" + e.name + "\": " + r.error().detail);
        }
        if (!extractTo.empty() && r) {
            if (auto x = zip.extractEntry(i, extractTo); !x)
                ins.problems.push_back("attachment \"" + e.name + "\": " + x.error().detail);
        }
        ins.attachments.push_back(std::move(a));
    }
    return ins;
}

std::string summary(const Inspection &ins, const std::string &file)
{
    using quizrun::terminalText;
    static const char *modes[] = {"одиночный выбор", "ввод ключевых слов", "множественный выбор", "упорядочение"};
    static const char *kinds[] = {"нет", "рисунок", "звук", "видео", "документ FME", "документ OLE"};
    const auto &s = ins.source.settings;
    std::ostringstream o;
    o << "Файл: " << file << "\n";
    o << "Тест: " << terminalText(ins.source.name, "      ") << "\n";
    if (!s.TestInfo.empty())
        o << "Информация: " << terminalText(s.TestInfo, "            ") << "\n";
    o << "Архив: " << ins.archiveSize << " байт, PackLevel " << ins.source.PackLevel << ", LastQuest "
      << ins.source.LastQuest << "\n";
    o << "Настройки: MaxMark " << s.MaxMark << ", вопросов за прогон " << s.QuestionCount << ", TimeLimit "
      << s.TimeLimit << (s.WholeTestLimit ? " (на весь тест)" : "") << ", SkipCount " << s.SkipCount
      << ", RightAnswerTime " << s.RightAnswerTime << ", " << (s.SequentialOrder ? "по порядку" : "в случайном порядке")
      << "\n";
    o << "Вопросы (" << ins.source.questions.size() << "):\n";
    for (std::size_t i = 0; i < ins.source.questions.size(); ++i) {
        const auto &q = ins.source.questions[i].question;
        o << "  " << i << ". " << terminalText(ins.source.questions[i].file) << ": "
          << (q.AnswerMode < 4 ? modes[q.AnswerMode] : "режим " + std::to_string(q.AnswerMode)) << ", вариантов "
          << q.Answers.size();
        if (q.AttachFile != quizrun::kNoAttachment && !q.AttachFile.empty())
            o << ", вложение " << terminalText(q.AttachFile);
        o << "\n";
    }
    o << "Вложения (" << ins.attachments.size() << "):\n";
    for (const auto &a : ins.attachments)
        o << "  " << terminalText(a.name) << ": " << kinds[a.kind < 6 ? a.kind : 0] << ", " << a.size << " байт\n";
    for (const auto &p : ins.problems)
        o << "Ошибка: " << terminalText(p, "  ") << "\n";
    return o.str();
}

Status unpackPackage(const std::string &file, const std::string &dir, const std::string &tempDir,
                     std::vector<std::string> *problems)
{
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return bad(dir + ": cannot create: " + sysError());
    const std::string files = dir + "/files";
    if (::mkdir(files.c_str(), 0755) != 0 && errno != EEXIST)
        return bad(files + ": cannot create: " + sysError());
    auto ins = inspectPackage(file, tempDir, files);
    if (!ins)
        return ins.error();
    for (auto &[name, value] : ins->source.attachments)
        value = "files/" + quizrun::cp1251ToUtf8(name);
    auto out = PendingOutput::create(dir + "/test.json");
    if (!out)
        return out.error();
    const std::string json = toJson(ins->source);
    if (!quizrun::writeAll(out->fd(), json.data(), json.size()))
        return bad(dir + "/test.json: " + sysError());
    if (auto s = out->commit(0644); !s)
        return s;
    if (problems)
        *problems = ins->problems;
    return Ok{};
}

Status graftPackage(const std::string &file, const std::string &runner, const std::string &out)
{
    auto input = openPackageFile(file);
    if (!input)
        return input.error();
    auto view = quizrun::readPackageSettings(input->reopenPath());
    if (!view) {
        if (view.error().is(quizrun::TrailerError::NoPackage))
            return bad(file + ": no package block at the end of the file");
        return bad(file + ": damaged package block: " + view.error().detail);
    }
    auto runnerFile = InputFile::open(runner);
    if (!runnerFile)
        return bad("runner " + runnerFile.error().detail);
    auto output = PendingOutput::create(out);
    if (!output)
        return output.error();
    if (auto s = appendFile(output->fd(), *runnerFile); !s)
        return bad("runner " + s.error().detail);
    if (auto s = appendFile(output->fd(), *input, view->layout.blockOffset); !s)
        return s;
    return output->commit(0755);
}

} // namespace quizpack
