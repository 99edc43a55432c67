#pragma once
// Reading results logs: Results.jsonl (one JSON object per run, UTF-8) and Results.txt (blocks of
// five "caption - value" lines in Windows-1251). Both are untrusted: a line longer than
// kMaxResultsLine is not read, a damaged line or block is reported with its file and line and
// skipped, and every readable run is kept.

#include "package/results_jsonl.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizpack {

constexpr std::size_t kMaxResultsLine = 1u << 20;
// A choice variant index beyond this is not a variant (a question holds at most 255).
constexpr int kMaxVariantIndex = 254;

using quizrun::QuestionOutcome;
// The stored AnswerMode bytes 0...3 in their order (see package/results_jsonl.h), then Unknown.
enum class QuestionMode : std::uint8_t { Single, Keywords, Multiple, Ordering, Unknown };

// One question of a run, as much as the report needs.
struct AskedQuestion
{
    std::string file;
    QuestionMode mode = QuestionMode::Unknown;
    QuestionOutcome outcome = QuestionOutcome::NotAnswered;
    std::optional<double> grade; // 0...1, nothing when not answered
    double seconds = 0;
    // Choice questions: the chosen variants (0-based, stored order) are
    // RunRecord::chosen[chosenBegin, chosenBegin + chosenCount).
    std::uint32_t chosenBegin = 0, chosenCount = 0;
    // Typed answers: the text as typed (UTF-8); typedGiven tells an empty answer from none.
    std::string typed;
    bool typedGiven = false;
};

// A run that went on after the runner had been ended: when, and after how long a gap.
struct Resumption
{
    std::string at;
    double gapSeconds = 0;
};

// One run. Texts are UTF-8; fields a source does not hold are empty.
struct RunRecord
{
    std::string test, name, otherCaption, other, started, finished, host, package, id;
    std::optional<double> durationSeconds, points, maxPoints;
    std::optional<bool> interrupted, timedOut;
    std::vector<Resumption> resumed; // from Results.jsonl's "resumed", empty when it went on in one piece
    std::vector<AskedQuestion> questions;
    std::vector<int> chosen;
    bool hasQuestions = false; // from Results.jsonl: the questions array was read
    std::string source;        // "FILE:LINE"
    // Seconds since the epoch (UTC) of started, when it is a valid ISO 8601 time with offset.
    std::optional<std::int64_t> startedEpoch;

    // Empties every field; the capacity of the lists is kept for the next run.
    void clear();
};

// A problem found while reading: "FILE:LINE: what".
using ProblemSink = std::function<void(const std::string &)>;
// Receives each run read; the record is reused for the next run, so keep what is needed (move it).
using RunSink = std::function<void(RunRecord &)>;

// Parses one line of Results.jsonl (without its LF). Returns a reason when the line is damaged.
// Questions are read only when withQuestions is set (the table of runs does not need them).
std::optional<std::string> parseResultsJsonLine(std::string_view line, bool withQuestions, RunRecord &run);

// The runs of a whole Results.jsonl held in memory (fuzzing, tests); file names the source.
void readResultsJsonl(std::string_view bytes, const std::string &file, bool withQuestions, const RunSink &onRun,
                      const ProblemSink &onProblem);
// The runs of a whole Results.txt held in memory.
void readResultsTxt(std::string_view bytes, const std::string &file, const RunSink &onRun,
                    const ProblemSink &onProblem);

// "12 мин 5 сек" / "45 сек" (Windows-1251) in seconds; "5 баллов", "-3 балла", "1 балл" in points.
std::optional<int> parseDurationText(std::string_view cp1251);
std::optional<int> parsePointsText(std::string_view cp1251);

// ISO 8601 "YYYY-MM-DDTHH:MM:SS" with "Z" or "+HH:MM"/"-HH:MM" in seconds since the epoch.
std::optional<std::int64_t> parseIsoTime(std::string_view text);

// Reads the named files and folders: a folder means its Results.jsonl, else its Results.txt. A
// folder with both gives the runs of Results.jsonl and the blocks of Results.txt that have no
// line there (runs recorded before Results.jsonl was kept). Files are read in pieces of 4 MiB, one
// line at a time: memory holds what the sink keeps, not the file. Returns false when something
// could not be read at all (the problem is reported too).
struct LoadOptions
{
    bool withQuestions = false;
    // Blocks of Results.txt are read (report leaves them out: they hold no questions).
    bool readTxt = true;
};
bool loadResults(const std::vector<std::string> &paths, const LoadOptions &options, const RunSink &onRun,
                 const ProblemSink &onProblem);

// Runs in the order of their start: runs without a known start first, in the order read, then the
// others by time (stable).
void sortByStart(std::vector<RunRecord> &runs);

struct Marks;
struct TestTexts;

// What the table of runs holds besides the fixed columns.
struct TableOptions
{
    // A column per question (its grade; 0 when asked and not answered, empty when not asked),
    // numbered from 1 as the report numbers them. The runs must be read with their questions.
    bool wide = false;
    // The header in stable machine names (test, name, …, q1) instead of the user's language.
    bool keys = false;
    const Marks *marks = nullptr;     // a column "mark"
    const TestTexts *texts = nullptr; // numbers the questions of the test of its name
    std::string textsFor;             // that test's name as the runs give it
};

// The number of every question of every test: test -> file -> 1, 2, … The package's order for
// the test the texts are for, then the other files by name; other tests by file name.
std::vector<std::pair<std::string, std::vector<std::string>>> questionColumns(const std::vector<RunRecord> &runs,
                                                                             const TableOptions &options);

// The table of runs: CSV (RFC 4180, UTF-8 with a byte-order mark, CR LF) and a JSON array.
std::string resultsCsv(const std::vector<RunRecord> &runs, const TableOptions &options = {});
std::string resultsJson(const std::vector<RunRecord> &runs, const TableOptions &options = {});

// Text as a JSON string literal (quotes included); invalid UTF-8 bytes become U+FFFD.
void appendJsonString(std::string &out, std::string_view text);
// A number as JSON writes it: the shortest form that reads back the same, integers without ".0".
std::string jsonNumber(double value);

} // namespace quizpack
