#pragma once
// The line of Results.jsonl for one finished run: one JSON object (UTF-8, ended by LF) that a
// program can read back. Version 1 of its fields; readers ignore fields they do not know.

#include "package/results_jsonl.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizrun {

struct QuestionRecord
{
    std::string file;                 // stored file name (Windows-1251), e.g. "Q0000001.QST"
    std::optional<std::uint8_t> mode; // stored AnswerMode; none when the file could not be read
    QuestionOutcome outcome = QuestionOutcome::NotAnswered;
    std::optional<double> grade;   // 0..1; none when not judged
    std::int64_t milliseconds = 0; // on screen, all visits added
    // The answer when judged: choice and ordering modes give stored variant indices; keyword
    // input gives the typed text (UTF-8).
    std::vector<int> chosen;
    std::string typed;
};

// A run that went on after the program had been ended (a crash, a kill, a lost display).
struct Resumption
{
    std::string at;             // see isoLocalTime()
    std::int64_t gapSeconds = 0; // from the run's last record to its resumption
};

struct RunRecord
{
    std::string id;                // 32 lowercase hex digits
    std::string test;              // Windows-1251
    std::string package;           // the package file's name, bytes as the file system has them
    std::string host;              // bytes as gethostname gives them
    std::string name, other;       // UTF-8, as typed
    std::string otherCaption;      // Windows-1251
    std::string started, finished; // see isoLocalTime()
    std::int64_t durationSeconds = 0;
    std::int64_t points = 0;
    std::int64_t maxPoints = 0;
    bool interrupted = false;
    bool timedOut = false;
    std::vector<Resumption> resumed; // written as "resumed" only when not empty
    std::vector<QuestionRecord> questions;
};

// The JSON object of the record on one line, ended by LF. Texts stored in Windows-1251 are
// converted to UTF-8; bytes of a file or host name are kept when they are UTF-8 and read as
// Windows-1251 otherwise. Strings are escaped so that no control character is left raw: \n, \r,
// \t, \" and \\ by name, other bytes below 0x20 and 0x7F as \u00XX. A grade outside 0..1 is
// clamped; a grade that is not a number is written as null.
std::string runRecordLine(const RunRecord &record);

// s as a JSON string with its quotes; s must be UTF-8 (invalid sequences become U+FFFD).
std::string jsonString(std::string_view utf8);
// The shortest JSON number that reads back as value (1, 0.5, 0.25); null for NaN or infinity.
std::string jsonNumber(double value);
// The name of a stored mode byte in the line: single, keywords, multiple, ordering; none above 3.
std::optional<std::string_view> modeName(std::uint8_t storedMode);
std::string_view outcomeName(QuestionOutcome outcome);

// The local time at `when` in ISO 8601 with its offset, to the second: "2026-12-12T22:30:05+03:00".
std::string isoLocalTime(std::time_t when);
// 128 random bits as 32 lowercase hex digits, from the system's random source.
std::string randomRunId();
// Text that is valid UTF-8 is kept; anything else is read as Windows-1251.
std::string utf8OrCp1251(std::string_view bytes);
// The host name as the system gives it; empty when it cannot be read.
std::string hostName();
// The last component of a path's bytes.
std::string fileNameOf(std::string_view path);
// Results.jsonl in the folder of a Results.txt path (bytes kept; see resultsPathBeside()).
std::string jsonlPathBeside(const std::string &resultsTxtPath);

} // namespace quizrun
