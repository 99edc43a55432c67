/*
 * Converts tests between the editor's form, whose texts are UTF-8, and the stored form, whose
 * texts are Windows-1251. It opens a test from a folder, a package or an importable question file,
 * saves a test as a folder, builds a package and writes or reads an autosave. forEachText fixes
 * the single order of texts that fromStored, toStored and fromAutosaveJson all rely on. Scratch
 * directories under workDir are wiped before each use. Entry names are compared after upperCp1251,
 * so case never separates two entries.
 */
#include "editor_test.h"

#include "editor_texts.h"
#include "import_common.h"
#include "input_file.h"

#include "package/cp1251.h"
#include "package/test_archive.h"
#include "package/trailer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace quizedit {

using quizrun::Error;
using quizrun::Ok;
using quizrun::Result;
using quizrun::Status;

namespace fs = std::filesystem;

namespace {

// Wraps a message as an input error of kind Invalid.
Error invalid(std::string detail)
{
    return quizrun::makeError(quizrun::InputError::Invalid, std::move(detail));
}

std::string utf8(const std::string &stored)
{
    return quizrun::cp1251ToUtf8(stored);
}

// Every text of a test, in one order, for conversions both ways.
template <class Test, class F> void forEachText(Test &source, F &&f)
{
    // The callback gets the text, the question index and the answer index (-1 where none applies)
    // and a field name. For two questions with 2 and 3 answers the order gives 4 + (1+2) + (1+3) =
    // 11 texts.
    f(source.name, -1, -1, "name");
    f(source.settings.TestInfo, -1, -1, "TestInfo");
    f(source.settings.OtherInfoCaption, -1, -1, "OtherInfoCaption");
    f(source.settings.PasswordSuffix, -1, -1, "PasswordSuffix");
    for (std::size_t q = 0; q < source.questions.size(); ++q) {
        auto &question = source.questions[q].question;
        f(question.Text, static_cast<int>(q), -1, "Text");
        for (std::size_t v = 0; v < question.Answers.size(); ++v)
            f(question.Answers[v].Text, static_cast<int>(q), static_cast<int>(v), "Text");
    }
}

// weakly_canonical resolves the part that exists; on error the lexically normalised path is used,
// so this never fails.
std::string absolute(const fs::path &base, const std::string &relative)
{
    std::error_code error;
    fs::path p = fs::path(relative).is_absolute() ? fs::path(relative) : base / relative;
    fs::path normal = fs::weakly_canonical(p, error);
    return (error ? p.lexically_normal() : normal).string();
}

// The size cap is enforced when the file is opened; the prefix string goes into the oversize
// message.
Result<std::string> readWhole(const std::string &path, std::uint64_t maxSize)
{
    auto input = quizpack::InputFile::open(path, maxSize, "too large, ");
    if (!input)
        return input.error();
    return input->readAll();
}

} // namespace

// Questions are compared pairwise in order, so reordering counts as a change, and so do differing
// question file names.
bool EditorTest::operator==(const EditorTest &other) const
{
    const auto &a = source, &b = other.source;
    if (a.name != b.name || !(a.settings == b.settings) || a.PackLevel != b.PackLevel || a.LastQuest != b.LastQuest ||
        a.attachments != b.attachments || a.questions.size() != b.questions.size())
        return false;
    for (std::size_t i = 0; i < a.questions.size(); ++i)
        if (a.questions[i].file != b.questions[i].file || !(a.questions[i].question == b.questions[i].question))
            return false;
    return true;
}

// Starts with one single-choice question whose first of two answers carries Value 1. Its file name
// has the same shape numbered("Q", "QST") gives for n=1.
EditorTest newTest()
{
    EditorTest test;
    auto &s = test.source.settings;
    s.MaxMark = 5;
    s.QuestionFontSize = 14;
    s.AnswerFontSize = 12;
    s.AnimationSteps = 20;
    s.ShowMark = true;
    s.TimeLimit = 0;
    s.QuestionCount = 1;
    s.RightAnswerTime = 0;
    s.SkipCount = 0;
    s.OtherInfoCaption = texts::kNewOtherInfoCaption;
    quizpack::SourceQuestion q;
    q.file = "Q0000001.QST";
    q.question.AnswerMode = quizrun::SingleChoice;
    q.question.Priority = 1;
    q.question.AttachFile = std::string(quizrun::kNoAttachment);
    for (int i = 0; i < 2; ++i) {
        quizrun::Variant v;
        v.Value = i == 0 ? 1 : 0;
        v.AttachFile = std::string(quizrun::kNoAttachment);
        q.question.Answers.push_back(v);
    }
    test.source.questions.push_back(std::move(q));
    return test;
}

// Only the texts are converted; file names and attachment paths are left as they are.
EditorTest fromStored(quizpack::TestSource stored)
{
    forEachText(stored, [](std::string &text, int, int, const char *) { text = utf8(text); });
    EditorTest test;
    test.source = std::move(stored);
    return test;
}

// An invalid UTF-8 byte becomes '?' and is reported as U+FFFD, and decoding moves on one byte. For
// example, "x\xFFy" gives "x?y". A code point Windows-1251 lacks becomes its ASCII look-alike, or
// '?' when there is none.
std::string storedText(const std::string &text, std::vector<std::pair<char32_t, std::string>> *replaced)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = quizrun::decodeUtf8(text, i, cp);
        if (len == 0) {
            out.push_back('?');
            if (replaced)
                replaced->push_back({0xFFFD, "?"});
            ++i;
            continue;
        }
        i += len;
        // U+0098 stands for the byte 0x98 read from a package: it goes back as that byte.
        if (const auto byte = quizrun::codePointToCp1251(cp)) {
            out.push_back(static_cast<char>(*byte));
            continue;
        }
        const char *alike = quizpack::asciiLookAlike(cp);
        out += alike ? alike : "?";
        if (replaced)
            replaced->push_back({cp, alike ? alike : "?"});
    }
    return out;
}

// A character replaced several times in one field is reported once for that field. The q, v and
// field values locate the text for the user.
quizpack::TestSource toStored(const EditorTest &test, std::vector<Replacement> *replacements)
{
    quizpack::TestSource stored = test.source;
    forEachText(stored, [&](std::string &text, int q, int v, const char *field) {
        std::vector<std::pair<char32_t, std::string>> replaced;
        text = storedText(text, replacements ? &replaced : nullptr);
        std::set<char32_t> seen;
        for (const auto &[cp, written] : replaced)
            if (seen.insert(cp).second)
                replacements->push_back({q, v, field, cp, written});
    });
    // The kind is not stored: it follows the name's extension.
    for (auto &q : stored.questions) {
        q.question.AttachKind = quizrun::attachKindOf(q.question.AttachFile);
        for (auto &v : q.question.Answers)
            v.AttachKind = quizrun::attachKindOf(v.AttachFile);
    }
    return stored;
}

// CRLF, a lone CR and LF each become the two characters "/n"; for example "a\r\nb\nc" becomes
// "a/nb/nc".
std::string toStoredBreaks(const std::string &shown)
{
    std::string out;
    out.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\r') {
            if (i + 1 < shown.size() && shown[i + 1] == '\n')
                ++i;
            out += "/n";
        } else if (shown[i] == '\n') {
            out += "/n";
        } else {
            out.push_back(shown[i]);
        }
    }
    return out;
}

// Every "/n" pair becomes a newline, including one the user typed literally; a trailing lone '/'
// is copied.
std::string toShownBreaks(const std::string &stored)
{
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '/' && i + 1 < stored.size() && stored[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(stored[i]);
        }
    }
    return out;
}

namespace {

// Besides every name already in use, the two reserved names are included so generated names never
// take them.
std::set<std::string> usedEntryNames(const EditorTest &test)
{
    std::set<std::string> used;
    for (const auto &[entry, path] : test.source.attachments)
        used.insert(quizrun::upperCp1251(entry));
    for (const auto &q : test.source.questions) {
        used.insert(quizrun::upperCp1251(q.file));
        used.insert(quizrun::upperCp1251(q.question.AttachFile));
        for (const auto &v : q.question.Answers)
            used.insert(quizrun::upperCp1251(v.AttachFile));
    }
    used.insert("INDEX.SYS");
    used.insert("INFO.SYS");
    return used;
}

// Tries 1, 2 and so on, padded to seven digits. If "A0000001.JPG" is used, prefix "A" and "JPG"
// give "A0000002.JPG". Returns empty only when every number is taken. Callers pass upper case
// because used holds upper-cased names.
std::string numbered(const char *prefix, const std::string &ext, const std::set<std::string> &used)
{
    for (unsigned n = 1; n < 10000000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%07u.%s", prefix, n, ext.c_str());
        if (!used.count(name))
            return name;
    }
    return {};
}

} // namespace

// Only ASCII letters are upper-cased. "photo.jpeg" gives "JPEG", then "JPG", then "A0000001.JPG"
// if free. Empty when there is no extension, it is not three letters after shortening, or
// attachKindOf knows no kind for it.
std::string newAttachmentEntry(const EditorTest &test, const std::string &filePath)
{
    std::string ext = fs::path(filePath).extension().string();
    if (ext.size() < 2)
        return {};
    ext = ext.substr(1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    // The stored name has a three-letter extension that still tells the kind.
    static const std::pair<const char *, const char *> shortened[] = {
        {"JPEG", "JPG"}, {"MPEG", "MPG"}, {"MIDI", "MID"}};
    for (const auto &[longer, three] : shortened)
        if (ext == longer)
            ext = three;
    if (ext.size() != 3 || quizrun::attachKindOf("X." + ext) == quizrun::AttachNone)
        return {};
    return numbered("A", ext, usedEntryNames(test));
}

std::string newQuestionFile(const EditorTest &test)
{
    return numbered("Q", "QST", usedEntryNames(test));
}

// The lookup ignores case; an unknown entry gives an empty path.
std::string attachmentPath(const EditorTest &test, const std::string &entry)
{
    const std::string key = quizrun::upperCp1251(entry);
    for (const auto &[name, path] : test.source.attachments)
        if (quizrun::upperCp1251(name) == key)
            return path;
    return {};
}

// Keeps only entries that some question or answer still refers to; remove_if keeps the survivors
// in order.
void dropUnusedAttachments(EditorTest &test)
{
    std::set<std::string> used;
    for (const auto &q : test.source.questions) {
        used.insert(quizrun::upperCp1251(q.question.AttachFile));
        for (const auto &v : q.question.Answers)
            used.insert(quizrun::upperCp1251(v.AttachFile));
    }
    auto &a = test.source.attachments;
    a.erase(std::remove_if(a.begin(), a.end(),
                           [&](const auto &e) { return !used.count(quizrun::upperCp1251(e.first)); }),
            a.end());
}

// Accepts a directory holding test.json, or the JSON file itself, whose parent (or "." when it has
// none) becomes the base. Attachment paths are made absolute so later copies do not depend on the
// working directory.
Result<Opened> openFolder(const std::string &path)
{
    std::error_code error;
    fs::path dir = path;
    fs::path json = dir / "test.json";
    if (!fs::is_directory(dir, error)) {
        json = dir;
        dir = dir.parent_path();
        if (dir.empty())
            dir = ".";
    }
    auto bytes = readWhole(json.string(), quizpack::kMaxTestJsonSize);
    if (!bytes)
        return bytes.error();
    auto parsed = quizpack::parseTestJson(*bytes);
    if (!parsed) {
        Error e = parsed.error();
        e.detail = json.string() + ": " + e.detail;
        return e;
    }
    for (auto &[entry, file] : parsed->attachments)
        file = absolute(dir, file);
    Opened opened;
    opened.test = fromStored(std::move(*parsed));
    opened.kind = "folder";
    return opened;
}

// Unpacking into a freshly wiped directory removes whatever an earlier open left there; the opened
// attachment paths point into it.
Result<Opened> openPackage(const std::string &file, const std::string &workDir,
                           const std::optional<std::string> &passwordSuffix)
{
    const std::string dir = (fs::path(workDir) / "package").string();
    std::error_code error;
    fs::remove_all(dir, error);
    std::vector<std::string> warnings;
    if (Status s = quizpack::unpackPackage(file, dir, &warnings, {}, passwordSuffix); !s)
        return s.error();
    auto opened = openFolder(dir);
    if (!opened)
        return opened.error();
    for (const auto &w : warnings)
        opened->notes.push_back(quizrun::cp1251ToUtf8(w));
    opened->kind = "package";
    return opened;
}

// The format is detected from the content. When nothing is imported, the summary and every note
// become the error text.
Result<Opened> importQuestions(const std::string &file, const std::string &workDir)
{
    auto bytes = readWhole(file, quizpack::kMaxImportFileSize);
    if (!bytes)
        return bytes.error();
    quizpack::ImportBudget budget;
    std::vector<quizpack::ImportSource> sources;
    sources.push_back({file, quizpack::parseSource(*bytes, quizpack::detectFormat(*bytes), budget)});
    quizpack::ImportedPackage pkg = quizpack::assemblePackage(std::move(sources), {});
    if (pkg.imported == 0) {
        Error e = invalid(quizpack::importSummary(pkg));
        for (const auto &note : pkg.notes)
            e.detail += "\n" + note;
        return e;
    }
    const fs::path dir = fs::path(workDir) / "import";
    std::error_code error;
    fs::remove_all(dir, error);
    fs::create_directories(dir, error);
    if (error)
        return quizrun::systemError(error.value(), dir.string());
    // Entries are written under their UTF-8 names, and each matching attachment is pointed at its
    // written file.
    for (auto &[entry, content] : pkg.files) {
        const fs::path target = dir / quizrun::cp1251ToUtf8(entry);
        if (Status s = quizrun::writeFileAtomically(target.string(), content); !s)
            return s.error();
        for (auto &[name, path] : pkg.source.attachments)
            if (name == entry)
                path = target.string();
    }
    Opened opened;
    opened.test = fromStored(std::move(pkg.source));
    opened.notes = std::move(pkg.notes);
    // The summary is added after the importer's own notes.
    opened.notes.push_back(quizpack::importSummary(pkg));
    opened.kind = "import";
    return opened;
}

bool looksLikePackage(const std::string &path)
{
    return static_cast<bool>(quizrun::readPackageSettings(path));
}

// Tried in order: directory or test.json, then package, then the importer, which reports failure
// if nothing parses.
Result<Opened> openAny(const std::string &path, const std::string &workDir,
                       const std::optional<std::string> &passwordSuffix)
{
    std::error_code error;
    if (fs::is_directory(path, error) || fs::path(path).filename() == "test.json")
        return openFolder(path);
    if (looksLikePackage(path))
        return openPackage(path, workDir, passwordSuffix);
    return importQuestions(path, workDir);
}

namespace {

// Hands each attachment file to the writer of a test folder.
Status copyAttachments(const EditorTest &test, quizpack::EntryWriter &writer)
{
    // The byte total goes to writer.start before any data so progress has a denominator.
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto &[entry, path] : test.source.attachments)
        total += fs::file_size(path, error);
    writer.start(total);
    std::vector<char> buffer(1 << 16);
    for (const auto &[entry, path] : test.source.attachments) {
        auto input = quizpack::InputFile::open(path, quizpack::kMaxAttachmentSize);
        if (!input)
            return input.error();
        if (Status s = writer.begin(entry); !s)
            return s;
        bool ok = true;
        std::uint64_t left = input->size();
        off_t offset = 0;
        while (left > 0 && ok) {
            // The read position is passed explicitly; EINTR retries. A zero or negative result
            // means the file ended early or failed.
            const ssize_t n = ::pread(input->fd(), buffer.data(), std::min<std::uint64_t>(left, buffer.size()), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            ok = writer.write(buffer.data(), static_cast<std::size_t>(n));
            left -= static_cast<std::uint64_t>(n);
            offset += n;
        }
        // end(ok) closes every begun entry, even a failed one, before the I/O error is returned.
        if (Status s = writer.end(ok); !s)
            return s;
        if (!ok)
            return quizrun::systemError(EIO, path);
    }
    return Ok{};
}

} // namespace

// Attachments are written under "files/" named by entry, and the JSON is checked again so the
// folder holds only what a build accepts. An attachment with no source path is rejected before
// anything is written. The writer callback copies attachments first and then supplies the JSON.
Status saveFolder(const EditorTest &test, const std::string &dir, const quizpack::Progress &progress)
{
    quizpack::TestSource stored = toStored(test);
    for (auto &[entry, path] : stored.attachments)
        path = "files/" + quizrun::cp1251ToUtf8(entry);
    const std::string json = quizpack::toJson(stored);
    // What is written must be what a build takes.
    if (auto check = quizpack::parseTestJson(json); !check)
        return check.error();
    for (const auto &[entry, path] : test.source.attachments)
        if (path.empty())
            return invalid(quizrun::cp1251ToUtf8(entry));
    const quizpack::FolderTexts texts{"the folder name is empty",
                                      [](const std::string &folder) { return "not enough space in " + folder; },
                                      "; nothing is saved"};
    return quizpack::writeTestFolder(
        dir,
        [&](quizpack::EntryWriter &writer) -> Result<std::string> {
            if (Status s = copyAttachments(test, writer); !s)
                return s.error();
            return json;
        },
        texts, progress);
}

// Progress is split into halves. If saving reports 300 of 1000, the caller sees 300 of 2000;
// packing's 500 of 1000 shows as 1500 of 2000. The build directory is removed whatever the result.
Status buildTest(const EditorTest &test, const std::string &out, const std::optional<std::string> &runner,
                 const std::string &workDir, const quizpack::Progress &progress)
{
    const std::string dir = (fs::path(workDir) / "build").string();
    std::error_code error;
    fs::remove_all(dir, error);
    // Copying the attachments is the first half of the work, packing them the second.
    quizpack::Progress half;
    if (progress)
        half = [&](std::uint64_t done, std::uint64_t total) { progress(done, total * 2); };
    if (Status s = saveFolder(test, dir, half); !s)
        return s;
    quizpack::Progress second;
    if (progress)
        second = [&](std::uint64_t done, std::uint64_t total) { progress(total + done, total * 2); };
    Status built = quizpack::buildPackage(dir, out, runner, second, {});
    fs::remove_all(dir, error);
    return built;
}

std::string autosaveJson(const EditorTest &test)
{
    // test.json of the stored form, with every text replaced by its UTF-8 original so that
    // characters Windows-1251 lacks survive a crash too.
    quizpack::TestSource stored = toStored(test);
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(quizpack::toJson(stored));
    doc["name"] = test.source.name;
    doc["settings"]["TestInfo"] = test.source.settings.TestInfo;
    doc["settings"]["OtherInfoCaption"] = test.source.settings.OtherInfoCaption;
    doc["settings"]["PasswordSuffix"] = test.source.settings.PasswordSuffix;
    for (std::size_t q = 0; q < test.source.questions.size(); ++q) {
        const auto &question = test.source.questions[q].question;
        doc["questions"][q]["Text"] = question.Text;
        for (std::size_t v = 0; v < question.Answers.size(); ++v)
            doc["questions"][q]["Answers"][v]["Text"] = question.Answers[v].Text;
    }
    // Invalid UTF-8 is replaced rather than raising an exception during dump.
    return doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<EditorTest> fromAutosaveJson(const std::string &json)
{
    // Parsing without exceptions marks bad input as discarded.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return invalid("autosave: not JSON");
    if (json.size() > quizpack::kMaxTestJsonSize)
        return invalid("autosave: too large");
    // The texts are taken aside, the rest is checked as any test.json is. A damaged file may hold
    // anything where an object is expected: only objects are looked into.
    std::vector<std::string> texts;
    // Each text is pulled out and blanked so the stored-form parser sees plain values. A missing
    // or non-string text still takes one empty slot, keeping positions aligned with forEachText.
    auto take = [&](nlohmann::ordered_json &parent, const char *key) {
        if (parent.is_object() && parent.contains(key) && parent[key].is_string()) {
            texts.push_back(parent[key].get<std::string>());
            parent[key] = "";
        } else {
            texts.push_back({});
        }
    };
    take(doc, "name");
    if (doc.contains("settings") && doc["settings"].is_object()) {
        for (const char *key : {"TestInfo", "OtherInfoCaption", "PasswordSuffix"})
            take(doc["settings"], key);
    } else {
        // Without a settings object, three empty slots keep the order intact.
        texts.insert(texts.end(), 3, std::string());
    }
    if (doc.contains("questions") && doc["questions"].is_array())
        for (auto &q : doc["questions"]) {
            take(q, "Text");
            if (q.is_object() && q.contains("Answers") && q["Answers"].is_array())
                for (auto &v : q["Answers"])
                    take(v, "Text");
        }
    auto parsed = quizpack::parseTestJson(doc.dump());
    if (!parsed)
        return parsed.error();
    EditorTest test = fromStored(std::move(*parsed));
    std::size_t i = 0;
    bool fits = true;
    forEachText(test.source, [&](std::string &text, int, int, const char *) {
        if (i < texts.size())
            text = texts[i++];
        else
            fits = false;
    });
    // A count mismatch means the parsed test has a different shape from what the texts were taken
    // from.
    if (!fits || i != texts.size())
        return invalid("autosave: texts do not fit");
    return test;
}

} // namespace quizedit
