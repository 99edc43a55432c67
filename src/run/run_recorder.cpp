/*
 * Collects one run's record as the run controller reports it and turns it into the block of
 * Results.txt and the line of Results.jsonl. begin() resets the record and stamps its identity.
 * questionShown() and questionUnreadable() add an entry on a question's first visit, while
 * addTimeOnScreen() and questionEnded() only update an entry that already exists. arm() hands both
 * records to the pending-append store for a signal. save() and saveLater() write the block first
 * and the line second, narrowing the pending list as each one lands so that a signal during saving
 * appends only what is still missing.
 */
#include "run_recorder.h"

#include "package/cleanup.h"
#include "package/text_utils.h"
#include "present/shown_text.h"

#include <QByteArray>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

// The wall clock is held as a function, and begin() and finish() read it for the start and finish
// stamps.
RunRecorder::RunRecorder() : m_wallClock([] { return std::time(nullptr); })
{
    // This is the default caption: setOtherInfoCaption() replaces it, and begin() copies whichever
    // one is current into the record.
    m_otherCaption = cp1251Text(texts::result::kOther);
}

void RunRecorder::setResultsPath(const std::string &resultsTxt)
{
    m_txtPath = resultsTxt;
    // The jsonl path is derived anew each time, so the two files always share one folder.
    m_jsonlPath = jsonlPathBeside(resultsTxt);
}

void RunRecorder::setPackageFile(const std::string &packageFile)
{
    m_package = fileNameOf(packageFile);
}

void RunRecorder::begin(const std::string &testName, const QString &name, const QString &other)
{
    // The record and m_questionOf are reset together to keep questions[k] paired with
    // m_questionOf[k]; clearing only one would point find() at the wrong entry.
    m_record = RunRecord{};
    m_questionOf.clear();
    m_record.id = randomRunId();
    m_record.test = testName;
    m_record.package = m_package;
    m_record.host = hostName();
    // The record keeps the registration as UTF-8 bytes, while the Windows-1251 copies feed
    // summary() and so the text block.
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray otherUtf8 = other.toUtf8();
    m_record.name.assign(nameUtf8.constData(), static_cast<std::size_t>(nameUtf8.size()));
    m_record.other.assign(otherUtf8.constData(), static_cast<std::size_t>(otherUtf8.size()));
    m_nameCp1251 = typedToCp1251(name);
    m_otherCp1251 = typedToCp1251(other);
    m_record.otherCaption = m_otherCaption;
    m_record.maxPoints = m_maxPoints;
    // keepIdentity() must come after begin(), since the reset above would undo an id and start set
    // earlier.
    m_record.started = isoLocalTime(m_wallClock());
}

QuestionRecord *RunRecorder::find(int question)
{
    // Position k in m_questionOf is the index into m_record.questions. Example: questions shown as
    // 4, 1, 7 give {4, 1, 7}, so find(7) returns &questions[2] and find(2) returns null.
    const auto at = std::find(m_questionOf.begin(), m_questionOf.end(), question);
    // The pointer points into the vector, so a later entry() that adds a question may move it;
    // callers use it at once.
    return at == m_questionOf.end() ? nullptr
                                    : &m_record.questions[static_cast<std::size_t>(at - m_questionOf.begin())];
}

QuestionRecord &RunRecorder::entry(int question, const std::string &file)
{
    // On a revisit the existing entry is returned, keeping its first file and its accumulated
    // time; callers rewrite only mode and outcome.
    if (QuestionRecord *known = find(question))
        return *known;
    m_questionOf.push_back(question);
    m_record.questions.push_back(QuestionRecord{});
    m_record.questions.back().file = file;
    return m_record.questions.back();
}

void RunRecorder::questionShown(int question, const std::string &file, std::uint8_t storedMode)
{
    QuestionRecord &q = entry(question, file);
    q.mode = storedMode;
    // Each showing resets the outcome until questionEnded() reports how this visit ended.
    q.outcome = QuestionOutcome::NotAnswered;
}

void RunRecorder::questionUnreadable(int question, const std::string &file, std::optional<std::uint8_t> storedMode)
{
    QuestionRecord &q = entry(question, file);
    q.mode = storedMode;
    q.outcome = QuestionOutcome::Unreadable;
}

void RunRecorder::addTimeOnScreen(int question, std::int64_t milliseconds)
{
    // Time for a question never shown is dropped, and negative spans count as zero: -5 adds 0, and
    // 1200 after 800 makes 2000.
    if (QuestionRecord *q = find(question))
        q->milliseconds += std::max<std::int64_t>(milliseconds, 0);
}

void RunRecorder::questionEnded(int question, QuestionOutcome outcome, std::optional<double> grade,
                                std::vector<int> chosen, const QString &typed)
{
    QuestionRecord *q = find(question);
    if (!q)
        return;
    q->outcome = outcome;
    // Any outcome other than Answered or TimedOut clears grade and answer, so only the last
    // visit's judged answer survives.
    const bool judged = outcome == QuestionOutcome::Answered || outcome == QuestionOutcome::TimedOut;
    q->grade = judged ? grade : std::nullopt;
    q->chosen = judged ? std::move(chosen) : std::vector<int>{};
    const QByteArray text = judged ? typed.toUtf8() : QByteArray();
    q->typed.assign(text.constData(), static_cast<std::size_t>(text.size()));
}

void RunRecorder::finish(int points, int durationSeconds, bool interrupted, bool timedOut)
{
    m_record.points = points;
    m_record.durationSeconds = durationSeconds;
    m_record.interrupted = interrupted;
    m_record.timedOut = timedOut;
    // finishAt() overwrites this stamp right after.
    m_record.finished = isoLocalTime(m_wallClock());
}

ResultSummary RunRecorder::summary() const
{
    ResultSummary s;
    s.testNameCaption = cp1251Text(texts::result::kTestName);
    s.testName = m_record.test;
    s.nameCaption = cp1251Text(texts::result::kName);
    s.name = m_nameCp1251;
    s.otherInfoCaption = m_otherCaption;
    s.otherInfo = m_otherCp1251;
    s.durationCaption = cp1251Text(texts::result::kDuration);
    s.duration = formatDuration(static_cast<std::int32_t>(m_record.durationSeconds), false);
    s.pointsCaption = cp1251Text(texts::result::kPoints);
    s.points = pointsText(static_cast<int>(m_record.points));
    return s;
}

void RunRecorder::arm() const
{
    // Both records are built at this moment, so a change to the record after arm() is not in what
    // a signal appends until arm() or save() runs again.
    setPendingAppends({PendingFile{m_txtPath, block()}, PendingFile{m_jsonlPath, line()}});
}

void RunRecorder::finishAt(int points, int durationSeconds, bool interrupted, bool timedOut, const std::string &finished)
{
    finish(points, durationSeconds, interrupted, timedOut);
    m_record.finished = finished;
}

namespace {

// True when the last MiB of the file at path holds needle (a record appended just before the
// program went down). Links are not followed.
bool fileTailHolds(const std::string &path, const std::string &needle)
{
    // Only the last MiB is searched, so a record older than that is not found and would be
    // appended again.
    constexpr qint64 kTail = 1 << 20;
    // With O_NOFOLLOW a symlink fails to open and counts as not there. O_NONBLOCK keeps opening a
    // FIFO from blocking, and the S_ISREG check then skips reading anything but a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    std::string tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const qint64 size = st.st_size;
        // Example: for a 3 MiB file, reading starts at 2 MiB; for a 500-byte file it starts at 0
        // and reads all 500.
        const qint64 from = std::max<qint64>(0, size - kTail);
        tail.resize(static_cast<std::size_t>(size - from));
        const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
        // A failed pread (-1) or one at end of file leaves the tail empty.
        tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    // An empty needle never counts as found.
    return !needle.empty() && tail.find(needle) != std::string::npos;
}

} // namespace

void RunRecorder::save(QWidget *parent, const SaveParts &parts)
{
    const std::string txt = block();
    const std::string json = line();
    // A line of Results.jsonl is known by its run's id, a block of Results.txt by its bytes.
    const bool txtThere = parts.checkFiles && fileTailHolds(m_txtPath, txt);
    const bool jsonThere = parts.checkFiles && fileTailHolds(m_jsonlPath, "\"id\":\"" + m_record.id + "\"");
    // Cleared first, so a record that is not saved reports an empty path.
    m_txtSavedTo.clear();
    m_jsonlSavedTo.clear();
    const auto tell = [&parts](char which) {
        if (parts.written)
            parts.written(which);
    };
    const bool txtToDo = parts.txt && !txtThere;
    const bool jsonToDo = parts.jsonl && !jsonThere;
    std::vector<PendingFile> pending;
    if (txtToDo)
        pending.push_back(PendingFile{m_txtPath, txt});
    if (jsonToDo)
        pending.push_back(PendingFile{m_jsonlPath, json});
    // Only records still to be written are pending, the block before the line.
    setPendingAppends(pending);
    if (txtToDo) {
        AppendOptions txtOptions = m_options;
        // Once the block is in its file, the pending list narrows to the line alone, or to
        // nothing, so a signal from then on cannot append the block twice.
        txtOptions.written = [this, json, jsonToDo] {
            if (jsonToDo)
                setPendingAppends({PendingFile{m_jsonlPath, json}});
            else
                clearPendingAppend();
        };
        m_txtSavedTo = saveResultsBlock(parent, m_txtPath, txt, m_choose, txtOptions);
        // An empty result means the block was not saved; it leaves the pending list as well,
        // keeping only the line if that is still to be written.
        if (m_txtSavedTo.empty())
            jsonToDo ? setPendingAppends({PendingFile{m_jsonlPath, json}}) : clearPendingAppend();
    } else if (txtThere) {
        // A block the file already ends with counts as saved to the results path.
        m_txtSavedTo = m_txtPath;
    }
    // 't' is reported whenever the text part was asked for, whether it was written, found or
    // declined.
    if (parts.txt)
        tell('t');
    if (jsonToDo) {
        AppendOptions jsonOptions = m_options;
        jsonOptions.written = [] { clearPendingAppend(); };
        m_jsonlSavedTo = saveResultsLine(parent, m_jsonlPath, json, m_choose, jsonOptions);
    } else if (jsonThere) {
        m_jsonlSavedTo = m_jsonlPath;
    }
    // save() always ends disarmed, with nothing pending.
    clearPendingAppend();
    if (parts.jsonl)
        tell('j');
}

// Runs the same steps as save(), chained as callbacks: the block's completion runs jsonStep, and
// jsonStep's completion runs done last. The recorder must outlive done, since the callbacks
// capture this.
void RunRecorder::saveLater(QWidget *parent, SaveParts parts, std::function<void()> done)
{
    const std::string txt = block();
    const std::string json = line();
    const bool txtThere = parts.checkFiles && fileTailHolds(m_txtPath, txt);
    const bool jsonThere = parts.checkFiles && fileTailHolds(m_jsonlPath, "\"id\":\"" + m_record.id + "\"");
    // Unlike save(), paths for records already in their files are set up front, because the later
    // steps overwrite them only with a real result.
    m_txtSavedTo = txtThere ? m_txtPath : std::string();
    m_jsonlSavedTo = jsonThere ? m_jsonlPath : std::string();
    const bool txtToDo = parts.txt && !txtThere;
    const bool jsonToDo = parts.jsonl && !jsonThere;
    // What is not written yet stays pending for a signal while the saver waits or asks.
    std::vector<PendingFile> pending;
    if (txtToDo)
        pending.push_back(PendingFile{m_txtPath, txt});
    if (jsonToDo)
        pending.push_back(PendingFile{m_jsonlPath, json});
    setPendingAppends(pending);
    auto tell = [written = parts.written](char which) {
        if (written)
            written(which);
    };
    // Captures are by value because this step may run after saveLater() has returned.
    auto jsonStep = [this, parent, json, jsonToDo, jsonl = parts.jsonl, tell, done = std::move(done)] {
        // Runs once for the line whether it was written, declined or not needed; an empty savedTo
        // keeps the path found by checkFiles.
        const auto finished = [this, jsonl, tell, done](const std::string &savedTo) {
            if (!savedTo.empty())
                m_jsonlSavedTo = savedTo;
            clearPendingAppend();
            if (jsonl)
                tell('j');
            if (done)
                done();
        };
        // With no line to write, it finishes at once so that done still runs.
        if (!jsonToDo) {
            finished({});
            return;
        }
        AppendOptions options = m_options;
        options.written = [] { clearPendingAppend(); };
        saveResultsRecordLater(parent, RecordKind::Line, m_jsonlPath, json, m_choose, options, finished);
    };
    if (!txtToDo) {
        if (parts.txt)
            tell('t');
        jsonStep();
        return;
    }
    AppendOptions options = m_options;
    // The block stops being pending in the moment it is written, with the ending signals held.
    options.written = [this, json, jsonToDo] {
        if (jsonToDo)
            setPendingAppends({PendingFile{m_jsonlPath, json}});
        else
            clearPendingAppend();
    };
    saveResultsRecordLater(parent, RecordKind::Block, m_txtPath, txt, m_choose, options,
                           [this, json, jsonToDo, tell, jsonStep](const std::string &savedTo) {
                               // txtToDo implies the text part was asked for, so 't' is reported
                               // here without a check; the pending list narrows as in save().
                               m_txtSavedTo = savedTo;
                               if (savedTo.empty())
                                   jsonToDo ? setPendingAppends({PendingFile{m_jsonlPath, json}})
                                            : clearPendingAppend();
                               tell('t');
                               jsonStep();
                           });
}

void RunRecorder::save(QWidget *parent)
{
    // Default parts mean both records, no check of the files and no callback.
    save(parent, SaveParts{});
}

} // namespace quizrun
