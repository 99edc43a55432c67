// quizpack results and report: the readers of Results.jsonl and Results.txt, the table of runs,
// the item analysis against figures computed by hand, and the command line.
#include "item_analysis.h"
#include "results_log.h"

#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/results_jsonl.h"
#include "package/run_model.h"
#include "package/run_record.h"
#include "package/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>

#include "command_run.h"
#include "folder_test.h"

using namespace quizpack;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

using quizpack::testing::CommandRun;
using quizpack::testing::readAll;
using quizpack::testing::run;
using quizpack::testing::writeAll;

// A Results.txt block exactly as the runner writes it (Windows-1251, CR LF).
std::string txtBlock(const std::string &test, const std::string &name, const std::string &otherCaption,
                     const std::string &other, int seconds, int points)
{
    quizrun::ResultSummary s;
    s.testNameCaption = quizrun::cp1251Text("Название теста:");
    s.nameCaption = quizrun::cp1251Text("ФИО тестируемого");
    s.otherInfoCaption = quizrun::cp1251Text(otherCaption);
    s.durationCaption = quizrun::cp1251Text("Время тестирования:");
    s.pointsCaption = quizrun::cp1251Text("Результирующая оценка:");
    s.testName = quizrun::cp1251Text(test);
    s.name = quizrun::cp1251Text(name);
    s.otherInfo = quizrun::cp1251Text(other);
    s.duration = quizrun::formatDuration(seconds, false);
    s.points = quizrun::pointsText(points);
    return quizrun::resultsBlock(s);
}

// One question of a Results.jsonl line.
Json question(const std::string &file, const char *mode, const char *outcome, Json grade, Json answer = Json::array(),
              double seconds = 10)
{
    return {{"file", file},   {"mode", mode},       {"outcome", outcome},
            {"grade", grade}, {"seconds", seconds}, {"answer", answer}};
}

Json runLine(const std::string &test, const std::string &name, const std::string &started, double points,
             Json questions = Json::array(), bool interrupted = false)
{
    return {{"format", 1},
            {"id", "00112233445566778899aabbccddeeff"},
            {"test", test},
            {"package", "t.exe"},
            {"host", "pc"},
            {"name", name},
            {"other_caption", "Класс"},
            {"other", "7Б"},
            {"started", started},
            {"finished", started},
            {"duration_s", 65},
            {"points", points},
            {"max_points", 5},
            {"interrupted", interrupted},
            {"timed_out", false},
            {"questions", questions}};
}

struct Read
{
    std::vector<RunRecord> runs;
    std::vector<std::string> problems;
};

Read readJsonl(const std::string &bytes, bool withQuestions = true)
{
    Read r;
    readResultsJsonl(
        bytes, "R.jsonl", withQuestions, [&](RunRecord &run) { r.runs.push_back(std::move(run)); },
        [&](const std::string &p) { r.problems.push_back(p); });
    return r;
}

Read readTxt(const std::string &bytes)
{
    Read r;
    readResultsTxt(
        bytes, "R.txt", [&](RunRecord &run) { r.runs.push_back(std::move(run)); },
        [&](const std::string &p) { r.problems.push_back(p); });
    return r;
}

using ResultsTest = quizpack::testing::FolderTest;

} // namespace

TEST(ResultsTxt, DurationsAndPointsReadBackAsTheRunnerWritesThem)
{
    // Every value the runner's own formatting gives reads back.
    for (int s : {0, 1, 59, 60, 61, 3599, 3600, 86399, 360000})
        EXPECT_EQ(parseDurationText(quizrun::formatDuration(s, false)), s) << s;
    for (int p : {0, 1, 2, 5, 11, 21, 22, 25, 101, 111, -1, -3, -25})
        EXPECT_EQ(parsePointsText(quizrun::pointsText(p)), p) << p;
    // Texts no runner writes are refused, not guessed.
    for (const char *bad : {"", "сек", " сек", "5", "5 секунд", "1 мин 60 сек", "мин 5 сек", "1 мин сек", "-5 сек",
                            "1 мин  5 сек", "99999999999 сек", "5 мин"})
        EXPECT_FALSE(parseDurationText(quizrun::cp1251Text(bad))) << bad;
    for (const char *bad : {"", "5", "баллов", "5 баллы", "5  баллов", "+5 баллов", "--5 баллов", "5 балл ",
                            "1234567890 баллов", "- балл"})
        EXPECT_FALSE(parsePointsText(quizrun::cp1251Text(bad))) << bad;
}

TEST(ResultsTxt, BlocksAreReadAndDamagedOnesReportedWithTheirLine)
{
    const std::string good1 =
        txtBlock("Дроби - часть 1", "Иванов И. - староста", "Класс (группа, филиал)", "7 - Б", 605, 5);
    const std::string good2 = txtBlock("Дроби", "Петрова", "", "", 45, -3);
    std::string bytes = good1;                                                                     // lines 1-6
    bytes += quizrun::cp1251Text("Название теста: - Обрыв\r\nФИО тестируемого - Сидоров\r\n\r\n"); // 7-9
    bytes += quizrun::cp1251Text("мусор\r\nещё мусор\r\n\r\n");                                    // 10-12
    std::string badTime = txtBlock("Дроби", "Кузнецов", "Класс", "7А", 10, 1);                     // 13-18
    badTime.replace(badTime.find(quizrun::cp1251Text("10 сек")), 6, quizrun::cp1251Text("10 лет"));
    bytes += badTime;
    bytes += good2; // 19-24
    // The last block without its empty line and with LF only: still a block.
    std::string lf = txtBlock("Конец", "Орлов", "Класс", "9В", 125, 21);
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    lf.pop_back();
    bytes += lf; // 25-29

    const Read r = readTxt(bytes);
    ASSERT_EQ(r.runs.size(), 3u);
    EXPECT_EQ(r.runs[0].test, "Дроби - часть 1");
    EXPECT_EQ(r.runs[0].name, "Иванов И. - староста");
    EXPECT_EQ(r.runs[0].otherCaption, "Класс (группа, филиал)");
    EXPECT_EQ(r.runs[0].other, "7 - Б");
    EXPECT_EQ(r.runs[0].durationSeconds, 605);
    EXPECT_EQ(r.runs[0].points, 5);
    EXPECT_EQ(r.runs[0].source, "R.txt:1");
    EXPECT_FALSE(r.runs[0].maxPoints || r.runs[0].interrupted || r.runs[0].startedEpoch);
    EXPECT_EQ(r.runs[1].otherCaption, "");
    EXPECT_EQ(r.runs[1].other, "");
    EXPECT_EQ(r.runs[1].points, -3);
    EXPECT_EQ(r.runs[1].source, "R.txt:19");
    EXPECT_EQ(r.runs[2].durationSeconds, 125);
    EXPECT_EQ(r.runs[2].source, "R.txt:25");

    ASSERT_EQ(r.problems.size(), 3u);
    EXPECT_EQ(r.problems[0].rfind("R.txt:7: ", 0), 0u) << r.problems[0];
    EXPECT_EQ(r.problems[1].rfind("R.txt:10: ", 0), 0u) << r.problems[1];
    EXPECT_EQ(r.problems[2].rfind("R.txt:16: ", 0), 0u) << r.problems[2];
}

TEST(ResultsJsonl, LinesReadIntoRunsWithEveryField)
{
    Json line = runLine("Дроби", "Иванов \"Ваня\"\n", "2026-12-01T09:00:00+03:00", 4,
                        {question("Q0.QST", "single", "answered", 1, {2}, 12.5),
                         question("Q1.QST", "multiple", "answered", 0.5, {0, 3}),
                         question("Q2.QST", "keywords", "skipped", nullptr, "пять"),
                         question("Q3.QST", "ordering", "timed_out", nullptr, {2, 0, 1}),
                         question("Q4.QST", "single", "unreadable", nullptr, nullptr)});
    line["questions"][4]["mode"] = nullptr; // a question that could not be read has no known mode
    line["resumed"] = Json::array({{{"at", "2026-12-01T09:10:00+03:00"}, {"gap_s", 300}},
                                   {{"at", "2026-12-01T09:40:00+03:00"}, {"gap_s", 0}}});
    line["a_later_field"] = {{"nested", {1, 2, {{"x", nullptr}}}}};
    const Read r = readJsonl(line.dump() + "\n\n   \n" + line.dump(-1, ' ', true) + "\r\n");
    ASSERT_TRUE(r.problems.empty()) << r.problems[0];
    ASSERT_EQ(r.runs.size(), 2u);
    const RunRecord &a = r.runs[0];
    EXPECT_EQ(a.name, "Иванов \"Ваня\"\n");
    EXPECT_EQ(a.id, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(a.host, "pc");
    EXPECT_EQ(a.package, "t.exe");
    EXPECT_EQ(a.durationSeconds, 65);
    EXPECT_EQ(a.maxPoints, 5);
    EXPECT_EQ(a.interrupted, false);
    EXPECT_EQ(a.startedEpoch, 1796104800); // 2026-12-01 06:00 UTC
    EXPECT_EQ(a.source, "R.jsonl:1");
    EXPECT_EQ(r.runs[1].source, "R.jsonl:4");
    EXPECT_EQ(r.runs[1].name, a.name); // the same line written with \u escapes
    ASSERT_EQ(a.questions.size(), 5u);
    EXPECT_EQ(a.questions[0].mode, QuestionMode::Single);
    EXPECT_EQ(a.questions[0].seconds, 12.5);
    EXPECT_EQ(a.questions[1].grade, 0.5);
    ASSERT_EQ(a.questions[1].chosenCount, 2u);
    EXPECT_EQ(a.chosen[a.questions[1].chosenBegin + 1], 3);
    EXPECT_EQ(a.questions[2].outcome, QuestionOutcome::Skipped);
    EXPECT_FALSE(a.questions[2].grade);
    EXPECT_EQ(a.questions[3].outcome, QuestionOutcome::TimedOut);
    EXPECT_EQ(a.questions[4].outcome, QuestionOutcome::Unreadable);
    EXPECT_EQ(a.questions[4].mode, QuestionMode::Unknown);
    ASSERT_EQ(a.resumed.size(), 2u);
    EXPECT_EQ(a.resumed[0].at, "2026-12-01T09:10:00+03:00");
    EXPECT_EQ(a.resumed[0].gapSeconds, 300);
    EXPECT_EQ(a.resumed[1].gapSeconds, 0);

    // Escapes, surrogate pairs and lone surrogates; bytes that are not UTF-8 become U+FFFD.
    const Read e = readJsonl("{\"format\":1,\"test\":\"\\u0414\\ud83d\\ude00\\ud800x\",\"name\":\"a\xff\xc3\"}\n");
    ASSERT_EQ(e.runs.size(), 1u);
    EXPECT_EQ(e.runs[0].test, "Д\xF0\x9F\x98\x80\xEF\xBF\xBDx");
    EXPECT_EQ(e.runs[0].name, "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The runner's writer and this reader share one definition of the line: every outcome, every
// mode (and the null of an unreadable file or an unknown byte) and every escape the writer makes
// come back as written.
TEST(ResultsJsonl, WhatTheRunnerWritesReadsBack)
{
    using quizrun::cp1251Text;
    quizrun::RunRecord w;
    w.id = "0123456789abcdef0123456789abcdef";
    w.test = cp1251Text("Дроби \"7\\8\"");
    w.package = "t\xC4\xF0.exe";                 // a Windows-1251 file name, read as such
    w.host = "pc\x01\x1F\x7F";                    // control bytes in a host name
    w.name = "Иванов\tВаня\r\n\xF0\x9F\x98\x80"; // tab, CR, LF and a character above U+FFFF
    w.otherCaption = cp1251Text("Класс");
    w.other = std::string("7\0Б", 4) + "\\\"/";
    w.started = "2026-12-01T09:00:00+03:00";
    w.finished = "2026-12-01T09:10:05+03:00";
    w.durationSeconds = 605;
    w.points = -3;
    w.maxPoints = 12;
    w.interrupted = true;
    w.timedOut = true;

    struct Case
    {
        std::optional<std::uint8_t> storedMode;
        quizrun::QuestionOutcome outcome;
        std::optional<double> grade;
        std::vector<int> chosen;
        std::string typed;
        QuestionMode mode;
        std::optional<double> gradeRead;
    };
    using O = quizrun::QuestionOutcome;
    const Case cases[] = {
        {0, O::Answered, 1.0, {2}, "", QuestionMode::Single, 1.0},
        {1, O::Answered, 0.0, {}, "пять \"5\"\n", QuestionMode::Keywords, 0.0},
        {2, O::TimedOut, 0.5, {0, 3}, "", QuestionMode::Multiple, 0.5},
        {3, O::Answered, 0.25, {2, 0, 1}, "", QuestionMode::Ordering, 0.25},
        {0, O::Skipped, std::nullopt, {}, "", QuestionMode::Single, std::nullopt},
        {2, O::NotAnswered, std::nullopt, {}, "", QuestionMode::Multiple, std::nullopt},
        {std::nullopt, O::Unreadable, std::nullopt, {}, "", QuestionMode::Unknown, std::nullopt},
        {7, O::Answered, 1.5, {1}, "", QuestionMode::Unknown, 1.0}, // unknown byte; grade clamped
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        quizrun::QuestionRecord q;
        q.file = "Q" + std::to_string(i) + ".QST";
        q.mode = cases[i].storedMode;
        q.outcome = cases[i].outcome;
        q.grade = cases[i].grade;
        q.chosen = cases[i].chosen;
        q.typed = cases[i].typed;
        q.milliseconds = static_cast<std::int64_t>(i) * 1000 + 499;
        w.questions.push_back(q);
    }

    const std::string line = quizrun::runRecordLine(w);
    ASSERT_EQ(line.back(), '\n');
    ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "a raw line break inside the record";
    const Read r = readJsonl(line);
    ASSERT_TRUE(r.problems.empty()) << r.problems[0];
    ASSERT_EQ(r.runs.size(), 1u);
    const RunRecord &a = r.runs[0];
    EXPECT_EQ(a.id, w.id);
    EXPECT_EQ(a.test, "Дроби \"7\\8\"");
    EXPECT_EQ(a.package, "tДр.exe");
    EXPECT_EQ(a.host, w.host);
    EXPECT_EQ(a.name, w.name);
    EXPECT_EQ(a.otherCaption, "Класс");
    EXPECT_EQ(a.other, w.other);
    EXPECT_EQ(a.started, w.started);
    EXPECT_EQ(a.finished, w.finished);
    EXPECT_EQ(a.durationSeconds, 605);
    EXPECT_EQ(a.points, -3);
    EXPECT_EQ(a.maxPoints, 12);
    EXPECT_EQ(a.interrupted, true);
    EXPECT_EQ(a.timedOut, true);
    ASSERT_EQ(a.questions.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const AskedQuestion &q = a.questions[i];
        const Case &c = cases[i];
        EXPECT_EQ(q.file, w.questions[i].file) << i;
        EXPECT_EQ(q.mode, c.mode) << i;
        EXPECT_EQ(q.outcome, c.outcome) << i;
        EXPECT_EQ(q.grade, c.gradeRead) << i;
        EXPECT_EQ(q.seconds, static_cast<double>(i)) << i; // 499 ms rounds down
        const std::vector<int> chosen(a.chosen.begin() + q.chosenBegin,
                                      a.chosen.begin() + q.chosenBegin + q.chosenCount);
        // Lists of variants are answers of judged choice and ordering questions only.
        const bool listed = c.grade && c.mode != QuestionMode::Keywords && c.mode != QuestionMode::Unknown;
        EXPECT_EQ(chosen, listed ? c.chosen : std::vector<int>{}) << i;
    }
    // Every outcome the runner has was written.
    for (std::string_view name : quizrun::jsonl::kOutcomeNames)
        EXPECT_NE(line.find("\"outcome\":\"" + std::string(name) + "\""), std::string::npos) << name;
    // The typed answer is escaped as a JSON string that a general parser reads back.
    const Json parsed = Json::parse(line);
    EXPECT_EQ(parsed["questions"][1]["answer"], "пять \"5\"\n");
    EXPECT_EQ(parsed["format"], quizrun::jsonl::kFormatVersion);
}

TEST(ResultsJsonl, DamagedLinesAreReportedWithTheirNumberAndTheOthersKept)
{
    const std::string good = runLine("T", "N", "2026-12-01T09:00:00Z", 3).dump();
    const std::vector<std::string> damaged = {
        "{\"format\":1,\"test\":\"T\"",                    // cut short
        "{\"format\":2,\"test\":\"T\"}",                   // a format this reader does not know
        "{\"test\":\"T\"}",                                // no format
        "{\"format\":1}",                                  // no test
        "[1,2]",                                           // not an object
        "{\"format\":1,\"test\":\"T\"} x",                 // text after the object
        "{\"format\":1,\"test\":\"a\tb\"}",                // a raw control character
        "{\"format\":1,\"test\":\"T\",\"points\":1e999}",  // a number out of range
        "{\"format\":1,\"test\":\"T\",\"points\":\"5\"}",  // a number as text
        "{\"format\":1,\"test\":\"T\",\"interrupted\":1}", // not a boolean
        "{\"format\":1,\"test\":\"T\",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
        "{\"format\":1,\"test\":\"T\",\"questions\":[{\"file\":\"Q\",\"outcome\":\"won\"}]}",
        "{\"format\":1,\"test\":\"T\",\"questions\":[{\"file\":\"Q\",\"outcome\":\"answered\",\"grade\":1.5}]}",
        "{\"format\":1,\"test\":\"T\",\"questions\":[{\"file\":\"Q\",\"outcome\":\"answered\",\"answer\":[255]}]}",
        "{\"format\":1,\"test\":\"T\",\"questions\":[{\"file\":\"Q\",\"outcome\":\"answered\",\"answer\":[0.5]}]}",
        "{\"format\":1,\"test\":\"T\",\"questions\":[{\"outcome\":\"answered\"}]}",
        "{\"format\":1,\"test\":\"T\",\"questions\":[{\"file\":\"Q\",\"outcome\":\"answered\",\"seconds\":-1}]}",
        "{\"format\":1,\"test\":\"T\",\"questions\":{}}",
        "{\"format\":1,\"test\":\"T\",\"resumed\":{}}",
        "{\"format\":1,\"test\":\"T\",\"resumed\":[{\"at\":\"x\"}]}",
        "{\"format\":1,\"test\":\"T\",\"resumed\":[{\"at\":\"x\",\"gap_s\":-5}]}",
        "{\"format\":1,\"test\":\"T\",\"resumed\":[{\"at\":1,\"gap_s\":5}]}",
        "{\"format\":1,\"test\":\"\\ud8\"}",
        "{\"format\":1,\"test\":\"T\",}",
        "{\"format\":1,\"test\":\"T\",\"points\":01}",
        "{\"format\":1,\"test\":\"T\",\"points\":-}",
        "{\"format\":1,\"test\":\"" + std::string(kMaxResultsLine, 'x') + "\"}", // longer than 1 MiB
    };
    std::string bytes = good + "\n";
    for (const auto &d : damaged)
        bytes += d + "\n" + good + "\n";
    const Read r = readJsonl(bytes);
    EXPECT_EQ(r.runs.size(), damaged.size() + 1);
    ASSERT_EQ(r.problems.size(), damaged.size());
    for (std::size_t i = 0; i < damaged.size(); ++i)
        EXPECT_EQ(r.problems[i].rfind("R.jsonl:" + std::to_string(2 * i + 2) + ": ", 0), 0u)
            << r.problems[i] << " / " << damaged[i].substr(0, 80);
    // The table of runs does not read the questions, but still refuses a line that is not JSON.
    const Read t = readJsonl(good + "\n{\"format\":1,\"test\":\"T\",\"questions\":[{]}\n", false);
    EXPECT_EQ(t.runs.size(), 1u);
    EXPECT_EQ(t.problems.size(), 1u);
    // A line of exactly 1 MiB is read; a last line without LF too.
    std::string exact = "{\"format\":1,\"test\":\"";
    exact += std::string(kMaxResultsLine - exact.size() - 2, 'y') + "\"}";
    ASSERT_EQ(exact.size(), kMaxResultsLine);
    const Read x = readJsonl(exact + "\r\n" + good);
    EXPECT_EQ(x.runs.size(), 2u);
    EXPECT_TRUE(x.problems.empty());
}

// Records glued together where a line end was missing: each is read, and a note says so; braces
// and quotes inside texts do not split a record.
TEST(ResultsJsonl, GluedRecordsAreReadApart)
{
    const std::string a = runLine("A}{", "Имя \"}{\"", "2026-12-01T09:00:00Z", 3).dump();
    const std::string b = runLine("B", "N", "2026-12-01T10:00:00Z", 4).dump();
    const std::string c = runLine("C", "N", "2026-12-01T11:00:00Z", 5).dump();
    struct Case
    {
        const char *what;
        std::string line;
        std::vector<std::string> tests; // the runs read, by test name
        std::size_t problems;
    };
    const std::vector<Case> cases = {
        {"two records", a + b, {"A}{", "B"}, 1},
        {"three records, blanks between", a + " " + b + "\t" + c, {"A}{", "B", "C"}, 1},
        {"a damaged record and a good one", "{\"format\":1}" + b, {"B"}, 2},
        {"a record cut short, then a whole one", a.substr(0, 40) + b, {}, 1},
        {"a record and text", a + "x", {}, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Read r = readJsonl(k.line + "\n" + c + "\n");
        std::vector<std::string> tests;
        for (const RunRecord &run : r.runs)
            tests.push_back(run.test);
        std::vector<std::string> expected = k.tests;
        expected.push_back("C");
        EXPECT_EQ(tests, expected);
        ASSERT_EQ(r.problems.size(), k.problems);
        EXPECT_EQ(r.problems[0].rfind("R.jsonl:1: ", 0), 0u) << r.problems[0];
        for (std::size_t i = 0; i < r.runs.size(); ++i)
            EXPECT_EQ(r.runs[i].source, i + 1 == r.runs.size() ? "R.jsonl:2" : "R.jsonl:1");
    }
    EXPECT_NE(readJsonl(a + b).problems[0].find("2 records on one line"), std::string::npos);
}

TEST(ResultsTable, CsvFollowsRfc4180AndKeepsFormulasInert)
{
    RunRecord a;
    a.test = "Тест, \"первый\"";
    a.name = "=HYPERLINK(\"http://x\")";
    a.other = "строка 1\r\nстрока 2";
    a.otherCaption = "-группа";
    a.points = -3;
    a.durationSeconds = 12;
    a.interrupted = true;
    a.source = "a/Results.txt:1";
    TableOptions keys;
    keys.keys = true;
    const std::string csv = resultsCsv({a}, keys);
    EXPECT_EQ(csv,
              "\xEF\xBB\xBFtest,name,other_caption,other,started,duration_s,points,max_points,interrupted,"
              "timed_out,host,source\r\n"
              "\"Тест, \"\"первый\"\"\",\"'=HYPERLINK(\"\"http://x\"\")\",'-группа,\"строка 1\r\nстрока 2\",,12,-3,,"
              "true,,,a/Results.txt:1\r\n");
    const Json j = Json::parse(resultsJson({a, RunRecord{}}));
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["name"], a.name); // JSON keeps the text as it is
    EXPECT_EQ(j[0]["points"], -3);
    EXPECT_TRUE(j[0]["max_points"].is_null());
    EXPECT_EQ(j[0]["interrupted"], true);
    EXPECT_TRUE(j[1]["started"].is_null());
    EXPECT_EQ(Json::parse(resultsJson({})), Json::array());
}

// A spreadsheet skips blanks, line ends, no-break spaces and a byte-order mark before a formula
// and reads full-width signs as their plain forms: each such cell is kept inert. Text that merely
// holds a sign later on is left as it is.
TEST(ResultsTable, CsvKeepsFormulasInertBehindBlanksAndInFullWidth)
{
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "\"'\r=1+1\""},
        {"\n=1+1", "\"'\n=1+1\""},
        {"  =1+1", "'  =1+1"},
        {"\u00A0=1+1", "'\u00A0=1+1"},
        {"\uFEFF=1+1", "'\uFEFF=1+1"},
        {"\u3000@SUM(A1)", "'\u3000@SUM(A1)"},
        {"\uFF1D1+1", "'\uFF1D1+1"},
        {" \uFF0B1", "' \uFF0B1"},
        {"\tтекст", "'\tтекст"},
        {"Иванов = 5", "Иванов = 5"},
        {" Иванов -", " Иванов -"},
        {"", ""},
    };
    for (const auto &[text, field] : cells) {
        RunRecord r;
        r.name = text;
        const std::string csv = resultsCsv({r});
        EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "," + field + std::string(10, ',') + "\r\n") << text;
    }
}

// Format characters in a name (a right-to-left override, zero-width spaces, a tag) are not read
// into the table or the report, from either file.
TEST(ResultsJsonl, FormatCharactersAreNotRead)
{
    const std::string spoofed = "\u202E\u0432\u043E\u043D\u0430\u0432\u0418\u200B\U000E0041";
    const Read j = readJsonl(runLine("T\u2066", spoofed, "2026-12-01T09:00:00Z", 3).dump() + "\n");
    ASSERT_EQ(j.runs.size(), 1u);
    EXPECT_EQ(j.runs[0].name, "\u0432\u043E\u043D\u0430\u0432\u0418");
    EXPECT_EQ(j.runs[0].test, "T");
    std::string block = txtBlock("T", "Иванов", "Класс", "7Б", 5, 3);
    const std::size_t at = block.find(quizrun::cp1251Text("Иванов"));
    block.insert(at + 3, "\xAD"); // a soft hyphen, the one format character of Windows-1251
    const Read t = readTxt(block);
    ASSERT_EQ(t.runs.size(), 1u);
    EXPECT_EQ(t.runs[0].name, "Иванов");
    EXPECT_EQ(resultsCsv(j.runs).find("\u202E"), std::string::npos);
}

TEST(ItemAnalysisFigures, MatchATableComputedByHand)
{
    // Grades (q1, q2, q3) and points of four runs; R4 skipped q3 (0). Hand figures:
    //   facility 0.5 each; discrimination q1 = q3 = 1/sqrt(2), q2 = 0;
    //   alpha = 3/2 * (1 - 0.75 / 1.25) = 0.6; points 5 4 2 0: mean 2.75, median 3, sd sqrt(3.6875).
    const double grades[4][3] = {{1, 1, 1}, {1, 0, 1}, {0, 1, 0}, {0, 0, -1}};
    const double points[4] = {5, 4, 2, 0};
    std::string lines;
    for (int r = 0; r < 4; ++r) {
        Json qs = Json::array();
        for (int i = 0; i < 3; ++i) {
            const std::string file = "Q" + std::to_string(i + 1) + ".QST";
            qs.push_back(grades[r][i] < 0 ? question(file, "single", "skipped", nullptr)
                                          : question(file, "single", "answered", grades[r][i],
                                                     {grades[r][i] == 1 ? 0 : 2}, 10.0 * (r + 1)));
        }
        // Unreadable questions are not asked; interrupted runs are left out.
        qs.push_back(question("Q9.QST", "single", "unreadable", nullptr));
        lines +=
            runLine("Т", "n", "2026-12-0" + std::to_string(r + 1) + "T09:00:00+03:00", points[r], qs).dump() + "\n";
    }
    lines +=
        runLine("Т", "n", "2026-12-09T09:00:00+03:00", 0, {question("Q1.QST", "single", "answered", 0)}, true).dump() +
        "\n";
    ItemAnalysis analysis(false);
    const Read r = readJsonl(lines);
    ASSERT_TRUE(r.problems.empty());
    for (const auto &run : r.runs)
        analysis.add(run);
    const auto figures = analysis.figures();
    ASSERT_EQ(figures.size(), 1u);
    const TestFigures &t = figures[0];
    EXPECT_EQ(t.runs, 4u);
    EXPECT_EQ(t.interruptedLeftOut, 1u);
    EXPECT_EQ(t.from, "2026-12-01T09:00:00+03:00");
    EXPECT_EQ(t.to, "2026-12-04T09:00:00+03:00");
    EXPECT_DOUBLE_EQ(*t.mean, 2.75);
    EXPECT_DOUBLE_EQ(*t.median, 3);
    EXPECT_DOUBLE_EQ(*t.sd, std::sqrt(3.6875));
    EXPECT_EQ(t.min, 0);
    EXPECT_EQ(t.max, 5);
    ASSERT_TRUE(t.alpha);
    EXPECT_NEAR(*t.alpha, 0.6, 1e-12);
    ASSERT_EQ(t.questions.size(), 4u);
    const auto &q1 = t.questions[0], &q2 = t.questions[1], &q3 = t.questions[2], &q9 = t.questions[3];
    EXPECT_EQ(q1.asked, 4u);
    EXPECT_DOUBLE_EQ(*q1.facility, 0.5);
    EXPECT_NEAR(*q1.discrimination, 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(*q2.discrimination, 0, 1e-12);
    EXPECT_EQ(q2.flags, std::vector<std::string>{"low_discrimination"});
    EXPECT_NEAR(*q3.discrimination, 1 / std::sqrt(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(*q3.facility, 0.5);
    EXPECT_DOUBLE_EQ(*q1.meanSeconds, 25);
    EXPECT_EQ(q1.variants, (std::vector<std::uint64_t>{2, 0, 2}));
    EXPECT_EQ(q9.file, "Q9.QST");
    EXPECT_EQ(q9.asked, 0u);
    EXPECT_EQ(q9.unreadable, 4u);
    EXPECT_FALSE(q9.facility || q9.discrimination || q9.meanSeconds);
    EXPECT_TRUE(q9.flags.empty());

    // The same figures as JSON, with the keys the report promises.
    const Json j = Json::parse(reportJson(figures));
    const Json &jt = j["tests"][0];
    EXPECT_EQ(jt["runs"], 4);
    EXPECT_DOUBLE_EQ(jt["alpha"].get<double>(), *t.alpha);
    EXPECT_EQ(jt["points"]["median"], 3);
    EXPECT_EQ(jt["questions"][1]["flags"], Json::array({"low_discrimination"}));
    EXPECT_TRUE(jt["questions"][3]["facility"].is_null());
    EXPECT_EQ(jt["questions"][0]["variants"], Json::array({2, 0, 2}));

    ItemAnalysis all(true);
    for (const auto &run : r.runs)
        all.add(run);
    EXPECT_EQ(all.figures()[0].runs, 5u);
}

TEST(ItemAnalysisFigures, DegenerateCasesGiveNoneNotNaN)
{
    struct Case
    {
        const char *what;
        std::vector<std::vector<std::pair<std::string, double>>> runs; // per run: (file, grade)
        std::optional<double> alpha;
        std::vector<std::optional<double>> discrimination; // by file name
        std::vector<std::vector<std::string>> flags;
    };
    const std::vector<Case> cases = {
        {"one run", {{{"A", 1}, {"B", 0}}}, std::nullopt, {std::nullopt, std::nullopt}, {{"too_easy"}, {"too_hard"}}},
        {"all right",
         {{{"A", 1}, {"B", 1}}, {{"A", 1}, {"B", 1}}, {{"A", 1}, {"B", 1}}},
         std::nullopt,
         {std::nullopt, std::nullopt},
         {{"too_easy"}, {"too_easy"}}},
        // B is asked in the first run only: counted 0 in the second for alpha.
        // Item variances 0.25 + 0.25, sums 2 and 0 (variance 1): alpha = 2 * (1 - 0.5) = 1.
        {"a question not asked in every run",
         {{{"A", 1}, {"B", 1}}, {{"A", 0}}},
         1.0,
         {1.0, std::nullopt},
         {{}, {"too_easy"}}},
        {"one question", {{{"A", 1}}, {{"A", 0}}}, std::nullopt, {std::nullopt}, {{}}},
    };
    for (const Case &c : cases) {
        ItemAnalysis analysis(false);
        RunRecord run;
        for (const auto &grades : c.runs) {
            run.clear();
            run.test = "T";
            run.points = 1;
            for (const auto &[file, grade] : grades) {
                AskedQuestion &q = run.questions.emplace_back();
                q.file = file;
                q.outcome = QuestionOutcome::Answered;
                q.grade = grade;
            }
            analysis.add(run);
        }
        const TestFigures t = analysis.figures().at(0);
        EXPECT_EQ(t.alpha.has_value(), c.alpha.has_value()) << c.what;
        if (t.alpha && c.alpha) {
            EXPECT_NEAR(*t.alpha, *c.alpha, 1e-12) << c.what;
        }
        EXPECT_DOUBLE_EQ(*t.sd, 0) << c.what;
        ASSERT_EQ(t.questions.size(), c.discrimination.size()) << c.what;
        for (std::size_t i = 0; i < t.questions.size(); ++i) {
            EXPECT_EQ(t.questions[i].discrimination, c.discrimination[i]) << c.what << " " << t.questions[i].file;
            EXPECT_EQ(t.questions[i].flags, c.flags[i]) << c.what << " " << t.questions[i].file;
        }
        const std::string json = reportJson({t});
        EXPECT_EQ(json.find("nan"), std::string::npos) << c.what;
        EXPECT_TRUE(Json::accept(json)) << c.what;
    }
    // No runs at all: an empty report, not a crash.
    EXPECT_EQ(Json::parse(reportJson({}))["tests"], Json::array());
    EXPECT_NE(reportHtml({}).find("No runs to analyse."), std::string::npos);
}

TEST(ItemAnalysisFigures, TheHtmlPageEscapesTextsAndLoadsNothing)
{
    const std::string hostile = "<script>alert(1)</script>\"'><img src=x onerror=alert(2)>&amp;";
    ItemAnalysis analysis(false);
    RunRecord run;
    for (int r = 0; r < 3; ++r) {
        run.clear();
        run.test = hostile;
        run.started = r == 0 ? "2026-11-30T08:00:00+03:00" : "2026-12-01T08:00:00+03:00";
        run.startedEpoch = parseIsoTime(run.started);
        run.points = r;
        run.maxPoints = 5;
        AskedQuestion &q = run.questions.emplace_back();
        q.file = hostile;
        q.outcome = QuestionOutcome::Answered;
        q.grade = r % 2;
        analysis.add(run);
    }
    const std::string html = reportHtml(analysis.figures());
    for (const char *forbidden : {"<img", "href=", "url(", "@import", "<link", "<iframe", "<object"})
        EXPECT_EQ(html.find(forbidden), std::string::npos) << forbidden;
    // One script, the page's own, allowed by the security policy by its hash and by nothing else.
    const std::size_t script = html.find("<script>");
    ASSERT_NE(script, std::string::npos);
    EXPECT_EQ(html.find("<script", script + 1), std::string::npos);
    EXPECT_EQ(html.compare(script + 8, reportScript().size(), reportScript()), 0);
    EXPECT_NE(html.find("script-src '" + reportScriptHash() + "'\">"), std::string::npos);
    EXPECT_EQ(reportScriptHash().size(), 7u + 44u);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&gt;&lt;img"), std::string::npos);
    EXPECT_NE(html.find("&amp;amp;"), std::string::npos);
    // Every URL in the page is the SVG namespace, which is a name and never fetched.
    for (std::size_t at = html.find("://"); at != std::string::npos; at = html.find("://", at + 1))
        EXPECT_EQ(html.compare(at - 4, 26, "http://www.w3.org/2000/svg"), 0) << html.substr(at - 8, 40);
    EXPECT_NE(html.find("@media print"), std::string::npos);
    EXPECT_NE(html.find("size: A4"), std::string::npos);
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("Period: 2026-11-30 — 2026-12-01."), std::string::npos);
    std::size_t svgs = 0;
    for (std::size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
        ++svgs;
    EXPECT_EQ(svgs, 2u); // the histogram and the facility bars
}

TEST_F(ResultsTest, CommandLineMergesAMixedFolderAndPythonReadsTheCsvBack)
{
    // Folder a: Results.jsonl with two runs, and Results.txt with their two blocks plus one older
    // run that was recorded before Results.jsonl was kept.
    const std::string a = root + "/a", b = root + "/b";
    std::string jsonl = runLine("Дроби", "Иванов, \"Ваня\"", "2026-12-02T10:00:00+03:00", 5).dump() + "\n";
    jsonl += "{\"format\":1,\"test\":\"Дроби\",\n"; // damaged: line 2
    jsonl += runLine("Дроби", "Петрова", "2026-12-01T10:00:00+03:00", 3).dump() + "\n";
    writeAll(a + "/Results.jsonl", jsonl);
    writeAll(a + "/Results.txt", txtBlock("Дроби", "Старый Сидор", "Класс", "6А", 30, 2) +
                                     txtBlock("Дроби", "Иванов, \"Ваня\"", "Класс", "7Б", 65, 5) +
                                     txtBlock("Дроби", "Петрова", "Класс", "7Б", 65, 3));
    // Folder b: Results.txt only, with a damaged block at line 7.
    writeAll(b + "/Results.txt", txtBlock("Дроби", "Ёжиков", "Группа", "ИТ-1", 3600, 21) +
                                     quizrun::cp1251Text("Название теста: - Дроби\r\nмусор\r\n\r\n"));

    const CommandRun csv =
        run(std::string(QUIZPACK_EXE) + " results --keys '" + a + "' '" + b + "' -o '" + root + "/out.csv'", root);
    EXPECT_EQ(csv.status, 1) << csv.err;
    EXPECT_NE(csv.err.find(a + "/Results.jsonl:2: "), std::string::npos) << csv.err;
    EXPECT_NE(csv.err.find(b + "/Results.txt:7: "), std::string::npos) << csv.err;

    // Python's csv module reads it back: the header, the Cyrillic, the quoted fields.
    writeAll(root + "/read.py", "import csv, json, sys\n"
                                "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                "    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))\n");
    const CommandRun py = run("python3 '" + root + "/read.py' '" + root + "/out.csv'", root);
    ASSERT_EQ(py.status, 0) << py.err;
    const Json rows = Json::parse(py.out);
    ASSERT_EQ(rows.size(), 5u) << py.out;
    EXPECT_EQ(rows[0], Json::parse(R"(["test","name","other_caption","other","started","duration_s","points",
        "max_points","interrupted","timed_out","host","source"])"));
    // Runs without a start time first (in the order read), then by start.
    EXPECT_EQ(rows[1][1], "Старый Сидор");
    EXPECT_EQ(rows[1][5], "30");
    EXPECT_EQ(rows[1][11], a + "/Results.txt:1");
    EXPECT_EQ(rows[2][1], "Ёжиков");
    EXPECT_EQ(rows[2][2], "Группа");
    EXPECT_EQ(rows[2][3], "ИТ-1");
    EXPECT_EQ(rows[2][6], "21");
    EXPECT_EQ(rows[2][7], "");
    EXPECT_EQ(rows[3][1], "Петрова");
    EXPECT_EQ(rows[3][11], a + "/Results.jsonl:3");
    EXPECT_EQ(rows[4][1], "Иванов, \"Ваня\"");
    EXPECT_EQ(rows[4][4], "2026-12-02T10:00:00+03:00");
    EXPECT_EQ(rows[4][7], "5");
    EXPECT_EQ(rows[4][8], "false");
    EXPECT_EQ(rows[4][10], "pc");

    // --json: the same rows.
    const CommandRun json = run(std::string(QUIZPACK_EXE) + " results --json '" + a + "' '" + b + "'", root);
    EXPECT_EQ(json.status, 1);
    const Json j = Json::parse(json.out);
    ASSERT_EQ(j.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(j[i]["name"], rows[i + 1][1]);
        EXPECT_EQ(j[i]["source"], rows[i + 1][11]);
    }
    EXPECT_TRUE(j[0]["max_points"].is_null());

    // Clean input: status 0. A Results.txt given to report: it has no questions (status 1).
    writeAll(root + "/c/Results.txt", txtBlock("Дроби", "Ёжиков", "Группа", "ИТ-1", 3600, 21));
    const CommandRun good = run(std::string(QUIZPACK_EXE) + " results '" + root + "/c'", root);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(good.err.empty()) << good.err;
    const CommandRun clean = run(std::string(QUIZPACK_EXE) + " report --json '" + a + "/Results.jsonl'", root);
    EXPECT_EQ(clean.status, 1); // line 2 is damaged
    EXPECT_EQ(Json::parse(clean.out)["tests"][0]["runs"], 2);
    const CommandRun txtOnly = run(std::string(QUIZPACK_EXE) + " report --json '" + b + "'", root);
    EXPECT_EQ(txtOnly.status, 1);
    EXPECT_NE(txtOnly.err.find("Results.jsonl"), std::string::npos);

    // Bad command lines and outputs that are not regular files are refused (status 2).
    EXPECT_EQ(run(std::string(QUIZPACK_EXE) + " results", root).status, 2);
    EXPECT_EQ(run(std::string(QUIZPACK_EXE) + " report '" + a + "' --bogus", root).status, 2);
    fs::create_symlink(root + "/elsewhere.html", root + "/link.html");
    const CommandRun link = run(std::string(QUIZPACK_EXE) + " report '" + a + "' -o '" + root + "/link.html'", root);
    EXPECT_EQ(link.status, 2);
    EXPECT_FALSE(fs::exists(root + "/elsewhere.html"));
    const CommandRun html = run(std::string(QUIZPACK_EXE) + " report '" + a + "' -o '" + root + "/r.html'", root);
    EXPECT_EQ(html.status, 1);
    EXPECT_NE(readAll(root + "/r.html").find("Item analysis of the test “Дроби”"), std::string::npos);
}

TEST_F(ResultsTest, FilesReadInPiecesGiveWhatMemoryGives)
{
    // Files larger than the 4 MiB pieces they are read in, with lines of every length crossing
    // the piece boundaries: a CR LF split between two pieces, an over-long line spanning two
    // pieces, a line of exactly 1 MiB. The runs and problems must be those of the whole bytes.
    std::string jsonl, txt;
    std::size_t n = 0;
    while (jsonl.size() < 9u << 20) {
        const std::size_t pad = (n * 7919) % 5000 + (n % 97 == 0 ? 300000 : 0);
        std::string line = runLine("T", "n" + std::to_string(n) + std::string(pad, 'x'), "", 1).dump();
        if (n == 1500)
            line = "{\"format\":1,\"test\":\"" + std::string(kMaxResultsLine + 10, 'z') + "\"}";
        if (n == 2000) {
            line = "{\"format\":1,\"test\":\"";
            line += std::string(kMaxResultsLine - line.size() - 2, 'y') + "\"}";
        }
        jsonl += line + (n % 3 ? "\r\n" : "\n");
        txt += txtBlock("Тест", "Имя " + std::to_string(n) + std::string(pad % 3000, 'w'), "Класс", "7", 5, 1);
        ++n;
    }
    // A CR at the very end of the first piece, its LF at the start of the next.
    const std::size_t piece = 4u << 20;
    const std::size_t cut = jsonl.rfind('\n', piece - 100);
    const std::string head = "{\"format\":1,\"test\":\"T\",\"name\":\"split\",\"x\":\"", tail = "\"}\r\n";
    jsonl.insert(cut + 1, head + std::string(piece - cut - head.size() - tail.size(), ' ') + tail);
    ASSERT_EQ(jsonl.substr(piece - 3, 4), "\"}\r\n");
    writeAll(root + "/big/Results.jsonl", jsonl);
    writeAll(root + "/big/Results.txt", txt);

    for (const bool isJsonl : {true, false}) {
        const std::string path = root + "/big/Results." + (isJsonl ? "jsonl" : "txt");
        Read whole, pieces;
        if (isJsonl)
            readResultsJsonl(
                jsonl, path, true, [&](RunRecord &r) { whole.runs.push_back(std::move(r)); },
                [&](const std::string &p) { whole.problems.push_back(p); });
        else
            readResultsTxt(
                txt, path, [&](RunRecord &r) { whole.runs.push_back(std::move(r)); },
                [&](const std::string &p) { whole.problems.push_back(p); });
        LoadOptions options;
        options.withQuestions = true;
        ASSERT_TRUE(loadResults(
            {path}, options, [&](RunRecord &r) { pieces.runs.push_back(std::move(r)); },
            [&](const std::string &p) { pieces.problems.push_back(p); }));
        EXPECT_EQ(whole.runs.size(), n); // jsonl: one refused line, one added at the boundary
        ASSERT_EQ(pieces.runs.size(), whole.runs.size());
        for (std::size_t i = 0; i < whole.runs.size(); ++i) {
            ASSERT_EQ(pieces.runs[i].name, whole.runs[i].name) << i;
            ASSERT_EQ(pieces.runs[i].source, whole.runs[i].source) << i;
        }
        if (isJsonl) {
            const auto split = std::count_if(pieces.runs.begin(), pieces.runs.end(),
                                             [](const RunRecord &r) { return r.name == "split"; });
            EXPECT_EQ(split, 1);
        }
        EXPECT_EQ(pieces.problems, whole.problems);
        EXPECT_EQ(whole.problems.size(), isJsonl ? 1u : 0u);
    }
}

TEST(ReportInput, MarksAreReadAndGivenByTheShareOfTheMaximum)
{
    Marks marks;
    ASSERT_FALSE(parseMarks("2:0,3:50,4:70,5:85", marks));
    EXPECT_EQ(marks.labels, (std::vector<std::string>{"2", "3", "4", "5"}));
    struct Case
    {
        double points;
        std::optional<double> max;
        std::optional<std::size_t> mark; // index into the labels
    };
    const std::vector<Case> cases = {
        {17, 20, 3},           // exactly 85 %
        {16.99, 20, 2},        // just below
        {3.5, 5, 3 - 1},       // 70 %
        {0, 5, 0},             // 0 % is the lowest mark's threshold
        {-2, 5, 0},            // negative points: the lowest mark
        {7, 5, 3},             // above the maximum
        {3, std::nullopt, {}}, // no maximum: no mark
        {3, 0, {}},            // a maximum of 0: no mark
    };
    for (const Case &c : cases)
        EXPECT_EQ(marks.of(c.points, c.max), c.mark) << c.points << " of " << c.max.value_or(-1);
    // A lowest mark from above 0 also takes what is below it.
    ASSERT_FALSE(parseMarks("незачёт:30, зачёт:60", marks));
    EXPECT_EQ(marks.labels[0], "незачёт");
    EXPECT_EQ(marks.of(1, 10), 0u);
    EXPECT_EQ(marks.of(6, 10), 1u);

    for (const char *bad : {"", "2", "2:", ":50", "2:0,,3:50", "2:-1", "2:101", "2:0,3:0", "2:50,3:40", "2:abc",
                            "2:0,3:50,", "2:1e999"})
        EXPECT_TRUE(parseMarks(bad, marks)) << bad;
}

TEST(ReportInput, RunsAreSelectedByGroupAndDay)
{
    auto runOf = [](const std::string &group, const std::string &started) {
        RunRecord r;
        r.other = group;
        r.started = started;
        r.startedEpoch = parseIsoTime(started);
        return r;
    };
    RunFilter filter;
    filter.group = " 7б ";
    filter.from = "2026-12-02";
    filter.to = "2026-12-03";
    const std::vector<std::pair<RunRecord, bool>> cases = {
        {runOf("7Б", "2026-12-02T00:00:00+03:00"), true},  // the first day, whatever its UTC date
        {runOf("7б", "2026-12-03T23:59:59+03:00"), true},  // the last day, to its end
        {runOf("7  Б", "2026-12-02T10:00:00+03:00"), false},
        {runOf("7Б", "2026-12-01T23:59:59+03:00"), false},
        {runOf("7Б", "2026-12-04T00:00:00+03:00"), false},
        {runOf("7А", "2026-12-02T10:00:00+03:00"), false},
        {runOf("7Б", ""), false}, // no start time: not in a period
    };
    for (const auto &[run, taken] : cases)
        EXPECT_EQ(filter.accepts(run), taken) << run.other << " " << run.started;
    EXPECT_EQ(filter.taken, 2u);
    EXPECT_EQ(filter.leftOut, 5u);
    EXPECT_EQ(filter.describe(), "group “ 7б ”, from 2026-12-02 to 2026-12-03");
    // Ё and Е, Latin letters and blanks as a teacher reads them.
    EXPECT_EQ(foldForComparison("  Ёжиков  ИВАН\t"), foldForComparison("ежиков иван"));
    EXPECT_NE(foldForComparison("7A"), foldForComparison("7А")); // a Latin A is not a Cyrillic one
    for (const char *bad : {"2026-02-30", "2026-13-01", "2026-1-01", "01.12.2026", "2025-02-29", "2026-12-01T"})
        EXPECT_TRUE(checkDate(bad)) << bad;
    EXPECT_FALSE(checkDate("2024-02-29"));
}

TEST(ResultsTable, WideCsvHasAColumnPerQuestionNumberedAsThePackage)
{
    // Two runs of a test whose package holds B before A; C is not in the package.
    std::vector<RunRecord> runs(2);
    for (RunRecord &r : runs) {
        r.test = "T";
        r.maxPoints = 5;
    }
    runs[0].points = 5;
    runs[1].points = 1;
    auto ask = [](RunRecord &r, const char *file, QuestionOutcome outcome, std::optional<double> grade) {
        AskedQuestion &q = r.questions.emplace_back();
        q.file = file;
        q.outcome = outcome;
        q.grade = grade;
    };
    ask(runs[0], "A.QST", QuestionOutcome::Answered, 1);
    ask(runs[0], "B.QST", QuestionOutcome::Answered, 0.5);
    ask(runs[0], "C.QST", QuestionOutcome::Answered, 0);
    ask(runs[1], "B.QST", QuestionOutcome::Skipped, std::nullopt); // asked, not answered: 0
    ask(runs[1], "C.QST", QuestionOutcome::Unreadable, std::nullopt);
    Marks marks;
    ASSERT_FALSE(parseMarks("2:0,3:50,4:70,5:85", marks));
    TestTexts texts;
    texts.name = "T";
    texts.questions.resize(2);
    texts.questions[0].file = "B.QST";
    texts.questions[0].number = 1;
    texts.questions[1].file = "A.QST";
    texts.questions[1].number = 2;

    struct Case
    {
        const char *what;
        bool keys;
        const TestTexts *texts;
        std::string header, row0, row1;
    };
    const std::vector<Case> cases = {
        {"machine names, by file name", true, nullptr, "mark,q1,q2,q3", "5,1,0.5,0", "2,,0,"},
        {"the user's language, the package's order", false, &texts,
         "Mark,Question 1,Question 2,Question 3", "5,0.5,1,0", "2,0,,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TableOptions options;
        options.wide = true;
        options.keys = c.keys;
        options.marks = &marks;
        options.texts = c.texts;
        options.textsFor = "T";
        const std::string csv = resultsCsv(runs, options);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < csv.size();) {
            const std::size_t end = csv.find("\r\n", at);
            lines.push_back(csv.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].substr(lines[0].rfind(c.keys ? ",mark" : ",Mark") + 1), c.header);
        EXPECT_EQ(lines[0].rfind(c.keys ? "\xEF\xBB\xBFtest,name," : "\xEF\xBB\xBFTest,Name,", 0), 0u) << lines[0];
        for (std::size_t r = 0; r < 2; ++r) {
            const std::string &line = lines[r + 1];
            // The fixed columns, then the mark and a cell per question.
            std::size_t commas = 0, at = 0;
            while (commas < 12 && (at = line.find(',', at) + 1) != 0)
                ++commas;
            EXPECT_EQ(line.substr(at), r == 0 ? c.row0 : c.row1) << line;
        }
        const Json j = Json::parse(resultsJson(runs, options));
        EXPECT_EQ(j[1]["mark"], "2");
        EXPECT_EQ(j[1]["grades"], Json::parse(c.texts ? "[0,null,null]" : "[null,0,null]"));
    }
}

// A class of 25 runs of a six-question test (tests/quizpack/make_class.py), reported with the test's
// own texts: questions and variants by their text, typed answers grouped, the learner table, marks
// and a selection. The test is given as its folder and as a package built from it.
TEST_F(ResultsTest, ReportOfAClassShowsQuestionsByTheirTexts)
{
    const std::string data = std::string(QUIZPACK_TEST_DATA) + "/class";
    const std::string exe = QUIZPACK_EXE;
    const CommandRun built =
        run(exe + " build '" + data + "' --block-only -o '" + root + "/drobi.qrb'", root);
    ASSERT_EQ(built.status, 0) << built.err;
    for (const std::string &test : {data, root + "/drobi.qrb"}) {
        SCOPED_TRACE(test);
        const std::string common = " report '" + data + "' --test '" + test + "' --marks 2:0,3:50,4:70,5:85";
        const CommandRun json = run(exe + common + " --json", root);
        ASSERT_EQ(json.status, 0) << json.err;
        const Json t = Json::parse(json.out)["tests"][0];
        EXPECT_EQ(t["runs"], 25);
        EXPECT_EQ(t["interrupted_left_out"], 1);
        ASSERT_EQ(t["questions"].size(), 6u);
        EXPECT_EQ(t["questions"][0]["number"], 1);
        EXPECT_EQ(t["questions"][0]["text"], "Сколько будет 1/2 + 1/4?");
        EXPECT_EQ(t["questions"][0]["variants"], Json::parse("[2,19,3,1]"));
        // Typed answers grouped regardless of letter case and blanks, the most frequent first.
        const Json &typed = t["questions"][2]["typed"];
        ASSERT_EQ(typed.size(), 4u) << typed.dump();
        EXPECT_EQ(typed[0]["count"], 18);
        EXPECT_EQ(typed[0]["grade_min"], 1);
        EXPECT_EQ(typed[1]["text"], "чеслитель");
        EXPECT_EQ(typed[1]["count"], 4);
        EXPECT_EQ(typed[1]["grade_max"], 0);
        // 0-2 points are "2" (below 50 %), 3 is "3", 4 is "4" (80 %), 5 is "5".
        EXPECT_EQ(t["marks"], Json::parse(R"([{"mark":"2","from_percent":0,"runs":8},{"mark":"3","from_percent":50,
            "runs":5},{"mark":"4","from_percent":70,"runs":6},{"mark":"5","from_percent":85,"runs":6}])"));

        const CommandRun page = run(exe + common + " -o '" + root + "/r.html'", root);
        ASSERT_EQ(page.status, 0) << page.err;
        const std::string html = readAll(root + "/r.html");
        for (const char *expected : {
                 // A question by its text; a long one by its first line, whole on hover and in print.
                 "<td>Сколько будет 1/2 + 1/4?</td>",
                 "<span class=\"first\" title=\"В классе 30 учеников.\nТреть из них занимается плаванием, а пятая "
                 "часть - шахматами.\nСколько учеников занимается шахматами?\">В классе 30 учеников.…</span>",
                 // The right variant marked, with how often it was chosen.
                 "<tr class=\"rightrow\"><td class=\"num\">2</td><td>3/4</td><td class=\"mark\"><span "
                 "class=\"right\">✔</span></td><td class=\"num\">19</td>",
                 // Ordering: the variants in their right order and how often each was left there.
                 "<td class=\"num\">1</td><td>1/5</td>",
                 // Keywords: the accepted ones, then what was typed.
                 "Accepted keywords: <span class=\"kw\">1/4</span>, <span class=\"kw\">одна четвертая</span>",
                 "<td class=\"typed\">чеслитель</td><td class=\"num\">4</td>",
                 "<td>not accepted</td>",
                 // The learner table and the marks.
                 "<th data-sort=\"text\">Name</th><th data-sort=\"text\">Group</th><th data-sort=\"number\">Points</th>"
                 "<th data-sort=\"number\">Mark</th><th class=\"q\" data-sort=\"number\" title=\"Сколько будет 1/2 + "
                 "1/4?\">1</th>",
                 "<tr><td>Андреев Павел</td><td>7А</td><td class=\"num\" data-v=\"2\">2</td><td class=\"num\" "
                 "data-v=\"0\">2</td><td class=\"g1\" data-v=\"1\">1</td>",
                 "<tr><td>5</td><td class=\"num\">85</td><td class=\"num\">6</td>",
                 "dividing by the number of runs, not by one less",
             })
            EXPECT_NE(html.find(expected), std::string::npos) << expected;
        const std::size_t matrix = html.find("<table class=\"matrix\">");
        ASSERT_NE(matrix, std::string::npos);
        std::size_t rows = 0;
        for (std::size_t at = html.find("<tr><td>", matrix); at != std::string::npos; at = html.find("<tr><td>", at + 1))
            ++rows;
        EXPECT_EQ(rows, 25u);
    }

    // The runs of one group over two days; the page and stderr say which were selected.
    const CommandRun selected = run(exe + " report '" + data + "' --test '" + data +
                                        "' --group 7б --from 2026-12-02 --to 2026-12-03 --marks 2:0,3:50,4:70,5:85 -o '" +
                                        root + "/s.html'",
                                    root);
    ASSERT_EQ(selected.status, 0) << selected.err;
    EXPECT_NE(selected.err.find("runs selected (group “7б”, from 2026-12-02 to 2026-12-03): 9; left out: 17"),
              std::string::npos)
        << selected.err;
    const std::string html = readAll(root + "/s.html");
    EXPECT_NE(html.find("Runs selected: group “7б”, from 2026-12-02 to 2026-12-03; 17 runs read are not among them."),
              std::string::npos);
    EXPECT_NE(html.find("Period: 2026-12-02 — 2026-12-03. 8 runs; interrupted runs left out: 1."), std::string::npos);
    EXPECT_NE(html.find("<tr><td>5</td><td class=\"num\">85</td><td class=\"num\">3</td>"), std::string::npos);

    // The table of the same runs, a column per question, headers for people or for programs.
    const CommandRun wide = run(exe + " results '" + data + "' --wide --test '" + data + "' --group 7А", root);
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.out.rfind("\xEF\xBB\xBFTest,Name,Second line's caption,Second line,Started,", 0), 0u) << wide.out;
    EXPECT_NE(wide.out.find(",Question 1,Question 2,Question 3,Question 4,Question 5,Question 6\r\n"),
              std::string::npos);
    EXPECT_EQ(std::count(wide.out.begin(), wide.out.end(), '\n'), 14); // 13 runs of 7А and the header

    // Refused: a --test that is not a test, a bad date, a period backwards, a bad list of marks.
    for (const std::string &bad : {" --test '" + root + "'", std::string(" --from 2026-02-30"),
                                  std::string(" --from 2026-12-03 --to 2026-12-01"), std::string(" --marks 5:85,4:70")}) {
        const CommandRun r = run(exe + " report '" + data + "'" + bad + " -o '" + root + "/bad.html'", root);
        EXPECT_EQ(r.status, 2) << bad << "\n" << r.err;
        EXPECT_FALSE(fs::exists(root + "/bad.html")) << bad;
    }
}
