#pragma once
// The test archive of a package: the question list, questions with their attachments, the
// settings file INFO.SYS and the test's name (the archive comment).
//
// INDEX.SYS, INFO.SYS and question files are read into memory with the size limits of
// package/limits.h; only attachments are written into a private temporary folder, where they
// stay until the folder is emptied (before the next question when clearTempBeforeLoad is on, and
// when the object is destroyed). INFO.SYS is rewritten in memory and put back into the archive
// file in place of the old entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/file_utils.h"
#include "package/question.h"
#include "package/result.h"
#include "package/zip_archive.h"
#include "package/zip_source.h"

namespace quizrun {

inline constexpr std::string_view kPasswordPrefix = "DontTellMe";

enum class ArchiveError : int {
    NotExtracted = 2,    // INDEX.SYS or a question file is missing or could not be read
    BadDirectory = 3,    // no archive, not a test archive, damaged directory; nothing is open
    IndexOutOfRange = 4, // loadQuestion with an index outside 0 .. count() - 1
    BadPassword = 5,     // the password does not fit the entry
    BadQuestionFile = 7, // the question file is cut off
    TooLarge = 8,        // an entry or an INDEX.SYS line is larger than its format allows
    WriteFailed = 10,    // INFO.SYS could not be put back into the archive file
};
constexpr ErrorDomain errorDomain(ArchiveError) { return ErrorDomain::Archive; }

// The number the stored format's LastError field would hold for an error of openTest or
// loadQuestion: 2, 3, 4, 5 or 7. Codes that have no number of their own count as 2 (an entry
// not extracted: absent or refused by a check).
std::uint8_t archiveLastError(const Error &error);
// 0 for success.
std::uint8_t archiveLastError(const Status &status);

// An attachment named by a question or a variant.
struct Attachment
{
    std::string path;             // the extracted file; empty when there is none or it failed
    std::optional<Error> failure; // why a named attachment is not there (missing, damaged, ...)
};

struct LoadedQuestion
{
    Question question;                          // exactly as stored (AttachFile is the stored name)
    Attachment attachment;                      // of the question
    std::vector<Attachment> variantAttachments; // one per question.Answers element, in order
};

class TestArchive
{
public:
    // With a private temporary folder of its own (mkdtemp under $TMPDIR, else /tmp).
    TestArchive();
    // With a private temporary folder made by mkdtemp inside root (the process's own folder).
    explicit TestArchive(const std::string &root);
    // Without a temporary folder, for tools that only read questions and INFO.SYS: an attachment
    // extracted through it fails with ArchiveError::NotExtracted.
    struct NoTempFolder
    {
    };
    explicit TestArchive(NoTempFolder);
    ~TestArchive();
    TestArchive(const TestArchive &) = delete;
    TestArchive &operator=(const TestArchive &) = delete;

    // Opens the archive with the password "DontTellMe" + passwordSuffix and reads INDEX.SYS and
    // "PackLevel" (an INFO.SYS that cannot be read gives level 0). On failure nothing is open.
    Status openTest(const std::string &archivePath, std::string_view passwordSuffix);
    // The same over any source (the archive read in place inside a package file). INFO.SYS cannot
    // be written back then: writeInfo and setLastQuest fail with ArchiveError::WriteFailed.
    Status openTest(std::unique_ptr<ZipSource> source, std::string_view passwordSuffix);
    int count() const { return static_cast<int>(m_questFiles.size()); }
    // The question files in run order, each once (a name listed again keeps its first place).
    const std::vector<std::string> &questFiles() const { return m_questFiles; }
    // The lines of INDEX.SYS as stored, repeats included: questFiles() is made from them.
    const std::vector<std::string> &indexLines() const { return m_indexLines; }
    // The open archive, for tools that read every entry (the attachments among them).
    const ZipArchive &archive() const { return m_zip; }

    // Reads question index. With loadAttachments() the attachments are extracted into
    // tempDir(); their paths are valid until the next loadQuestion (with clearTempBeforeLoad)
    // or the object's end.
    Result<LoadedQuestion> loadQuestion(int index);
    // Extracts the attachment stored as `stored` into tempDir() ("NONONONO.NON" gives an empty
    // Attachment). Only reads the archive: it may run on another thread while this thread leaves
    // the archive alone (no loadQuestion, setLastQuest or writeInfo meanwhile). progress may stop it.
    Attachment extractAttachment(const std::string &stored, const Progress &progress = {}) const;
    std::string testName() const { return m_zip.comment(); }

    // "LastQuest" of INFO.SYS: 0 when INFO.SYS or the key is missing, -1 when the value is not
    // a whole number; an error when INFO.SYS is there but cannot be read.
    Result<int> lastQuest();
    // Writes "LastQuest" as a decimal number.
    [[nodiscard]] Status setLastQuest(int index);
    // A value of section MAIN of INFO.SYS; def when INFO.SYS or the key is missing.
    Result<std::string> readInfo(std::string_view key, std::string_view def);
    // The same, with nothing when INFO.SYS or the key is missing.
    Result<std::optional<std::string>> readInfo(std::string_view key);
    // Writes a value of section MAIN; an archive without INFO.SYS gains one. An INFO.SYS that is
    // there but cannot be read is never replaced.
    [[nodiscard]] Status writeInfo(std::string_view key, std::string_view value);

    // Ends in "/"; empty when no folder could be made.
    const std::string &tempDir() const { return m_tempDir; }
    int packLevel() const { return m_packLevel; }
    bool clearTempBeforeLoad() const { return m_clearTempBeforeLoad; }
    void setClearTempBeforeLoad(bool on) { m_clearTempBeforeLoad = on; }
    bool loadAttachments() const { return m_loadAttachments; }
    void setLoadAttachments(bool on) { m_loadAttachments = on; }

private:
    // The entry's bytes in memory, refused when it declares more than maxSize.
    Result<std::string> readSmallEntry(std::size_t index, std::size_t maxSize) const;
    // INFO.SYS as text; nothing when the archive has none.
    Result<std::optional<std::string>> readInfoText() const;
    // Reads INDEX.SYS and PackLevel of the archive m_zip has just opened; closes it on failure.
    Status readIndex();

    std::optional<TempFolder> m_ownFolder;
    std::string m_tempDir;
    ZipArchive m_zip{kTestArchiveSignatures};
    std::vector<std::string> m_questFiles;
    std::vector<std::string> m_indexLines;
    int m_packLevel = 6;
    bool m_clearTempBeforeLoad = false;
    bool m_loadAttachments = false;
};

// A whole decimal number with an optional sign and surrounding spaces, as the profile values
// are compared; nothing when the text is anything else or out of the int range.
std::optional<int> parseWholeNumber(std::string_view text);

// The compression levels INFO.SYS's "PackLevel" may name: 0 stored, 1..9 deflate.
inline constexpr int kMinPackLevel = 0;
inline constexpr int kMaxPackLevel = 9;
// The level the runner uses for a stored "PackLevel" text: a whole number clamped to 0..9; a
// missing value or one that is not a whole number counts as 0 (stored).
int packLevelOf(const std::optional<std::string> &stored);

} // namespace quizrun
