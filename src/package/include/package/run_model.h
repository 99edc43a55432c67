#pragma once
// What a test run decides without a screen: which questions it asks and in which order, the
// skips left, each question's time limit, the journal, the points text and the block appended to
// Results.txt. Texts are Windows-1251 bytes.

#include <cstdint>
#include <random>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_settings.h"
#include "package/question.h"
#include "package/result.h"

namespace quizrun {

// The questions of one run and how far each has got.
class QuestionOrder
{
public:
    enum class State : std::uint8_t { NotAsked, Answered, Skipped };

    // N = min(testCount, QuestionCount) questions (none when either is 0 or below).
    // Sequential: the stored lastQuest + 1, + 2, ... wrapping at testCount; a lastQuest that is not
    // a whole number arrives as -1 and starts at the first question; a lastQuest of testCount or
    // more (which the program never stores) counts modulo testCount. Otherwise N distinct
    // questions drawn uniformly from all testCount, in random order.
    static QuestionOrder make(int testCount, int questionCount, bool sequential, int lastQuest, std::mt19937 &random);
    // The questions given, in that order, none asked yet (a run that goes on after a gap).
    static QuestionOrder of(const std::vector<int> &questions);
    std::vector<int> questions() const;

    int size() const { return static_cast<int>(m_slots.size()); }
    int questionAt(int slot) const { return m_slots[static_cast<std::size_t>(slot)].question; }

    // The first question not asked yet; when every question has been asked once, the first skipped
    // one (skipping is then no longer possible: see skippingPossible()); -1 when none is left.
    int next() const;
    // True while a question has not been asked once.
    bool skippingPossible() const;
    // The state of the first slot holding question.
    void setState(int question, State state);
    int answeredCount() const;

private:
    struct Slot
    {
        int question;
        State state;
    };
    std::vector<Slot> m_slots;
};

// Skips left in a run: -1 unlimited, else min(SkipCount, N) counting down.
class SkipCounter
{
public:
    SkipCounter(std::int32_t skipCount, int questionsInRun);
    int left() const { return m_left; }
    // The skip button is enabled exactly while this holds (and unasked questions remain).
    bool available() const { return m_left != 0; }
    // One skip used; an unlimited counter never changes.
    void use();

private:
    int m_left;
};

// The limit in seconds that counts while one question waits (0 = none), for runs without a
// whole-test limit: the question's own limit, the common one, or none for keyword input when
// NoLimitForInput is set.
int questionLimitSeconds(const PackageSettings &settings, const Question &question);
// The whole-test limit of a run in seconds, 0 when the run has none.
int wholeTestLimitSeconds(const PackageSettings &settings);

// The journal of all runs since the program started: entries stamped with the time of day,
// lines ended by CR LF. Only grows.
class Journal
{
public:
    // An empty text adds an empty line; any other text adds "<stamp> <text>" with "/n" breaking
    // lines (only the first line is stamped).
    void add(std::string_view text, std::string_view timeStamp);
    // The same with the local time of day as "HH:MM:SS".
    void add(std::string_view text);
    // Text as it was added before, stamps and line ends included (a run that goes on after a gap).
    void append(std::string_view added) { m_text.append(added); }
    const std::string &text() const { return m_text; }

    // Entry texts of a run.
    static std::string runStarted();
    static std::string questionAsked(std::string_view questionText);
    static std::string questionPriority(int priority);
    static std::string questionTimedOut();
    static std::string userAnswer(std::string_view answerText);
    static std::string provisionalPoints(int points);
    static std::string questionSkipped();
    static std::string runInterrupted();
    static std::string testTimedOut();
    // The run goes on after the program was down for gapSeconds.
    static std::string runResumed(std::int64_t gapSeconds);
    // An entry for a question whose file could not be read: it is neither shown nor graded.
    static std::string questionUnreadable(std::string_view questionFile);
    // An attachment that could not be shown (extracted, decoded) or played; the run goes on.
    static std::string attachmentNotShown(std::string_view attachFile);
    static std::string attachmentNotPlayed(std::string_view attachFile);

private:
    std::string m_text;
};

// The local time of day as "HH:MM:SS".
std::string timeOfDayStamp();

// "балл", "балла" or "баллов" for the decimal text of a number of points, Windows-1251
// (texts::pointsWordOf).
std::string pointsWord(std::string_view digits);
// The points with their word: "21 балл", "-3 балла", "0 баллов".
std::string pointsText(int points);

// The five caption/value pairs of a finished run as Results.txt holds them.
struct ResultSummary
{
    std::string testNameCaption, testName;
    std::string nameCaption, name;
    std::string otherInfoCaption, otherInfo;
    std::string durationCaption, duration;
    std::string pointsCaption, points;
};

// Five lines "<caption> - <value>" and an empty line, each ended by CR LF. Control bytes in a
// caption or value (line breaks, tabs, anything below 0x20 and 0x7F) become spaces, so a block is
// always exactly those six lines.
std::string resultsBlock(const ResultSummary &summary);

// The bytes of text with every control byte replaced by a space.
std::string withoutControlBytes(std::string_view text);

// Results.txt in the folder of packageFile, built from the path's bytes as given (a relative path
// is taken against the working folder), so a folder name that is not valid UTF-8 stays intact.
std::string resultsPathBeside(const std::string &packageFile);

// How appendResultsBlock waits for a lock held by another program.
struct AppendOptions
{
    std::chrono::milliseconds lockTimeout{3000};
    std::chrono::milliseconds pollInterval{50};
    // Waits one interval between attempts; empty sleeps. A GUI caller keeps handling events here.
    std::function<void(std::chrono::milliseconds)> wait;
    // Takes the lock (flock semantics); empty is ::flock. Tests inject failures here.
    std::function<int(int fd, int operation)> lock;
    // Runs the moment the block is in the file, before a signal can end the program (the caller
    // forgets the block it kept for the signal handler here).
    std::function<void()> written;
};

// Appends block to the file at path (created when missing, mode 0666 less the umask) as one piece:
// opened for appending, locked against other writers for the write, synced. Many processes
// appending to one file lose and interleave nothing. On failure nothing of block is left
// half-written when the file system allows (a short write is cut back off).
// Refused without waiting or writing: a last path component that is a symbolic link, and anything
// but a regular file (a FIFO, a device, a folder): SystemError::NotRegular. A lock another program
// keeps past options.lockTimeout: SystemError::Busy. A file system without locks (ENOLCK,
// EOPNOTSUPP): the block is appended unlocked in one write, and stderr says so once per process.
Status appendResultsBlock(const std::string &path, std::string_view block, const AppendOptions &options = {});

} // namespace quizrun
