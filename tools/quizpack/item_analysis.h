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

#include "results_log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quizpack {

constexpr double kTooHard = 0.2, kTooEasy = 0.9, kLowDiscrimination = 0.2;

struct QuestionFigures
{
    std::string file;
    QuestionMode mode = QuestionMode::Unknown;
    std::uint64_t asked = 0, unreadable = 0;
    std::optional<double> facility, discrimination, meanSeconds;
    std::vector<std::string> flags;      // "too_hard", "too_easy", "low_discrimination"
    std::vector<std::uint64_t> variants; // choice questions: how often each variant was chosen
};

struct TestFigures
{
    std::string test;
    std::uint64_t runs = 0, interruptedLeftOut = 0;
    std::string from, to;       // the first start and the last finish (ISO 8601 as recorded)
    std::vector<double> points; // of every run that has them, sorted
    std::optional<double> mean, median, sd, min, max, maxPoints, alpha;
    std::vector<QuestionFigures> questions; // by file name
};

class ItemAnalysis
{
public:
    explicit ItemAnalysis(bool includeInterrupted) : m_includeInterrupted(includeInterrupted) {}
    void add(const RunRecord &run);
    // The figures of every test, by test name.
    std::vector<TestFigures> figures() const;

private:
    struct Item
    {
        std::string file;
        QuestionMode mode = QuestionMode::Unknown;
        std::uint64_t asked = 0, unreadable = 0;
        double seconds = 0;
        std::vector<std::uint64_t> variants;
    };
    struct Test
    {
        std::string name;
        std::unordered_map<std::string, std::uint32_t> index;
        std::vector<Item> items;
        std::vector<std::uint32_t> runStart; // cells of run r: [runStart[r], runStart[r + 1])
        std::vector<std::uint32_t> cellItem;
        std::vector<double> cellGrade;
        std::vector<double> points;
        std::optional<double> maxPoints;
        std::uint64_t interruptedLeftOut = 0;
        std::optional<std::int64_t> firstEpoch, lastEpoch;
        std::string from, to;
    };
    TestFigures figuresOf(const Test &t) const;

    bool m_includeInterrupted;
    std::unordered_map<std::string, std::size_t> m_testIndex;
    std::vector<Test> m_tests;
};

std::string reportJson(const std::vector<TestFigures> &tests);
std::string reportHtml(const std::vector<TestFigures> &tests);

// Text made safe inside HTML (element content and attribute values).
std::string htmlEscape(std::string_view text);

} // namespace quizpack
