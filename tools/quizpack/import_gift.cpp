// GIFT: questions separated by blank lines; "//" comment lines; "$CATEGORY: name"; an optional
// "::title::" and "[format]" marker; the answers between braces, anywhere in the text.
#include "import_common.h"
#include "import_text.h"

#include "i18n.h"

#include "package/utf8.h"

#include <cmath>

namespace quizpack {

namespace {

using importtext::isSpace;
using importtext::trimmed;

// The position of c at or after from that no backslash escapes; npos when there is none.
std::size_t findUnescaped(std::string_view s, char c, std::size_t from = 0)
{
    // Scans left to right; a backslash makes the scan skip the next character, so an escaped one
    // never matches. For example, in "a\{b{" the first '{' is escaped and the result is 4.
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == c)
            return i;
    }
    return std::string_view::npos;
}

// Same scan as the single-character form, with a match tried at each unescaped position. A "::"
// that starts right after a backslash is passed over; a backslash inside a matching span is not
// checked.
std::size_t findUnescaped(std::string_view s, std::string_view what, std::size_t from = 0)
{
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s.compare(i, what.size(), what) == 0)
            return i;
    }
    return std::string_view::npos;
}

// The escapes of GIFT: \~ \= \# \{ \} \: and \\ stand for the character, \n for a line break.
std::string unescape(std::string_view s)
{
    // Only the listed characters and 'n' lose their backslash. Any other escape keeps it, and so
    // does a backslash at the very end: "a\:b\x" becomes "a:b\x".
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[i + 1];
            if (std::string_view("~=#{}:\\").find(n) != std::string_view::npos) {
                out.push_back(n);
                ++i;
                continue;
            }
            if (n == 'n') {
                out.push_back('\n');
                ++i;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Plain text as written; HTML; the LMS's auto-format: HTML whose line breaks count; Markdown.
enum class TextFormat { Plain, Html, Auto, Markdown };

// Escapes are undone before any conversion, so HTML and Markdown parsing see the literal
// characters. Html and Auto differ only in whether source line breaks survive.
std::string toText(std::string_view raw, TextFormat format)
{
    const std::string text = unescape(raw);
    switch (format) {
    case TextFormat::Plain:
        return tidyText(text);
    case TextFormat::Markdown:
        return markdownToText(text);
    default:
        return htmlToText(text, format == TextFormat::Auto);
    }
}

// A format marker ("[html]", "[moodle]", "[plain]", "[markdown]") at the start of a text, before
// the question's text or an answer's: taken off, and its format returned; otherwise fallback.
TextFormat takeMarker(std::string_view &s, TextFormat fallback)
{
    // The marker is the text between the leading '[' and the first ']'. When it is unknown, or
    // there is no ']', s is left untouched. When a marker is taken, s loses its leading spaces
    // too: " [html]<b>x</b>" leaves "<b>x</b>" and returns Html.
    const std::string_view t = trimmed(s);
    if (t.empty() || t.front() != '[')
        return fallback;
    const std::size_t end = t.find(']');
    const std::string_view marker = end == std::string_view::npos ? std::string_view() : t.substr(1, end - 1);
    TextFormat fmt;
    if (marker == "html")
        fmt = TextFormat::Html;
    else if (marker == "moodle")
        fmt = TextFormat::Auto;
    else if (marker == "plain")
        fmt = TextFormat::Plain;
    else if (marker == "markdown")
        fmt = TextFormat::Markdown;
    else
        return fallback;
    s = t.substr(end + 1);
    return fmt;
}

// One answer inside the braces, as it stands in the source before it is converted.
struct Item
{
    char marker = '='; // '=' or '~'
    std::optional<double> weight;
    // Points into the question block's text, so it is valid only while the Block is alive.
    std::string_view text; // escaped, without weight, format marker and feedback
    bool hadFeedback = false;
    TextFormat format = TextFormat::Plain;
};

// The lines of one question, as read between blank lines; line is the source line of its first
// non-comment line.
struct Block
{
    std::size_t line = 0;
    std::string text;
};

// Feeds blocks to question(), which appends to the test by reference. m_feedback counts the
// dropped feedback texts over the whole file and is reported once, as a single note, at the end of
// read().
class GiftReader
{
public:
    GiftReader(ImportedTest &test, ImportBudget &budget) : m_test(test), m_budget(budget) {}

    // The loop runs while start <= size. A last line without '\n' is still read, and the text
    // after a final '\n' is read as one more empty line.
    void read(std::string_view source)
    {
        Block block;
        std::size_t lineNo = 0;
        std::size_t start = 0;
        while (start <= source.size()) {
            std::size_t end = source.find('\n', start);
            if (end == std::string_view::npos)
                end = source.size();
            ++lineNo;
            std::string_view line = source.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const std::string_view t = trimmed(line);
            // A comment line neither ends the block nor joins it, so a comment between the lines
            // of a question does not split that question.
            if (t.substr(0, 2) == "//") {
                // a comment line
            } else if (t.empty()) {
                // A blank line closes the current block. question() returns at once for an empty
                // one, so runs of blank lines cost nothing.
                question(block);
                block = {};
            } else {
                // The raw line, not the trimmed one, is joined. This keeps indentation for the
                // Plain and Markdown conversions.
                if (block.text.empty())
                    block.line = lineNo;
                else
                    block.text.push_back('\n');
                block.text.append(line);
            }
            start = end + 1;
        }
        // The last block has no blank line after it and is flushed here.
        question(block);
        if (m_feedback > 0)
            m_test.note(0, format(P_("%zu feedback text was not kept: a test has no place for feedback",
                                     "%zu feedback texts were not kept: a test has no place for feedback", m_feedback),
                                  m_feedback));
    }

private:
    void question(Block &block)
    {
        std::string_view s = trimmed(block.text);
        if (s.empty())
            return;
        // Only the first "$CATEGORY" of a file sets the category. If the category line is followed
        // by more lines in the same block, they are read as a question whose line is taken as the
        // next source line.
        if (s.substr(0, 9) == "$CATEGORY") {
            const std::size_t eol = s.find('\n');
            std::string_view category = s.substr(0, eol);
            category.remove_prefix(9);
            if (!category.empty() && category.front() == ':')
                category.remove_prefix(1);
            if (m_test.category.empty())
                m_test.category = tidyText(category);
            if (eol == std::string_view::npos)
                return;
            s = trimmed(s.substr(eol + 1));
            block.line += 1;
            if (s.empty())
                return;
        }
        const std::size_t line = block.line;
        std::string title;
        // A title needs its closing "::", searched from offset 2 with escapes honoured. The title
        // is unescaped, tidied and clipped for messages.
        if (s.substr(0, 2) == "::") {
            const std::size_t end = findUnescaped(s, "::", 2);
            if (end == std::string_view::npos) {
                m_test.leaveOut(line, _("not readable"),
                                _("the title has no closing \"::\"; the question is left out"));
                return;
            }
            title = clipped(tidyText(unescape(s.substr(2, end - 2))));
            s = trimmed(s.substr(end + 2));
        }
        // A marker after the title sets the question text's format. It is also the fallback for
        // each answer that has no marker of its own.
        const TextFormat fmt = takeMarker(s, TextFormat::Plain);
        // The braces may stand anywhere in the text. The first unescaped '}' after the '{' closes
        // them, so braces cannot nest.
        const std::size_t open = findUnescaped(s, '{');
        // Used in messages: the "::" title when there is one, else the first line of the converted
        // text cut to 40.
        auto shortTitle = [&](const std::string &text) {
            if (!title.empty())
                return title;
            return quizrun::shortenedUtf8(text.substr(0, text.find('\n')), 40);
        };
        // Text with no braces at all is a description and goes into leftOut under that reason.
        if (open == std::string_view::npos) {
            const std::string text = toText(s, fmt);
            m_test.leaveOut(line, _("description"),
                            format(_("\"%s\" has no answers (a description); skipped"), clipped(shortTitle(text)).c_str()));
            return;
        }
        const std::size_t close = findUnescaped(s, '}', open + 1);
        if (close == std::string_view::npos) {
            m_test.leaveOut(line, _("not readable"), _("the answers have no closing \"}\"; the question is left out"));
            return;
        }
        // Text on both sides of the braces. When the part after them is not blank, the question
        // becomes a missing-word text: "The sky is {=blue} today." reads "The sky is _____
        // today.".
        const std::string_view before = s.substr(0, open), after = s.substr(close + 1);
        ImportedQuestion q;
        q.line = line;
        // The missing word form: the answers stand for a blank inside the text.
        if (trimmed(after).empty())
            q.text = toText(before, fmt);
        else
            q.text = toText(std::string(before) + "_____" + std::string(after), fmt);
        q.title = clipped(shortTitle(q.text));
        const std::string named = "\"" + q.title + "\"";
        // Pictures and sounds written into an HTML text (data: URIs) are kept; those it only
        // names are not in the file, and said so.
        if (fmt == TextFormat::Html || fmt == TextFormat::Auto) {
            // Only text outside the braces is searched. No carried files are passed, so only data:
            // URIs can yield bytes. A sound extension routes the bytes to the sound fields;
            // anything else, including nothing, sets the picture fields.
            const std::string html = unescape(std::string(before) + std::string(after));
            FoundAttachment found = collectAttachments(html, {}, m_budget, named, line, false, m_test);
            if (found.ext == "MP3" || found.ext == "WAV" || found.ext == "MID") {
                q.sound = std::move(found.bytes);
                q.soundExt = found.ext;
            } else {
                q.picture = std::move(found.bytes);
                q.pictureExt = found.ext;
            }
        }

        // The inside of the braces, trimmed. Everything below parses this view.
        std::string_view answers = trimmed(s.substr(open + 1, close - open - 1));
        // Text after "####" is the question's general feedback. It is cut off and counted.
        if (const std::size_t general = findUnescaped(answers, "####"); general != std::string_view::npos) {
            ++m_feedback;
            answers = trimmed(answers.substr(0, general));
        }
        // Empty braces, "{}", mark an essay.
        if (answers.empty()) {
            m_test.leaveOut(line, _("essay"), format(_("%s is an essay question; left out"), named.c_str()));
            return;
        }
        // A leading '#' marks a numerical question.
        if (answers.front() == '#') {
            m_test.leaveOut(line, _("numerical"), format(_("%s is a numeric question; left out"), named.c_str()));
            return;
        }
        {
            // The word before the first unescaped '#' is upper-cased (ASCII only), so "{t#Right}"
            // reads "T" with one feedback counted. The question gets the fixed pair of variants,
            // true first, with value 1 on the right one.
            const std::size_t hash = findUnescaped(answers, '#');
            std::string word(trimmed(answers.substr(0, hash)));
            for (char &c : word)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (word == "T" || word == "TRUE" || word == "F" || word == "FALSE") {
                if (hash != std::string_view::npos)
                    ++m_feedback;
                const bool right = word[0] == 'T';
                q.mode = 0;
                q.variants = {{"Верно", right ? 1 : 0}, {"Неверно", right ? 0 : 1}};
                m_test.questions.push_back(std::move(q));
                return;
            }
        }
        // Each unescaped '=' or '~' starts an item whose text runs to the end of the answers for
        // now. An unescaped '=' or '~' inside an answer's text therefore starts another item. Any
        // non-space character before the first marker makes the question unreadable.
        std::vector<Item> items;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const char c = answers[i];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '=' || c == '~') {
                items.push_back({c, std::nullopt, {}, false});
                items.back().text = answers.substr(i + 1);
            } else if (items.empty() && !isSpace(c)) {
                m_test.leaveOut(line, _("not readable"),
                                format(_("%s: the answers must start with \"=\" or \"~\"; left out"), named.c_str()));
                return;
            }
        }
        // Each item's text ends where the next one starts.
        for (std::size_t k = 0; k + 1 < items.size(); ++k)
            items[k].text =
                items[k].text.substr(0, static_cast<std::size_t>(items[k + 1].text.data() - 1 - items[k].text.data()));
        // By now each item's text stops just before the next item's marker. Feedback after '#'
        // goes first, then a "%n%" weight, then a format marker, in this order.
        for (auto &item : items) {
            if (const std::size_t hash = findUnescaped(item.text, '#'); hash != std::string_view::npos) {
                item.text = item.text.substr(0, hash);
                item.hadFeedback = true;
                ++m_feedback;
            }
            item.text = trimmed(item.text);
            // The weight must be a whole number string that strtod reads fully, finite and between
            // -100 and 100; otherwise the whole question is left out. "%50%Paris" gives weight 50
            // and text "Paris". A '%' with no closing '%' stays in the text.
            if (!item.text.empty() && item.text.front() == '%') {
                const std::size_t end = item.text.find('%', 1);
                if (end != std::string_view::npos) {
                    const std::string number(item.text.substr(1, end - 1));
                    char *stop = nullptr;
                    const double w = std::strtod(number.c_str(), &stop);
                    if (number.empty() || stop != number.c_str() + number.size() || !std::isfinite(w) || w < -100 ||
                        w > 100) {
                        m_test.leaveOut(line, _("not readable"),
                                        format(_("%s: the weight \"%%%s%%\" is not a percentage from -100 to 100; "
                                                 "left out"),
                                               named.c_str(), clipped(number, 20).c_str()));
                        return;
                    }
                    item.weight = w;
                    item.text = trimmed(item.text.substr(end + 1));
                }
            }
            // The item's own marker wins; otherwise the question's format applies.
            item.format = takeMarker(item.text, fmt);
            item.text = trimmed(item.text);
            // A right answer holding an unescaped "->" is a matching pair, and the whole question
            // is left out.
            if (item.marker == '=' && findUnescaped(item.text, "->") != std::string_view::npos) {
                m_test.leaveOut(line, _("matching"), format(_("%s is a matching question; left out"), named.c_str()));
                return;
            }
        }
        // Only '=' items: a short-answer question. Each accepted text becomes an alternative with
        // value 1.
        const bool onlyRight = std::all_of(items.begin(), items.end(), [](const Item &i) { return i.marker == '='; });
        if (onlyRight) {
            // Short answer: each answer is accepted in full; a keyword gives full credit or none.
            q.mode = 1;
            for (const auto &item : items) {
                // A weight under 100 cannot be kept for a typed answer, so that answer is dropped
                // with a note. No weight, or a weight of 100, keeps it. In "=%50%colour =color"
                // only "color" stays.
                if (item.weight && *item.weight < 100) {
                    m_test.note(line,
                                format(_("%s: the answer \"%s\" gives %g%% of the credit; a typed answer "
                                         "counts in full or not at all, so it is left out"),
                                       named.c_str(), clipped(toText(item.text, item.format)).c_str(),
                                       *item.weight));
                    continue;
                }
                q.variants.push_back({toText(item.text, item.format), 1});
            }
            m_test.questions.push_back(std::move(q));
            return;
        }
        // Percent per item: its weight when given, else 100 for '=' and 0 for '~'. "~%50%a ~%50%b
        // ~c" is weighted with no full answer, so it gets mode 2. "=a ~b" and "~%100%a ~%-50%b"
        // get mode 0.
        std::vector<double> percents;
        bool weighted = false, full = false;
        for (const auto &item : items) {
            const double p = item.weight ? *item.weight : item.marker == '=' ? 100.0 : 0.0;
            weighted = weighted || item.weight.has_value();
            full = full || p >= 100.0;
            percents.push_back(p);
        }
        // Several answers with partial credit and none with full credit: the learner picks several.
        q.mode = weighted && !full ? 2 : 0;
        // Variants are pushed with value 0 in item order; setValuesFromPercents then sets their
        // values by the same index. Only HTML or auto-format answers are searched for attachments.
        for (std::size_t k = 0; k < items.size(); ++k) {
            q.variants.push_back({toText(items[k].text, items[k].format), 0});
            if (items[k].format == TextFormat::Html || items[k].format == TextFormat::Auto) {
                FoundAttachment found =
                    collectAttachments(unescape(items[k].text), {}, m_budget, named, line, true, m_test);
                q.variants.back().attachment = std::move(found.bytes);
                q.variants.back().attachmentExt = found.ext;
            }
        }
        setValuesFromPercents(q, percents);
        m_test.questions.push_back(std::move(q));
    }

    ImportedTest &m_test;
    ImportBudget &m_budget;
    // Feedback texts dropped in this file; reported once by read().
    std::size_t m_feedback = 0;
};

} // namespace

// A new test per call. The budget belongs to the caller, so picture pixels and bytes add up across
// the files of one import.
ImportedTest parseGift(std::string_view bytes, ImportBudget &budget)
{
    ImportedTest test;
    GiftReader(test, budget).read(bytes);
    return test;
}

// Uses a budget of its own, so nothing is shared with other calls.
ImportedTest parseGift(std::string_view bytes)
{
    ImportBudget budget;
    return parseGift(bytes, budget);
}

} // namespace quizpack
