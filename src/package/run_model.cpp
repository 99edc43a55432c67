/*
 * Holds the in-memory side of a run: the order in which questions are asked and their states, the
 * skips left, the time limits that apply, the journal text, and the results block appended to a
 * shared results file. QuestionOrder is built once by make or of, and setState then moves slots
 * between states while next picks what comes after. appendResultsBlock opens the results file
 * without following links, takes an exclusive flock with bounded retries, and writes the block
 * while ending signals are held.
 */
#include "package/run_model.h"
#include "package/cleanup.h"

#include "package/text_utils.h"
#include "package/texts.h"
#include "posix_io.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <numeric>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

// n is the smaller of testCount and questionCount, never below 0, and every slot starts NotAsked.
QuestionOrder QuestionOrder::make(int testCount, int questionCount, bool sequential, int lastQuest,
                                  std::mt19937 &random)
{
    QuestionOrder order;
    const int n = std::max(0, std::min(testCount, questionCount));
    order.m_slots.reserve(static_cast<std::size_t>(n));
    if (n == 0)
        return order;
    if (sequential) {
        // lastQuest -1 starts at 0; anything at or above testCount is brought into range first.
        const long long start = lastQuest < -1 ? 0 : (static_cast<long long>(lastQuest) + 1) % testCount;
        for (int i = 0; i < n; ++i)
            order.m_slots.push_back({static_cast<int>((start + i) % testCount), State::NotAsked});
        return order;
    }
    // A partial Fisher-Yates shuffle: the first n places are n distinct questions, every ordered
    // choice equally likely (as drawing again until a new index comes up, without its cost).
    std::vector<int> all(static_cast<std::size_t>(testCount));
    std::iota(all.begin(), all.end(), 0);
    for (int i = 0; i < n; ++i) {
        // Each step picks from the places not yet fixed, i through testCount - 1, so the chosen
        // indexes lie in 0 to testCount - 1 and none repeats.
        std::uniform_int_distribution<int> pick(i, testCount - 1);
        std::swap(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(pick(random))]);
        order.m_slots.push_back({all[static_cast<std::size_t>(i)], State::NotAsked});
    }
    return order;
}

// Keeps the given indexes exactly as they are, with no range or duplicate checks, and each starts
// NotAsked.
QuestionOrder QuestionOrder::of(const std::vector<int> &questions)
{
    QuestionOrder order;
    for (int q : questions)
        order.m_slots.push_back({q, State::NotAsked});
    return order;
}

std::vector<int> QuestionOrder::questions() const
{
    std::vector<int> out;
    for (const Slot &s : m_slots)
        out.push_back(s.question);
    return out;
}

// Unasked questions come first, in order. Only when none is left does the first skipped one come
// back, and -1 means no slot is NotAsked or Skipped.
int QuestionOrder::next() const
{
    for (const Slot &s : m_slots)
        if (s.state == State::NotAsked)
            return s.question;
    for (const Slot &s : m_slots)
        if (s.state == State::Skipped)
            return s.question;
    return -1;
}

// True only while some slot is still NotAsked. Once only skipped or answered slots remain, it is
// false.
bool QuestionOrder::skippingPossible() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot &s) { return s.state == State::NotAsked; });
}

// Changes only the first slot holding the question, and a question that is not in the order is
// ignored.
void QuestionOrder::setState(int question, State state)
{
    for (Slot &s : m_slots) {
        if (s.question == question) {
            s.state = state;
            return;
        }
    }
}

int QuestionOrder::answeredCount() const
{
    return static_cast<int>(
        std::count_if(m_slots.begin(), m_slots.end(), [](const Slot &s) { return s.state == State::Answered; }));
}

// A negative skipCount becomes -1, which use never changes. Otherwise the count is capped at the
// number of questions, never below 0, so 10 skips in a 4-question run give 4.
SkipCounter::SkipCounter(std::int32_t skipCount, int questionsInRun)
    : m_left(skipCount < 0 ? -1 : std::min(skipCount, std::max(questionsInRun, 0)))
{
}

// Stops at 0 and leaves -1 alone.
void SkipCounter::use()
{
    if (m_left > 0)
        --m_left;
}

// Only OwnPerQuestion and SamePerQuestion give a per-question limit. The result is 0 for None and
// WholeTest, and also under SamePerQuestion for keyword input when NoLimitForInput is set.
int questionLimitSeconds(const PackageSettings &settings, const Question &question)
{
    switch (settings.limitKind()) {
    case LimitKind::OwnPerQuestion:
        return question.OwnTimeLimit;
    case LimitKind::SamePerQuestion:
        if (settings.NoLimitForInput && question.mode() == QuestionMode::KeywordInput)
            return 0;
        return settings.TimeLimit;
    case LimitKind::None:
    case LimitKind::WholeTest:
        break;
    }
    return 0;
}

int wholeTestLimitSeconds(const PackageSettings &settings)
{
    return settings.limitKind() == LimitKind::WholeTest ? settings.TimeLimit : 0;
}

// An empty text still adds a bare CRLF, giving an empty journal line without a stamp. Otherwise
// the line is the stamp, a space, and the text after decodeLineBreaks.
void Journal::add(std::string_view text, std::string_view timeStamp)
{
    if (!text.empty()) {
        m_text.append(timeStamp);
        m_text += ' ';
        m_text += decodeLineBreaks(text);
    }
    m_text += "\r\n";
}

void Journal::add(std::string_view text)
{
    // The clock is read only for a non-empty text.
    add(text, text.empty() ? std::string() : timeOfDayStamp());
}

std::string Journal::runStarted()
{
    return cp1251Text(texts::journal::kRunStarted);
}

// The template is converted with cp1251Text before the question text is filled in, so the inserted
// text goes in unconverted. The texts below that insert numbers are converted after filling
// instead.
std::string Journal::questionAsked(std::string_view questionText)
{
    return texts::fill(cp1251Text(texts::journal::kQuestionAsked), {questionText});
}

std::string Journal::questionPriority(int priority)
{
    return cp1251Text(texts::fill(texts::journal::kQuestionPriority, {std::to_string(priority)}));
}

std::string Journal::questionTimedOut()
{
    return cp1251Text(texts::journal::kQuestionTimedOut);
}

std::string Journal::userAnswer(std::string_view answerText)
{
    return texts::fill(cp1251Text(texts::journal::kUserAnswer), {answerText});
}

std::string Journal::provisionalPoints(int points)
{
    return cp1251Text(texts::fill(texts::journal::kProvisionalPoints, {std::to_string(points)}));
}

std::string Journal::questionSkipped()
{
    return cp1251Text(texts::journal::kQuestionSkipped);
}

std::string Journal::runInterrupted()
{
    return cp1251Text(texts::journal::kRunInterrupted);
}

std::string Journal::testTimedOut()
{
    return cp1251Text(texts::journal::kTestTimedOut);
}

std::string Journal::runResumed(std::int64_t gapSeconds)
{
    // The gap is clamped to 0 through INT32_MAX seconds before formatting, so a negative or huge
    // gap cannot overflow the cast.
    const auto seconds = static_cast<std::int32_t>(std::clamp<std::int64_t>(gapSeconds, 0, INT32_MAX));
    return texts::fill(cp1251Text(texts::journal::kRunResumed), {formatDuration(seconds, false)});
}

std::string Journal::questionUnreadable(std::string_view questionFile)
{
    return texts::fill(cp1251Text(texts::journal::kQuestionUnreadable), {questionFile});
}

std::string Journal::attachmentNotShown(std::string_view attachFile)
{
    return texts::fill(cp1251Text(texts::journal::kAttachmentNotShown), {attachFile});
}

std::string Journal::attachmentNotPlayed(std::string_view attachFile)
{
    return texts::fill(cp1251Text(texts::journal::kAttachmentNotPlayed), {attachFile});
}

// Local time of day as HH:MM:SS, the stamp that Journal::add puts before each line.
std::string timeOfDayStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

std::string pointsWord(std::string_view digits)
{
    return cp1251Text(texts::pointsWordOf(digits));
}

// The word is chosen from the digit string, so pointsText(5) is "5 " followed by pointsWordOf("5")
// converted with cp1251Text.
std::string pointsText(int points)
{
    const std::string digits = std::to_string(points);
    return digits + " " + pointsWord(digits);
}

// Each byte below 0x20, and the byte 0x7F, becomes a space, so a value containing CR or LF cannot
// break the one-line-per-field layout of resultsBlock. Bytes from 0x80 up are kept.
std::string withoutControlBytes(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    return out;
}

// Writes five "caption - value" lines ending in CRLF, then an empty CRLF line that separates this
// block from the next one appended.
std::string resultsBlock(const ResultSummary &s)
{
    std::string out;
    auto line = [&](const std::string &caption, const std::string &value) {
        out.append(withoutControlBytes(caption)).append(" - ").append(withoutControlBytes(value)).append("\r\n");
    };
    line(s.testNameCaption, s.testName);
    line(s.nameCaption, s.name);
    line(s.otherInfoCaption, s.otherInfo);
    line(s.durationCaption, s.duration);
    line(s.pointsCaption, s.points);
    out += "\r\n";
    return out;
}

// Returns Results.txt in the package file's folder. The path is made absolute with the working
// directory when the package path is relative or has no slash, so "tests/a.pkg" run from
// "/srv/quiz" gives "/srv/quiz/tests/Results.txt". The getcwd buffer starts at 4096 bytes and
// doubles on ERANGE up to 1 MiB.
std::string resultsPathBeside(const std::string &packageFile)
{
    const std::size_t slash = packageFile.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : packageFile.substr(0, slash + 1);
    if (folder.empty() || folder.front() != '/') {
        std::string cwd(4096, '\0');
        while (!::getcwd(cwd.data(), cwd.size()) && errno == ERANGE && cwd.size() < (1u << 20))
            cwd.resize(cwd.size() * 2);
        cwd.resize(std::char_traits<char>::length(cwd.c_str()));
        if (!cwd.empty())
            folder = (cwd.back() == '/' ? cwd : cwd + "/") + folder;
    }
    return folder + "Results.txt";
}

namespace {

// These errno values mean the file system cannot lock at all, as opposed to the lock being held by
// someone else.
bool lockingUnsupported(int err)
{
    return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP;
}

// The exchange makes the warning appear once per process, however many appends and threads go
// unlocked.
void tellUnlockedOnce(const std::string &path)
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        std::fprintf(stderr, "%s\n", texts::fill(texts::console::kUnlockedAppend, {path}).c_str());
}

} // namespace

Status appendResultsBlock(const std::string &path, std::string_view block, const AppendOptions &options)
{
    // O_NONBLOCK: opening a FIFO never waits for a reader; O_NOFOLLOW: a link in place of the file
    // is refused (ELOOP). Read access serves only to look at the last byte (below): a file that
    // may be written but not read is still appended to.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), O_RDWR | kFlags, 0666));
    // Only EACCES on the read-write open leads to a second, write-only attempt.
    if (fd.get() < 0 && errno == EACCES)
        fd = UniqueFd(::open(path.c_str(), O_WRONLY | kFlags, 0666));
    if (fd.get() < 0) {
        const int err = errno;
        // A link, a FIFO without a reader, and a directory are all reported as NotRegular, and the
        // errno is kept.
        if (err == ELOOP || err == ENXIO || err == EISDIR) {
            Error e = systemError(err, path + " is not a regular file");
            e.code = static_cast<int>(SystemError::NotRegular);
            return e;
        }
        return systemError(err, "cannot open " + path);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return lastSystemError("cannot open " + path);
    if (!S_ISREG(st.st_mode))
        return makeError(SystemError::NotRegular, path + " is not a regular file");
    // O_NONBLOCK is cleared once the file is known to be regular, so the write below blocks
    // normally.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return lastSystemError("cannot open " + path);

    // Writers on other machines of a shared folder, and local ones, take turns: the block goes
    // in as one write at the end while the lock is held. A lock kept by another program is waited
    // for a bounded time.
    const auto lock = [&](int operation) {
        return options.lock ? options.lock(fd.get(), operation) : ::flock(fd.get(), operation);
    };
    // The poll interval is at least 1 ms, and at least one retry is allowed. A 2000 ms timeout
    // with a 100 ms interval allows 20 retries, and either that count or the deadline ends the
    // wait.
    const auto interval = std::max(options.pollInterval, std::chrono::milliseconds(1));
    const long long attempts = std::max<long long>(1, options.lockTimeout / interval);
    const auto deadline = std::chrono::steady_clock::now() + options.lockTimeout;
    bool locked = false;
    for (long long attempt = 0;; ++attempt) {
        if (lock(LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        const int err = errno;
        // An interrupted attempt is retried at once but still counts as an attempt, since continue
        // runs ++attempt.
        if (err == EINTR)
            continue;
        // When locking is unsupported, the block is still written, only without the lock.
        if (lockingUnsupported(err)) {
            tellUnlockedOnce(path);
            break;
        }
        if (err != EWOULDBLOCK)
            return systemError(err, "cannot lock " + path);
        if (attempt >= attempts || std::chrono::steady_clock::now() >= deadline)
            return makeError(SystemError::Busy, path + " is locked by another program");
        if (options.wait) {
            options.wait(interval);
        } else {
            struct timespec ts{static_cast<time_t>(interval.count() / 1000),
                               static_cast<long>(interval.count() % 1000) * 1000000L};
            while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
            }
        }
    }
    // A signal that ends the program waits until the block is in and no longer pending, so its
    // handler never appends it a second time.
    int err = 0;
    withEndingSignalsHeld([&] {
        err = appendToFile(fd.get(), block.data(), block.size(), locked);
        if (err == 0 && options.written)
            options.written();
    });
    if (err != 0)
        return systemError(err, "cannot write " + path);
    // release hands the descriptor over so that UniqueFd does not close it again, and a failure
    // reported by close counts as a failed write.
    if (::close(fd.release()) != 0)
        return lastSystemError("cannot write " + path);
    return Ok{};
}

} // namespace quizrun
