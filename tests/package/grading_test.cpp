/*
 * Checks the grading rules of a quiz run: gradeRows for the list modes, gradeKeywords for typed
 * answers, judge's exact categories, roundHalfEven, the running mark kept by Scoring, the
 * right-answer rows and keyword text, and the shuffle of displayOrder. Small helpers turn literals
 * into Windows-1251 text, answer rows and variants, so each test can state its cases as a table.
 * The Scoring tests feed their steps in order with a growing count of answered questions, because
 * each mark depends on the questions before it.
 */
#include "package/grading.h"

#include "package/cp1251.h"
#include "package/text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace quizrun;

namespace {

// Converts a UTF-8 literal to Windows-1251 bytes. The result is dereferenced unchecked, so every
// literal given here must hold only characters the code page has.
std::string w(const char *utf8)
{
    return *utf8ToCp1251(utf8);
}

// Every row starts unselected, then the first selected.size() rows take the flags in order. For
// example, rows({2, 2, -1, 0}, {true}) selects only the first row. The selected list must not be
// longer than the values.
std::vector<RowAnswer> rows(std::initializer_list<std::int32_t> values, std::initializer_list<bool> selected = {})
{
    std::vector<RowAnswer> out;
    for (std::int32_t v : values)
        out.push_back({v, false});
    std::size_t i = 0;
    for (bool s : selected)
        out[i++].selected = s;
    return out;
}

// A variant with only its value and text set, enough for the right-answer functions.
Variant variant(std::int8_t value, std::string text = {})
{
    Variant v;
    v.Value = value;
    v.Text = std::move(text);
    return v;
}

} // namespace

TEST(Grading, ListModes)
{
    using M = QuestionMode;
    struct Case
    {
        M mode;
        std::vector<RowAnswer> rows;
        Grade grade;
    };
    // Single choice grades the chosen value against the highest: picking 3 of 0, 5, 3 gives 3 / 5
    // = 0.6. Multiple choice sums the chosen values against the sum of the positive ones: 2 + 2 -
    // 1 over 4 gives 0.75, one 2 gives 0.5. A negative total ends at 0, as choosing only -1 shows.
    const Case cases[] = {
        // single choice 0, 5, 3
        {M::SingleChoice, rows({0, 5, 3}, {false, true, false}), 1},
        {M::SingleChoice, rows({0, 5, 3}, {false, false, true}), 0.6L},
        {M::SingleChoice, rows({0, 5, 3}, {true, false, false}), 0},
        {M::SingleChoice, rows({0, 5, 3}), 0},
        // all values 0 or below: every answer is right
        {M::SingleChoice, rows({0, 0, -1}, {false, false, true}), 1},
        {M::SingleChoice, rows({0, 0, -1}), 1},
        // several selected (not reachable by clicks): the lowest counts
        {M::SingleChoice, rows({5, 0}, {true, true}), 0},
        {M::SingleChoice, rows({-128, 127}, {false, true}), 1},
        // multiple choice 2, 2, -1, 0
        {M::MultipleChoice, rows({2, 2, -1, 0}, {true, true}), 1},
        {M::MultipleChoice, rows({2, 2, -1, 0}, {true}), 0.5L},
        {M::MultipleChoice, rows({2, 2, -1, 0}, {true, true, true}), 0.75L},
        {M::MultipleChoice, rows({2, 2, -1, 0}, {false, false, true}), 0},
        {M::MultipleChoice, rows({2, 2, -1, 0}), 0},
        {M::MultipleChoice, rows({-1, 0}, {true}), 1},
        // ordering: values never decreasing from top to bottom
        {M::Ordering, rows({1, 2, 3}), 1},
        {M::Ordering, rows({2, 1, 3}), 0},
        {M::Ordering, rows({1, 1, 2}), 1},
        {M::Ordering, rows({-5, -128, 7}), 0},
        {M::Ordering, rows({9}), 1},
        // no rows grade 0 in every mode
        {M::SingleChoice, {}, 0},
        {M::MultipleChoice, {}, 0},
        {M::Ordering, {}, 0},
        {M::KeywordInput, rows({1}, {true}), 0},
    };
    // Indexed rather than range-for, so a failure names the case by its position.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Grade g = gradeRows(cases[i].mode, cases[i].rows);
        EXPECT_EQ(g, cases[i].grade) << "case " << i;
    }
}

TEST(Grading, Keywords)
{
    const std::string bar(1, kKeywordSeparator);
    // Each saved answer holds alternatives joined by kKeywordSeparator, plus a weight. "Moscow"
    // hits one of two weight-1 keywords, so it earns 0.5. In three, Kiev's weight of -1 takes one
    // back: (1 + 1 - 1) / 2 = 0.5.
    const std::vector<SavedAnswer> two = {{w("Москв") + bar + "Moscow", 1}, {w("Петербург") + bar + w("Питер"), 1}};
    std::vector<SavedAnswer> three = two;
    three.push_back({w("Киев"), -1});
    struct Case
    {
        const std::vector<SavedAnswer> *keywords;
        std::string answer;
        Grade grade;
    };
    const std::vector<SavedAnswer> kva = {{w("ква"), 1}};
    const std::vector<SavedAnswer> moskv = {{w("МОСКВ"), 1}};
    const std::vector<SavedAnswer> none;
    const std::vector<SavedAnswer> penaltyOnly = {{w("нет"), -2}};
    const std::vector<SavedAnswer> secondLine = {{w("б"), 1}};
    // A keyword matches only at the start of a word and regardless of case: "ква" misses inside
    // "Москва", while "МОСКВ" matches "москва" after extra spaces.
    const Case cases[] = {
        {&two, w("москва и питер"), 1},
        {&two, "Moscow", 0.5L},
        {&two, w("Новгород"), 0},
        {&three, w("Москва, Питер, Киев"), 0.5L},
        {&three, w("Киев"), 0},
        {&kva, w("Москва"), 0},
        {&moskv, w("  город   москва"), 1},
        {&none, "", 1},
        {&penaltyOnly, w("нет"), 1},
        // a keyword at the start of a second line follows "/n", not a space
        {&secondLine, w("а/nб"), 0},
        {&secondLine, w("а б"), 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(gradeKeywords(cases[i].answer, *cases[i].keywords), cases[i].grade) << "case " << i;
}

TEST(Grading, JudgementIsExact)
{
    // There is no tolerance: only exactly 1 is Right and only exactly 0 is Wrong, so grades a hair
    // from either end are PartlyRight.
    EXPECT_EQ(judge(1), Judgement::Right);
    EXPECT_EQ(judge(0), Judgement::Wrong);
    EXPECT_EQ(judge(0.5L), Judgement::PartlyRight);
    EXPECT_EQ(judge(1 - 1e-15L), Judgement::PartlyRight);
    EXPECT_EQ(judge(1e-300L), Judgement::PartlyRight);
}

TEST(Grading, RoundHalfEven)
{
    // Exact halves go to the even neighbour (62.5 gives 62, 3.5 gives 4, -2.5 gives -2). Anything
    // off the half rounds normally, as 2.4999 and 2.5001 show.
    const std::pair<long double, long double> cases[] = {
        {2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {-3.5L, -4}, {0.5L, 0}, {1.5L, 2}, {62.5L, 62},
        {2.4999L, 2}, {2.5001L, 3}, {-0.4L, 0}, {66.666L, 67}, {7, 7},
    };
    for (const auto &[x, rounded] : cases)
        EXPECT_EQ(roundHalfEven(x), rounded) << static_cast<double>(x);
}

TEST(Scoring, WorkedRuns)
{
    struct Step
    {
        Grade grade;
        std::int32_t priority;
        std::int32_t mark;
    };
    struct Run
    {
        const char *name;
        std::int32_t maxMark;
        std::vector<Step> steps;
    };
    const Run runs[] = {
        // 100, then 200 / 3, then 250 / 4 = 62.5 to the even 62
        {"priorities 2,1,1", 100, {{1, 2, 100}, {0, 1, 67}, {0.5L, 1, 62}}},
        // 2.5 -> 2; then the earlier sum 2.5 enters as 2: (2 + 3) / 2 = 2.5 -> 2 (exact sum: 3)
        {"earlier sum rounded", 4, {{0.625L, 1, 2}, {0.75L, 1, 2}}},
        {"all right", 10, {{1, 1, 10}, {1, 3, 10}, {1, 1, 10}}},
        // a priority sum of 0 keeps the points; later questions see the true sum
        {"priority 0 first", 10, {{1, 0, 0}, {1, 1, 10}, {0, 2, 3}}},
        {"negative priority", 10, {{1, 2, 10}, {1, -3, 10}, {0, 1, 10}}},
        // the weight does not wrap in 32 bits
        {"large maximum", 2000000000, {{1, 100, 2000000000}, {0.5L, 100, 1500000000}}},
    };
    for (const Run &run : runs) {
        Scoring scoring;
        scoring.reset(run.maxMark);
        EXPECT_FALSE(scoring.judgedAny());
        std::int32_t answered = 0;
        for (const Step &step : run.steps) {
            ++answered;
            // addJudged gets the grade, the 1-based count of questions answered so far and the
            // priority. It returns the new mark, which mark() must then report as well.
            EXPECT_EQ(scoring.addJudged(step.grade, answered, step.priority), step.mark)
                << run.name << ", question " << answered;
            EXPECT_EQ(scoring.mark(), step.mark);
        }
        EXPECT_TRUE(scoring.judgedAny());
    }
}

TEST(Scoring, ResetForgetsTheEarlierRun)
{
    Scoring scoring;
    scoring.reset(100);
    // A grade of 0.3 out of 100 gives 30. After reset(50) the sum and the judged flag are gone, so
    // one right answer gives the full 50.
    scoring.addJudged(0.3L, 1, 1);
    ASSERT_EQ(scoring.mark(), 30);
    scoring.reset(50);
    EXPECT_EQ(scoring.mark(), 0);
    EXPECT_FALSE(scoring.judgedAny());
    EXPECT_EQ(scoring.addJudged(1, 1, 1), 50);
}

TEST(RightAnswer, RowsPerMode)
{
    auto variants = [](std::initializer_list<int> values) {
        std::vector<Variant> out;
        for (int v : values)
            out.push_back(variant(static_cast<std::int8_t>(v)));
        return out;
    };
    using M = QuestionMode;
    using V = std::vector<std::size_t>;
    // Single choice gives the row of the highest value, the first one on a tie (0, 3, 3 gives row
    // 1). When all values are 0 or below, it gives row 0. Multiple choice gives every row with a
    // positive value.
    EXPECT_EQ(rightAnswerRows(M::SingleChoice, variants({0, 3, 3})), V({1}));
    EXPECT_EQ(rightAnswerRows(M::SingleChoice, variants({0, 0, -1})), V({0}));
    EXPECT_EQ(rightAnswerRows(M::SingleChoice, variants({-1, 2, 5})), V({2}));
    EXPECT_EQ(rightAnswerRows(M::MultipleChoice, variants({2, 0, -1, 1})), V({0, 3}));
    EXPECT_EQ(rightAnswerRows(M::MultipleChoice, variants({0, -1})), V());
    // Ordering lists the rows by rising value, and rows with equal values keep their stored order:
    // 3, 1, 2, 1 gives rows 1, 3, 2, 0.
    EXPECT_EQ(rightAnswerRows(M::Ordering, variants({3, 1, 2, 1})), V({1, 3, 2, 0}));
    EXPECT_EQ(rightAnswerRows(M::Ordering, variants({-1, -128, 127})), V({1, 0, 2}));
    EXPECT_EQ(rightAnswerRows(M::KeywordInput, variants({1})), V());
    EXPECT_EQ(rightAnswerRows(M::SingleChoice, {}), V());
}

TEST(RightAnswer, KeywordsText)
{
    const std::string bar(1, kKeywordSeparator);
    const std::vector<Variant> variants = {variant(1, "one" + bar + "1"), variant(0, "zero"), variant(2, "two/nlines")};
    // Only variants with a positive value appear, each text followed by CRLF after one leading
    // CRLF. The value-0 "zero" is dropped, and with no variants only the leading CRLF remains.
    EXPECT_EQ(rightKeywordsText(variants), "\r\none" + bar + "1\r\ntwo/nlines\r\n");
    EXPECT_EQ(rightKeywordsText({}), "\r\n");
}

TEST(Shuffle, OffKeepsTheStoredOrder)
{
    // A fixed seed keeps the draws, and so the test, the same on every run.
    std::mt19937 engine(1);
    EXPECT_EQ(displayOrder(5, false, engine), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(displayOrder(0, true, engine).empty());
    EXPECT_EQ(displayOrder(1, true, engine), std::vector<std::size_t>{0});
}

// Every order of 3 and of 4 variants comes out equally often (chi-square at p = 0.001 for
// 5 and 23 degrees of freedom), two variants included: no order is impossible.
TEST(Shuffle, EveryOrderEquallyLikely)
{
    // Each size is paired with its critical value. Two variants have two orders and one degree of
    // freedom, hence 10.83. Each order is expected 1000 times.
    const std::pair<std::size_t, double> sizes[] = {{2, 10.83}, {3, 20.52}, {4, 49.73}};
    std::mt19937 engine(20261212);
    for (const auto &[n, critical] : sizes) {
        std::size_t orders = 1;
        for (std::size_t k = 2; k <= n; ++k)
            orders *= k;
        const std::size_t draws = 1000 * orders;
        std::map<std::vector<std::size_t>, std::size_t> seen;
        for (std::size_t i = 0; i < draws; ++i)
            ++seen[displayOrder(n, true, engine)];
        ASSERT_EQ(seen.size(), orders) << n << " variants";
        const double expected = static_cast<double>(draws) / static_cast<double>(orders);
        double chi2 = 0;
        for (const auto &[order, count] : seen) {
            // The unshuffled order 0..n-1 serves as the reference that every seen order must
            // permute.
            ASSERT_TRUE(std::is_permutation(order.begin(), order.end(), displayOrder(n, false, engine).begin()));
            const double d = static_cast<double>(count) - expected;
            chi2 += d * d / expected;
        }
        EXPECT_LT(chi2, critical) << n << " variants";
    }
}
