/*
 * Reads quiz results from Results.jsonl (one JSON object per line) and from Results.txt (five-line
 * Windows-1251 blocks) into RunRecord values, and writes runs back out as CSV or JSON tables.
 * Bytes pass through LineSplitter to JsonlReader or TxtReader. JsonlReader parses each line with
 * parseResultsJsonLine, which is built on the bounded JsonCursor pull reader. Each run goes to a
 * RunSink and each problem goes to a ProblemSink as text led by "file:line". loadResults chooses a
 * reader per path and parses JSONL on up to four worker threads while keeping file order; in a
 * folder holding both files it drops Results.txt blocks that blockKey matches to a JSONL run.
 * resultsCsv and resultsJson share the column order and WideCells for per-question grades.
 */
#include "results_log.h"

#include "i18n.h"

#include "package/results_jsonl.h"
#include "package/run_record.h"

#include "input_file.h"
#include "report_input.h"

#include "package/cp1251.h"
#include "package/run_model.h"
#include "package/text_utils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <deque>
#include <future>
#include <memory>
#include <thread>
#include <unordered_map>

namespace quizpack {

namespace jsonl = quizrun::jsonl;

// Empties every field so that a record reused for the next line keeps nothing from the last parse;
// the parsers rely on this because parseResultsJsonLine only sets the fields a line names.
void RunRecord::clear()
{
    for (std::string *s : {&test, &name, &otherCaption, &other, &started, &finished, &host, &package, &id, &source})
        s->clear();
    durationSeconds.reset();
    points.reset();
    maxPoints.reset();
    interrupted.reset();
    timedOut.reset();
    // clear() keeps the vectors' capacity, so a reused record does not reallocate for a similar
    // next run.
    questions.clear();
    resumed.clear();
    chosen.clear();
    // Reset separately from questions: a line with "questions": null leaves the list empty but
    // sets this to true.
    hasQuestions = false;
    startedEpoch.reset();
}

namespace {

using quizrun::appendUtf8;

// Only skip() recurses, so this bounds the nesting of values that are skipped; the fields that are
// read have a fixed depth.
constexpr int kMaxDepth = 64;

// The length of the valid UTF-8 sequence at s[i] (1...4), or 0 when the bytes there are not one.
std::size_t utf8Length(std::string_view s, std::size_t i)
{
    char32_t cp;
    // The decoded code point is thrown away; only the length of the sequence is wanted.
    return quizrun::decodeUtf8(s, i, cp);
}

// A pull reader over one JSON text. Every read checks the bytes that remain; nesting is bounded.
class JsonCursor
{
public:
    // The cursor keeps pointers into text, so the bytes must outlive it and every view it hands
    // out.
    explicit JsonCursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // Holds the first failure only, because fail() never overwrites it; an outer caller's more
    // general message cannot hide the inner reason.
    std::string error;

    void ws()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool atEnd()
    {
        ws();
        return m_p == m_end;
    }
    bool fail(const char *why)
    {
        if (error.empty())
            error = why;
        return false;
    }
    // Consumes c after white space.
    bool take(char c)
    {
        // A mismatch sets no error, so callers can use take() to probe for optional punctuation
        // such as ',' or a closing bracket.
        ws();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool peek(char c)
    {
        ws();
        return m_p < m_end && *m_p == c;
    }

    // A string into out (decoded, UTF-8; invalid UTF-8 bytes become U+FFFD).
    bool string(std::string &out)
    {
        // A fast loop copies plain ASCII runs in one append; the slow cases (the end of the input,
        // a quote, a control byte, a non-ASCII byte or a backslash) are handled one at a time
        // after each run.
        out.clear();
        ws();
        if (m_p == m_end || *m_p != '"')
            return fail(_("a text expected"));
        ++m_p;
        while (true) {
            const char *run = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20 &&
                   static_cast<unsigned char>(*m_p) < 0x80)
                ++m_p;
            out.append(run, static_cast<std::size_t>(m_p - run));
            if (m_p == m_end)
                return fail(_("an unclosed text"));
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return fail(_("a control character inside a text"));
            // A valid multi-byte sequence is copied as it stands; a byte that starts no valid
            // sequence becomes one U+FFFD and the scan resumes at the next byte, so "\xFFa" gives
            // U+FFFD then "a".
            if (c >= 0x80) {
                const std::string_view rest(m_p, static_cast<std::size_t>(m_end - m_p));
                const std::size_t len = utf8Length(rest, 0);
                if (len == 0) {
                    out += "\xEF\xBF\xBD";
                    ++m_p;
                } else {
                    out.append(m_p, len);
                    m_p += len;
                }
                continue;
            }
            // A backslash escape.
            if (m_end - m_p < 2)
                return fail(_("an unclosed text"));
            const char e = m_p[1];
            m_p += 2;
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    char32_t low;
                    if (m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                        m_p += 2;
                        if (!hex4(low))
                            return false;
                        if (low >= 0xDC00 && low <= 0xDFFF)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else {
                            // An unpaired high surrogate becomes U+FFFD. The second escape then
                            // stands for itself, unless it is another high surrogate: that one is
                            // also replaced and is never tried as the start of a new pair.
                            appendUtf8(out, 0xFFFD);
                            cp = low >= 0xD800 && low <= 0xDBFF ? 0xFFFD : low;
                        }
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    // A low surrogate without a high one before it cannot be encoded, so it is
                    // replaced as well.
                    cp = 0xFFFD;
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail(_("an unknown escape sequence"));
            }
        }
    }

    // A string as a view of the input when it holds no escape and only ASCII; otherwise decoded
    // into a buffer of the cursor, valid until the next such string.
    bool text(std::string_view &out)
    {
        // Keys and enumerated values go through here, so the common all-ASCII case allocates
        // nothing. A view of m_decoded is overwritten by the next text() call that has to decode,
        // so it must be used before then.
        ws();
        if (m_p == m_end || *m_p != '"')
            return fail(_("a text expected"));
        const char *start = m_p + 1, *p = start;
        while (p < m_end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
               static_cast<unsigned char>(*p) < 0x80)
            ++p;
        // The closing quote must end the plain run for the view to be exact; otherwise string()
        // rescans from the opening quote, because m_p has not moved.
        if (p < m_end && *p == '"') {
            out = std::string_view(start, static_cast<std::size_t>(p - start));
            m_p = p + 1;
            return true;
        }
        if (!string(m_decoded))
            return false;
        out = m_decoded;
        return true;
    }

    bool number(double &value) { return number(&value); }

    // A number checked by the JSON grammar, and converted when value is given.
    bool number(double *value)
    {
        // The grammar is checked first over [start, m_p); the conversion afterwards sees exactly
        // the bytes that passed it.
        ws();
        const char *start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return fail(_("a number expected"));
        const char *digits = m_p;
        // A leading zero takes no further digits, so "01" ends the number after the 0 and leaves
        // "1" for the caller, where it fails as a damaged object or list.
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        const char *digitsEnd = m_p;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return fail(_("a damaged number"));
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return fail(_("a damaged number"));
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        // skip() passes a null pointer to check a number's shape without paying for its
        // conversion.
        if (!value)
            return true;
        // Whole numbers of up to 15 digits, the usual case, are exact without a conversion call.
        if (digitsEnd == m_p && m_p - digits <= 15) {
            // 15 decimal digits stay below 2^53, so the integer and its double are equal; "-42"
            // gives whole 42, and because digits is one past start the value is -42.
            std::int64_t whole = 0;
            for (const char *d = digits; d < m_p; ++d)
                whole = whole * 10 + (*d - '0');
            *value = static_cast<double>(digits == start ? whole : -whole);
            return true;
        }
        // Fractions, exponents and long integers go to from_chars. An overflow reports an error
        // code, and a result that is not finite is also refused.
        const auto [end, ec] = std::from_chars(start, m_p, *value);
        if (ec != std::errc() || end != m_p || !std::isfinite(*value))
            return fail(_("a number out of range"));
        return true;
    }

    // true, false or null: 1, 0 or -1.
    int literal()
    {
        // Only the word is compared, not what follows it, so "trueX" yields 1 and leaves "X" to
        // fail at the next punctuation check.
        ws();
        auto is = [&](std::string_view word) {
            if (static_cast<std::size_t>(m_end - m_p) >= word.size() && std::string_view(m_p, word.size()) == word) {
                m_p += word.size();
                return true;
            }
            return false;
        };
        if (is("true"))
            return 1;
        if (is("false"))
            return 0;
        if (is("null"))
            return -1;
        fail(_("a value expected"));
        // -2 is the only failure value; readBool and skip() test for it, by equality and by "<
        // -1".
        return -2;
    }

    bool isNull()
    {
        ws();
        // Unlike literal(), this consumes nothing and sets no error when the input is not null, so
        // a reader can try null first and then its expected type.
        if (m_end - m_p >= 4 && std::string_view(m_p, 4) == "null") {
            m_p += 4;
            return true;
        }
        return false;
    }

    // Any value, checked and not kept.
    bool skip(int depth = 0)
    {
        // Each object or list level adds one, so more than kMaxDepth nested levels fail instead of
        // exhausting the stack.
        if (depth > kMaxDepth)
            return fail(_("nested too deeply"));
        ws();
        if (m_p == m_end)
            return fail(_("a value expected"));
        switch (*m_p) {
        case '"':
            return skipString();
        case '{': {
            ++m_p;
            if (take('}'))
                return true;
            do {
                if (!skipString() || !colon() || !skip(depth + 1))
                    return false;
            } while (take(','));
            return take('}') || fail(_("a damaged object"));
        }
        case '[': {
            ++m_p;
            if (take(']'))
                return true;
            do {
                if (!skip(depth + 1))
                    return false;
            } while (take(','));
            return take(']') || fail(_("a damaged list"));
        }
        case 't':
        case 'f':
        case 'n':
            // The first letter only chooses the branch; literal() must still match the whole word,
            // and "tru" fails.
            return literal() >= -1;
        default:
            // Any other first byte must start a number; a stray character fails here with "a
            // number expected".
            return number(nullptr);
        }
    }

    // A string checked and not kept: its escapes must be valid, its bytes need not be UTF-8 (a kept
    // text would have them replaced).
    bool skipString()
    {
        // Accepts any byte of 0x20 and above, including invalid UTF-8, because nothing is kept;
        // control bytes and bad escapes are still refused, so a skipped value is valid JSON.
        ws();
        if (m_p == m_end || *m_p != '"')
            return fail(_("a text expected"));
        ++m_p;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return fail(_("a control character inside a text"));
            if (c != '\\') {
                ++m_p;
                continue;
            }
            if (m_end - m_p < 2)
                break;
            const char e = m_p[1];
            m_p += 2;
            if (e == 'u') {
                char32_t cp;
                if (!hex4(cp))
                    return false;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                // The e == 0 test is needed because strchr also finds the terminating NUL of its
                // set, so a NUL after a backslash would otherwise pass.
                return fail(_("an unknown escape sequence"));
            }
        }
        return fail(_("an unclosed text"));
    }

    bool colon() { return take(':') || fail(_("“:” expected")); }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Needs four bytes left and reads each of them as a hex digit of either case, building the
    // value high nibble first; the cursor is left after the bad digit on failure, but the error
    // ends the parse anyway.
    bool hex4(char32_t &cp)
    {
        if (m_end - m_p < 4)
            return fail(_("a damaged \\u sequence"));
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            cp <<= 4;
            if (c >= '0' && c <= '9')
                cp |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                cp |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                cp |= static_cast<char32_t>(c - 'A' + 10);
            else
                return fail(_("a damaged \\u sequence"));
        }
        return true;
    }

    const char *m_p;
    const char *m_end;
    // Backing store for text() when a string needs decoding; it is shared, so only one decoded
    // view is alive at a time.
    std::string m_decoded;
};

// Equality with a literal whose length is known when compiling (the comparison is inlined).
inline bool is(std::string_view s, std::string_view name)
{
    // Keeps the member matching in the readers short; it is a plain string_view equality.
    return s == name;
}

// Iterates the members of an object: f(key) reads the value after the colon. `what` is the message
// (untranslated: it is looked up only when needed) when there is no object.
template <class F> bool forEachMember(JsonCursor &in, std::string_view &key, const char *what, F &&f)
{
    // The message for a missing '{' is passed untranslated and is translated here only if it is
    // used.
    if (!in.take('{'))
        return in.fail(_(what));
    if (in.take('}'))
        return true;
    do {
        // The key view can point into the cursor's decode buffer, so f must compare the key before
        // it reads a string value with text().
        if (!in.text(key) || !in.colon() || !f())
            return false;
    } while (in.take(','));
    return in.take('}') || in.fail(_("a damaged object"));
}

bool readText(JsonCursor &in, std::string &out, const char *what)
{
    // A null clears the field, so a null overwrites an earlier value of the same key.
    if (in.isNull()) {
        out.clear();
        return true;
    }
    // The `|| fail(what)` only labels the failure when string() left no message of its own, since
    // fail() keeps the first message.
    return in.string(out) || in.fail(_(what));
}

bool readNumber(JsonCursor &in, std::optional<double> &out)
{
    // A null clears the value, so a null and a missing key give the same record.
    if (in.isNull()) {
        out.reset();
        return true;
    }
    double v;
    if (!in.number(v))
        return false;
    out = v;
    return true;
}

bool readBool(JsonCursor &in, std::optional<bool> &out)
{
    // Anything but true, false or null fails with "a value expected", set inside literal(); a
    // number or a string here is an error, not false.
    const int v = in.literal();
    if (v == -2)
        return false;
    if (v == -1)
        out.reset();
    else
        out = v == 1;
    return true;
}

bool readQuestion(JsonCursor &in, std::string_view &key, RunRecord &run)
{
    // The question is added before it is parsed so that its fields can be filled in place; on
    // failure the whole line is refused, so a half-read entry is never passed on.
    AskedQuestion &q = run.questions.emplace_back();
    std::string_view text;
    // Indices of all questions share run.chosen; each question keeps its slice [chosenBegin,
    // chosenBegin + chosenCount).
    q.chosenBegin = static_cast<std::uint32_t>(run.chosen.size());
    bool haveOutcome = false;
    bool ok = forEachMember(in, key, N_("a question is not an object"), [&] {
        if (is(key, "file"))
            return readText(in, q.file, N_("file: a text expected"));
        if (is(key, "mode")) {
            // An unknown or null mode is kept as Unknown instead of failing, unlike outcome.
            if (in.isNull()) {
                q.mode = QuestionMode::Unknown;
                return true;
            }
            if (!in.text(text))
                return in.fail(_("mode: a text expected"));
            const auto mode = jsonl::modeOfName(text);
            // The cast relies on the mode values returned by modeOfName matching QuestionMode.
            q.mode = mode ? static_cast<QuestionMode>(*mode) : QuestionMode::Unknown;
            return true;
        }
        if (is(key, jsonl::question::outcome)) {
            if (!in.text(text))
                return in.fail(_("outcome: a text expected"));
            // Set before the name is checked; an unknown name fails the line anyway.
            haveOutcome = true;
            const auto outcome = jsonl::outcomeOfName(text);
            if (!outcome)
                return in.fail(_("outcome: an unknown value"));
            q.outcome = static_cast<QuestionOutcome>(*outcome);
            return true;
        }
        if (is(key, jsonl::question::grade)) {
            // Null is allowed and leaves no grade; a number must lie in the closed range 0 to 1,
            // so 1.5 or -0.1 refuses the line.
            if (!readNumber(in, q.grade))
                return false;
            if (q.grade && !(*q.grade >= 0 && *q.grade <= 1))
                return in.fail(_("grade: not from 0 to 1"));
            return true;
        }
        if (is(key, jsonl::question::seconds)) {
            std::optional<double> s;
            if (!readNumber(in, s))
                return false;
            if (s && *s < 0)
                return in.fail(_("seconds: a negative number"));
            // A null or missing seconds value counts as 0; a negative one refuses the line.
            q.seconds = s.value_or(0);
            return true;
        }
        // The first non-blank byte of the value chooses how "answer" is read: a string is typed
        // text, a list holds variant indices, and anything else is skipped.
        if (is(key, "answer") && in.peek('"')) {
            q.typedGiven = true;
            return readText(in, q.typed, N_("answer: a text expected"));
        }
        if (is(key, "answer") && in.peek('[')) {
            // Indices of variants; a list of anything else is not an answer this reader knows.
            run.chosen.resize(q.chosenBegin);
            // Resizing to chosenBegin first drops indices from an earlier "answer" key of the same
            // question, so the last key wins.
            in.take('[');
            if (in.take(']'))
                return true;
            do {
                double v;
                // Each item must be a whole number from 0 up to kMaxVariantIndex; 2.5, -1 or a
                // string refuses the line.
                if (!in.number(v))
                    return in.fail(_("answer: a list of variant numbers expected"));
                if (v != std::floor(v) || v < 0 || v > kMaxVariantIndex)
                    return in.fail(_("answer: not a variant number (0…254)"));
                run.chosen.push_back(static_cast<int>(v));
            } while (in.take(','));
            return in.take(']') || in.fail(_("answer: a damaged list"));
        }
        // Unknown members, and an answer of another type, are checked for syntax and passed over,
        // so fields added to the format do not break reading.
        return in.skip();
    });
    if (!ok)
        return false;
    // file and outcome are the only required members; grade, mode and seconds may all be missing.
    if (!haveOutcome)
        return in.fail(_("the question has no outcome"));
    if (q.file.empty())
        return in.fail(_("the question has no file"));
    // Taken after the object ends, so it counts only indices added by this question's last
    // "answer" list.
    q.chosenCount = static_cast<std::uint32_t>(run.chosen.size()) - q.chosenBegin;
    return true;
}

} // namespace

// Seconds since 1970-01-01T00:00:00 UTC, or nullopt. A space may stand in place of the T, a
// fraction is skipped unread, and the zone is required.
std::optional<std::int64_t> parseIsoTime(std::string_view t)
{
    // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM; a fraction of a second is allowed.
    auto digits = [&](std::size_t at, std::size_t n, int &out) {
        // Fails when the text is too short, so each field check below is done within the text's
        // bounds.
        if (t.size() < at + n)
            return false;
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    // The text must be at least 19 bytes long before the separators at indices 4 to 16 are read.
    if (!digits(0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' || !digits(8, 2, d) ||
        (t[10] != 'T' && t[10] != ' ') || !digits(11, 2, h) || t[13] != ':' || !digits(14, 2, mi) || t[16] != ':' ||
        !digits(17, 2, s))
        return std::nullopt;
    // The day is only checked to be 1 to 31, whatever the month, and 60 seconds is let through for
    // a leap second.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    std::size_t i = 19;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
    }
    int offset = 0;
    // A lower-case z is accepted as well as Z.
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh, om;
        if (!digits(i + 1, 2, oh) || t.size() < i + 6 || t[i + 3] != ':' || !digits(i + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // "+03:00" gives offset 10800; subtracting it turns local time into UTC, so 12:00+03:00 is
        // 09:00 UTC.
        offset = (oh * 60 + om) * 60 * (t[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Trailing bytes after the zone refuse the whole time.
    if (i != t.size())
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian).
    const int yy = y - (mo <= 2);
    // Shifting the year to begin in March puts 29 February at the end of a year. Example
    // 1970-01-01: yy 1969, era 4, yoe 369, doy 306, doe 135080, days 584388 + 135080 - 719468 = 0.
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    // The time of day is added to whole days; the int arithmetic is widened because days is
    // 64-bit.
    return days * 86400 + h * 3600 + mi * 60 + s - offset;
}

// Fills run from one line and returns nullopt on success or a message. run is not cleared here, so
// callers clear it first; when a key repeats, the last one wins.
std::optional<std::string> parseResultsJsonLine(std::string_view line, bool withQuestions, RunRecord &run)
{
    JsonCursor in(line);
    std::string_view key;
    std::optional<double> formatVersion;
    // "test" must be present even if null, while "format" must be a number; other members are
    // optional.
    bool haveTest = false;
    bool ok = forEachMember(in, key, N_("not a JSON object"), [&] {
        if (is(key, "format"))
            return readNumber(in, formatVersion);
        // The comma operator records that the key was seen before the value is read, so "test":
        // null counts as present.
        if (is(key, "test"))
            return haveTest = true, readText(in, run.test, N_("test: a text expected"));
        if (is(key, "id"))
            return readText(in, run.id, N_("id: a text expected"));
        if (is(key, "package"))
            return readText(in, run.package, N_("package: a text expected"));
        if (is(key, "host"))
            return readText(in, run.host, N_("host: a text expected"));
        if (is(key, "name"))
            return readText(in, run.name, N_("name: a text expected"));
        if (is(key, "other_caption"))
            return readText(in, run.otherCaption, N_("other_caption: a text expected"));
        if (is(key, "other"))
            return readText(in, run.other, N_("other: a text expected"));
        if (is(key, "started"))
            return readText(in, run.started, N_("started: a text expected"));
        if (is(key, "finished"))
            return readText(in, run.finished, N_("finished: a text expected"));
        if (is(key, "duration_s"))
            return readNumber(in, run.durationSeconds);
        if (is(key, jsonl::run::points))
            return readNumber(in, run.points);
        if (is(key, jsonl::run::maxPoints))
            return readNumber(in, run.maxPoints);
        if (is(key, jsonl::run::interrupted))
            return readBool(in, run.interrupted);
        if (is(key, jsonl::run::timedOut))
            return readBool(in, run.timedOut);
        // Each entry must be an object with "at" and a non-negative "gap_s"; any other member of
        // an entry is skipped.
        if (is(key, "resumed")) {
            run.resumed.clear();
            if (in.isNull())
                return true;
            if (!in.take('['))
                return in.fail(_("resumed: a list expected"));
            if (in.take(']'))
                return true;
            do {
                Resumption &r = run.resumed.emplace_back();
                bool haveAt = false;
                bool haveGap = false;
                // The same key view is reused for the inner object; the outer loop has already
                // used its key by then.
                if (!forEachMember(in, key, _("resumed: an object expected"), [&] {
                        if (is(key, "at"))
                            return haveAt = true, readText(in, r.at, _("resumed: at: a text expected"));
                        if (is(key, "gap_s")) {
                            std::optional<double> gap;
                            if (!readNumber(in, gap))
                                return false;
                            if (!gap || *gap < 0)
                                return in.fail(_("resumed: gap_s: not a number of seconds"));
                            haveGap = true;
                            r.gapSeconds = *gap;
                            return true;
                        }
                        return in.skip();
                    }))
                    return false;
                if (!haveAt || !haveGap)
                    return in.fail(_("resumed: an entry without at or gap_s"));
            } while (in.take(','));
            return in.take(']') || in.fail(_("resumed: a damaged list"));
        }
        // Without withQuestions the list goes to skip() below, which still checks it but does not
        // keep it, and hasQuestions stays false.
        if (is(key, "questions") && withQuestions) {
            run.questions.clear();
            run.chosen.clear();
            run.hasQuestions = true;
            if (in.isNull())
                return true;
            if (!in.take('['))
                return in.fail(_("questions: a list expected"));
            if (in.take(']'))
                return true;
            do {
                if (!readQuestion(in, key, run))
                    return false;
            } while (in.take(','));
            return in.take(']') || in.fail(_("questions: a damaged list"));
        }
        return in.skip();
    });
    // Trailing white space is allowed; any other byte after the object refuses the line.
    if (ok && !in.atEnd())
        ok = in.fail(_("text after the object"));
    // Every branch is meant to set a message through fail(); the general text covers a failure
    // that did not.
    if (!ok)
        return in.error.empty() ? std::string(_("damaged JSON")) : in.error;
    // The version is checked after the whole line has been read, so a syntax error is reported
    // before a missing or unknown format.
    if (!formatVersion)
        return format(_("no field \"%s\""), std::string(jsonl::run::format).c_str());
    // Only an exact numeric match is accepted; 1.5 or 2 is refused with its number written by
    // jsonNumber.
    if (*formatVersion != jsonl::kFormatVersion)
        return format(_("format %s is unknown to this version of quizpack (it reads format 1)"),
                      jsonNumber(*formatVersion).c_str());
    if (!haveTest)
        return format(_("no field \"%s\""), std::string(jsonl::run::test).c_str());
    // An unparseable start time keeps the text but leaves startedEpoch empty, and sortByStart then
    // puts the run first.
    if (!run.started.empty())
        run.startedEpoch = parseIsoTime(run.started);
    return std::nullopt;
}

namespace {

// Splits a stream of bytes into lines (LF; a CR before it is dropped). A line longer than
// kMaxResultsLine is passed as too long, without its bytes, and only once.
class LineSplitter
{
public:
    using LineFn = std::function<void(std::string_view line, std::size_t number, bool tooLong)>;
    // The function receives each line with its 1-based number; a view handed to it is valid only
    // during the call.
    explicit LineSplitter(LineFn fn) : m_fn(std::move(fn)) {}

    // Bytes may arrive in chunks of any size; a line split across chunks is put together in
    // m_pending.
    void feed(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const auto *lf = static_cast<const char *>(std::memchr(bytes.data(), '\n', bytes.size()));
            const std::size_t n = lf ? static_cast<std::size_t>(lf - bytes.data()) : bytes.size();
            // The fast path hands out a view into the caller's bytes when a whole line lies in
            // this chunk, with no copy.
            if (lf && m_pending.empty() && !m_tooLong) {
                emit(bytes.substr(0, n));
            } else {
                if (!m_tooLong) {
                    // The limit has one extra byte so that the CR of a CRLF line of exactly
                    // kMaxResultsLine bytes still fits.
                    if (m_pending.size() + n > kMaxResultsLine + 1) {
                        m_tooLong = true;
                        // Assigning a new string frees the large buffer, unlike clear(); the rest
                        // of the line up to its LF is then dropped unread.
                        m_pending = std::string();
                    } else {
                        m_pending.append(bytes.data(), n);
                    }
                }
                // A long line is counted and reported once, at its LF, without any bytes;
                // numbering goes on, so later lines keep their true numbers.
                if (lf) {
                    if (m_tooLong)
                        m_fn({}, ++m_number, true);
                    else
                        emit(m_pending);
                    // The state is reset for the next line whether or not this one was too long.
                    m_tooLong = false;
                    m_pending.clear();
                }
            }
            if (!lf)
                return;
            // The LF itself is dropped; the loop then looks for the next line in the same chunk.
            bytes.remove_prefix(n + 1);
        }
    }
    void finish()
    {
        // A final line without an LF is still passed on; an empty remainder after a last LF is
        // not, so a file ending in LF has no extra empty line.
        if (m_tooLong)
            m_fn({}, ++m_number, true);
        else if (!m_pending.empty())
            emit(m_pending);
        m_pending.clear();
        m_tooLong = false;
    }

private:
    void emit(std::string_view line)
    {
        // Catches lines that came through the fast path, which skips the length check made while
        // gathering; exactly kMaxResultsLine + 1 bytes passes only when the last one is a CR.
        if (line.size() > kMaxResultsLine + 1 || (line.size() == kMaxResultsLine + 1 && line.back() != '\r')) {
            m_fn({}, ++m_number, true);
            return;
        }
        // Only one CR before the LF is dropped; a CR elsewhere stays in the line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_fn(line, ++m_number, false);
    }

    LineFn m_fn;
    std::string m_pending;
    // Counts every line, including empty and too-long ones, so numbers match the file.
    std::size_t m_number = 0;
    bool m_tooLong = false;
};

} // namespace
namespace {

// Gives "file:line", the form in which problems and RunRecord::source name a place.
std::string withLine(const std::string &file, std::size_t line)
{
    return file + ":" + std::to_string(line);
}

// Format characters (U+202E and the like) draw nothing, but reorder or hide a name where the
// table or the report shows it: the texts of a run are read without them.
void dropFormatCharacters(RunRecord &run)
{
    for (std::string *s : {&run.test, &run.name, &run.otherCaption, &run.other, &run.host, &run.package}) {
        // A field made only of ASCII bytes is left as it is, without the call; started, finished,
        // id and source are not filtered.
        const bool plain = std::all_of(s->begin(), s->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!plain)
            *s = quizrun::withoutFormatCharacters(*s);
    }
}

// A line that holds several JSON objects one right after the other ("{...}{...}", blanks between
// allowed): the objects, found by their braces outside texts. Anything else gives nothing.
std::vector<std::string_view> gluedRecords(std::string_view line)
{
    // Tracks depth by counting both braces and brackets, and skips text so that a brace inside
    // quotes does not count. For {"a":1} {"b":"}"} this gives two parts.
    std::vector<std::string_view> parts;
    std::size_t depth = 0, start = 0;
    bool inText = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inText) {
            // A backslash skips the next byte, so an escaped quote does not end the text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
            continue;
        }
        // Between objects only blanks may appear; any other byte, a closing brace included, means
        // the line is not glued records, so depth never goes below zero.
        if (depth == 0) {
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            if (c != '{')
                return {};
            start = i;
        }
        if (c == '"') {
            inText = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // A part ends when depth returns to zero. Whether the brackets match in kind is left
            // to the parse of each part.
            if (--depth == 0)
                parts.push_back(line.substr(start, i + 1 - start));
        }
    }
    // An object cut off at the end of the line makes the whole split fail, so the line is reported
    // as damaged as a whole.
    if (depth != 0 || inText)
        return {};
    return parts;
}

class JsonlReader
{
public:
    // The sinks are kept by reference and must outlive the reader.
    JsonlReader(std::string file, bool withQuestions, const RunSink &onRun, const ProblemSink &onProblem)
        : m_file(std::move(file)), m_withQuestions(withQuestions), m_onRun(onRun), m_onProblem(onProblem)
    {
    }
    void line(std::string_view text, std::size_t number, bool tooLong)
    {
        // A too-long line is reported and no run comes from it.
        if (tooLong) {
            m_onProblem(withLine(m_file, number) + ": " + _("a line longer than 1 MiB is not read"));
            return;
        }
        // Blank lines are skipped without a problem being reported.
        if (text.find_first_not_of(" \t\r") == std::string_view::npos)
            return;
        m_run.clear();
        // The runs are moved on: keep room for as many questions as the last one held.
        m_run.questions.reserve(m_lastQuestions);
        // questions.size() is taken even after a failed parse, so the next reserve follows the
        // last line that was read, whether or not it was valid.
        auto error = parseResultsJsonLine(text, m_withQuestions, m_run);
        m_lastQuestions = m_run.questions.size();
        if (!error) {
            m_run.source = withLine(m_file, number);
            dropFormatCharacters(m_run);
            m_onRun(m_run);
            return;
        }
        // Records glued together where a line end was missing ("}{"): each is read on its own.
        const auto parts = gluedRecords(text);
        // With one part or none, the line was not glued objects, so the first parse's error is
        // reported.
        if (parts.size() < 2) {
            m_onProblem(withLine(m_file, number) + ": " + format(_("damaged line skipped (%s)"), error->c_str()));
            return;
        }
        m_onProblem(withLine(m_file, number) +
                    ": " + format(_("%zu records on one line (a line end is missing); each is read on its own"),
                                  parts.size()));
        // Each part is parsed with a freshly cleared record and all of them share the line's
        // source. A bad part is reported with its 1-based number and does not stop the rest.
        for (std::size_t k = 0; k < parts.size(); ++k) {
            m_run.clear();
            if (auto partError = parseResultsJsonLine(parts[k], m_withQuestions, m_run)) {
                m_onProblem(withLine(m_file, number) + ": " +
                            format(_("damaged record %zu of the line skipped (%s)"), k + 1, partError->c_str()));
                continue;
            }
            m_run.source = withLine(m_file, number);
            dropFormatCharacters(m_run);
            m_onRun(m_run);
        }
    }

private:
    std::string m_file;
    bool m_withQuestions;
    // onRun receives m_run by non-const reference; a sink may move from it, which is why each line
    // starts with clear() and reserve().
    const RunSink &m_onRun;
    const ProblemSink &m_onProblem;
    RunRecord m_run;
    std::size_t m_lastQuestions = 0;
};

// Used for the fixed Windows-1251 captions, which are compared as raw bytes before any conversion.
bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Blocks of Results.txt: five lines "caption - value" (the captions of the first, second, fourth
// and fifth line are fixed; the third is the test's own) and an empty line.
class TxtReader
{
public:
    // Lines go through line() in file order, and finish() must follow the last line to report a
    // trailing incomplete block or junk.
    TxtReader(std::string file, const RunSink &onRun, const ProblemSink &onProblem)
        : m_file(std::move(file)), m_onRun(onRun), m_onProblem(onProblem)
    {
    }
    void line(std::string_view text, std::size_t number, bool tooLong)
    {
        // A block starts only on a line with the fixed first caption; a too-long line can never
        // start one.
        const bool start = !tooLong && startsWith(text, testPrefix());
        // While a block is open, each further non-empty line that is not a new start is added to
        // it; the fifth closes and reads the block.
        if (!m_lines.empty()) {
            if (!start && !tooLong && !text.empty()) {
                m_lines.emplace_back(text);
                if (m_lines.size() == 5) {
                    block();
                    m_lines.clear();
                }
                return;
            }
            // A new start, a blank line or a too-long line cuts the open block short; it is
            // reported, and the line is then handled below as if no block were open.
            incomplete();
        }
        // A start first reports any junk waiting before it, so problems stay in line order.
        if (start) {
            flushJunk();
            m_lines.emplace_back(text);
            m_first = number;
        } else if (text.empty() && !tooLong) {
            flushJunk();
        } else if (m_junk == 0) {
            m_junk = number;
        }
    }
    void finish()
    {
        if (!m_lines.empty())
            incomplete();
        flushJunk();
    }

private:
    static const std::string &testPrefix()
    {
        // Built once and kept as Windows-1251 bytes, because the file's lines are compared before
        // any conversion.
        static const std::string p = quizrun::cp1251Text("Название теста: - ");
        return p;
    }
    void incomplete()
    {
        // The count is 1 to 4, because a block of five lines has already been read by block().
        m_onProblem(withLine(m_file, m_first) + ": " +
                    format(P_("incomplete result block (%llu line of 5) skipped",
                              "incomplete result block (%llu lines of 5) skipped", m_lines.size()),
                           static_cast<unsigned long long>(m_lines.size())));
        m_lines.clear();
    }
    void flushJunk()
    {
        // A single message covers the whole run of junk lines.
        if (m_junk != 0)
            m_onProblem(withLine(m_file, m_junk) + ": " + _("lines outside a result block skipped"));
        m_junk = 0;
    }
    void block()
    {
        static const std::string name = quizrun::cp1251Text("ФИО тестируемого - ");
        static const std::string duration = quizrun::cp1251Text("Время тестирования: - ");
        static const std::string points = quizrun::cp1251Text("Результирующая оценка: - ");
        auto bad = [&](std::size_t index, const char *why) {
            m_onProblem(withLine(m_file, m_first + index) + ": " + format(_("damaged result block skipped (%s)"), why));
        };
        // Each check reports the line that failed: m_first plus its index within the block.
        if (!startsWith(m_lines[1], name))
            return bad(1, _("expected the line “ФИО тестируемого - …”"));
        // The first " - " splits the third line, so a caption holding " - " cannot be told apart
        // from the value.
        const std::size_t dash = m_lines[2].find(" - ");
        if (dash == std::string::npos)
            return bad(2, _("expected a line “caption - value”"));
        if (!startsWith(m_lines[3], duration))
            return bad(3, _("expected the line “Время тестирования: - …”"));
        // The duration and the points are parsed before any field is set, so a bad block leaves no
        // partial run.
        const auto seconds = parseDurationText(std::string_view(m_lines[3]).substr(duration.size()));
        if (!seconds)
            return bad(3, _("the time is not readable"));
        if (!startsWith(m_lines[4], points))
            return bad(4, _("expected the line “Результирующая оценка: - …”"));
        const auto value = parsePointsText(std::string_view(m_lines[4]).substr(points.size()));
        if (!value)
            return bad(4, _("the points are not readable"));
        // Only the fields Results.txt holds are set; started, host, package, questions and the
        // flags stay empty.
        m_run.clear();
        m_run.test = quizrun::cp1251ToUtf8(std::string_view(m_lines[0]).substr(testPrefix().size()));
        m_run.name = quizrun::cp1251ToUtf8(std::string_view(m_lines[1]).substr(name.size()));
        // The caption and value are converted to UTF-8 only after the split, which works on the
        // raw bytes.
        m_run.otherCaption = quizrun::cp1251ToUtf8(std::string_view(m_lines[2]).substr(0, dash));
        m_run.other = quizrun::cp1251ToUtf8(std::string_view(m_lines[2]).substr(dash + 3));
        m_run.durationSeconds = *seconds;
        m_run.points = *value;
        m_run.source = withLine(m_file, m_first);
        dropFormatCharacters(m_run);
        m_onRun(m_run);
    }

    std::string m_file;
    const RunSink &m_onRun;
    const ProblemSink &m_onProblem;
    // Lines of the open block as raw bytes; the views the splitter passes would not outlive the
    // call.
    std::vector<std::string> m_lines;
    // m_first is the first line of the open block; m_junk is the first line of a pending run of
    // junk, or 0.
    std::size_t m_first = 0, m_junk = 0;
    RunRecord m_run;
};

// A whole non-negative decimal number of at most 9 digits.
std::optional<int> smallNumber(std::string_view s)
{
    // Nine digits are at most 999999999, which fits in an int, so the loop cannot overflow; a sign
    // or any other byte refuses the text.
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

// The same reading as loadJsonl over bytes already in memory, on the calling thread.
void readResultsJsonl(std::string_view bytes, const std::string &file, bool withQuestions, const RunSink &onRun,
                      const ProblemSink &onProblem)
{
    JsonlReader reader(file, withQuestions, onRun, onProblem);
    LineSplitter lines([&](std::string_view l, std::size_t n, bool tooLong) { reader.line(l, n, tooLong); });
    lines.feed(bytes);
    lines.finish();
}

void readResultsTxt(std::string_view bytes, const std::string &file, const RunSink &onRun, const ProblemSink &onProblem)
{
    TxtReader reader(file, onRun, onProblem);
    LineSplitter lines([&](std::string_view l, std::size_t n, bool tooLong) { reader.line(l, n, tooLong); });
    lines.feed(bytes);
    lines.finish();
    // reader.finish() must come after lines.finish(), so that a last line without an LF reaches
    // the reader before the open block is judged incomplete.
    reader.finish();
}

// Reads "N сек" or "M мин S сек" as seconds. In the first form any number of up to nine digits is
// accepted, so "75 сек" is 75. In the second, seconds must be 0 to 59, so "2 мин 5 сек" is 125.
std::optional<int> parseDurationText(std::string_view cp1251)
{
    // The text is converted to UTF-8 first, so the suffixes below are matched as UTF-8 literals.
    const std::string text = quizrun::cp1251ToUtf8(cp1251);
    const std::string_view t(text);
    static constexpr std::string_view sec = " сек", min = " мин ";
    // The text must be longer than the suffix, so an empty number is refused here before
    // smallNumber sees it.
    if (t.size() <= sec.size() || t.substr(t.size() - sec.size()) != sec)
        return std::nullopt;
    const std::string_view body = t.substr(0, t.size() - sec.size());
    const std::size_t m = body.find(min);
    if (m == std::string_view::npos)
        return smallNumber(body);
    const auto minutes = smallNumber(body.substr(0, m));
    const auto seconds = smallNumber(body.substr(m + min.size()));
    if (!minutes || !seconds || *seconds > 59 || *minutes > 35791394)
        return std::nullopt;
    return *minutes * 60 + *seconds;
}

// Reads "N" followed by one of three fixed word forms after the first space, with an optional
// leading minus; "-3 балла" gives -3, while "-" alone or a second space is refused.
std::optional<int> parsePointsText(std::string_view cp1251)
{
    const std::string text = quizrun::cp1251ToUtf8(cp1251);
    std::string_view t(text);
    const std::size_t space = t.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view word = t.substr(space + 1);
    if (word != "балл" && word != "балла" && word != "баллов")
        return std::nullopt;
    std::string_view digits = t.substr(0, space);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    const auto v = smallNumber(digits);
    if (!v)
        return std::nullopt;
    return negative ? -*v : *v;
}

namespace {

// A text as Results.txt keeps it: Windows-1251 ('?' for what it cannot hold), line breaks and
// other control characters as spaces; returned in UTF-8 again.
std::string asKeptInTxt(std::string_view utf8)
{
    // Rebuilds what Results.txt would keep of a text so that it can be compared with a block read
    // back from that file.
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0xFFFD;
        std::size_t len = quizrun::decodeUtf8(utf8, i, cp);
        // An invalid byte counts as U+FFFD and passes through the same Windows-1251 mapping as any
        // other character.
        if (len == 0)
            len = 1, cp = 0xFFFD;
        // A CR followed by an LF is consumed as one unit, so "a\r\nb" turns into "a b", not "a
        // b".
        if (cp == U'\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            ++len;
        i += len;
        if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
            bytes.push_back(' ');
            continue;
        }
        const auto byte = quizrun::codePointToCp1251(cp);
        bytes.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    // Converting back to UTF-8 makes the result comparable with TxtReader's fields, which are
    // converted the same way.
    return quizrun::cp1251ToUtf8(bytes);
}

// What a run's Results.txt block and its Results.jsonl line have in common.
std::string blockKey(const RunRecord &run)
{
    // The \x1f separators are control bytes that asKeptInTxt turns into spaces and jsonNumber
    // never writes, so they cannot occur inside a field and no two splits of the fields give the
    // same key.
    std::string key = asKeptInTxt(run.test);
    key += '\x1f';
    key += asKeptInTxt(run.name);
    key += '\x1f';
    key += asKeptInTxt(run.other);
    key += '\x1f';
    // The duration is floored because parseDurationText yields whole seconds: 12.7 s in JSONL
    // gives "12", as the matching block does.
    key += run.durationSeconds ? jsonNumber(std::floor(*run.durationSeconds)) : std::string();
    key += '\x1f';
    key += run.points ? jsonNumber(*run.points) : std::string();
    return key;
}

// stat follows symbolic links, so a link to a folder counts as one.
bool isFolder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow the link, so a broken symbolic link still counts as present, and reading
// it then reports the problem.
bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Streams a file into a line splitter in chunks; false (reported) when it cannot be read.
bool streamFile(const std::string &path, const std::function<void(std::string_view)> &feed,
                const ProblemSink &onProblem)
{
    // Open failures are reported with the detail text from InputFile; nothing is read.
    auto file = InputFile::open(path);
    if (!file) {
        onProblem(file.error().detail);
        return false;
    }
    // One 4 MiB buffer is reused for every read; the splitter copies whatever it keeps, so the
    // buffer can be refilled.
    std::string buffer(4u << 20, '\0');
    while (true) {
        const ssize_t n = ::read(file->fd(), buffer.data(), buffer.size());
        // A read cut short by a signal is retried; any other error is reported with its system
        // message.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            onProblem(path + ": " + std::strerror(errno));
            return false;
        }
        if (n == 0)
            return true;
        feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// The lines of one piece of a file, parsed on a worker thread: the runs and problems they give, in
// the order of the lines. Lines that began in an earlier piece are copied; the others are views
// into the piece's own bytes.
struct ParsedPiece
{
    struct Line
    {
        std::string_view text;
        std::size_t number;
        bool tooLong;
    };
    std::unique_ptr<char[]> bytes; // not zeroed: read() fills what is used
    std::size_t size = 0;
    // A deque, because emplace_back there never moves existing strings, so views into earlier
    // copies stay valid.
    std::deque<std::string> spilled;
    // Views into bytes or spilled; the worker reads them and then empties the list.
    std::vector<Line> lines;
    std::vector<RunRecord> runs;
    std::vector<std::string> problems;
};

unsigned parseThreads()
{
    // hardware_concurrency may report 0; the clamp makes that 1 and caps the workers at 4.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
}

bool loadJsonl(const std::string &path, bool withQuestions, const RunSink &onRun, const ProblemSink &onProblem)
{
    // Lines are split here and parsed on worker threads, a piece at a time; the runs reach the sink
    // on this thread in the order of the file, while the next pieces are being parsed.
    auto file = InputFile::open(path);
    if (!file) {
        onProblem(file.error().detail);
        return false;
    }
    // At most this many pieces are parsed at once; launch() waits for the oldest before starting
    // another.
    const unsigned workers = parseThreads();
    std::deque<std::future<std::unique_ptr<ParsedPiece>>> inFlight;
    std::vector<std::unique_ptr<char[]>> spare; // buffers of pieces done, read into again
    auto drainOne = [&] {
        // get() blocks until the oldest piece is parsed; taking pieces from the front keeps file
        // order.
        std::unique_ptr<ParsedPiece> piece = inFlight.front().get();
        inFlight.pop_front();
        // The buffer is free to reuse here because the worker has dropped its line views and runs
        // hold their own strings.
        if (piece->bytes)
            spare.push_back(std::move(piece->bytes));
        // Problems before runs is the order of the lines only within a piece; each sink keeps its own order.
        for (const std::string &p : piece->problems)
            onProblem(p);
        for (RunRecord &run : piece->runs)
            onRun(run);
    };
    // path is copied so each worker owns it; each piece gets its own JsonlReader, and the sinks
    // only fill the piece, so workers share no state.
    auto parse = [path, withQuestions](std::unique_ptr<ParsedPiece> piece) {
        const RunSink keep = [&](RunRecord &run) { piece->runs.push_back(std::move(run)); };
        const ProblemSink note = [&](const std::string &p) { piece->problems.push_back(p); };
        JsonlReader reader(path, withQuestions, keep, note);
        for (const ParsedPiece::Line &l : piece->lines)
            reader.line(l.text, l.number, l.tooLong);
        piece->lines = {};
        return piece;
    };
    auto piece = std::make_unique<ParsedPiece>();
    LineSplitter lines([&](std::string_view l, std::size_t n, bool tooLong) {
        // The current piece's bytes outlive its parse, so lines inside them are kept as views.
        // Lines rebuilt in the splitter's pending buffer, which changes with the next feed, are
        // copied into spilled.
        const char *begin = piece->bytes.get(), *end = begin + piece->size;
        const bool inside = begin && l.data() >= begin && l.data() + l.size() <= end;
        if (!inside && !l.empty())
            l = piece->spilled.emplace_back(l);
        piece->lines.push_back({l, n, tooLong});
    });
    // Hands the current piece, with the lines of its bytes, to a worker and starts a new empty
    // piece for the next read.
    auto launch = [&] {
        if (inFlight.size() >= workers)
            drainOne();
        inFlight.push_back(std::async(std::launch::async, parse, std::move(piece)));
        piece = std::make_unique<ParsedPiece>();
    };
    bool ok = true;
    constexpr std::size_t kPiece = 4u << 20;
    while (true) {
        // A buffer from a piece already drained is used before a new one is allocated, so memory
        // stays near workers + 1 buffers.
        if (!piece->bytes && !spare.empty()) {
            piece->bytes = std::move(spare.back());
            spare.pop_back();
        } else if (!piece->bytes) {
            piece->bytes.reset(new char[kPiece]);
        }
        // On EINTR the loop retries into the same buffer, since piece->bytes is already set.
        const ssize_t n = ::read(file->fd(), piece->bytes.get(), kPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            onProblem(path + ": " + std::strerror(errno));
            ok = false;
            break;
        }
        // At the end of the file the fresh buffer holds nothing; it stays with the last piece.
        if (n == 0)
            break;
        piece->size = static_cast<std::size_t>(n);
        lines.feed(std::string_view(piece->bytes.get(), piece->size));
        launch();
    }
    // A size of 0 makes the check in the splitter callback false for any non-empty line, so the
    // pending last line is copied into spilled.
    piece->size = 0;
    lines.finish();
    // The last piece is launched even with no lines; a read error stops reading, but the lines
    // already seen are still parsed and passed on.
    launch();
    while (!inFlight.empty())
        drainOne();
    // false only when a read failed; damaged lines are problems and do not change the result.
    return ok;
}

bool loadTxt(const std::string &path, const RunSink &onRun, const ProblemSink &onProblem)
{
    TxtReader reader(path, onRun, onProblem);
    LineSplitter lines([&](std::string_view l, std::size_t n, bool tooLong) { reader.line(l, n, tooLong); });
    const bool ok = streamFile(
        path, [&](std::string_view b) { lines.feed(b); }, onProblem);
    // Both finish calls run even after a read error, so runs already read are passed on and an
    // open block is reported.
    lines.finish();
    reader.finish();
    return ok;
}

// Results.jsonl by its name, else by its first byte that is not white space: '{'.
bool looksLikeJsonl(const std::string &path)
{
    // The name is judged first, case-sensitively; only a name with neither ending is looked into.
    const std::size_t slash = path.rfind('/');
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.size() >= 6 && base.compare(base.size() - 6, 6, ".jsonl") == 0)
        return true;
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".txt") == 0)
        return false;
    auto file = InputFile::open(path);
    if (!file)
        return false;
    char head[256];
    // Only the first 256 bytes are looked at; a file that cannot be read, or whose first 256 bytes
    // are all white space, is treated as Results.txt.
    const ssize_t n = ::pread(file->fd(), head, sizeof head, 0);
    for (ssize_t i = 0; i < n; ++i) {
        if (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')
            continue;
        return head[i] == '{';
    }
    return false;
}

} // namespace

// Every path is read even after one fails; the result is false if any of them failed.
bool loadResults(const std::vector<std::string> &paths, const LoadOptions &options, const RunSink &onRun,
                 const ProblemSink &onProblem)
{
    bool ok = true;
    for (std::string path : paths) {
        if (isFolder(path)) {
            // Trailing slashes are trimmed for the messages, but a lone "/" is kept.
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            const std::string jsonl = path + "/Results.jsonl", txt = path + "/Results.txt";
            const bool haveJsonl = exists(jsonl), haveTxt = exists(txt);
            if (!haveJsonl && !haveTxt) {
                onProblem(path + ": " + _("the folder holds neither Results.jsonl nor Results.txt"));
                ok = false;
                continue;
            }
            if (!haveJsonl && !options.readTxt) {
                onProblem(txt + ": " +
                          _("Results.txt holds no answers to questions; the analysis needs Results.jsonl"));
                ok = false;
                continue;
            }
            // Counts of blockKey per JSONL run, used as a multiset: each JSONL run cancels at most
            // one matching Results.txt block.
            std::unordered_map<std::string, std::size_t> recorded;
            if (haveJsonl) {
                const bool keep = haveTxt && options.readTxt;
                // The call comes before `&& ok`, so it runs even after an earlier failure.
                ok = loadJsonl(
                         jsonl, options.withQuestions,
                         [&](RunRecord &run) {
                             // Keys are built only when Results.txt will be read too, since
                             // otherwise nothing is matched against them.
                             if (keep)
                                 ++recorded[blockKey(run)];
                             onRun(run);
                         },
                         onProblem) &&
                     ok;
            }
            if (haveTxt && options.readTxt) {
                // Blocks written together with a line of Results.jsonl are that run again.
                ok = loadTxt(
                         txt,
                         [&](RunRecord &run) {
                             auto it = haveJsonl ? recorded.find(blockKey(run)) : recorded.end();
                             // Two identical JSONL runs against three matching blocks drop two
                             // blocks and pass the third on.
                             if (it != recorded.end() && it->second > 0) {
                                 --it->second;
                                 return;
                             }
                             onRun(run);
                         },
                         onProblem) &&
                     ok;
            }
        } else if (looksLikeJsonl(path)) {
            ok = loadJsonl(path, options.withQuestions, onRun, onProblem) && ok;
        } else if (!options.readTxt) {
            onProblem(path + ": " + _("Results.txt holds no answers to questions; the analysis needs Results.jsonl"));
            ok = false;
        } else {
            ok = loadTxt(path, onRun, onProblem) && ok;
        }
    }
    return ok;
}

void sortByStart(std::vector<RunRecord> &runs)
{
    // A stable sort keeps file order among equal times. Runs without a parsed start come first: a
    // is before b only when a lacks a time and b has one.
    std::stable_sort(runs.begin(), runs.end(), [](const RunRecord &a, const RunRecord &b) {
        if (!a.startedEpoch || !b.startedEpoch)
            return !a.startedEpoch && b.startedEpoch;
        return *a.startedEpoch < *b.startedEpoch;
    });
}

std::string jsonNumber(double value)
{
    // NaN and infinities become null, which JSON can hold where the number cannot be written.
    if (!std::isfinite(value))
        return "null";
    // Whole values below 1e15 print without a fraction or an exponent, so 3.0 gives "3" and -0.0
    // gives "0". Others take the shortest form that reads back the same value, so 2.5 gives "2.5".
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", value);
        return std::string(buf) == "-0" ? "0" : buf;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

void appendJsonString(std::string &out, std::string_view text)
{
    out += quizrun::jsonString(text);
}

namespace {

void appendCsvField(std::string &out, std::string_view field)
{
    // A field is quoted only when it holds a comma, a quote or a line break; inside the quotes
    // each quote is doubled, so a"b becomes "a""b".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Whether a spreadsheet would take a cell that starts with cp for a formula: = + - @ and their
// full-width forms.
bool formulaStart(char32_t cp)
{
    return cp == '=' || cp == '+' || cp == '-' || cp == '@' || cp == 0xFF1D || cp == 0xFF0B || cp == 0xFF0D ||
           cp == 0xFF20;
}

// What a spreadsheet may skip before a formula: blanks, line ends, controls, no-break and other
// spaces, and format characters (the byte-order mark among them).
bool skippedBeforeFormula(char32_t cp)
{
    return cp <= 0x20 || cp == 0x7F || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 ||
           quizrun::isFormatCharacter(cp);
}

// A text from a file as a CSV field: valid UTF-8, and behind an apostrophe when a spreadsheet
// would take it for a formula: = + - @ (or a full-width one) first, or after leading blanks,
// line ends, no-break spaces or a byte-order mark; a tab or CR first too.
void appendCsvText(std::string &out, std::string_view text)
{
    // The first loop looks at the leading code points only. It stops at the first invalid byte
    // without adding an apostrophe, stops with one at a formula start, and stops without one at
    // the first character that is not skippable.
    std::string clean;
    clean.reserve(text.size() + 1);
    bool inert = false;
    for (std::size_t i = 0; i < text.size() && !inert;) {
        char32_t cp = 0;
        const std::size_t len = utf8Length(text, i);
        if (len == 0)
            break;
        quizrun::decodeUtf8(text, i, cp);
        // A tab or CR counts only as the very first character; later blanks are skipped by
        // skippedBeforeFormula. So " =1" becomes "' =1" and "a=1" is left as it is.
        if (formulaStart(cp) || (i == 0 && (cp == '\t' || cp == '\r'))) {
            clean += '\'';
            break;
        }
        inert = !skippedBeforeFormula(cp);
        i += len;
    }
    // The whole text is then copied with each invalid byte turned into U+FFFD, so the apostrophe
    // comes before the unchanged text.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8Length(text, i);
        if (len == 0) {
            clean += "\xEF\xBF\xBD";
            ++i;
        } else {
            clean.append(text.substr(i, len));
            i += len;
        }
    }
    appendCsvField(out, clean);
}

// An absent value is an empty cell, not "null" as in JSON.
std::string optionalNumber(const std::optional<double> &v)
{
    return v ? jsonNumber(*v) : std::string();
}

std::string optionalBool(const std::optional<bool> &v)
{
    return v ? (*v ? "true" : "false") : "";
}

} // namespace

// For each test, in the order its first run appears, the question files its runs asked. They are
// deduplicated and sorted, led by the package's order when options.texts belongs to that test.
std::vector<std::pair<std::string, std::vector<std::string>>> questionColumns(const std::vector<RunRecord> &runs,
                                                                             const TableOptions &options)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    std::unordered_map<std::string, std::size_t> testIndex;
    std::vector<std::vector<std::string>> files; // per test: every file met, sorted afterwards
    // Per test, the files already met, so each file is added to the list once.
    std::vector<std::unordered_map<std::string, bool>> seen;
    for (const RunRecord &r : runs) {
        auto [it, fresh] = testIndex.try_emplace(r.test, out.size());
        if (fresh) {
            out.emplace_back(r.test, std::vector<std::string>());
            files.emplace_back();
            seen.emplace_back();
        }
        for (const AskedQuestion &q : r.questions)
            if (seen[it->second].try_emplace(q.file, true).second)
                files[it->second].push_back(q.file);
    }
    for (std::size_t t = 0; t < out.size(); ++t) {
        std::vector<std::string> &names = files[t];
        std::sort(names.begin(), names.end());
        std::vector<std::string> columns;
        // Package texts apply only to the test named by options.textsFor.
        const TestTexts *texts = options.texts && out[t].first == options.textsFor ? options.texts : nullptr;
        if (texts) {
            for (const QuestionText &q : texts->questions) {
                // The package's own number; files the runs name in another letter case keep theirs.
                std::string name = q.file;
                // When texts->find maps one of the runs' files to this question, that spelling is
                // used, so the column matches the runs' file names.
                for (const std::string &f : names)
                    if (texts->find(f) == &q)
                        name = f;
                columns.push_back(name);
            }
        }
        // Files the package does not know follow in sorted order; without texts every column is
        // one of these.
        for (const std::string &f : names)
            if (!texts || !texts->find(f))
                columns.push_back(f);
        out[t].second = std::move(columns);
    }
    return out;
}

namespace {

struct Column
{
    const char *key;
    const char *label;
};

// The order here is the CSV column order, and resultsCsv writes each row's cells in the same
// order. Labels are marked with N_ and translated when the header is written.
const Column kColumns[] = {
    {"test", N_("Test")},
    {"name", N_("Name")},
    {"other_caption", N_("Second line's caption")},
    {"other", N_("Second line")},
    {"started", N_("Started")},
    {"duration_s", N_("Duration, s")},
    {"points", N_("Points")},
    {"max_points", N_("Highest possible points")},
    {"interrupted", N_("Interrupted")},
    {"timed_out", N_("Out of time")},
    {"host", N_("Computer")},
    {"source", N_("Source")},
};

// Per run: the grade of each numbered question as a table cell.
class WideCells
{
public:
    // Without options.wide there are no columns, so the tables get no grade cells. Each test
    // numbers its own files, so the same column number can name different questions in different
    // tests.
    WideCells(const std::vector<RunRecord> &runs, const TableOptions &options)
    {
        if (!options.wide)
            return;
        for (auto &[test, files] : questionColumns(runs, options)) {
            auto &numbers = m_numbers[test];
            for (std::size_t i = 0; i < files.size(); ++i)
                numbers.emplace(files[i], i);
            // Every row gets the widest test's count of cells; a test with fewer questions leaves
            // its last cells empty.
            m_columns = std::max(m_columns, files.size());
        }
    }
    std::size_t columns() const { return m_columns; }
    // Cells of one run: a grade, "0" when asked and not answered, empty when not asked.
    std::vector<std::optional<double>> of(const RunRecord &r) const
    {
        std::vector<std::optional<double>> cells(m_columns);
        const auto test = m_numbers.find(r.test);
        if (test == m_numbers.end())
            return cells;
        for (const AskedQuestion &q : r.questions) {
            // An Unreadable question leaves its cell empty, as if it had not been asked.
            if (q.outcome == QuestionOutcome::Unreadable)
                continue;
            // A file the numbering does not know leaves no cell; a file asked twice in one run
            // keeps the later grade.
            if (const auto n = test->second.find(q.file); n != test->second.end())
                cells[n->second] = q.grade.value_or(0.0);
        }
        return cells;
    }

private:
    std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> m_numbers;
    std::size_t m_columns = 0;
};

std::optional<std::size_t> markOf(const RunRecord &r, const TableOptions &options)
{
    // A run without points gets no mark, and neither does any run when no marks are given.
    if (!options.marks || options.marks->empty() || !r.points)
        return std::nullopt;
    std::optional<double> max = r.maxPoints;
    // The record's own maximum comes first; the package's maxMark fills in only for the test the
    // texts belong to.
    if (!max && options.texts && r.test == options.textsFor)
        max = options.texts->maxMark;
    return options.marks->of(*r.points, max);
}

} // namespace

std::string resultsCsv(const std::vector<RunRecord> &runs, const TableOptions &options)
{
    std::string out = "\xEF\xBB\xBF";
    for (const Column &c : kColumns) {
        // Compares pointers, not texts, to find the first column, so no comma is written before
        // it.
        if (c.key != kColumns[0].key)
            out += ',';
        // options.keys writes the stable field names instead of translated labels, for files read
        // by programs.
        if (options.keys)
            out += c.key;
        else
            appendCsvText(out, _(c.label));
    }
    const bool withMarks = options.marks && !options.marks->empty();
    if (withMarks) {
        out += ',';
        if (options.keys)
            out += "mark";
        else
            appendCsvText(out, _("Mark"));
    }
    const WideCells wide(runs, options);
    for (std::size_t i = 0; i < wide.columns(); ++i) {
        out += ',';
        if (options.keys)
            out += "q" + std::to_string(i + 1);
        else
            appendCsvText(out, format(_("Question %zu"), i + 1));
    }
    out += "\r\n";
    // Only a size estimate per row, to limit reallocations; the string still grows as needed.
    out.reserve(out.size() + runs.size() * (160 + 4 * wide.columns()));
    for (const RunRecord &r : runs) {
        appendCsvText(out, r.test);
        out += ',';
        appendCsvText(out, r.name);
        out += ',';
        appendCsvText(out, r.otherCaption);
        out += ',';
        appendCsvText(out, r.other);
        out += ',';
        appendCsvText(out, r.started);
        out += ',';
        // Numbers and flags are written without appendCsvText; an absent value leaves the cell
        // empty.
        out += optionalNumber(r.durationSeconds);
        out += ',';
        out += optionalNumber(r.points);
        out += ',';
        out += optionalNumber(r.maxPoints);
        out += ',';
        out += optionalBool(r.interrupted);
        out += ',';
        out += optionalBool(r.timedOut);
        out += ',';
        appendCsvText(out, r.host);
        out += ',';
        appendCsvText(out, r.source);
        if (withMarks) {
            out += ',';
            // The mark cell stays empty when markOf gives no mark, so the row keeps its column
            // count.
            if (const auto m = markOf(r, options))
                appendCsvText(out, options.marks->labels[*m]);
        }
        if (wide.columns() > 0)
            for (const auto &cell : wide.of(r)) {
                out += ',';
                out += optionalNumber(cell);
            }
        out += "\r\n";
    }
    return out;
}

std::string resultsJson(const std::vector<RunRecord> &runs, const TableOptions &options)
{
    std::string out = "[";
    out.reserve(runs.size() * 260 + 4);
    // Writes a key and a string value; with emptyIsNull an empty text is written as null, which is
    // used for started, host and mark.
    auto text = [&](const char *key, const std::string &value, bool emptyIsNull) {
        out += '"';
        out += key;
        out += "\":";
        if (emptyIsNull && value.empty())
            out += "null";
        else
            appendJsonString(out, value);
    };
    // The number and boolean helpers write their own leading comma, while text() does not; the
    // caller adds one before each text() call.
    auto number = [&](const char *key, const std::optional<double> &v) {
        out += ",\"";
        out += key;
        out += "\":";
        out += v ? jsonNumber(*v) : "null";
    };
    auto boolean = [&](const char *key, const std::optional<bool> &v) {
        out += ",\"";
        out += key;
        out += "\":";
        out += v ? (*v ? "true" : "false") : "null";
    };
    const bool withMarks = options.marks && !options.marks->empty();
    const WideCells wide(runs, options);
    bool first = true;
    for (const RunRecord &r : runs) {
        // Each object starts on its own line; an empty list of runs gives "[]" followed by a line
        // end.
        out += first ? "\n{" : ",\n{";
        first = false;
        text("test", r.test, false);
        out += ',';
        text("name", r.name, false);
        out += ',';
        text("other_caption", r.otherCaption, false);
        out += ',';
        text("other", r.other, false);
        out += ',';
        text("started", r.started, true);
        number("duration_s", r.durationSeconds);
        number("points", r.points);
        number("max_points", r.maxPoints);
        boolean("interrupted", r.interrupted);
        boolean("timed_out", r.timedOut);
        out += ',';
        text("host", r.host, true);
        out += ',';
        text("source", r.source, false);
        if (withMarks) {
            out += ',';
            const auto m = markOf(r, options);
            text("mark", m ? options.marks->labels[*m] : std::string(), true);
        }
        if (wide.columns() > 0) {
            // grades has one entry per wide column, null where the run did not ask that question
            // or its outcome was Unreadable.
            out += ",\"grades\":[";
            bool firstCell = true;
            for (const auto &cell : wide.of(r)) {
                out += firstCell ? "" : ",";
                firstCell = false;
                out += cell ? jsonNumber(*cell) : "null";
            }
            out += ']';
        }
        out += '}';
    }
    out += runs.empty() ? "]\n" : "\n]\n";
    return out;
}

} // namespace quizpack
