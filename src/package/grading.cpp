/*
 * Works out the grade of one answer for each question mode, the judgement of a grade, and the
 * run's points, and lists what feedback shows as right. Row and keyword grading both end in
 * ratioGrade: the share of the positive total that was earned, floored at 0. Scoring keeps sums
 * between calls, and reset starts a run before any addJudged.
 */
#include "package/grading.h"

#include "package/text_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quizrun {

namespace {

Grade ratioGrade(long double sum, long double right)
{
    // No positive weight to earn means the answer is fully right. A negative sum from selected
    // negative rows grades 0.
    if (right <= 0)
        return 1;
    return std::max(sum / right, 0.0L);
}

} // namespace

Grade gradeRows(QuestionMode mode, std::span<const RowAnswer> rows)
{
    if (rows.empty())
        return 0;
    switch (mode) {
    case QuestionMode::SingleChoice: {
        std::int32_t right = 0;
        std::int32_t chosen = 0;
        for (const RowAnswer &row : rows) {
            // right starts at 0, so negative values never become the best. Example: values 3 and 5
            // with the first selected grade 3/5 = 0.6.
            right = std::max(right, row.value);
            if (row.selected)
                chosen = row.value; // several selected: the lowest row counts
        }
        return ratioGrade(chosen, right);
    }
    case QuestionMode::MultipleChoice: {
        long double right = 0;
        long double chosen = 0;
        for (const RowAnswer &row : rows) {
            // Negative values add nothing to the total, but a selected one lowers the sum.
            // Example: values 2, 2 and -1, all selected, grade (2+2-1)/4 = 0.75.
            right += std::max(row.value, 0);
            if (row.selected)
                chosen += row.value;
        }
        return ratioGrade(chosen, right);
    }
    case QuestionMode::Ordering:
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // Right only when values never decrease down the list; equal neighbours pass.
            if (rows[i].value < rows[i - 1].value)
                return 0;
        }
        return 1;
    case QuestionMode::KeywordInput:
        break;
    }
    return 0;
}

Grade gradeKeywords(std::string_view answer, std::span<const SavedAnswer> keywords)
{
    long double right = 0;
    long double sum = 0;
    for (const SavedAnswer &keyword : keywords) {
        right += std::max(keyword.value, 0);
        if (matchKeyword(answer, keyword.text))
            sum += keyword.value;
    }
    return ratioGrade(sum, right);
}

Judgement judge(Grade grade)
{
    // Compares exactly, so a ratio just below 1 is PartlyRight.
    if (grade == 1)
        return Judgement::Right;
    if (grade == 0)
        return Judgement::Wrong;
    return Judgement::PartlyRight;
}

long double roundHalfEven(long double x)
{
    const long double lower = std::floor(x);
    const long double fraction = x - lower;
    if (fraction < 0.5L)
        return lower;
    if (fraction > 0.5L)
        return lower + 1;
    // fmod keeps the sign, so an odd negative floor gives -1, not 0. That sends -2.5 (floor -3) up
    // to -2, which is even.
    return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

void Scoring::reset(std::int32_t maxMark)
{
    *this = Scoring{};
    m_maxMark = maxMark;
}

std::int32_t Scoring::addJudged(Grade grade, std::int32_t answeredCount, std::int32_t priority)
{
    // The weight is taken in 64 bits: a large maximum mark times a priority must not wrap.
    const std::int64_t weight = std::int64_t{m_maxMark} * priority;
    // Each answered question counts once, plus the priority excess of every judged question.
    const std::int64_t divisor = std::int64_t{answeredCount} + (priority - 1) + m_prioritySum;
    // Taken before the sum advances, and rounded, as the header requires.
    const long double earlier = roundHalfEven(m_pointsSum);

    m_prioritySum += priority - 1;
    m_pointsSum += grade * static_cast<long double>(weight);
    m_judgedAny = true;

    if (divisor <= 0)
        return m_mark; // no average of a priority sum of 0 or less: the points stay
    // Example: maxMark 100, first question of priority 2 with grade 0.5. The weight is 200 and the
    // divisor 1+1+0 = 2, so the mark is round((0+100)/2) = 50.
    const long double mark =
        roundHalfEven((earlier + grade * static_cast<long double>(weight)) / static_cast<long double>(divisor));
    constexpr long double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr long double highest = std::numeric_limits<std::int32_t>::max();
    // Clamped before the cast, because converting an out-of-range floating value to an integer is
    // undefined.
    m_mark = static_cast<std::int32_t>(std::clamp(mark, lowest, highest));
    return m_mark;
}

std::vector<std::size_t> rightAnswerRows(QuestionMode mode, std::span<const Variant> variants)
{
    std::vector<std::size_t> rows;
    if (variants.empty())
        return rows;
    switch (mode) {
    case QuestionMode::SingleChoice: {
        std::size_t best = 0;
        int bestValue = 0;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            // Strict > keeps the first of equal values. bestValue starts at 0, so row 0 is the
            // answer when no value is positive.
            if (variants[i].Value > bestValue) {
                bestValue = variants[i].Value;
                best = i;
            }
        }
        rows.push_back(best);
        break;
    }
    case QuestionMode::MultipleChoice:
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (variants[i].Value > 0)
                rows.push_back(i);
        }
        break;
    case QuestionMode::Ordering:
        for (std::size_t i = 0; i < variants.size(); ++i)
            rows.push_back(i);
        // The stable sort keeps the stored order among equal values.
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return variants[a].Value < variants[b].Value; });
        break;
    case QuestionMode::KeywordInput:
        break;
    }
    return rows;
}

std::string rightKeywordsText(std::span<const Variant> variants)
{
    std::string text;
    for (const Variant &variant : variants) {
        if (variant.Value > 0) {
            text += "\r\n";
            text += variant.Text;
        }
    }
    // With no positive keyword the text is just this CR LF.
    text += "\r\n";
    return text;
}

} // namespace quizrun
