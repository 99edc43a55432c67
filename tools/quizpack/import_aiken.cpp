// Aiken: a question line, option lines "A) text" or "A. text" (the space may be missing), and
// "ANSWER: X" naming the right one.
#include "import_common.h"
#include "import_text.h"

#include "i18n.h"

#include "package/utf8.h"

namespace quizpack {

namespace {

using importtext::trimmed;

// "A) text", "A. text", and the same without the space ("A)text", "A.text").
bool isOption(std::string_view line)
{
    return line.size() >= 3 && line[0] >= 'A' && line[0] <= 'Z' && (line[1] == ')' || line[1] == '.') &&
           !trimmed(line.substr(2)).empty();
}

} // namespace

ImportedTest parseAiken(std::string_view bytes)
{
    ImportedTest test;
    struct Pending
    {
        std::size_t line = 0;
        std::string text;
        std::vector<std::pair<char, std::string>> options;
    } q;
    bool skipping = false; // after a damaged question: until its ANSWER line or a blank line
    // A damaged question is reported on the line where it goes wrong, naming the line it starts on.
    auto damaged = [&](std::size_t line, const std::string &why) {
        const std::string where =
            q.line && q.line != line ? format(_(" (the question on line %zu)"), q.line) : std::string();
        test.leaveOut(line, _("not readable"), why + where + _("; left out"));
        q = {};
        skipping = true;
    };
    std::size_t lineNo = 0;
    for (std::size_t start = 0; start <= bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        ++lineNo;
        const std::string_view line = trimmed(bytes.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            skipping = false;
            if (!q.text.empty() && !q.options.empty())
                damaged(lineNo, _("the options are not followed by an \"ANSWER:\" line"));
            skipping = false;
            continue;
        }
        const bool answer = line.substr(0, 7) == "ANSWER:";
        if (skipping) {
            skipping = !answer;
            continue;
        }
        if (answer) {
            const std::string_view letter = trimmed(line.substr(7));
            if (q.text.empty() || q.options.empty()) {
                damaged(lineNo, _("\"ANSWER:\" without a question and its options"));
                skipping = false;
                continue;
            }
            std::size_t right = q.options.size();
            for (std::size_t k = 0; letter.size() == 1 && k < q.options.size(); ++k)
                if (q.options[k].first == letter[0])
                    right = k;
            if (right == q.options.size()) {
                damaged(lineNo,
                        format(_("\"ANSWER: %s\" names no option of the question"), clipped(letter, 20).c_str()));
                skipping = false;
                continue;
            }
            if (q.options.size() < 2) {
                // One option is no choice: the learner would get the point for any answer.
                test.leaveOut(q.line, _("fewer than two options"),
                              format(_("\"%s\" has one option only; a choice needs at least two; left out"),
                                     clipped(q.text, 40).c_str()));
                q = {};
                continue;
            }
            ImportedQuestion iq;
            iq.line = q.line;
            iq.mode = 0;
            iq.text = tidyText(q.text);
            iq.title = quizrun::shortenedUtf8(iq.text.substr(0, iq.text.find('\n')), 40);
            for (std::size_t k = 0; k < q.options.size(); ++k)
                iq.variants.push_back({tidyText(q.options[k].second), k == right ? 1 : 0});
            test.questions.push_back(std::move(iq));
            q = {};
            continue;
        }
        if (isOption(line) && !q.text.empty()) {
            for (const auto &o : q.options)
                if (o.first == line[0]) {
                    damaged(lineNo, format(_("the option %c is given twice"), line[0]));
                    break;
                }
            if (skipping)
                continue;
            q.options.emplace_back(line[0], std::string(trimmed(line.substr(2))));
            continue;
        }
        if (!q.options.empty()) {
            damaged(lineNo, _("neither an option (\"A) ...\") nor \"ANSWER: X\""));
            continue;
        }
        // The question's text (one line in the format; further lines are taken as its continuation).
        if (q.text.empty())
            q.line = lineNo;
        else
            q.text.push_back('\n');
        q.text.append(line);
    }
    if (!q.text.empty())
        test.leaveOut(q.line, _("not readable"),
                      q.options.empty() ? _("a question without options at the end of the file; left out")
                                        : _("the options are not followed by an \"ANSWER:\" line; the question is left "
                                            "out"));
    return test;
}

} // namespace quizpack
