#pragma once
// The records of a run: the run controller tells the recorder what was asked, how long each
// question was on screen and how it ended; the recorder builds the block of Results.txt and the
// line of Results.jsonl, keeps both for the signal handler while the result is on screen, and
// appends both when the result form closes (see results_saver.h for a file that cannot be written).

#include "package/run_model.h"
#include "package/run_record.h"
#include "results_saver.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quizrun {

class RunRecorder
{
public:
    RunRecorder();

    // Results.txt (bytes of its path); Results.jsonl goes into the same folder.
    void setResultsPath(const std::string &resultsTxt);
    const std::string &resultsPath() const { return m_txtPath; }
    const std::string &jsonlPath() const { return m_jsonlPath; }
    // The package file (its path's bytes); the record keeps its name without the folder.
    void setPackageFile(const std::string &packageFile);
    // The caption of the second registration line (Windows-1251, the test's OtherInfoCaption).
    void setOtherInfoCaption(const std::string &stored) { m_otherCaption = stored; }
    void setMaxPoints(int maxPoints) { m_maxPoints = maxPoints; }

    // Tests: another file when one cannot be written, and the lock wait.
    void setChooseFile(ChooseResultsFile choose) { m_choose = std::move(choose); }
    void setAppendOptions(AppendOptions options) { m_options = std::move(options); }

    // A new run: the test's name (Windows-1251) and the registration as typed. Forgets the last run.
    void begin(const std::string &testName, const QString &name, const QString &other);
    // A run that goes on after a gap keeps the id and start it had.
    void keepIdentity(const std::string &id, const std::string &started)
    {
        m_record.id = id;
        m_record.started = started;
    }
    void addResumption(const std::string &at, std::int64_t gapSeconds) { m_record.resumed.push_back({at, gapSeconds}); }
    // The question (the index of its file in the test) was shown: added on its first visit.
    void questionShown(int question, const std::string &file, std::uint8_t storedMode);
    // The question's file could not be read (mode unknown when the file gave none).
    void questionUnreadable(int question, const std::string &file, std::optional<std::uint8_t> storedMode);
    // Time on screen of one visit, added to the question's earlier visits.
    void addTimeOnScreen(int question, std::int64_t milliseconds);
    // How the question's last visit ended; grade and answer only for judged outcomes (answered,
    // timed out): chosen is stored indices, typed is the keyword answer.
    void questionEnded(int question, QuestionOutcome outcome, std::optional<double> grade = std::nullopt,
                       std::vector<int> chosen = {}, const QString &typed = {});
    // The run ended: the points and the duration the result form shows.
    void finish(int points, int durationSeconds, bool interrupted, bool timedOut);
    // The same with the time it finished at, as recorded before (a result appended after a gap).
    void finishAt(int points, int durationSeconds, bool interrupted, bool timedOut, const std::string &finished);

    const RunRecord &record() const { return m_record; }
    ResultSummary summary() const;
    std::string block() const { return resultsBlock(summary()); }
    std::string line() const { return runRecordLine(m_record); }

    // While the result is on screen a signal that ends the program appends both records.
    void arm() const;
    // Appends the block to Results.txt and the line to Results.jsonl (each offered elsewhere when
    // it cannot be written) and disarms. The files that got them, empty for one not saved.
    void save(QWidget *parent);
    // Which of the two records to append, and what runs the moment each is in its file ('t' for
    // Results.txt, 'j' for Results.jsonl). With checkFiles a record that the file already ends
    // with (the program went down right after appending it) is not appended again.
    struct SaveParts
    {
        bool txt = true, jsonl = true;
        bool checkFiles = false;
        std::function<void(char)> written;
    };
    void save(QWidget *parent, const SaveParts &parts);
    // The same under the application's event loop: nothing waits in a loop of its own (see
    // saveResultsRecordLater()); done runs once both records are saved or declined.
    void saveLater(QWidget *parent, SaveParts parts, std::function<void()> done);
    const std::string &txtSavedTo() const { return m_txtSavedTo; }
    const std::string &jsonlSavedTo() const { return m_jsonlSavedTo; }

private:
    QuestionRecord *find(int question);
    QuestionRecord &entry(int question, const std::string &file);

    std::string m_txtPath, m_jsonlPath;
    std::string m_package;
    std::string m_otherCaption;
    int m_maxPoints = 0;
    std::string m_nameCp1251, m_otherCp1251;
    RunRecord m_record;
    std::vector<int> m_questionOf; // m_record.questions[k] is question m_questionOf[k]
    std::function<std::time_t()> m_wallClock;
    ChooseResultsFile m_choose;
    AppendOptions m_options;
    std::string m_txtSavedTo, m_jsonlSavedTo;
};

} // namespace quizrun
