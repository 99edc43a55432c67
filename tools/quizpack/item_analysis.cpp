/*
 * Gathers test runs into per-test tables and turns them into figures, then writes those figures as
 * JSON or as one self-contained HTML page. add() stores each run's questions as cells in three
 * parallel arrays (item index, grade, state), with runStart offsets marking where each run's cells
 * begin, and tallies chosen variants, ordering places and typed answers per item. figures() calls
 * figuresOf for every test; figuresOf computes point statistics, facility, discrimination,
 * Cronbach's alpha, marks and the learner table, then numbers and sorts the questions. reportJson
 * and reportHtml only read the resulting TestFigures. The HTML page carries a sorting script, and
 * the SHA-256 hash of that same script goes into the page's Content-Security-Policy.
 */
#include "item_analysis.h"

#include "i18n.h"
#include "sha256.h"

#include "package/cp1251.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quizpack {

void ItemAnalysis::add(const RunRecord &run)
{
    // A test seen for the first time takes the next index in m_tests. Its runStart begins with 0,
    // so run r owns cells runStart[r] up to runStart[r + 1], and the number of runs is always
    // runStart.size() - 1.
    auto [it, isNew] = m_testIndex.try_emplace(run.test, m_tests.size());
    if (isNew) {
        m_tests.emplace_back().name = run.test;
        m_tests.back().runStart.push_back(0);
    }
    Test &t = m_tests[it->second];
    // An interrupted run left out still creates its test above, so a test whose runs were all
    // interrupted shows zero runs and only a count of those left out.
    if (run.interrupted.value_or(false) && !m_options.includeInterrupted) {
        ++t.interruptedLeftOut;
        return;
    }
    for (std::size_t n = 0; n < run.questions.size(); ++n) {
        const AskedQuestion &q = run.questions[n];
        // Items are keyed by file within one test and get indices in the order they are first
        // seen. Each index is fixed from then on, because cellItem refers to it.
        auto [found, added] = t.index.try_emplace(q.file, static_cast<std::uint32_t>(t.items.size()));
        if (added)
            t.items.emplace_back().file = q.file;
        Item &item = t.items[found->second];
        // The first known mode sticks. A run that reports Unknown leaves the mode open, so a later
        // run or the package texts can still fill it in.
        if (item.mode == QuestionMode::Unknown)
            item.mode = q.mode;
        // Every asked question, unreadable ones included, adds one entry to each of cellItem,
        // cellGrade and cellState. The three arrays must stay the same length, so each branch
        // below pushes exactly one grade and one state.
        t.cellItem.push_back(found->second);
        // An unreadable question gets grade 0 but counts neither as asked nor in the time. The
        // statistics passes skip it, although its 0 still adds nothing to the run's total.
        if (q.outcome == QuestionOutcome::Unreadable) {
            ++item.unreadable;
            t.cellGrade.push_back(0);
            t.cellState.push_back(Cell::Unreadable);
            continue;
        }
        // Asked counts runs that showed the question, answered or not. A not-answered question
        // therefore lowers the facility as a grade of 0.
        ++item.asked;
        item.seconds += q.seconds;
        if (q.mode == QuestionMode::Single || q.mode == QuestionMode::Multiple) {
            for (std::uint32_t k = 0; k < q.chosenCount; ++k) {
                // The run's chosen variants sit in run.chosen from chosenBegin, chosenCount of
                // them. The tally vector grows to the highest variant index plus one. For example,
                // a run choosing variant 3 of a new item makes variants {0,0,0,1}. These choices
                // are counted whether or not the question was graded.
                const auto v = static_cast<std::size_t>(run.chosen[q.chosenBegin + k]);
                if (item.variants.size() <= v)
                    item.variants.resize(v + 1);
                ++item.variants[v];
            }
        } else if (q.mode == QuestionMode::Ordering && q.grade) {
            // Where each variant was left: from the top, as the learner confirmed it.
            for (std::uint32_t k = 0; k < q.chosenCount; ++k) {
                // placed[v][k] counts runs that left variant v at place k, with k taken from the
                // order of the chosen list. Only graded orderings count, so an unconfirmed order
                // adds nothing.
                const auto v = static_cast<std::size_t>(run.chosen[q.chosenBegin + k]);
                if (item.placed.size() <= v)
                    item.placed.resize(v + 1);
                auto &places = item.placed[v];
                if (places.size() <= k)
                    places.resize(k + 1);
                ++places[k];
            }
        } else if (q.mode == QuestionMode::Keywords && q.typedGiven && q.grade) {
            // Text that is pure ASCII skips the removal of format characters; only text with bytes
            // of 0x80 or above goes through it.
            const bool plain =
                std::all_of(q.typed.begin(), q.typed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            const std::string typed = plain ? q.typed : quizrun::withoutFormatCharacters(q.typed);
            // Answers are grouped by their folded form, so spellings that fold alike share one
            // group. The group keeps the text of the first spelling seen, and its index into
            // item.typed is fixed once created.
            auto [group, fresh] =
                item.typedIndex.try_emplace(foldForComparison(typed), static_cast<std::uint32_t>(item.typed.size()));
            if (fresh)
                item.typed.emplace_back().text = typed;
            TypedGroup &g = item.typed[group->second];
            ++g.count;
            // Each group keeps the lowest and highest grade its answers got. judgementOf later
            // uses these two values to tell accepted, partly accepted and not accepted apart.
            g.minGrade = g.minGrade ? std::min(*g.minGrade, *q.grade) : *q.grade;
            g.maxGrade = g.maxGrade ? std::max(*g.maxGrade, *q.grade) : *q.grade;
        }
        // An ungraded answer is stored as 0 with the NotAnswered state. It counts as 0 in the
        // sums, while the learner table can still show it apart from a wrong answer.
        t.cellGrade.push_back(q.grade.value_or(0.0));
        t.cellState.push_back(q.grade ? Cell::Judged : Cell::NotAnswered);
    }
    // This closes the run's cell range. The next run's cells start at this offset.
    t.runStart.push_back(static_cast<std::uint32_t>(t.cellItem.size()));
    RunInfo &info = t.info.emplace_back();
    info.name = run.name;
    info.group = run.other;
    info.started = run.started;
    info.points = run.points;
    info.maxPoints = run.maxPoints;
    info.epoch = run.startedEpoch;
    // Only runs that have points feed the point statistics, so f.points can be shorter than the
    // number of runs. The test's maximum is the highest maximum reported by any run.
    if (run.points)
        t.points.push_back(*run.points);
    if (run.maxPoints && (!t.maxPoints || *run.maxPoints > *t.maxPoints))
        t.maxPoints = run.maxPoints;
    // The period starts at the run with the earliest start epoch, and its shown text is that run's
    // started string. Runs without an epoch never move the start.
    if (run.startedEpoch && (!t.firstEpoch || *run.startedEpoch < *t.firstEpoch)) {
        t.firstEpoch = run.startedEpoch;
        t.from = run.started;
    }
    // A run ends when it finished or, if no finish is recorded, when it started. When parsing the
    // finish gives no value, the run does not move the end of the period.
    const auto end = run.finished.empty() ? run.startedEpoch : parseIsoTime(run.finished);
    if (end && (!t.lastEpoch || *end > *t.lastEpoch)) {
        t.lastEpoch = end;
        t.to = run.finished.empty() ? run.started : run.finished;
    }
}

// Names come out in first-seen order, unlike figures(), which sorts by name.
std::vector<std::string> ItemAnalysis::testNames() const
{
    std::vector<std::string> names;
    for (const Test &t : m_tests)
        names.push_back(t.name);
    return names;
}

// The texts are applied only to the test whose name equals textsFor; every other test is analysed
// without texts. The result is sorted by test name.
std::vector<TestFigures> ItemAnalysis::figures(const TestTexts *texts, const std::string &textsFor) const
{
    std::vector<TestFigures> out;
    for (const Test &t : m_tests)
        out.push_back(figuresOf(t, texts && t.name == textsFor ? texts : nullptr));
    std::sort(out.begin(), out.end(), [](const TestFigures &a, const TestFigures &b) { return a.test < b.test; });
    return out;
}

TestFigures ItemAnalysis::figuresOf(const Test &t, const TestTexts *texts) const
{
    TestFigures f;
    f.test = t.name;
    f.runs = t.runStart.size() - 1;
    f.interruptedLeftOut = t.interruptedLeftOut;
    f.from = t.from;
    f.to = t.to;
    f.maxPoints = t.maxPoints;
    f.points = t.points;
    // A sorted copy is kept, because the median, minimum and maximum below read it by position and
    // histogramSvg relies on front() and back() being the extremes.
    std::sort(f.points.begin(), f.points.end());
    if (!f.points.empty()) {
        const std::size_t n = f.points.size();
        double sum = 0;
        for (double p : f.points)
            sum += p;
        f.mean = sum / static_cast<double>(n);
        double squares = 0;
        for (double p : f.points)
            squares += (p - *f.mean) * (p - *f.mean);
        // This is the population standard deviation, dividing by n and not n - 1. For example,
        // points 2 and 4 give mean 3, squares 1 + 1 = 2 and sd = sqrt(2 / 2) = 1.
        f.sd = std::sqrt(squares / static_cast<double>(n));
        // With an even count the median is the mean of the two middle values. For example, {1, 2,
        // 5, 9} gives (2 + 5) / 2 = 3.5.
        f.median = n % 2 ? f.points[n / 2] : (f.points[n / 2 - 1] + f.points[n / 2]) / 2;
        f.min = f.points.front();
        f.max = f.points.back();
    }

    // Each run's total includes the zeros of unanswered and unreadable cells, so it is the same
    // sum used as the run's score in alpha and in rest = total - grade.
    const std::size_t runs = f.runs, k = t.items.size();
    // The sum of each run's grades.
    std::vector<double> total(runs, 0.0);
    for (std::size_t r = 0; r < runs; ++r)
        for (std::uint32_t c = t.runStart[r]; c < t.runStart[r + 1]; ++c)
            total[r] += t.cellGrade[c];

    // Per item: g and rest sum the item's grades and rest-scores over the runs that asked it. gg,
    // rr and gr are the centred sums of squares and products for Pearson's r. spread sums squared
    // deviations from the mean over all runs. The min and max values detect an item or rest-score
    // that never varies.
    struct Sums
    {
        double g = 0, rest = 0, gg = 0, rr = 0, gr = 0, spread = 0;
        double gMin = std::numeric_limits<double>::infinity(), gMax = -gMin, rMin = gMin, rMax = -gMin;
    };
    // First pass: only sums and ranges. The means these give are needed before the deviations in
    // the second pass can be taken.
    std::vector<Sums> s(k);
    for (std::size_t r = 0; r < runs; ++r)
        for (std::uint32_t c = t.runStart[r]; c < t.runStart[r + 1]; ++c) {
            if (t.cellState[c] == Cell::Unreadable)
                continue;
            Sums &x = s[t.cellItem[c]];
            const double g = t.cellGrade[c], rest = total[r] - g;
            x.g += g;
            x.rest += rest;
            x.gMin = std::min(x.gMin, g), x.gMax = std::max(x.gMax, g);
            x.rMin = std::min(x.rMin, rest), x.rMax = std::max(x.rMax, rest);
        }
    // Second pass: deviations from the means (the mean over the asking runs for discrimination,
    // over all runs for alpha).
    for (std::size_t r = 0; r < runs; ++r)
        for (std::uint32_t c = t.runStart[r]; c < t.runStart[r + 1]; ++c) {
            if (t.cellState[c] == Cell::Unreadable)
                continue;
            const std::uint32_t i = t.cellItem[c];
            Sums &x = s[i];
            const double n = static_cast<double>(t.items[i].asked);
            const double g = t.cellGrade[c], rest = total[r] - g;
            // n is at least 1 here, since a non-unreadable cell means the item was asked. x.g and
            // x.rest are complete after the first pass, so x.g / n is the item's mean over the
            // runs that asked it.
            const double dg = g - x.g / n, dr = rest - x.rest / n;
            x.gg += dg * dg;
            x.rr += dr * dr;
            x.gr += dg * dr;
            // This deviation is measured from the mean over all runs, which counts non-asking runs
            // as 0, because alpha treats a question not asked in a run as a grade of 0.
            const double da = g - x.g / static_cast<double>(runs);
            x.spread += da * da;
        }

    double itemVariances = 0;
    for (std::size_t i = 0; i < k; ++i) {
        const Item &item = t.items[i];
        const Sums &x = s[i];
        QuestionFigures q;
        q.file = item.file;
        q.mode = item.mode;
        q.asked = item.asked;
        q.unreadable = item.unreadable;
        q.variants = item.variants;
        q.placed = item.placed;
        for (const TypedGroup &g : item.typed)
            q.typed.push_back({g.text, g.count, g.minGrade, g.maxGrade});
        std::stable_sort(q.typed.begin(), q.typed.end(),
                         [](const TypedAnswerFigures &a, const TypedAnswerFigures &b) { return a.count > b.count; });
        // An item that was only ever unreadable has asked == 0. It gets no facility, time or
        // discrimination and adds nothing to the sum of item variances.
        if (item.asked > 0) {
            const double n = static_cast<double>(item.asked);
            q.facility = x.g / n;
            q.meanSeconds = item.seconds / n;
            // Pearson's r = gr / sqrt(gg * rr) needs at least two asks and variation in both the
            // grade and the rest-score, otherwise the value stays empty. The clamp keeps rounding
            // from pushing r just beyond ±1.
            if (item.asked >= 2 && x.gMin != x.gMax && x.rMin != x.rMax && x.gg > 0 && x.rr > 0)
                q.discrimination = std::clamp(x.gr / std::sqrt(x.gg * x.rr), -1.0, 1.0);
            // The flags are stored as fixed keys. reportJson writes them as they are, and flagText
            // turns them into words for the page.
            if (*q.facility < kTooHard)
                q.flags.emplace_back("too_hard");
            if (*q.facility > kTooEasy)
                q.flags.emplace_back("too_easy");
            if (q.discrimination && *q.discrimination < kLowDiscrimination)
                q.flags.emplace_back("low_discrimination");
            // Runs that did not ask the question hold 0, the mean's distance squared each.
            const double mean = x.g / static_cast<double>(runs);
            // This is the item's variance over all runs, with non-asking runs holding 0. For
            // example, with 4 runs and grades 1 and 1 in the 2 asking runs: mean = 2 / 4 = 0.5,
            // spread = 2 × 0.25 = 0.5, plus 2 × 0.25 for the zeros, giving 1.0 / 4 = 0.25, the
            // variance of {1, 1, 0, 0}.
            itemVariances +=
                (x.spread + static_cast<double>(runs - item.asked) * mean * mean) / static_cast<double>(runs);
        }
        f.questions.push_back(std::move(q));
    }
    // Numbers: the package's order for the questions it holds, then the others by file name.
    std::vector<std::uint32_t> order(k);
    // Sorting by file name first means that numbers given to questions the package does not know
    // follow file-name order.
    for (std::uint32_t i = 0; i < k; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return f.questions[a].file < f.questions[b].file; });
    // last starts at the highest number in the package, so unknown questions are numbered after
    // it. For example, with package numbers 1 to 10, files "a" and "b" become 11 and 12. Without
    // texts, numbering starts at 1.
    int last = 0;
    if (texts) {
        f.withTexts = true;
        // The package's maximum mark is used only when no run reported a maximum.
        if (texts->maxMark && !f.maxPoints)
            f.maxPoints = texts->maxMark;
        for (QuestionFigures &q : f.questions)
            if (const QuestionText *known = texts->find(q.file)) {
                q.known = true;
                q.number = known->number;
                q.text = known->text;
                q.variantTexts = known->variants;
                q.keywords = known->keywords;
                if (q.mode == QuestionMode::Unknown)
                    q.mode = known->mode;
            }
        for (const QuestionText &q : texts->questions)
            last = std::max(last, q.number);
    }
    // Any question still numbered 0 gets the next free number, in the file-name order set above.
    for (std::uint32_t i : order)
        if (f.questions[i].number == 0)
            f.questions[i].number = ++last;
    // The stable sort keeps file-name order among questions that share a number.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return f.questions[a].number < f.questions[b].number;
    });
    // Questions are reordered by number, but the cells still hold item indices. position maps each
    // item index to its new place, and the learner rows use it to put each cell in the right
    // column.
    std::vector<std::uint32_t> position(k); // item -> index in the sorted questions
    {
        std::vector<QuestionFigures> sorted;
        sorted.reserve(k);
        for (std::uint32_t p = 0; p < k; ++p) {
            position[order[p]] = p;
            sorted.push_back(std::move(f.questions[order[p]]));
        }
        f.questions = std::move(sorted);
    }

    // Marks of every run, and the rows of the learner table: the latest runs, by name.
    const Marks *marks = m_options.marks;
    if (marks && !marks->empty())
        f.markCounts.assign(marks->labels.size(), 0);
    // A run gets a mark only when marks exist and the run has points. The share is taken of the
    // run's own maximum, or of the package's maximum when the run has none.
    auto markOf = [&](const RunInfo &info) -> std::optional<std::size_t> {
        if (!marks || marks->empty() || !info.points)
            return std::nullopt;
        return marks->of(*info.points, info.maxPoints ? info.maxPoints : (texts ? texts->maxMark : std::nullopt));
    };
    // markCounts is filled only when marks were given. Otherwise the loop stops at once and both
    // the counts and withoutMark stay as they were.
    for (std::size_t r = 0; r < runs; ++r) {
        if (f.markCounts.empty())
            break;
        if (const auto m = markOf(t.info[r]))
            ++f.markCounts[*m];
        else
            ++f.withoutMark;
    }
    std::vector<std::uint32_t> rows(runs);
    for (std::uint32_t r = 0; r < runs; ++r)
        rows[r] = r;
    // Only the latest matrixRows runs get rows. The stable sort puts runs without a start time
    // first, as the oldest, and then ascending times; the erase keeps the tail. For example, 5
    // runs with matrixRows = 3 keep the 3 latest and learnersLeftOut is 2.
    if (runs > m_options.matrixRows) {
        // The latest runs: those without a start time count as the oldest.
        std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
            const auto &x = t.info[a].epoch, &y = t.info[b].epoch;
            if (!x || !y)
                return !x && y;
            return *x < *y;
        });
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(m_options.matrixRows));
        f.learnersLeftOut = runs - m_options.matrixRows;
    }
    for (std::uint32_t r : rows) {
        const RunInfo &info = t.info[r];
        LearnerRow &row = f.learners.emplace_back();
        row.name = info.name;
        row.group = info.group;
        row.started = info.started;
        row.points = info.points;
        row.mark = markOf(info);
        row.cells.resize(k);
        for (std::uint32_t c = t.runStart[r]; c < t.runStart[r + 1]; ++c) {
            // Each cell lands in its question's column through position. Columns for questions the
            // run did not ask keep the Cell's default. The grade is narrowed to float for the
            // table.
            Cell &cell = row.cells[position[t.cellItem[c]]];
            cell.state = static_cast<Cell::State>(t.cellState[c]);
            cell.grade = static_cast<float>(t.cellGrade[c]);
        }
    }
    // Rows are sorted by folded name. The stable sort keeps runs with the same name in the time
    // order set above.
    std::stable_sort(f.learners.begin(), f.learners.end(), [](const LearnerRow &a, const LearnerRow &b) {
        return foldForComparison(a.name) < foldForComparison(b.name);
    });

    // Questions asked in no run (only unreadable) have no grades: they are not items of alpha.
    const auto items = static_cast<std::size_t>(
        std::count_if(t.items.begin(), t.items.end(), [](const Item &item) { return item.asked > 0; }));
    // Alpha needs at least two items, at least two runs and totals that are not all equal;
    // otherwise var would be 0. var is the population variance, matching the item variances. For
    // example, with k = 2 items the factor is 2 × (1 - sum / var).
    if (items >= 2 && runs >= 2) {
        const auto [lo, hi] = std::minmax_element(total.begin(), total.end());
        if (*lo != *hi) {
            double mean = 0;
            for (double v : total)
                mean += v;
            mean /= static_cast<double>(runs);
            double var = 0;
            for (double v : total)
                var += (v - mean) * (v - mean);
            var /= static_cast<double>(runs);
            const double kk = static_cast<double>(items);
            f.alpha = kk / (kk - 1) * (1 - itemVariances / var);
        }
    }
    return f;
}

namespace {

// These are fixed JSON keys, not translated, so the output reads the same in every language.
const char *modeKey(QuestionMode m)
{
    switch (m) {
    case QuestionMode::Single:
        return "single";
    case QuestionMode::Keywords:
        return "keywords";
    case QuestionMode::Multiple:
        return "multiple";
    case QuestionMode::Ordering:
        return "ordering";
    case QuestionMode::Unknown:
        break;
    }
    return "unknown";
}

// An absent figure is written as JSON null.
std::string number(const std::optional<double> &v)
{
    return v ? jsonNumber(*v) : "null";
}

} // namespace

// The JSON is assembled by hand: one test per line, and inside a test one question per line
// indented by two spaces. Strings go through appendJsonString; numbers go through jsonNumber or
// std::to_string.
std::string reportJson(const std::vector<TestFigures> &tests, const Marks *marks)
{
    std::string out = "{\"tests\":[";
    bool firstTest = true;
    for (const TestFigures &t : tests) {
        out += firstTest ? "\n{" : ",\n{";
        firstTest = false;
        out += "\"test\":";
        appendJsonString(out, t.test);
        out += ",\"runs\":" + std::to_string(t.runs);
        out += ",\"interrupted_left_out\":" + std::to_string(t.interruptedLeftOut);
        out += ",\"from\":";
        if (t.from.empty())
            out += "null";
        else
            appendJsonString(out, t.from);
        out += ",\"to\":";
        if (t.to.empty())
            out += "null";
        else
            appendJsonString(out, t.to);
        out += ",\"points\":{\"mean\":" + number(t.mean) + ",\"median\":" + number(t.median) +
               ",\"sd\":" + number(t.sd) + ",\"min\":" + number(t.min) + ",\"max\":" + number(t.max) + "}";
        out += ",\"max_points\":" + number(t.maxPoints);
        out += ",\"alpha\":" + number(t.alpha);
        // Marks and without_mark appear only when marks were given and figuresOf counted them,
        // meaning the marks were not empty.
        if (marks && !t.markCounts.empty()) {
            out += ",\"marks\":[";
            for (std::size_t m = 0; m < t.markCounts.size(); ++m) {
                out += m ? ",{\"mark\":" : "{\"mark\":";
                appendJsonString(out, marks->labels[m]);
                out += ",\"from_percent\":" + jsonNumber(marks->thresholds[m]) +
                       ",\"runs\":" + std::to_string(t.markCounts[m]) + "}";
            }
            out += "],\"without_mark\":" + std::to_string(t.withoutMark);
        }
        out += ",\"questions\":[";
        bool firstQuestion = true;
        for (const QuestionFigures &q : t.questions) {
            out += firstQuestion ? "\n  {" : ",\n  {";
            firstQuestion = false;
            out += "\"number\":" + std::to_string(q.number) + ",\"file\":";
            appendJsonString(out, q.file);
            // The question's text is present only for questions the package knows. The
            // typed-answer list below is written only for keyword questions.
            if (q.known) {
                out += ",\"text\":";
                appendJsonString(out, q.text);
            }
            out += ",\"mode\":\"";
            out += modeKey(q.mode);
            out += "\",\"asked\":" + std::to_string(q.asked) + ",\"unreadable\":" + std::to_string(q.unreadable);
            out += ",\"facility\":" + number(q.facility) + ",\"discrimination\":" + number(q.discrimination) +
                   ",\"mean_seconds\":" + number(q.meanSeconds) + ",\"flags\":[";
            for (std::size_t i = 0; i < q.flags.size(); ++i)
                out += (i ? ",\"" : "\"") + q.flags[i] + "\"";
            out += "],\"variants\":[";
            for (std::size_t i = 0; i < q.variants.size(); ++i)
                out += (i ? "," : "") + std::to_string(q.variants[i]);
            out += "]";
            if (q.mode == QuestionMode::Keywords) {
                out += ",\"typed\":[";
                for (std::size_t i = 0; i < q.typed.size(); ++i) {
                    out += i ? ",{\"text\":" : "{\"text\":";
                    appendJsonString(out, q.typed[i].text);
                    out += ",\"count\":" + std::to_string(q.typed[i].count) + ",\"grade_min\":" +
                           number(q.typed[i].minGrade) + ",\"grade_max\":" + number(q.typed[i].maxGrade) + "}";
                }
                out += "]";
            }
            out += "}";
        }
        // An empty list closes on the same line; a filled one closes on a new line after its last
        // entry.
        out += t.questions.empty() ? "]}" : "\n]}";
    }
    out += tests.empty() ? "]}\n" : "\n]}\n";
    return out;
}

// The same escaping serves element text and quoted attribute values. Bytes of 0x80 and above pass
// unchanged through the unsigned-char test, so UTF-8 text stays whole.
std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Control characters other than tab and line breaks are not allowed in HTML text.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

namespace {

// A number for people: the decimal separator of the user's language, at most `decimals` places, no
// trailing zeros, a real minus sign.
std::string forPeople(double v, int decimals = 2)
{
    char buf[64];
    // The value is formatted with snprintf and then trimmed. For example, 1.50 becomes "1.5" and
    // 2.00 becomes "2". -0.004 becomes "-0.00", then "-0", then "0", so no negative zero is shown.
    // Zeros are trimmed only after a '.', so "100" keeps its zeros.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    // TRANSLATORS: the decimal separator of the numbers in the report.
    static const std::string point = _(".");
    if (const auto dot = s.find('.'); dot != std::string::npos)
        s.replace(dot, 1, point);
    // The ASCII hyphen is replaced by the three UTF-8 bytes of a minus sign, so the result can be
    // longer than snprintf's output.
    if (!s.empty() && s[0] == '-')
        s.replace(0, 1, "\xE2\x88\x92"); // a minus sign
    return s;
}

std::string forPeopleOr(const std::optional<double> &v, int decimals = 2)
{
    // An absent value is shown as an em dash; the page's closing note explains what the dash
    // means.
    return v ? forPeople(*v, decimals) : "\xE2\x80\x94"; // an em dash for "none"
}

// These are translated names for the page. Unknown shows as "?", unlike the JSON key "unknown".
const char *modeName(QuestionMode m)
{
    switch (m) {
    case QuestionMode::Single:
        return _("one answer");
    case QuestionMode::Keywords:
        return _("typed answer");
    case QuestionMode::Multiple:
        return _("several answers");
    case QuestionMode::Ordering:
        return _("order");
    case QuestionMode::Unknown:
        break;
    }
    return "?";
}

// Any key that is neither too_hard nor too_easy is shown as poor discrimination, since figuresOf
// sets only these three keys.
const char *flagText(const std::string &key)
{
    if (key == "too_hard")
        return _("too hard");
    if (key == "too_easy")
        return _("too easy");
    return _("discriminates poorly");
}

// The histogram of points: one bar per whole point (or per group of points when the range is wide).
std::string histogramSvg(const TestFigures &t)
{
    // f.points is sorted, so front() and back() are the lowest and highest points.
    if (t.points.empty())
        return "<p class=\"note\">" + std::string(_("No points for a histogram.")) + "</p>\n";
    // The axis starts at 0 unless some run has negative points. It ends at the higher of the
    // test's maximum and the highest points. For example, points 2.5 to 8 with a maximum of 10
    // give lo = 0 and hi = 10.
    double lo = std::floor(std::min(0.0, t.points.front()));
    double hi = std::floor(std::max(t.maxPoints.value_or(t.points.back()), t.points.back()));
    // Bounded: a damaged maximum cannot make the chart huge.
    const double span = hi - lo + 1;
    // Written as !(span <= 1e9), the test also refuses a NaN span, which a plain span > 1e9 would
    // let through.
    if (!(span <= 1e9))
        return "<p class=\"note\">" + std::string(_("The points lie too far apart for a histogram.")) + "</p>\n";
    // There are at most about 30 bars. For example, span 11 gives width 1 and 11 bins; span 100
    // gives width ceil(100 / 30) = 4 and ceil(100 / 4) = 25 bins.
    const double width = span <= 30 ? 1 : std::ceil(span / 30);
    const auto bins = static_cast<std::size_t>(std::ceil(span / width));
    std::vector<std::uint64_t> count(bins, 0);
    for (double p : t.points) {
        // A run falls into the bar of its whole points. For example, 7.5 with lo 0 and width 1
        // goes to bin 7. The min guards the last bin against floating-point edge cases.
        auto b = static_cast<std::size_t>((std::floor(p) - lo) / width);
        count[std::min(b, bins - 1)]++;
    }
    // top is at least 1 here, since points is not empty and every point was counted.
    const std::uint64_t top = *std::max_element(count.begin(), count.end());
    const int W = 640, H = 240, left = 44, bottom = 36, topPad = 16;
    const double barW = static_cast<double>(W - left - 8) / static_cast<double>(bins);
    const double plotH = H - bottom - topPad;
    std::string s = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(W) +
                    " " + std::to_string(H) + "\" role=\"img\" aria-label=\"" + htmlEscape(_("Histogram of points")) +
                    "\">\n";
    s += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(H - bottom) + "\" x2=\"" +
         std::to_string(W - 8) + "\" y2=\"" + std::to_string(H - bottom) + "\" stroke=\"#444\"/>\n";
    char buf[512];
    for (std::size_t b = 0; b < bins; ++b) {
        // Bar heights are scaled so the tallest bar fills the plot height.
        const double h = top ? plotH * static_cast<double>(count[b]) / static_cast<double>(top) : 0;
        const double x = left + barW * static_cast<double>(b);
        std::snprintf(buf, sizeof buf,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#3b6fb6\"/>\n", x + 1,
                      H - bottom - h, std::max(barW - 2, 1.0), h);
        s += buf;
        if (count[b] > 0) {
            std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\" class=\"count\">%llu</text>\n", x + barW / 2,
                          H - bottom - h - 3, static_cast<unsigned long long>(count[b]));
            s += buf;
        }
        const double from = lo + static_cast<double>(b) * width;
        // A wide bar is labelled as an inclusive range with an en dash. For example, width 4
        // starting at 0 gives "0–3".
        const std::string label = width == 1 ? forPeople(from, 0) : forPeople(from, 0) + "\xE2\x80\x93" + forPeople(from + width - 1, 0);
        // With more than 16 bars only every other bar gets a label, so the labels do not overlap.
        if (bins <= 16 || b % 2 == 0) {
            std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%d\" class=\"axis\">%s</text>\n", x + barW / 2,
                          H - bottom + 16, label.c_str());
            s += buf;
        }
    }
    std::snprintf(
        buf, sizeof buf, "<text x=\"14\" y=\"%d\" class=\"caption\" transform=\"rotate(-90 14 %d)\">%s</text>\n",
        topPad + static_cast<int>(plotH / 2), topPad + static_cast<int>(plotH / 2), htmlEscape(_("runs")).c_str());
    s += buf;
    std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" class=\"caption\">%s</text>\n", W / 2, H - 4,
                  htmlEscape(_("points")).c_str());
    s += buf;
    s += "</svg>\n";
    return s;
}

// One bar per question: its facility on 0...1, with the limits 0.2 and 0.9 marked.
std::string facilitySvg(const TestFigures &t)
{
    const int rowH = 20, left = 130, W = 640, right = 50, topPad = 22;
    // The chart grows 20 units per question, so the viewBox fits any number of rows.
    const int H = topPad + rowH * static_cast<int>(t.questions.size()) + 8;
    const double plotW = W - left - right;
    std::string s = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(W) +
                    " " + std::to_string(H) + "\" role=\"img\" aria-label=\"" +
                    htmlEscape(_("Facility of the questions")) + "\">\n";
    char buf[640];
    // Reference lines at 0, the two flag limits, 0.5 and 1. The limit lines are red, and every
    // line but the one at 0 is dashed.
    for (double mark : {0.0, kTooHard, 0.5, kTooEasy, 1.0}) {
        const double x = left + plotW * mark;
        std::snprintf(buf, sizeof buf,
                      "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"%s\" stroke-dasharray=\"%s\"/>"
                      "<text x=\"%.1f\" y=\"%d\" class=\"axis\">%s</text>\n",
                      x, topPad - 4, x, H - 6, mark == kTooHard || mark == kTooEasy ? "#c0392b" : "#999",
                      mark == 0.0 ? "none" : "3,3", x, topPad - 8, forPeople(mark, 1).c_str());
        s += buf;
    }
    int y = topPad;
    for (const QuestionFigures &q : t.questions) {
        const bool flagged = !q.flags.empty();
        // The bar is grey for a question with no facility (never asked), orange for a flagged one
        // and green otherwise. A missing facility draws a zero-width bar.
        const std::string fill = !q.facility ? "#bbb" : flagged ? "#d35400" : "#2e8b57";
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" class=\"label\">%d. %s</text>\n", left - 6, y + 14,
                      q.number, htmlEscape(q.file).c_str());
        s += buf;
        const double w = plotW * q.facility.value_or(0);
        std::snprintf(buf, sizeof buf,
                      "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>"
                      "<text x=\"%.1f\" y=\"%d\" class=\"value\">%s</text>\n",
                      left, y + 3, w, rowH - 6, fill.c_str(), left + w + 4, y + 14, forPeopleOr(q.facility).c_str());
        s += buf;
        y += rowH;
    }
    s += "</svg>\n";
    return s;
}

// The first line of a text, cut at about 120 characters.
std::string firstLine(std::string_view text)
{
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    std::size_t cut = 0, characters = 0;
    // The limit counts code points, not bytes. When the decoder returns a length of 0 the loop
    // still moves on by one byte, so it always ends.
    for (; cut < line.size() && characters < 120; ++characters) {
        char32_t cp;
        const std::size_t len = quizrun::decodeUtf8(line, cut, cp);
        cut += len ? len : 1;
    }
    std::string out(line.substr(0, cut));
    // The ellipsis is added when the line was cut or more lines follow, so it marks any text not
    // shown.
    if (cut < line.size() || lf != std::string_view::npos)
        out += "\xE2\x80\xA6"; // an ellipsis
    return out;
}

// A question's text on the page: its first line, the whole text on hover and when printed.
std::string questionTextHtml(const QuestionFigures &q)
{
    // Questions the package does not know are shown by file name. Known but empty text shows the
    // file with a note that it cannot be read.
    if (!q.known)
        return "<span class=\"file\">" + htmlEscape(q.file) + "</span>";
    if (q.text.empty())
        return "<span class=\"file\">" + htmlEscape(q.file) + "</span> " + _("(the question cannot be read)");
    const std::string first = firstLine(q.text);
    if (first == q.text)
        return htmlEscape(q.text);
    // A long or multi-line text shows its first line with the whole text as a tooltip. The hidden
    // "full" span is what the print styles show in place of the first line.
    return "<span class=\"first\" title=\"" + htmlEscape(q.text) + "\">" + htmlEscape(first) +
           "</span><span class=\"full\">" + htmlEscape(q.text) + "</span>";
}

std::string percentOf(std::uint64_t part, std::uint64_t whole)
{
    // An empty string stands in when there is no whole to divide by. Otherwise the result is whole
    // percent with a no-break space, for example 1 of 3 giving "33 %".
    return whole ? forPeople(100.0 * static_cast<double>(part) / static_cast<double>(whole), 0) + "\xC2\xA0%" : "";
}

// A share as a small bar: the page shows it, printing keeps it.
std::string shareBar(std::uint64_t part, std::uint64_t whole, bool right)
{
    // The inner span's width is the share in percent. right adds the class that colours the bar
    // green.
    const double share = whole ? static_cast<double>(part) / static_cast<double>(whole) : 0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "<span class=\"bar%s\"><span style=\"width:%.0f%%\"></span></span>",
                  right ? " right" : "", share * 100);
    return buf;
}

const char *judgementOf(const TypedAnswerFigures &a)
{
    // add() sets minGrade and maxGrade together, so once minGrade is present maxGrade is too. A
    // minimum of 1 means every grade in the group was 1, and a maximum of 0 means every grade was
    // 0.
    if (!a.minGrade)
        return "";
    if (*a.minGrade == 1)
        return _("accepted");
    if (*a.maxGrade == 0)
        return _("not accepted");
    return _("partly accepted");
}

// Answers of one question: the variants with the right ones marked and how often each was chosen,
// the places of an ordering, or the typed answers grouped.
std::string answersHtml(const QuestionFigures &q)
{
    std::string h;
    const std::string right = "<span class=\"right\">\xE2\x9C\x94</span>"; // a check mark
    if (q.mode == QuestionMode::Single || q.mode == QuestionMode::Multiple) {
        // The table covers the higher of the counted variants and the package's variants, so
        // variants never chosen and choices beyond the package both appear.
        const std::size_t n = std::max(q.variants.size(), q.variantTexts.size());
        if (n == 0)
            return "<p class=\"note\">" + std::string(_("No variant was chosen.")) + "</p>\n";
        // Without the test's texts the variants are known by their numbers only.
        h += "<table class=\"answers\">\n<thead><tr><th>" + htmlEscape(_("No.")) + "</th>";
        if (q.known)
            h += "<th>" + htmlEscape(_("Variant")) + "</th><th>" + htmlEscape(_("Right")) + "</th>";
        h += "<th>" + htmlEscape(_("Chosen")) + "</th><th>" + htmlEscape(_("Share of the runs")) + "</th></tr></thead>\n<tbody>\n";
        for (std::size_t v = 0; v < n; ++v) {
            const std::uint64_t count = v < q.variants.size() ? q.variants[v] : 0;
            const bool isRight = v < q.variantTexts.size() && q.variantTexts[v].right;
            h += isRight ? "<tr class=\"rightrow\">" : "<tr>";
            h += "<td class=\"num\">" + std::to_string(v + 1) + "</td>";
            if (q.known) {
                h += "<td>";
                if (v < q.variantTexts.size())
                    h += htmlEscape(q.variantTexts[v].text);
                else
                    h += "<span class=\"note\">" + std::string(_("(not in the package)")) + "</span>";
                h += "</td><td class=\"mark\">" + (isRight ? right : std::string()) + "</td>";
            }
            // Shares are of all runs that asked the question, unanswered ones included. For
            // multiple answers the shares can add up to more than 100 %.
            h += "<td class=\"num\">" + std::to_string(count) + "</td><td class=\"share\">" +
                 shareBar(count, q.asked, isRight) + " " + percentOf(count, q.asked) + "</td></tr>\n";
        }
        h += "</tbody></table>\n";
    } else if (q.mode == QuestionMode::Ordering) {
        const std::size_t n = std::max(q.placed.size(), q.variantTexts.size());
        if (n == 0)
            return "<p class=\"note\">" + std::string(_("No order was confirmed.")) + "</p>\n";
        // Runs that confirmed an order: each put one variant at the top.
        std::uint64_t judged = 0;
        for (const auto &places : q.placed)
            if (!places.empty())
                judged += places[0];
        h += "<table class=\"answers\">\n<thead><tr><th>" + htmlEscape(_("Right place")) + "</th><th>" +
             htmlEscape(_("Variant")) + "</th><th>" + htmlEscape(_("Left at its right place")) + "</th><th>" +
             htmlEscape(_("Share of the runs")) + "</th></tr></thead>\n<tbody>\n";
        std::vector<std::size_t> rows(n);
        for (std::size_t v = 0; v < n; ++v)
            rows[v] = v;
        // Variants without a known right place get the sentinel 1 << 30. The stable sort then
        // lists them last, in variant order, and they are shown with dashes.
        auto placeOf = [&](std::size_t v) {
            return v < q.variantTexts.size() && q.variantTexts[v].rightPosition >= 0 ? q.variantTexts[v].rightPosition
                                                                                      : 1 << 30;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return placeOf(a) < placeOf(b); });
        for (std::size_t v : rows) {
            const int place = placeOf(v);
            const bool knownPlace = place != 1 << 30;
            std::uint64_t there = 0;
            // there counts the runs that left the variant at its right place. The bounds checks
            // cover places no run ever used.
            if (knownPlace && v < q.placed.size() && static_cast<std::size_t>(place) < q.placed[v].size())
                there = q.placed[v][static_cast<std::size_t>(place)];
            h += "<tr><td class=\"num\">" + (knownPlace ? std::to_string(place + 1) : std::string("\xE2\x80\x94")) +
                 "</td><td>" + (v < q.variantTexts.size() ? htmlEscape(q.variantTexts[v].text) : format(_("variant %zu"), v + 1)) +
                 "</td><td class=\"num\">" + (knownPlace ? std::to_string(there) : std::string("\xE2\x80\x94")) +
                 "</td><td class=\"share\">" + (knownPlace ? shareBar(there, judged, true) + " " + percentOf(there, judged) : "") +
                 "</td></tr>\n";
        }
        h += "</tbody></table>\n";
        if (!q.known)
            h += "<p class=\"note\">" + std::string(_("The right order is in the package: give it with --test.")) + "</p>\n";
    } else if (q.mode == QuestionMode::Keywords) {
        if (!q.keywords.empty()) {
            h += "<p>" + htmlEscape(_("Accepted keywords:")) + " ";
            for (std::size_t i = 0; i < q.keywords.size(); ++i)
                h += (i ? ", " : "") + std::string("<span class=\"kw\">") + htmlEscape(q.keywords[i]) + "</span>";
            h += "</p>\n";
        }
        if (q.typed.empty())
            return h + "<p class=\"note\">" + std::string(_("No answer was typed.")) + "</p>\n";
        // The shares are of the runs that typed an answer, not of all runs that asked the
        // question.
        std::uint64_t typedRuns = 0;
        for (const TypedAnswerFigures &a : q.typed)
            typedRuns += a.count;
        h += "<table class=\"answers\">\n<thead><tr><th>" + htmlEscape(_("Typed answer")) + "</th><th>" +
             htmlEscape(_("Runs")) + "</th><th>" + htmlEscape(_("Share of the runs")) + "</th><th>" +
             htmlEscape(_("Judged")) + "</th></tr></thead>\n<tbody>\n";
        // Only the first kTypedShown groups are listed, which are the most frequent after the
        // stable sort by count. The note below sums the groups left out and their runs.
        const std::size_t shown = std::min(q.typed.size(), kTypedShown);
        for (std::size_t i = 0; i < shown; ++i) {
            const TypedAnswerFigures &a = q.typed[i];
            const bool accepted = a.minGrade && *a.minGrade == 1;
            h += accepted ? "<tr class=\"rightrow\">" : "<tr>";
            h += "<td class=\"typed\">" + (a.text.empty() ? "<span class=\"note\">" + std::string(_("(empty)")) + "</span>" : htmlEscape(a.text)) +
                 "</td><td class=\"num\">" + std::to_string(a.count) + "</td><td class=\"share\">" +
                 shareBar(a.count, typedRuns, accepted) + " " + percentOf(a.count, typedRuns) + "</td><td>" +
                 judgementOf(a) + "</td></tr>\n";
        }
        h += "</tbody></table>\n";
        if (shown < q.typed.size()) {
            std::uint64_t rest = 0;
            for (std::size_t i = shown; i < q.typed.size(); ++i)
                rest += q.typed[i].count;
            h += "<p class=\"note\">" +
                 format(P_("… and %llu other answer (%llu runs): quizpack report --json lists them all.",
                           "… and %llu other answers (%llu runs): quizpack report --json lists them all.",
                           q.typed.size() - shown),
                        static_cast<unsigned long long>(q.typed.size() - shown), static_cast<unsigned long long>(rest)) +
                 "</p>\n";
        }
    }
    return h;
}

// The learner x question table, sortable by the page's script.
std::string learnersHtml(const TestFigures &t, const Marks *marks)
{
    std::string h = "<div class=\"learners\">\n<h2>" + std::string(_("Learners and questions")) + "</h2>\n<p class=\"note\">" +
                    _("A cell is the grade of the question in the run: green right, yellow partly right, red wrong, "
                      "grey “0” not answered (skipped or out of time), empty not asked. Click a column's title to "
                      "sort by it.") +
                    "</p>\n";
    if (t.learnersLeftOut > 0)
        h += "<p class=\"note\">" +
             format(P_("The table shows the latest %llu run of %llu; quizpack results --wide gives all of them.",
                       "The table shows the latest %llu runs of %llu; quizpack results --wide gives all of them.",
                       t.learners.size()),
                    static_cast<unsigned long long>(t.learners.size()), static_cast<unsigned long long>(t.runs)) +
             "</p>\n";
    const bool withMarks = marks && !marks->empty();
    // data-sort tells the page script how to compare a column: text by its content, number by its
    // data-v value.
    h += "<div class=\"wide\"><table class=\"matrix\">\n<thead><tr><th data-sort=\"text\">" +
         htmlEscape(_("Name")) + "</th><th data-sort=\"text\">" + htmlEscape(_("Group")) +
         "</th><th data-sort=\"number\">" + htmlEscape(_("Points")) + "</th>";
    if (withMarks)
        h += "<th data-sort=\"number\">" + htmlEscape(_("Mark")) + "</th>";
    for (const QuestionFigures &q : t.questions) {
        h += "<th class=\"q\" data-sort=\"number\" title=\"";
        h += htmlEscape(q.known && !q.text.empty() ? firstLine(q.text) : q.file);
        h += "\">" + std::to_string(q.number) + "</th>";
    }
    h += "</tr></thead>\n<tbody>\n";
    char buf[96];
    for (const LearnerRow &row : t.learners) {
        // data-v holds the raw points for number sorting, while the cell shows them formatted for
        // people. An empty data-v sorts last in either direction.
        h += "<tr><td>" + htmlEscape(row.name) + "</td><td>" + htmlEscape(row.group) + "</td><td class=\"num\" data-v=\"" +
             (row.points ? jsonNumber(*row.points) : std::string()) + "\">" + forPeopleOr(row.points) + "</td>";
        if (withMarks) {
            if (row.mark)
                h += "<td class=\"num\" data-v=\"" + std::to_string(*row.mark) + "\">" + htmlEscape(marks->labels[*row.mark]) +
                     "</td>";
            else
                h += "<td data-v=\"\"></td>";
        }
        for (const Cell &c : row.cells) {
            switch (c.state) {
            case Cell::NotAsked:
            case Cell::Unreadable:
                h += "<td data-v=\"\"></td>";
                break;
            case Cell::NotAnswered:
                h += "<td class=\"gn\" data-v=\"0\">0</td>";
                break;
            case Cell::Judged: {
                // A grade of 1 or more is shown green, 0 or less red, and anything in between
                // yellow. It is compared as the float stored in the cell.
                const char *cls = c.grade >= 1 ? "g1" : c.grade <= 0 ? "g0" : "gp";
                const std::string shown = forPeople(c.grade);
                std::snprintf(buf, sizeof buf, "<td class=\"%s\" data-v=\"%s\">", cls, jsonNumber(c.grade).c_str());
                h += buf;
                h += shown;
                h += "</td>";
                break;
            }
            }
        }
        h += "</tr>\n";
    }
    h += "</tbody></table></div>\n</div>\n";
    return h;
}

std::string marksHtml(const TestFigures &t, const Marks &marks)
{
    std::string h = "<h2>" + std::string(_("Marks")) + "</h2>\n<table class=\"marks\">\n<thead><tr><th>" +
                    htmlEscape(_("Mark")) + "</th><th>" + htmlEscape(_("Threshold, percent of the highest possible points")) +
                    "</th><th>" + htmlEscape(_("Runs")) + "</th><th>" + htmlEscape(_("Share of the runs")) +
                    "</th></tr></thead>\n<tbody>\n";
    // The shares are of runs with a mark. Runs without one are counted in the note below instead.
    std::uint64_t marked = 0;
    for (std::uint64_t c : t.markCounts)
        marked += c;
    // The labels are walked backwards, so the highest mark comes first. The count is read as 0
    // when markCounts is shorter than the labels.
    for (std::size_t m = marks.labels.size(); m-- > 0;) {
        const std::uint64_t count = m < t.markCounts.size() ? t.markCounts[m] : 0;
        h += "<tr><td>" + htmlEscape(marks.labels[m]) + "</td><td class=\"num\">" + forPeople(marks.thresholds[m]) +
             "</td><td class=\"num\">" + std::to_string(count) + "</td><td class=\"share\">" +
             shareBar(count, marked, false) + " " + percentOf(count, marked) + "</td></tr>\n";
    }
    h += "</tbody></table>\n";
    if (t.withoutMark > 0)
        h += "<p class=\"note\">" +
             format(P_("%llu run has no points or no highest possible points and no mark.",
                       "%llu runs have no points or no highest possible points and no mark.", t.withoutMark),
                    static_cast<unsigned long long>(t.withoutMark)) +
             "</p>\n";
    return h;
}

// The script turns every header with data-sort into a button. Each click toggles ascending and
// descending and reorders the body rows by moving them. Empty number cells stay last in both
// directions. Text is compared in the page's language. A #sort=N or #sort=N-down hash clicks the
// button once or twice when the page loads. The script runs at once, without waiting for page
// events, so it must come after the tables.
const char kScript[] = R"JS((function () {
  var lang = document.documentElement.lang;
  var tables = document.querySelectorAll('table.matrix');
  Array.prototype.forEach.call(tables, function (table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, col) {
      var kind = th.getAttribute('data-sort');
      if (!kind) return;
      var button = document.createElement('button');
      button.type = 'button';
      while (th.firstChild) button.appendChild(th.firstChild);
      th.appendChild(button);
      button.addEventListener('click', function () {
        var up = th.getAttribute('aria-sort') !== 'ascending';
        Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        var key = function (row) {
          var cell = row.cells[col];
          if (kind === 'text') return cell.textContent;
          var v = cell.getAttribute('data-v');
          return v === null || v === '' ? null : Number(v);
        };
        rows.sort(function (a, b) {
          var x = key(a), y = key(b);
          if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
          var d = kind === 'text' ? x.localeCompare(y, lang) : x - y;
          return up ? d : -d;
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
    // A link may name the order: report.html#sort=2 (the third column), #sort=2-down.
    var wanted = /^#sort=(\d+)(-down)?$/.exec(location.hash);
    var th = wanted && heads[Number(wanted[1])];
    var button = th && th.querySelector('button');
    if (button) {
      button.click();
      if (wanted[2]) button.click();
    }
  });
})();
)JS";

// This is standard base64 with '=' padding. For example, a 32-byte digest makes 11 groups, 44
// characters, the last group ending in one '='.
std::string base64(const std::uint8_t *data, std::size_t size)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (i + 1 < size ? std::uint32_t(data[i + 1]) << 8 : 0) |
                                (i + 2 < size ? std::uint32_t(data[i + 2]) : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < size ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < size ? digits[v & 63] : '=';
    }
    return out;
}

} // namespace

const std::string &reportScript()
{
    // The script text is kept in one static string, so the hash and the embedded script are always
    // the same bytes. Any edit to kScript changes the hash with it.
    static const std::string script = kScript;
    return script;
}

std::string reportScriptHash()
{
    // The result has the "sha256-<base64>" form that a Content-Security-Policy script-src accepts.
    Sha256 sha;
    sha.update(reportScript());
    const auto digest = sha.finish();
    return "sha256-" + base64(digest.data(), digest.size());
}

std::string reportHtml(const std::vector<TestFigures> &tests, const ReportPage &page)
{
    std::string h = R"(<!DOCTYPE html>
<html lang=")";
    // TRANSLATORS: the language of the report, as an HTML lang attribute (BCP 47: en, ru, de-AT).
    h += htmlEscape(_("en"));
    // The policy allows nothing by default, styles only inline, images only as data: URLs, and
    // only the script whose hash follows.
    h += R"(">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src ')";
    h += reportScriptHash();
    h += R"('">
<title>)";
    h += tests.size() == 1 ? format(_("Item analysis of the test “%s”"), htmlEscape(tests[0].test).c_str())
                           : std::string(_("Item analysis of the tests"));
    h += R"(</title>
<style>
body { font-family: "Liberation Sans", Arial, sans-serif; font-size: 11pt; color: #111; margin: 24px auto;
       max-width: 1100px; padding: 0 16px; }
h1 { font-size: 18pt; margin: 0 0 4px; }
h2 { font-size: 13pt; margin: 20px 0 6px; }
h3 { font-size: 11pt; margin: 14px 0 4px; }
.meta { color: #444; margin: 0 0 12px; }
.selection { margin: 0 0 12px; padding: 4px 8px; background: #eef1f5; border-left: 4px solid #3b6fb6; }
table { border-collapse: collapse; margin: 6px 0 12px; }
th, td { border: 1px solid #bbb; padding: 3px 7px; text-align: left; vertical-align: top; }
th { background: #eef1f5; }
td.num { text-align: right; white-space: nowrap; }
tr.flagged td { background: #fff1e6; }
tr.rightrow td { background: #eaf6ee; }
.flag { color: #b03a00; font-weight: bold; }
.right { color: #1e7a3c; font-weight: bold; }
td.mark { text-align: center; }
.file { color: #555; font-family: "Liberation Mono", monospace; font-size: 9pt; }
.full { display: none; }
.first[title] { text-decoration: underline dotted #888; }
.kw { background: #eaf6ee; padding: 0 4px; border-radius: 3px; }
td.typed { white-space: pre-wrap; }
.bar { display: inline-block; width: 80px; height: 9px; background: #e4e7ec; vertical-align: middle; }
.bar > span { display: block; height: 100%; background: #8a9bb3; }
.bar.right > span { background: #2e8b57; }
td.share { white-space: nowrap; }
.question { margin: 0 0 10px; }
.wide { overflow-x: auto; }
table.matrix th, table.matrix td { padding: 2px 4px; font-size: 9pt; }
table.matrix th.q, table.matrix td[data-v] { text-align: center; min-width: 1.6em; }
table.matrix td.num { text-align: right; }
table.matrix th button { font: inherit; font-weight: bold; border: 0; background: none; padding: 0; cursor: pointer;
                         color: #1a3d73; text-decoration: underline dotted; }
table.matrix th[aria-sort=ascending] button::after { content: " \25B2"; }
table.matrix th[aria-sort=descending] button::after { content: " \25BC"; }
td.g1 { background: #bfe5c9; }
td.gp { background: #f7e6a6; }
td.g0 { background: #f4c0b8; }
td.gn { background: #dcdcdc; color: #555; }
.chart { width: 100%; max-width: 640px; height: auto; display: block; }
.chart text { font-family: "Liberation Sans", Arial, sans-serif; font-size: 11px; fill: #222; }
.chart text.axis, .chart text.count, .chart text.caption { text-anchor: middle; }
.chart text.label { text-anchor: end; }
.note { color: #444; font-size: 10pt; }
dl.terms dt { font-weight: bold; margin-top: 6px; }
dl.terms dd { margin: 0 0 0 16px; }
section.test { page-break-after: always; break-after: page; }
section.test:last-of-type { page-break-after: auto; break-after: auto; }
@page { size: A4; margin: 15mm; }
@page wide { size: A4 landscape; margin: 12mm; }
@media print {
  body { margin: 0; max-width: none; padding: 0; font-size: 10pt; }
  .chart { max-width: 170mm; }
  tr, .chart, .question, dl.terms > div { break-inside: avoid; page-break-inside: avoid; }
  h2, h3 { break-after: avoid; page-break-after: avoid; }
  /* A note is kept whole and with what it explains: no page holds only its last lines. */
  p.note, .terms { break-inside: avoid; page-break-inside: avoid; orphans: 3; widows: 3; }
  p.note { break-before: avoid; page-break-before: avoid; }
  thead { display: table-header-group; }
  .first { display: none; }
  .full { display: inline; white-space: pre-wrap; }
  .wide { overflow: visible; }
  /* The learner table with its title and note on a landscape page of its own. */
  .learners { page: wide; }
  table.matrix th, table.matrix td { font-size: 7pt; padding: 1px 2px; }
  th, tr.flagged td, tr.rightrow td, .chart rect, .bar, .bar > span, td.g1, td.gp, td.g0, td.gn, .kw, .selection {
    -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
</style>
</head>
<body>
)";
    // With no tests the page says so and, when runs were selected, how many runs read fell outside
    // the selection.
    if (tests.empty()) {
        h += "<h1>" + std::string(_("Item analysis")) + "</h1>\n<p>" + _("No runs to analyse.") + "</p>\n";
        if (!page.selection.empty())
            h += "<p class=\"selection\">" +
                 format(_("Runs selected: %s; none of the %llu runs read is among them."), htmlEscape(page.selection).c_str(),
                        static_cast<unsigned long long>(page.selectedOut)) +
                 "</p>\n";
    }
    // Empty marks count as none, so the marks table, the mark column and the term below are all
    // left out.
    const Marks *marks = page.marks && !page.marks->empty() ? page.marks : nullptr;
    for (const TestFigures &t : tests) {
        h += "<section class=\"test\">\n<h1>" +
             format(_("Item analysis of the test “%s”"), htmlEscape(t.test).c_str()) + "</h1>\n<p class=\"meta\">";
        // When both dates fall on the same day, a single date is shown instead of a period.
        if (!t.from.empty()) {
            const std::string from = dateForPeople(t.from), to = dateForPeople(t.to);
            h += from == to ? format(_("Date: %s."), htmlEscape(from).c_str())
                            : format(_("Period: %s — %s."), htmlEscape(from).c_str(), htmlEscape(to).c_str());
            h += " ";
        }
        h += format(P_("%llu run", "%llu runs", t.runs), static_cast<unsigned long long>(t.runs));
        if (t.interruptedLeftOut > 0)
            h += format(_("; interrupted runs left out: %llu"), static_cast<unsigned long long>(t.interruptedLeftOut));
        h += ".</p>\n";
        if (!page.selection.empty())
            h += "<p class=\"selection\">" +
                 format(P_("Runs selected: %s; %llu run read is not among them.",
                           "Runs selected: %s; %llu runs read are not among them.", page.selectedOut),
                        htmlEscape(page.selection).c_str(), static_cast<unsigned long long>(page.selectedOut)) +
                 "</p>\n";
        if (!t.withTexts)
            h += "<p class=\"note\">" +
                 std::string(_("Questions are named by their files; give the test with --test to see their texts and "
                               "the right answers.")) +
                 "</p>\n";

        h += "<h2>" + std::string(_("Points")) + "</h2>\n<table>\n<tr>";
        // N_ only marks the headings for translation; _(head) translates each one when the page is
        // built.
        for (const char *head : {N_("Mean"), N_("Median"), N_("Standard deviation"), N_("Minimum"), N_("Maximum"),
                                 N_("Highest possible"), N_("Reliability (Cronbach's alpha)")})
            h += "<th>" + htmlEscape(_(head)) + "</th>";
        h += "</tr>\n";
        h += "<tr><td class=\"num\">" + forPeopleOr(t.mean) + "</td><td class=\"num\">" + forPeopleOr(t.median) +
             "</td><td class=\"num\">" + forPeopleOr(t.sd) + "</td><td class=\"num\">" + forPeopleOr(t.min) +
             "</td><td class=\"num\">" + forPeopleOr(t.max) + "</td><td class=\"num\">" + forPeopleOr(t.maxPoints) +
             "</td><td class=\"num\">" + forPeopleOr(t.alpha) + "</td></tr>\n</table>\n";
        h += histogramSvg(t);
        if (marks)
            h += marksHtml(t, *marks);

        h += "<h2>" + std::string(_("Facility of the questions (mean grade: 1 means all answered right)")) + "</h2>\n";
        // The facility chart is drawn only when the test has questions.
        h += t.questions.empty()
                 ? "<p class=\"note\">" + std::string(_("No questions.")) + "</p>\n"
                 : "<p class=\"note\">" +
                       std::string(_("A green bar is a question without remarks, an orange one has a remark (see the "
                                     "table); the red lines are the limits 0.2 and 0.9.")) +
                       "</p>\n" + facilitySvg(t);

        h += "<h2>" + std::string(_("Questions")) + "</h2>\n<table>\n<thead><tr>";
        for (const char *head : {N_("No."), N_("Question"), N_("Kind"), N_("Asked"), N_("Facility"),
                                 N_("Discrimination"), N_("Mean time, s"), N_("Remarks")})
            h += "<th>" + htmlEscape(_(head)) + "</th>";
        h += "</tr></thead>\n<tbody>\n";
        for (const QuestionFigures &q : t.questions) {
            h += q.flags.empty() ? "<tr>" : "<tr class=\"flagged\">";
            h += "<td class=\"num\">" + std::to_string(q.number) + "</td><td>" + questionTextHtml(q) + "</td><td>" +
                 modeName(q.mode) + "</td><td class=\"num\">" + std::to_string(q.asked);
            if (q.unreadable > 0)
                h += format(_(" (unreadable: %llu)"), static_cast<unsigned long long>(q.unreadable));
            h += "</td><td class=\"num\">" + forPeopleOr(q.facility) + "</td><td class=\"num\">" + forPeopleOr(q.discrimination) +
                 "</td><td class=\"num\">" + forPeopleOr(q.meanSeconds, 1) + "</td><td>";
            for (std::size_t i = 0; i < q.flags.size(); ++i)
                h += std::string(i ? "; " : "") + "<span class=\"flag\">" + flagText(q.flags[i]) + "</span>";
            h += "</td></tr>\n";
        }
        h += "</tbody></table>\n";

        h += "<h2>" + std::string(_("Answers by question")) + "</h2>\n";
        for (const QuestionFigures &q : t.questions) {
            h += "<div class=\"question\">\n<h3>" + std::to_string(q.number) + ". " + questionTextHtml(q);
            if (q.known)
                h += " <span class=\"file\">" + htmlEscape(q.file) + "</span>";
            h += "</h3>\n" + answersHtml(q) + "</div>\n";
        }

        h += learnersHtml(t, marks);

        h += "<h2>" + std::string(_("What the figures mean")) + "</h2>\n<dl class=\"terms\">\n";
        // The meaning is inserted as HTML, so callers pass text that is already safe as markup;
        // the marks description below is escaped before it is passed.
        auto term = [&](const char *name, const std::string &meaning) {
            h += "<div><dt>" + htmlEscape(name) + "</dt><dd>" + meaning + "</dd></div>\n";
        };
        term(_("Facility"), _("the mean grade of a question over the runs that asked it (1 right, 0.5 half right; a "
                              "question skipped or not answered in time counts 0). Below 0.2 the question is too hard, "
                              "above 0.9 too easy."));
        term(_("Discrimination"),
             _("the correlation (Pearson's) of the question's grade with the rest of the run: the sum of the grades "
               "of the other questions of the same run, over the runs that asked the question. Below 0.2 the "
               "question tells prepared learners from unprepared ones poorly; a negative value means the stronger "
               "learners answered it worse."));
        term(_("Standard deviation"),
             _("of the points, over all runs shown (the population's): the square root of the mean of the squared "
               "distances of each run's points from the mean, dividing by the number of runs, not by one less."));
        term(_("Reliability (Cronbach's alpha)"),
             _("over all questions of the test (a question not asked in a run counts 0): k/(k−1) × (1 − the sum of "
               "the questions' variances / the variance of the runs' sums of grades), k the number of questions. "
               "0.7 and above is usually thought good."));
        if (marks)
            term(_("Marks"), htmlEscape(format(_("from the share of the highest possible points: %s; the lowest mark "
                                                 "also takes everything below its threshold."),
                                               marks->describe().c_str())));
        h += "</dl>\n<p class=\"note\">" +
             std::string(_("“—” means the value is not defined (a single run, or no spread).")) + "</p>\n";
        h += "</section>\n";
    }
    // The script goes at the end of the body, because it looks up the tables as soon as it runs.
    h += "<script>";
    h += reportScript();
    h += "</script>\n</body>\n</html>\n";
    return h;
}

} // namespace quizpack
