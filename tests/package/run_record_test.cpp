// The line of Results.jsonl: its exact bytes, escaping, times and ids; many processes appending
// lines to one file; the pending append of both records when a signal ends the program.

#include "package/run_record.h"

#include "package/cleanup.h"
#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/run_model.h"
#include "package/text_utils.h"

#include "concurrent_append.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quizrun;

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

RunRecord sampleRecord()
{
    RunRecord r;
    r.id = "0123456789abcdef0123456789abcdef";
    r.test = cp1251Text("География \"мира\"");
    r.package = cp1251Text("тест.exe"); // Windows-1251 bytes from the file system
    r.host = "класс-7";                 // UTF-8 already
    r.name = "Иванов \"Ваня\"\r\n\t\x01\x1f\x7f\\";
    r.otherCaption = cp1251Text("Группа");
    r.other = "7А";
    r.started = "2026-12-12T10:00:00+03:00";
    r.finished = "2026-12-12T10:05:01+03:00";
    r.durationSeconds = 301;
    r.points = 3;
    r.maxPoints = 5;
    r.interrupted = true;
    r.timedOut = false;
    QuestionRecord single{"Q0000001.QST", 0, QuestionOutcome::Answered, 1.0, 12'400, {2}, {}};
    QuestionRecord keywords{"Q0000002.QST", 1, QuestionOutcome::TimedOut, 0.5, 60'000, {}, "Москва\nРим"};
    QuestionRecord multiple{"Q0000003.QST", 2, QuestionOutcome::Answered, 0.25, 499, {0, 3}, {}};
    QuestionRecord ordering{"Q0000004.QST", 3, QuestionOutcome::Skipped, std::nullopt, 3'500, {1, 0}, {}};
    QuestionRecord unreadable{
        cp1251Text("ВОПРОС.QST"), std::nullopt, QuestionOutcome::Unreadable, std::nullopt, 0, {}, {}};
    QuestionRecord onScreen{"Q0000006.QST", 0, QuestionOutcome::NotAnswered, std::nullopt, 1'000, {}, {}};
    r.questions = {single, keywords, multiple, ordering, unreadable, onScreen};
    return r;
}

} // namespace

// Every field, in order, byte for byte; an unjudged question has neither grade nor answer.
TEST(RunRecord, LineHoldsEveryFieldExactly)
{
    const std::string line = runRecordLine(sampleRecord());
    EXPECT_EQ(
        line,
        "{\"format\":1,\"id\":\"0123456789abcdef0123456789abcdef\",\"test\":\"География \\\"мира\\\"\","
        "\"package\":\"тест.exe\",\"host\":\"класс-7\","
        "\"name\":\"Иванов \\\"Ваня\\\"\\r\\n\\t\\u0001\\u001f\\u007f\\\\\",\"other_caption\":\"Группа\","
        "\"other\":\"7А\",\"started\":\"2026-12-12T10:00:00+03:00\",\"finished\":\"2026-12-12T10:05:01+03:00\","
        "\"duration_s\":301,\"points\":3,\"max_points\":5,\"interrupted\":true,\"timed_out\":false,"
        "\"questions\":["
        "{\"file\":\"Q0000001.QST\",\"mode\":\"single\",\"outcome\":\"answered\",\"grade\":1,\"seconds\":12,"
        "\"answer\":[2]},"
        "{\"file\":\"Q0000002.QST\",\"mode\":\"keywords\",\"outcome\":\"timed_out\",\"grade\":0.5,\"seconds\":60,"
        "\"answer\":\"Москва\\nРим\"},"
        "{\"file\":\"Q0000003.QST\",\"mode\":\"multiple\",\"outcome\":\"answered\",\"grade\":0.25,\"seconds\":0,"
        "\"answer\":[0,3]},"
        "{\"file\":\"Q0000004.QST\",\"mode\":\"ordering\",\"outcome\":\"skipped\",\"grade\":null,\"seconds\":4,"
        "\"answer\":null},"
        "{\"file\":\"ВОПРОС.QST\",\"mode\":null,\"outcome\":\"unreadable\",\"grade\":null,\"seconds\":0,"
        "\"answer\":null},"
        "{\"file\":\"Q0000006.QST\",\"mode\":\"single\",\"outcome\":\"not_answered\",\"grade\":null,\"seconds\":1,"
        "\"answer\":null}]}\n");
    // One line, and a JSON parser reads back the texts as they were.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["name"], "Иванов \"Ваня\"\r\n\t\x01\x1f\x7f\\");
    EXPECT_EQ(parsed["test"], "География \"мира\"");
    EXPECT_EQ(parsed["questions"][1]["answer"], "Москва\nРим");
}

// A run that went on after gaps says when and after how long, before its questions; a negative gap
// (a clock set back) is written as 0.
TEST(RunRecord, ResumedRunSaysWhenAndHowLongItWasDown)
{
    RunRecord r = sampleRecord();
    r.questions.resize(1);
    r.resumed = {{"2026-12-12T10:02:00+03:00", 95}, {"2026-12-12T10:04:00+03:00", -3}};
    const std::string line = runRecordLine(r);
    EXPECT_NE(line.find("\"timed_out\":false,\"resumed\":[{\"at\":\"2026-12-12T10:02:00+03:00\",\"gap_s\":95},"
                        "{\"at\":\"2026-12-12T10:04:00+03:00\",\"gap_s\":0}],\"questions\":[{"),
              std::string::npos)
        << line;
    EXPECT_TRUE(nlohmann::json::accept(line));
}

TEST(RunRecord, StringsAndNumbers)
{
    const std::pair<std::string, std::string> strings[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\f\v", "\"\\u0008\\u000c\\u000b\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"Ёлка ё", "\"Ёлка ё\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // an overlong form is not UTF-8
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // nor is a surrogate
        {"a\xD0", "\"a\xEF\xBF\xBD\""},                               // cut in the middle of a character
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto &[in, out] : strings) {
        EXPECT_EQ(jsonString(in), out);
        EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded()) << out;
    }
    const std::pair<double, std::string> numbers[] = {
        {1.0, "1"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {1.0 / 3, "0.3333333333333333"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto &[value, text] : numbers)
        EXPECT_EQ(jsonNumber(value), text) << value;
    // A grade is always 0..1 or null in the line.
    RunRecord r;
    r.questions = {{"A", 0, QuestionOutcome::Answered, 1.5, 0, {}, {}},
                   {"B", 0, QuestionOutcome::Answered, -0.2, 0, {}, {}},
                   {"C", 0, QuestionOutcome::Answered, std::numeric_limits<double>::quiet_NaN(), 0, {}, {}}};
    const auto parsed = nlohmann::json::parse(runRecordLine(r));
    EXPECT_EQ(parsed["questions"][0]["grade"], 1);
    EXPECT_EQ(parsed["questions"][1]["grade"], 0);
    EXPECT_TRUE(parsed["questions"][2]["grade"].is_null());
    // Bytes of a name: UTF-8 kept, anything else read as Windows-1251.
    EXPECT_EQ(utf8OrCp1251("тест"), "тест");
    EXPECT_EQ(utf8OrCp1251(cp1251Text("тест")), "тест");
}

TEST(RunRecord, LocalTimeWithOffsetAndIds)
{
    const char *was = std::getenv("TZ");
    const std::string saved = was ? was : "";
    const std::pair<const char *, const char *> zones[] = {
        {"MSK-3", "2023-11-15T01:13:20+03:00"},
        {"UTC0", "2023-11-14T22:13:20+00:00"},
        {"NST3:30", "2023-11-14T18:43:20-03:30"},
    };
    for (const auto &[zone, expected] : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        EXPECT_EQ(isoLocalTime(1'700'000'000), expected) << zone;
    }
    if (was)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = randomRunId();
        ASSERT_EQ(id.size(), 32u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);

    EXPECT_EQ(fileNameOf("/a/b/" + cp1251Text("тест.exe")), cp1251Text("тест.exe"));
    EXPECT_EQ(fileNameOf("test.exe"), "test.exe");
    EXPECT_EQ(jsonlPathBeside("/a/" + cp1251Text("Тесты") + "/Results.txt"),
              "/a/" + cp1251Text("Тесты") + "/Results.jsonl");
}

// Twenty learners finish two hundred runs each at once into one shared Results.jsonl: every
// line is whole, parses, and every run's id is there once.
TEST(RunRecord, ConcurrentAppendsLoseAndInterleaveNothing)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    const std::string path = temp->path() + "Results.jsonl";
    constexpr int kProcesses = 20, kLines = 200;
    RunRecord r = sampleRecord();
    // Longer than a pipe's atomic write, so only the lock keeps lines apart.
    r.other = std::string(5000, 'x');
    quizrun::test_support::appendFromProcesses(path, kProcesses, kLines, [&](int p, int k) {
        r.id = std::to_string(p) + "-" + std::to_string(k);
        return runRecordLine(r);
    });
    const std::string text = readAll(path);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    std::set<std::string> ids;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const auto parsed = nlohmann::json::parse(text.substr(at, end - at), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "line " << lines + 1;
        ASSERT_EQ(parsed["other"], std::string(5000, 'x'));
        EXPECT_TRUE(ids.insert(parsed["id"].get<std::string>()).second) << parsed["id"];
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kProcesses * kLines));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProcesses * kLines));
}

// A program ended by SIGTERM while the result is on screen leaves the block in Results.txt and the
// line in Results.jsonl; a file that is not a regular one gets nothing, and the other still gets
// its record.
TEST(RunRecord, SignalWritesBothPendingRecords)
{
    // Not a registered temporary folder: the child's handler would remove it on the signal.
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/run_record_test.XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    struct Remove
    {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{folder};
    folder += "/";
    struct Case
    {
        const char *name;
        bool fifoJsonl;
        bool linkTxt;
    };
    const Case cases[] = {
        {"both files", false, false}, {"Results.jsonl is a FIFO", true, false}, {"Results.txt is a link", false, true}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = folder + std::to_string(n++) + "/";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        const std::string txt = dir + "Results.txt", jsonl = dir + "Results.jsonl", target = dir + "target";
        if (c.fifoJsonl) {
            ASSERT_EQ(::mkfifo(jsonl.c_str(), 0600), 0);
        }
        if (c.linkTxt) {
            ASSERT_EQ(::symlink(target.c_str(), txt.c_str()), 0);
        }
        const std::string block = "block\r\n\r\n";
        const std::string line = runRecordLine(sampleRecord());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            installCleanupOnSignals();
            setPendingAppends({PendingFile{txt, block}, PendingFile{jsonl, line}});
            (void)!::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        struct stat st
        {
        };
        if (c.linkTxt) {
            EXPECT_NE(::stat(target.c_str(), &st), 0); // nothing through the link
        } else {
            EXPECT_EQ(readAll(txt), block);
        }
        if (c.fifoJsonl) {
            ASSERT_EQ(::lstat(jsonl.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else {
            EXPECT_EQ(readAll(jsonl), line);
        }
    }
}
