/*
 * Turns a test folder or a package into UTF-8 question texts that can be looked up by file name,
 * parses mark scales and applies them, checks dates, and selects runs by group and start date.
 * loadTestTexts reads DIR/test.json when the path is a folder and otherwise inspects the package,
 * and both paths end in textsOf. parseMarks fills the Marks that Marks::of later applies.
 * RunFilter::accepts compares groups through foldForComparison and counts each run it is given.
 */
#include "report_input.h"

#include "i18n.h"
#include "input_file.h"
#include "package_ops.h"

#include "package/cp1251.h"
#include "package/grading.h"
#include "package/text_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace quizpack {

namespace {

quizrun::Error invalid(const std::string &detail)
{
    return quizrun::makeError(quizrun::InputError::Invalid, detail);
}

// Lengths must match, and only ASCII a-z are upper-cased, so Cyrillic letters that differ in case
// still differ.
bool sameFileName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// A stored byte outside the four known answer modes becomes Unknown rather than an error.
QuestionMode modeOf(std::uint8_t stored)
{
    switch (stored) {
    case quizrun::SingleChoice:
        return QuestionMode::Single;
    case quizrun::KeywordInput:
        return QuestionMode::Keywords;
    case quizrun::MultipleChoice:
        return QuestionMode::Multiple;
    case quizrun::Ordering:
        return QuestionMode::Ordering;
    default:
        return QuestionMode::Unknown;
    }
}

// maxMark stays empty unless the stored MaxMark is above 0, and questions are numbered from 1 in
// source order.
TestTexts textsOf(const TestSource &source)
{
    TestTexts t;
    t.name = quizrun::cp1251ToUtf8(source.name);
    if (source.settings.MaxMark > 0)
        t.maxMark = source.settings.MaxMark;
    int number = 0;
    for (const SourceQuestion &sq : source.questions) {
        QuestionText &q = t.questions.emplace_back();
        q.file = quizrun::cp1251ToUtf8(sq.file);
        q.number = ++number;
        const quizrun::Question &stored = sq.question;
        q.mode = modeOf(stored.AnswerMode);
        q.text = quizrun::displayText(stored.Text);
        for (const quizrun::Variant &v : stored.Answers) {
            VariantText &vt = q.variants.emplace_back();
            vt.text = quizrun::displayText(v.Text);
            vt.value = v.Value;
        }
        // Choice and ordering questions get their right rows from rightAnswerRows, and rows past
        // the variant list are skipped. In ordering, the index p of a row in that list becomes the
        // variant's rightPosition. A question whose mode cannot be read gets neither right marks
        // nor keywords.
        if (const auto mode = stored.mode(); mode && *mode != quizrun::QuestionMode::KeywordInput) {
            const auto rows = quizrun::rightAnswerRows(*mode, stored.Answers);
            for (std::size_t p = 0; p < rows.size(); ++p) {
                if (rows[p] >= q.variants.size())
                    continue;
                if (*mode == quizrun::QuestionMode::Ordering)
                    q.variants[rows[p]].rightPosition = static_cast<int>(p);
                else
                    q.variants[rows[p]].right = true;
            }
        } else if (mode) {
            // Only variants with a Value above 0 give accepted keywords.
            for (const quizrun::Variant &v : stored.Answers) {
                if (v.Value <= 0)
                    continue;
                std::string_view all(v.Text);
                // Each piece before a separator is pushed, and the rest is pushed whole once no
                // separator is left. A text without a separator gives one keyword, and a trailing
                // separator gives an empty one.
                while (true) {
                    const std::size_t bar = all.find(quizrun::kKeywordSeparator);
                    q.keywords.push_back(quizrun::displayText(all.substr(0, bar)));
                    if (bar == std::string_view::npos)
                        break;
                    all.remove_prefix(bar + 1);
                }
            }
        }
    }
    return t;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

const QuestionText *TestTexts::find(std::string_view file) const
{
    for (const QuestionText &q : questions)
        if (sameFileName(q.file, file))
            return &q;
    return nullptr;
}

// When stat fails the path is treated as a package. On the folder path problems is never filled,
// and a parse error is prefixed with the path of test.json. On the package path hashAttachments is
// false, so only the archive directory is read.
quizrun::Result<TestTexts> loadTestTexts(const std::string &path, std::vector<std::string> *problems)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string jsonPath = path + "/test.json";
        auto file = InputFile::open(jsonPath, kMaxTestJsonSize,
                                    format(_("a test.json of at most %llu bytes is read"),
                                           static_cast<unsigned long long>(kMaxTestJsonSize)));
        if (!file)
            return file.error();
        auto text = file->readAll();
        if (!text)
            return text.error();
        auto parsed = parseTestJson(*text);
        if (!parsed)
            return invalid(jsonPath + ": " + parsed.error().detail);
        return textsOf(*parsed);
    }
    auto ins = inspectPackage(path, nullptr, false);
    if (!ins)
        return ins.error();
    if (problems)
        for (const std::string &p : ins->problems)
            problems->push_back(path + ": " + quizrun::terminalText(p));
    return textsOf(ins->source);
}

// Index 0 is the default, which covers points below every threshold (negative ones too). The loop
// checks thresholds from index 1 upward and keeps the last one met, which is the highest because
// they ascend. Example with thresholds 0,50,70,85, max 20 and 17 points: 1700 >= 1700 - 2e-8
// holds, so the result is index 3. A NaN or missing maximum gives nothing.
std::optional<std::size_t> Marks::of(double points, std::optional<double> maxPoints) const
{
    if (labels.empty() || !maxPoints || !(*maxPoints > 0))
        return std::nullopt;
    // points * 100 >= threshold * max, with a margin for shares such as 17/20 = 85 %.
    std::size_t mark = 0;
    for (std::size_t i = 1; i < thresholds.size(); ++i)
        if (points * 100 >= thresholds[i] * *maxPoints - 1e-9 * std::max(1.0, *maxPoints))
            mark = i;
    return mark;
}

namespace {

// %g drops trailing zeros: 50 prints as "50" and 12.5 as "12.5".
std::string percentText(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

std::string Marks::describe() const
{
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i)
        out += (i ? ", " : "") + format(_("%s from %s %%"), labels[i].c_str(), percentText(thresholds[i]).c_str());
    return out;
}

// marks is cleared first, so after an error it holds only the items before the bad one. Items are
// split at commas and then at their last colon. "2:0,3:50" gives labels 2 and 3 with thresholds 0
// and 50. An empty item, as after a trailing comma, has no colon and is refused.
std::optional<std::string> parseMarks(std::string_view text, Marks &marks)
{
    marks = Marks{};
    if (text.empty())
        return std::string(_("--marks: the list is empty (for example 2:0,3:50,4:70,5:85)"));
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t colon = item.rfind(':');
        const std::string shown(item);
        if (colon == std::string_view::npos || colon == 0)
            return format(_("--marks: \"%s\" is not MARK:PERCENT (for example 2:0,3:50,4:70,5:85)"), shown.c_str());
        std::string_view label = item.substr(0, colon), number = item.substr(colon + 1);
        while (!label.empty() && label.front() == ' ')
            label.remove_prefix(1);
        while (!label.empty() && label.back() == ' ')
            label.remove_suffix(1);
        while (!number.empty() && number.front() == ' ')
            number.remove_prefix(1);
        while (!number.empty() && number.back() == ' ')
            number.remove_suffix(1);
        double percent = 0;
        // from_chars must consume the whole trimmed number, so "50%" is refused. The range test is
        // written negated so that NaN also fails.
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), percent);
        if (label.empty() || number.empty() || ec != std::errc() || end != number.data() + number.size() ||
            !(percent >= 0 && percent <= 100))
            return format(_("--marks: \"%s\" is not MARK:PERCENT with a percent from 0 to 100"), shown.c_str());
        // Each percent must exceed the one before, which keeps the thresholds that Marks::of
        // relies on strictly ascending.
        if (!marks.thresholds.empty() && !(percent > marks.thresholds.back()))
            return format(_("--marks: \"%s\": the percents must grow from mark to mark"), shown.c_str());
        marks.labels.emplace_back(label);
        marks.thresholds.push_back(percent);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

// The shape check runs first so stoi only ever sees digits. The day table allows 29 for February,
// and the leap rule then refuses it in other years. 2100-02-29 is refused because 2100 is
// divisible by 100 but not by 400.
std::optional<std::string> checkDate(std::string_view t)
{
    const std::string shown(t);
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' ||
        !std::all_of(t.begin(), t.end(), [](char c) { return isDigit(c) || c == '-'; }))
        return format(_("\"%s\" is not a date YYYY-MM-DD"), shown.c_str());
    const int y = std::stoi(shown.substr(0, 4)), m = std::stoi(shown.substr(5, 2)), d = std::stoi(shown.substr(8, 2));
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m < 1 || m > 12 || d < 1 || d > days[m - 1] || (m == 2 && d == 29 && !leap))
        return format(_("\"%s\" is not a date YYYY-MM-DD"), shown.c_str());
    return std::nullopt;
}

// Space, tab, CR, LF and U+00A0 count as blanks. A single space is written only before the next
// non-blank character and only after some output, so outer blanks vanish and inner runs collapse.
// An undecodable byte becomes U+FFFD and advances by one. U+0400–U+040F move up by 0x50 into
// U+0450–U+045F, and then ё becomes е. Example: "  Ёж  7Б" becomes "еж 7б".
std::string foldForComparison(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    bool blank = false;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        std::size_t len = quizrun::decodeUtf8(s, i, cp);
        if (len == 0)
            len = 1, cp = 0xFFFD;
        i += len;
        if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0) {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        if (cp >= 'A' && cp <= 'Z')
            cp += 'a' - 'A';
        else if (cp >= 0x410 && cp <= 0x42F)
            cp += 0x20;
        else if (cp >= 0x400 && cp <= 0x40F)
            cp += 0x50;
        if (cp == 0x451) // ё reads as е
            cp = 0x435;
        quizrun::appendUtf8(out, cp);
    }
    return out;
}

// The date is the first 10 characters of started, and only when startedEpoch is nonzero. Because
// both sides are YYYY-MM-DD, plain string comparison orders them correctly. A run without a start
// is refused only when from or to is set. Every call bumps one counter, so checking the same run
// twice counts it twice.
bool RunFilter::accepts(const RunRecord &run)
{
    bool ok = true;
    if (group && foldForComparison(run.other) != foldForComparison(*group))
        ok = false;
    if (ok && (from || to)) {
        // The date as the run recorded it: its local date when it started.
        const std::string date = run.startedEpoch ? run.started.substr(0, 10) : std::string();
        if (date.empty() || (from && date < *from) || (to && date > *to))
            ok = false;
    }
    ++(ok ? taken : leftOut);
    return ok;
}

// The result is empty when no group and no date bound are set.
std::string RunFilter::describe() const
{
    std::vector<std::string> parts;
    if (group)
        parts.push_back(format(_("group “%s”"), group->c_str()));
    if (from && to)
        parts.push_back(format(_("from %s to %s"), dateForPeople(*from).c_str(), dateForPeople(*to).c_str()));
    else if (from)
        parts.push_back(format(_("from %s on"), dateForPeople(*from).c_str()));
    else if (to)
        parts.push_back(format(_("up to %s"), dateForPeople(*to).c_str()));
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? ", " : "") + parts[i];
    return out;
}

// Only the dash positions are checked, and the first 10 characters are taken, so any time and
// offset are dropped. The translated format may reorder the year, month and day.
std::string dateForPeople(const std::string &iso)
{
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-')
        // TRANSLATORS: a date in the report: the year, the month, the day (two digits each but the
        // year); reorder them with %3$s, %2$s, %1$s.
        return format(_("%s-%s-%s"), iso.substr(0, 4).c_str(), iso.substr(5, 2).c_str(), iso.substr(8, 2).c_str());
    return iso;
}

} // namespace quizpack
