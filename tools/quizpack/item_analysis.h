#pragma once
// Item analysis of tests from their runs (classical test theory), and the report as JSON and as
// one self-contained HTML page.
//
// Choices made where the theory leaves room:
// - A question a run asked but that was not answered (skipped, timed out, on screen at the end)
//   has grade 0. A question whose file could not be read was never shown: it counts as not asked
//   (it is counted apart, as "unreadable").
// - Facility: the mean grade over the runs that asked the question.
// - Discrimination: Pearson's correlation, over the runs that asked the question, of its grade
//   with the rest score (the sum of the run's other grades). None with fewer than 2 such runs or
//   when either has no spread.
// - Cronbach's alpha: over all runs and every question of the test asked in any run, a question
//   a run did not ask counted 0; k/(k-1) * (1 - sum of question variances / variance of the
//   grade sums). None when k < 2, fewer than 2 runs or the sums have no spread.
// - Variances and the standard deviation of points divide by the number of runs.

#include "report_input.h"
#include "results_log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quizpack {

constexpr double kTooHard = 0.2, kTooEasy = 0.9, kLowDiscrimination = 0.2;
// The learner x question table of the page shows at most this many runs (the latest); the table
// of `quizpack results --wide` holds them all.
constexpr std::size_t kMatrixRows = 1000;
// Typed answers listed per question on the page (the most frequent); the JSON holds them all.
constexpr std::size_t kTypedShown = 40;

// One group of typed answers: the same text but for letter case and blanks.
struct TypedAnswerFigures
{
    std::string text; // as first typed
    std::uint64_t count = 0;
    std::optional<double> minGrade, maxGrade; // over the runs that were judged
};

struct QuestionFigures
{
    std::string file;
    int number = 0; // 1...: the package's order with --test, else the order of the file names
    QuestionMode mode = QuestionMode::Unknown;
    std::uint64_t asked = 0, unreadable = 0;
    std::optional<double> facility, discrimination, meanSeconds;
    std::vector<std::string> flags;      // "too_hard", "too_easy", "low_discrimination"
    std::vector<std::uint64_t> variants; // choice questions: how often each variant was chosen
    // Ordering: placed[v][p] runs left variant v at place p.
    std::vector<std::vector<std::uint64_t>> placed;
    std::vector<TypedAnswerFigures> typed; // the most frequent first
    // From the test's own texts (--test); known is false when the package has no such question.
    bool known = false;
    std::string text;
    std::vector<VariantText> variantTexts;
    std::vector<std::string> keywords;
};

// One cell of the learner x question table.
struct Cell
{
    enum State : std::uint8_t { NotAsked, Judged, NotAnswered, Unreadable };
    State state = NotAsked;
    float grade = 0;
};

struct LearnerRow
{
    std::string name, group, started;
    std::optional<double> points;
    std::optional<std::size_t> mark;
    std::vector<Cell> cells; // by the index of TestFigures::questions
};

struct TestFigures
{
    std::string test;
    std::uint64_t runs = 0, interruptedLeftOut = 0;
    std::string from, to;       // the first start and the last finish (ISO 8601 as recorded)
    std::vector<double> points; // of every run that has them, sorted
    std::optional<double> mean, median, sd, min, max, maxPoints, alpha;
    std::vector<QuestionFigures> questions; // by number
    std::vector<LearnerRow> learners;       // the latest kMatrixRows runs, by name
    std::uint64_t learnersLeftOut = 0;      // runs not in the table
    std::vector<std::uint64_t> markCounts;  // with marks: runs per mark
    std::uint64_t withoutMark = 0;          // with marks: runs without a maximum to measure by
    bool withTexts = false;                 // the test's own texts were applied
};

struct AnalysisOptions
{
    bool includeInterrupted = false;
    const Marks *marks = nullptr;
    std::size_t matrixRows = kMatrixRows;
};

class ItemAnalysis
{
public:
    explicit ItemAnalysis(bool includeInterrupted) { m_options.includeInterrupted = includeInterrupted; }
    explicit ItemAnalysis(const AnalysisOptions &options) : m_options(options) {}
    void add(const RunRecord &run);
    // The names of the tests read, in the order met.
    std::vector<std::string> testNames() const;
    // The figures of every test, by test name. The texts, when given, are those of the test named
    // textsFor (numbering, question and variant texts, the maximum for marks).
    std::vector<TestFigures> figures(const TestTexts *texts = nullptr, const std::string &textsFor = {}) const;

private:
    struct TypedGroup
    {
        std::string text;
        std::uint64_t count = 0;
        std::optional<double> minGrade, maxGrade;
    };
    struct Item
    {
        std::string file;
        QuestionMode mode = QuestionMode::Unknown;
        std::uint64_t asked = 0, unreadable = 0;
        double seconds = 0;
        std::vector<std::uint64_t> variants;
        std::vector<std::vector<std::uint64_t>> placed;
        std::unordered_map<std::string, std::uint32_t> typedIndex;
        std::vector<TypedGroup> typed;
    };
    struct RunInfo
    {
        std::string name, group, started;
        std::optional<double> points, maxPoints;
        std::optional<std::int64_t> epoch;
    };
    struct Test
    {
        std::string name;
        std::unordered_map<std::string, std::uint32_t> index;
        std::vector<Item> items;
        std::vector<std::uint32_t> runStart; // cells of run r: [runStart[r], runStart[r + 1])
        std::vector<std::uint32_t> cellItem;
        std::vector<double> cellGrade;
        std::vector<std::uint8_t> cellState; // Cell::State; unreadable cells take no part in the figures
        std::vector<RunInfo> info;
        std::vector<double> points;
        std::optional<double> maxPoints;
        std::uint64_t interruptedLeftOut = 0;
        std::optional<std::int64_t> firstEpoch, lastEpoch;
        std::string from, to;
    };
    TestFigures figuresOf(const Test &t, const TestTexts *texts) const;

    AnalysisOptions m_options;
    std::unordered_map<std::string, std::size_t> m_testIndex;
    std::vector<Test> m_tests;
};

// What the page says about the runs it holds.
struct ReportPage
{
    std::string selection; // RunFilter::describe(), empty when every run is taken
    std::uint64_t selectedOut = 0;
    const Marks *marks = nullptr;
};

std::string reportJson(const std::vector<TestFigures> &tests, const Marks *marks = nullptr);
std::string reportHtml(const std::vector<TestFigures> &tests, const ReportPage &page = {});

// Text made safe inside HTML (element content and attribute values).
std::string htmlEscape(std::string_view text);

// The script of the page (sorting the learner table) and the hash the page's security policy
// names it by: "sha256-BASE64".
const std::string &reportScript();
std::string reportScriptHash();

} // namespace quizpack
