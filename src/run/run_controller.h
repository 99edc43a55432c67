#pragma once
// One run controller drives the program: the test's information once, then registration, a
// run of questions, the result, and again, until the learner leaves.
//
// The controller is a state machine under the application's one event loop: every step starts
// what it waits for (a form opened modally, a slide, the attachments' worker, a timer) and
// returns; the signal that ends the wait makes the next step. Nothing waits in a loop of its own.
//
//   (start) ──no unfinished run──▶ Information
//   (start) ──an unfinished run in the run file──▶ «Продолжить тестирование?»
//        Да ──▶ Starting of that run (its state rebuilt, the question cut short asked again)
//        Нет, or the policy says never, or its result was known ──▶ Saving (its records) ──▶ Information
//        a damaged or foreign run file ──▶ a message (the file is set aside) ──▶ Information
//   Information ──OK──▶ Registration ──OK──▶ Opening ──▶ Starting (information group slides in)
//        (only when the test has a text)   │ Cancel        │ cannot open: message ─▶ Registration
//                                          ▼               ▼
//                                        Left          Loading (question read, attachments asked
//                                                        for; up to the media wait)
//   Loading ──▶ Entering (slide in) ──▶ Waiting ──outcome──▶ Leaving (slide out)
//   Leaving ──▶ Feedback (answered or own time out, when the test shows it) ──▶ Storing
//   Storing (LastQuest, journal, points) ──▶ Loading of the next question, or Ending
//   Loading/Entering with an interruption or the whole-test time out pending ──▶ Storing
//   Ending (information group slides out) ──▶ Saving (both records appended; a locked file is
//                 tried again on a timer) ──▶ Result, or a message when nothing was asked
//   Result ──"Тестировать снова"──▶ Registration;  ──"Выйти из программы"──▶ Left
//
// A question's outcome (answered, skipped, interrupted, a limit ran out) ends Waiting; a limit
// that runs out also closes what is open over the question (the key list, an answer's full
// text, the interrupt box), and the outcome stays a time-out. Interruptions and the end of the
// whole-test time that arrive between two questions end the run before the next.
//
// Every event that changes a run is appended to the run file (package/run_file.h) as it happens,
// and the file goes once the run's records are saved: a run cut short by a kill, a crash, a power
// cut or the end of the X session is found there at the next start.

#include "package/grading.h"
#include "package/package_settings.h"
#include "package/policy.h"
#include "package/run_file.h"
#include "package/run_model.h"
#include "package/test_archive.h"
#include "media_loader.h"
#include "run_recorder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

class QWidget;

namespace quizrun {

class AnswerList;
class FeedbackDialog;
class LoginDialog;
class MainWindow;
class ResultDialog;

// What of a run's records is already in its files (a result appended again after a gap).
struct RecordsDone
{
    bool txt = false, jsonl = false;
    bool checkFiles = false;
};

class RunController : public QObject
{
    Q_OBJECT
public:
    enum class Outcome : std::uint8_t {
        None,            // still waiting
        Answered,        // OK in the answers form
        Skipped,         // "Пропустить"
        Interrupted,     // "Прервать", confirmed
        QuestionTimeOut, // the question's own limit ran out
        TestTimeOut,     // the whole-test limit ran out
    };

    RunController(MainWindow &window, const PackageSettings &settings, std::string archiveCopy, std::string resultsPath,
                  const std::string &tempRoot);
    ~RunController() override;

    // Starts the program's course (the information, registration, ...); left() tells when the
    // learner leaves.
    void start();
    // start() under the application's event loop; returns when the learner leaves.
    void startTesting();
    bool hasLeft() const { return m_state == State::Left; }

    bool isRunning() const { return m_running; }
    bool isWaiting() const { return m_state == State::Waiting; }
    Outcome outcome() const { return m_outcome; }
    // Seconds left of the running limit (rounded up); -1 when none counts.
    int limitLeft() const;

    // The clock that limits and the test time are measured on: milliseconds that only go forward
    // and keep counting while the process is stopped or the machine sleeps (CLOCK_BOOTTIME). Tests
    // give a clock of their own, and a shorter interval for the ticks that redraw the bar.
    using Clock = std::function<std::int64_t()>;
    static std::int64_t bootClockMs();
    void setClock(Clock clock) { m_now = std::move(clock); }
    void setLimitTickInterval(int milliseconds) { m_tickInterval = milliseconds; }
    int questionsInRun() const { return m_order.size(); }
    int currentQuestion() const { return m_current; }
    int points() const { return m_scoring.mark(); }
    const Journal &journal() const { return m_journal; }

    // "Пропустить" or Ctrl+Right while skips are left and a question waits.
    void skip();
    // "Прервать", Escape, or closing the window during a run: asks, and ends the run on OK.
    void interrupt();
    // Closing the window outside a run: as cancelling the open form, the program ends.
    void requestQuit();

    // Leaving the program (registration cancelled, "Выйти из программы" on the result form) is
    // asked of the guard first, when one is set (the exam mode's teacher's password): it is given
    // the main window and calls decided(true) to leave, decided(false) to stay, and then the form
    // that was left opens again. Without a guard the program leaves at once.
    using LeaveGuard = std::function<void(QWidget *over, std::function<void(bool)> decided)>;
    void setLeaveGuard(LeaveGuard guard) { m_leaveGuard = std::move(guard); }

    // The records of the runs (Results.txt and Results.jsonl); tests reach its hooks here.
    RunRecorder &recorder() { return m_recorder; }
    // The package file the test was read from (its path's bytes), named in the run's record. It
    // also names the run file of the test (see run_file.h): a run is resumable only with it.
    void setPackageFile(const std::string &packageFile);
    // The machine's policy (/etc/quizrun/quizrun.conf): whether an unfinished run is offered.
    void setPolicy(const Policy &policy) { m_policy = policy; }
    // The run file of this test; empty when runs of it cannot be resumed.
    const std::string &runFilePath() const { return m_runFilePath; }
    // How often the clocks are written to the run file while nothing else happens (tests).
    void setRunFileTickInterval(int milliseconds) { m_runFileTimer.setInterval(milliseconds); }
    RunFileWriter &runFile() { return m_runFile; }

    LoginDialog &loginDialog() { return *m_login; }
    ResultDialog &resultDialog() { return *m_result; }
    FeedbackDialog &feedbackDialog() { return *m_feedback; }
    // How long a question waits for its attachments before it slides in; what is not ready by
    // then follows while the question is shown (tests set 0 or a long wait).
    void setMediaWait(int milliseconds) { m_mediaWaitMs = milliseconds; }
    // The attachments of the question on screen have all been delivered.
    bool mediaDone() const { return m_media.isDone(); }

    // The archive copy may still be in the making when the controller starts: the first run then
    // calls wait(ready) before it opens the test, and ready(path) goes on with the copy at path,
    // ready(nothing) ends the program (the wait has told the learner why). Later runs use the path.
    using ArchiveWait = std::function<void(std::function<void(std::optional<std::string>)> ready)>;
    void setArchiveWait(ArchiveWait wait) { m_archiveWait = std::move(wait); }

    // The random engine of the question order and the answers' shuffle (tests seed it).
    std::mt19937 &randomEngine() { return m_random; }

signals:
    // A question begins to load (benchmarks time from here to its first frame).
    void questionLoading(int question);
    // A question is on screen and waits for its outcome (tests and the end-to-end driver).
    void questionWaiting(int question);
    void runFinished();
    // The learner left the program (registration cancelled, "Выйти из программы").
    void left();

private:
    enum class State : std::uint8_t {
        Idle,
        Information,
        Registration,
        Opening,
        Starting,
        Loading,
        Entering,
        Waiting,
        Leaving,
        Feedback,
        Storing,
        Ending,
        Saving,
        Result,
        Left,
    };

    void setOutcome(Outcome outcome);
    // The start after the question about an unfinished run.
    void startAfresh();
    // An unfinished run of this test: offered, recorded or set aside; false when there is none.
    bool takeUpSavedRun();
    // The saved run's state rebuilt from the package; false when the file does not fit the test.
    bool replay(const SavedRun &saved);
    void resumeRun(const SavedRun &saved);
    // The saved run's records appended (interrupted unless its result is known), its file removed,
    // then the start goes on afresh.
    void closeSavedRun(const SavedRun &saved);
    void setSavedRunAside(const QString &why);
    // One record of the run file; the clocks are filled in.
    void note(RunEvent event);
    void noteClocks();
    // Appends both records (each marked in the run file once written) and removes the run file.
    void saveRecords(const RecordsDone &done, std::function<void()> then);
    void showInformation();
    void toRegistration();
    void registrationClosed(bool accepted);
    void runTest();
    void openTest();
    void nextQuestion();
    void askQuestion(int question);
    void mediaSettled();
    void questionIn();
    void leaveQuestion();
    void questionOut();
    void questionDone(Outcome outcome);
    void endRun();
    void runEnded();
    void resultClosed(bool again);
    void leave();
    void requestLeave(std::function<void()> stay);
    void openResultForm();
    // A message box over the main window, opened modally; then runs when it has closed.
    void message(const QString &text, std::function<void()> then);
    // Closes what is open over the question when a limit ends it.
    void closeQuestionWindows();
    // Acts on a question's outcome; true when the run goes on.
    bool actOn(Outcome outcome, int question);
    void fillTestInfo();
    // spentMs: of the limit already used before a gap (a run that goes on).
    void setTimeLimit(int seconds, std::int64_t spentMs = 0);
    void limitTick();
    void startLimitTick();
    void updateSkipButton();
    void showMark();
    void log(const std::string &text);
    void startMedia(const LoadedQuestion &loaded);
    void mediaReady(const MediaResult &result);
    void mediaFailed(const QString &file);
    void fillFeedbackMedia(AnswerList &list);

    MainWindow &m_window;
    const PackageSettings m_settings;
    std::string m_archiveCopy;
    ArchiveWait m_archiveWait;
    const std::string m_resultsPath;
    TestArchive m_test;
    std::mt19937 m_random;

    std::unique_ptr<LoginDialog> m_login;
    std::unique_ptr<ResultDialog> m_result;
    std::unique_ptr<FeedbackDialog> m_feedback;

    QuestionOrder m_order;
    std::optional<SkipCounter> m_skips;
    Scoring m_scoring;
    Journal m_journal;
    RunRecorder m_recorder;
    Outcome m_outcome = Outcome::None;
    State m_state = State::Idle;
    QTimer m_mediaTimer;       // the media wait of the question loading
    int m_question = -1;       // the question being asked
    Outcome m_questionOutcome = Outcome::None; // how its wait ended
    std::int64_t m_shownAt = 0; // when it began to wait, on m_now
    const Question *m_shown = nullptr;
    std::optional<LoadedQuestion> m_loaded; // the question being asked
    QPointer<QWidget> m_interruptBox;
    Clock m_now = &RunController::bootClockMs;
    QTimer m_limitTimer;
    int m_tickInterval = 0; // 0: when the seconds left change
    int m_limitSeconds = 0;          // of the running limit; 0 when none counts
    std::int64_t m_limitDeadline = 0; // on m_now
    bool m_wholeTestLimit = false;
    std::int64_t m_runStart = 0;     // on m_now
    int m_lastPriority = 0; // of the question asked last
    Grade m_lastGrade = 0;
    int m_unreadable = 0; // questions of this run whose file could not be read
    int m_asked = 0;      // questions of this run shown to the learner
    int m_current = -1;
    bool m_running = false;
    bool m_confirming = false;
    bool m_quit = false;
    LeaveGuard m_leaveGuard;

    Policy m_policy;
    std::string m_identity;    // of the package; empty: no run file
    std::string m_runFilePath;
    RunFileWriter m_runFile;
    QTimer m_runFileTimer;
    std::int64_t m_visitMs = 0;       // of the visit that ended last
    int m_resumedQuestion = -1;       // on screen when the run was cut short
    std::int64_t m_resumedSpentMs = 0; // of its limit, used before the gap
    std::int64_t m_savedRunMs = 0;    // the saved run's own time
    std::int64_t m_savedWall = 0;     // the wall clock of its last record
    bool m_savedEnded = false;        // the saved run had ended (O): it goes on to its result

    MediaLoader m_media;
    int m_mediaWaitMs = 60;
    std::vector<MediaResult> m_mediaResults; // of the question on screen
    // Variants naming an entry that an earlier variant names too: slot -> the slots sharing its file.
    std::map<int, std::vector<int>> m_mediaAliases;
};

} // namespace quizrun
