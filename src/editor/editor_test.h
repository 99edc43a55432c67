#pragma once
// The test as the editor holds it: the test.json model with every text in UTF-8 (line breaks in
// the stored "/n" form), and each attachment named by the file it is read from. Opening, saving,
// building and the conversion to the stored Windows-1251 form. No widgets.

#include "package_ops.h"
#include "test_source.h"

#include "package/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quizedit {

struct EditorTest
{
    // Texts (name, settings' texts, questions' and variants' texts) are UTF-8; entry names and
    // everything else as test.json stores them. attachments: entry name -> absolute file path.
    quizpack::TestSource source;

    bool operator==(const EditorTest &other) const;
};

// A fresh test: one single-choice question with two variants, the documented defaults.
EditorTest newTest();

// Converts stored Windows-1251 texts to UTF-8 (attachment paths are left as they are).
EditorTest fromStored(quizpack::TestSource stored);

// A character Windows-1251 lacks, found while converting.
struct Replacement
{
    int question = -1; // -1: a text of the settings or the name
    int variant = -1;
    std::string field;  // "Text", "name", "TestInfo", ...
    char32_t codePoint = 0;
    std::string written; // what stands in for it: a look-alike or "?"
};

// The stored form: texts in Windows-1251, characters it lacks replaced as the import replaces
// them (a few by ASCII look-alikes, the rest by "?"), each noted in replacements when given.
quizpack::TestSource toStored(const EditorTest &test, std::vector<Replacement> *replacements = nullptr);

// The stored form of one UTF-8 text; empty replacement list when nothing was replaced.
std::string storedText(const std::string &utf8, std::vector<std::pair<char32_t, std::string>> *replaced = nullptr);

// Display text <-> stored text: "\n" of an editor field is the stored "/n".
std::string toStoredBreaks(const std::string &shown);
std::string toShownBreaks(const std::string &stored);

// The attachment entry of a file chosen by the teacher: a 12-byte 8.3 name whose extension
// keeps the kind ("PIC00001.JPG"), unused by the test. Empty when the extension has no kind.
std::string newAttachmentEntry(const EditorTest &test, const std::string &filePath);
// The next unused question file name "Q0000001.QST".
std::string newQuestionFile(const EditorTest &test);
// The path an attachment entry is read from; empty when the test has none for it.
std::string attachmentPath(const EditorTest &test, const std::string &entry);
// Drops attachment entries no question or variant uses any more.
void dropUnusedAttachments(EditorTest &test);

// What an opening brings with it besides the test.
struct Opened
{
    EditorTest test;
    std::vector<std::string> notes; // UTF-8: import notes, values read differently from how stored
    std::string kind;               // "folder", "package", "import"
};

// A test folder: DIR/test.json (or the file test.json itself) and its attachments.
quizrun::Result<Opened> openFolder(const std::string &path);

// A package (a program with a test appended, or a bare block). Its attachments are unpacked into
// workDir, which must exist and stay while the test is edited. passwordSuffix replaces the one
// the package stores when given. A wrong password fails with ArchiveError::BadPassword.
quizrun::Result<Opened> openPackage(const std::string &file, const std::string &workDir,
                                    const std::optional<std::string> &passwordSuffix = std::nullopt);

// A GIFT, Aiken or Moodle XML file, through the import of quizpack; pictures go into workDir.
quizrun::Result<Opened> importQuestions(const std::string &file, const std::string &workDir);

// Opens a file or folder by what it is: a folder or test.json, a package, else an import.
quizrun::Result<Opened> openAny(const std::string &path, const std::string &workDir,
                                const std::optional<std::string> &passwordSuffix = std::nullopt);

// True when the file starts like a package or a program (an ELF or MZ header) or ends in a block.
bool looksLikePackage(const std::string &path);

// Writes DIR/test.json and DIR/files/<ENTRY> as `quizpack unpack` writes them; nothing is left
// behind on failure.
quizrun::Status saveFolder(const EditorTest &test, const std::string &dir, const quizpack::Progress &progress = {});

// Builds the package OUT (with the runner appended in front when given) from the test, through
// a folder saved in workDir.
quizrun::Status buildTest(const EditorTest &test, const std::string &out, const std::optional<std::string> &runner,
                          const std::string &workDir, const quizpack::Progress &progress = {});

// The JSON of the test as saved (attachments by absolute path): the autosave form.
std::string autosaveJson(const EditorTest &test);
quizrun::Result<EditorTest> fromAutosaveJson(const std::string &json);

} // namespace quizedit
