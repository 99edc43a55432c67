#pragma once
// Results.jsonl as written by the runner and read by quizpack: the format version, the field
// names and the names of the stored values. Both sides take them from here, so a field renamed
// on one side cannot go unnoticed on the other.
//
// One line per finished run, a JSON object in UTF-8 ended by LF:
//   format, id, test, package, host, name, other_caption, other, started, finished,
//   duration_s, points, max_points, interrupted, timed_out, questions
// and each element of questions: file, mode, outcome, grade, seconds, answer.
// Readers ignore fields they do not know; a new field keeps the version, a changed meaning
// raises it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quizrun {

// What became of a question of the run.
enum class QuestionOutcome : std::uint8_t {
    Answered,    // confirmed with OK
    Skipped,     // skipped and not asked again
    TimedOut,    // its own limit ran out (judged as it was left)
    Unreadable,  // its file could not be read; never shown
    NotAnswered, // on screen when the run ended (interrupted, whole-test limit)
};

namespace jsonl {

inline constexpr int kFormatVersion = 1;

namespace run {
inline constexpr std::string_view format = "format";
inline constexpr std::string_view id = "id";
inline constexpr std::string_view test = "test";
inline constexpr std::string_view package = "package";
inline constexpr std::string_view host = "host";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view otherCaption = "other_caption";
inline constexpr std::string_view other = "other";
inline constexpr std::string_view started = "started";
inline constexpr std::string_view finished = "finished";
inline constexpr std::string_view durationSeconds = "duration_s";
inline constexpr std::string_view points = "points";
inline constexpr std::string_view maxPoints = "max_points";
inline constexpr std::string_view interrupted = "interrupted";
inline constexpr std::string_view timedOut = "timed_out";
inline constexpr std::string_view questions = "questions";
// Only a run that went on after a gap has it: a list of {at, gap_s}.
inline constexpr std::string_view resumed = "resumed";
inline constexpr std::string_view resumedAt = "at";
inline constexpr std::string_view resumedGap = "gap_s";
} // namespace run

namespace question {
inline constexpr std::string_view file = "file";
inline constexpr std::string_view mode = "mode";
inline constexpr std::string_view outcome = "outcome";
inline constexpr std::string_view grade = "grade";
inline constexpr std::string_view seconds = "seconds";
inline constexpr std::string_view answer = "answer";
} // namespace question

// "mode": the stored AnswerMode byte 0...3 by name; null for a question whose file could not be
// read or whose byte is above 3.
inline constexpr std::array<std::string_view, 4> kModeNames = {"single", "keywords", "multiple", "ordering"};

// "outcome": the names of QuestionOutcome, in its order.
inline constexpr std::array<std::string_view, 5> kOutcomeNames = {"answered", "skipped", "timed_out", "unreadable",
                                                                   "not_answered"};

// The stored mode byte of a name, or nothing for a name this version does not know.
inline std::optional<std::uint8_t> modeOfName(std::string_view name)
{
    for (std::size_t i = 0; i < kModeNames.size(); ++i)
        if (kModeNames[i] == name)
            return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// The index of an outcome name in kOutcomeNames, or nothing.
inline std::optional<std::uint8_t> outcomeOfName(std::string_view name)
{
    for (std::size_t i = 0; i < kOutcomeNames.size(); ++i)
        if (kOutcomeNames[i] == name)
            return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

} // namespace jsonl

} // namespace quizrun
