// The editor's model without widgets: opening and saving packages, folders and imported files,
// the stored form of texts, new names, the problems of a test and the autosave.

#include "editor_test.h"
#include "problems.h"

#include "import_cli.h"
#include "package_ops.h"

#include "package/cp1251.h"
#include "package/question_file.h"
#include "package/test_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quizedit;

namespace {

// Each TempDir makes its own uniquely named folder under the system temp folder and deletes it,
// with everything in it, when the object goes out of scope. Two tests, or two TempDirs in one
// test, never share files.
struct TempDir
{
    fs::path path;
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "quizedit-test-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable buffer;
        // data() of a non-const string gives one. The returned name is the created folder.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code e;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        fs::remove_all(path, e);
    }
    // Returns a string rather than a path, so tmp / "work" can go straight into the std::string
    // parameters of the code under test. The name may hold subfolders, as in tmp /
    // "saved/test.json".
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

void writeFile(const std::string &path, std::string_view bytes)
{
    // Parent folders are created first, so a caller can write "media/p.jpg" into a folder that
    // does not exist yet. Binary mode writes bytes such as 0x98 and lone 0x01 unchanged.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string &path)
{
    // Reads the whole file through its stream buffer in binary mode, so line ends come back
    // exactly as stored and files can be compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A test folder with every answer mode and every attachment kind, the flags and the fields a
// package can hold set to values other than their defaults, texts with line breaks, keyword
// separators and the byte 0x98.
void writeEveryKindFolder(const std::string &dir, const std::string &suffix)
{
    writeFile(dir + "/media/p.jpg", std::string("\xFF\xD8\xFF\xE0 not decoded here", 20));
    writeFile(dir + "/media/s.wav", "RIFF....WAVEfmt ");
    writeFile(dir + "/media/v.avi", "RIFF....AVI LIST");
    writeFile(dir + "/media/d.fme", "document one");
    writeFile(dir + "/media/o.ole", "document two");
    writeFile(dir + "/media/m.mid", "MThd");
    writeFile(dir + "/media/e.emf", std::string(44, '\x01'));
    // PasswordSuffix is spliced in between two raw strings. "/n" inside texts is the stored line
    // break and "¦" separates keyword alternatives. Each AttachFile names an entry of
    // "attachments", which maps it to a path relative to the folder. Values run down to -128, the
    // lowest value the int8 Value field can hold.
    writeFile(dir + "/test.json", R"({
  "name": "Каждый вид",
  "settings": {"TestInfo": "Строка 1/nСтрока 2", "OtherInfoCaption": "Класс", "MaxMark": 100,
    "QuestionFontSize": 16, "AnswerFontSize": 11, "AnimationSteps": 0, "ShowMark": true,
    "PasswordSuffix": ")" + suffix + R"(", "TimeLimit": 600, "WholeTestLimit": true, "NoLimitForInput": true,
    "QuestionCount": 4, "SequentialOrder": true, "KeepAnswerOrder": true, "RightAnswerTime": -1, "SkipCount": 3},
  "info": {"PackLevel": 9, "LastQuest": 2},
  "questions": [
    {"file": "Q5JWIN_R.QST", "AnswerMode": 0, "Priority": -3, "OwnTimeLimit": 300, "Text": "Один/nдва \u0098",
     "AttachFile": "PIC00001.JPG",
     "AttachInfo": {"Reserved7": true, "Reserved6": true, "AutoPlay": false, "Reserved4": true, "ReplaceText": false,
                    "InPopup": false, "FitMode": 2, "Width": 320, "Height": 240},
     "Answers": [{"Value": 0, "Text": "а"}, {"Value": 5, "Text": "б", "AttachFile": "EMF00001.EMF",
                  "AttachInfo": {"InPopup": true, "ReplaceText": true, "Width": 10, "Height": 20}},
                 {"Value": -128, "Text": "в"}]},
    {"file": "Q0000002.QST", "AnswerMode": 1, "Priority": 2, "Text": "Столица?", "AttachFile": "SND00001.WAV",
     "AttachInfo": {"AutoPlay": true},
     "Answers": [{"Value": 1, "Text": "Москв¦Moscow"}, {"Value": -1, "Text": "Киев"}]},
    {"file": "Q0000003.QST", "AnswerMode": 2, "Text": "Чётные", "AttachFile": "VID00001.AVI",
     "AttachInfo": {"FitMode": 1},
     "Answers": [{"Value": 50, "Text": "2", "AttachFile": "MID00001.MID", "AttachInfo": {"AutoPlay": true}},
                 {"Value": 50, "Text": "4"}, {"Value": -10, "Text": "5"}]},
    {"file": "Q0000004.QST", "AnswerMode": 3, "Text": "По порядку", "AttachFile": "DOC00001.FME",
     "Answers": [{"Value": 1, "Text": "раз"}, {"Value": 2, "Text": "два"}, {"Value": 2, "Text": "три",
                  "AttachFile": "DOC00002.OLE"}]}
  ],
  "attachments": {"PIC00001.JPG": "media/p.jpg", "SND00001.WAV": "media/s.wav", "VID00001.AVI": "media/v.avi",
                  "DOC00001.FME": "media/d.fme", "DOC00002.OLE": "media/o.ole", "MID00001.MID": "media/m.mid",
                  "EMF00001.EMF": "media/e.emf"}
})");
}

// Inspects a built package, expects it to open with no problems and returns its source as JSON, so
// that two packages can be compared as strings. On failure the EXPECT marks the test failed and an
// empty string is returned.
std::string inspected(const std::string &package)
{
    auto ins = quizpack::inspectPackage(package);
    // The conditional reads error() only when inspection failed; on success the message is empty.
    EXPECT_TRUE(ins) << (ins ? "" : ins.error().detail);
    if (!ins)
        return {};
    EXPECT_TRUE(ins->problems.empty());
    return quizpack::toJson(ins->source);
}

// Opens a package in the editor, saves it as a folder and builds that folder again: the rebuilt
// package holds the same questions (every field, the question files' bytes) and the same
// attachments (by SHA-256), and the folder is byte for byte the one `quizpack unpack` writes.
void expectRoundTrip(const std::string &package)
{
    TempDir tmp;
    // openPackage needs an existing work folder to extract into.
    fs::create_directories(tmp / "work");
    auto opened = openPackage(package, tmp / "work");
    ASSERT_TRUE(opened) << opened.error().detail;
    ASSERT_TRUE(saveFolder(opened->test, tmp / "saved"));
    // The package is also unpacked by the quizpack library, so the editor's saved folder can be
    // checked against what the command-line tool writes for the same package.
    ASSERT_TRUE(quizpack::unpackPackage(package, tmp / "unpacked"));
    EXPECT_EQ(readFile(tmp / "saved/test.json"), readFile(tmp / "unpacked/test.json"));
    // Only files the unpacker wrote are looked up in the saved folder; each must exist there with
    // the same bytes. Extra files in the saved folder are not checked.
    for (const auto &entry : fs::directory_iterator(tmp / "unpacked/files"))
        EXPECT_EQ(readFile(entry.path().string()), readFile(tmp / ("saved/files/" + entry.path().filename().string())))
            << entry.path();

    ASSERT_TRUE(quizpack::buildPackage(tmp / "saved", tmp / "again", std::nullopt));
    // Comparing the two sources as JSON covers settings, info, question order and attachments in
    // one check.
    EXPECT_EQ(inspected(package), inspected(tmp / "again"));
    auto before = quizpack::inspectPackage(package);
    auto after = quizpack::inspectPackage(tmp / "again");
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->source.questions.size(), after->source.questions.size());
    for (std::size_t i = 0; i < before->source.questions.size(); ++i) {
        EXPECT_EQ(before->source.questions[i].file, after->source.questions[i].file);
        // Each question is also serialized to its question-file bytes; both results are
        // dereferenced, so serialization is expected to succeed for both.
        EXPECT_EQ(*quizrun::serializeQuestion(before->source.questions[i].question),
                  *quizrun::serializeQuestion(after->source.questions[i].question))
            << "question " << i + 1;
    }
}

} // namespace

TEST(EditorRoundTrip, DemoPackage)
{
    TempDir tmp;
    // The demo folder named by QUIZEDIT_DEMO_DIR is built into a package first, because
    // expectRoundTrip starts from a package.
    ASSERT_TRUE(quizpack::buildPackage(QUIZEDIT_DEMO_DIR, tmp / "demo", std::nullopt));
    expectRoundTrip(tmp / "demo");
}

TEST(EditorRoundTrip, EveryModeAndAttachmentKindWithRunnerInFront)
{
    TempDir tmp;
    writeEveryKindFolder(tmp / "src", "Zq9");
    // 5000 bytes of 0x7F stand in front of the archive, so opening has to find the archive behind
    // a runner rather than at offset zero.
    writeFile(tmp / "runner", std::string(5000, '\x7F'));
    ASSERT_TRUE(quizpack::buildPackage(tmp / "src", tmp / "pkg", std::string(tmp / "runner")));
    expectRoundTrip(tmp / "pkg");
}

TEST(EditorRoundTrip, FolderOpensWithItsTextsAsUtf8AndSavesBack)
{
    TempDir tmp;
    writeEveryKindFolder(tmp / "src", "");
    // A folder opens without a work folder: its attachments are used where they lie.
    auto opened = openFolder(tmp / "src");
    ASSERT_TRUE(opened) << opened.error().detail;
    const auto &q = opened->test.source.questions;
    ASSERT_EQ(q.size(), 4u);
    // Texts opened from a folder keep "/n" and U+0098 as written; the model holds the stored break
    // form.
    EXPECT_EQ(q[0].question.Text, "Один/nдва \u0098");
    EXPECT_EQ(q[1].question.Answers[0].Text, "Москв¦Moscow");
    EXPECT_EQ(opened->test.source.settings.TestInfo, "Строка 1/nСтрока 2");
    // Attachment paths relative to the folder are resolved to absolute ones, so they stay valid
    // wherever the test is saved.
    EXPECT_TRUE(fs::path(attachmentPath(opened->test, "PIC00001.JPG")).is_absolute());
    ASSERT_TRUE(saveFolder(opened->test, tmp / "saved"));
    auto again = openFolder(tmp / "saved");
    ASSERT_TRUE(again);
    // The same test, the attachments read from other places with the same bytes.
    auto withoutPaths = [](EditorTest t) {
        for (auto &[entry, path] : t.source.attachments)
            path = readFile(path);
        return t;
    };
    EXPECT_TRUE(withoutPaths(again->test) == withoutPaths(opened->test));
    // Saving copies each attachment under files/ with its entry name as the file name.
    EXPECT_EQ(readFile(tmp / "saved/files/PIC00001.JPG"), readFile(tmp / "src/media/p.jpg"));
}

TEST(EditorRoundTrip, ImportedFileSavesAsQuizpackImportWrites)
{
    TempDir tmp;
    // Three questions: one with a single right answer and two wrong ones, one with two accepted
    // answers and one with percentage weights, 50, 50 and -50.
    writeFile(tmp / "q.gift", "::Столица:: Столица России? {=Москва ~Киев ~Минск}\n\n"
                              "Столица Франции одним словом? {=Париж =Paris}\n\n"
                              "Выберите чётные {~%50%2 ~%50%4 ~%-50%5}\n");
    fs::create_directories(tmp / "work");
    auto opened = importQuestions(tmp / "q.gift", tmp / "work");
    ASSERT_TRUE(opened) << opened.error().detail;
    EXPECT_EQ(opened->kind, "import");
    EXPECT_EQ(opened->test.source.questions.size(), 3u);
    // An import reports notes, here at least a summary.
    EXPECT_FALSE(opened->notes.empty()); // the summary line at least
    ASSERT_TRUE(saveFolder(opened->test, tmp / "saved"));
    std::vector<std::string> messages;
    // The command-line import gets the same file and an output folder; its messages are collected
    // and dropped, and 0 means success.
    ASSERT_EQ(quizpack::importCommand({tmp / "q.gift", "-o", tmp / "cli"},
                                      [&](const std::string &m) { messages.push_back(m); }),
              0);
    // The editor's import followed by a save has to give the same test.json byte for byte as the
    // command.
    EXPECT_EQ(readFile(tmp / "saved/test.json"), readFile(tmp / "cli/test.json"));
    // And the saved folder builds.
    EXPECT_TRUE(quizpack::buildPackage(tmp / "saved", tmp / "pkg", std::nullopt));
}

TEST(EditorOpen, RefusalsAreErrorsWithADetail)
{
    TempDir tmp;
    // A test.json with one question whose AnswerMode is 9, outside the modes 0 to 3 used elsewhere
    // here.
    writeFile(tmp / "bad/test.json", "{\"questions\": [{\"AnswerMode\": 9}]}");
    writeFile(tmp / "empty.txt", "");
    fs::create_directories(tmp / "work");
    // Three different refusals: a folder with a bad test, a path that does not exist and an empty
    // file. Each has to fail with a non-empty message.
    for (const std::string &path : {tmp / "bad", tmp / "missing", tmp / "empty.txt"}) {
        auto opened = openAny(path, tmp / "work");
        ASSERT_FALSE(opened) << path;
        EXPECT_FALSE(opened.error().detail.empty()) << path;
    }
}

TEST(EditorOpen, PackageWhoseStoredSuffixDoesNotFitAsksForThePassword)
{
    TempDir tmp;
    writeEveryKindFolder(tmp / "src", "Q7zW");
    ASSERT_TRUE(quizpack::buildPackage(tmp / "src", tmp / "pkg", std::nullopt));
    // The settings store another suffix of the same length than the archive was encrypted with.
    std::string bytes = readFile(tmp / "pkg");
    // The last occurrence of the suffix is replaced by four other bytes; the package keeps its
    // length, so no offset inside it moves.
    const std::size_t at = bytes.rfind("Q7zW");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "XXXX");
    writeFile(tmp / "pkg", bytes);
    fs::create_directories(tmp / "work");

    // With no suffix given, the stored one, now XXXX, is tried and rejected as a bad password
    // rather than as a broken file.
    auto wrong = openAny(tmp / "pkg", tmp / "work");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is(quizrun::ArchiveError::BadPassword)) << wrong.error().detail;
    // Passing the suffix the archive was encrypted with opens it, and the opened test takes that
    // suffix over the stored one.
    auto right = openAny(tmp / "pkg", tmp / "work", std::string("Q7zW"));
    ASSERT_TRUE(right) << right.error().detail;
    // Saved and built again, the test carries the suffix that opens it.
    EXPECT_EQ(right->test.source.settings.PasswordSuffix, "Q7zW");
    ASSERT_TRUE(buildTest(right->test, tmp / "rebuilt", std::nullopt, tmp / "work"));
    // The rebuilt package opens without a suffix argument, so the suffix it stores is the one that
    // encrypts it.
    EXPECT_TRUE(openAny(tmp / "rebuilt", tmp / "work"));
}

TEST(EditorText, StoredFormKeepsEveryByteAndReplacesWhatWindows1251Lacks)
{
    struct Case
    {
        std::string utf8, stored;
        // How many characters Windows-1251 lacks were replaced: "≤" becomes the two bytes "<=" but
        // counts once, so "≤≤" counts 2.
        std::size_t replaced;
    } cases[] = {
        {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", 0},
        {"\u0098", "\x98", 0}, // the byte without a character survives
        {"a≤b", "a<=b", 1},
        {"π·2", "?\xB7" "2", 1},
        {"≤≤", "<=<=", 2},
        {"ёЁ¦", "\xB8\xA8\xA6", 0},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<char32_t, std::string>> replaced;
        EXPECT_EQ(storedText(c.utf8, &replaced), c.stored) << c.utf8;
        EXPECT_EQ(replaced.size(), c.replaced) << c.utf8;
        // Only texts with nothing replaced are converted back, since a replacement such as "?" for
        // "π" cannot be undone.
        if (c.replaced == 0) {
            EXPECT_EQ(quizrun::cp1251ToUtf8(storedText(c.utf8)), c.utf8);
        }
    }
}

TEST(EditorText, LineBreaksOfTheFieldsAreTheStoredSlashN)
{
    struct Case
    {
        std::string shown, stored;
    } cases[] = {
        {"a\nb", "a/nb"}, {"a\r\nb", "a/nb"}, {"a\rb", "a/nb"}, {"\n\n", "/n/n"}, {"a/b", "a/b"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toStoredBreaks(c.shown), c.stored) << c.shown;
    // Only cases whose shown form comes back unchanged are converted back: "a\r\nb" and "a\rb"
    // would come back as "a\nb".
    for (const auto &c : {cases[0], cases[3], cases[4]})
        EXPECT_EQ(toShownBreaks(c.stored), c.shown);
}

TEST(EditorNames, AttachmentEntriesKeepTheKindInAnEightThreeName)
{
    // A new test holds no attachments, so each entry below comes out with the counter 1.
    EditorTest test = newTest();
    struct Case
    {
        std::string file, entry;
    } cases[] = {
        {"/x/cat.jpeg", "A0000001.JPG"}, {"/x/Song.MIDI", "A0000001.MID"}, {"/x/film.mpeg", "A0000001.MPG"},
        {"/x/a.wav", "A0000001.WAV"},    {"/x/doc.fme", "A0000001.FME"},   {"/x/notes.txt", ""},
        {"/x/noext", ""},                {"/x/a.png", ""},
    };
    for (const auto &c : cases) {
        const std::string entry = newAttachmentEntry(test, c.file);
        EXPECT_EQ(entry, c.entry) << c.file;
        if (!entry.empty()) {
            EXPECT_EQ(entry.size(), 12u);
            EXPECT_NE(quizrun::attachKindOf(entry), quizrun::AttachNone);
        }
    }
    // With A0000001.JPG taken, the counter moves on to 2 even though the new file is of the same
    // kind.
    test.source.attachments.push_back({"A0000001.JPG", "/x/cat.jpeg"});
    EXPECT_EQ(newAttachmentEntry(test, "/y/dog.jpg"), "A0000002.JPG");
    EXPECT_EQ(newQuestionFile(test), "Q0000002.QST"); // the new test's question is Q0000001.QST
    EXPECT_TRUE(quizpack::isEntryName(newQuestionFile(test)));
}

TEST(EditorProblems, TableOfFaultyTests)
{
    TempDir tmp;
    writeFile(tmp / "big.wav", "RIFF");
    using Edit = std::function<void(EditorTest &)>;
    // Returns a reference into whichever test it is given, so each case's edit works on its own
    // copy.
    auto q0 = [](EditorTest &t) -> quizrun::Question & { return t.source.questions[0].question; };
    struct Case
    {
        const char *name;
        Edit edit;
        ProblemKind kind;
        // Indices start at 0; -1 means the problem belongs to the whole test or the whole question
        // rather than to a place in it.
        int question, variant;
    } cases[] = {
        {"no questions", [](EditorTest &t) { t.source.questions.clear(); }, ProblemKind::NoQuestions, -1, -1},
        {"no variants", [&](EditorTest &t) { q0(t).Answers.clear(); }, ProblemKind::NoVariants, 0, -1},
        {"single choice without a right one", [&](EditorTest &t) { q0(t).Answers[0].Value = 0; },
         ProblemKind::NoRightAnswer, 0, -1},
        {"multiple choice with only penalties",
         [&](EditorTest &t) {
             q0(t).AnswerMode = quizrun::MultipleChoice;
             q0(t).Answers[0].Value = -1;
         },
         ProblemKind::NoRightAnswer, 0, -1},
        {"keywords without a positive weight",
         [&](EditorTest &t) {
             q0(t).AnswerMode = quizrun::KeywordInput;
             q0(t).Answers[0].Value = 0;
             q0(t).Answers[0].Text = "ключ";
             q0(t).Answers[1].Text = "слово";
         },
         ProblemKind::NoRightAnswer, 0, -1},
        {"an empty keyword alternative",
         [&](EditorTest &t) {
             q0(t).AnswerMode = quizrun::KeywordInput;
             q0(t).Answers[0].Text = "Москв¦";
             // "Москв¦" ends with an empty alternative after the separator, reported on variant 0.
             // The second variant is popped, so no other keyword trips the check.
             q0(t).Answers.pop_back();
         },
         ProblemKind::EmptyKeyword, 0, 0},
        {"ordering where every place is the same",
         [&](EditorTest &t) {
             q0(t).AnswerMode = quizrun::Ordering;
             q0(t).Answers[0].Value = 1;
             q0(t).Answers[1].Value = 1;
         },
         ProblemKind::NoRightAnswer, 0, -1},
        {"two identical variants, case and spaces aside",
         [&](EditorTest &t) {
             // "Да" and " да " count as the same text once case and outer spaces are set aside;
             // the later variant, index 1, is the one reported.
             q0(t).Answers[0].Text = "Да";
             q0(t).Answers[1].Text = " да ";
         },
         ProblemKind::SameVariants, 0, 1},
        {"an attachment file that is gone",
         [&](EditorTest &t) {
             q0(t).AttachFile = "A0000001.JPG";
             t.source.attachments.push_back({"A0000001.JPG", tmp / "gone.jpg"});
         },
         ProblemKind::MissingAttachment, 0, -1},
        {"a variant attachment not in the list",
         [&](EditorTest &t) { q0(t).Answers[1].AttachFile = "A0000009.WAV"; }, ProblemKind::MissingAttachment, 0, 1},
        {"a character Windows-1251 lacks", [&](EditorTest &t) { q0(t).Answers[1].Text = "x ≠ y"; },
         ProblemKind::NotInCp1251, 0, 1},
        {"a caption longer than its length byte",
         [&](EditorTest &t) { t.source.settings.OtherInfoCaption = std::string(256, 'x'); }, ProblemKind::TooLong, -1,
         -1},
        {"a question text longer than 65535 bytes",
         [&](EditorTest &t) { q0(t).Text = std::string(65536, 'x'); }, ProblemKind::TooLong, 0, -1},
        {"more than 255 variants",
         [&](EditorTest &t) { q0(t).Answers.resize(256, q0(t).Answers[1]); }, ProblemKind::TooManyVariants, 0, -1},
        {"more questions asked than there are", [&](EditorTest &t) { t.source.settings.QuestionCount = 5; },
         ProblemKind::CountAboveQuestions, -1, -1},
    };
    auto base = [] {
        EditorTest test = newTest();
        test.source.questions[0].question.Answers[0].Text = "Да";
        test.source.questions[0].question.Answers[1].Text = "Нет";
        return test;
    };
    EXPECT_TRUE(findProblems(base()).empty());
    // The new test's two empty variants are the same until they are written.
    EXPECT_EQ(findProblems(newTest()).size(), 1u);
    for (const auto &c : cases) {
        EditorTest test = base();
        c.edit(test);
        const auto problems = findProblems(test);
        // A case passes if any reported problem has the expected kind and place; other problems an
        // edit also causes are allowed.
        const auto found = std::find_if(problems.begin(), problems.end(), [&](const Problem &p) {
            return p.kind == c.kind && p.question == c.question && p.variant == c.variant;
        });
        EXPECT_NE(found, problems.end()) << c.name;
        // Every problem, expected or not, has to carry a message.
        for (const auto &p : problems)
            EXPECT_FALSE(p.text.empty()) << c.name;
    }
}

TEST(EditorProblems, CharacterProblemNamesTheCharacterAndItsStandIn)
{
    EditorTest test = newTest();
    test.source.questions[0].question.Answers[1].Text = "Нет";
    // "≤" is the only fault, so exactly one problem is expected.
    test.source.questions[0].question.Text = "a ≤ b";
    const auto problems = findProblems(test);
    ASSERT_EQ(problems.size(), 1u);
    // The message shows the character, its code point and the replacement written in its place,
    // and it numbers questions from 1 ("Вопрос 1") while the problem's index is 0.
    EXPECT_NE(problems[0].text.find("≤"), std::string::npos);
    EXPECT_NE(problems[0].text.find("U+2264"), std::string::npos);
    EXPECT_NE(problems[0].text.find("<="), std::string::npos);
    EXPECT_NE(problems[0].text.find("Вопрос 1"), std::string::npos);
}

TEST(EditorAutosave, KeepsTextsWindows1251LacksAndAttachmentPaths)
{
    EditorTest test = newTest();
    test.source.name = "Тест π";
    test.source.settings.TestInfo = "≠/nстрока";
    test.source.questions[0].question.Text = "Формула: x ≤ y/nи ещё";
    test.source.questions[0].question.Answers[1].Text = "∞";
    test.source.questions[0].question.AttachFile = "A0000001.WAV";
    test.source.questions[0].question.AttachKind = quizrun::AttachSound;
    test.source.attachments.push_back({"A0000001.WAV", "/some/where/sound.wav"});
    // The autosave keeps UTF-8 texts as typed, including characters Windows-1251 lacks, and
    // attachment paths as given, so reading it back has to give an equal test.
    auto back = fromAutosaveJson(autosaveJson(test));
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_TRUE(*back == test);
    // A damaged autosave is refused, never thrown or crashed on.
    for (const char *damaged : {"{ not json", "[]", "{\"settings\": 5}", "{\"questions\": [5, \"x\"]}",
                                "{\"questions\": [{\"Answers\": [null, 7]}]}", "{\"name\": 3}", ""}) {
        auto refused = fromAutosaveJson(damaged);
        EXPECT_FALSE(refused) << damaged;
        if (!refused)
            EXPECT_FALSE(refused.error().detail.empty()) << damaged;
    }
}

TEST(EditorBuild, BuildsARunnablePackageFromTheEditedTest)
{
    TempDir tmp;
    EditorTest test = newTest();
    test.source.questions[0].question.Text = "Вопрос ≤";
    test.source.questions[0].question.Answers[0].Text = "Да";
    test.source.questions[0].question.Answers[1].Text = "Нет";
    fs::create_directories(tmp / "work");
    // The progress callback records the last call, which has to report no more done than in total.
    std::uint64_t lastDone = 0, lastTotal = 0;
    ASSERT_TRUE(buildTest(test, tmp / "pkg", std::nullopt, tmp / "work", [&](std::uint64_t done, std::uint64_t total) {
        lastDone = done;
        lastTotal = total;
    }));
    // The build works in a build folder inside the work folder and removes it when done.
    EXPECT_FALSE(fs::exists(tmp / "work/build")); // the folder of the build is removed
    auto ins = quizpack::inspectPackage(tmp / "pkg");
    ASSERT_TRUE(ins);
    ASSERT_EQ(ins->source.questions.size(), 1u);
    // The package holds the stored text, so "≤" reads back as "<=" after conversion.
    EXPECT_EQ(quizrun::cp1251ToUtf8(ins->source.questions[0].question.Text), "Вопрос <=");
    EXPECT_LE(lastDone, lastTotal);
    // An output that is a folder is refused, nothing is left behind in the work folder.
    fs::create_directories(tmp / "folder");
    // The same test aimed at an existing folder is refused, and the build folder is gone
    // afterwards too.
    EXPECT_FALSE(buildTest(test, tmp / "folder", std::nullopt, tmp / "work"));
    EXPECT_FALSE(fs::exists(tmp / "work/build"));
}
