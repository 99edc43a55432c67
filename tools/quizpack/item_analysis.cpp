#include "item_analysis.h"

#include "i18n.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quizpack {

void ItemAnalysis::add(const RunRecord &run)
{
    auto [it, isNew] = m_testIndex.try_emplace(run.test, m_tests.size());
    if (isNew) {
        m_tests.emplace_back().name = run.test;
        m_tests.back().runStart.push_back(0);
    }
    Test &t = m_tests[it->second];
    if (run.interrupted.value_or(false) && !m_includeInterrupted) {
        ++t.interruptedLeftOut;
        return;
    }
    for (const AskedQuestion &q : run.questions) {
        auto [found, added] = t.index.try_emplace(q.file, static_cast<std::uint32_t>(t.items.size()));
        if (added)
            t.items.emplace_back().file = q.file;
        Item &item = t.items[found->second];
        if (item.mode == QuestionMode::Unknown)
            item.mode = q.mode;
        if (q.outcome == QuestionOutcome::Unreadable) {
            ++item.unreadable;
            continue;
        }
        ++item.asked;
        item.seconds += q.seconds;
        if (q.mode == QuestionMode::Single || q.mode == QuestionMode::Multiple) {
            for (std::uint32_t k = 0; k < q.chosenCount; ++k) {
                const auto v = static_cast<std::size_t>(run.chosen[q.chosenBegin + k]);
                if (item.variants.size() <= v)
                    item.variants.resize(v + 1);
                ++item.variants[v];
            }
        }
        t.cellItem.push_back(found->second);
        t.cellGrade.push_back(q.grade.value_or(0.0));
    }
    t.runStart.push_back(static_cast<std::uint32_t>(t.cellItem.size()));
    if (run.points)
        t.points.push_back(*run.points);
    if (run.maxPoints && (!t.maxPoints || *run.maxPoints > *t.maxPoints))
        t.maxPoints = run.maxPoints;
    if (run.startedEpoch && (!t.firstEpoch || *run.startedEpoch < *t.firstEpoch)) {
        t.firstEpoch = run.startedEpoch;
        t.from = run.started;
    }
    const auto end = run.finished.empty() ? run.startedEpoch : parseIsoTime(run.finished);
    if (end && (!t.lastEpoch || *end > *t.lastEpoch)) {
        t.lastEpoch = end;
        t.to = run.finished.empty() ? run.started : run.finished;
    }
}

std::vector<TestFigures> ItemAnalysis::figures() const
{
    std::vector<TestFigures> out;
    for (const Test &t : m_tests)
        out.push_back(figuresOf(t));
    std::sort(out.begin(), out.end(), [](const TestFigures &a, const TestFigures &b) { return a.test < b.test; });
    return out;
}

TestFigures ItemAnalysis::figuresOf(const Test &t) const
{
    TestFigures f;
    f.test = t.name;
    f.runs = t.runStart.size() - 1;
    f.interruptedLeftOut = t.interruptedLeftOut;
    f.from = t.from;
    f.to = t.to;
    f.maxPoints = t.maxPoints;
    f.points = t.points;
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
        f.sd = std::sqrt(squares / static_cast<double>(n));
        f.median = n % 2 ? f.points[n / 2] : (f.points[n / 2 - 1] + f.points[n / 2]) / 2;
        f.min = f.points.front();
        f.max = f.points.back();
    }

    const std::size_t runs = f.runs, k = t.items.size();
    // The sum of each run's grades.
    std::vector<double> total(runs, 0.0);
    for (std::size_t r = 0; r < runs; ++r)
        for (std::uint32_t c = t.runStart[r]; c < t.runStart[r + 1]; ++c)
            total[r] += t.cellGrade[c];

    struct Sums
    {
        double g = 0, rest = 0, gg = 0, rr = 0, gr = 0, spread = 0;
        double gMin = std::numeric_limits<double>::infinity(), gMax = -gMin, rMin = gMin, rMax = -gMin;
    };
    std::vector<Sums> s(k);
    for (std::size_t r = 0; r < runs; ++r)
        for (std::uint32_t c = t.runStart[r]; c < t.runStart[r + 1]; ++c) {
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
            const std::uint32_t i = t.cellItem[c];
            Sums &x = s[i];
            const double n = static_cast<double>(t.items[i].asked);
            const double g = t.cellGrade[c], rest = total[r] - g;
            const double dg = g - x.g / n, dr = rest - x.rest / n;
            x.gg += dg * dg;
            x.rr += dr * dr;
            x.gr += dg * dr;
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
        if (item.asked > 0) {
            const double n = static_cast<double>(item.asked);
            q.facility = x.g / n;
            q.meanSeconds = item.seconds / n;
            if (item.asked >= 2 && x.gMin != x.gMax && x.rMin != x.rMax && x.gg > 0 && x.rr > 0)
                q.discrimination = std::clamp(x.gr / std::sqrt(x.gg * x.rr), -1.0, 1.0);
            if (*q.facility < kTooHard)
                q.flags.emplace_back("too_hard");
            if (*q.facility > kTooEasy)
                q.flags.emplace_back("too_easy");
            if (q.discrimination && *q.discrimination < kLowDiscrimination)
                q.flags.emplace_back("low_discrimination");
            // Runs that did not ask the question hold 0, the mean's distance squared each.
            const double mean = x.g / static_cast<double>(runs);
            itemVariances +=
                (x.spread + static_cast<double>(runs - item.asked) * mean * mean) / static_cast<double>(runs);
        }
        f.questions.push_back(std::move(q));
    }
    std::sort(f.questions.begin(), f.questions.end(),
              [](const QuestionFigures &a, const QuestionFigures &b) { return a.file < b.file; });

    // Questions asked in no run (only unreadable) have no grades: they are not items of alpha.
    const auto items = static_cast<std::size_t>(
        std::count_if(t.items.begin(), t.items.end(), [](const Item &item) { return item.asked > 0; }));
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

std::string number(const std::optional<double> &v)
{
    return v ? jsonNumber(*v) : "null";
}

} // namespace

std::string reportJson(const std::vector<TestFigures> &tests)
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
        out += ",\"questions\":[";
        bool firstQuestion = true;
        for (const QuestionFigures &q : t.questions) {
            out += firstQuestion ? "\n  {" : ",\n  {";
            firstQuestion = false;
            out += "\"file\":";
            appendJsonString(out, q.file);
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
            out += "]}";
        }
        out += t.questions.empty() ? "]}" : "\n]}";
    }
    out += tests.empty() ? "]}\n" : "\n]}\n";
    return out;
}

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
    const std::string point = _(".");
    if (const auto dot = s.find('.'); dot != std::string::npos)
        s.replace(dot, 1, point);
    if (!s.empty() && s[0] == '-')
        s.replace(0, 1, "\xE2\x88\x92"); // a minus sign
    return s;
}

std::string forPeopleOr(const std::optional<double> &v, int decimals = 2)
{
    return v ? forPeople(*v, decimals) : "\xE2\x80\x94"; // an em dash for "none"
}

// "2026-12-01T09:00:00+03:00" -> the date in the user's way ("2026-12-01", "01.12.2026"); other
// texts as they are.
std::string dateOf(const std::string &iso)
{
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-')
        // TRANSLATORS: a date in the report: the year, the month, the day (two digits each but the
        // year); reorder them with %3$s, %2$s, %1$s.
        return format(_("%s-%s-%s"), iso.substr(0, 4).c_str(), iso.substr(5, 2).c_str(), iso.substr(8, 2).c_str());
    return iso;
}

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
    if (t.points.empty())
        return "<p class=\"note\">" + std::string(_("No points for a histogram.")) + "</p>\n";
    double lo = std::floor(std::min(0.0, t.points.front()));
    double hi = std::floor(std::max(t.maxPoints.value_or(t.points.back()), t.points.back()));
    // Bounded: a damaged maximum cannot make the chart huge.
    const double span = hi - lo + 1;
    if (!(span <= 1e9))
        return "<p class=\"note\">" + std::string(_("The points lie too far apart for a histogram.")) + "</p>\n";
    const double width = span <= 30 ? 1 : std::ceil(span / 30);
    const auto bins = static_cast<std::size_t>(std::ceil(span / width));
    std::vector<std::uint64_t> count(bins, 0);
    for (double p : t.points) {
        auto b = static_cast<std::size_t>((std::floor(p) - lo) / width);
        count[std::min(b, bins - 1)]++;
    }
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
        const std::string label = width == 1 ? forPeople(from, 0) : forPeople(from, 0) + "\xE2\x80\x93" + forPeople(from + width - 1, 0);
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
    const int H = topPad + rowH * static_cast<int>(t.questions.size()) + 8;
    const double plotW = W - left - right;
    std::string s = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(W) +
                    " " + std::to_string(H) + "\" role=\"img\" aria-label=\"" +
                    htmlEscape(_("Facility of the questions")) + "\">\n";
    char buf[640];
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
        const std::string fill = !q.facility ? "#bbb" : flagged ? "#d35400" : "#2e8b57";
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" class=\"label\">%s</text>\n", left - 6, y + 14,
                      htmlEscape(q.file).c_str());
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

} // namespace

std::string reportHtml(const std::vector<TestFigures> &tests)
{
    std::string h = R"(<!DOCTYPE html>
<html lang=")";
    // TRANSLATORS: the language of the report, as an HTML lang attribute (BCP 47: en, ru, de-AT).
    h += htmlEscape(_("en"));
    h += R"(">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">
<title>)";
    h += tests.size() == 1 ? format(_("Item analysis of the test “%s”"), htmlEscape(tests[0].test).c_str())
                           : std::string(_("Item analysis of the tests"));
    h += R"(</title>
<style>
body { font-family: "Liberation Sans", Arial, sans-serif; font-size: 11pt; color: #111; margin: 24px auto;
       max-width: 960px; padding: 0 16px; }
h1 { font-size: 18pt; margin: 0 0 4px; }
h2 { font-size: 13pt; margin: 20px 0 6px; }
.meta { color: #444; margin: 0 0 12px; }
table { border-collapse: collapse; margin: 6px 0 12px; }
th, td { border: 1px solid #bbb; padding: 3px 7px; text-align: left; vertical-align: top; }
th { background: #eef1f5; }
td.num { text-align: right; white-space: nowrap; }
tr.flagged td { background: #fff1e6; }
.flag { color: #b03a00; font-weight: bold; }
.chart { width: 100%; max-width: 640px; height: auto; display: block; }
.chart text { font-family: "Liberation Sans", Arial, sans-serif; font-size: 11px; fill: #222; }
.chart text.axis, .chart text.count, .chart text.caption { text-anchor: middle; }
.chart text.label { text-anchor: end; }
.note { color: #444; font-size: 10pt; }
section.test { page-break-after: always; break-after: page; }
section.test:last-of-type { page-break-after: auto; break-after: auto; }
@page { size: A4; margin: 15mm; }
@media print {
  body { margin: 0; max-width: none; padding: 0; font-size: 10pt; }
  .chart { max-width: 170mm; }
  tr, .chart { break-inside: avoid; page-break-inside: avoid; }
  th { background: #eee; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  tr.flagged td, .chart rect { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
</style>
</head>
<body>
)";
    if (tests.empty())
        h += "<h1>" + std::string(_("Item analysis")) + "</h1>\n<p>" + _("No runs to analyse.") + "</p>\n";
    for (const TestFigures &t : tests) {
        h += "<section class=\"test\">\n<h1>" +
             format(_("Item analysis of the test “%s”"), htmlEscape(t.test).c_str()) + "</h1>\n<p class=\"meta\">";
        if (!t.from.empty()) {
            const std::string from = dateOf(t.from), to = dateOf(t.to);
            h += from == to ? format(_("Date: %s."), htmlEscape(from).c_str())
                            : format(_("Period: %s — %s."), htmlEscape(from).c_str(), htmlEscape(to).c_str());
            h += " ";
        }
        h += format(P_("%llu run", "%llu runs", t.runs), static_cast<unsigned long long>(t.runs));
        if (t.interruptedLeftOut > 0)
            h += format(_("; interrupted runs left out: %llu"), static_cast<unsigned long long>(t.interruptedLeftOut));
        h += ".</p>\n";

        h += "<h2>" + std::string(_("Points")) + "</h2>\n<table>\n<tr>";
        for (const char *head : {N_("Mean"), N_("Median"), N_("Standard deviation"), N_("Minimum"), N_("Maximum"),
                                 N_("Highest possible"), N_("Reliability (Cronbach's alpha)")})
            h += "<th>" + htmlEscape(_(head)) + "</th>";
        h += "</tr>\n";
        h += "<tr><td class=\"num\">" + forPeopleOr(t.mean) + "</td><td class=\"num\">" + forPeopleOr(t.median) +
             "</td><td class=\"num\">" + forPeopleOr(t.sd) + "</td><td class=\"num\">" + forPeopleOr(t.min) +
             "</td><td class=\"num\">" + forPeopleOr(t.max) + "</td><td class=\"num\">" + forPeopleOr(t.maxPoints) +
             "</td><td class=\"num\">" + forPeopleOr(t.alpha) + "</td></tr>\n</table>\n";
        h += histogramSvg(t);

        h += "<h2>" + std::string(_("Facility of the questions (mean grade: 1 means all answered right)")) + "</h2>\n";
        h += t.questions.empty()
                 ? "<p class=\"note\">" + std::string(_("No questions.")) + "</p>\n"
                 : "<p class=\"note\">" +
                       std::string(_("A green bar is a question without remarks, an orange one has a remark (see the "
                                     "table); the red lines are the limits 0.2 and 0.9.")) +
                       "</p>\n" + facilitySvg(t);

        h += "<h2>" + std::string(_("Questions")) + "</h2>\n<table>\n<tr>";
        for (const char *head : {N_("Question"), N_("Kind"), N_("Asked"), N_("Facility"), N_("Discrimination"),
                                 N_("Mean time, s"), N_("Variants chosen (1, 2, …)"), N_("Remarks")})
            h += "<th>" + htmlEscape(_(head)) + "</th>";
        h += "</tr>\n";
        for (const QuestionFigures &q : t.questions) {
            h += q.flags.empty() ? "<tr>" : "<tr class=\"flagged\">";
            h += "<td>" + htmlEscape(q.file) + "</td><td>" + modeName(q.mode) + "</td><td class=\"num\">" +
                 std::to_string(q.asked);
            if (q.unreadable > 0)
                h += format(_(" (unreadable: %llu)"), static_cast<unsigned long long>(q.unreadable));
            h += "</td><td class=\"num\">" + forPeopleOr(q.facility) + "</td><td class=\"num\">" + forPeopleOr(q.discrimination) +
                 "</td><td class=\"num\">" + forPeopleOr(q.meanSeconds, 1) + "</td><td>";
            for (std::size_t i = 0; i < q.variants.size(); ++i)
                h += (i ? ", " : "") + std::to_string(i + 1) + ": " + std::to_string(q.variants[i]);
            h += "</td><td>";
            for (std::size_t i = 0; i < q.flags.size(); ++i)
                h += std::string(i ? "; " : "") + "<span class=\"flag\">" + flagText(q.flags[i]) + "</span>";
            h += "</td></tr>\n";
        }
        h += "</table>\n";
        h += "<p class=\"note\">" +
             std::string(_("Facility is the mean grade of a question (1 right, 0.5 half right; a question skipped or "
                           "not answered in time counts 0): below 0.2 the question is too hard, above 0.9 too easy. "
                           "Discrimination is the correlation of the question's grade with the sum of the grades of "
                           "the other questions of the same run: below 0.2 the question tells prepared learners "
                           "from unprepared ones poorly. Reliability is Cronbach's alpha over all questions of the "
                           "test (a question not asked in a run counts 0); 0.7 and above is usually thought good. "
                           "“—” means the value is not defined (a single run, or no spread).")) +
             "</p>\n";
        h += "</section>\n";
    }
    h += "</body>\n</html>\n";
    return h;
}

} // namespace quizpack
