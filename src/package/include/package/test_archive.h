#pragma once
// The test archive of a package: the question list, questions with their attachments, the
// settings file INFO.SYS and the test's name (the archive comment). Entries are extracted into
// a private temporary folder; INDEX.SYS, INFO.SYS and question files are deleted there as soon
// as they are read, attachments stay until the folder is emptied.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/file_utils.h"
#include "package/question.h"
#include "package/zip_archive.h"

namespace quizrun {

inline constexpr std::string_view kPasswordPrefix = "DontTellMe";

class TestArchive
{
public:
    // Codes of lastError().
    enum : std::uint8_t {
        NoError = 0,
        NotExtracted = 2,    // INDEX.SYS or a question file not extracted, or INDEX.SYS unreadable
        BadDirectory = 3,    // no archive, not a test archive, damaged directory
        IndexOutOfRange = 4, // loadQuestion with an index outside 0 .. count() - 1
        BadPassword = 5,     // the password did not fit an entry
        BadQuestionFile = 7, // the question file is cut off
    };

    // With a private temporary folder of its own (mkdtemp under $TMPDIR, else /tmp).
    TestArchive();
    // With a private temporary folder made by mkdtemp inside root (the process's own folder).
    explicit TestArchive(const std::string &root);
    ~TestArchive();
    TestArchive(const TestArchive &) = delete;
    TestArchive &operator=(const TestArchive &) = delete;

    // Opens the archive with the password "DontTellMe" + passwordSuffix and reads INDEX.SYS.
    bool openTest(const std::string &archivePath, std::string_view passwordSuffix);
    int count() const { return static_cast<int>(m_questFiles.size()); }
    const std::vector<std::string> &questFiles() const { return m_questFiles; }
    // Extracts and reads question index; the outcome is in lastError().
    void loadQuestion(int index, Question &question);
    std::string testName() const { return m_zip.comment(); }
    // "LastQuest" of INFO.SYS; 0 when missing, -1 when it is not a whole number.
    int lastQuest();
    void setLastQuest(int index);
    std::string readInfo(std::string_view key, std::string_view def);
    bool writeInfo(std::string_view key, std::string_view value);

    std::uint8_t lastError() const { return m_lastError; }
    // Ends in "/"; empty when no folder could be made.
    const std::string &tempDir() const { return m_tempDir; }
    int packLevel() const { return m_packLevel; }
    bool clearTempBeforeLoad() const { return m_clearTempBeforeLoad; }
    void setClearTempBeforeLoad(bool on) { m_clearTempBeforeLoad = on; }
    bool loadAttachments() const { return m_loadAttachments; }
    void setLoadAttachments(bool on) { m_loadAttachments = on; }

private:
    ZipExtractReport extract(const std::vector<std::string> &names);
    // The file written for an entry requested as name: the written name equal to it without
    // regard to letter case, else the first written.
    std::string writtenFile(const ZipExtractReport &report, std::string_view name) const;
    void removeWritten(const ZipExtractReport &report) const;

    std::optional<TempFolder> m_ownFolder;
    std::string m_tempDir;
    ZipArchive m_zip{kTestArchiveSignatures};
    std::vector<std::string> m_questFiles;
    std::uint8_t m_lastError = NoError;
    int m_packLevel = 6;
    bool m_clearTempBeforeLoad = false;
    bool m_loadAttachments = false;
};

// A whole decimal number with an optional sign and surrounding spaces, as the profile values
// are compared; nothing when the text is anything else or out of the int range.
std::optional<int> parseWholeNumber(std::string_view text);

} // namespace quizrun
