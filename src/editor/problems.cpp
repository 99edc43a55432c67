/*
 * Checks an edited test for problems and returns them as a flat list in the order found: test-wide
 * problems first, then per question and per variant. The test is converted once to its stored
 * form; the conversion reports characters it could not write, and byte lengths are measured on the
 * converted texts. Attachments are resolved to paths and checked on disk for existence and size.
 * Each answer mode has its own check for a right answer. Every problem text is prefixed with its
 * place, built from the question and variant numbers counted from one.
 */
#include "problems.h"

#include "editor_texts.h"

#include "package/cp1251.h"
#include "package/text_utils.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace quizedit {

namespace {

std::string number(long long n)
{
    return std::to_string(n);
}

// Question 0, variant 2 gives the question template filled with "1" followed by the variant
// template filled with "3". Question -1 always means the settings.
std::string place(int question, int variant)
{
    if (question < 0)
        return texts::kPlaceSettings;
    std::string s = fill(texts::kPlaceQuestion, {number(question + 1)});
    if (variant >= 0)
        s += fill(texts::kPlaceVariant, {number(variant + 1)});
    return s;
}

// Unknown fields give an empty name, so the message then starts with just ": ".
std::string fieldName(const std::string &field)
{
    if (field == "name")
        return texts::kFieldName;
    if (field == "TestInfo")
        return texts::kFieldTestInfo;
    if (field == "OtherInfoCaption")
        return texts::kFieldOtherInfoCaption;
    if (field == "PasswordSuffix")
        return texts::kFieldPasswordSuffix;
    return {};
}

std::string codePointText(char32_t cp)
{
    char buf[16];
    // The code point is printed in hex with at least four digits, for example 0x2014 gives
    // "U+2014" and 0x1F600 gives "U+1F600".
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// A variant's text as compared for sameness: spaces normalised, letter case ignored.
std::string comparable(const quizrun::Variant &v)
{
    // The '\0' keeps text and file apart, so text "ab" with no file never equals text "a" with
    // file "b".
    return quizrun::upperCp1251(quizrun::normalizeSpaces(storedText(v.Text))) + '\0' +
           quizrun::upperCp1251(v.AttachFile);
}

} // namespace

std::vector<Problem> findProblems(const EditorTest &test)
{
    std::vector<Problem> out;
    // Every problem's text is prefixed with its place and ": ", so callers never add it
    // themselves.
    auto add = [&](ProblemKind kind, int q, int v, std::string field, std::string text) {
        out.push_back({kind, q, v, std::move(field), place(q, v) + ": " + text});
    };
    const auto &src = test.source;
    if (src.questions.empty())
        add(ProblemKind::NoQuestions, -1, -1, "", texts::kProblemNoQuestions);

    // Characters Windows-1251 lacks, and texts longer than their length fields.
    std::vector<Replacement> replacements;
    // The conversion fills replacements with each character Windows-1251 lacks, together with its
    // place and what was written instead.
    const quizpack::TestSource stored = toStored(test, &replacements);
    for (const auto &r : replacements) {
        std::string glyph;
        quizrun::appendUtf8(glyph, r.codePoint);
        std::string where = r.question < 0 ? fieldName(r.field) + ": " : std::string();
        add(ProblemKind::NotInCp1251, r.question, r.variant, r.field,
            where + fill(texts::kProblemNotInCp1251, {glyph, codePointText(r.codePoint), r.written}));
    }
    // Sizes are those of the stored bytes, so a text that fits in characters can still be too long
    // after conversion.
    auto tooLong = [&](const std::string &bytes, std::size_t max, int q, int v, const std::string &field) {
        if (bytes.size() > max) {
            std::string where = q < 0 ? fieldName(field) + ": " : std::string();
            add(ProblemKind::TooLong, q, v, field,
                where + fill(texts::kProblemTooLong, {number(static_cast<long long>(bytes.size())),
                                                      number(static_cast<long long>(max))}));
        }
    };
    tooLong(stored.settings.OtherInfoCaption, kMaxCaptionBytes, -1, -1, "OtherInfoCaption");
    tooLong(stored.settings.TestInfo, kMaxTestInfoBytes, -1, -1, "TestInfo");
    // Skipped for a test with no questions, which already gets the NoQuestions problem.
    if (src.settings.QuestionCount > static_cast<long long>(src.questions.size()) && !src.questions.empty())
        add(ProblemKind::CountAboveQuestions, -1, -1, "QuestionCount",
            fill(texts::kProblemCountAbove,
                 {number(src.settings.QuestionCount), number(static_cast<long long>(src.questions.size()))}));

    std::map<std::string, bool> fileChecked; // entry -> present
    auto checkAttachment = [&](const std::string &entry, int q, int v) {
        if (entry == quizrun::kNoAttachment)
            return;
        const std::string path = attachmentPath(test, entry);
        std::error_code error;
        const std::string shown = quizrun::cp1251ToUtf8(entry);
        // If no path could be resolved, the entry's own name stands in both places of the message.
        if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
            add(ProblemKind::MissingAttachment, q, v, "AttachFile",
                fill(texts::kProblemMissingAttachment, {shown, path.empty() ? shown : path}));
            return;
        }
        const auto size = std::filesystem::file_size(path, error);
        // A size that cannot be read is not reported. The limit is shown in MiB: 256 << 20 shifted
        // back by 20 gives 256.
        if (!error && size > kMaxAttachmentBytes)
            add(ProblemKind::AttachmentTooLarge, q, v, "AttachFile",
                fill(texts::kProblemAttachmentTooLarge, {shown, number(static_cast<long long>(kMaxAttachmentBytes >> 20))}));
    };

    for (std::size_t qi = 0; qi < src.questions.size(); ++qi) {
        const int q = static_cast<int>(qi);
        const quizrun::Question &question = src.questions[qi].question;
        // Source and stored questions are matched by index, so the conversion must keep the
        // question order and count.
        const quizrun::Question &storedQ = stored.questions[qi].question;
        tooLong(storedQ.Text, kMaxTextBytes, q, -1, "Text");
        checkAttachment(question.AttachFile, q, -1);
        const auto &vars = question.Answers;
        if (vars.size() > kMaxVariants)
            add(ProblemKind::TooManyVariants, q, -1, "Answers",
                fill(texts::kProblemTooManyVariants, {number(static_cast<long long>(vars.size()))}));
        for (std::size_t vi = 0; vi < vars.size(); ++vi) {
            // Stored variants are indexed by the source variant index, which relies on the
            // conversion keeping the variant count.
            tooLong(storedQ.Answers[vi].Text, kMaxTextBytes, q, static_cast<int>(vi), "Text");
            checkAttachment(vars[vi].AttachFile, q, static_cast<int>(vi));
        }
        if (vars.empty()) {
            add(ProblemKind::NoVariants, q, -1, "Answers",
                question.AnswerMode == quizrun::KeywordInput ? texts::kProblemNoKeywords : texts::kProblemNoVariants);
            // A question without variants gets no answer-mode or sameness checks.
            continue;
        }
        const bool anyPositive = std::any_of(vars.begin(), vars.end(), [](const auto &v) { return v.Value > 0; });
        switch (question.AnswerMode) {
        case quizrun::SingleChoice:
        case quizrun::MultipleChoice:
            // Without a variant above 0 every answer is graded right.
            if (!anyPositive)
                add(ProblemKind::NoRightAnswer, q, -1, "Answers", texts::kProblemNoRightAnswer);
            break;
        case quizrun::KeywordInput:
            if (!anyPositive)
                add(ProblemKind::NoRightAnswer, q, -1, "Answers", texts::kProblemNoRightKeyword);
            for (std::size_t vi = 0; vi < vars.size(); ++vi) {
                // An empty alternative matches every answer.
                const std::string pattern = storedText(vars[vi].Text);
                std::size_t start = 0;
                bool empty = false;
                while (true) {
                    // Alternatives are split on the separator. For example, "a||b" yields "a", ""
                    // and "b", and the middle one marks the variant as empty.
                    const std::size_t bar = pattern.find(quizrun::kKeywordSeparator, start);
                    const std::string alt = pattern.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                    if (quizrun::normalizeSpaces(alt).empty() || alt.find_first_not_of(' ') == std::string::npos)
                        empty = true;
                    if (bar == std::string::npos)
                        break;
                    start = bar + 1;
                }
                // Only an empty alternative in a variant with a nonzero value is reported.
                if (empty && vars[vi].Value != 0)
                    add(ProblemKind::EmptyKeyword, q, static_cast<int>(vi), "Text", texts::kProblemEmptyKeyword);
            }
            break;
        case quizrun::Ordering: {
            // One variant alone is never flagged; two or more with the same value give no order to
            // find.
            bool allSame = vars.size() > 1;
            for (const auto &v : vars)
                allSame = allSame && v.Value == vars.front().Value;
            if (allSame)
                add(ProblemKind::NoRightAnswer, q, -1, "Answers", texts::kProblemNoOrder);
            break;
        }
        default:
            break;
        }
        if (question.AnswerMode != quizrun::KeywordInput) {
            std::map<std::string, std::size_t> seen;
            for (std::size_t vi = 0; vi < vars.size(); ++vi) {
                // emplace keeps the first index for each text, so variants 1 and 3 being the same
                // are reported once, at variant 3, as "1" and "3".
                auto [it, fresh] = seen.emplace(comparable(vars[vi]), vi);
                if (!fresh)
                    add(ProblemKind::SameVariants, q, static_cast<int>(vi), "Text",
                        fill(texts::kProblemSameVariants,
                             {number(static_cast<long long>(it->second + 1)), number(static_cast<long long>(vi + 1))}));
            }
        }
    }
    return out;
}

} // namespace quizedit
