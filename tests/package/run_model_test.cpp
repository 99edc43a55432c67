/*
 * Exercises the run model: the order in which questions are asked, skip counters and time limits,
 * the Windows-1251 journal and result texts, and appending result blocks to Results.txt. The
 * question-order tests drive QuestionOrder through make, next and setState and compare whole
 * orders, flattened by questionsOf. The Results.txt tests call appendResultsBlock against real
 * files, FIFOs, links and folders, and inject lock and wait hooks through AppendOptions. readAll
 * checks the resulting bytes exactly, and exitCodeWithin runs any call that might block in a
 * forked child with a deadline.
 */
#include "package/run_model.h"

#include "package/cleanup.h"
#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/text_utils.h"

#include "concurrent_append.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quizrun;

namespace {

// Copies positions 0 to size()-1 through questionAt, so a whole order can be compared with one
// EXPECT_EQ.
std::vector<int> questionsOf(const QuestionOrder &order)
{
    std::vector<int> out;
    for (int i = 0; i < order.size(); ++i)
        out.push_back(order.questionAt(i));
    return out;
}

// Opened in binary mode so CR LF pairs and zero bytes are compared exactly as they are on disk.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs work in a child process; its exit code, or -1 when it did not end within the limit (it is
// then killed). A call that blocks forever fails the test instead of hanging it.
int exitCodeWithin(std::chrono::milliseconds limit, const std::function<int()> &work)
{
    // The child returns its result through _exit, which skips exit handlers and the test
    // framework's teardown in the copy; only the low byte of work()'s result reaches WEXITSTATUS.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 10 ms
    // until it ends or the deadline passes.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(10 * 1000);
    }
    // A child ended by a signal also yields -1, so a crash and a timeout look the same to the
    // caller.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(QuestionOrder, SequentialContinuesAfterTheLastQuestion)
{
    // tests is the number of questions in the test, count the QuestionCount setting, last the
    // stored last question; order is the expected sequence.
    struct Case
    {
        int tests, count, last;
        std::vector<int> order;
    } cases[] = {
        {5, 5, 0, {1, 2, 3, 4, 0}},  // missing key reads as 0: the run starts with the second
        {5, 5, 3, {4, 0, 1, 2, 3}},  //
        {5, 5, -1, {0, 1, 2, 3, 4}}, // not a whole number
        {5, 3, 4, {0, 1, 2}},        //
        {4, 10, 0, {1, 2, 3, 0}},    // QuestionCount above the test's size
        {5, 5, 7, {3, 4, 0, 1, 2}},  // a stored value of T or more counts modulo T
        {5, 2, 2147483647, {3, 4}},  // without overflowing
        {5, 2, -9, {0, 1}},          // below -1: from the first
        {5, 0, 0, {}},               //
        {0, 5, 0, {}},               // a test without questions
        {5, -3, 0, {}},              //
    };
    // Fixed seed keeps every run of the test the same; the cases pass true to make, and each
    // expected order follows from tests, count and last alone.
    std::mt19937 random(1);
    // Trace of {5, 5, 7}: 7 mod 5 is 2, so the run starts after question 2 and wraps: 3, 4, 0, 1,
    // 2; with 2147483647, which is 2 mod 5, it starts at 3 as well and count 2 gives {3, 4}.
    for (const auto &c : cases)
        EXPECT_EQ(questionsOf(QuestionOrder::make(c.tests, c.count, true, c.last, random)), c.order)
            << c.tests << " " << c.count << " " << c.last;
}

TEST(QuestionOrder, RandomOrderIsDistinctAndUniform)
{
    // Fixed seed makes the chi-square value below the same on every run.
    std::mt19937 random(20261212);
    for (int n : {1, 4, 9}) {
        // Drawing 1, 4 and all 9 of 9 questions: the result has exactly n entries, none repeated,
        // all in 0..8.
        auto order = questionsOf(QuestionOrder::make(9, n, false, 0, random));
        ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size());
        EXPECT_TRUE(std::all_of(order.begin(), order.end(), [](int q) { return q >= 0 && q < 9; }));
    }
    // Two of four questions: the 12 ordered pairs come up equally often (chi-square, 11 degrees
    // of freedom; 31.3 is the 0.1 % point).
    std::map<std::pair<int, int>, int> seen;
    // 60000 draws over 12 ordered pairs give an expected 5000 per pair.
    const int draws = 60000;
    for (int i = 0; i < draws; ++i) {
        auto o = QuestionOrder::make(4, 2, false, 0, random);
        ++seen[{o.questionAt(0), o.questionAt(1)}];
    }
    // Every one of the 4 × 3 ordered pairs of distinct questions must appear at least once.
    ASSERT_EQ(seen.size(), 12u);
    const double expected = draws / 12.0;
    double chi = 0;
    for (const auto &[pair, count] : seen)
        chi += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chi, 31.3);
}

// Skipped questions come back after all others have been asked once, in order, and can no longer
// be skipped then; the counter counts answered questions.
TEST(QuestionOrder, SkippedQuestionsAreAskedAgainAtTheEnd)
{
    std::mt19937 random(1);
    // Sequential from last = -1, so the questions come as 0, 1, 2.
    auto order = QuestionOrder::make(3, 3, true, -1, random);
    std::vector<int> asked;
    std::vector<int> counter;
    bool skipped = false;
    // next() returns -1 once every question has been answered, which ends the loop.
    for (int q = order.next(); q != -1; q = order.next()) {
        asked.push_back(q);
        // answeredCount() + 1 is the number of the question being asked; a skipped question does
        // not raise it, so question 1 is still number 1 after question 0 is skipped.
        counter.push_back(order.answeredCount() + 1);
        // Only the first appearance of question 0 is skipped; when it comes back it is answered,
        // or the loop would not end.
        if (q == 0 && !skipped) {
            EXPECT_TRUE(order.skippingPossible());
            order.setState(q, QuestionOrder::State::Skipped);
            skipped = true;
        } else {
            order.setState(q, QuestionOrder::State::Answered);
        }
    }
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(counter, (std::vector<int>{1, 1, 2, 3}));
    EXPECT_FALSE(order.skippingPossible());
}

TEST(RunRules, SkipsAndLimits)
{
    // skipCount is the setting, questions the test size, uses how many skips are spent; left and
    // available are what the counter reports afterwards.
    struct SkipCase
    {
        int skipCount, questions, uses;
        int left;
        bool available;
    } skips[] = {
        {0, 5, 0, 0, false}, {2, 5, 1, 1, true}, {2, 5, 2, 0, false}, {2, 5, 3, 0, false},
        {-1, 5, 9, -1, true}, {10, 3, 0, 3, true}, {10, 0, 0, 0, false},
    };
    // A setting of -1 means no limit (left stays -1 after 9 uses), a setting above the test size
    // is cut to it (10 with 3 questions leaves 3), and uses past zero keep left at 0.
    for (const auto &c : skips) {
        SkipCounter counter(c.skipCount, c.questions);
        for (int i = 0; i < c.uses; ++i)
            counter.use();
        EXPECT_EQ(counter.left(), c.left) << c.skipCount << " " << c.uses;
        EXPECT_EQ(counter.available(), c.available) << c.skipCount << " " << c.uses;
    }

    // timeLimit is TimeLimit, whole is WholeTestLimit, own is the question's OwnTimeLimit;
    // perQuestion and wholeTest are the expected seconds, 0 meaning none.
    struct LimitCase
    {
        int timeLimit;
        bool whole, noLimitForInput;
        std::uint8_t mode;
        std::uint16_t own;
        int perQuestion, wholeTest;
    } limits[] = {
        {-1, false, false, SingleChoice, 45, 45, 0}, {-1, false, false, SingleChoice, 0, 0, 0},
        {-1, true, false, SingleChoice, 45, 45, 0},  {0, false, false, SingleChoice, 45, 0, 0},
        {30, false, false, KeywordInput, 45, 30, 0}, {30, false, true, KeywordInput, 45, 0, 0},
        {30, false, true, Ordering, 45, 30, 0},      {30, true, false, SingleChoice, 45, 0, 30},
        {-5, false, false, SingleChoice, 45, 0, 0},  {-5, true, false, SingleChoice, 45, 0, 0},
    };
    // -1 takes each question's own limit; 0 and other negatives give none; a positive value
    // applies per question, or to the whole test when whole is set; NoLimitForInput drops the
    // limit only for KeywordInput, not for Ordering.
    for (const auto &c : limits) {
        PackageSettings s;
        s.TimeLimit = c.timeLimit;
        s.WholeTestLimit = c.whole;
        s.NoLimitForInput = c.noLimitForInput;
        Question q;
        q.AnswerMode = c.mode;
        q.OwnTimeLimit = c.own;
        EXPECT_EQ(questionLimitSeconds(s, q), c.perQuestion) << c.timeLimit << " " << c.whole;
        EXPECT_EQ(wholeTestLimitSeconds(s), c.wholeTest) << c.timeLimit << " " << c.whole;
    }
}

// Two questions, the first answered, the second skipped and then answered; a question text with
// a line break is stamped on its first line only.
TEST(Journal, EntriesOfARun)
{
    Journal j;
    // A fixed time stamp lets the whole journal be compared with one literal.
    const std::string t = "10:00:00";
    j.add(Journal::runStarted(), t);
    for (const auto &[text, answer] : std::vector<std::pair<std::string, bool>>{
             {"Q1", true}, {cp1251Text("два/nстроки"), false}, {cp1251Text("два/nстроки"), true}}) {
        // An empty entry becomes a bare CR LF with no time stamp, separating one question's
        // entries from the next.
        j.add("", t);
        j.add(Journal::questionAsked(text), t);
        j.add(Journal::questionPriority(-2), t);
        if (answer) {
            // The answer is written below its heading line, between a "----" line and a "---"
            // line, with its own CR LF line ends kept.
            j.add(Journal::userAnswer(" - [a]\r\n - [b]"), t);
            j.add(Journal::provisionalPoints(5), t);
        } else {
            j.add(Journal::questionSkipped(), t);
        }
    }
    j.add(Journal::runInterrupted(), t);
    const char *expected = "10:00:00 Начало тестирования\r\n"
                           "\r\n"
                           "10:00:00 Задан вопрос \"Q1\"\r\n"
                           "10:00:00 Приоритет вопроса -2\r\n"
                           "10:00:00 Ответ пользователя:\r\n----\r\n - [a]\r\n - [b]\r\n---\r\n"
                           "10:00:00 Предварительная оценка 5\r\n"
                           "\r\n"
                           "10:00:00 Задан вопрос \"два\r\nстроки\"\r\n"
                           "10:00:00 Приоритет вопроса -2\r\n"
                           "10:00:00 Вопрос пропущен пользователем\r\n"
                           "\r\n"
                           "10:00:00 Задан вопрос \"два\r\nстроки\"\r\n"
                           "10:00:00 Приоритет вопроса -2\r\n"
                           "10:00:00 Ответ пользователя:\r\n----\r\n - [a]\r\n - [b]\r\n---\r\n"
                           "10:00:00 Предварительная оценка 5\r\n"
                           "10:00:00 Тест прерван пользователем\r\n";
    // The journal holds Windows-1251 bytes, so it is converted to UTF-8 before being compared with
    // the UTF-8 literal.
    EXPECT_EQ(cp1251ToUtf8(j.text()), expected);

    Journal live;
    // Without a time argument the entry is stamped with the current clock, so only the HH:MM:SS
    // shape and the text after it are checked.
    live.add(Journal::testTimedOut());
    const std::string line = cp1251ToUtf8(live.text());
    ASSERT_GE(line.size(), 9u);
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line.substr(8), " Время, отпущенное на тестирование, истекло\r\n");
}

TEST(ResultTexts, PointsWordsAndResultsBlock)
{
    // Russian plural forms: numbers ending in 1, except those ending in 11, take "балл"; ending in
    // 2 to 4, except 12 to 14, take "балла"; all others take "баллов"; the sign does not matter
    // (-1 балл, -11 баллов, 111 баллов).
    const std::pair<int, const char *> points[] = {
        {1, "1 балл"},       {21, "21 балл"},    {101, "101 балл"},    {-1, "-1 балл"},    {2, "2 балла"},
        {34, "34 балла"},    {-3, "-3 балла"},   {22, "22 балла"},     {0, "0 баллов"},    {5, "5 баллов"},
        {11, "11 баллов"},   {12, "12 баллов"},  {13, "13 баллов"},    {14, "14 баллов"},  {111, "111 баллов"},
        {345, "345 баллов"}, {-11, "-11 баллов"}, {-12, "-12 баллов"}, {2147483647, "2147483647 баллов"},
    };
    for (const auto &[n, text] : points)
        EXPECT_EQ(cp1251ToUtf8(pointsText(n)), text) << n;

    // Five caption and value pairs; each becomes a "caption - value" line ending in CR LF, an
    // empty value still gets " - ", and the block ends with a blank line.
    ResultSummary s{cp1251Text("Название теста:"), "T",  cp1251Text("ФИО тестируемого"), cp1251Text("Иванов"),
                    cp1251Text("Группа"),          "",   cp1251Text("Время тестирования:"), formatDuration(61, false),
                    cp1251Text("Результирующая оценка:"), pointsText(3)};
    EXPECT_EQ(cp1251ToUtf8(resultsBlock(s)), "Название теста: - T\r\n"
                                             "ФИО тестируемого - Иванов\r\n"
                                             "Группа - \r\n"
                                             "Время тестирования: - 1 мин 1 сек\r\n"
                                             "Результирующая оценка: - 3 балла\r\n"
                                             "\r\n");
}

// Learners finishing at once in one shared folder: every block arrives whole, none interleaved.
TEST(ResultsFile, ConcurrentAppendsStayWhole)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    const std::string path = temp->path() + "Results.txt";
    // 20 processes of 200 blocks each: 4000 blocks written into the same file at once.
    constexpr int kProcesses = 20, kBlocks = 200;
    quizrun::test_support::appendFromProcesses(path, kProcesses, kBlocks, [](int p, int b) {
        // The 300-character value makes each block several hundred bytes long.
        ResultSummary s{"A", std::to_string(p), "B", std::to_string(b), "C", std::string(300, 'x'),
                         "D", "d",             "E", "e"};
        return resultsBlock(s);
    });
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::set<std::pair<int, int>> blocks;
    std::size_t at = 0;
    // Walks the file block by block; any stray byte, partial block or interleaving stops the walk
    // with a failed assertion.
    while (at < text.size()) {
        int p = -1, b = -1;
        char tail[8] = {};
        const std::string expectedTail =
            "C - " + std::string(300, 'x') + "\r\nD - d\r\nE - e\r\n\r\n";
        // %1s needs one more non-space character after the B line, so a return of 3 means both
        // numbers and the start of the next line were read.
        ASSERT_EQ(std::sscanf(text.c_str() + at, "A - %d\r\nB - %d\r\n%1s", &p, &b, tail), 3) << "at " << at;
        const std::size_t headEnd = text.find("C - ", at);
        ASSERT_NE(headEnd, std::string::npos);
        // The tail must follow byte for byte, so no other block was written into the middle of
        // this one.
        ASSERT_EQ(text.compare(headEnd, expectedTail.size(), expectedTail), 0) << "at " << at;
        // The head must be exactly the two formatted lines, so sscanf's skipping of whitespace
        // hides no extra bytes.
        EXPECT_EQ(text.substr(at, headEnd - at), "A - " + std::to_string(p) + "\r\nB - " + std::to_string(b) + "\r\n");
        blocks.insert({p, b});
        at = headEnd + expectedTail.size();
    }
    // The set removes duplicates, so exactly 4000 distinct pairs means every block arrived once,
    // none lost and none doubled.
    EXPECT_EQ(blocks.size(), static_cast<std::size_t>(kProcesses * kBlocks));

    // A missing folder is not created; the append fails with NotFound.
    auto refused = appendResultsBlock(temp->path() + "missing/Results.txt", "x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(SystemError::NotFound));
    // A path naming a folder is refused.
    auto folder = appendResultsBlock(temp->path(), "x");
    ASSERT_FALSE(folder);
}

TEST(ResultTexts, ControlBytesInFieldsBecomeSpaces)
{
    // CR, LF, tab, DEL and other control bytes in captions and values each become a space: "\r\n"
    // turns into two spaces and "G\t" into "G ".
    ResultSummary s{"T:", cp1251Text("Физика\r\n2"), "N", cp1251Text("Иванов\r5 баллов"), "G\t", "7\nA\x7F",
                    "D", "d\x01",                   "P", "p"};
    EXPECT_EQ(cp1251ToUtf8(resultsBlock(s)), "T: - Физика  2\r\n"
                                             "N - Иванов 5 баллов\r\n"
                                             "G  - 7 A \r\n"
                                             "D - d \r\n"
                                             "P - p\r\n"
                                             "\r\n");
}

// Results.txt replaced by something that is not a regular file: refused at once, nothing written
// through it, both by a normal append and by the append a signal handler makes.
TEST(ResultsFile, RefusesWhatIsNotARegularFile)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    const std::string target = temp->path() + "target.txt";
    // The link target holds "kept" so a write that followed the link would show at the end.
    std::ofstream(target) << "kept";
    struct Case
    {
        const char *name;
        std::function<void(const std::string &)> make;
        bool reader;
    };
    const Case cases[] = {
        {"fifo", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"fifo with a reader", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
        {"link to a file", [&](const std::string &p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); }, false},
        {"dangling link", [&](const std::string &p) { ASSERT_EQ(::symlink((p + ".none").c_str(), p.c_str()), 0); },
         false},
        {"folder", [](const std::string &p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so one case's Results.txt cannot affect the next.
        const std::string dir = temp->path() + std::to_string(n++) + "/";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        const std::string path = dir + "Results.txt";
        c.make(path);
        // The reader is opened non-blocking because opening a FIFO for reading otherwise waits for
        // a writer.
        int reader = c.reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // Run in a child with a 10-second limit: opening a FIFO can block, and a hang there should
        // fail the test instead of stopping it.
        EXPECT_EQ(exitCodeWithin(std::chrono::seconds(10),
                                 [&] {
                                     auto r = appendResultsBlock(path, "block\r\n");
                                     // Exit code 0 only when the append is refused with
                                     // NotRegular; any success or other error gives 1.
                                     return !r && r.error().is(SystemError::NotRegular) ? 0 : 1;
                                 }),
                  0);
        EXPECT_EQ(exitCodeWithin(std::chrono::seconds(10),
                                 [&] {
                                     // The pending append is the one a signal handler makes; here
                                     // it is only required to return within the limit.
                                     setPendingAppend(path, "pending\r\n");
                                     appendPendingNow();
                                     return 0;
                                 }),
                  0);
        if (reader >= 0) {
            char buf[64];
            // 0 (no writer left) or -1 (nothing to read) both show that no bytes went into the
            // FIFO.
            EXPECT_LE(::read(reader, buf, sizeof buf), 0);
            ::close(reader);
        }
        // The dangling link's target must still not exist, so neither append created a file
        // through it.
        EXPECT_EQ(::access((path + ".none").c_str(), F_OK), -1);
    }
    EXPECT_EQ(readAll(target), "kept");
}

// A reader (another program) keeps a shared lock: the append waits a bounded number of intervals,
// then says the file is busy and leaves it untouched; a lock released while waiting lets it through.
TEST(ResultsFile, WaitsBoundedForAnotherProgramsLock)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    const std::string path = temp->path() + "Results.txt";
    std::ofstream(path) << "old\r\n";
    const int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    // flock locks belong to an open file description, so this shared lock blocks the append's own
    // exclusive lock even within the same process.
    ASSERT_EQ(::flock(other, LOCK_SH), 0);

    // With a 500 ms timeout and 50 ms interval the append tries the lock and waits 500 / 50 = 10
    // times before giving up.
    AppendOptions options;
    options.lockTimeout = std::chrono::milliseconds(500);
    options.pollInterval = std::chrono::milliseconds(50);
    int waits = 0;
    // The injected wait replaces the real pause, so the test takes no real time and can count the
    // intervals.
    options.wait = [&](std::chrono::milliseconds interval) {
        EXPECT_EQ(interval, std::chrono::milliseconds(50));
        ++waits;
    };
    auto busy = appendResultsBlock(path, "new\r\n", options);
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().is(SystemError::Busy));
    EXPECT_EQ(waits, 10);
    EXPECT_EQ(readAll(path), "old\r\n");

    waits = 0;
    // Releasing the lock during the third wait lets the next attempt succeed, so exactly 3 waits
    // happen.
    options.wait = [&](std::chrono::milliseconds) {
        if (++waits == 3)
            ::flock(other, LOCK_UN);
    };
    ASSERT_TRUE(appendResultsBlock(path, "new\r\n", options));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(readAll(path), "old\r\nnew\r\n");
    ::close(other);
}

// A file whose last line has no line end (a run cut short, another program's write): the next
// block starts on a line of its own, with the line end the block uses; a file that ends with one,
// an empty file and a new file get the block as it is. A file the program may write but not read
// is still appended to.
TEST(ResultsFile, BlockNeverGluedOntoAnUnendedLine)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    struct Case
    {
        const char *what;
        std::optional<std::string> before; // nothing: no file yet
        std::string block, after;
    };
    // before is the file's content or no file, block is what is appended, after the expected file;
    // a missing line end is completed with the block's own style, so "E - e\r" only gets an LF.
    const std::vector<Case> cases = {
        {"jsonl without its last LF", "{\"a\":1}", "{\"b\":2}\n", "{\"a\":1}\n{\"b\":2}\n"},
        {"txt without its last CR LF", "E - e", "A - a\r\n\r\n", "E - e\r\nA - a\r\n\r\n"},
        {"txt ending in CR only", "E - e\r", "A - a\r\n", "E - e\r\nA - a\r\n"},
        {"ended by LF", "{\"a\":1}\n", "{\"b\":2}\n", "{\"a\":1}\n{\"b\":2}\n"},
        {"ended by CR LF", "E - e\r\n", "A - a\r\n", "E - e\r\nA - a\r\n"},
        {"empty file", "", "{\"b\":2}\n", "{\"b\":2}\n"},
        {"no file", std::nullopt, "{\"b\":2}\n", "{\"b\":2}\n"},
        {"last byte zero (a sparse file)", std::string(4096, '\0'), "{\"b\":2}\n",
         std::string(4096, '\0') + "\n{\"b\":2}\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes a file of its own, Results1, Results2 and so on.
        const std::string path = temp->path() + "Results" + std::to_string(++n);
        if (c.before)
            std::ofstream(path, std::ios::binary) << *c.before;
        ASSERT_TRUE(appendResultsBlock(path, c.block));
        EXPECT_EQ(readAll(path), c.after);
    }

    const std::string writeOnly = temp->path() + "write-only";
    std::ofstream(writeOnly, std::ios::binary) << "old\n";
    ASSERT_EQ(::chmod(writeOnly.c_str(), 0200), 0);
    if (::access(writeOnly.c_str(), R_OK) != 0) { // root reads every file anyway
        ASSERT_TRUE(appendResultsBlock(writeOnly, "new\n"));
        // Read permission is restored so readAll can check the content.
        ASSERT_EQ(::chmod(writeOnly.c_str(), 0600), 0);
        EXPECT_EQ(readAll(writeOnly), "old\nnew\n");
    }
}

// A file system without locks (some network shares): the block still goes in whole, unlocked, and
// stderr says so once per process.
TEST(ResultsFile, AppendsUnlockedWhereLockingIsMissing)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    const std::string path = temp->path() + "Results.txt";
    testing::internal::CaptureStderr();
    // On Linux EOPNOTSUPP and ENOTSUP are the same value; each of these errors still leads to an
    // unlocked append.
    for (int err : {ENOLCK, EOPNOTSUPP, ENOTSUP}) {
        AppendOptions options;
        // The injected lock stands in for the locking call, with its descriptor and operation
        // arguments; it fails with the given errno.
        options.lock = [err](int, int) {
            errno = err;
            return -1;
        };
        ASSERT_TRUE(appendResultsBlock(path, "b" + std::to_string(err) + "\r\n", options)) << err;
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(path), "b" + std::to_string(ENOLCK) + "\r\nb" + std::to_string(EOPNOTSUPP) + "\r\nb" +
                                 std::to_string(ENOTSUP) + "\r\n");
    EXPECT_NE(told.find("без блокировки"), std::string::npos) << told;
    // The first and last occurrences being at the same place means the notice was written exactly
    // once over the three appends.
    EXPECT_EQ(told.find("без блокировки"), told.rfind("без блокировки")) << told;

    AppendOptions failing;
    // EIO is not one of the "no locking here" errors, so the append is refused.
    failing.lock = [](int, int) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(appendResultsBlock(path, "x", failing));
}

// A new Results.txt is readable and writable by whoever the umask allows (a shared classroom
// folder may want the group to write).
TEST(ResultsFile, NewFileModeFollowsTheUmask)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    // The file is created with 0666 minus the umask: 0666 with 002 removed is 0664, with 022
    // removed 0644.
    for (const auto &[mask, mode] : {std::pair<mode_t, mode_t>{002, 0664}, {022, 0644}, {0, 0666}}) {
        const std::string path = temp->path() + "Results" + std::to_string(mask) + ".txt";
        const mode_t old = ::umask(mask);
        // The umask is process-wide, so it is restored right after the call and before any ASSERT
        // can leave the test with it changed.
        const bool written = static_cast<bool>(appendResultsBlock(path, "x"));
        ::umask(old);
        ASSERT_TRUE(written);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode) << mask;
    }
}

// The folder of the package is named in Windows-1251 (not valid UTF-8): Results.txt is found
// beside the package by its bytes, written, and read back there.
TEST(ResultsFile, PathBesideThePackageKeepsItsBytes)
{
    auto temp = TempFolder::create();
    ASSERT_TRUE(temp);
    // cp1251Text yields the Windows-1251 bytes, which are not valid UTF-8, so the folder name is a
    // raw byte string.
    const std::string folder = temp->path() + cp1251Text("Тесты 7А");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The package's file name is replaced by Results.txt in the same folder, with the folder bytes
    // left as they are.
    const std::string results = resultsPathBeside(folder + "/" + cp1251Text("физика.exe"));
    EXPECT_EQ(results, folder + "/Results.txt");
    ASSERT_TRUE(appendResultsBlock(results, "block\r\n"));
    EXPECT_EQ(readAll(folder + "/Results.txt"), "block\r\n");

    // A relative package path is taken against the working folder.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The working folder is changed for the process, so it is put back before any expectation can
    // fail.
    ASSERT_EQ(::chdir(temp->path().c_str()), 0);
    const std::string relative = resultsPathBeside(cp1251Text("Тесты 7А") + "/t.exe");
    const std::string bare = resultsPathBeside("t.exe");
    ASSERT_EQ(::chdir(cwd), 0);
    // The relative path resolves against the working folder to the same absolute path as before.
    EXPECT_EQ(relative, results);
    // A bare file name gives Results.txt in the working folder; temp->path() already ends with a
    // slash.
    EXPECT_EQ(bare, temp->path() + "Results.txt");
}
