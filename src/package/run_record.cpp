/*
 * Turns a finished quiz run into one JSON Lines record, and supplies the helpers that record
 * needs: JSON string and number encoding, choosing between UTF-8 and CP1251 text, local ISO
 * timestamps, random run ids, the host name and the Results.jsonl path. runRecordLine builds each
 * object through appendField, which decides on a comma from the last character already written.
 * Every object and array must therefore be opened before its first field. Text kept in CP1251 is
 * converted to UTF-8 before jsonString escapes it.
 */
#include "package/run_record.h"

#include "package/cp1251.h"
#include "package/results_jsonl.h"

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

// Adds a comma unless out ends with '{', so the first field after an opening brace has none. out
// must not be empty, since back() is read.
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
    // Walks the text one UTF-8 sequence at a time. A byte that decodeUtf8 rejects (returns 0)
    // becomes U+FFFD, one byte at a time. Multibyte sequences are copied unchanged, and only
    // single bytes are escaped.
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = decodeUtf8(s, i, cp);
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
    // JSON has no form for NaN or the infinities, so they are written as null.
    if (!std::isfinite(value))
        return "null";
    if (value == 0)
        return "0"; // also -0
    char buf[64];
    // std::to_chars with no format gives the shortest text that reads back to the same double.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return "null";
    return std::string(buf, end);
}

std::optional<std::string_view> modeName(std::uint8_t storedMode)
{
    // A stored mode beyond the known names yields nullopt, which runRecordLine writes as null.
    if (storedMode >= jsonl::kModeNames.size())
        return std::nullopt;
    return jsonl::kModeNames[storedMode];
}

std::string_view outcomeName(QuestionOutcome outcome)
{
    const auto i = static_cast<std::size_t>(outcome);
    // An outcome value beyond the table is given the last name.
    return i < jsonl::kOutcomeNames.size() ? jsonl::kOutcomeNames[i] : jsonl::kOutcomeNames.back();
}

std::string utf8OrCp1251(std::string_view bytes)
{
    // Bytes that are already valid UTF-8 are kept. Anything else is read as CP1251.
    return isUtf8(bytes) ? std::string(bytes) : cp1251ToUtf8(bytes);
}

std::string runRecordLine(const RunRecord &r)
{
    std::string out = "{";
    appendField(out, jsonl::run::format, std::to_string(jsonl::kFormatVersion));
    appendField(out, jsonl::run::id, jsonString(r.id));
    // The test name and the other caption are always converted from CP1251, while package and host
    // may arrive in either encoding.
    appendField(out, jsonl::run::test, jsonString(cp1251ToUtf8(r.test)));
    appendField(out, jsonl::run::package, jsonString(utf8OrCp1251(r.package)));
    appendField(out, jsonl::run::host, jsonString(utf8OrCp1251(r.host)));
    appendField(out, jsonl::run::name, jsonString(r.name));
    appendField(out, jsonl::run::otherCaption, jsonString(cp1251ToUtf8(r.otherCaption)));
    appendField(out, jsonl::run::other, jsonString(r.other));
    appendField(out, jsonl::run::started, jsonString(r.started));
    appendField(out, jsonl::run::finished, jsonString(r.finished));
    appendField(out, jsonl::run::durationSeconds, std::to_string(r.durationSeconds));
    appendField(out, jsonl::run::points, std::to_string(r.points));
    appendField(out, jsonl::run::maxPoints, std::to_string(r.maxPoints));
    appendField(out, jsonl::run::interrupted, r.interrupted ? "true" : "false");
    appendField(out, jsonl::run::timedOut, r.timedOut ? "true" : "false");
    // Only a run that went on after a gap says so.
    if (!r.resumed.empty()) {
        out += ",\"";
        out += jsonl::run::resumed;
        out += "\":[";
        for (std::size_t k = 0; k < r.resumed.size(); ++k) {
            out += k ? ",{" : "{";
            appendField(out, jsonl::run::resumedAt, jsonString(r.resumed[k].at));
            // A negative gap is written as 0.
            appendField(out, jsonl::run::resumedGap, std::to_string(std::max<std::int64_t>(r.resumed[k].gapSeconds, 0)));
            out += '}';
        }
        out += ']';
    }
    // The questions array is opened by writing "[" as the field's value. Each question then starts
    // with '{', so its first appendField adds no comma.
    appendField(out, jsonl::run::questions, "[");
    bool firstQuestion = true;
    for (const QuestionRecord &q : r.questions) {
        if (!firstQuestion)
            out += ',';
        firstQuestion = false;
        out += '{';
        appendField(out, jsonl::question::file, jsonString(cp1251ToUtf8(q.file)));
        const auto mode = q.mode ? modeName(*q.mode) : std::nullopt;
        appendField(out, jsonl::question::mode, mode ? jsonString(*mode) : std::string("null"));
        appendField(out, jsonl::question::outcome, jsonString(outcomeName(q.outcome)));
        appendField(out, jsonl::question::grade, q.grade ? jsonNumber(std::clamp(*q.grade, 0.0, 1.0)) : std::string("null"));
        // Whole seconds, rounded as the result form rounds the run's duration.
        appendField(out, jsonl::question::seconds, std::to_string((std::max<std::int64_t>(q.milliseconds, 0) + 500) / 1000));
        std::string answer = "null";
        // An answer is written only for a graded question whose mode has a name. Mode 1 writes the
        // typed text, and any other mode writes the chosen indices, such as [0,2].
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
        appendField(out, jsonl::question::answer, answer);
        out += '}';
    }
    // The newline ends the record, so each run occupies exactly one line of the file.
    out += "]}\n";
    return out;
}

// Returns an empty string if the local time cannot be formed. The offset comes from tm_gmtoff. For
// example, 10800 s gives 180 minutes and "+03:00", and -12600 s gives "-03:30".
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
    // getrandom may return fewer bytes than asked, so the loop continues from where it stopped.
    // Any error or zero result breaks out of the loop.
    while (got < sizeof bits) {
        const ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // If getrandom did not fill all 16 bytes, every byte is drawn again from std::random_device.
    // The id is always 32 hex digits.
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
    // The buffer is zero-filled and one byte is kept back from gethostname, so the result stays
    // terminated even if the name is cut short. On failure an empty string is returned.
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return buf;
}

std::string fileNameOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    // A path without a slash is returned whole. A path ending in a slash yields an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string jsonlPathBeside(const std::string &resultsTxtPath)
{
    const std::size_t slash = resultsTxtPath.rfind('/');
    // For example, "/data/Results.txt" gives "/data/Results.jsonl". A bare file name gives the
    // relative "Results.jsonl".
    return resultsTxtPath.substr(0, slash == std::string::npos ? 0 : slash + 1) + "Results.jsonl";
}

} // namespace quizrun
