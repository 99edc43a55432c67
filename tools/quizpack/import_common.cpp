/*
 * Turns what the GIFT, Aiken and Moodle XML readers produce into a test package, and holds the
 * text helpers those readers share. detectFormat and parseSource choose a reader and bring UTF-16,
 * a UTF-8 byte-order mark and Windows-1251 input to UTF-8. htmlToText, markdownToText and tidyText
 * reduce marked-up text to plain lines, while htmlReferences, dataUriBytes and collectAttachments
 * find a question's picture or sound and charge its size to the shared ImportBudget.
 * assemblePackage then converts each ImportedQuestion's UTF-8 into stored Windows-1251 text
 * through stored, numbers the question and attachment files, and gathers every note with its file
 * and line. importSummary condenses the counts of left-out questions into one line.
 */
#include "import_common.h"

#include "i18n.h"
#include "import_text.h"

#include "package/bytes.h"
#include "package/cp1251.h"
#include "package/question.h"
#include "package/text_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace quizpack {

namespace {

using importtext::isSpace;
using importtext::trimmed;
using quizrun::appendUtf8;
using quizrun::isUtf8;

// Named entities of HTML that question texts use; the rest are left as written.
char32_t namedEntity(std::string_view name)
{
    // A linear search of a few dozen names; a name not in the table, or one written in another
    // letter case, gives 0, which htmlToText takes as no entity and so keeps the '&' as text.
    static const std::pair<std::string_view, char32_t> table[] = {
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
        {"nbsp", 0xA0},    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}, {"laquo", 0xAB},
        {"raquo", 0xBB},   {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D},
        {"bdquo", 0x201E}, {"times", 0xD7},   {"divide", 0xF7},  {"minus", 0x2212},  {"le", 0x2264},
        {"ge", 0x2265},    {"ne", 0x2260},    {"rarr", 0x2192},  {"larr", 0x2190},   {"deg", 0xB0},
        {"plusmn", 0xB1},  {"middot", 0xB7},  {"bull", 0x2022},  {"copy", 0xA9},     {"reg", 0xAE},
        {"trade", 0x2122}, {"euro", 0x20AC},  {"sup2", 0xB2},    {"sup3", 0xB3},     {"frac12", 0xBD},
        {"sect", 0xA7},    {"para", 0xB6},    {"shy", 0xAD},     {"infin", 0x221E},  {"asymp", 0x2248},
        {"alpha", 0x3B1},  {"beta", 0x3B2},   {"gamma", 0x3B3},  {"delta", 0x3B4},   {"pi", 0x3C0},
        {"micro", 0xB5},   {"prime", 0x2032}, {"sum", 0x2211},   {"radic", 0x221A},  {"iexcl", 0xA1},
    };
    for (const auto &[n, cp] : table)
        if (n == name)
            return cp;
    return 0;
}

// An exact, case-sensitive match; callers pass names already lowered by lower.
bool tagIs(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Only ASCII letters change; bytes above 0x7F pass unchanged, so a lowered UTF-8 name stays valid
// UTF-8.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only the hay is folded to lower case, so needle must already be lowercase ASCII, as the
// "</script" and "</style" that htmlToText passes are. Returns npos when no match starts at or
// after from.
std::size_t findCaseless(std::string_view hay, std::string_view needle, std::size_t from)
{
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; same && k < needle.size(); ++k) {
            char c = hay[i + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == needle[k];
        }
        if (same)
            return i;
    }
    return std::string_view::npos;
}

// Characters Windows-1251 lacks that have a readable ASCII form. Superscript digits, roots and
// fractions keep their mathematical meaning ("10²" is "10^2", never "102").
const char *lookAlike(char32_t cp)
{
    // Gives a static string, or nullptr when the character has no ASCII form, in which case stored
    // writes "?". The caret forms start with '^' so that stored can drop the caret of every
    // superscript after the first in a run.
    static const std::pair<char32_t, const char *> table[] = {
        {0x2264, "<="},  {0x2265, ">="},  {0xD7, "x"},    {0x2212, "-"},   {0x2192, "->"},  {0x2190, "<-"},
        {0x2260, "!="},  {0xF7, ":"},     {0x2248, "~"},  {0x2032, "'"},   {0x2033, "\""}, {0x221E, "oo"},
        {0xB9, "^1"},    {0xB2, "^2"},    {0xB3, "^3"},   {0x2070, "^0"},  {0x2074, "^4"},  {0x2075, "^5"},
        {0x2076, "^6"},  {0x2077, "^7"},  {0x2078, "^8"}, {0x2079, "^9"},  {0x207A, "^+"},  {0x207B, "^-"},
        {0x207F, "^n"},  {0x221A, "sqrt"}, {0x221B, "cbrt"}, {0xBD, "1/2"}, {0x2153, "1/3"}, {0x2154, "2/3"},
        {0xBC, "1/4"},   {0xBE, "3/4"},   {0x215B, "1/8"},
    };
    for (const auto &[c, text] : table)
        if (c == cp)
            return text;
    return nullptr;
}

// Used by stored to join a run of superscripts under one caret.
bool isSuperscript(char32_t cp)
{
    return cp == 0xB9 || cp == 0xB2 || cp == 0xB3 || (cp >= 0x2070 && cp <= 0x207B) || cp == 0x207F;
}

// The fractions of lookAlike; stored puts a space before one that follows a digit.
bool isFraction(char32_t cp)
{
    return cp == 0xBD || cp == 0xBC || cp == 0xBE || cp == 0x2153 || cp == 0x2154 || cp == 0x215B;
}

// A letter or digit of a root's operand: ASCII, Cyrillic or Greek.
bool isWordChar(char32_t cp)
{
    // The Cyrillic range ends at U+044F; a root's operand ends at the first character outside
    // these ranges, a space included.
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
           (cp >= 0x391 && cp <= 0x3C9) || (cp >= 0x400 && cp <= 0x44F);
}

// Combining marks: an accent over the letter before them.
bool isCombining(char32_t cp)
{
    // The blocks of combining marks; stored joins two particular marks to the letter before them
    // and drops every other one with a note.
    return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE20 && cp <= 0xFE2F);
}

// At least four upper-case hex digits: 0x1F gives "U+001F" and 0x1F600 gives "U+1F600"; 16 bytes
// hold the largest code point.
std::string codePointName(char32_t cp)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// Converts a UTF-8 text to Windows-1251. Line breaks ("\n") become the stored "/n"; a character
// without a byte is replaced and noted once per text by where (the question it belongs to).
std::string stored(std::string_view utf8, const std::string &where, std::vector<std::string> &notes,
                   std::set<char32_t> &noted)
{
    std::string out;
    out.reserve(utf8.size());
    // The code point decoded before the current one, updated even for characters that are then
    // dropped, so a superscript right after another one is recognised.
    char32_t previous = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = quizrun::decodeUtf8(utf8, i, cp);
        if (len == 0) {
            // The readers hand over UTF-8 only; a stray byte still never passes unnoticed.
            out.push_back('?');
            // noted holds the code points already reported for this text's owner, U+FFFD standing
            // for a bad byte; insert().second is false on a repeat, so each kind is noted once
            // however often it occurs.
            if (noted.insert(0xFFFD).second)
                notes.push_back(format(_("%s: a byte that is not UTF-8 was replaced by \"?\""), where.c_str()));
            ++i;
            continue;
        }
        i += len;
        const char32_t before = previous;
        previous = cp;
        if (cp == '\n') {
            out += "/n";
            continue;
        }
        // A carriage return is dropped without a note, so a CR LF line end becomes one "/n".
        if (cp == '\r')
            continue;
        if ((cp < 0x20 && cp != '\t') || cp == 0x7F) {
            // NUL ends a text where the test is shown on Windows, and the other control
            // characters draw nothing: they are dropped, and said so.
            if (noted.insert(cp).second)
                notes.push_back(format(_("%s: the control character %s was removed"), where.c_str(),
                                       codePointName(cp).c_str()));
            continue;
        }
        // A character Windows-1251 has becomes its byte; U+0098 is kept out of this branch and
        // goes on to the replacement below.
        if (const auto byte = quizrun::codePointToCp1251(cp); byte && cp != 0x98) {
            out.push_back(static_cast<char>(*byte));
            continue;
        }
        std::string glyph;
        appendUtf8(glyph, cp);
        if (isCombining(cp)) {
            // "й" and "ё" written as a letter and a mark become the letter of their own; other
            // marks (the stress mark of a dictionary, for instance) are dropped.
            const char last = out.empty() ? '\0' : out.back();
            const char *composed = nullptr;
            // The mark replaces the last byte already written, so it composes only with a matching
            // letter in out; a mark at the start of a text or after any other character is dropped
            // and noted.
            if (cp == 0x306 && (last == '\xE8' || last == '\xC8'))
                composed = last == '\xE8' ? "\xE9" : "\xC9";
            else if (cp == 0x308 && (last == '\xE5' || last == '\xC5'))
                composed = last == '\xE5' ? "\xB8" : "\xA8";
            if (composed) {
                out.back() = composed[0];
                continue;
            }
            if (noted.insert(cp).second)
                notes.push_back(format(_("%s: the combining mark %s (an accent over the letter before it) was "
                                         "dropped"),
                                       where.c_str(), codePointName(cp).c_str()));
            continue;
        }
        // Anything else becomes its ASCII look-alike or "?", and the note names both the original
        // glyph and what was written.
        const char *alike = lookAlike(cp);
        std::string written = alike ? alike : "?";
        // Only the caret of the second and later superscripts in a run goes: "10²³" gives "10^2"
        // and then "3", which reads "10^23".
        if (isSuperscript(cp) && isSuperscript(before))
            written = written.substr(1); // "10¹²" is "10^12"
        else if (isFraction(cp) && !out.empty() && std::isdigit(static_cast<unsigned char>(out.back())))
            written = " " + written; // "1½" is "1 1/2", not "11/2"
        else if (cp == 0x221A || cp == 0x221B) {
            // The operand of a root in brackets: "√16" is "sqrt(16)", never "sqrt16".
            std::size_t j = i, operandEnd = i;
            // Scans the code points after the root: letters and digits of isWordChar, and a '.' or
            // ',' that is not the first and has an ASCII digit right after it. For "√2,5 cm" the
            // operand is "2,5"; for "√ x" it is empty, so only "sqrt" is written.
            for (char32_t next = 0; j < utf8.size();) {
                const std::size_t n = quizrun::decodeUtf8(utf8, j, next);
                // A decimal point or comma belongs to the operand when a digit follows it ("√2,5").
                const bool decimal = (next == '.' || next == ',') && j > i && j + 1 < utf8.size() &&
                                     std::isdigit(static_cast<unsigned char>(utf8[j + 1]));
                if (n == 0 || !(isWordChar(next) || decimal))
                    break;
                j += n;
                operandEnd = j;
            }
            if (operandEnd > i) {
                // The operand goes through stored itself, so its characters are converted and
                // noted the same way; i then moves past it.
                const std::string operand = stored(utf8.substr(i, operandEnd - i), where, notes, noted);
                written += "(" + operand + ")";
                i = operandEnd;
            }
        }
        out += written;
        if (noted.insert(cp).second) {
            if (alike)
                notes.push_back(format(_("%s: %s \"%s\" has no Windows-1251 character; written as \"%s\""),
                                       where.c_str(), codePointName(cp).c_str(), glyph.c_str(), alike));
            else
                notes.push_back(format(_("%s: %s \"%s\" has no Windows-1251 character; written as \"?\""),
                                       where.c_str(), codePointName(cp).c_str(), glyph.c_str()));
        }
    }
    return out;
}

// A stored text cut to max bytes, not inside a "/n" pair.
bool cutTo(std::string &text, std::size_t max)
{
    // Returns whether anything was cut. With max 3, "ab/n" would keep "ab/", so the cut moves back
    // one byte to "ab": a "/n" pair is never left as a lone '/'.
    if (text.size() <= max)
        return false;
    std::size_t cut = max;
    if (cut > 0 && text[cut - 1] == '/' && text[cut] == 'n')
        --cut;
    text.resize(cut);
    return true;
}

// The name after the last '/', without its last extension: "tests/unit1.gift" gives "unit1" and
// "a.b.txt" gives "a.b"; a leading dot is kept, so ".quiz" stays whole. With no '/', npos plus one
// wraps to 0 and the whole path is taken.
std::string baseNameOf(const std::string &path)
{
    std::string base = path.substr(path.rfind('/') + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return base;
}

// The last part of a category path, without the "$course$/" and "top/" prefixes of an LMS.
std::string categoryName(std::string category)
{
    // Trailing slashes go first. "$course$/top/Algebra/" gives "Algebra"; a last part that is
    // "top" or "default" in any case, or a "$...$" placeholder, gives an empty name, which makes
    // assemblePackage try the next source or the file name.
    while (!category.empty() && category.back() == '/')
        category.pop_back();
    const std::size_t slash = category.rfind('/');
    std::string last = slash == std::string::npos ? category : category.substr(slash + 1);
    if (last.size() > 1 && last.front() == '$' && last.back() == '$')
        return {};
    if (lower(last) == "top" || lower(last) == "default")
        return {};
    return last;
}

} // namespace

// Gives other files lookAlike's table: nullptr for a character without an ASCII form.
const char *asciiLookAlike(char32_t cp)
{
    return lookAlike(cp);
}

// Percents that are all 0 or 100, an empty list too, become plain marks: {100, 0, 0} gives 1, 0,
// 0. Any other set keeps rounded percents clamped to -100..100: {50, 50, -33.3} gives 50, 50, -33.
// Only as many variants as both vectors have are set; the rest keep their value.
void setValuesFromPercents(ImportedQuestion &q, const std::vector<double> &percents)
{
    const bool plain = std::all_of(percents.begin(), percents.end(), [](double p) { return p == 0 || p == 100; });
    for (std::size_t k = 0; k < q.variants.size() && k < percents.size(); ++k)
        q.variants[k].value = plain ? (percents[k] == 100 ? 1 : 0)
                                    : static_cast<int>(std::lround(std::clamp(percents[k], -100.0, 100.0)));
}

// Counts the question under its reason, the key importSummary groups by, and keeps detail as the
// note for that line.
void ImportedTest::leaveOut(std::size_t line, const std::string &reason, const std::string &detail)
{
    ++leftOut[reason];
    notes.push_back({line, detail});
}

// Decodes only input that starts with a UTF-16 byte-order mark; anything else gives nullopt, which
// callers read as not UTF-16. A high surrogate followed by a low one makes one code point; any
// other surrogate, and an odd last byte, become U+FFFD and are counted in *replaced when it is
// given. For FF FE 3D D8 00 DE the pair D83D DE00 gives U+1F600.
std::optional<std::string> fromUtf16(std::string_view bytes, std::size_t *replaced)
{
    const bool little = bytes.substr(0, 2) == "\xFF\xFE", big = bytes.substr(0, 2) == "\xFE\xFF";
    if (!little && !big)
        return std::nullopt;
    std::size_t bad = 0;
    std::string out;
    // Three UTF-8 bytes per 16-bit unit cover every character of the basic plane; a surrogate pair
    // takes four bytes for two units.
    out.reserve(bytes.size() / 2 * 3);
    auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(little ? quizrun::le16At(bytes, i) : quizrun::be16At(bytes, i));
    };
    // i + 1 < size stops before a lone last byte, which the odd-size check below replaces.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
            ++bad;
        }
        appendUtf8(out, cp);
    }
    if (bytes.size() % 2 != 0) {
        appendUtf8(out, 0xFFFD);
        ++bad;
    }
    if (replaced)
        *replaced = bad;
    return out;
}

// UTF-16 input is decoded and judged as its UTF-8 text; otherwise the choice is made on the text
// after a byte-order mark and outer white space.
SourceFormat detectFormat(std::string_view bytes)
{
    if (const auto text = fromUtf16(bytes))
        return detectFormat(*text);
    std::string_view s = bytes;
    if (s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    s = trimmed(s);
    // XML: a declaration, comments or a document type (with its internal subset) may come before
    // the root element.
    if (!s.empty() && s.front() == '<') {
        // Declarations, comments and a document type before the root are skipped; when the first
        // element is named "quiz" followed by a byte that is not alphanumeric, so that "<quizzes>"
        // does not count, the file is Moodle XML. Any other root, or a declaration without its
        // end, falls through to the text checks.
        std::size_t i = 0;
        while (i < s.size() && s[i] == '<') {
            if (s.substr(i, 2) == "<?" || s.substr(i, 2) == "<!") {
                std::size_t end = std::string_view::npos;
                if (s.substr(i, 4) == "<!--") {
                    end = s.find("-->", i + 4);
                    end = end == std::string_view::npos ? end : end + 3;
                } else if (s.substr(i, 2) == "<?") {
                    end = s.find("?>", i + 2);
                    end = end == std::string_view::npos ? end : end + 2;
                } else {
                    end = importtext::skipDoctype(s, i);
                }
                if (end == std::string_view::npos)
                    break;
                i = end;
                while (i < s.size() && isSpace(s[i]))
                    ++i;
                continue;
            }
            const std::string_view root = s.substr(i + 1, 4);
            if (root == "quiz" && (i + 5 >= s.size() || !std::isalnum(static_cast<unsigned char>(s[i + 5]))))
                return SourceFormat::MoodleXml;
            break;
        }
    }
    // Aiken: an "ANSWER: X" line, option lines, and no GIFT braces.
    bool answerLine = false, optionLine = false;
    // Aiken needs both an "ANSWER:" line with at least one more character and a line like "B)
    // text", and no '{' without a backslash before it, which rules out a GIFT file's answer
    // braces. Everything else, an empty file included, is taken as GIFT.
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos)
            end = s.size();
        const std::string_view line = trimmed(s.substr(start, end - start));
        if (line.size() >= 8 && line.substr(0, 7) == "ANSWER:")
            answerLine = true;
        if (line.size() >= 3 && line[0] >= 'A' && line[0] <= 'Z' && (line[1] == ')' || line[1] == '.') &&
            !trimmed(line.substr(2)).empty())
            optionLine = true;
        start = end + 1;
    }
    bool braces = false;
    for (std::size_t i = 0; i < s.size() && !braces; ++i)
        braces = s[i] == '{' && (i == 0 || s[i - 1] != '\\');
    if (answerLine && optionLine && !braces)
        return SourceFormat::Aiken;
    return SourceFormat::Gift;
}

// Moodle XML goes to its reader untouched; the text formats are brought to UTF-8 first.
ImportedTest parseSource(std::string_view bytes, SourceFormat format, ImportBudget &budget)
{
    if (format == SourceFormat::MoodleXml)
        return parseMoodleXml(bytes, budget); // the XML reader decodes UTF-16 itself
    // Text saved as "Unicode" by an editor on Windows: UTF-16 with its byte-order mark.
    std::size_t replaced = 0;
    if (const auto utf16 = fromUtf16(bytes, &replaced)) {
        ImportedTest test = parseSource(*utf16, format, budget);
        if (replaced > 0)
            test.notes.insert(test.notes.begin(),
                              {0, quizpack::format(P_("the file is UTF-16; %zu character that is not UTF-16 was replaced by "
                                            "U+FFFD",
                                            "the file is UTF-16; %zu characters that are not UTF-16 were replaced by "
                                            "U+FFFD",
                                            replaced),
                                         replaced)});
        return test;
    }
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Text saved by an editor on Windows is often Windows-1251 rather than UTF-8.
    std::string converted;
    // Input that is not valid UTF-8 as a whole is converted from Windows-1251, and a note at the
    // front of the notes says so.
    const bool legacy = !isUtf8(text);
    if (legacy) {
        converted = quizrun::cp1251ToUtf8(text);
        text = converted;
    }
    // Anything but Aiken goes to the GIFT reader, which alone is handed the budget.
    ImportedTest test = format == SourceFormat::Aiken ? parseAiken(text) : parseGift(text, budget);
    if (legacy)
        test.notes.insert(test.notes.begin(), {0, _("the file is not UTF-8; it was read as Windows-1251")});
    return test;
}

// Reduces HTML to plain text in one pass: tags give line breaks or are dropped, entities are
// decoded, and the result goes through tidyText. For "<p>a&lt;b</p><p>x<sup>2</sup></p>" the
// result is "a<b" and "x^2" on two lines.
std::string htmlToText(std::string_view html, bool keepLineBreaks)
{
    std::string out;
    out.reserve(html.size());
    // Adds a line break only when out is not empty and does not already end in one, so nested
    // block tags such as "</li></ul>" give one break, not two.
    auto softBreak = [&] {
        if (!out.empty() && out.back() != '\n')
            out.push_back('\n');
    };
    std::vector<std::size_t> superscripts; // where the open <sup> elements start in out
    // The next '>' is remembered, so that many '<' before one '>' are not each searched to it.
    std::size_t nextGt = 0;
    bool noMoreTagEnds = false; // no '>' after this point: every '<' is text
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<' && !noMoreTagEnds) {
            if (html.substr(i, 4) == "<!--") {
                const std::size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            // In "a < b < c >" the second '<' reuses the '>' found for the first, since that '>'
            // still lies ahead of it.
            if (nextGt <= i)
                nextGt = html.find('>', i + 1);
            const std::size_t end = nextGt;
            // With no '>' left, this '<' and every later one are written as text; i is not
            // advanced here, so the next pass takes the text branch.
            if (end == std::string_view::npos) {
                noMoreTagEnds = true;
                continue;
            }
            std::size_t k = i + 1;
            const bool closing = k < end && html[k] == '/';
            if (closing)
                ++k;
            std::size_t nameEnd = k;
            while (nameEnd < end && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
                ++nameEnd;
            if (nameEnd == k) { // "a < b": not a tag
                out.push_back('<');
                ++i;
                continue;
            }
            const std::string name = lower(html.substr(k, nameEnd - k));
            i = end + 1;
            // The content of script and style is dropped up to a closing tag found in any letter
            // case; with no closing tag the rest of the input goes.
            if (!closing && (name == "script" || name == "style")) {
                const std::size_t close = findCaseless(html, "</" + name, i);
                const std::size_t closeEnd = close == std::string_view::npos ? close : html.find('>', close);
                i = closeEnd == std::string_view::npos ? html.size() : closeEnd + 1;
                continue;
            }
            if (name == "sup") {
                // A superscript keeps its meaning as "^": "10<sup>2</sup>" is "10^2", never "102".
                if (!closing) {
                    // Nesting is tracked up to 16 deep; a </sup> with no recorded start is dropped
                    // like any other tag.
                    if (superscripts.size() < 16)
                        superscripts.push_back(out.size());
                } else if (!superscripts.empty()) {
                    // The content written since the <sup> is taken back out, trimmed, and written
                    // again behind '^': "2" and "12" stay bare, a single character such as "n"
                    // too, while "n+1" becomes "^(n+1)". An empty superscript vanishes.
                    const std::size_t at = std::min(superscripts.back(), out.size());
                    superscripts.pop_back();
                    const std::string content(trimmed(std::string_view(out).substr(at)));
                    out.resize(at);
                    char32_t first = 0;
                    const std::size_t firstLen = content.empty() ? 0 : quizrun::decodeUtf8(content, 0, first);
                    const bool digits = std::all_of(content.begin(), content.end(),
                                                    [](char d) { return d >= '0' && d <= '9'; });
                    if (content.empty())
                        ;
                    else if (digits || firstLen == content.size())
                        out += "^" + content;
                    else
                        out += "^(" + content + ")";
                }
                continue;
            }
            // <br> is a hard break; block elements, opening or closing, give a soft one; a closing
            // cell adds a space, so "<td>a</td><td>b</td>" reads "a b". Every other tag is dropped
            // and its content kept.
            if (name == "br") {
                out.push_back('\n');
            } else if (tagIs(name, {"p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "table",
                                    "blockquote", "pre", "hr", "dt", "dd"})) {
                softBreak();
            } else if (tagIs(name, {"td", "th"}) && closing) {
                out.push_back(' ');
            }
            continue;
        }
        if (c == '&') {
            // An entity is short: its ';' is looked for among the next few characters only.
            const std::size_t near = html.substr(i + 1, 12).find(';');
            const std::size_t semi = near == std::string_view::npos ? near : i + 1 + near;
            if (semi != std::string_view::npos) {
                const std::string_view entity = html.substr(i + 1, semi - i - 1);
                char32_t cp = 0;
                // Numeric references, decimal "&#233;" or hex "&#xE9;": a byte that is not a digit
                // makes it no entity, and zero or a surrogate becomes U+FFFD.
                if (entity.size() >= 2 && entity[0] == '#') {
                    const bool hex = entity[1] == 'x' || entity[1] == 'X';
                    const std::string_view digits = entity.substr(hex ? 2 : 1);
                    std::uint32_t v = 0;
                    bool ok = !digits.empty();
                    for (char d : digits) {
                        int dv = d >= '0' && d <= '9'          ? d - '0'
                                 : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                                 : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                               : -1;
                        if (dv < 0) {
                            ok = false;
                            break;
                        }
                        v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(dv);
                        if (v > 0x10FFFF)
                            v = 0xFFFD;
                    }
                    if (ok)
                        cp = v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF ? 0xFFFD : v;
                } else {
                    cp = namedEntity(entity);
                }
                // A non-breaking space becomes a plain one, so tidyText can fold it; an unknown
                // name or a malformed number leaves the '&' as text, and reading goes on right
                // after it.
                if (cp != 0) {
                    if (cp == 0xA0)
                        cp = ' ';
                    appendUtf8(out, cp);
                    i = semi + 1;
                    continue;
                }
            }
            out.push_back('&');
            ++i;
            continue;
        }
        // White space of HTML source is one space; line breaks come from the tags.
        out.push_back(c == '\n' && keepLineBreaks ? '\n' : isSpace(c) ? ' ' : c);
        ++i;
    }
    return tidyText(out);
}

// Trims each line, folds runs of spaces, tabs and CRs inside it to one space, drops blank lines at
// the start and the end, and keeps at most one blank line between lines of text: "a\n\n\nb  c\n"
// gives "a\n\nb c".
std::string tidyText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t blank = 0; // blank lines seen since the last line with text
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line;
        for (char c : trimmed(text.substr(start, end - start))) {
            const bool space = c == ' ' || c == '\t' || c == '\r';
            if (space && !line.empty() && line.back() == ' ')
                continue;
            line.push_back(space ? ' ' : c);
        }
        if (line.empty()) {
            ++blank;
        } else {
            if (!out.empty())
                out += blank > 0 ? "\n\n" : "\n";
            out += line;
            blank = 0;
        }
        start = end + 1;
    }
    return out;
}

// Merges the readers' results, in the order of sources, into one TestSource with its attachment
// files. The settings start as those test.json gets when it is "{}"; when that parse fails, src
// stays as ImportedPackage constructs it.
ImportedPackage assemblePackage(std::vector<ImportSource> sources, const std::string &name)
{
    ImportedPackage pkg;
    auto defaults = parseTestJson("{}");
    TestSource &src = pkg.source;
    if (defaults)
        src = std::move(*defaults);

    // The name is the one given, else the first source whose category yields a name, else the
    // first file's base name.
    std::string testName = name;
    for (std::size_t i = 0; testName.empty() && i < sources.size(); ++i)
        testName = categoryName(sources[i].test.category);
    if (testName.empty() && !sources.empty())
        testName = baseNameOf(sources.front().file);

    // nameNoted is the name's own set, so its notes do not hide those of a question. Every byte
    // below 0x20 becomes a space before conversion, so stored finds no control character in the
    // name.
    std::set<char32_t> nameNoted;
    // Control characters have no place in a name (and the archive comment must not hold the
    // bytes of an end record, which start with 0x1F).
    for (char &c : testName)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    src.name = stored(testName, _("the test's name"), pkg.notes, nameNoted);
    // A name keeps at most 255 bytes after conversion.
    cutTo(src.name, 255);

    std::size_t pictures = 0, sounds = 0;
    // Attachment files are named by their kind and number: PIC00001.JPG, SND00001.MP3.
    auto attach = [&](std::string &attachFile, std::uint8_t &attachKind, std::string &bytes, const std::string &ext) {
        // Pictures and sounds are numbered apart, from 1, in the order they are attached: the
        // first sound is SND00001.MP3 even after three pictures. The entry is listed under
        // "files/" among the attachments, and its bytes are moved into pkg.files.
        const bool sound = ext == "MP3" || ext == "WAV" || ext == "MID";
        char entry[16];
        std::snprintf(entry, sizeof entry, "%s%05zu.%s", sound ? "SND" : "PIC", sound ? ++sounds : ++pictures,
                      ext.c_str());
        attachFile = entry;
        attachKind = quizrun::attachKindOf(attachFile);
        src.attachments.emplace_back(entry, std::string("files/") + entry);
        pkg.files.emplace_back(entry, std::move(bytes));
    };
    // Questions (by number in the test) whose source asks to keep, or to shuffle, their answers' order.
    std::vector<std::size_t> kept, shuffled;
    // Counts the ordering questions kept; any of them keeps the answers shuffled even when every
    // choice question asks to keep its order.
    std::size_t ordering = 0;
    for (auto &source : sources) {
        const std::string &file = source.file;
        auto at = [&](std::size_t line) { return line ? file + ":" + std::to_string(line) : file; };
        for (const auto &n : source.test.notes)
            pkg.notes.push_back(at(n.line) + ": " + n.text);
        for (const auto &[reason, count] : source.test.leftOut)
            pkg.leftOut[reason] += count;
        for (auto &iq : source.test.questions) {
            const std::string where =
                format(_("%s: question \"%s\""), at(iq.line).c_str(), clipped(iq.title).c_str());
            // Once kMaxImportedQuestions are in, each further question counts as left out, and
            // only the first of them gets a note.
            if (src.questions.size() >= kMaxImportedQuestions) {
                if (++pkg.leftOut[_("more than a test holds")] == 1)
                    pkg.notes.push_back(format(_("%s: a test holds at most %zu questions; this one and the rest are "
                                                 "left out"),
                                               where.c_str(), kMaxImportedQuestions));
                continue;
            }
            // noted is per question, so a character missing from Windows-1251 is reported once for
            // the question's text and answers together.
            std::set<char32_t> noted;
            SourceQuestion sq;
            char fileName[16];
            // Question files are numbered from 1 by their place in the test: the 12th kept
            // question is Q0000012.QST, and a question left out below leaves no gap.
            std::snprintf(fileName, sizeof fileName, "Q%07zu.QST", src.questions.size() + 1);
            sq.file = fileName;
            auto &q = sq.question;
            q.AnswerMode = iq.mode;
            // Priority is held in int8, so the reader's value is clamped to 1..127; answer values
            // below are clamped to -128..127 the same way.
            q.Priority = static_cast<std::int8_t>(std::clamp(iq.priority, 1, 127));
            q.AttachFile = std::string(quizrun::kNoAttachment);
            q.AttachKind = quizrun::AttachNone;
            q.Text = stored(iq.text, where, pkg.notes, noted);
            if (cutTo(q.Text, 65535))
                pkg.notes.push_back(format(_("%s: the text was cut to 65535 characters"), where.c_str()));
            // At most 255 answers; the rest are dropped with a note before any of them is
            // converted.
            if (iq.variants.size() > 255) {
                pkg.notes.push_back(
                    format(_("%s: %zu answers; the first 255 are kept"), where.c_str(), iq.variants.size()));
                iq.variants.resize(255);
            }
            std::string keyword; // keyword questions: the accepted answers as alternatives of one keyword
            std::size_t unfit = 0;
            for (const auto &iv : iq.variants) {
                quizrun::Variant v;
                v.Value = static_cast<std::int8_t>(std::clamp(iv.value, -128, 127));
                v.AttachFile = std::string(quizrun::kNoAttachment);
                v.AttachKind = quizrun::AttachNone;
                v.Text = stored(iv.text, where, pkg.notes, noted);
                // Keyword questions keep a single answer: the accepted texts joined by
                // kKeywordSeparator. Each text is made one line, a "/n" becoming a space, and a
                // separator byte inside it becomes '|'. An empty text is dropped since it would
                // accept anything, and a text that would take the keyword past 65535 bytes is
                // counted in unfit. With answers "Paris" and "paris" the keyword is "Paris", the
                // separator, then "paris".
                if (iq.mode == quizrun::KeywordInput) {
                    // An alternative is one line; the byte A6 would split it in two.
                    std::string one;
                    for (std::size_t k = 0; k < v.Text.size(); ++k) {
                        if (v.Text.compare(k, 2, "/n") == 0) {
                            one.push_back(' ');
                            ++k;
                        } else if (v.Text[k] == quizrun::kKeywordSeparator) {
                            one.push_back('|');
                            pkg.notes.push_back(format(_("%s: \"¦\" in the answer \"%s\" separates alternatives "
                                                         "in a test; written as \"|\""),
                                                       where.c_str(), clipped(iv.text).c_str()));
                        } else {
                            one.push_back(v.Text[k]);
                        }
                    }
                    if (one.empty()) {
                        pkg.notes.push_back(
                            format(_("%s: an empty answer would accept any input; it is left out"), where.c_str()));
                        continue;
                    }
                    // The first alternative is never refused here; if it alone is too long, it is
                    // cut below.
                    if (!keyword.empty() && keyword.size() + 1 + one.size() > 65535) {
                        ++unfit;
                        continue;
                    }
                    keyword += (keyword.empty() ? "" : std::string(1, quizrun::kKeywordSeparator)) + one;
                    continue;
                }
                if (cutTo(v.Text, 65535))
                    pkg.notes.push_back(format(_("%s: an answer was cut to 65535 characters"), where.c_str()));
                q.Answers.push_back(std::move(v));
            }
            if (unfit > 0)
                pkg.notes.push_back(format(P_("%s: %zu answer does not fit into the 65535 characters of a keyword; "
                                              "it is left out",
                                              "%s: %zu answers do not fit into the 65535 characters of a keyword; "
                                              "they are left out",
                                              unfit),
                                           where.c_str(), unfit));
            // The joined keyword becomes the question's only answer, with the value 1.
            if (!keyword.empty()) {
                cutTo(keyword, 65535);
                quizrun::Variant v;
                v.Value = 1;
                v.AttachFile = std::string(quizrun::kNoAttachment);
                v.Text = std::move(keyword);
                q.Answers.push_back(std::move(v));
            }
            // A question needs an answer with a positive value; an ordering question with at least
            // one answer is kept even without one.
            if (q.Answers.empty() || std::none_of(q.Answers.begin(), q.Answers.end(),
                                                  [](const quizrun::Variant &v) { return v.Value > 0; })) {
                if (q.AnswerMode != quizrun::Ordering || q.Answers.empty()) {
                    ++pkg.leftOut[_("no right answer")];
                    pkg.notes.push_back(format(_("%s: no right answer; left out"), where.c_str()));
                    continue;
                }
            }
            // A question holds one attachment: its picture if it has one, else its sound.
            if (!iq.picture.empty())
                attach(q.AttachFile, q.AttachKind, iq.picture, iq.pictureExt);
            else if (!iq.sound.empty())
                attach(q.AttachFile, q.AttachKind, iq.sound, iq.soundExt);
            // Answer attachments follow the answers by index; keyword questions are skipped, since
            // their answers were merged into one.
            if (q.AnswerMode != quizrun::KeywordInput)
                for (std::size_t k = 0; k < q.Answers.size() && k < iq.variants.size(); ++k)
                    if (!iq.variants[k].attachment.empty())
                        attach(q.Answers[k].AttachFile, q.Answers[k].AttachKind, iq.variants[k].attachment,
                               iq.variants[k].attachmentExt);
            // Only choice questions whose source explicitly asks to keep or to shuffle are
            // recorded, by their number in the test.
            if (iq.shuffle && (q.AnswerMode == quizrun::SingleChoice || q.AnswerMode == quizrun::MultipleChoice)) {
                (*iq.shuffle ? shuffled : kept).push_back(src.questions.size() + 1);
            }
            if (q.AnswerMode == quizrun::Ordering)
                ++ordering;
            src.questions.push_back(std::move(sq));
        }
    }
    pkg.imported = src.questions.size();
    src.settings.QuestionCount = static_cast<std::int32_t>(src.questions.size());
    // A test keeps or shuffles the answers of all its questions. When every question that says so
    // asks to keep their order, the test keeps it; a mix is shuffled and said so, since answers
    // kept in order would show the right one wherever the source put it (often first). Ordering
    // questions would show their right order unshuffled, so they keep the shuffle too.
    if (!kept.empty()) {
        // The list names the first ten questions that keep their order, then "…", as in "1, 4, 7".
        std::string numbers;
        for (std::size_t k = 0; k < kept.size() && k < 10; ++k)
            numbers += (k ? ", " : "") + std::to_string(kept[k]);
        if (kept.size() > 10)
            numbers += ", …";
        // When all say keep and no question needs shuffling, the test keeps its order; otherwise
        // KeepAnswerOrder stays as it is and a note says why.
        if (shuffled.empty() && ordering == 0) {
            src.settings.KeepAnswerOrder = true;
        } else if (shuffled.empty()) {
            pkg.notes.push_back(format(P_("%zu question asks to show its answers in order (%s), but the test also has "
                                          "ordering questions, whose items would then stand in the right order; the "
                                          "answers are shuffled",
                                          "%zu questions ask to show their answers in order (%s), but the test also "
                                          "has ordering questions, whose items would then stand in the right order; "
                                          "the answers are shuffled",
                                          kept.size()),
                                       kept.size(), numbers.c_str()));
        } else {
            pkg.notes.push_back(format(P_("%zu question asks to show its answers in order (%s), the others to shuffle "
                                          "them; a test does one or the other for all questions, so the answers are "
                                          "shuffled (--set KeepAnswerOrder=true keeps the order)",
                                          "%zu questions ask to show their answers in order (%s), the others to "
                                          "shuffle them; a test does one or the other for all questions, so the "
                                          "answers are shuffled (--set KeepAnswerOrder=true keeps the order)",
                                          kept.size()),
                                       kept.size(), numbers.c_str()));
        }
    }
    // The registration form's second line gets the usual caption, so the learner knows what to type
    // there; the teacher changes it in test.json.
    src.settings.OtherInfoCaption = quizrun::cp1251Text("Дополнительно (группа, филиал и др)");
    return pkg;
}

// Sniffs the first bytes: an ID3 tag, or an MPEG frame sync of eleven set bits with layer bits not
// zero, is MP3; "RIFF" with "WAVE" at offset 8 is WAV; a "MThd" header of at least 14 bytes is
// MIDI. Names are not looked at.
std::optional<std::string> soundKind(std::string_view b)
{
    if (b.size() >= 3 && b.substr(0, 3) == "ID3")
        return std::string("MP3");
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0 &&
        (static_cast<unsigned char>(b[1]) & 0x06) != 0)
        return std::string("MP3");
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE")
        return std::string("WAV");
    if (b.size() >= 14 && b.substr(0, 4) == "MThd")
        return std::string("MID");
    return std::nullopt;
}

// Returns the reason a sound is refused, or nullopt once it is kept. The checks run in order,
// size, kind, then the test's total, and budget.pictureBytes grows only when all pass, so a
// refused sound costs nothing; sounds share that total with pictures.
std::optional<std::string> keepSound(const std::string &data, ImportBudget &budget, std::string &bytes, std::string &ext)
{
    if (data.size() > kMaxPictureBytes)
        return format(_("larger than %zu MiB"), kMaxPictureBytes >> 20);
    const auto kind = soundKind(data);
    if (!kind)
        return std::string(_("not an MP3, WAV or MIDI sound, which a test plays"));
    if (budget.pictureBytes + data.size() > kMaxTotalPictureBytes)
        return format(_("the attachments of the test would exceed %llu MiB"),
                      static_cast<unsigned long long>(kMaxTotalPictureBytes >> 20));
    budget.pictureBytes += data.size();
    bytes = data;
    ext = *kind;
    return std::nullopt;
}

namespace {

// The text of an attribute value with the entities an exporter writes there decoded.
std::string attributeText(std::string_view value)
{
    // Only these six references are decoded; any other '&', "&#233;" included, stays as written,
    // and "a&amp;b" gives "a&b".
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '&') {
            static const std::pair<std::string_view, char> entities[] = {
                {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#39;", '\''}};
            bool done = false;
            for (const auto &[e, c] : entities)
                if (value.compare(i, e.size(), e) == 0) {
                    out.push_back(c);
                    i += e.size() - 1;
                    done = true;
                    break;
                }
            if (done)
                continue;
        }
        out.push_back(value[i]);
    }
    return out;
}

// Gives -1 for a byte that is not a hex digit.
int hexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A '%' with two hex digits after it becomes that byte, so "My%20Pic" gives "My Pic"; a '%'
// without two hex digits, as in "100%" or "%zz", stays.
std::string percentDecoded(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

} // namespace

// Finds the addresses a question's HTML points to: src of img, audio, source, embed and video,
// href of a; image is set only for img. Attribute names match in any case, and values may be
// quoted with either mark, hold '>', or stand unquoted. In <IMG alt="a>b" SRC='p.png'> the
// reference is "p.png". An unclosed quote ends the search with the references found so far.
std::vector<HtmlReference> htmlReferences(std::string_view html)
{
    std::vector<HtmlReference> refs;
    for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        std::size_t k = i + 1;
        while (k < html.size() && std::isalnum(static_cast<unsigned char>(html[k])))
            ++k;
        const std::string name = lower(html.substr(i + 1, k - i - 1));
        const bool image = name == "img";
        const char *wanted = image || name == "audio" || name == "source" || name == "embed" || name == "video"
                                 ? "src"
                             : name == "a" ? "href"
                                           : nullptr;
        if (!wanted)
            continue;
        // The attributes, up to the end of the tag; quoted values may hold '>'.
        while (k < html.size() && html[k] != '>') {
            while (k < html.size() && (isSpace(html[k]) || html[k] == '/'))
                ++k;
            const std::size_t nameStart = k;
            while (k < html.size() && !isSpace(html[k]) && html[k] != '=' && html[k] != '>' && html[k] != '/')
                ++k;
            const std::string attribute = lower(html.substr(nameStart, k - nameStart));
            while (k < html.size() && isSpace(html[k]))
                ++k;
            std::string_view value;
            if (k < html.size() && html[k] == '=') {
                ++k;
                while (k < html.size() && isSpace(html[k]))
                    ++k;
                if (k < html.size() && (html[k] == '"' || html[k] == '\'')) {
                    const std::size_t end = html.find(html[k], k + 1);
                    if (end == std::string_view::npos)
                        return refs;
                    value = html.substr(k + 1, end - k - 1);
                    k = end + 1;
                } else {
                    const std::size_t start = k;
                    while (k < html.size() && !isSpace(html[k]) && html[k] != '>')
                        ++k;
                    value = html.substr(start, k - start);
                }
            } else if (k == nameStart) {
                ++k; // a stray character
            }
            // Entity references in the value are decoded and the result trimmed; a tag with the
            // attribute twice gives two references.
            if (attribute == wanted && !value.empty())
                refs.push_back({std::string(trimmed(attributeText(value))), image});
        }
        // The next search starts after this tag's end; k can reach html.size(), so it is held
        // inside the string.
        i = std::min(k, html.size() - 1);
    }
    return refs;
}

// Decodes a data: URI, base64 or percent-encoded, and gives nullopt for anything that is not one,
// is damaged or would exceed maxBytes. The header between "data:" and ',' matters only for its
// ";base64" ending; the media type is not checked.
std::optional<std::string> dataUriBytes(std::string_view uri, std::size_t maxBytes)
{
    if (uri.size() < 5 || lower(uri.substr(0, 5)) != "data:")
        return std::nullopt;
    const std::size_t comma = uri.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string header = lower(uri.substr(5, comma - 5));
    const std::string_view data = uri.substr(comma + 1);
    const bool base64 = header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0;
    if (!base64) {
        // Percent-encoding takes at most three characters per byte, so longer input cannot fit and
        // is refused before decoding.
        if (data.size() > maxBytes * 3 + 3)
            return std::nullopt;
        std::string out = percentDecoded(data);
        if (out.size() > maxBytes)
            return std::nullopt;
        return out;
    }
    // Four base64 characters give three bytes; the margin over maxBytes leaves room for line
    // breaks and padding in the input, and the decoded size is checked exactly at the end.
    if (data.size() / 4 * 3 > maxBytes + maxBytes / 8 + 16)
        return std::nullopt;
    std::string out;
    out.reserve(data.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    // Both the standard and the URL-safe alphabets are taken, "+/" and "-_". Bits gather in acc
    // and a byte is written as soon as eight are there: "TWE=" gives "Ma".
    for (char c : data) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=') {
            padding = true;
            continue;
        } else if (isSpace(c) || c == '%') {
            continue; // line breaks, and the "%0A" of a wrapped URI
        } else {
            return std::nullopt;
        }
        // Data after padding makes the URI damaged; a URI that decodes to nothing is refused below
        // as well.
        if (padding)
            return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    if (out.empty() || out.size() > maxBytes)
        return std::nullopt;
    return out;
}

// The last path segment without query or fragment, percent-decoded: "img/My%20Pic.png?x=1" gives
// "My Pic.png". With neither '?' nor '#' the min is npos and the whole address is kept.
std::string urlFileName(std::string_view url)
{
    url = url.substr(0, std::min(url.find('?'), url.find('#')));
    return percentDecoded(url.substr(url.rfind('/') + 1));
}

// Judges by extension only, in any case: "Track.MP3?dl=1" counts, "track" without a dot does not.
// The list is wider than what keepSound takes, so an OGG named here is still refused by its bytes.
bool soundName(std::string_view name)
{
    const std::string file = lower(urlFileName(name));
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = file.substr(dot + 1);
    return tagIs(ext, {"mp3", "wav", "ogg", "oga", "m4a", "wma", "mid", "midi", "aac", "flac", "opus"});
}

std::string markdownToText(std::string_view markdown)
{
    std::string out;
    std::size_t start = 0;
    while (start <= markdown.size()) {
        std::size_t end = markdown.find('\n', start);
        if (end == std::string_view::npos)
            end = markdown.size();
        std::string_view line = markdown.substr(start, end - start);
        start = end + 1;
        // Heading marks: "## Title".
        std::string_view body = trimmed(line);
        std::size_t hashes = 0;
        while (hashes < body.size() && hashes < 6 && body[hashes] == '#')
            ++hashes;
        // Up to six '#' followed by a space form a heading; "#hashtag" and "####### x" stay as
        // written.
        if (hashes > 0 && hashes < body.size() && body[hashes] == ' ')
            line = body.substr(hashes + 1);
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\' && i + 1 < line.size() && std::ispunct(static_cast<unsigned char>(line[i + 1]))) {
                text.push_back(line[++i]);
                continue;
            }
            // "[text](url)" and "![alt](url)": the text.
            if (c == '[' || (c == '!' && i + 1 < line.size() && line[i + 1] == '[')) {
                const std::size_t open = c == '[' ? i : i + 1;
                const std::size_t close = line.find(']', open + 1);
                // Only a complete "[text](url)" counts: the text is converted recursively and the
                // address dropped, while a '[' without its "](...)" stays.
                if (close != std::string_view::npos && close + 1 < line.size() && line[close + 1] == '(') {
                    const std::size_t paren = line.find(')', close + 2);
                    if (paren != std::string_view::npos) {
                        text += markdownToText(line.substr(open + 1, close - open - 1));
                        i = paren;
                        continue;
                    }
                }
            }
            // Emphasis and code marks: a run of '*', '_' or '`' that opens or closes a span.
            if (c == '*' || c == '`' || c == '_') {
                std::size_t run = 1;
                while (i + run < line.size() && line[i + run] == c)
                    ++run;
                const bool before = i > 0 && !isSpace(line[i - 1]);
                const bool after = i + run < line.size() && !isSpace(line[i + run]);
                // A single '*' with only white space before it on the line and a space after it is
                // a list bullet and is kept.
                const bool listMark = c == '*' && run == 1 && trimmed(text).empty() && !after;
                // "snake_case" and "2*3" keep their marks: '_' inside a word, a lone '*' between
                // digits.
                auto wordChar = [](char ch) {
                    return std::isalnum(static_cast<unsigned char>(ch)) || static_cast<unsigned char>(ch) >= 0x80;
                };
                const bool inWord =
                    before && after &&
                    ((c == '_' && wordChar(line[i - 1]) && wordChar(line[i + run])) ||
                     (c == '*' && run == 1 && std::isdigit(static_cast<unsigned char>(line[i - 1]))));
                // Runs longer than three, runs with space on both sides, and an opening run whose
                // same run does not follow later on the line are kept as text, so "a * b" and
                // "**open" stay.
                if (!listMark && !inWord && (before || after) && run <= 3) {
                    const std::string marks(run, c);
                    const bool opens = !before && after;
                    // An opening mark counts only when its closing one follows on the line.
                    if (!opens || line.find(marks, i + run) != std::string_view::npos) {
                        i += run - 1;
                        continue;
                    }
                }
                text.append(line.substr(i, run));
                i += run - 1;
                continue;
            }
            text.push_back(c);
        }
        out += text;
        out.push_back('\n');
    }
    return tidyText(out);
}

// Chooses at most one picture and one sound for a question or answer, from the references in its
// HTML and the files its source carries, and returns one of them. Each refused candidate gets a
// note on its line. Candidates come in order: references as they appear, then the carried files no
// reference named, which count as not shown as a picture.
FoundAttachment collectAttachments(std::string_view html, const std::vector<CarriedFile> &files, ImportBudget &budget,
                                   const std::string &named, std::size_t line, bool ofAnswer, ImportedTest &test)
{
    struct Candidate
    {
        std::size_t line;
        std::string name;
        const std::string *bytes;
        std::string damage;
        bool image; // shown as a picture by the text
    };
    std::vector<Candidate> candidates;
    std::vector<std::string> decoded; // bytes of data: URIs, alive while the candidates are
    std::vector<bool> used(files.size(), false);
    const auto refs = htmlReferences(html);
    // Reserved for every reference, so the push_back below never reallocates and the pointers that
    // candidates hold into decoded stay valid.
    decoded.reserve(refs.size());
    for (const auto &ref : refs) {
        const bool sound = soundName(ref.url) || lower(ref.url.substr(0, 11)) == "data:audio/";
        if (lower(ref.url.substr(0, 5)) == "data:") {
            auto bytes = dataUriBytes(ref.url, kMaxPictureBytes);
            if (!bytes) {
                test.note(line, format(sound ? _("%s: a sound written into the text (a data: URI) is damaged or larger "
                                                 "than %zu MiB; it is not kept")
                                             : _("%s: a picture written into the text (a data: URI) is damaged or "
                                                 "larger than %zu MiB; it is not kept"),
                                       named.c_str(), kMaxPictureBytes >> 20));
                continue;
            }
            decoded.push_back(std::move(*bytes));
            candidates.push_back({line, "data: URI", &decoded.back(), {}, ref.image});
            continue;
        }
        // Only a relative address can name a carried file; one with "://" is never looked up. Each
        // carried file serves one reference: a second reference to the same name takes the next
        // unused file of that name, or, when there is none, is skipped without a note.
        const bool carried = ref.url.find("://") == std::string::npos;
        const std::string name = urlFileName(ref.url);
        std::size_t found = files.size();
        bool seen = false;
        for (std::size_t k = 0; carried && k < files.size(); ++k)
            if (files[k].name == name) {
                seen = seen || used[k];
                if (!used[k]) {
                    found = k;
                    break;
                }
            }
        if (found < files.size()) {
            used[found] = true;
            const auto &f = files[found];
            candidates.push_back({f.line, f.name, f.bytes ? &*f.bytes : nullptr, f.damage, ref.image});
            continue;
        }
        if (seen)
            continue; // the same file shown and linked twice
        // A missing file is noted only when the reference shows a picture or names a sound; a
        // plain link to a missing page is passed over.
        const std::string shownName = clipped(carried ? name : ref.url, 80);
        if (ref.image)
            test.note(line, format(_("%s: the picture \"%s\" is not in the file; it is not kept"), named.c_str(),
                                   shownName.c_str()));
        else if (sound)
            test.note(line, format(_("%s: the sound \"%s\" is not in the file; it is not kept"), named.c_str(),
                                   shownName.c_str()));
    }
    for (std::size_t k = 0; k < files.size(); ++k)
        if (!used[k])
            candidates.push_back({files[k].line, files[k].name, files[k].bytes ? &*files[k].bytes : nullptr,
                                  files[k].damage, false});

    FoundAttachment picture, sound;
    std::string pictureName;
    for (const auto &c : candidates) {
        const std::string name = clipped(c.name);
        // A candidate is a sound when its bytes sniff as one, or, when it is not shown as a
        // picture, when its name says so; without bytes only the name decides.
        const bool isSound = c.bytes ? soundKind(*c.bytes).has_value() || (!c.image && soundName(c.name))
                                     : !c.image && soundName(c.name);
        const char *what = isSound ? _("%s: the sound \"%s\" is not kept: %s") : _("%s: the picture \"%s\" is not kept: %s");
        // A carried file without bytes holds in damage the reason it could not be read.
        if (!c.bytes) {
            test.note(c.line, format(what, named.c_str(), name.c_str(), c.damage.c_str()));
            continue;
        }
        if (isSound) {
            if (!sound.bytes.empty()) {
                test.note(c.line, format(what, named.c_str(), name.c_str(),
                                         ofAnswer ? _("an answer holds one attachment") : _("a question holds one attachment")));
                continue;
            }
            if (auto why = keepSound(*c.bytes, budget, sound.bytes, sound.ext))
                test.note(c.line, format(what, named.c_str(), name.c_str(), why->c_str()));
            continue;
        }
        if (!picture.bytes.empty()) {
            test.note(c.line, format(what, named.c_str(), name.c_str(),
                                     ofAnswer ? _("an answer shows one picture") : _("a question shows one picture")));
            continue;
        }
        // keepPicture fills a throwaway ImportedQuestion, whose picture and extension are moved
        // out when kept.
        ImportedQuestion holder;
        if (auto why = keepPicture(*c.bytes, budget, holder)) {
            test.note(c.line, format(what, named.c_str(), name.c_str(), why->c_str()));
            continue;
        }
        picture = {std::move(holder.picture), holder.pictureExt};
        pictureName = name;
    }
    if (!picture.bytes.empty() && !sound.bytes.empty()) {
        // One attachment: the picture, which the text shows; the sound's bytes go back to the budget.
        budget.pictureBytes -= std::min<std::uint64_t>(budget.pictureBytes, sound.bytes.size());
        test.note(line, format(ofAnswer ? _("%s: the sound is not kept: an answer holds one attachment, the picture "
                                            "\"%s\"")
                                        : _("%s: the sound is not kept: a question holds one attachment, the picture "
                                            "\"%s\""),
                               named.c_str(), pictureName.c_str()));
        return picture;
    }
    // Otherwise whichever one was kept; both are empty when none was.
    return picture.bytes.empty() ? sound : picture;
}

// A short form for notes: the first line only, up to maxChars code points, with "…" when more
// follows. Control characters are skipped without counting, and a byte that is not UTF-8 shows as
// U+FFFD; clipped("abcdef", 3) is "abc…".
std::string clipped(std::string_view utf8, std::size_t maxChars)
{
    const std::string_view line = utf8.substr(0, utf8.find('\n'));
    std::string out;
    std::size_t chars = 0, at = 0;
    while (at < line.size() && chars < maxChars) {
        char32_t cp = 0xFFFD;
        std::size_t len = quizrun::decodeUtf8(line, at, cp);
        if (len == 0)
            len = 1, cp = 0xFFFD;
        at += len;
        if (cp < 0x20 || cp == 0x7F)
            continue; // a control character (a NUL would end the message) shows nothing
        appendUtf8(out, cp);
        ++chars;
    }
    if (at < line.size())
        out += "…";
    return out;
}

// Builds one line such as "imported 3 questions; none left out", or, with left-out questions,
// their total and the count per reason, as in "; left out 2 (no right answer: 2)".
std::string importSummary(const ImportedPackage &pkg)
{
    std::size_t left = 0;
    std::string reasons;
    for (const auto &[reason, count] : pkg.leftOut) {
        left += count;
        reasons += (reasons.empty() ? "" : ", ") + reason + ": " + std::to_string(count);
    }
    std::string line = format(P_("imported %zu question", "imported %zu questions", pkg.imported), pkg.imported);
    if (left == 0)
        return line + _("; none left out");
    return line + format(P_("; left out %zu (%s)", "; left out %zu (%s)", left), left, reasons.c_str());
}

} // namespace quizpack
