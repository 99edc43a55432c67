/*
 * Opens a password-protected zip test archive, reads the question list in INDEX.SYS and the MAIN
 * settings in INFO.SYS, and loads questions with their attachments. openTest resets all state,
 * sets the password (a fixed prefix plus the caller's suffix) and opens the zip. readIndex then
 * removes repeated question names and takes the pack level from INFO.SYS. loadQuestion, readInfo
 * and writeInfo work on the archive opened last. Attachments are extracted into a temporary
 * folder. That folder is either owned by a TempFolder or made under a given root and removed by
 * the destructor. Zip-layer errors are turned into archive errors, and archiveLastError folds
 * these into a single byte.
 */
#include "package/test_archive.h"

#include "package/cp1251.h"

#include "package/ini.h"
#include "package/limits.h"
#include "package/question_file.h"

#include <algorithm>
#include <set>
#include <climits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

namespace {

constexpr std::string_view kIndexName = "INDEX.SYS";
constexpr std::string_view kInfoName = "INFO.SYS";
constexpr std::string_view kInfoSection = "MAIN";

Error archiveError(ArchiveError code, std::string detail)
{
    return makeError(code, std::move(detail));
}

// An error of reading entry name, in the archive's terms: a wrong password stays one, a size
// over the limit is TooLarge, everything else means the entry could not be extracted.
Error entryError(const Error &zip, std::string_view name)
{
    // The zip layer's detail usually names the entry already.
    const std::string prefix = std::string(name) + ": ";
    // Avoids naming the entry twice. For example, "Q1.DAT: bad CRC" is kept as it is, while "bad
    // CRC" becomes "Q1.DAT: bad CRC".
    std::string detail = zip.detail.starts_with(prefix) ? zip.detail : prefix + zip.detail;
    if (zip.is(ZipError::BadPassword))
        return archiveError(ArchiveError::BadPassword, std::move(detail));
    if (zip.is(ZipError::TooLarge))
        return archiveError(ArchiveError::TooLarge, std::move(detail));
    return archiveError(ArchiveError::NotExtracted, std::move(detail));
}

} // namespace

// Four archive codes keep their own value. All other archive codes, errors from other domains, and
// zip errors other than a bad password become NotExtracted.
std::uint8_t archiveLastError(const Error &error)
{
    if (error.domain == ErrorDomain::Archive) {
        switch (static_cast<ArchiveError>(error.code)) {
        case ArchiveError::BadDirectory:
        case ArchiveError::IndexOutOfRange:
        case ArchiveError::BadPassword:
        case ArchiveError::BadQuestionFile:
            return static_cast<std::uint8_t>(error.code);
        default:
            return static_cast<std::uint8_t>(ArchiveError::NotExtracted);
        }
    }
    if (error.is(ZipError::BadPassword))
        return static_cast<std::uint8_t>(ArchiveError::BadPassword);
    return static_cast<std::uint8_t>(ArchiveError::NotExtracted);
}

std::uint8_t archiveLastError(const Status &status)
{
    // Success maps to 0.
    return status ? 0 : archiveLastError(status.error());
}

// Accepts optional spaces or tabs around an optional sign and decimal digits only. For example, "
// -12 " gives -12, while "", "-" and "12a" give nullopt.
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
        // Stopping once past INT_MAX+1 keeps the long long from overflowing, yet still lets
        // "-2147483648" parse.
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
    // If no TempFolder can be made, m_tempDir stays empty and every attachment fails with
    // NotExtracted.
    if (made) {
        m_ownFolder.emplace(std::move(*made));
        m_tempDir = m_ownFolder->path();
    }
}

TestArchive::TestArchive(const std::string &root)
{
    std::string templ = includeTrailingSlash(root) + "test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place. The folder is made owner-only, and the stored path
    // ends in '/', which the destructor strips again. An empty root makes no folder.
    if (!root.empty() && ::mkdtemp(templ.data())) {
        ::chmod(templ.c_str(), 0700);
        m_tempDir = templ + "/";
    }
}

TestArchive::TestArchive(NoTempFolder) {}

TestArchive::~TestArchive()
{
    // The zip is closed before the folder it extracted into is removed.
    m_zip.close();
    // An own TempFolder removes itself; a folder made inside root is removed here.
    if (!m_ownFolder && !m_tempDir.empty())
        removeDirectoryTree(m_tempDir.substr(0, m_tempDir.size() - 1));
}

Result<std::string> TestArchive::readSmallEntry(std::size_t index, std::size_t maxSize) const
{
    const ZipEntry &e = m_zip.entries()[index];
    // The declared size is checked before anything is read, and the same limit is passed on to the
    // read itself. index must name an existing entry.
    if (e.uncompressedSize > maxSize)
        return archiveError(ArchiveError::TooLarge, e.name + " declares " + std::to_string(e.uncompressedSize) +
                                                        " bytes, at most " + std::to_string(maxSize) + " are accepted");
    auto text = m_zip.readEntryToString(index, maxSize);
    if (!text)
        return entryError(text.error(), e.name);
    return std::move(*text);
}

Status TestArchive::openTest(const std::string &archivePath, std::string_view passwordSuffix)
{
    // Clearing before opening means a failed open leaves no questions from the previous archive.
    // Any failure to open is reported as BadDirectory.
    m_questFiles.clear();
    m_indexLines.clear();
    m_packLevel = 0;
    m_zip.setPassword(std::string(kPasswordPrefix) + std::string(passwordSuffix));
    if (auto st = m_zip.open(archivePath); !st)
        return archiveError(ArchiveError::BadDirectory, st.error().detail);
    return readIndex();
}

Status TestArchive::openTest(std::unique_ptr<ZipSource> source, std::string_view passwordSuffix)
{
    m_questFiles.clear();
    m_indexLines.clear();
    m_packLevel = 0;
    m_zip.setPassword(std::string(kPasswordPrefix) + std::string(passwordSuffix));
    if (auto st = m_zip.open(std::move(source)); !st)
        return archiveError(ArchiveError::BadDirectory, st.error().detail);
    return readIndex();
}

Status TestArchive::readIndex()
{
    // On any failure the zip is closed and both lists are cleared, so a half-read archive shows
    // zero questions and readInfoText reports that no archive is open.
    auto fail = [&](Error err) -> Status {
        m_zip.close();
        m_questFiles.clear();
        m_indexLines.clear();
        return err;
    };
    const int index = m_zip.findEntry(kIndexName);
    if (index < 0)
        return fail(archiveError(ArchiveError::NotExtracted, "the archive has no INDEX.SYS"));
    auto text = readSmallEntry(static_cast<std::size_t>(index), limits::kMaxIndexSize);
    if (!text)
        return fail(text.error());
    m_indexLines = parseIndex(*text);
    // A question file listed again is the same question: it is kept once, at its first place, so
    // that a run never asks it twice and a short INDEX.SYS cannot make the runner read one large
    // file hundreds of times.
    std::set<std::string> seen;
    // Names are compared after upperCp1251, so "q1.dat" and "Q1.DAT" count as one question.
    // m_indexLines still keeps every line as read.
    for (const std::string &name : m_indexLines)
        if (seen.insert(upperCp1251(name)).second)
            m_questFiles.push_back(name);
    // A level that is not a whole number counts as 0 (stored); levels beyond 0..9 are clamped. An
    // INFO.SYS that cannot be read leaves level 0; writing it is refused later anyway.
    const auto level = readInfo("PackLevel", "0");
    m_packLevel = packLevelOf(level ? std::optional<std::string>(*level) : std::nullopt);
    return Ok{};
}

int packLevelOf(const std::optional<std::string> &stored)
{
    const auto parsed = stored ? parseWholeNumber(*stored) : std::nullopt;
    // A stored "12" is clamped to kMaxPackLevel. A missing value or text such as "x" gives
    // kMinPackLevel.
    return parsed ? std::clamp(*parsed, kMinPackLevel, kMaxPackLevel) : kMinPackLevel;
}

Result<LoadedQuestion> TestArchive::loadQuestion(int index)
{
    // index counts the questions after repeats were removed, not the lines of INDEX.SYS.
    if (index < 0 || index >= count())
        return archiveError(ArchiveError::IndexOutOfRange, "question " + std::to_string(index) + " of " +
                                                               std::to_string(count()) + " does not exist");
    const std::string &name = m_questFiles[static_cast<std::size_t>(index)];
    if (name.size() > limits::kMaxIndexLine)
        return archiveError(ArchiveError::TooLarge, "line " + std::to_string(index + 1) + " of INDEX.SYS has " +
                                                        std::to_string(name.size()) + " bytes, at most " +
                                                        std::to_string(limits::kMaxIndexLine) + " name a question file");
    // When enabled, the files left by the previous question are removed before this one's
    // attachments are written.
    if (m_clearTempBeforeLoad && !m_tempDir.empty())
        clearDirectory(m_tempDir);
    const int entry = m_zip.findEntry(name);
    if (entry < 0)
        return archiveError(ArchiveError::NotExtracted, "the archive has no question file \"" + name + "\"");
    auto bytes = readSmallEntry(static_cast<std::size_t>(entry), limits::kMaxQuestionFileSize);
    if (!bytes)
        return bytes.error();
    LoadedQuestion loaded;
    if (!parseQuestion(asBytes(*bytes), loaded.question))
        return archiveError(ArchiveError::BadQuestionFile, name + " is cut off");
    // The raw question bytes are released before any attachment is extracted.
    bytes->clear();
    bytes->shrink_to_fit();
    // Sized to match the answers even when attachments are not loaded, so that variant k always
    // lines up with answer k.
    loaded.variantAttachments.resize(loaded.question.Answers.size());
    if (!m_loadAttachments)
        return loaded;

    // Every entry is extracted once per question, however often it is named. Entries whose bytes
    // overlap were refused when the archive was opened, so what one question writes stays within
    // the sizes of distinct entries.
    std::map<std::size_t, Attachment> done;
    // A missing name, or kNoAttachment, goes straight to extractAttachment, which returns an empty
    // or failed Attachment. The cache is keyed by entry index, so two spellings that find the same
    // entry share one extraction.
    auto attach = [&](const std::string &stored) -> Attachment {
        const int found = stored == kNoAttachment ? -1 : m_zip.findEntry(stored);
        if (found < 0)
            return extractAttachment(stored);
        const auto i = static_cast<std::size_t>(found);
        if (auto it = done.find(i); it != done.end())
            return it->second;
        return done[i] = extractAttachment(stored);
    };
    loaded.attachment = attach(loaded.question.AttachFile);
    for (std::size_t k = 0; k < loaded.question.Answers.size(); ++k)
        loaded.variantAttachments[k] = attach(loaded.question.Answers[k].AttachFile);
    return loaded;
}

// A failure is recorded in the Attachment rather than returned as an error. Cancellation is passed
// on unchanged, so callers can tell it apart from a damaged entry. The path joins the folder with
// the entry's name as stored in the zip.
Attachment TestArchive::extractAttachment(const std::string &stored, const Progress &progress) const
{
    if (stored == kNoAttachment)
        return {};
    const int found = m_zip.findEntry(stored);
    if (found < 0)
        return {{}, archiveError(ArchiveError::NotExtracted, "the archive has no attachment \"" + stored + "\"")};
    const auto i = static_cast<std::size_t>(found);
    const ZipEntry &e = m_zip.entries()[i];
    Attachment a;
    if (m_tempDir.empty())
        a.failure = archiveError(ArchiveError::NotExtracted, "no temporary folder for " + e.name);
    else if (auto st = m_zip.extractEntry(i, m_tempDir, progress); !st)
        a.failure = st.error().is(SystemError::Cancelled) ? st.error() : entryError(st.error(), e.name);
    else
        a.path = m_tempDir + e.name;
    return a;
}

// There are three outcomes: an error, nullopt when the archive has no INFO.SYS, or the file's
// text.
Result<std::optional<std::string>> TestArchive::readInfoText() const
{
    if (!m_zip.isOpen())
        return archiveError(ArchiveError::BadDirectory, "no test archive is open");
    const int index = m_zip.findEntry(kInfoName);
    if (index < 0)
        return std::optional<std::string>{};
    auto text = readSmallEntry(static_cast<std::size_t>(index), limits::kMaxInfoSize);
    if (!text)
        return text.error();
    return std::optional<std::string>{std::move(*text)};
}

// A missing INFO.SYS yields def. Otherwise iniRead applies def to a missing key.
Result<std::string> TestArchive::readInfo(std::string_view key, std::string_view def)
{
    auto text = readInfoText();
    if (!text)
        return text.error();
    if (!*text)
        return std::string(def);
    return iniRead(**text, kInfoSection, key, def);
}

// Yields nullopt both when INFO.SYS is missing and when the key is absent from it.
Result<std::optional<std::string>> TestArchive::readInfo(std::string_view key)
{
    auto text = readInfoText();
    if (!text)
        return text.error();
    if (!*text)
        return std::optional<std::string>{};
    return IniFile(**text).value(kInfoSection, key);
}

Status TestArchive::writeInfo(std::string_view key, std::string_view value)
{
    // An INFO.SYS that is there but could not be read (a wrong password, damage, too large) is
    // never replaced by one holding only this key.
    auto text = readInfoText();
    if (!text)
        return text.error();
    const int existing = m_zip.findEntry(kInfoName);
    ZipInput input;
    // An existing entry keeps its own spelling of the name. Without one, a new INFO.SYS is added,
    // stored at the archive's pack level.
    input.name = existing >= 0 ? m_zip.entries()[static_cast<std::size_t>(existing)].name : std::string(kInfoName);
    input.data = iniWrite(text->value_or(std::string()), kInfoSection, key, value);
    if (auto st = m_zip.replaceOrAdd(input, m_packLevel); !st)
        return archiveError(ArchiveError::WriteFailed, "INFO.SYS: " + st.error().detail);
    return Ok{};
}

Result<int> TestArchive::lastQuest()
{
    auto value = readInfo("LastQuest", "0");
    if (!value)
        return value.error();
    // A missing value counts as 0, a value that is not a whole number as -1, and read errors are
    // passed on.
    return parseWholeNumber(*value).value_or(-1);
}

Status TestArchive::setLastQuest(int index)
{
    return writeInfo("LastQuest", std::to_string(index));
}

} // namespace quizrun
