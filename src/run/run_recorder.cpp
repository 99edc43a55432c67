#include "run_recorder.h"

#include "package/cleanup.h"
#include "package/text_utils.h"
#include "present/shown_text.h"

#include <QByteArray>

#include <algorithm>

namespace quizrun {

RunRecorder::RunRecorder() : m_wallClock([] { return std::time(nullptr); })
{
    m_otherCaption = cp1251Text(texts::result::kOther);
}

void RunRecorder::setResultsPath(const std::string &resultsTxt)
{
    m_txtPath = resultsTxt;
    m_jsonlPath = jsonlPathBeside(resultsTxt);
}

void RunRecorder::setPackageFile(const std::string &packageFile)
{
    m_package = fileNameOf(packageFile);
}

void RunRecorder::begin(const std::string &testName, const QString &name, const QString &other)
{
    m_record = RunRecord{};
    m_questionOf.clear();
    m_record.id = randomRunId();
    m_record.test = testName;
    m_record.package = m_package;
    m_record.host = hostName();
    const QByteArray nameUtf8 = name.toUtf8();
    const QByteArray otherUtf8 = other.toUtf8();
    m_record.name.assign(nameUtf8.constData(), static_cast<std::size_t>(nameUtf8.size()));
    m_record.other.assign(otherUtf8.constData(), static_cast<std::size_t>(otherUtf8.size()));
    m_nameCp1251 = typedToCp1251(name);
    m_otherCp1251 = typedToCp1251(other);
    m_record.otherCaption = m_otherCaption;
    m_record.maxPoints = m_maxPoints;
    m_record.started = isoLocalTime(m_wallClock());
}

QuestionRecord *RunRecorder::find(int question)
{
    const auto at = std::find(m_questionOf.begin(), m_questionOf.end(), question);
    return at == m_questionOf.end() ? nullptr
                                    : &m_record.questions[static_cast<std::size_t>(at - m_questionOf.begin())];
}

QuestionRecord &RunRecorder::entry(int question, const std::string &file)
{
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
    setPendingAppends({PendingFile{m_txtPath, block()}, PendingFile{m_jsonlPath, line()}});
}

void RunRecorder::save(QWidget *parent)
{
    // What is not written yet stays pending while the saver waits for a lock or asks the learner.
    const std::string txt = block();
    const std::string json = line();
    // Each record stops being pending in the moment it is written, with the ending signals held,
    // so a signal never appends a record twice.
    setPendingAppends({PendingFile{m_txtPath, txt}, PendingFile{m_jsonlPath, json}});
    AppendOptions txtOptions = m_options;
    txtOptions.written = [this, json] { setPendingAppends({PendingFile{m_jsonlPath, json}}); };
    m_txtSavedTo = saveResultsBlock(parent, m_txtPath, txt, m_choose, txtOptions);
    if (m_txtSavedTo.empty())
        setPendingAppends({PendingFile{m_jsonlPath, json}});
    AppendOptions jsonOptions = m_options;
    jsonOptions.written = [] { clearPendingAppend(); };
    m_jsonlSavedTo = saveResultsLine(parent, m_jsonlPath, json, m_choose, jsonOptions);
    clearPendingAppend();
}

} // namespace quizrun
