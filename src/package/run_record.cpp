#include "package/run_record.h"

#include "package/cp1251.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <random>
#include <cmath>
#include <cstdio>
#include <sys/random.h>
#include <unistd.h>

namespace quizrun {

namespace {

// The length of the valid UTF-8 sequence at s[i], 0 when there is none (overlong forms,
// surrogates and code points above U+10FFFF are not valid).
std::size_t utf8SequenceAt(std::string_view s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < n)
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

bool isUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceAt(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

void appendField(std::string &out, std::string_view name, std::string_view jsonValue)
{
    if (out.back() != '{')
        out += ',';
    out += '"';
    out.append(name);
    out += "\":";
    out.append(jsonValue);
}

} // namespace

std::string jsonString(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceAt(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i++]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    if (value == 0)
        return "0"; // also -0
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return "null";
    return std::string(buf, end);
}

std::optional<std::string_view> modeName(std::uint8_t storedMode)
{
    switch (storedMode) {
    case 0:
        return "single";
    case 1:
        return "keywords";
    case 2:
        return "multiple";
    case 3:
        return "ordering";
    default:
        return std::nullopt;
    }
}

std::string_view outcomeName(QuestionOutcome outcome)
{
    switch (outcome) {
    case QuestionOutcome::Answered:
        return "answered";
    case QuestionOutcome::Skipped:
        return "skipped";
    case QuestionOutcome::TimedOut:
        return "timed_out";
    case QuestionOutcome::Unreadable:
        return "unreadable";
    case QuestionOutcome::NotAnswered:
        break;
    }
    return "not_answered";
}

std::string utf8OrCp1251(std::string_view bytes)
{
    return isUtf8(bytes) ? std::string(bytes) : cp1251ToUtf8(bytes);
}

std::string runRecordLine(const RunRecord &r)
{
    std::string out = "{";
    appendField(out, "format", "1");
    appendField(out, "id", jsonString(r.id));
    appendField(out, "test", jsonString(cp1251ToUtf8(r.test)));
    appendField(out, "package", jsonString(utf8OrCp1251(r.package)));
    appendField(out, "host", jsonString(utf8OrCp1251(r.host)));
    appendField(out, "name", jsonString(r.name));
    appendField(out, "other_caption", jsonString(cp1251ToUtf8(r.otherCaption)));
    appendField(out, "other", jsonString(r.other));
    appendField(out, "started", jsonString(r.started));
    appendField(out, "finished", jsonString(r.finished));
    appendField(out, "duration_s", std::to_string(r.durationSeconds));
    appendField(out, "points", std::to_string(r.points));
    appendField(out, "max_points", std::to_string(r.maxPoints));
    appendField(out, "interrupted", r.interrupted ? "true" : "false");
    appendField(out, "timed_out", r.timedOut ? "true" : "false");
    // Only a run that went on after a gap says so.
    if (!r.resumed.empty()) {
        out += ",\"resumed\":[";
        for (std::size_t k = 0; k < r.resumed.size(); ++k) {
            out += k ? ",{" : "{";
            appendField(out, "at", jsonString(r.resumed[k].at));
            appendField(out, "gap_s", std::to_string(std::max<std::int64_t>(r.resumed[k].gapSeconds, 0)));
            out += '}';
        }
        out += ']';
    }
    out += ",\"questions\":[";
    bool firstQuestion = true;
    for (const QuestionRecord &q : r.questions) {
        if (!firstQuestion)
            out += ',';
        firstQuestion = false;
        out += '{';
        appendField(out, "file", jsonString(cp1251ToUtf8(q.file)));
        const auto mode = q.mode ? modeName(*q.mode) : std::nullopt;
        appendField(out, "mode", mode ? jsonString(*mode) : std::string("null"));
        appendField(out, "outcome", jsonString(outcomeName(q.outcome)));
        appendField(out, "grade", q.grade ? jsonNumber(std::clamp(*q.grade, 0.0, 1.0)) : std::string("null"));
        // Whole seconds, rounded as the result form rounds the run's duration.
        appendField(out, "seconds", std::to_string((std::max<std::int64_t>(q.milliseconds, 0) + 500) / 1000));
        std::string answer = "null";
        if (q.grade && mode) {
            if (*q.mode == 1) {
                answer = jsonString(q.typed);
            } else {
                answer = "[";
                for (std::size_t k = 0; k < q.chosen.size(); ++k)
                    answer += (k ? "," : "") + std::to_string(q.chosen[k]);
                answer += ']';
            }
        }
        appendField(out, "answer", answer);
        out += '}';
    }
    out += "]}\n";
    return out;
}

std::string isoLocalTime(std::time_t when)
{
    std::tm local{};
    if (!::localtime_r(&when, &local))
        return {};
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return {};
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(stamp) + zone;
}

std::string randomRunId()
{
    unsigned char bits[16];
    std::size_t got = 0;
    while (got < sizeof bits) {
        const ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bits) {
        std::random_device device;
        for (unsigned char &b : bits)
            b = static_cast<unsigned char>(device());
    }
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bits) {
        id += hex[b >> 4];
        id += hex[b & 0xF];
    }
    return id;
}

std::string hostName()
{
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return buf;
}

std::string fileNameOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string jsonlPathBeside(const std::string &resultsTxtPath)
{
    const std::size_t slash = resultsTxtPath.rfind('/');
    return resultsTxtPath.substr(0, slash == std::string::npos ? 0 : slash + 1) + "Results.jsonl";
}

} // namespace quizrun
