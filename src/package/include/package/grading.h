#pragma once
// Grading of one answer and the run's points. A grade is the share of the answer that is right,
// from 0 to 1, in extended precision; the points are a priority-weighted average of the grades
// of the judged questions, scaled to the test's maximum mark.

#include "package/question.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quizrun {

using Grade = long double;

// One answer row as the list shows it: the variant's value and whether the row is selected.
struct RowAnswer
{
    std::int32_t value = 0;
    bool selected = false;
};

// A keyword variant of a keyword-input question: its pattern as stored and its weight.
struct SavedAnswer
{
    std::string text;
    std::int32_t value = 0;
};

// The grade of the rows of a list mode, in display order (top first). No rows grade 0; a mode
// without rows (keyword input) grades 0 too.
Grade gradeRows(QuestionMode mode, std::span<const RowAnswer> rows);

// The grade of a typed answer. `answer` is Windows-1251 text with line breaks already in the
// stored "/n" form (encodeLineBreaks). No keywords (or none of positive weight) grade 1.
Grade gradeKeywords(std::string_view answer, std::span<const SavedAnswer> keywords);

enum class Judgement : std::uint8_t {
    Right,       // exactly 1
    PartlyRight, // strictly between 0 and 1
    Wrong,       // exactly 0
};
Judgement judge(Grade grade);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4), independent of the
// floating-point environment's rounding mode.
long double roundHalfEven(long double x);

// The run's points. Stored results depend on the exact arithmetic: the earlier sum enters
// the new mark rounded, and both roundings go halves to even.
class Scoring
{
public:
    void reset(std::int32_t maxMark);

    // Judges one more question of the given priority. `answeredCount` counts the questions
    // answered in this run, this one included. Returns the new points. When the priorities
    // judged so far add up to 0 or less there is no average: the points stay as they were,
    // while the sums still advance so that later questions are weighed correctly.
    std::int32_t addJudged(Grade grade, std::int32_t answeredCount, std::int32_t priority);

    std::int32_t mark() const { return m_mark; }
    // True once a question was judged in this run ("Оценка неопределена" until then).
    bool judgedAny() const { return m_judgedAny; }

private:
    std::int32_t m_maxMark = 0;
    std::int32_t m_prioritySum = 0; // sum of (priority - 1) over the judged questions
    long double m_pointsSum = 0;    // sum of grade * maxMark * priority, unrounded
    std::int32_t m_mark = 0;
    bool m_judgedAny = false;
};

// The order in which `count` variants are shown: positions into the stored order. Shuffled by a
// uniform Fisher-Yates shuffle drawn from `engine`, or the stored order when shuffle is off.
template <class Engine>
std::vector<std::size_t> displayOrder(std::size_t count, bool shuffle, Engine &engine)
{
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    if (!shuffle)
        return order;
    for (std::size_t i = count; i > 1; --i) {
        std::uniform_int_distribution<std::size_t> pick(0, i - 1);
        std::swap(order[i - 1], order[pick(engine)]);
    }
    return order;
}

// What the feedback shows as the right answer of a list mode: indices into the variants, in
// the order they are shown. Single choice: the first variant of the greatest value above 0
// (the first variant when none is above 0); multiple choice: every variant above 0 in stored
// order; ordering: all variants sorted by ascending value, equal values in stored order.
// Keyword input and no variants: nothing.
std::vector<std::size_t> rightAnswerRows(QuestionMode mode, std::span<const Variant> variants);

// The keywords of a typed answer's right answer: every pattern of a value above 0 as stored,
// each preceded by CR LF, and one more CR LF at the end (Windows-1251, "/n" kept).
std::string rightKeywordsText(std::span<const Variant> variants);

} // namespace quizrun
