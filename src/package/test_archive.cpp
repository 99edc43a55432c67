#include "package/test_archive.h"

#include "package/cp1251.h"
#include "package/ini.h"
#include "package/question_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

namespace {

// An attachment name read from a question file as a file name inside the temporary folder:
// separators, a colon and NUL become "_", so a name like "../../x.jpg" cannot point outside it.
std::string insideFolder(std::string name)
{
    for (char &c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            c = '_';
    return name;
}

constexpr std::string_view kIndexName = "INDEX.SYS";
constexpr std::string_view kInfoName = "INFO.SYS";
constexpr std::string_view kInfoSection = "MAIN";
// INDEX.SYS is read whole; a list of a million names is far beyond any test.
constexpr std::size_t kMaxIndexSize = 64u * 1024 * 1024;

} // namespace

std::optional<int> parseWholeNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN)
        return std::nullopt;
    return static_cast<int>(v);
}

TestArchive::TestArchive()
{
    auto made = TempFolder::create();
    if (made) {
        m_ownFolder.emplace(std::move(*made));
        m_tempDir = m_ownFolder->path();
    }
}

TestArchive::TestArchive(const std::string &root)
{
    std::string templ = includeTrailingSlash(root) + "test-XXXXXX";
    if (!root.empty() && ::mkdtemp(templ.data())) {
        ::chmod(templ.c_str(), 0700);
        m_tempDir = templ + "/";
    }
}

TestArchive::~TestArchive()
{
    m_zip.close();
    // An own TempFolder removes itself; a folder made inside root is removed here.
    if (!m_ownFolder && !m_tempDir.empty())
        removeDirectoryTree(m_tempDir.substr(0, m_tempDir.size() - 1));
}

ZipExtractReport TestArchive::extract(const std::vector<std::string> &names)
{
    ZipExtractReport report = m_zip.extractMatching(names, m_tempDir);
    if (report.badPasswords > 0)
        m_lastError = BadPassword;
    return report;
}

std::string TestArchive::writtenFile(const ZipExtractReport &report, std::string_view name) const
{
    for (const std::string &f : report.files)
        if (f.size() == name.size() && upperCp1251(f) == upperCp1251(name))
            return m_tempDir + f;
    return report.files.empty() ? m_tempDir + std::string(name) : m_tempDir + report.files.front();
}

void TestArchive::removeWritten(const ZipExtractReport &report) const
{
    for (const std::string &f : report.files)
        ::unlink((m_tempDir + f).c_str());
}

bool TestArchive::openTest(const std::string &archivePath, std::string_view passwordSuffix)
{
    m_questFiles.clear();
    m_lastError = NoError;
    m_zip.setPassword(std::string(kPasswordPrefix) + std::string(passwordSuffix));
    if (!m_zip.open(archivePath)) {
        m_lastError = BadDirectory;
        return false;
    }
    const ZipExtractReport report = extract({std::string(kIndexName)});
    if (report.written == 0) {
        if (m_lastError == NoError)
            m_lastError = NotExtracted;
        return false;
    }
    const std::string indexPath = writtenFile(report, kIndexName);
    bool result = false;
    if (const auto text = readFilePrefix(indexPath, kMaxIndexSize + 1); text && text->size() <= kMaxIndexSize) {
        m_questFiles = parseIndex(*text);
        result = true;
    }
    if (!result)
        m_lastError = NotExtracted;
    removeWritten(report);
    // A level that is not a whole number counts as 0 (stored); levels beyond 0..9 are clamped.
    const auto level = parseWholeNumber(readInfo("PackLevel", "0"));
    m_packLevel = level ? std::clamp(*level, 0, 9) : 0;
    return result;
}

void TestArchive::loadQuestion(int index, Question &question)
{
    m_lastError = NoError;
    if (index < 0 || index >= count()) {
        m_lastError = IndexOutOfRange;
        return;
    }
    if (m_clearTempBeforeLoad && !m_tempDir.empty())
        clearDirectory(m_tempDir);
    const std::string &name = m_questFiles[static_cast<std::size_t>(index)];
    const ZipExtractReport report = extract({name});
    if (report.written == 0) {
        if (m_lastError == NoError)
            m_lastError = NotExtracted;
        return;
    }
    if (!readQuestionFile(writtenFile(report, name), question))
        m_lastError = BadQuestionFile;
    removeWritten(report);

    if (!m_loadAttachments)
        return;
    std::vector<std::string *> names{&question.AttachFile};
    for (Variant &v : question.Answers)
        names.push_back(&v.AttachFile);
    std::vector<std::string> patterns;
    for (const std::string *n : names)
        patterns.push_back(*n);
    const ZipExtractReport attachments = extract(patterns);
    for (std::string *n : names) {
        if (*n == kNoAttachment)
            continue;
        // The file as it was written: an entry whose name differs in letter case only is found
        // by its own name on a case-sensitive file system.
        std::string path = m_tempDir + insideFolder(*n);
        for (const std::string &f : attachments.files)
            if (f.size() == n->size() && upperCp1251(f) == upperCp1251(*n))
                path = m_tempDir + f;
        *n = path;
    }
}

std::string TestArchive::readInfo(std::string_view key, std::string_view def)
{
    const ZipExtractReport report = extract({std::string(kInfoName)});
    if (report.written == 0)
        return std::string(def);
    const std::string value = readIniValue(writtenFile(report, kInfoName), kInfoSection, key, def);
    removeWritten(report);
    return value;
}

bool TestArchive::writeInfo(std::string_view key, std::string_view value)
{
    if (m_tempDir.empty() || !m_zip.isOpen())
        return false;
    const ZipExtractReport report = extract({std::string(kInfoName)});
    // An INFO.SYS that is there but could not be read (a wrong password, damage) is never
    // replaced by one holding only this key.
    if (report.written == 0 && m_zip.findEntry(kInfoName) >= 0) {
        removeWritten(report);
        return false;
    }
    const int existing = m_zip.findEntry(kInfoName);
    const std::string entryName = existing >= 0 ? m_zip.entries()[static_cast<std::size_t>(existing)].name
                                                : std::string(kInfoName);
    const std::string path = report.written ? writtenFile(report, kInfoName) : m_tempDir + entryName;
    bool result = writeIniValue(path, kInfoSection, key, value);
    if (result)
        result = m_zip.replaceOrAdd({entryName, path, {}}, m_packLevel).ok();
    removeWritten(report);
    ::unlink(path.c_str());
    return result;
}

int TestArchive::lastQuest()
{
    return parseWholeNumber(readInfo("LastQuest", "0")).value_or(-1);
}

void TestArchive::setLastQuest(int index)
{
    writeInfo("LastQuest", std::to_string(index));
}

} // namespace quizrun
