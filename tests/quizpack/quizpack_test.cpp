/*
 * Tests the quizpack tool and the quizrun runner end to end. test.json folders are built into
 * package blocks, then inspected, unpacked, rebuilt, grafted onto a runner and checked, through
 * the library calls (buildPackage, inspectPackage, unpackPackage) and the two executables. Each
 * test works inside the scratch folder root given by the FolderTest fixture: source() lays out a
 * test.json with media files, and packageOf() or hand-assembled bytes make packages that build
 * itself would refuse. Commands go through run() or runLimited(), and the checks look at the exit
 * status (0 done, 2 refused, 1 for runner failures and out of memory), the stderr message and the
 * file tree left behind. Further groups cover damaged packages, special files, links, terminal
 * control bytes, signals, a full disk, low memory and an ELF reader that finds debug sections.
 */
#include "package_ops.h"
#include "elf_debug.h"
#include "sha256.h"
#include "test_source.h"

#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/question_file.h"
#include "package/test_archive.h"
#include "package/trailer.h"
#include "package/zip_archive.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "../present/hostile_pictures.h"
#include "command_run.h"
#include "folder_test.h"

using namespace quizpack;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using quizpack::testing::CommandRun;
using quizpack::testing::readAll;
using quizpack::testing::run;
using quizpack::testing::writeAll;

// Wraps an argument in single quotes so that the shell run() hands the command line to takes it as
// one word, which the file names "no block" and "wrong password" below need because they hold
// spaces.
std::string q(const std::string &s)
{
    return "'" + s + "'";
}

// Fixture over FolderTest, whose root member is the folder every test writes under. It adds a
// helper that lays out a source folder and one that predicts inspect's JSON for that folder.
class QuizpackTest : public quizpack::testing::FolderTest
{
protected:
    // A source folder: test.json plus media files with made-up bytes.
    std::string source(const std::string &name, const std::string &json,
                       const std::vector<std::pair<std::string, std::string>> &media = {})
    {
        // Each source goes to root/name. Media paths are relative to that folder and may include
        // subfolders, such as media/p.jpg.
        const std::string dir = root + "/" + name;
        writeAll(dir + "/test.json", json);
        for (const auto &[file, bytes] : media)
            writeAll(dir + "/" + file, bytes);
        return dir;
    }

    // What inspect must print for a source: the parsed source with attachments as their hashes.
    std::string expectedJson(const std::string &dir)
    {
        // The expected value starts from the same parse that build performs on this test.json, so
        // the comparison checks only what packing and reading back change.
        auto src = parseTestJson(readAll(dir + "/test.json"));
        EXPECT_TRUE(src) << src.error().detail;
        // Attachment paths become "sha256:" plus the hex digest of the file's bytes. Inspect sees
        // only the packed data, never the source path, so a hash is the one thing it can report
        // that still pins the content.
        for (auto &[name, path] : src->attachments) {
            Sha256 sha;
            sha.update(readAll(dir + "/" + path));
            path = "sha256:" + sha.hex();
        }
        // Serializing with toJson gives the same field order and formatting that inspect prints,
        // so two equal tests compare equal as strings.
        return toJson(*src);
    }

};

std::string cp1251Utf8(const std::string &bytes)
{
    return quizrun::cp1251ToUtf8(bytes);
}

std::string bigText(std::size_t n, char c)
{
    return std::string(n, c);
}

} // namespace

TEST_F(QuizpackTest, BuildThenInspectGivesTheSourceBack)
{
    // Fields sit at the largest or smallest values that build accepts, as the refusals in
    // BadInputIsRefusedWithStatus2AndAPreciseMessage show: a 255-byte caption, 32-bit extremes,
    // Priority -128, 65535-byte texts, width and height 65535. Attachment names are given in the
    // other letter case than the "attachments" keys (pic00001.jpg against PIC00001.JPG), so
    // matching ignores case. EXTRA001.BIN is listed but used by no question.
    Json extremes = {
        {"name", "Крайние значения"},
        {"settings",
         {{"TestInfo", "Первая строка/nвторая"},
          {"OtherInfoCaption", std::string(255, 'z')},
          {"MaxMark", 2147483647},
          {"QuestionFontSize", -2147483648LL},
          {"AnswerFontSize", 0},
          {"AnimationSteps", 255},
          {"ShowMark", true},
          {"PasswordSuffix", "Пароль¦\u0098"},
          {"TimeLimit", -1},
          {"WholeTestLimit", true},
          {"NoLimitForInput", true},
          {"QuestionCount", 1000},
          {"SequentialOrder", true},
          {"KeepAnswerOrder", true},
          {"RightAnswerTime", -1},
          {"SkipCount", -2147483648LL}}},
        {"info", {{"PackLevel", 9}, {"LastQuest", -2147483648LL}}},
        {"questions",
         {{{"file", "zz.qst"},
           {"AnswerMode", 3},
           {"Priority", -128},
           {"OwnTimeLimit", 65535},
           {"Text", bigText(65535, 'x')},
           {"AttachFile", "pic00001.jpg"},
           {"AttachInfo",
            {{"Reserved7", true}, {"Reserved6", true}, {"AutoPlay", true}, {"Reserved4", true},
             {"ReplaceText", true}, {"InPopup", true}, {"FitMode", 255}, {"Width", 65535}, {"Height", 65535}}},
           {"Answers",
            {{{"Value", -128}, {"Text", ""}, {"AttachFile", "SND00001.WAV"}},
             {{"Value", 127}, {"Text", bigText(65535, 'y')}}}}}}},
        {"attachments", {{"PIC00001.JPG", "media/p.jpg"}, {"snd00001.wav", "media/s.wav"}, {"EXTRA001.BIN", "x.bin"}}},
    };
    // 255 variants is the most a question holds, since 256 is refused further down.
    Json many = {{"questions", {{{"AnswerMode", 2}, {"Answers", Json::array()}}}}};
    // Values run i % 256 - 128, which is -128 for i = 0 and 126 for i = 254, so they stay inside
    // the signed byte a variant value fits in.
    for (int i = 0; i < 255; ++i)
        many["questions"][0]["Answers"].push_back({{"Value", i % 256 - 128}, {"Text", "в" + std::to_string(i)}});
    // A second question with an empty text follows the 255-variant one, so the reader must find
    // its start right after the long variant list.
    many["questions"].push_back({{"AnswerMode", 1}, {"Text", ""}});

    // The same three media files go into every case folder, including a 300000-byte binary. Only
    // entries listed under "attachments" are packed, so the "empty" and "defaults" cases leave
    // them unused.
    const std::vector<std::pair<std::string, std::string>> media = {
        {"media/p.jpg", "\xFF\xD8 jpeg-ish"}, {"media/s.wav", "RIFF sound"}, {"x.bin", std::string(300000, '\x01')}};
    // "empty" checks that {} alone builds; "defaults" gives a question with only its mode;
    // "cyrillic" keeps "/n" and "¦" as literal characters that must come back unchanged.
    const std::pair<const char *, std::string> cases[] = {
        {"empty", "{}"},
        {"defaults", R"({"questions":[{"AnswerMode":0}]})"},
        {"cyrillic", R"J({"name":"Тест ёлка","settings":{"OtherInfoCaption":"Дополнительно (группа, филиал и др)"},
            "questions":[{"AnswerMode":1,"Text":"Кто/nмурлычет?","Answers":[{"Value":1,"Text":"кот¦кошка¦"}]}]})J"},
        {"extremes", extremes.dump()},
        {"variants255", many.dump()},
    };
    for (const auto &[name, json] : cases) {
        SCOPED_TRACE(name);
        const std::string dir = source(name, json, media);
        const std::string out = root + "/" + name + ".qrb";
        // The library is called directly here, not the CLI, so failures surface as error details
        // rather than exit statuses.
        auto built = buildPackage(dir, out, std::nullopt);
        ASSERT_TRUE(built) << built.error().detail;
        auto ins = inspectPackage(out);
        ASSERT_TRUE(ins) << ins.error().detail;
        // problems lists what inspect could not read. front() is evaluated only when the
        // expectation fails, and then the list is not empty.
        EXPECT_TRUE(ins->problems.empty()) << ins->problems.front();
        EXPECT_EQ(toJson(ins->source), expectedJson(dir));
        // Built on one thread: the same entries, data and hashes as built by the pool.
        BuildOptions oneThread;
        // The same source built with a single thread must read back as the same test as the one
        // built by the pool, so the order of work across threads does not leak into the result.
        oneThread.threads = 1;
        ASSERT_TRUE(buildPackage(dir, out + "1", std::nullopt, {}, oneThread));
        auto ins1 = inspectPackage(out + "1");
        ASSERT_TRUE(ins1);
        EXPECT_EQ(toJson(ins1->source), toJson(ins->source));

        // Unpack and build again: the same test.
        const std::string again = root + "/" + name + "-unpacked";
        // unpack must produce no warnings for a package that build made. Warnings appear only for
        // stored values build would not accept, as in
        // OutOfRangeInfoValuesUnpackAsTheRunnerReadsThem.
        std::vector<std::string> warnings;
        ASSERT_TRUE(unpackPackage(out, again, &warnings));
        EXPECT_TRUE(warnings.empty());
        // Rebuilding from the unpacked folder proves that unpack writes a test.json and files
        // layout which build accepts again, and the second inspect must equal the first.
        ASSERT_TRUE(buildPackage(again, out + "2", std::nullopt));
        auto ins2 = inspectPackage(out + "2");
        ASSERT_TRUE(ins2);
        EXPECT_EQ(toJson(ins2->source), toJson(ins->source));
    }
}

TEST_F(QuizpackTest, GraftKeepsTheBlockByteForByteAndTheRunnerReadsIt)
{
    const std::string dir = source("g", R"({"name":"Графт","settings":{"MaxMark":7},"questions":[{"AnswerMode":0}]})");
    // The package is built block-only, with no runner in front, so its bytes can be placed behind
    // any image.
    const std::string block = root + "/g.qrb";
    ASSERT_TRUE(buildPackage(dir, block, std::nullopt));
    // A "Windows test": some program image with the block behind it, plus bytes the reader ignores.
    const std::string blockBytes = readAll(block);
    const std::string windowsExe = root + "/old.exe";
    // The explicit length 26 keeps the zero byte embedded in the fake image. The block is appended
    // after the image, so graft has to take it from the end of the file rather than from a fixed
    // offset.
    writeAll(windowsExe, std::string("MZ\x90\0 windows program image", 26) + blockBytes);

    const std::string out = root + "/grafted";
    // graft reads the block from the old file and writes it behind the runner given with --runner.
    const CommandRun r = run(std::string(QUIZPACK_EXE) + " graft " + q(windowsExe) + " --runner " + QUIZRUN_EXE + " -o " + q(out),
                      root);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string runner = readAll(QUIZRUN_EXE);
    const std::string grafted = readAll(out);
    // The output must be exactly the runner followed by the block bytes: the old image is dropped,
    // and the block is copied unchanged. The two compare calls check each part at its offset.
    ASSERT_EQ(grafted.size(), runner.size() + blockBytes.size());
    EXPECT_TRUE(grafted.compare(0, runner.size(), runner) == 0);
    EXPECT_TRUE(grafted.compare(runner.size(), std::string::npos, blockBytes) == 0);
    // The output has to be executable by its owner, since the next step starts it directly.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    // The grafted runner starts by itself and finds its test.
    const CommandRun started = run(q(out) + " --check", root);
    // --check makes the grafted runner open the block at its own end and read the test from it.
    EXPECT_EQ(started.status, 0) << started.err;
}

TEST_F(QuizpackTest, BadInputIsRefusedWithStatus2AndAPreciseMessage)
{
    const std::string good = R"({"questions":[{"AnswerMode":0,"Answers":[{"Value":1,"Text":"a"}]}]})";
    // Each case pairs a test.json with a fragment of the one-line message it must cause. media
    // supplies files for cases whose attachments must exist. "short name" shows that an 8.3 name
    // must also be exactly 12 characters long. The two end-record cases show that the Windows-1251
    // bytes of the test name may not contain the bytes the message names.
    struct Case
    {
        const char *what;
        std::string json;
        std::string message;
        std::vector<std::pair<std::string, std::string>> media = {};
    } cases[] = {
        {"invalid JSON", R"({"questions":[)", "invalid JSON at byte"},
        {"number beyond any type", R"({"settings":{"MaxMark":1e999}})", "invalid JSON"},
        {"unknown field", R"({"questions":[{"AnswerMode":0,"Answer":[]}]})",
         R"(questions[0].Answer: unknown field (did you mean "Answers"?))"},
        {"unknown settings field", R"({"settings":{"MaxMarks":5}})", "settings.MaxMarks: unknown field"},
        {"field twice", R"({"questions":[{"AnswerMode":0,"Text":"a","Text":"b"}]})",
         R"("Text": the field is given twice in one object)"},
        {"out of range", R"({"questions":[{"AnswerMode":0,"Priority":128}]})", "questions[0].Priority: 128 is out of range"},
        {"mode out of range", R"({"questions":[{"AnswerMode":4}]})", "questions[0].AnswerMode: 4 is out of range"},
        {"missing mode", R"({"questions":[{}]})", "questions[0].AnswerMode: is required"},
        {"not a number", R"({"settings":{"MaxMark":"5"}})", "settings.MaxMark: must be a whole number"},
        {"fraction", R"({"settings":{"MaxMark":5.5}})", "settings.MaxMark: must be a whole number"},
        {"level", R"({"info":{"PackLevel":10}})", "info.PackLevel: 10 is out of range"},
        {"variant FitMode", R"({"questions":[{"AnswerMode":0,"Answers":[{"Value":1,"AttachInfo":{"FitMode":1}}]}]})",
         "questions[0].Answers[0].AttachInfo.FitMode: 1 is out of range"},
        {"no cp1251 byte", R"({"questions":[{"AnswerMode":0,"Answers":[{"Value":1},{"Value":0,"Text":"π"}]}]})",
         R"(questions[0].Answers[1].Text: "π" has no Windows-1251 byte)"},
        {"NUL in a text", R"({"questions":[{"AnswerMode":0,"Text":"ab\u0000c","Answers":[{"Value":1}]}]})",
         "questions[0].Text: holds the character U+0000 (NUL) at character 3"},
        {"NUL in the name", R"({"name":"\u0000"})", "name: holds the character U+0000 (NUL) at character 1"},
        {"caption too long", R"({"settings":{"OtherInfoCaption":")" + std::string(256, 'a') + R"("}})",
         "settings.OtherInfoCaption: has 256 bytes, at most 255 fit"},
        {"text too long", R"({"questions":[{"AnswerMode":0,"Text":")" + std::string(65536, 'a') + R"("}]})",
         "questions[0].Text: has 65536 bytes, at most 65535 fit"},
        {"too many variants", [] {
             // Builds 256 variants, one more than the 255 a question holds, so the count check is
             // hit rather than a value check.
             Json j = {{"questions", {{{"AnswerMode", 0}, {"Answers", Json::array()}}}}};
             for (int i = 0; i < 256; ++i)
                 j["questions"][0]["Answers"].push_back({{"Value", 0}});
             return j.dump();
         }(),
         "questions[0].Answers: has 256 variants, at most 255 fit"},
        {"not 8.3", R"({"questions":[{"AnswerMode":0,"AttachFile":"PICTURE1.JPEG"}]})",
         R"(questions[0].AttachFile: "PICTURE1.JPEG" is not a 12-character 8.3 name)"},
        {"short name", R"({"questions":[{"AnswerMode":0,"AttachFile":"A.JPG"}],"attachments":{"A.JPG":"a"}})",
         "questions[0].AttachFile: \"A.JPG\" is not a 12-character"},
        {"path in a name", R"({"attachments":{"../ETC.JPG":"a"}})", "attachments.../ETC.JPG: is not an 8.3 entry name"},
        {"question file name", R"({"questions":[{"AnswerMode":0,"file":"Q1.TXT"}]})",
         R"(questions[0].file: "Q1.TXT" is not an 8.3 name ending in .QST)"},
        {"collision", R"({"questions":[{"AnswerMode":0,"file":"Q1.QST"},{"AnswerMode":0,"file":"q1.qst"}]})",
         R"(questions[1].file: "Q1.QST" is used already by questions[0].file)"},
        {"collision with INDEX.SYS", R"({"attachments":{"index.sys":"a"}})", "\"INDEX.SYS\" is used already"},
        {"unlisted attachment", R"({"questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG"}]})",
         R"(questions[0].AttachFile: "PIC00001.JPG" is not listed in "attachments")"},
        {"kind mismatch", R"({"questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG","AttachKind":2}],
            "attachments":{"PIC00001.JPG":"p.jpg"}})", "questions[0].AttachKind: 2 does not match the kind 1",
         {{"p.jpg", "x"}}},
        {"missing attachment file", R"({"attachments":{"PIC00001.JPG":"media/none.jpg"}})",
         "attachments.PIC00001.JPG: cannot read"},
        {"names differing in Cyrillic case", R"({"attachments":{"ПИК00001.JPG":"a","пик00001.JPG":"b"}})",
         R"(attachments.пик00001.JPG: "ПИК00001.JPG" is used already by attachments.ПИК00001.JPG)"},
        {"name holding an end record", R"({"name":"тест оМЄ\u001f конец"})",
         "name: holds the bytes EE CC AA 1F of the archive's end record"},
        {"name ending in an empty end record", Json{{"name", "тест" + cp1251Utf8("\xEE\xCC\xAA\x1F") + std::string(18, '\0')}}.dump(),
         "name: holds the bytes EE CC AA 1F of the archive's end record"},
        {"nested 50,000 deep", R"({"settings":)" + std::string(50000, '[') + std::string(50000, ']') + "}",
         "nested deeper than 32 levels"},
        {"nested deep in a text", R"({"questions":[{"AnswerMode":0,"Text":)" + std::string(50000, '{') + "}]}",
         "nested deeper than 32 levels"},
        {"a huge value in a message", R"({"settings":{"MaxMark":[")" + std::string(20000, 'x') + R"("]}})",
         R"(settings.MaxMark: must be a whole number, not ["xxxx)"},
        {"a huge number in a message", R"({"settings":{"MaxMark":)" + std::string(20000, '1') + "}}", "invalid JSON"},
    };
    // Each case runs the CLI build into bad.exe and checks status 2, the message fragment, the
    // path of test.json in the message, exactly one newline, and a length under 600 bytes even for
    // the 20000-character values. No output file may appear.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = source("bad", c.json, c.media);
        const std::string out = root + "/bad.exe";
        const CommandRun r = run(std::string(QUIZPACK_EXE) + " build " + q(dir) + " -o " + q(out) + " --runner " + QUIZRUN_EXE,
                          root);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(dir + "/test.json"), std::string::npos) << "the message names the file: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_LT(r.err.size(), 600u) << "a short line: " << r.err.substr(0, 600);
        EXPECT_FALSE(fs::exists(out));
        // Removing the folder lets the next case reuse the name "bad" with only its own media.
        fs::remove_all(dir);
    }
    // Nothing half-written is left beside the output.
    for (const auto &e : fs::directory_iterator(root))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    (void)good;
}

TEST_F(QuizpackTest, DamagedPackagesAreReportedNotCrashedOn)
{
    const std::string dir = source("d", R"({"settings":{"PasswordSuffix":"abc"},
        "questions":[{"AnswerMode":0,"Text":"one"},{"AnswerMode":1,"Text":"two"}]})");
    const std::string pkg = root + "/d.qrb";
    // PasswordSuffix "abc" is set so that the suffix can be found in the bytes and altered below.
    ASSERT_TRUE(buildPackage(dir, pkg, std::nullopt));
    const std::string bytes = readAll(pkg);

    // rfind takes the last "abc" in the file, which is the PasswordSuffix stored with the settings
    // after the archive. Changing its third letter makes the stored suffix differ from the one the
    // archive was encrypted with.
    std::string wrongPassword = bytes;
    const std::size_t suffixAt = wrongPassword.rfind("abc");
    wrongPassword[suffixAt + 2] = 'd';
    std::string cut = bytes;
    // Removing 100 bytes from the middle shifts everything after them, so the sizes recorded in
    // the block no longer match the file.
    cut.erase(cut.size() / 2, 100);

    const std::pair<std::string, std::string> cases[] = {
        {"no block", "no package block at the end of the file"},
        {"truncated", "damaged package block"},
        {"wrong password", "wrong password"},
    };
    // A file with no package block at its end, written under a name that the message must quote.
    writeAll(root + "/no block", "just a program");
    writeAll(root + "/truncated", cut);
    writeAll(root + "/wrong password", wrongPassword);
    // Each damaged file is inspected through the CLI, so the checks cover the exit status and
    // stderr, not only the library result.
    for (const auto &[name, message] : cases) {
        SCOPED_TRACE(name);
        const CommandRun r = run(std::string(QUIZPACK_EXE) + " inspect " + q(root + "/" + name), root);
        EXPECT_EQ(r.status, 2);
        // The random encryption header's one check byte lets a wrong password through once in 256
        // times; the first entry then reads as damaged data.
        const bool passedTheCheckByte = name == "wrong password" && r.err.find("INDEX.SYS: ") != std::string::npos;
        EXPECT_TRUE(r.err.find(message) != std::string::npos || passedTheCheckByte) << r.err;
        // Every message names the file it concerns, by the full path passed on the command line.
        EXPECT_NE(r.err.find(root + "/" + name), std::string::npos) << r.err;
        // On refusal nothing goes to stdout, so a pipeline reading inspect's JSON gets no partial
        // document.
        EXPECT_TRUE(r.out.empty());
    }

    // A question whose entry is missing: the rest is still shown, the failure is named.
    const std::string partial = root + "/partial";
    {
        const std::string src = source("p", R"({"questions":[{"AnswerMode":0,"Text":"one"},{"AnswerMode":3,"Text":"two"}]})");
        ASSERT_TRUE(buildPackage(src, partial, std::nullopt));
        // Point the second INDEX.SYS line at an entry that does not exist, through the archive
        // layer itself, so the package stays well formed.
        auto view = quizrun::readPackageSettings(partial);
        // The view gives where the archive lies in the file and the settings that follow it.
        ASSERT_TRUE(view);
        const std::string all = readAll(partial);
        const std::string archivePath = root + "/a.zip";
        // The archive part is copied to its own file because ZipArchive::open takes a path.
        writeAll(archivePath, all.substr(view->layout.archiveOffset, view->layout.archiveSize));
        quizrun::ZipArchive zip(quizrun::kTestArchiveSignatures);
        ASSERT_TRUE(zip.open(archivePath));
        // The password comes from an empty suffix because this source sets no PasswordSuffix.
        zip.setPassword(archivePassword(""));
        // INDEX.SYS is rewritten with CRLF lines: the first names the real question file, the
        // second an entry that the archive does not hold.
        ASSERT_TRUE(zip.replaceOrAdd({"INDEX.SYS", "", "Q0000001.QST\r\nMISSING1.QST\r\n"}, 6));
        zip.close();
        // The original settings are reused, so the new block differs only in its archive. It is
        // written as the whole file, with no runner in front, which is the form inspect reads.
        auto block = quizrun::buildPackageBlock(readAll(archivePath), view->settings);
        ASSERT_TRUE(block);
        writeAll(partial, *block);
    }
    // --summary still lists the readable question on stdout, names the missing entry on stderr,
    // and ends with status 2.
    const CommandRun r = run(std::string(QUIZPACK_EXE) + " inspect --summary " + q(partial), root);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Q0000001.QST"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("MISSING1.QST"), std::string::npos) << r.err;
}

namespace {
// Big-endian 32-bit, the byte order of the length fields in the hand-made package below; be32(5)
// gives 00 00 00 05.
std::string be32(std::uint32_t v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>(v >> shift));
    return s;
}
// Big-endian 16-bit, used for text lengths, time limits and picture sizes; be16(320) gives 01 40.
std::string be16(std::uint16_t v)
{
    std::string s;
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
    return s;
}
// Converts to the Windows-1251 bytes stored inside packages. The result is dereferenced at once,
// so the argument must hold only characters that have a Windows-1251 byte.
std::string cp(const char *utf8)
{
    return *quizrun::utf8ToCp1251(utf8);
}
} // namespace

namespace {
// A package made straight from entries through the library's archive writer, so that it can
// hold what quizpack build refuses (hostile names and texts, out-of-range INFO.SYS values).
std::string packageOf(const std::string &work, const std::vector<std::pair<std::string, std::string>> &entries,
                      const std::string &comment, const quizrun::PackageSettings &settings = {})
{
    // Names the writer refuses (a path) are written under a stand-in of the same length and
    // put into the headers afterwards; names are not encrypted.
    std::vector<quizrun::ZipInput> inputs;
    // Pairs of written name and real name, used after writing to put the real names back into the
    // archive bytes.
    std::vector<std::pair<std::string, std::string>> standIns;
    for (const auto &[name, bytes] : entries) {
        std::string written = name;
        // A name the library calls unsafe gets each '\\', '/' and ':' replaced by '_'. This keeps
        // its length, so writing the real name back later changes no offsets.
        if (!quizrun::isSafeEntryName(name)) {
            std::replace_if(written.begin(), written.end(), [](char c) { return c == '\\' || c == '/' || c == ':'; }, '_');
            standIns.emplace_back(written, name);
        }
        // The second ZipInput field stays empty and the third carries the bytes; the out-of-memory
        // test uses the second field as a source path instead.
        inputs.push_back({written, "", bytes});
    }
    quizrun::ZipWriteOptions options;
    // The archive password comes from the settings' suffix, so the archive and the settings of the
    // block agree as a built package would.
    options.password = archivePassword(settings.PasswordSuffix);
    options.signatures = quizrun::kTestArchiveSignatures;
    const std::string zip = work + "/entries.zip";
    EXPECT_TRUE(quizrun::writeZipArchive(zip, inputs, comment, options));
    std::string archive = readAll(zip);
    // Every occurrence of a written name is patched, both in the local header and in the central
    // directory copy. The real name has the same length, so sizes and offsets stay valid.
    for (const auto &[standIn, name] : standIns)
        for (std::size_t at = archive.find(standIn); at != std::string::npos; at = archive.find(standIn, at + 1))
            archive.replace(at, name.size(), name);
    // buildPackageBlock wraps the archive with the settings and the framing that readers look for
    // at the end of a file.
    auto block = quizrun::buildPackageBlock(archive, settings);
    EXPECT_TRUE(block);
    fs::remove(zip);
    // An empty string is returned on failure, after the EXPECT above has recorded the failure.
    return block ? *block : std::string();
}

// The default attachment name is the one the hand-made package below also uses for a question
// without an attachment, which reads back with kind 0.
std::string questionBytes(const std::string &text, const std::string &attach = "NONONONO.NON")
{
    quizrun::Question question;
    question.Text = text;
    question.AttachFile = attach;
    // The kind is derived from the name with attachKindOf, as a real question would hold it, so
    // only the text and name are hostile.
    question.AttachKind = quizrun::attachKindOf(attach);
    auto bytes = quizrun::serializeQuestion(question);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::string();
}

// True when text holds a byte that drives a terminal: C0 controls other than line breaks, DEL,
// or a C1 control in UTF-8 (C2 80 ... C2 9F).
bool hasControlBytes(const std::string &text)
{
    // For example "a\x1B" returns true at the ESC, "a\nb" returns false, "\xC2\x85" returns true
    // as a C1 control, and "\xC2\xA0" passes because A0 lies above 9F.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}
} // namespace

// Texts of a package reach the terminal escaped: a test name, TestInfo, question file and
// attachment names with ESC, BEL, DEL or byte 98 cannot drive the terminal through the
// summary, the JSON, the problem lines or the messages.
TEST_F(QuizpackTest, PackageTextsCannotDriveTheTerminal)
{
    const std::string esc = "\x1B]0;owned\x07\x1B[2J\x7F\x98";
    // The hostile text goes into several places: TestInfo, the caption, the test name (the archive
    // comment), a question text, an INDEX.SYS line and an attachment entry name containing ESC.
    quizrun::PackageSettings settings;
    settings.TestInfo = "info" + esc;
    settings.OtherInfoCaption = "caption" + esc;
    const std::string pkg = root + "/hostile.qrb";
    // packageOf is used because build refuses these names and texts, while inspect and unpack must
    // still show them escaped.
    writeAll(pkg, packageOf(root,
                            {{"INDEX.SYS", "Q1.QST\r\nQ\x1B[1m.QST\r\n"},
                             {"INFO.SYS", "[MAIN]\r\nPackLevel=6\r\nLastQuest=0\r\n"},
                             {"Q1.QST", questionBytes("text" + esc, "P\x1B[31m01.JPG")},
                             {"P\x1B[31m01.JPG", "picture"}},
                            "name" + esc, settings));
    const std::string exe = QUIZPACK_EXE;
    // Each command's stdout and stderr are checked for raw control bytes and for the literal text
    // "\x1B". The second check shows that the hostile byte was shown escaped, not silently
    // dropped.
    for (const std::string args : {"inspect --summary ", "inspect --json ", "unpack "}) {
        SCOPED_TRACE(args);
        // unpack also needs a target folder; the two inspect forms take only the package.
        const CommandRun r = run(exe + " " + args + q(pkg) + (args == "unpack " ? " " + q(root + "/u") : ""), root);
        EXPECT_FALSE(hasControlBytes(r.out)) << r.out;
        EXPECT_FALSE(hasControlBytes(r.err)) << r.err;
        EXPECT_NE((r.out + r.err).find("\\x1B"), std::string::npos) << r.out << r.err;
    }
    // The JSON stays exact: escaped, it parses back to the stored bytes.
    const CommandRun json = run(exe + " inspect " + q(pkg), root);
    // The default inspect output is JSON. Parsed back, it must give exactly the UTF-8 form of the
    // stored bytes, so JSON escaping keeps the bytes while keeping them off the terminal.
    const Json doc = Json::parse(json.out);
    EXPECT_EQ(doc["name"], quizrun::cp1251ToUtf8("name" + esc));
    EXPECT_EQ(doc["settings"]["TestInfo"], quizrun::cp1251ToUtf8("info" + esc));
    // The summary shows the information text too.
    const CommandRun summary = run(exe + " inspect --summary " + q(pkg), root);
    // The summary spells out the same bytes as \x1B and \x07 in text, keeping the information text
    // readable.
    EXPECT_NE(summary.out.find("info\\x1B]0;owned\\x07"), std::string::npos) << summary.out;
}

// A package put together from the stored layouts byte by byte, with Info-ZIP as the archiver:
// nothing of it comes from our writers.
TEST_F(QuizpackTest, InspectReadsAHandMadePackageExactly)
{
    // Folder holding the entry files that Info-ZIP packs.
    const std::string work = root + "/hand/";
    fs::create_directories(work);
    const std::string text1 = cp("Столица/nРоссии?");
    // Question 1 field by field: text length, Priority 2, OwnTimeLimit 45, AnswerMode 0, another
    // byte, flags 0x20 (read back as AutoPlay), FitMode 1, Width 320, Height 200, the 12-character
    // attachment name, then the text. Two variants follow, each with text length, value, flags, a
    // further byte, width, height, name and text. The second variant's value byte FF reads as -1,
    // and its text is empty.
    const std::string q1 = be16(static_cast<std::uint16_t>(text1.size())) + "\x02" + be16(45) + std::string(1, '\0') + "\x02" +
                           "\x20" + "\x01" + be16(320) + be16(200) + "PIC00001.BMP" + text1 +
                           // variant 1: Value 1, flags 0x04 (InPopup), unused byte 0x77
                           be16(6) + "\x01" + "\x04" + "\x77" + be16(64) + be16(32) + "NONONONO.NON" + cp("Москва") +
                           be16(0) + std::string("\xFF", 1) + std::string("\0\0", 2) + be16(0) + be16(0) +
                           "SND00001.WAV";
    // Three Windows-1251 bytes, the same as the be16(3) length written before them.
    const std::string text2 = cp("кот");
    // Question 2: Priority byte 80 reads as -128, AnswerMode 1, no attachment, text "кот". The
    // trailing "ignored" bytes do not show up in the expected JSON, so they are not read as
    // variants here.
    const std::string q2 = be16(3) + std::string("\x80", 1) + be16(0) + "\x01" + std::string("\0", 1) +
                           std::string("\0\0", 2) + be16(0) + be16(0) + "NONONONO.NON" + text2 + "ignored";
    // INFO.SYS uses a lowercase section and key with spaces around '=', and must still read as
    // LastQuest 1.
    const std::map<std::string, std::string> files = {
        {"INDEX.SYS", "Q1.QST\r\nQ2.QST\r\n"},
        {"INFO.SYS", "[main]\r\nlastquest = 1\r\nPackLevel=9\r\n"},
        {"Q1.QST", q1},
        {"Q2.QST", q2},
        {"PIC00001.BMP", "BM picture bytes"},
        {"SND00001.WAV", "RIFF sound bytes"},
    };
    // Info-ZIP encrypts with a password ending in XY, the PasswordSuffix written into the settings
    // below, and compresses at level 9. "Hand test" becomes the archive comment, which inspect
    // reports as the test's name.
    const std::string archive = quizrun::testing::infoZip(work, files, "-P DontTellMeXY -9", "Hand test");
    // Settings in stored order: TestInfo with a 4-byte length, OtherInfoCaption with a 1-byte
    // length, MaxMark 5, font sizes 14 and 12, AnimationSteps 20 (0x14), ShowMark, PasswordSuffix
    // "XY", TimeLimit FFFFFFFF (read as -1), WholeTestLimit, NoLimitForInput, QuestionCount 2,
    // SequentialOrder, KeepAnswerOrder, RightAnswerTime 3, SkipCount FFFFFFFF.
    std::string settings = be32(4) + "Info" + "\x05" + "Group" + be32(5) + be32(14) + be32(12) + "\x14" + "\x01" +
                           be32(2) + "XY" + be32(0xFFFFFFFF) + std::string(1, '\0') + "\x01" + be32(2) + std::string(1, '\0') + "\x01" + be32(3) +
                           be32(0xFFFFFFFF);
    // The block is the archive's 4-byte length, the archive, then the settings.
    std::string block = be32(static_cast<std::uint32_t>(archive.size())) + archive + settings;
    const std::string pkg = root + "/hand.exe";
    // A program image stands before the block. The block's own length and "QR" close the file as
    // the trailer that readers find at the end.
    writeAll(pkg, "MZ image" + block + be32(static_cast<std::uint32_t>(block.size())) + "QR");

    const CommandRun r = run(std::string(QUIZPACK_EXE) + " inspect " + q(pkg), root);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json got = Json::parse(r.out);
    // Gives the same "sha256:<hex>" form as expectedJson, for the attachment values.
    auto sha = [](const std::string &bytes) {
        Sha256 h;
        h.update(bytes);
        return "sha256:" + h.hex();
    };
    // want leaves attachments empty; the two packed attachment entries are added with their hashes
    // below.
    const Json want = Json::parse(R"({
      "name": "Hand test",
      "settings": {"TestInfo": "Info", "OtherInfoCaption": "Group", "MaxMark": 5, "QuestionFontSize": 14,
        "AnswerFontSize": 12, "AnimationSteps": 20, "ShowMark": true, "PasswordSuffix": "XY", "TimeLimit": -1,
        "WholeTestLimit": false, "NoLimitForInput": true, "QuestionCount": 2, "SequentialOrder": false,
        "KeepAnswerOrder": true, "RightAnswerTime": 3, "SkipCount": -1},
      "info": {"PackLevel": 9, "LastQuest": 1},
      "questions": [
        {"file": "Q1.QST", "AnswerMode": 0, "Priority": 2, "OwnTimeLimit": 45, "Text": "Столица/nРоссии?",
         "AttachFile": "PIC00001.BMP", "AttachKind": 1,
         "AttachInfo": {"Reserved7": false, "Reserved6": false, "AutoPlay": true, "Reserved4": false,
                        "ReplaceText": false, "InPopup": false, "FitMode": 1, "Width": 320, "Height": 200},
         "Answers": [
           {"Value": 1, "Text": "Москва", "AttachFile": "NONONONO.NON", "AttachKind": 0,
            "AttachInfo": {"Reserved7": false, "Reserved6": false, "AutoPlay": false, "Reserved4": false,
                           "ReplaceText": false, "InPopup": true, "FitMode": 0, "Width": 64, "Height": 32}},
           {"Value": -1, "Text": "", "AttachFile": "SND00001.WAV", "AttachKind": 2,
            "AttachInfo": {"Reserved7": false, "Reserved6": false, "AutoPlay": false, "Reserved4": false,
                           "ReplaceText": false, "InPopup": false, "FitMode": 0, "Width": 0, "Height": 0}}]},
        {"file": "Q2.QST", "AnswerMode": 1, "Priority": -128, "OwnTimeLimit": 0, "Text": "кот",
         "AttachFile": "NONONONO.NON", "AttachKind": 0,
         "AttachInfo": {"Reserved7": false, "Reserved6": false, "AutoPlay": false, "Reserved4": false,
                        "ReplaceText": false, "InPopup": false, "FitMode": 0, "Width": 0, "Height": 0},
         "Answers": []}],
      "attachments": {}
    })");
    Json expected = want;
    expected["attachments"] = {{"PIC00001.BMP", sha("BM picture bytes")}, {"SND00001.WAV", sha("RIFF sound bytes")}};
    EXPECT_EQ(got, expected) << got.dump(1);
}

// What we build opens in the runner's archive layer, and Info-ZIP accepts its archive, also
// after the runner has stored LastQuest in it.
TEST_F(QuizpackTest, BuiltPackagesOpenAndPassInfoZip)
{
    const std::string dir = source("t", R"({"name":"Проверка","settings":{"PasswordSuffix":"s3"},
        "info":{"PackLevel":6,"LastQuest":-1},
        "questions":[{"AnswerMode":0,"Text":"one","AttachFile":"PIC00001.BMP","Answers":[{"Value":1,"Text":"a"}]},
                     {"AnswerMode":2,"Text":"two"}],
        "attachments":{"PIC00001.BMP":"p.bmp"}})",
                                    {{"p.bmp", std::string(100000, 'B')}});
    const std::string pkg = root + "/t.qrb";
    ASSERT_TRUE(buildPackage(dir, pkg, std::nullopt));
    auto copies = quizrun::TempFolder::create();
    ASSERT_TRUE(copies);
    // readPackage copies the archive into the temporary folder, where the archive layer can open
    // and rewrite it.
    auto read = quizrun::readPackage(pkg, copies->path());
    ASSERT_TRUE(read) << read.error().detail;
    // archiveBase is where the archive starts inside that copy, and four fixed bytes must stand
    // there.
    EXPECT_EQ(readAll(read->archiveCopy).substr(read->archiveBase, 4), "\xEF\xCD\xAB\x19");

    quizrun::TestArchive test;
    // openTest takes the copy and the suffix read from the package's settings, the same pair the
    // runner uses.
    auto opened = test.openTest(read->archiveCopy, read->settings.PasswordSuffix);
    ASSERT_TRUE(opened) << opened.error().detail;
    EXPECT_EQ(test.count(), 2);
    // The name is compared as Windows-1251 bytes, the form in which the archive stores it.
    EXPECT_EQ(test.testName(), cp("Проверка"));
    EXPECT_EQ(*test.lastQuest(), -1);
    // With attachments loaded, loadQuestion also extracts the question's picture to a file, whose
    // path is then read back whole.
    test.setLoadAttachments(true);
    auto loaded = test.loadQuestion(0);
    ASSERT_TRUE(loaded) << loaded.error().detail;
    EXPECT_EQ(loaded->question.Text, "one");
    EXPECT_EQ(readAll(loaded->attachment.path), std::string(100000, 'B'));
    // setLastQuest rewrites INFO.SYS inside the copy. The Info-ZIP check afterwards shows that the
    // rewritten archive is still well formed.
    ASSERT_TRUE(test.setLastQuest(1));
    EXPECT_EQ(*test.lastQuest(), 1);

    // unzipTest returns Info-ZIP's exit status; 0 means every entry decrypted and matched its
    // checksum with the full password.
    EXPECT_EQ(quizrun::testing::unzipTest(readAll(read->archiveCopy), root + "/", "DontTellMes3"), 0);
}

// quizrun --check tries every attachment as a run would and names, with its question, each that
// cannot be shown or played; the test still opens (status 0) and the temporary folder is empty.
TEST_F(QuizpackTest, RunnerCheckNamesAttachmentsThatCannotBeShownOrPlayed)
{
    // Copies hostile::Bytes into a std::string for writeAll.
    auto bytes = [](const hostile::Bytes &b) { return std::string(reinterpret_cast<const char *>(b.data()), b.size()); };
    std::string wav = "RIFF";
    // A 44-byte PCM WAV header followed by four data bytes. The explicit length keeps the embedded
    // zero bytes that a plain literal would cut off.
    wav += std::string("\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1F\x00\x00"
                       "\x80\x3E\x00\x00\x02\x00\x10\x00" "data\x04\x00\x00\x00\x00\x00\x00\x00",
                       44);
    // Six attachments: three that should show or play (GOOD0001.BMP, GOOD0001.WAV, TOPDOWN1.BMP)
    // and three that should not.
    const std::string json = R"({"name":"Проверка","questions":[
        {"AnswerMode":0,"Text":"Рисунок","AttachFile":"GOOD0001.BMP","Answers":[{"Value":1,"Text":"a"}]},
        {"AnswerMode":0,"Text":"Бомба","AttachFile":"BOMB0001.JPG","Answers":[{"Value":1,"Text":"a"},
            {"Value":0,"Text":"b","AttachFile":"CUT00001.WAV"},{"Value":0,"Text":"c","AttachFile":"GOOD0001.WAV"}]},
        {"AnswerMode":0,"Text":"Видео","AttachFile":"LIST0001.MPG","Answers":[{"Value":1,"Text":"a",
            "AttachFile":"TOPDOWN1.BMP"}]}],
        "attachments":{"GOOD0001.BMP":"m/good.bmp","BOMB0001.JPG":"m/bomb.jpg","CUT00001.WAV":"m/cut.wav",
            "GOOD0001.WAV":"m/good.wav","LIST0001.MPG":"m/list.mpg","TOPDOWN1.BMP":"m/top.bmp"}})";
    // good.bmp takes the helper's bytes and sets the 4-byte height field at BMP offset 22 to 1.
    // cut.wav keeps only the first 30 bytes of the WAV header. list.mpg holds playlist text rather
    // than video data.
    const std::string dir = source("check", json,
                                   {{"m/good.bmp", bytes(hostile::bmpTopDown({{0xFF0000, 0x00FF00}})).replace(22, 4, std::string("\x01\x00\x00\x00", 4))},
                                    {"m/top.bmp", bytes(hostile::bmpTopDown({{0xFF0000}, {0x0000FF}}))},
                                    {"m/bomb.jpg", bytes(hostile::jpegHeaderBomb(true))},
                                    {"m/cut.wav", wav.substr(0, 30)},
                                    {"m/good.wav", wav},
                                    {"m/list.mpg", "#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n"}});
    const std::string block = root + "/check.qrb";
    ASSERT_TRUE(buildPackage(dir, block, std::nullopt));
    const std::string tmp = root + "/tmp";
    fs::create_directories(tmp);
    // TMPDIR points at tmp, so whatever the runner leaves in its temporary folder is visible
    // there.
    const CommandRun r = run("TMPDIR=" + q(tmp) + " " + QUIZRUN_EXE + " --check " + q(block), root);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string broken = ": не удается показать или проиграть (";
    // Questions are numbered from 1. "ответа 2" is CUT00001.WAV, the second of question 2's three
    // variants.
    for (const std::string named : {"вопрос 2, вложение вопроса \"BOMB0001.JPG\"", "вопрос 2, вложение ответа 2 \"CUT00001.WAV\"",
                                    "вопрос 3, вложение вопроса \"LIST0001.MPG\""})
        EXPECT_NE(r.out.find(named + broken), std::string::npos) << named << "\n" << r.out;
    // Attachments that show or play are not named at all in the output.
    for (const std::string fine : {"GOOD0001.BMP", "GOOD0001.WAV", "TOPDOWN1.BMP"})
        EXPECT_EQ(r.out.find(fine), std::string::npos) << fine << "\n" << r.out;
    // The closing line counts every attachment tried (6) and those that failed (3).
    EXPECT_NE(r.out.find("Вложений проверено: 6; не удается показать или проиграть: 3"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(tmp));
}

// The runner reads its own package block, or that of the file named on its command line; it
// cleans up its temporary folder and says which file it could not read.
TEST_F(QuizpackTest, RunnerReadsAPackageFileAndLeavesNoTemporaryFiles)
{
    // A one-question test whose name and text the check prints back.
    const std::string dir = source("r", R"({"name":"Запуск","questions":[{"AnswerMode":0,"Text":"Первый"}]})");
    const std::string block = root + "/r.qrb";
    ASSERT_TRUE(buildPackage(dir, block, std::nullopt));
    const std::string tmp = root + "/tmp";
    fs::create_directories(tmp);
    const std::string env = "TMPDIR=" + q(tmp) + " ";

    // --check prints the test's name and question texts and leaves tmp empty.
    CommandRun r = run(env + QUIZRUN_EXE + " --check " + q(block), root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Запуск"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Первый"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(tmp));

    std::string damaged = readAll(block);
    // The first four bytes of the block hold the archive length, as in the hand-made package. 7F
    // 00 00 00 makes that length far larger than the file.
    damaged.replace(0, 4, std::string("\x7F\0\0\0", 4));
    writeAll(root + "/damaged.qrb", damaged);
    // All three fail with status 1: a damaged block, the runner binary itself (which carries no
    // block), and a missing file. Each message quotes the file name.
    const std::pair<std::string, int> failing[] = {
        {root + "/damaged.qrb", 1}, {std::string(QUIZRUN_EXE), 1}, {root + "/missing", 1}};
    for (const auto &[file, status] : failing) {
        r = run(env + QUIZRUN_EXE + " --check " + q(file), root);
        EXPECT_EQ(r.status, status) << file;
        EXPECT_NE(r.err.find("Не удается прочитать тест \"" + file + "\""), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(tmp)) << file;
    }
}

// Damage anywhere in a package: inspect answers with what it could read or an error, never
// with a crash; a damaged attachment is named.
TEST_F(QuizpackTest, InspectSurvivesDamageAnywhere)
{
    const std::string dir = source("x", R"({"name":"Порча","settings":{"PasswordSuffix":"p"},
        "questions":[{"AnswerMode":0,"Text":"раз","AttachFile":"PIC00001.BMP","Answers":[{"Value":1,"Text":"a"}]},
                     {"AnswerMode":3,"Text":"два","Answers":[{"Value":1},{"Value":2}]}],
        "attachments":{"PIC00001.BMP":"p.bmp"}})",
                                    {{"p.bmp", std::string(5000, 'P')}});
    const std::string pkg = root + "/x.qrb";
    ASSERT_TRUE(buildPackage(dir, pkg, std::nullopt));
    const std::string good = readAll(pkg);
    const std::string damaged = root + "/damaged.qrb";
    int readable = 0, refused = 0;
    // The step is the size divided by 400, at least 1, so about 400 positions are damaged whatever
    // the package size.
    for (std::size_t at = 0; at < good.size(); at += std::max<std::size_t>(1, good.size() / 400)) {
        // Three masks flip the lowest bit, the top bit and all bits of the chosen byte.
        for (const char flip : {'\x01', '\x80', '\xFF'}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ flip);
            writeAll(damaged, bytes);
            auto ins = inspectPackage(damaged);
            // Readable results are also serialized and summarized, so those paths run on damaged
            // data too.
            if (ins) {
                ++readable;
                (void)toJson(ins->source);
                (void)summary(*ins, damaged);
            } else {
                ++refused;
                EXPECT_FALSE(ins.error().detail.empty());
            }
        }
    }
    // Both outcomes must occur, or the damage did not reach both the checked and the unchecked
    // parts of the package.
    EXPECT_GT(readable, 0);
    EXPECT_GT(refused, 0);

    // Damage inside the attachment's data: the rest is shown, the attachment is named, status 2.
    auto view = quizrun::parsePackage(quizrun::asBytes(good));
    // parsePackage works on the bytes in memory and gives the same layout that readPackageSettings
    // gives for a file.
    ASSERT_TRUE(view);
    quizrun::ZipArchive zip(quizrun::kTestArchiveSignatures);
    ASSERT_TRUE(zip.openMemory(quizrun::asBytes(good).subspan(view->layout.archiveOffset, view->layout.archiveSize)));
    const int pic = zip.findEntry("PIC00001.BMP");
    ASSERT_GE(pic, 0);
    const auto &entry = zip.entries()[static_cast<std::size_t>(pic)];
    std::string bytes = good;
    // The offset is the archive start, plus the entry's local header offset, plus the 30-byte
    // fixed local header, the name and the 12-byte encryption header, then half the compressed
    // size: one bit midway through the picture's data.
    bytes[view->layout.archiveOffset + entry.localHeaderOffset + 30 + entry.name.size() + 12 + entry.compressedSize / 2] ^= 0x40;
    writeAll(damaged, bytes);
    const CommandRun r = run(std::string(QUIZPACK_EXE) + " inspect " + q(damaged), root);
    // Status 2 names the attachment, yet the JSON on stdout still holds question 2's text.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("attachment \"PIC00001.BMP\""), std::string::npos) << r.err;
    EXPECT_EQ(Json::parse(r.out)["questions"][1]["Text"], "два");
    // The summary takes names and sizes from the directory and reads no attachment bytes: the
    // same damage goes unseen there, and the attachment is listed with its size.
    const CommandRun s = run(std::string(QUIZPACK_EXE) + " inspect --summary " + q(damaged), root);
    // The summary lists the attachment with its 5000-byte size and exits 0, since it never reads
    // the damaged bytes.
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("PIC00001.BMP: picture, 5000 bytes"), std::string::npos) << s.out;
    // With the third argument false, attachments are listed without reading their data, so sha256
    // stays empty and no problem is found.
    auto listed = inspectPackage(damaged, nullptr, false);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->problems.empty());
    ASSERT_EQ(listed->attachments.size(), 1u);
    EXPECT_EQ(listed->attachments[0].size, 5000u);
    EXPECT_TRUE(listed->attachments[0].sha256.empty());

    // Cut at every length: the same.
    for (std::size_t len = 0; len < good.size(); len += 97) {
        // Prefixes of every length in steps of 97, starting with 0. The only requirement is that
        // inspect returns rather than crashes.
        writeAll(damaged, good.substr(0, len));
        auto ins = inspectPackage(damaged);
        if (ins)
            (void)toJson(ins->source);
    }
}

// Only regular files are read: a FIFO, a device or an endless file in any input place is
// refused at once with status 2 and a message naming it, instead of hanging or growing.
TEST_F(QuizpackTest, SpecialFilesAreRefusedNotReadForever)
{
    const std::string exe = QUIZPACK_EXE;
    const std::string fifo = root + "/fifo";
    // A FIFO has no end, so any code reading it whole would block for ever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string pkg = root + "/ok.qrb";
    ASSERT_TRUE(buildPackage(source("ok", R"({"questions":[{"AnswerMode":0}]})"), pkg, std::nullopt));

    const std::string withFifo = source("f", R"({"attachments":{"PIC00001.JPG":"p.jpg"}})");
    fs::create_symlink(fifo, withFifo + "/p.jpg");
    // test.json as a link to /dev/zero would give endless bytes if it were read.
    const std::string zero = root + "/zero";
    fs::create_directories(zero);
    fs::create_symlink("/dev/zero", zero + "/test.json");
    // Sizes beyond the caps, as sparse files: refused from their size, before a byte is read.
    const std::string bigJson = root + "/bigjson";
    fs::create_directories(bigJson);
    writeAll(bigJson + "/test.json", "{}");
    // 64 MiB plus one byte is 67108865, one more than the cap named in the message. resize_file
    // makes it sparse, so nothing is written.
    fs::resize_file(bigJson + "/test.json", (64u << 20) + 1);
    const std::string bigAttachment = source("bigatt", R"({"attachments":{"PIC00001.JPG":"p.jpg"}})");
    writeAll(bigAttachment + "/p.jpg", "");
    // 0x100000000 is 4294967296, one byte beyond what a 32-bit size field holds.
    fs::resize_file(bigAttachment + "/p.jpg", 0x100000000ull);

    const std::string runner = std::string(" --runner ") + QUIZRUN_EXE;
    // The cases cover every input place: attachment, runner, test.json, and the packages given to
    // inspect, unpack and graft.
    const struct
    {
        const char *what;
        std::string args;
        std::string message;
    } cases[] = {
        {"attachment is a FIFO", "build " + q(withFifo) + " -o " + q(root + "/o1") + runner,
         withFifo + "/p.jpg\": not a regular file"},
        {"runner is a FIFO", "build " + q(root + "/ok") + " -o " + q(root + "/o2") + " --runner " + q(fifo),
         fifo + ": not a regular file"},
        {"test.json is /dev/zero", "build " + q(zero) + " -o " + q(root + "/o3") + runner,
         zero + "/test.json: not a regular file"},
        {"test.json over the cap", "build " + q(bigJson) + " -o " + q(root + "/o4") + runner,
         bigJson + "/test.json: 67108865 bytes, a test.json of at most 67108864 bytes is read"},
        {"attachment over 4 GiB", "build " + q(bigAttachment) + " -o " + q(root + "/o5") + runner,
         bigAttachment + "/p.jpg\": 4294967296 bytes, an attachment holds at most 4294967295"},
        {"inspect a FIFO", "inspect " + q(fifo), fifo + ": not a regular file"},
        {"unpack a FIFO", "unpack " + q(fifo) + " " + q(root + "/u"), fifo + ": not a regular file"},
        {"graft a FIFO", "graft " + q(fifo) + " -o " + q(root + "/o6") + runner, fifo + ": not a regular file"},
        {"graft onto a FIFO runner", "graft " + q(pkg) + " -o " + q(root + "/o7") + " --runner " + q(fifo),
         fifo + ": not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // timeout ends a run that hangs, so a hang fails the status check instead of blocking the
        // suite.
        const CommandRun r = run("timeout 20 " + exe + " " + c.args, root);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one line on stderr, as for any refusal.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // None of the refused runs may leave its output behind.
    for (const char *o : {"o1", "o2", "o3", "o4", "o5", "o6", "o7"})
        EXPECT_FALSE(fs::exists(root + "/" + o)) << o;
}

namespace {
// Every path under folder, relative, sorted: what a run left behind.
std::vector<std::string> tree(const std::string &folder)
{
    // A missing folder gives an empty list, so a folder that never appears still compares equal to
    // "nothing".
    std::vector<std::string> paths;
    if (!fs::exists(folder))
        return paths;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        paths.push_back(fs::relative(e.path(), folder).string());
    // Sorting makes the comparison independent of the order the iterator yields.
    std::sort(paths.begin(), paths.end());
    return paths;
}
} // namespace

// quizpack stopped by a signal in the middle of its work leaves nothing: no temporary folder,
// no half-written output beside OUT, no half-filled DIR. QUIZPACK_TEST_STOP stops it (SIGSTOP)
// at a known point, where the test ends it with SIGTERM.
TEST_F(QuizpackTest, StoppedBySignalLeavesNothingBehind)
{
    const std::string dir = source("s", R"({"questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG"}],
        "attachments":{"PIC00001.JPG":"p.jpg","SND00001.WAV":"s.wav"}})",
                                   {{"p.jpg", std::string(300000, 'p')}, {"s.wav", std::string(200000, 's')}});
    const std::string pkg = root + "/s.qrb";
    ASSERT_TRUE(buildPackage(dir, pkg, std::nullopt));
    const std::string tmp = root + "/tmp", out = root + "/out";
    fs::create_directories(tmp);
    fs::create_directories(out);
    // An existing folder with a user's file, which an interrupted unpack into it must keep.
    const std::string existing = out + "/existing";
    writeAll(existing + "/files/KEEP.TXT", "mine");

    // "archive" and "output" stop build at two different stages. The two unpack cases target a new
    // folder and the existing one.
    const struct
    {
        const char *stage;
        std::vector<std::string> args;
    } cases[] = {
        {"archive", {"build", dir, "-o", out + "/t.exe", "--runner", QUIZRUN_EXE}},
        {"output", {"build", dir, "-o", out + "/t.exe", "--runner", QUIZRUN_EXE}},
        {"unpack", {"unpack", pkg, out + "/new"}},
        {"unpack", {"unpack", pkg, existing}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + c.args.back());
        const auto before = tree(out);
        // The child sets the stage and TMPDIR, then runs quizpack in place of itself. _exit(127)
        // reports a failed exec without running the parent's cleanup.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("QUIZPACK_TEST_STOP", c.stage, 1);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            std::vector<char *> argv{const_cast<char *>(QUIZPACK_EXE)};
            for (const auto &a : c.args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(QUIZPACK_EXE, argv.data());
            ::_exit(127);
        }
        int status = 0;
        // WUNTRACED returns when the child stops itself at the stage. An exit here would mean the
        // stage was never reached, which the next assertion catches.
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the stage was not reached";
        // Work in progress is on disk now: the test stops quizpack where leftovers can arise.
        EXPECT_NE(tree(out).size() + tree(tmp).size(), before.size()) << "nothing in progress to leave";
        ::kill(child, SIGTERM);
        ::kill(child, SIGCONT);
        // SIGTERM is sent while the child is stopped, so it stays pending. SIGCONT resumes the
        // child, which should then end by SIGTERM rather than stop again.
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        if (WIFSTOPPED(status)) {
            ADD_FAILURE() << "stopped again after SIGCONT instead of ending by SIGTERM";
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            continue;
        }
        // Ending by SIGTERM with out as before and tmp empty shows that the work in progress was
        // removed on the way out.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(tree(out), before);
        EXPECT_TRUE(tree(tmp).empty());
    }

    // Ended by SIGPIPE (its reader went away): no temporary folder stays either.
    std::string many = R"({"questions":[)";
    // Each question adds a line to the summary, so the output is long and head -1 closes the pipe
    // while quizpack is still writing.
    for (int i = 0; i < 3000; ++i)
        many += std::string(i ? "," : "") + R"({"AnswerMode":0,"Text":"question"})";
    ASSERT_TRUE(buildPackage(source("many", many + "]}"), root + "/many.qrb", std::nullopt));
    // PIPESTATUS[0] is quizpack's own status, echoed to stderr for the failure message; only the
    // emptiness of tmp is checked.
    const CommandRun piped = run("TMPDIR=" + q(tmp) + " " + QUIZPACK_EXE + " inspect --summary " +
                                     q(root + "/many.qrb") + " | head -1; echo \"${PIPESTATUS[0]}\" >&2",
                                 root);
    EXPECT_TRUE(tree(tmp).empty());
}

// A refused unpack writes nothing: no DIR, no DIR/files, no test.json, no temporary folder; an
// existing DIR keeps what it had.
TEST_F(QuizpackTest, RefusedUnpackLeavesNothing)
{
    const std::string dir = source("r", R"({"settings":{"PasswordSuffix":"k"},
        "questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG"}],
        "attachments":{"PIC00001.JPG":"p.jpg","ZZZ00001.BIN":"z.bin"}})",
                                   {{"p.jpg", std::string(4000, 'p')}, {"z.bin", std::string(4000, 'z')}});
    const std::string pkg = root + "/r.qrb";
    ASSERT_TRUE(buildPackage(dir, pkg, std::nullopt));
    // Damage the data of the last attachment only: the directory and the rest stay readable.
    std::string bytes = readAll(pkg);
    // The layout gives where the archive starts, and the directory gives the last attachment's
    // local header.
    auto view = quizrun::parsePackage(quizrun::asBytes(bytes));
    ASSERT_TRUE(view);
    quizrun::ZipArchive zip(quizrun::kTestArchiveSignatures);
    ASSERT_TRUE(zip.openMemory(quizrun::asBytes(bytes).subspan(view->layout.archiveOffset, view->layout.archiveSize)));
    const int last = zip.findEntry("ZZZ00001.BIN");
    ASSERT_GE(last, 0);
    const auto &e = zip.entries()[static_cast<std::size_t>(last)];
    // 20 bytes past the name lies past the 12-byte encryption header, inside the entry's data, so
    // the directory still reads while extraction fails.
    bytes[view->layout.archiveOffset + e.localHeaderOffset + 30 + e.name.size() + 20] ^= 0x55;
    const std::string damaged = root + "/damaged.qrb";
    writeAll(damaged, bytes);

    const std::string unsafe = root + "/unsafe.qrb";
    // An entry name with ESC, which unpack must refuse before writing anything.
    writeAll(unsafe, packageOf(root, {{"INDEX.SYS", ""}, {"INFO.SYS", ""}, {"P\x1B.JPG", "x"}, {"OK.JPG", "y"}}, "u"));

    const std::string out = root + "/out", existing = out + "/existing";
    writeAll(existing + "/files/KEEP.TXT", "mine");
    writeAll(existing + "/test.json", "{}");
    // Each refused package goes into a new folder and into the existing one. Status 2, "nothing is
    // unpacked" and an unchanged tree are required in all four runs.
    for (const std::string &file : {damaged, unsafe}) {
        for (const std::string &target : {out + "/new", existing}) {
            SCOPED_TRACE(file + " -> " + target);
            const auto before = tree(out);
            const CommandRun r = run(std::string(QUIZPACK_EXE) + " unpack " + q(file) + " " + q(target), root);
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("nothing is unpacked"), std::string::npos) << r.err;
            EXPECT_EQ(tree(out), before);
        }
    }
}

// Entry names: a Cyrillic name unpacks under the UTF-8 name test.json gives and builds back;
// inspect and unpack refuse names the runner cannot use safely or does not read; unpack writes nothing through
// a DIR/files that is a symbolic link; an empty -o is refused.
TEST_F(QuizpackTest, EntryNamesSurviveRoundTripsAndUnsafeOnesAreRefused)
{
    const std::string exe = QUIZPACK_EXE;
    // AttachFile is given in mixed Cyrillic case while the key is all capitals, so matching
    // ignores Cyrillic letter case as well.
    const std::string dir = source("c", R"({"questions":[{"AnswerMode":0,"AttachFile":"Пик00001.JPG"}],
        "attachments":{"ПИК00001.JPG":"media/кот.jpg"}})",
                                   {{"media/кот.jpg", "мяу"}});
    const std::string pkg = root + "/c.qrb";
    ASSERT_TRUE(buildPackage(dir, pkg, std::nullopt));
    const CommandRun unpacked = run(exe + " unpack " + q(pkg) + " " + q(root + "/cu"), root);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    // unpack writes the attachment under the key's UTF-8 name in files/.
    EXPECT_EQ(readAll(root + "/cu/files/ПИК00001.JPG"), "мяу");
    // --block-only builds without a runner, so the rebuilt package is comparable with the original
    // block.
    const CommandRun rebuilt = run(exe + " build " + q(root + "/cu") + " --block-only -o " + q(root + "/c2.qrb"), root);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    // The complete inspect outputs of the rebuilt and the original package must be equal.
    EXPECT_EQ(run(exe + " inspect " + q(root + "/c2.qrb"), root).out, run(exe + " inspect " + q(pkg), root).out);

    const struct
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string message;
    } unsafe[] = {
        {"a control byte", {{"P\x1B.JPG", "x"}}, "not a safe file name"},
        {"a backslash", {{"A\\B.JPG", "x"}}, "not a safe file name"},
        {"a drive", {{"C:X.JPG", "x"}}, "not a safe file name"},
        {"Cyrillic case twins", {{cp("ПИК.JPG"), "x"}, {cp("пик.JPG"), "y"}}, "in letter case only"},
        {"a question listed twice", {{"Q1.QST", questionBytes("q")}, {"INDEX.SYS", "Q1.QST\r\nq1.qst\r\n"}},
         "question 2 \"q1.qst\": listed already as question 1"},
        // The runner reads no question file named by an INDEX.SYS line over 32 bytes.
        {"a question file name longer than the runner reads",
         {{std::string(29, 'Q') + ".QST", questionBytes("q")}, {"INDEX.SYS", std::string(29, 'Q') + ".QST\r\n"}},
         "line 1 of INDEX.SYS has 33 bytes, at most 32 name a question file"},
    };
    for (const auto &c : unsafe) {
        SCOPED_TRACE(c.what);
        // INDEX.SYS is added only when a case does not bring its own, and INFO.SYS is always
        // added, so every package holds both system entries.
        auto entries = c.entries;
        if (std::none_of(entries.begin(), entries.end(), [](const auto &e) { return e.first == "INDEX.SYS"; }))
            entries.insert(entries.begin(), {"INDEX.SYS", ""});
        entries.insert(entries.begin(), {"INFO.SYS", ""});
        // packageOf is needed because build refuses every one of these names.
        writeAll(root + "/unsafe.qrb", packageOf(root, entries, "u"));
        const CommandRun r = run(exe + " inspect " + q(root + "/unsafe.qrb"), root);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const CommandRun u = run(exe + " unpack " + q(root + "/unsafe.qrb") + " " + q(root + "/uu"), root);
        EXPECT_EQ(u.status, 2);
        // A refused unpack does not even create the target folder.
        EXPECT_FALSE(fs::exists(root + "/uu"));
    }

    // DIR/files is a link to a folder elsewhere: nothing is written there.
    const std::string elsewhere = root + "/elsewhere", linked = root + "/linked";
    // linked exists and its files entry is a link, the setup under which a write through the link
    // would land in elsewhere.
    fs::create_directories(elsewhere);
    fs::create_directories(linked);
    // The directory link stands where unpack would create files.
    fs::create_directory_symlink(elsewhere, linked + "/files");
    const CommandRun l = run(exe + " unpack " + q(pkg) + " " + q(linked), root);
    EXPECT_EQ(l.status, 2);
    EXPECT_NE(l.err.find(linked + "/files: not a folder (a symbolic link)"), std::string::npos) << l.err;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(linked + "/test.json"));

    // An empty -o or --runner is refused with its own message before any file is opened.
    for (const std::string &args : {"build " + q(dir) + " -o ''", "build " + q(dir) + " --runner ''",
                                   "graft " + q(pkg) + " -o '' --runner " + QUIZRUN_EXE}) {
        const CommandRun r = run(exe + " " + args, root);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("needs a file name"), std::string::npos) << r.err;
    }
}

// INFO.SYS values outside what build accepts are shown as the runner uses them, with a
// warning; the unpacked folder builds again.
TEST_F(QuizpackTest, OutOfRangeInfoValuesUnpackAsTheRunnerReadsThem)
{
    const std::string exe = QUIZPACK_EXE;
    // Each case gives INFO.SYS lines and the values inspect must show. PackLevel 15 becomes 9, -3
    // and "fast" become 0, and a LastQuest of "next" becomes -1. When LastQuest is absent the
    // expected value is 0.
    const struct
    {
        const char *info;
        int packLevel, lastQuest;
        std::string warning;
    } cases[] = {
        {"PackLevel=15\r\nLastQuest=2", 9, 2, "PackLevel \"15\" is not a level 0..9; the runner uses 9"},
        {"PackLevel=-3", 0, 0, "PackLevel \"-3\" is not a level 0..9; the runner uses 0"},
        {"PackLevel=fast", 0, 0, "PackLevel \"fast\" is not a level 0..9; the runner uses 0"},
        {"PackLevel=4\r\nLastQuest=next", 4, -1, "LastQuest \"next\" is not a whole number; the runner uses -1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.info);
        // packageOf is needed because build refuses these INFO.SYS values.
        writeAll(root + "/i.qrb", packageOf(root, {{"INDEX.SYS", "Q1.QST\r\n"},
                                                   {"INFO.SYS", std::string("[MAIN]\r\n") + c.info + "\r\n"},
                                                   {"Q1.QST", questionBytes("q")}},
                                            "i"));
        const CommandRun ins = run(exe + " inspect " + q(root + "/i.qrb"), root);
        EXPECT_EQ(ins.status, 0) << ins.err;
        // inspect warns but exits 0, showing the values the runner uses.
        EXPECT_NE(ins.err.find("warning: INFO.SYS: " + c.warning), std::string::npos) << ins.err;
        const Json doc = Json::parse(ins.out);
        EXPECT_EQ(doc["info"]["PackLevel"], c.packLevel);
        EXPECT_EQ(doc["info"]["LastQuest"], c.lastQuest);
        // The previous case's folder is removed so that unpack writes a fresh one.
        fs::remove_all(root + "/iu");
        const CommandRun u = run(exe + " unpack " + q(root + "/i.qrb") + " " + q(root + "/iu"), root);
        EXPECT_EQ(u.status, 0) << u.err;
        EXPECT_NE(u.err.find(c.warning), std::string::npos) << u.err;
        // The unpacked test.json carries the adjusted values, so build accepts it again.
        const CommandRun b = run(exe + " build " + q(root + "/iu") + " --block-only -o " + q(root + "/i2.qrb"), root);
        EXPECT_EQ(b.status, 0) << b.err;
    }
}

// An output that exists and is not a regular file is refused with status 2 and left exactly as
// it was: a symbolic link is neither replaced nor written through, a FIFO or a folder is not
// renamed over. unpack checks DIR/test.json and DIR/files/<ENTRY> before moving anything.
TEST_F(QuizpackTest, OutputsThatAreNotRegularFilesAreRefusedAndLeftAlone)
{
    const std::string exe = QUIZPACK_EXE;
    const std::string dir = source("o", R"({"questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG"}],
        "attachments":{"PIC00001.JPG":"p.jpg"}})",
                                   {{"p.jpg", "picture"}});
    const std::string pkg = root + "/o.qrb";
    ASSERT_TRUE(buildPackage(dir, pkg, std::nullopt));

    // The file the links point at; its contents must survive every refused run.
    const std::string victim = root + "/victim";
    writeAll(victim, "not quizpack's");
    // A link to victim, a dangling link, a FIFO and a folder stand where outputs would go.
    const std::string link = root + "/link", dangling = root + "/dangling", fifo = root + "/fifo",
                      folder = root + "/folder";
    fs::create_symlink(victim, link);
    fs::create_symlink(root + "/nowhere", dangling);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(folder);
    // Existing unpack folders with a link where a file would be replaced.
    const std::string jsonLinked = root + "/ujson", fileLinked = root + "/ufile";
    // An existing unpack folder whose test.json is a link to victim.
    writeAll(jsonLinked + "/files/KEEP.TXT", "mine");
    fs::create_symlink(victim, jsonLinked + "/test.json");
    writeAll(fileLinked + "/test.json", "{}");
    fs::create_directories(fileLinked + "/files");
    fs::create_symlink(victim, fileLinked + "/files/PIC00001.JPG");

    const std::string runner = std::string(" --runner ") + QUIZRUN_EXE;
    struct Case
    {
        const char *what;
        std::string args, message;
    };
    // Each case names the output kind in its message, and the dangling link is refused like a link
    // that resolves.
    std::vector<Case> cases = {
        {"build over a link", "build " + q(dir) + " -o " + q(link) + runner, link + ": is a symbolic link"},
        {"build over a dangling link", "build " + q(dir) + " --block-only -o " + q(dangling),
         dangling + ": is a symbolic link"},
        {"build over a FIFO", "build " + q(dir) + " -o " + q(fifo) + runner, fifo + ": exists and is a FIFO"},
        {"build over a folder", "build " + q(dir) + " --block-only -o " + q(folder), folder + ": exists and is a folder"},
        {"graft over a link", "graft " + q(pkg) + " -o " + q(link) + runner, link + ": is a symbolic link"},
        {"graft over a FIFO", "graft " + q(pkg) + " -o " + q(fifo) + runner, fifo + ": exists and is a FIFO"},
        {"unpack over a linked test.json", "unpack " + q(pkg) + " " + q(jsonLinked),
         jsonLinked + "/test.json: is a symbolic link"},
        {"unpack over a linked attachment", "unpack " + q(pkg) + " " + q(fileLinked),
         fileLinked + "/files/PIC00001.JPG: is a symbolic link"},
    };
    // A character device of its own, where it can be made (as root). The real /dev/null is never
    // named: a faulty quizpack run as root would replace it for the whole machine.
    const std::string device = root + "/null";
    // mknod succeeds only with the privilege to make device nodes, so the device case is added
    // only when the node exists.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        cases.push_back({"build over a device", "build " + q(dir) + " --block-only -o " + q(device),
                         device + ": exists and is a character device, not a regular file"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The whole tree under root is compared, so a run must create, remove or rename nothing
        // anywhere.
        const auto before = tree(root);
        const CommandRun r = run("timeout 20 " + exe + " " + c.args, root);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Only one refusal line on stderr, whatever kind of file was found.
        EXPECT_EQ(tree(root), before);
    }
    // After all refusals each special output is still the same kind of file, and the dangling
    // link's target was not created.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(root + "/nowhere"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(!fs::exists(device) || fs::is_character_file(device));
    EXPECT_TRUE(fs::is_symlink(jsonLinked + "/test.json"));
    EXPECT_TRUE(fs::is_symlink(fileLinked + "/files/PIC00001.JPG"));
    EXPECT_EQ(readAll(victim), "not quizpack's");

    // A regular file is still replaced, by build and graft alike, and an unpack over a regular
    // test.json and attachment replaces them.
    for (const std::string &args : {"build " + q(dir) + " -o " + q(victim) + runner,
                                    "graft " + q(pkg) + " -o " + q(victim) + runner,
                                    "unpack " + q(pkg) + " " + q(fileLinked + "2")}) {
        // fileLinked2 gets a regular test.json and an "old" attachment before each run, so the
        // unpack run has real files to replace.
        SCOPED_TRACE(args);
        writeAll(fileLinked + "2/test.json", "{}");
        writeAll(fileLinked + "2/files/PIC00001.JPG", "old");
        const CommandRun r = run(exe + " " + args, root);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // victim was replaced by the build and graft runs, and the unpack replaced the old attachment
    // with the packed one.
    EXPECT_NE(readAll(victim), "not quizpack's");
    EXPECT_EQ(readAll(fileLinked + "2/files/PIC00001.JPG"), "picture");
}

// An attachment must be a file inside the test's folder, wherever its path and the links on
// the way lead; one leading out is refused naming its JSON path, unless --allow-outside.
// An attachment no question uses is packed, with a warning.
TEST_F(QuizpackTest, AttachmentsLeadingOutOfTheFolderAreRefusedUnlessAllowed)
{
    const std::string exe = QUIZPACK_EXE;
    // The secret lies beside the test folder t, not inside it.
    const std::string secret = root + "/outside/secret.jpg";
    writeAll(secret, "secret bytes");
    const std::string inside = root + "/t/in/p.jpg";
    writeAll(inside, "inside bytes");
    // Links inside t: one to the outside file, one to the outside folder, one relative link that
    // stays inside, plus t-link, a link to t itself.
    fs::create_symlink(secret, root + "/t/to-secret.jpg");
    fs::create_symlink(root + "/outside", root + "/t/outdir");
    fs::create_symlink("in/p.jpg", root + "/t/to-inside.jpg");
    fs::create_directories(root + "/t/sub");
    fs::create_directory_symlink(root + "/t", root + "/t-link");

    const struct
    {
        const char *what;
        std::string path;
        bool isInside;
    } cases[] = {
        {"dot dot", "../outside/secret.jpg", false},
        {"absolute", secret, false},
        {"link to a file outside", "to-secret.jpg", false},
        {"through a linked folder", "outdir/secret.jpg", false},
        {"dot dot back inside", "sub/../in/p.jpg", true},
        {"absolute inside", root + "/t/in/p.jpg", true},
        {"link staying inside", "to-inside.jpg", true},
    };
    // Every case is run through t and through t-link. The message quotes the folder as given and
    // the target as its canonical path, so a folder reached through a link is judged by where it
    // leads.
    for (const std::string &folder : {root + "/t", root + "/t-link"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(folder + ": " + c.what);
            const Json doc = {{"questions", {{{"AnswerMode", 0}, {"AttachFile", "PIC00001.JPG"}}}},
                              {"attachments", {{"PIC00001.JPG", c.path}}}};
            writeAll(root + "/t/test.json", doc.dump());
            const std::string out = root + "/t.qrb";
            fs::remove(out);
            // --block-only builds without a runner, which is all the attachment check needs.
            const std::string cmd = exe + " build " + q(folder) + " --block-only -o " + q(out);
            const CommandRun r = run(cmd, root);
            if (c.isInside) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.status, 2);
                // The message names the JSON path, the path as written and where it leads, and
                // mentions --allow-outside, all on one line.
                EXPECT_NE(r.err.find(folder + "/test.json: attachments.PIC00001.JPG: \"" + c.path + "\" leads to " +
                                     fs::canonical(secret).string() + ", outside the test's folder"),
                          std::string::npos)
                    << r.err;
                EXPECT_NE(r.err.find("--allow-outside"), std::string::npos) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_FALSE(fs::exists(out));
                // The same command with --allow-outside packs the outside file.
                const CommandRun allowed = run(cmd + " --allow-outside", root);
                EXPECT_EQ(allowed.status, 0) << allowed.err;
            }
            // A refused build with no output is skipped here, though the allowed run normally
            // leaves one.
            if (!fs::exists(out))
                continue;
            auto ins = inspectPackage(out);
            ASSERT_TRUE(ins) << ins.error().detail;
            Sha256 sha;
            // The packed hash must match the file the path actually leads to.
            sha.update(c.isInside ? "inside bytes" : "secret bytes");
            ASSERT_EQ(ins->source.attachments.size(), 1u);
            EXPECT_EQ(ins->source.attachments[0].second, "sha256:" + sha.hex());
        }
    }

    // Unused: packed, one warning naming it; the used attachment gives none.
    writeAll(root + "/t/test.json", R"({"questions":[{"AnswerMode":0,"Answers":[{"Value":1,"AttachFile":"PIC00001.JPG"}]}],
        "attachments":{"PIC00001.JPG":"in/p.jpg","EXTRA001.BIN":"in/p.jpg"}})");
    // PIC00001.JPG is used by a variant, EXTRA001.BIN by nothing, although both name the same
    // file.
    const CommandRun r = run(exe + " build " + q(root + "/t") + " --block-only -o " + q(root + "/u.qrb"), root);
    EXPECT_EQ(r.status, 0) << r.err;
    // The warning is the whole of stderr, one line, and the build still succeeds.
    EXPECT_EQ(r.err, "quizpack: warning: " + root +
                         "/t/test.json: attachments.EXTRA001.BIN: no question or variant uses it (it is packed all the same)\n");
    auto ins = inspectPackage(root + "/u.qrb");
    ASSERT_TRUE(ins);
    // The unused attachment is packed all the same.
    EXPECT_EQ(ins->source.attachments.size(), 2u);

    // A test information beyond the runner's cap: packed whole, with a warning; read back cut.
    writeAll(root + "/t/test.json", R"({"settings":{"TestInfo":")" + std::string(70000, 'i') + R"("},
        "questions":[{"AnswerMode":0,"Answers":[{"Value":1}]}]})");
    // 70000 bytes is beyond what the runner shows, yet build accepts it.
    const CommandRun longInfo = run(exe + " build " + q(root + "/t") + " --block-only -o " + q(root + "/i.qrb"), root);
    EXPECT_EQ(longInfo.status, 0) << longInfo.err;
    EXPECT_EQ(longInfo.err, "quizpack: warning: " + root +
                                "/t/test.json: settings.TestInfo: 70000 bytes; the runner shows the first 65535 and \"…\"\n");
    // Reading the settings back gives the first 65535 bytes followed by kCutMark, the form the
    // runner shows.
    auto cut = quizrun::readPackageSettings(root + "/i.qrb");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->settings.TestInfo, std::string(65535, 'i') + quizrun::kCutMark);
}

namespace {

// Limits a child process starts with.
struct ChildLimits
{
    rlim_t fileSize = RLIM_INFINITY;    // writes past it fail with EFBIG (SIGXFSZ ignored), as on a full disk
    rlim_t addressSpace = RLIM_INFINITY; // allocations past it fail, as when memory runs out
    // Empty keeps the TMPDIR the child inherits.
    std::string tmpdir;
};

// Runs argv in a child with limits, capturing both streams into files of dir.
CommandRun runLimited(const std::vector<std::string> &argv, const ChildLimits &limits, const std::string &dir)
{
    // stdout and stderr go to hidden files in dir and are deleted after reading.
    const std::string outFile = dir + "/.stdout", errFile = dir + "/.stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        // O_CLOEXEC closes these descriptors at exec, while the copies made by dup2 on 1 and 2
        // stay open for the program.
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // 126 marks a failure to set up the child, apart from 127 for a failed exec.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are equal, so the program cannot raise them again.
        const rlimit size{limits.fileSize, limits.fileSize}, space{limits.addressSpace, limits.addressSpace};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0 || ::setrlimit(RLIMIT_AS, &space) != 0)
            ::_exit(126);
        // TMPDIR decides where quizpack and the runner put their temporary folders, which the
        // tests then inspect.
        if (!limits.tmpdir.empty())
            ::setenv("TMPDIR", limits.tmpdir.c_str(), 1);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    CommandRun r;
    int raw = 0;
    // The status is the exit code, or the negative signal number when the child was killed, e.g.
    // -9 for SIGKILL. If fork or wait fails, it keeps CommandRun's default.
    if (child > 0 && ::waitpid(child, &raw, 0) == child)
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    r.out = readAll(outFile);
    r.err = readAll(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

std::string randomBytes(std::size_t n)
{
    // A fixed seed of 12345 gives the same bytes on every run. Random bytes do not compress, so an
    // archive of them stays about as large as its input.
    std::mt19937 random(12345);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string kibibytes(std::uint64_t bytes)
{
    // Rounds up to whole units: 300000 bytes gives "293 КБ", 1024 gives "1 КБ", 0 gives "0 КБ".
    return std::to_string((bytes + 1023) / 1024) + " КБ";
}

} // namespace

// A disk without room for what quizpack or the runner writes is named as the cause: the folder
// and the space needed, never a damaged test. Nothing half-written stays. A file size limit
// stands in for the full disk.
TEST_F(QuizpackTest, AFullDiskIsNamedAsTheCause)
{
    // 128 KiB file size limit, smaller than the 300000-byte files that the runs below must write.
    constexpr rlim_t kLimit = 128 * 1024;
    const std::string tmp = root + "/tmp", out = root + "/out";
    fs::create_directories(tmp);
    fs::create_directories(out);
    // A random attachment does not shrink in the archive; zeros do.
    const std::string random = source("random", R"({"questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG"}],
        "attachments":{"PIC00001.JPG":"p.jpg"}})",
                                      {{"p.jpg", randomBytes(300000)}});
    // 300000 zeros compress to a small block, so build itself fits and only the output or unpack
    // exceeds the limit.
    const std::string zeros = source("zeros", R"({"questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG"}],
        "attachments":{"PIC00001.JPG":"p.jpg"}})",
                                     {{"p.jpg", std::string(300000, '\0')}});
    const std::string runner = root + "/runner";
    writeAll(runner, randomBytes(300000));
    const std::string bigBlock = root + "/random.qrb", smallBlock = root + "/zeros.qrb";
    ASSERT_TRUE(buildPackage(random, bigBlock, std::nullopt));
    ASSERT_TRUE(buildPackage(zeros, smallBlock, std::nullopt));
    // The big archive's size is the amount the runner's message must name.
    const auto bigArchive = quizrun::readPackageSettings(bigBlock);
    ASSERT_TRUE(bigArchive);
    const std::string exe = QUIZPACK_EXE;
    // quizpack speaks English here (english_messages.cpp); the runner speaks Russian.
    const auto needed = [](std::uint64_t n) { return "(" + std::to_string((n + 1023) / 1024) + " KiB needed)"; };

    // Cases: the random attachment overflows the temporary archive; the runner overflows build's
    // output and graft's output, which needs the runner plus the block; the 300000 zeros overflow
    // unpack; and the runner's own copy of the big archive ends with status 1.
    const struct
    {
        const char *what;
        std::vector<std::string> argv;
        int status;
        std::string message;
    } cases[] = {
        {"build: the temporary archive", {exe, "build", random, "--block-only", "-o", out + "/a.qrb"}, 2,
         "not enough space for the temporary archive of the test in " + tmp + "/quizrun-"},
        {"build: the output", {exe, "build", zeros, "--runner", runner, "-o", out + "/b.exe"}, 2,
         "out/b.exe: not enough space for the file \"b.exe\" in " + out + " ("},
        {"graft", {exe, "graft", smallBlock, "--runner", runner, "-o", out + "/g.exe"}, 2,
         "not enough space for the file \"g.exe\" in " + out + " " + needed(300000 + fs::file_size(smallBlock))},
        {"unpack", {exe, "unpack", smallBlock, out + "/u"}, 2,
         "not enough space for the unpacked test in " + out + " " + needed(300000)},
        {"the runner's copy of the archive", {QUIZRUN_EXE, "--check", bigBlock}, 1,
         "Недостаточно места для временной копии теста в " + tmp + "/quizrun-"},
    };
    // Every case runs with the same limits: 128 KiB file size, no address limit, TMPDIR at tmp.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CommandRun r = runLimited(c.argv, {kLimit, RLIM_INFINITY, tmp}, root);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The failure must not read as an unreadable test or a refused package; it must name the
        // disk.
        EXPECT_EQ(r.err.find("Не удается прочитать тест"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("nothing is unpacked"), std::string::npos) << r.err;
        // front() is evaluated only when the expectation fails, and then the tree is not empty.
        EXPECT_TRUE(tree(out).empty()) << tree(out).front();
        EXPECT_TRUE(tree(tmp).empty()) << tree(tmp).front();
    }
    // The runner names the space its copy needs.
    const CommandRun r = runLimited({QUIZRUN_EXE, "--check", bigBlock}, {kLimit, RLIM_INFINITY, tmp}, root);
    // The runner names the space its copy needs, the archive size rounded up to КБ.
    EXPECT_NE(r.err.find("(нужно " + kibibytes(bigArchive->layout.archiveSize) + ")"), std::string::npos) << r.err;
}

// quizpack out of memory ends with a Russian message and status 1, after removing what it had
// begun: the stage folder of an unpack is gone and DIR does not appear. The package is small but
// holds four question files of 16 MB each, which inspect and unpack hold in memory (and twice
// that as JSON): more than the 64 MiB of address space the child is given.
TEST_F(QuizpackTest, OutOfMemoryEndsCleanlyWithStatus1)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizer builds reserve more address space than the 64 MiB limit, so the child could not
    // even start.
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
#endif
    // Cyrillic letters (two bytes each in UTF-8), every 256th one random: the file shrinks about
    // a hundredfold in the archive, within the ratio the archive reader accepts.
    std::mt19937 random(7);
    // 65535 bytes of FF with every 256th byte a random value from C0 to FF.
    auto text = [&] {
        std::string t(65535, '\xFF');
        for (std::size_t i = 0; i < t.size(); i += 256)
            t[i] = static_cast<char>(0xC0 + random() % 64);
        return t;
    };
    // One question with 255 variants, 256 texts of 65535 bytes in all, about 16.8 MB serialized.
    quizrun::Question big;
    big.Text = text();
    // Neither the question nor its variants carry an attachment.
    big.AttachFile = quizrun::kNoAttachment;
    big.Answers.resize(255);
    for (auto &a : big.Answers) {
        a.Text = text();
        a.AttachFile = quizrun::kNoAttachment;
    }
    const auto bytes = quizrun::serializeQuestion(big);
    ASSERT_TRUE(bytes);
    const std::string questionFile = root + "/big.qst";
    writeAll(questionFile, *bytes);
    std::vector<quizrun::ZipInput> inputs;
    std::string index;
    // Four entries, Q0000001.QST to Q0000004.QST, all read from the same file through the ZipInput
    // path field.
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "Q000000" + std::to_string(i) + ".QST";
        inputs.push_back({name, questionFile, ""});
        index += name + "\r\n";
    }
    // INDEX.SYS lists the four question files, one per CRLF line.
    inputs.push_back({"INDEX.SYS", "", index});
    inputs.push_back({"INFO.SYS", "", "[MAIN]\r\nPackLevel=9\r\n"});
    inputs.push_back({"PIC00001.JPG", "", "picture"});
    quizrun::ZipWriteOptions options;
    options.password = archivePassword("");
    options.signatures = quizrun::kTestArchiveSignatures;
    // Level 9 keeps the repetitive texts small in the archive.
    options.level = 9;
    const std::string archive = root + "/big.zip";
    ASSERT_TRUE(quizrun::writeZipArchive(archive, inputs, "big", options));
    const auto block = quizrun::buildPackageBlock(readAll(archive), {});
    ASSERT_TRUE(block);
    const std::string pkg = root + "/big.qrb";
    writeAll(pkg, *block);
    // The package must stay under 2 MiB, so it is the unpacked data, not the file, that runs out
    // of memory.
    ASSERT_LT(block->size(), 2u << 20) << "a small package";

    const std::string out = root + "/out", tmp = root + "/tmp";
    fs::create_directories(out);
    fs::create_directories(tmp);
    writeAll(out + "/existing/files/KEEP.TXT", "mine");
    const auto before = tree(out);
    const std::string exe = QUIZPACK_EXE;
    const std::vector<std::string> commands[] = {
        {exe, "inspect", pkg},
        {exe, "unpack", pkg, out + "/new"},
        {exe, "unpack", pkg, out + "/existing"},
    };
    for (const auto &argv : commands) {
        SCOPED_TRACE(argv[1] + " " + argv.back());
        // 64 MiB of address space, below what the four question files need in memory.
        const CommandRun r = runLimited(argv, {RLIM_INFINITY, rlim_t{64} << 20, tmp}, root);
        // Status 1 and a message that names memory, with the temporary files removed.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("quizpack: not enough memory; stopped, temporary files removed"), std::string::npos)
            << r.err;
        // Neither the new folder nor the existing one changes, and tmp is left empty.
        EXPECT_EQ(tree(out), before);
        EXPECT_TRUE(tree(tmp).empty());
    }
    // With memory enough, the same package unpacks.
    const CommandRun r = runLimited({exe, "unpack", pkg, out + "/new"}, {RLIM_INFINITY, RLIM_INFINITY, tmp}, root);
    // Without the limit the same package unpacks, so the refusal above comes only from memory.
    EXPECT_EQ(r.status, 0) << r.err;
}

// An unpacked folder gets the modes mkdir gives under the user's umask, like any folder the user
// makes: group-writable under 002, private under 077.
TEST_F(QuizpackTest, UnpackedFoldersFollowTheUmask)
{
    const std::string pkg = root + "/m.qrb";
    ASSERT_TRUE(buildPackage(source("m", R"({"questions":[{"AnswerMode":0,"AttachFile":"PIC00001.JPG"}],
        "attachments":{"PIC00001.JPG":"p.jpg"}})",
                                    {{"p.jpg", "picture"}}),
                             pkg, std::nullopt));
    const struct
    {
        const char *umask;
        // Expected modes are 0777 without the umask bits: 002 gives 0775, 022 gives 0755, 077
        // gives 0700.
        unsigned folder;
    } cases[] = {{"002", 0775}, {"022", 0755}, {"077", 0700}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.umask);
        const std::string fresh = root + "/fresh" + c.umask, existing = root + "/existing" + c.umask;
        fs::create_directories(existing);
        for (const std::string &dir : {fresh, existing}) {
            // The umask is set in the shell just before quizpack runs, so only this command is
            // affected.
            const CommandRun r = run("umask " + std::string(c.umask) + "; " + QUIZPACK_EXE + " unpack " + q(pkg) + " " +
                                         q(dir),
                                     root);
            ASSERT_EQ(r.status, 0) << r.err;
            // files/ inside both the fresh and the existing folder gets the mode of the umask.
            EXPECT_EQ(static_cast<unsigned>(fs::status(dir + "/files").permissions()), c.folder) << dir;
        }
        // The fresh DIR itself follows the umask too; the existing one keeps the mode it was made
        // with.
        EXPECT_EQ(static_cast<unsigned>(fs::status(fresh).permissions()), c.folder);
    }
}

namespace {

// A small ELF file of the given class and byte order whose sections are named by names (the first
// section header is the null one; the last section holds the names). sizes gives each named
// section's size (default 1). Header fields can be spoiled afterwards for hostile cases.
std::string elfFile(bool wide, bool bigEndian, const std::vector<std::string> &names,
                    const std::vector<std::uint64_t> &sizes = {})
{
    // The string table starts with a NUL, so offset 0 is the empty name that the null section
    // uses.
    std::string strtab(1, '\0');
    std::vector<std::uint64_t> nameAt;
    for (const auto &n : names) {
        nameAt.push_back(strtab.size());
        strtab += n + '\0';
    }
    const std::uint64_t shstrtabName = strtab.size();
    strtab += std::string(".shstrtab") + '\0';
    // ELF64 has a 64-byte header and 64-byte section headers; ELF32 has 52 and 40.
    const std::size_t ehsize = wide ? 64 : 52, shentsize = wide ? 64 : 40;
    // The null section, one section per name, and the names section .shstrtab at the end.
    const std::size_t shnum = names.size() + 2;
    // The names go right after the header, and the section table right after the names.
    const std::uint64_t strtabAt = ehsize, shoff = ehsize + strtab.size();
    std::string out(shoff + shnum * shentsize, '\0');
    // Writes width bytes of v, least significant first for little endian and reversed for big
    // endian.
    auto put = [&](std::size_t at, std::uint64_t v, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            out[at + (bigEndian ? width - 1 - i : i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // e_ident: the magic, the class (2 for 64-bit), the data encoding (2 for big endian) and
    // version 1.
    out.replace(0, 4, "\x7F" "ELF");
    out[4] = wide ? 2 : 1;
    out[5] = bigEndian ? 2 : 1;
    out[6] = 1;
    // e_shoff, e_shentsize, e_shnum and e_shstrndx at their ELF64 or ELF32 offsets. The names
    // section index is the last one.
    put(wide ? 0x28 : 0x20, shoff, wide ? 8 : 4);
    put(wide ? 0x3A : 0x2E, shentsize, 2);
    put(wide ? 0x3C : 0x30, shnum, 2);
    put(wide ? 0x3E : 0x32, shnum - 1, 2);
    out.replace(strtabAt, strtab.size(), strtab);
    // Fills sh_name, sh_offset and sh_size of one section header; every other field stays zero.
    auto section = [&](std::size_t index, std::uint64_t name, std::uint64_t offset, std::uint64_t size) {
        const std::size_t at = shoff + index * shentsize;
        put(at, name, 4);
        put(at + (wide ? 0x18 : 0x10), offset, wide ? 8 : 4);
        put(at + (wide ? 0x20 : 0x14), size, wide ? 8 : 4);
    };
    // Named sections point at offset 0 with the given size, default 1. Only the size decides
    // whether a section counts.
    for (std::size_t k = 0; k < names.size(); ++k)
        section(k + 1, nameAt[k], 0, k < sizes.size() ? sizes[k] : 1);
    section(shnum - 1, shstrtabName, strtabAt, strtab.size());
    return out;
}

} // namespace

// A runner carries debug information when it has a .debug_info section; the headers are read with
// every offset checked, so damaged files are simply "without".
TEST(ElfDebugInfo, TheSectionIsFoundAndDamagedHeadersAreNotTrusted)
{
    // The reader gets a callback that refuses any range outside the bytes. It compares size with
    // the remaining length, so offset plus size cannot overflow.
    auto check = [](const std::string &bytes) {
        return elfHasDebugInfo(bytes.size(), [&](std::uint64_t offset, std::size_t size, std::string &out) {
            if (offset > bytes.size() || size > bytes.size() - offset)
                return false;
            out = bytes.substr(offset, size);
            return true;
        });
    };
    std::string farTable = elfFile(true, false, {".text", ".debug_info"});
    // Byte 5 of the little-endian 8-byte e_shoff set to 7F moves the table far past the end of the
    // file.
    farTable[0x28 + 5] = 0x7F; // the section table far behind the end of the file
    std::string manySections = elfFile(true, false, {".debug_info"});
    // e_shnum FFFF promises 65535 sections in a file that holds 3.
    manySections[0x3C] = '\xFF', manySections[0x3D] = '\xFF';
    std::string namesOutside = elfFile(false, false, {".debug_info"});
    // e_shstrndx 9 in a 32-bit file with only 3 sections.
    namesOutside[0x32] = 9; // the names section index beyond the table
    std::string cut = elfFile(true, false, {".text", ".debug_info"});
    // Cutting 10 bytes truncates the last section header, the one for .shstrtab.
    cut.resize(cut.size() - 10);
    // .zdebug_info counts as debug information, while a zero-size .debug_info, other debug
    // sections and a longer name beginning with .debug_info do not.
    const std::vector<std::pair<const char *, std::pair<std::string, bool>>> cases = {
        {"64-bit, little endian, with debug information", {elfFile(true, false, {".text", ".debug_info"}), true}},
        {"32-bit, big endian, with compressed debug information", {elfFile(false, true, {".zdebug_info"}), true}},
        {"stripped", {elfFile(true, false, {".text", ".data", ".comment"}), false}},
        {"a debug section without bytes (a separate debug file)", {elfFile(true, false, {".debug_info"}, {0}), false}},
        {"only other debug sections", {elfFile(true, false, {".debug_line", ".debug_abbrev"}), false}},
        {"a name that merely starts like it", {elfFile(true, false, {".debug_info_extra"}), false}},
        {"not ELF", {std::string(200, 'x'), false}},
        {"empty", {std::string(), false}},
        {"section table beyond the file", {farTable, false}},
        {"65535 sections promised", {manySections, false}},
        {"names section index out of range", {namesOutside, false}},
        {"cut short", {cut, false}},
    };
    for (const auto &[what, c] : cases)
        EXPECT_EQ(check(c.first), c.second) << what;
}

TEST_F(QuizpackTest, BuildWarnsWhenTheRunnerCarriesDebugInformation)
{
    const std::string dir = source("t", R"({"questions": [{"AnswerMode": 0, "Text": "Q", "Answers": [{"Value": 1, "Text": "a"}]}]})");
    writeAll(root + "/debug-runner", elfFile(true, false, {".text", ".debug_info"}));
    writeAll(root + "/small-runner", elfFile(true, false, {".text"}));
    const CommandRun withDebug =
        run(std::string(QUIZPACK_EXE) + " build " + q(dir) + " -o " + q(root + "/a.exe") + " --runner " + q(root + "/debug-runner"), root);
    ASSERT_EQ(withDebug.status, 0) << withDebug.err;
    EXPECT_NE(withDebug.err.find("warning: the runner " + root + "/debug-runner carries debug information"), std::string::npos)
        << withDebug.err;
    // The warning names the debug runner and mentions /usr/bin/quizrun, as does build --help.
    EXPECT_NE(withDebug.err.find("/usr/bin/quizrun"), std::string::npos) << withDebug.err;
    const CommandRun stripped =
        run(std::string(QUIZPACK_EXE) + " build " + q(dir) + " -o " + q(root + "/b.exe") + " --runner " + q(root + "/small-runner"), root);
    ASSERT_EQ(stripped.status, 0) << stripped.err;
    // The runner without debug sections gives no stderr at all.
    EXPECT_EQ(stripped.err, "");
    const CommandRun help = run(std::string(QUIZPACK_EXE) + " build --help", root);
    EXPECT_NE(help.out.find("/usr/bin/quizrun"), std::string::npos) << help.out;
}

// 'quizpack new' writes a test that builds, holds every setting and one question of each mode, and
// never replaces a test that is there.
TEST_F(QuizpackTest, NewWritesAStarterTestWithEverySetting)
{
    const std::string dir = root + "/starter";
    // new takes one folder that does not yet hold a test.json.
    const CommandRun made = run(std::string(QUIZPACK_EXE) + " new " + q(dir), root);
    ASSERT_EQ(made.status, 0) << made.err;
    // stderr tells how to build the new test, quoting its folder.
    EXPECT_NE(made.err.find("quizpack build " + dir), std::string::npos) << made.err;
    const std::string text = readAll(dir + "/test.json");
    const auto json = Json::parse(text);
    // Every settings key appears in the starter test, so a user sees them all.
    for (const char *key : {"TestInfo", "OtherInfoCaption", "MaxMark", "QuestionFontSize", "AnswerFontSize",
                            "AnimationSteps", "ShowMark", "PasswordSuffix", "TimeLimit", "WholeTestLimit",
                            "NoLimitForInput", "QuestionCount", "SequentialOrder", "KeepAnswerOrder",
                            "RightAnswerTime", "SkipCount"})
        EXPECT_TRUE(json["settings"].contains(key)) << key;
    std::vector<int> modes;
    for (const auto &question : json["questions"])
        modes.push_back(question["AnswerMode"].get<int>());
    // One question per AnswerMode, 0 through 3, with QuestionCount matching the four.
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(json["settings"]["QuestionCount"], 4);

    const CommandRun built =
        run(std::string(QUIZPACK_EXE) + " build " + q(dir) + " -o " + q(root + "/starter.exe") + " --runner " + QUIZRUN_EXE, root);
    ASSERT_EQ(built.status, 0) << built.err;
    // The offscreen platform lets the runner's check start without a display.
    const CommandRun checked = run("QT_QPA_PLATFORM=offscreen " + std::string(QUIZRUN_EXE) + " --check " + q(root + "/starter.exe"), root);
    ASSERT_EQ(checked.status, 0) << checked.out << checked.err;
    // The runner's check counts the four questions in Russian.
    EXPECT_NE(checked.out.find(": 4 вопроса, LastQuest"), std::string::npos) << checked.out;

    // In Russian, the starter test is Russian.
    const CommandRun russian =
        run("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ru_RU.UTF-8 " + std::string(QUIZPACK_EXE) + " new " + q(root + "/ru"), root);
    // Unsetting LANGUAGE, LC_ALL and LC_MESSAGES leaves LANG alone to decide the language.
    ASSERT_EQ(russian.status, 0) << russian.err;
    EXPECT_EQ(Json::parse(readAll(root + "/ru/test.json"))["name"], "Мой первый тест");

    struct Refusal
    {
        std::string args, message;
    };
    // An existing test.json, a missing folder argument and a missing parent folder are each
    // refused with status 2.
    const std::vector<Refusal> refusals = {
        {"new " + q(dir), "new: " + dir + "/test.json exists already; nothing is written"},
        {"new", "new: one folder is needed"},
        {"new " + q(root + "/missing/t"), "the folder " + root + "/missing does not exist"},
    };
    for (const auto &r : refusals) {
        const CommandRun refused = run(std::string(QUIZPACK_EXE) + " " + r.args, root);
        EXPECT_EQ(refused.status, 2) << r.args;
        EXPECT_NE(refused.err.find(r.message), std::string::npos) << r.args << "\n" << refused.err;
    }
    // The existing starter test is left byte for byte as it was.
    EXPECT_EQ(readAll(dir + "/test.json"), text);
    // A refused new does not create the missing parent folder.
    EXPECT_FALSE(fs::exists(root + "/missing"));
}
