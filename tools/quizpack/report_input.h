#pragma once
// What a teacher adds to the runs of a report or a table: the test's own texts (a package or a
// test folder), school marks as shares of the maximum, and which runs are selected (a group, a
// period).

#include "package/result.h"
#include "results_log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizpack {

struct VariantText
{
    std::string text; // UTF-8, line breaks as "\n"
    int value = 0;
    bool right = false;     // single and multiple choice: a right variant
    int rightPosition = -1; // ordering: its place in the right order, 0 first
};

struct QuestionText
{
    std::string file; // UTF-8, as Results.jsonl names it
    int number = 0;   // 1 for the first question of the package, as inspect --summary and --check count
    QuestionMode mode = QuestionMode::Unknown;
    std::string text; // UTF-8, line breaks as "\n"; empty when the question could not be read
    std::vector<VariantText> variants;
    std::vector<std::string> keywords; // typed answers: the accepted alternatives
};

struct TestTexts
{
    std::string name; // UTF-8
    std::optional<double> maxMark;
    std::vector<QuestionText> questions; // in the order of the package
    // The question of a file name (compared without regard to ASCII letter case), or nothing.
    const QuestionText *find(std::string_view file) const;
};

// The texts of a test package (any file with a package block) or of a test folder (DIR/test.json).
// problems receives what could not be read of a package that still opens (UTF-8 lines).
quizrun::Result<TestTexts> loadTestTexts(const std::string &path, std::vector<std::string> *problems = nullptr);

// School marks: "2:0,3:50,4:70,5:85" - each mark from the percent of the maximum on. The lowest
// mark also takes everything below its threshold (negative points among them).
struct Marks
{
    std::vector<std::string> labels; // ascending
    std::vector<double> thresholds;  // percent, strictly ascending, from 0 to 100
    bool empty() const { return labels.empty(); }
    // The index of the mark of points out of maxPoints; nothing when there is no maximum above 0.
    std::optional<std::size_t> of(double points, std::optional<double> maxPoints) const;
    // "2: 0 %, 3: 50 %, …" for people.
    std::string describe() const;
};
// Parses a list of marks; an error message for people when it is not one.
std::optional<std::string> parseMarks(std::string_view text, Marks &marks);

// Which runs a table or a report takes: the second registration line (a group, a class) and the
// dates of the start. Runs without a start time are left out when a period is asked for.
struct RunFilter
{
    std::optional<std::string> group;   // compared without regard to letter case and outer blanks
    std::optional<std::string> from, to; // "YYYY-MM-DD", inclusive, the date as the run recorded it
    std::uint64_t taken = 0, leftOut = 0;

    bool active() const { return group || from || to; }
    // Counts the run as taken or left out.
    bool accepts(const RunRecord &run);
    // "group “7Б”, from 2026-12-01 to 2026-12-05" for people; empty when nothing is selected.
    std::string describe() const;
};
// A date "YYYY-MM-DD" (a real one); an error message when it is not one.
std::optional<std::string> checkDate(std::string_view text);

// "2026-12-01T09:00:00+03:00" or "2026-12-01" -> the date in the user's way ("01.12.2026"); other
// texts as they are.
std::string dateForPeople(const std::string &iso);

// Text compared as a teacher reads it: outer blanks dropped, inner ones collapsed, Latin and
// Cyrillic letters (Ё among them) in lower case.
std::string foldForComparison(std::string_view utf8);

} // namespace quizpack
