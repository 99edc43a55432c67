/*
 * Drives a test run from start to result as a chain of steps joined by signals, queued calls and
 * dialogs shown without waiting, rather than by nested loops. The steps are: information,
 * registration and opening the test; then, for each question in the order, loading and media,
 * slide-in, waiting for the learner, leaving, feedback and storing; then saving the records, the
 * result form and back to registration. m_state marks the step and m_outcome what ended the
 * current question, and setOutcome queues leaveQuestion once a waiting question is decided. Every
 * event also goes to a run file, so on the next start an unfinished run is replayed and then
 * resumed or closed, and missing records are completed. Time limits are deadlines on a clock that
 * are redrawn by a ticking timer.
 */
#include "run_controller.h"

#include <ctime>

#include "answer_list.h"
#include "answer_row.h"
#include "answers_form.h"
#include "present/attachment_viewer.h"
#include "present/embedded_document_view.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "feedback_dialog.h"
#include "info_group.h"
#include "login_dialog.h"
#include "main_window.h"
#include "package/cp1251.h"
#include "package/text_utils.h"
#include "present/shown_text.h"
#include "result_dialog.h"
#include "run_texts.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>
#include <filesystem>
#include <set>

namespace quizrun {

namespace {

// Example: number 3 of 10 fills the counter template's two placeholders with 3 and 10, in that
// order.
QString counterText(int number, int of)
{
    return uiText(texts::infoGroup::kCounter).arg(number).arg(of);
}

// A message box shows a text of a few dozen lines; a longer one would grow past the screen.
constexpr qsizetype kBoxTextChars = 1500;
// Both limits apply: a text stays in the plain label only when it has at most 1500 characters and
// fewer than 25 line breaks.
constexpr qsizetype kBoxTextLines = 25;

// The information message box; a long text is shown in a view inside it that scrolls, so the
// box stays on the screen whatever the text's length. It deletes itself when closed.
QMessageBox *informationBox(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, uiText(texts::messages::kTestInfoCaption), QString(),
                                QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    // Example: 1200 characters with 24 line breaks stay in the label; the same text with 25 line
    // breaks goes to the scrolling view.
    if (text.size() <= kBoxTextChars && text.count(QLatin1Char('\n')) < kBoxTextLines) {
        box->setText(text);
        return box;
    }
    // The box's own text label is found by its object name and hidden; if it is not found, nothing
    // is hidden.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->hide();
    auto *view = new QPlainTextEdit(box);
    view->setObjectName(QStringLiteral("mmTestInfo"));
    view->setReadOnly(true);
    view->setPlainText(text);
    // parent is dereferenced here, so it must not be null. Example: a 1000×700 window gives
    // min(600, max(600, 200)) = 600 by min(400, max(350, 100)) = 350.
    const QSize area = parent->window()->size();
    view->setMinimumSize(std::min(600, std::max(area.width() * 6 / 10, 200)),
                         std::min(400, std::max(area.height() * 5 / 10, 100)));
    // The view is added only when the box's layout is a grid; otherwise it stays an unplaced child
    // of the box.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addWidget(view, 0, 1);
    return box;
}

// Shows a form modally without waiting for it: it reports through its signals and goes when closed.
void openModal(QDialog *dialog)
{
    // The dialog deletes itself once closed, so callers must not keep its pointer past finished.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

} // namespace

// The random engine is seeded once from random_device and is shared with the answers form for
// shuffling.
RunController::RunController(MainWindow &window, const PackageSettings &settings, std::string archiveCopy,
                             std::string resultsPath, const std::string &tempRoot)
    : m_window(window), m_settings(settings), m_archiveCopy(std::move(archiveCopy)),
      m_resultsPath(std::move(resultsPath)), m_test(tempRoot), m_random(std::random_device{}()),
      m_login(std::make_unique<LoginDialog>(&window)), m_result(std::make_unique<ResultDialog>(&window)),
      m_feedback(std::make_unique<FeedbackDialog>(&window))
{
    // The test's temporary folder is emptied before each load.
    m_test.setClearTempBeforeLoad(true);
    m_limitTimer.setSingleShot(true);
    // A precise timer keeps each tick close to the second boundary that startLimitTick aims for.
    m_limitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_limitTimer, &QTimer::timeout, this, &RunController::limitTick);
    m_mediaTimer.setSingleShot(true);
    connect(&m_mediaTimer, &QTimer::timeout, this, &RunController::mediaSettled);
    // Every 5 seconds the run file gets a Tick with the running clocks, so a resumed run loses at
    // most about that much time.
    m_runFileTimer.setInterval(5000);
    connect(&m_runFileTimer, &QTimer::timeout, this, &RunController::noteClocks);

    m_result->setOtherInfoCaption(m_settings.OtherInfoCaption);
    m_recorder.setResultsPath(m_resultsPath);
    m_recorder.setOtherInfoCaption(m_settings.OtherInfoCaption);
    m_recorder.setMaxPoints(m_settings.MaxMark);
    // The journal is read at the moment the link is used, so the form always shows the journal as
    // it stands.
    m_result->setJournalSource([this] { return m_journal.text(); });
    m_window.answersForm()->setRandomEngine(&m_random);

    InfoGroup *info = m_window.infoGroup();
    connect(info->skipButton(), &QPushButton::clicked, this, &RunController::skip);
    connect(info->interruptButton(), &QPushButton::clicked, this, &RunController::interrupt);
    // An answer decides the question only when nothing else has; a skip or time-out set first
    // stays the outcome.
    connect(m_window.answersForm(), &AnswersForm::answered, this, [this] {
        if (m_outcome == Outcome::None)
            setOutcome(Outcome::Answered);
    });
    connect(&m_media, &MediaLoader::ready, this, &RunController::mediaReady);
    // A rough first picture is shown where the picture will be; the real one replaces it.
    connect(&m_media, &MediaLoader::firstPass, this, [this](const MediaResult &rough) {
        // Only rough pictures are placed; slot -1 is the question's attachment and any other slot
        // is a variant row.
        if (!rough.picture || rough.kind != AttachPicture)
            return;
        if (rough.slot < 0) {
            m_window.attachmentViewer()->setContent(rough.path, rough.picture, nullptr);
            return;
        }
        m_window.answersForm()->answersList()->setVariantContent(rough.slot, rough.path, rough.picture, nullptr, {});
    });
    // After the result is in place: the question slides in once all of them came.
    connect(&m_media, &MediaLoader::ready, this, [this] {
        // Connected after mediaReady, so Qt runs it after that handler has placed the result; the
        // last result then ends the media wait.
        if (m_media.isDone())
            mediaSettled();
    });
    // A playback failure is only written to the journal, and only while a run is on.
    connect(&m_window.mediaPlayer(), &MediaPlayer::failed, this, [this](const QString &file, const QString &) {
        mediaFailed(file);
    });
    // The feedback form refills its rows from the media results kept for the current question.
    m_feedback->setMediaFiller([this](AnswerList &list) { fillFeedbackMedia(list); });
    m_feedback->answersList()->setMediaPlayer(&m_window.mediaPlayer());
}

RunController::~RunController() = default;

void RunController::setOutcome(Outcome outcome)
{
    m_outcome = outcome;
    // Outside the Waiting state the outcome is only stored, and mediaSettled, questionIn or
    // nextQuestion read it later. The state becomes Leaving at once, so a second decision does not
    // queue a second leave.
    if (m_state == State::Waiting && outcome != Outcome::None) {
        // The question ends once the handler that decided it has returned.
        m_state = State::Leaving;
        QMetaObject::invokeMethod(this, &RunController::leaveQuestion, Qt::QueuedConnection);
    }
}

void RunController::startTesting()
{
    start();
    // start can end the run before any event loop, for example after a failed archive wait; then
    // no loop is run.
    if (m_state == State::Left)
        return;
    // exit(), not quit(): quit() first asks every window to close, and the main window refuses.
    QMetaObject::Connection quit = connect(
        this, &RunController::left, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // The application loop runs until left is emitted; the queued exit lets the step that emitted
    // it finish first.
    QApplication::exec();
    disconnect(quit);
}

void RunController::start()
{
    m_login->setOtherInfoCaption(shownText(m_settings.OtherInfoCaption));
    std::error_code absent;
    // A run file that already exists needs the archive copy before anything else, because replay
    // rebuilds the run from the test.
    if (m_archiveWait && !m_runFilePath.empty() && std::filesystem::exists(m_runFilePath, absent)) {
        // A saved run is rebuilt from the test, so the archive's copy is waited for first.
        const ArchiveWait wait = std::exchange(m_archiveWait, {});
        // The controller may be gone before the copy arrives, hence the QPointer; no copy, or a
        // quit meanwhile, ends the program's run.
        wait([self = QPointer<RunController>(this)](std::optional<std::string> path) {
            if (!self)
                return;
            if (!path || self->m_quit) {
                self->leave();
                return;
            }
            self->m_archiveCopy = std::move(*path);
            // When there is nothing to take up, the start continues as a fresh one.
            if (!self->takeUpSavedRun())
                self->startAfresh();
        });
        return;
    }
    if (takeUpSavedRun())
        return;
    startAfresh();
}

void RunController::startAfresh()
{
    // The information box appears only when TestInfo holds more than blank space and no quit was
    // asked.
    if (!normalizeSpaces(m_settings.TestInfo).empty() && !m_quit) {
        showInformation();
        return;
    }
    toRegistration();
}

void RunController::showInformation()
{
    m_state = State::Information;
    QMessageBox *box = informationBox(&m_window, shownText(m_settings.TestInfo));
    // Whichever way the information box closes, registration follows.
    connect(box, &QDialog::finished, this, [this] { toRegistration(); });
    openModal(box);
}

void RunController::toRegistration()
{
    if (m_quit) {
        leave();
        return;
    }
    m_state = State::Registration;
    connect(m_login.get(), &QDialog::finished, this, [this](int result) {
        // The handler disconnects itself, so each registration has exactly one connection and the
        // next one does not run it twice.
        disconnect(m_login.get(), &QDialog::finished, this, nullptr);
        registrationClosed(result == QDialog::Accepted);
    });
    m_login->openLogin();
}

void RunController::registrationClosed(bool accepted)
{
    // Cancelling registration, or a quit, asks to leave; staying opens registration again.
    if (!accepted || m_quit) {
        requestLeave([this] { toRegistration(); });
        return;
    }
    runTest();
}

void RunController::requestLeave(std::function<void()> stay)
{
    // Without a leave guard, leaving needs no confirmation.
    if (!m_leaveGuard) {
        leave();
        return;
    }
    m_leaveGuard(&m_window, [this, stay = std::move(stay)](bool go) {
        if (go) {
            leave();
            return;
        }
        // m_quit is cleared so that staying is not turned back into leaving by the next step that
        // checks it.
        m_quit = false;
        stay();
    });
}

void RunController::leave()
{
    m_state = State::Left;
    emit left();
}

void RunController::message(const QString &text, std::function<void()> then)
{
    auto *box = new QMessageBox(QMessageBox::Critical, uiText(texts::messages::kErrorCaption), text, QMessageBox::Ok,
                                &m_window);
    box->setTextFormat(Qt::PlainText);
    connect(box, &QDialog::finished, this, [then = std::move(then)] { then(); });
    openModal(box);
}

void RunController::requestQuit()
{
    m_quit = true;
    // Only a modal QDialog is rejected; its finished handler then sees m_quit and takes the
    // leaving path.
    if (QWidget *modal = QApplication::activeModalWidget())
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
}

void RunController::runTest()
{
    m_state = State::Opening;
    // The first test opened after start waits for the archive copy; later runs open the copy
    // already held.
    if (m_archiveWait) {
        const ArchiveWait wait = std::exchange(m_archiveWait, {});
        wait([self = QPointer<RunController>(this)](std::optional<std::string> path) {
            if (!self)
                return;
            if (!path || self->m_quit) {
                self->leave();
                return;
            }
            self->m_archiveCopy = std::move(*path);
            self->openTest();
        });
        return;
    }
    openTest();
}

void RunController::openTest()
{
    // An unreadable test is reported on stderr and in a message, after which registration opens
    // again.
    const Status opened = m_test.openTest(m_archiveCopy, m_settings.PasswordSuffix);
    if (!opened) {
        std::fprintf(stderr, "quizrun: %s\n", terminalText(opened.error().detail).c_str());
        message(uiText(texts::messages::kTestUnreadable)
                    .arg(QString::fromLocal8Bit(m_archiveCopy.data(), static_cast<qsizetype>(m_archiveCopy.size()))),
                [this] { toRegistration(); });
        return;
    }
    m_running = true;
    m_window.showWait();

    const auto last = m_test.lastQuest();
    // The stored LastQuest, or 0 when there is none, goes to the order maker together with the
    // question count and the sequential flag.
    m_order = QuestionOrder::make(m_test.count(), m_settings.QuestionCount, m_settings.SequentialOrder,
                                  last ? *last : 0, m_random);
    // The skip allowance is set up against the size of this run's order.
    m_skips.emplace(m_settings.SkipCount, m_order.size());
    m_unreadable = 0;
    m_asked = 0;
    m_scoring.reset(m_settings.MaxMark);
    fillTestInfo();
    updateSkipButton();
    m_recorder.begin(m_test.testName(), m_login->fullName(), m_login->otherInfo());
    // m_runStart is the base of the run's duration and of every event's runMs.
    m_runStart = m_now();
    if (!m_runFilePath.empty()) {
        SavedRun begin;
        begin.id = m_recorder.record().id;
        begin.name = m_recorder.record().name;
        begin.other = m_recorder.record().other;
        begin.started = m_recorder.record().started;
        begin.order = m_order.questions();
        // A run file that cannot be created is only reported; note writes nothing while the file
        // is not open.
        if (const Status created = m_runFile.create(m_runFilePath, m_identity, begin, std::time(nullptr)); !created)
            std::fprintf(stderr, "quizrun: this run cannot be resumed: %s\n",
                         terminalText(created.error().detail).c_str());
        m_runFileTimer.start();
    }

    m_wholeTestLimit = m_settings.limitKind() == LimitKind::WholeTest;
    // The whole-test limit starts here; per-question limits are set in questionIn.
    setTimeLimit(m_wholeTestLimit ? wholeTestLimitSeconds(m_settings) : 0);
    // Nothing left over from an earlier run ends this one.
    m_outcome = Outcome::None;

    m_state = State::Starting;
    m_window.slideInfoIn([this] {
        log(Journal::runStarted());
        nextQuestion();
    });
}

void RunController::nextQuestion()
{
    const int q = m_order.next();
    // -1 means the order has no question left.
    if (q == -1) {
        endRun();
        return;
    }
    // An interruption or test time-out decided between questions is logged and noted against the
    // question that would have come, which is never shown.
    if (m_outcome == Outcome::Interrupted || m_outcome == Outcome::TestTimeOut) {
        actOn(m_outcome, q);
        endRun();
        return;
    }
    m_current = q;
    askQuestion(q);
}

void RunController::endRun()
{
    m_state = State::Ending;
    m_current = -1;
    // The whole-test countdown ends with the run.
    m_wholeTestLimit = false;
    // Clearing the flag first lets setTimeLimit(0) stop the countdown, which per-question code
    // would otherwise leave to the whole-test limit.
    setTimeLimit(0);
    m_window.hideWait();
    m_window.slideInfoOut([this] { runEnded(); });
}

void RunController::runEnded()
{
    m_runFileTimer.stop();
    // With nothing asked, the message names the reason: some questions were unreadable, the test
    // has none, or the question-count setting chose none.
    if (m_asked == 0) {
        // Nothing was asked: no score is given and nothing is recorded.
        m_running = false;
        m_runFile.remove();
        const QString text = m_unreadable > 0 ? uiText(texts::messages::kNoQuestionReadable)
                             : m_test.count() == 0
                                 ? uiText(texts::messages::kNoQuestions)
                                 : uiText(texts::messages::kQuestionCountZero)
                                       .arg(m_settings.QuestionCount)
                                       .arg(uiText(texts::plural(m_settings.QuestionCount, texts::kQuestions)));
        std::fprintf(stderr, "quizrun: %s\n", text.toLocal8Bit().constData());
        message(text, [this] { toRegistration(); });
        return;
    }
    // The duration is rounded to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
    const int duration = static_cast<int>((m_now() - m_runStart + 500) / 1000);
    m_result->setPoints(m_scoring.mark());
    m_result->setTestTime(duration);
    // The record is interrupted or timed out only by the outcome that ended the run.
    m_recorder.finish(m_scoring.mark(), duration, m_outcome == Outcome::Interrupted, m_outcome == Outcome::TestTimeOut);
    RunEvent done;
    done.kind = RunEvent::Kind::Done;
    done.number = m_scoring.mark();
    done.duration = duration;
    done.interrupted = m_recorder.record().interrupted;
    done.timedOut = m_recorder.record().timedOut;
    done.text = m_recorder.record().finished;
    // The Done event tells a later start that this run's result is known, so it is completed and
    // never resumed.
    note(done);
    m_running = false;
    emit runFinished();

    m_login->clearLogin();
    // Both records go the moment the run's result is known: a machine that dies while the result
    // is on screen loses nothing, and closing the form writes nothing more.
    m_state = State::Saving;
    // The result form opens only once both records are saved or declined; the run file is removed
    // before that.
    saveRecords({}, [this] { openResultForm(); });
}

void RunController::openResultForm()
{
    m_state = State::Result;
    // The handler disconnects itself, as for registration, so a reopened form reports once.
    connect(m_result.get(), &QDialog::finished, this, [this](int result) {
        disconnect(m_result.get(), &QDialog::finished, this, nullptr);
        resultClosed(result == QDialog::Accepted);
    });
    m_result->openResult();
}

void RunController::resultClosed(bool again)
{
    // Leaving, or a quit, asks the leave guard; staying opens the result form again.
    if (!again || m_quit) {
        requestLeave([this] { openResultForm(); });
        return;
    }
    toRegistration();
}

void RunController::fillTestInfo()
{
    m_result->setUserName(m_login->fullName());
    m_result->setOtherInfo(m_login->otherInfo());
    m_result->setTestName(m_test.testName());
    m_result->setInterrupted(false);
    m_window.infoGroup()->setRegistration(m_login->nameCaption(), m_login->fullName(), m_login->otherInfoCaption(),
                                          m_login->otherInfo());
    m_window.infoGroup()->setCounter(QString());
    showMark();
}

void RunController::showMark()
{
    const int mark = m_scoring.mark();
    // The mark shows as points only after some question was judged; before that the no-mark text
    // is shown.
    m_window.infoGroup()->setMarkText(m_scoring.judgedAny() ? uiText(texts::infoGroup::kMark)
                                                                  .arg(mark)
                                                                  .arg(uiText(texts::plural(mark, texts::kPoints)))
                                                            : uiText(texts::infoGroup::kNoMark));
}

void RunController::updateSkipButton()
{
    // Skip is enabled only when skips remain and the order still has a question to move on to.
    m_window.infoGroup()->skipButton()->setEnabled(m_skips && m_skips->available() && m_order.skippingPossible());
}

void RunController::askQuestion(int q)
{
    m_state = State::Loading;
    m_question = q;
    emit questionLoading(q);
    InfoGroup *info = m_window.infoGroup();
    AnswersForm *answers = m_window.answersForm();
    // Example: with 2 answered of 10, the counter shows 3 of 10.
    info->setCounter(counterText(m_order.answeredCount() + 1, m_order.size()));

    // The failure cases are checked with the mode limit: an AnswerMode above 3 counts as unknown.
    auto loaded = m_test.loadQuestion(q);
    // A question without variants could never be confirmed, nor one of a mode this program does
    // not know: both are passed over like one that cannot be read.
    const bool unknownMode = loaded && loaded->question.AnswerMode > 3;
    if (!loaded || loaded->question.Answers.empty() || unknownMode) {
        // Written to the journal and passed over: never shown empty, never graded.
        const std::string file = q < static_cast<int>(m_test.questFiles().size())
                                     ? m_test.questFiles()[static_cast<std::size_t>(q)]
                                     : std::to_string(q);
        // The name in the journal is the stored quest file when the index is in the list, or else
        // the number as text.
        std::fprintf(stderr, "quizrun: question %d not read: %s\n", q,
                     !loaded       ? terminalText(loaded.error().detail).c_str()
                     : unknownMode ? "its answer mode is unknown"
                                   : "it has no variants");
        log({});
        log(Journal::questionUnreadable(file));
        m_recorder.questionUnreadable(q, file, loaded ? std::optional<std::uint8_t>(loaded->question.AnswerMode)
                                                      : std::nullopt);
        RunEvent unreadable;
        unreadable.kind = RunEvent::Kind::Unreadable;
        unreadable.question = q;
        unreadable.mode = loaded ? loaded->question.AnswerMode : -1;
        note(unreadable);
        // Marked answered so the order never brings it back; m_unreadable keeps it out of the
        // judged position that scoring uses.
        m_order.setState(q, QuestionOrder::State::Answered);
        ++m_unreadable;
        m_window.hideWait();
        // Outcome None takes the storing step without grading, and the next question is queued.
        questionDone(Outcome::None);
        return;
    }
    m_loaded = std::move(*loaded);
    const Question &question = m_loaded->question;
    ++m_asked;
    log({});
    log(Journal::questionAsked(question.Text));
    log(Journal::questionPriority(question.Priority));

    m_window.showQuestion(shownText(question.Text));
    // An OLE document that replaces the text is shown in the question's place; any other
    // attachment goes to the attachment window.
    if (question.AttachKind == AttachDocumentOle && question.attachInfo.ReplaceText)
        m_window.showQuestionDocument(question.attachInfo);
    else if (question.AttachKind != AttachNone)
        m_window.showQuestionAttachment(question.AttachKind, question.attachInfo, shownText(question.AttachFile));
    // Variants are shuffled unless the package keeps their order.
    answers->showAnswers(question.Answers, question.AnswerMode, !m_settings.KeepAnswerOrder);
    m_window.placeAnswersForm();
    // The attachments are extracted and decoded on a worker; what is ready in a moment comes in
    // with the question, the rest follows while it is shown.
    startMedia(*m_loaded);
    // With no attachments the loader is done at once (0 of 0), so the question slides in without
    // waiting.
    if (m_media.isDone()) {
        mediaSettled();
        return;
    }
    // Otherwise the timer and the last result both call mediaSettled, and the state check makes
    // whichever comes second do nothing.
    m_mediaTimer.start(m_mediaWaitMs);
}

// The attachments came, or the media wait is over.
void RunController::mediaSettled()
{
    // Only the first of the timer and the last result acts, while the question is still loading.
    if (m_state != State::Loading)
        return;
    m_mediaTimer.stop();
    m_window.hideWait();
    // An interruption or test time-out during loading ends the question before it is shown.
    if (m_outcome == Outcome::Interrupted || m_outcome == Outcome::TestTimeOut) {
        m_window.answersForm()->endAnswering();
        m_media.stop();
        m_window.endQuestionMedia();
        questionDone(m_outcome);
        return;
    }
    // Any other outcome recorded before the question appeared is dropped, so it cannot decide the
    // question.
    m_outcome = Outcome::None;
    m_state = State::Entering;
    m_window.slideQuestionIn([this] { questionIn(); });
}

void RunController::questionIn()
{
    const Question &question = m_loaded->question;
    // The question that was on screen when the run was cut short has the rest of its limit.
    const std::int64_t spent = m_question == m_resumedQuestion ? m_resumedSpentMs : 0;
    m_resumedQuestion = -1;
    // A per-question limit restarts for each question; a whole-test limit runs on untouched.
    if (!m_wholeTestLimit)
        setTimeLimit(questionLimitSeconds(m_settings, question), spent);
    const std::string &storedFile = m_test.questFiles()[static_cast<std::size_t>(m_question)];
    m_recorder.questionShown(m_question, storedFile, question.AnswerMode);
    m_shownAt = m_now();
    RunEvent shown;
    shown.kind = RunEvent::Kind::Shown;
    shown.question = m_question;
    note(shown);
    // An outcome set during the slide-in, such as the end of a limit, leaves the question at once.
    if (m_outcome == Outcome::None) {
        m_state = State::Waiting;
        emit questionWaiting(m_question);
        return;
    }
    m_state = State::Leaving;
    leaveQuestion();
}

void RunController::leaveQuestion()
{
    m_state = State::Leaving;
    m_questionOutcome = m_outcome;
    m_window.closeQuestionWindows();
    // The visit time is clamped at 0 in case the clock reads earlier than m_shownAt.
    m_visitMs = std::max<std::int64_t>(m_now() - m_shownAt, 0);
    m_recorder.addTimeOnScreen(m_question, m_visitMs);
    m_window.answersForm()->endAnswering();
    if (!m_wholeTestLimit)
        setTimeLimit(0);
    // Nothing of this question plays on, and the worker is done before the archive is written.
    m_media.stop();
    m_window.endQuestionMedia();
    m_window.slideQuestionOut([this] { questionOut(); });
}

void RunController::questionOut()
{
    const Question &question = m_loaded->question;
    const Outcome outcome = m_questionOutcome;
    const int q = m_question;
    AnswersForm *answers = m_window.answersForm();
    Grade grade = 0;
    m_lastPriority = question.Priority;
    RunEvent ended;
    ended.kind = RunEvent::Kind::Ended;
    ended.question = q;
    ended.visitMs = m_visitMs;
    // The code letters are what replay reads back: a answered, t question time-out, s skipped, n
    // not answered.
    ended.code = outcome == Outcome::Answered          ? 'a'
                 : outcome == Outcome::QuestionTimeOut ? 't'
                 : outcome == Outcome::Skipped         ? 's'
                                                       : 'n';
    // Chosen variants and typed text are kept only for answered or timed-out questions; replay
    // grades them again from these.
    if (outcome == Outcome::Answered || outcome == Outcome::QuestionTimeOut) {
        ended.chosen = answers->chosenVariants();
        const QByteArray typed = answers->typedAnswer().toUtf8();
        ended.text.assign(typed.constData(), static_cast<std::size_t>(typed.size()));
    }
    note(ended);
    // The Ended event is written before grading, and the grade itself is never stored in the run
    // file.
    if (outcome == Outcome::Answered || outcome == Outcome::QuestionTimeOut) {
        grade = answers->grade();
        m_lastGrade = grade;
        m_recorder.questionEnded(q, outcome == Outcome::Answered ? QuestionOutcome::Answered : QuestionOutcome::TimedOut,
                                 static_cast<double>(grade), answers->chosenVariants(), answers->typedAnswer());
        if (m_settings.feedbackKind() != FeedbackKind::None) {
            m_state = State::Feedback;
            // The question is done only when the feedback form closes; until then the state stays
            // Feedback.
            connect(m_feedback.get(), &QDialog::finished, this, [this, outcome] {
                disconnect(m_feedback.get(), &QDialog::finished, this, nullptr);
                // A sound played from the feedback's rows ends with it.
                m_window.mediaPlayer().stopAndForget();
                questionDone(outcome);
            });
            m_feedback->openRightAnswer(question.Answers, m_settings.RightAnswerTime, question.AnswerMode, grade);
            return;
        }
    } else if (outcome == Outcome::Skipped) {
        m_recorder.questionEnded(q, QuestionOutcome::Skipped);
    } else {
        m_recorder.questionEnded(q, QuestionOutcome::NotAnswered);
    }
    // Skipped and unanswered questions leave a zero grade for actOn.
    m_lastGrade = grade;
    questionDone(outcome);
}

// The question's visit is over (outcome None: it could not be read): LastQuest is stored, the
// outcome acted on, and the run goes on with the next question or ends.
void RunController::questionDone(Outcome outcome)
{
    m_state = State::Storing;
    const int q = m_question;
    m_window.showWait();
    // A failure to store LastQuest is only reported; the run goes on.
    if (const Status stored = m_test.setLastQuest(q); !stored)
        std::fprintf(stderr, "quizrun: LastQuest not stored: %s\n", terminalText(stored.error().detail).c_str());
    // actOn returns false for an interruption or test time-out, which ends the run here.
    if (!actOn(outcome, q)) {
        endRun();
        return;
    }
    updateSkipButton();
    // Queued: a run of unreadable questions does not nest its steps.
    QMetaObject::invokeMethod(this, &RunController::nextQuestion, Qt::QueuedConnection);
}

void RunController::startMedia(const LoadedQuestion &loaded)
{
    const Question &question = loaded.question;
    m_mediaResults.clear();
    m_mediaAliases.clear();
    // Keys are upper-cased, so entry names differing only in case share one request.
    std::map<std::string, int> requestedBy; // entry name in capitals -> the variant that asked first
    std::vector<MediaRequest> requests;
    const QSize screen = m_window.size();
    if (question.AttachKind != AttachNone) {
        MediaRequest r;
        r.slot = -1;
        r.stored = question.AttachFile;
        r.kind = question.AttachKind;
        // A picture is decoded at the size the window will show it (the window's size follows
        // from the picture's); one shown at its natural size (FitMode 0) keeps it for scrolling.
        const int mode = question.attachInfo.FitMode;
        const AttachWindowInput window = m_window.attachWindowInput();
        const QSize frame(m_window.attachmentViewer()->frameWidth(), m_window.attachmentViewer()->frameHeight());
        r.shownSize = [screen, mode, window, frame](QSize natural) {
            // Only fit modes 1 and 2 are decoded smaller; any other mode decodes at the natural
            // size.
            if (mode != 1 && mode != 2)
                return natural;
            AttachWindowInput in = window;
            in.naturalWidth = natural.width();
            in.naturalHeight = natural.height();
            const Box box = attachWindowBox(in);
            const ViewerPictureLayout l = viewerPictureLayout(mode, box.width - frame.width(),
                                                              box.height - frame.height(), natural.width(),
                                                              natural.height());
            // A layout with no visible image falls back to the natural size scaled into the
            // window: 4000×3000 in a 1600×900 window gives 1200×900.
            if (!l.visible || l.image.width <= 0 || l.image.height <= 0)
                return natural.scaled(natural.boundedTo(screen), Qt::KeepAspectRatio);
            return QSize(l.image.width, l.image.height).boundedTo(natural);
        };
        requests.push_back(std::move(r));
    }
    if (question.mode() != QuestionMode::KeywordInput) {
        // Rows show pictures at most half the answers form wide; the popup at its panel's size.
        const QSize row(std::max(1, m_window.answersForm()->width() / 2), screen.height());
        const QSize popup(std::max(1, screen.width() / 2), std::max(1, screen.height() * 3 / 10));
        for (std::size_t k = 0; k < question.Answers.size(); ++k) {
            const Variant &v = question.Answers[k];
            if (v.AttachKind == AttachNone)
                continue;
            // An entry named by several variants is extracted and decoded once.
            if (auto [it, first] = requestedBy.emplace(upperCp1251(v.AttachFile), static_cast<int>(k)); !first) {
                // Example: variants 1 and 4 both name the same entry, so only slot 1 is requested
                // and aliases[1] holds 4.
                m_mediaAliases[it->second].push_back(static_cast<int>(k));
                continue;
            }
            MediaRequest r;
            r.slot = static_cast<int>(k);
            r.stored = v.AttachFile;
            r.kind = v.AttachKind;
            const QSize box = v.attachInfo.InPopup ? popup : row;
            // A picture is never decoded larger than its box: 2000×1000 in a 500×900 box becomes
            // 500×250.
            r.shownSize = [box](QSize size) { return size.scaled(size.boundedTo(box), Qt::KeepAspectRatio); };
            requests.push_back(std::move(r));
        }
    }
    m_media.start(m_test, std::move(requests));
}

void RunController::mediaReady(const MediaResult &result)
{
    // The variant that asked, and those naming the same entry.
    std::vector<int> targets{result.slot};
    // Only variant slots have aliases; the question's attachment (slot -1) has one target.
    if (auto aliases = m_mediaAliases.find(result.slot); result.slot >= 0 && aliases != m_mediaAliases.end())
        targets.insert(targets.end(), aliases->second.begin(), aliases->second.end());
    for (int slot : targets) {
        // Each target is kept as its own result, so the feedback form can refill every row that
        // shares the entry.
        m_mediaResults.push_back(result);
        m_mediaResults.back().slot = slot;
    }
    const QString file = shownText(result.stored);
    QString failed;
    // A cancelled load is neither logged nor shown as a placeholder; other failures get both.
    if (result.failure && !result.failure->is(SystemError::Cancelled)) {
        std::fprintf(stderr, "quizrun: attachment %s not shown: %s\n", terminalText(result.stored).c_str(),
                     terminalText(result.failure->detail).c_str());
        log(Journal::attachmentNotShown(result.stored));
        failed = placeholderText(result.kind, file);
    }
    if (result.slot < 0) {
        // The document result goes to the question's document view when that view is showing,
        // failed or not.
        if (result.kind == AttachDocumentOle && m_window.questionDocument()->isVisibleTo(m_window.questionPanel())) {
            m_window.setQuestionDocument(result.document, result.picture, failed);
        } else if (!failed.isEmpty()) {
            m_window.attachmentViewer()->setFailed(failed);
        } else {
            m_window.attachmentViewer()->setContent(result.path, result.picture, result.document);
        }
        return;
    }
    AnswerList *list = m_window.answersForm()->answersList();
    for (int slot : targets) {
        list->setVariantContent(slot, result.path, result.picture, result.document, failed);
        // A row under the pointer is redrawn, so its hover view shows the new content.
        if (AnswerRow *hovered = m_window.hoverRow(); hovered && hovered->variantIndex() == slot)
            m_window.refreshHover(hovered);
    }
}

void RunController::mediaFailed(const QString &file)
{
    // Playback failures after the run has ended are ignored.
    if (!m_running)
        return;
    // Only the file's last path segment is logged.
    const QString name = file.section(QLatin1Char('/'), -1);
    log(Journal::attachmentNotPlayed(typedToCp1251(name)));
}

void RunController::fillFeedbackMedia(AnswerList &list)
{
    // The question's attachment is skipped; only variant rows exist in the feedback form.
    for (const MediaResult &r : m_mediaResults) {
        if (r.slot < 0)
            continue;
        const bool failed = r.failure && !r.failure->is(SystemError::Cancelled);
        list.setVariantContent(r.slot, r.path, r.picture, r.document,
                               failed ? placeholderText(r.kind, shownText(r.stored)) : QString());
    }
}

bool RunController::actOn(Outcome outcome, int q)
{
    switch (outcome) {
    case Outcome::None: // the question could not be read
        return true;
    case Outcome::Answered:
    case Outcome::QuestionTimeOut: {
        m_order.setState(q, QuestionOrder::State::Answered);
        // The judged position leaves out unreadable questions: 5 answered with 2 unreadable gives
        // position 3.
        m_scoring.addJudged(m_lastGrade, m_order.answeredCount() - m_unreadable, m_lastPriority);
        showMark();
        if (outcome == Outcome::QuestionTimeOut)
            log(Journal::questionTimedOut());
        log(Journal::userAnswer(m_window.answersForm()->answerText()));
        log(Journal::provisionalPoints(m_scoring.mark()));
        return true;
    }
    case Outcome::Skipped:
        log(Journal::questionSkipped());
        m_order.setState(q, QuestionOrder::State::Skipped);
        return true;
    case Outcome::Interrupted: {
        log(Journal::runInterrupted());
        m_result->setInterrupted(true);
        RunEvent ends;
        ends.kind = RunEvent::Kind::Outcome;
        ends.code = 'i';
        note(ends);
        return false;
    }
    case Outcome::TestTimeOut: {
        log(Journal::testTimedOut());
        RunEvent ends;
        ends.kind = RunEvent::Kind::Outcome;
        ends.code = 'x';
        note(ends);
        return false;
    }
    }
    return true;
}

void RunController::skip()
{
    // Skip does nothing unless a question is waiting and both the allowance and the order permit
    // it.
    if (!isWaiting() || !m_skips || !m_skips->available() || !m_order.skippingPossible())
        return;
    m_skips->use();
    updateSkipButton();
    setOutcome(Outcome::Skipped);
}

void RunController::interrupt()
{
    // m_confirming keeps a second click from opening a second confirmation.
    if (!m_running || m_confirming)
        return;
    m_confirming = true;
    auto *box = new QMessageBox(QMessageBox::Question, uiText(texts::messages::kInterruptCaption),
                                uiText(texts::messages::kInterruptQuestion), QMessageBox::Ok | QMessageBox::Cancel,
                                &m_window);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Cancel);
    connect(box, &QDialog::finished, this, [this, box] {
        m_confirming = false;
        // Only OK interrupts, and only if the run is still on when the box closes.
        if (box->standardButton(box->clickedButton()) == QMessageBox::Ok && m_running)
            setOutcome(Outcome::Interrupted);
    });
    m_interruptBox = box;
    openModal(box);
}

// A limit ran out: what is open over the question closes without deciding anything.
void RunController::closeQuestionWindows()
{
    if (m_interruptBox) {
        // Its handlers on this are removed first, so closing the box decides nothing, and
        // m_confirming is reset here instead.
        m_interruptBox->disconnect(this);
        m_interruptBox->close();
        m_confirming = false;
    }
    m_window.closeQuestionWindows();
}

void RunController::setPackageFile(const std::string &packageFile)
{
    m_recorder.setPackageFile(packageFile);
    m_identity.clear();
    m_runFilePath.clear();
    // Without a run-file folder, or without an identity for the package, no run file is kept.
    const std::string folder = runFileFolder();
    if (folder.empty())
        return;
    auto identity = packageIdentity(packageFile);
    if (!identity)
        return;
    m_identity = *identity;
    // The file is named after the package's identity with .run, inside the run-file folder.
    m_runFilePath = folder + "/" + m_identity + ".run";
}

void RunController::log(const std::string &text)
{
    // Only the journal's new text goes into the event, so replay rebuilds the journal by appending
    // the events in order.
    const std::size_t before = m_journal.text().size();
    m_journal.add(text);
    if (!m_running)
        return;
    RunEvent added;
    added.kind = RunEvent::Kind::Journal;
    added.text = m_journal.text().substr(before);
    note(added);
}

void RunController::note(RunEvent event)
{
    // With no open run file, events are dropped.
    if (!m_runFile.isOpen())
        return;
    event.wall = std::time(nullptr);
    // runMs is clamped at 0, as visit times are.
    event.runMs = std::max<std::int64_t>(m_now() - m_runStart, 0);
    if (const Status written = m_runFile.append(event); !written) {
        // What is in the file stays a whole run up to here; nothing more goes in.
        std::fprintf(stderr, "quizrun: the run file is no longer written: %s\n",
                     terminalText(written.error().detail).c_str());
        m_runFile.close();
    }
}

void RunController::noteClocks()
{
    if (!m_running)
        return;
    RunEvent tick;
    tick.kind = RunEvent::Kind::Tick;
    // visitMs is -1 when no question is waiting, which replay ignores.
    tick.visitMs = m_state == State::Waiting ? std::max<std::int64_t>(m_now() - m_shownAt, 0) : -1;
    note(tick);
}

void RunController::saveRecords(const RecordsDone &done, std::function<void()> then)
{
    RunRecorder::SaveParts parts;
    // Only the parts not yet written are saved again; checkFiles is passed through from the
    // caller.
    parts.txt = !done.txt;
    parts.jsonl = !done.jsonl;
    parts.checkFiles = done.checkFiles;
    parts.written = [this](char which) {
        RunEvent written;
        written.kind = RunEvent::Kind::Written;
        written.code = which;
        note(written);
    };
    m_recorder.saveLater(&m_window, parts, [this, then = std::move(then)] {
        // The run file is removed only after saving ends, so a failure before then leaves the run
        // to be completed.
        m_runFile.remove();
        then();
    });
}

// The run file is looked at before anything else is shown: an unfinished run is offered (or, by
// the machine's policy, recorded as interrupted), a finished one whose records may not all be in
// their files is completed, and a file that cannot be trusted is set aside.
bool RunController::takeUpSavedRun()
{
    // Nothing is taken up without a run-file path, or when the program is quitting.
    if (m_runFilePath.empty() || m_quit)
        return false;
    auto saved = readRunFile(m_runFilePath, m_identity);
    if (!saved) {
        // A missing file just means there is no run to take up.
        if (saved.error().is(SystemError::NotFound))
            return false;
        std::fprintf(stderr, "quizrun: %s\n", terminalText(saved.error().detail).c_str());
        // A file that is merely unreadable for now stays for another start; any other failure sets
        // it aside.
        if (saved.error().domain == ErrorDomain::System)
            return false; // cannot be read now; it stays for another start
        setSavedRunAside(uiText(texts::messages::kRunFileSetAside));
        return true;
    }
    // The test must open before replay, which loads its questions.
    const Status opened = m_test.openTest(m_archiveCopy, m_settings.PasswordSuffix);
    if (!opened) {
        // Without the test nothing can be rebuilt; the file waits for a start that can read it.
        std::fprintf(stderr, "quizrun: %s\n", terminalText(opened.error().detail).c_str());
        return false;
    }
    if (!replay(*saved)) {
        setSavedRunAside(uiText(texts::messages::kRunFileSetAside));
        return true;
    }
    const bool hasResult = std::any_of(saved->events.begin(), saved->events.end(),
                                       [](const RunEvent &e) { return e.kind == RunEvent::Kind::Done; });
    // A run whose result is known, or every run under a never-resume policy, is closed instead of
    // offered.
    if (hasResult || m_policy.resume == Policy::Resume::Never) {
        closeSavedRun(*saved);
        return true;
    }
    // The offer names the learner and the question the run would continue at, no higher than the
    // order's size.
    auto *box = new QMessageBox(QMessageBox::Question, uiText(texts::messages::kResumeCaption),
                                uiText(texts::messages::kResumeQuestion)
                                    .arg(QString::fromStdString(saved->name).trimmed(),
                                         QString::fromStdString(saved->other).trimmed())
                                    .arg(std::min(m_order.answeredCount() + 1, m_order.size()))
                                    .arg(m_order.size()),
                                QMessageBox::Yes | QMessageBox::No, &m_window);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
    m_state = State::Information;
    // The saved run is moved into the handler, so it stays alive until the box is answered.
    connect(box, &QDialog::finished, this, [this, box, run = std::move(*saved)] {
        if (m_quit) {
            // The program is closed over the question: the run waits for the next start.
            leave();
            return;
        }
        if (box->standardButton(box->clickedButton()) == QMessageBox::Yes) {
            resumeRun(run);
            return;
        }
        closeSavedRun(run);
    });
    openModal(box);
    return true;
}

void RunController::setSavedRunAside(const QString &why)
{
    // The name it was moved to is shown; if there is none, the original path is shown.
    const std::string aside = setRunFileAside(m_runFilePath);
    const std::string shown = aside.empty() ? m_runFilePath : aside;
    std::fprintf(stderr, "quizrun: the run file was set aside: %s\n", terminalText(shown).c_str());
    m_state = State::Information;
    auto *box = new QMessageBox(QMessageBox::Warning, uiText(texts::messages::kErrorCaption),
                                why.arg(QString::fromLocal8Bit(shown.data(), static_cast<qsizetype>(shown.size()))),
                                QMessageBox::Ok, &m_window);
    box->setTextFormat(Qt::PlainText);
    connect(box, &QDialog::finished, this, [this] { startAfresh(); });
    openModal(box);
}

namespace {

// The grade of an answer as recorded, from the question as the package holds it; nothing when the
// answer does not fit the question.
std::optional<Grade> regrade(const Question &question, const std::vector<int> &chosen, const std::string &typed)
{
    // A question of unknown mode cannot be graded, so the answer is treated as not fitting.
    if (!question.mode())
        return std::nullopt;
    const QuestionMode mode = *question.mode();
    const int count = static_cast<int>(question.Answers.size());
    if (mode == QuestionMode::KeywordInput) {
        std::vector<SavedAnswer> keywords;
        for (const Variant &v : question.Answers)
            keywords.push_back({v.Text, v.Value});
        const QString text = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
        // Typed text is regraded through the same conversion to line-break form the answers form
        // feeds its grader.
        return gradeKeywords(encodeLineBreaks(typedToCp1251(text)), keywords);
    }
    std::vector<RowAnswer> rows;
    if (mode == QuestionMode::Ordering) {
        std::vector<bool> seen(static_cast<std::size_t>(count), false);
        // Ordering needs a permutation: with 3 variants {2,0,1} fits, while {2,2,1} or a 2-element
        // list does not.
        if (static_cast<int>(chosen.size()) != count)
            return std::nullopt;
        for (int c : chosen) {
            if (c < 0 || c >= count || seen[static_cast<std::size_t>(c)])
                return std::nullopt;
            seen[static_cast<std::size_t>(c)] = true;
            rows.push_back({question.Answers[static_cast<std::size_t>(c)].Value, false});
        }
        return gradeRows(mode, rows);
    }
    // Other modes only need every chosen index to be in range; each variant row is then marked
    // chosen or not.
    for (int c : chosen)
        if (c < 0 || c >= count)
            return std::nullopt;
    for (int k = 0; k < count; ++k)
        rows.push_back({question.Answers[static_cast<std::size_t>(k)].Value,
                        std::find(chosen.begin(), chosen.end(), k) != chosen.end()});
    return gradeRows(mode, rows);
}

} // namespace

bool RunController::replay(const SavedRun &saved)
{
    // An order naming a question past the test's count cannot belong to this test.
    for (int q : saved.order)
        if (q >= m_test.count())
            return false;
    m_order = QuestionOrder::of(saved.order);
    m_skips.emplace(m_settings.SkipCount, m_order.size());
    m_unreadable = 0;
    m_asked = 0;
    m_scoring.reset(m_settings.MaxMark);
    m_outcome = Outcome::None;
    m_savedEnded = false;
    // The saved name and other information go back into the login fields, which fillTestInfo and
    // the recorder read.
    m_login->nameEdit()->setText(QString::fromStdString(saved.name));
    m_login->otherInfoEdit()->setText(QString::fromStdString(saved.other));
    fillTestInfo();
    m_recorder.begin(m_test.testName(), m_login->fullName(), m_login->otherInfo());
    m_recorder.keepIdentity(saved.id, saved.started);

    // The questions' modes and priorities come from the package, not from the file.
    std::map<int, Question> questions;
    // Each question is loaded at most once and cached for the rest of the replay.
    const auto question = [&](int q) -> const Question * {
        if (auto known = questions.find(q); known != questions.end())
            return &known->second;
        auto loaded = m_test.loadQuestion(q);
        if (!loaded)
            return nullptr;
        return &questions.emplace(q, std::move(loaded->question)).first->second;
    };
    const auto fileOf = [this](int q) { return m_test.questFiles()[static_cast<std::size_t>(q)]; };
    int visit = -1;
    std::int64_t visitMs = 0;
    std::set<int> shown;
    m_savedRunMs = 0;
    m_savedWall = saved.beganWall;
    for (const RunEvent &e : saved.events) {
        // The run's clock and wall time are the largest values seen, whatever the order of events.
        m_savedRunMs = std::max(m_savedRunMs, e.runMs);
        m_savedWall = std::max(m_savedWall, e.wall);
        switch (e.kind) {
        case RunEvent::Kind::Shown: {
            const Question *q = question(e.question);
            // A question shown in the file must still be readable and gradable, or the whole
            // replay fails.
            if (!q || q->AnswerMode > 3 || q->Answers.empty())
                return false;
            // m_asked counts distinct questions, so a skipped question shown again is not counted
            // twice.
            if (shown.insert(e.question).second)
                ++m_asked;
            m_recorder.questionShown(e.question, fileOf(e.question), q->AnswerMode);
            visit = e.question;
            visitMs = 0;
            break;
        }
        case RunEvent::Kind::Unreadable:
            m_recorder.questionUnreadable(e.question, fileOf(e.question),
                                          e.mode >= 0 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(e.mode))
                                                      : std::nullopt);
            m_order.setState(e.question, QuestionOrder::State::Answered);
            ++m_unreadable;
            break;
        case RunEvent::Kind::Ended: {
            // Every Ended must close the visit opened by the last Shown.
            if (e.question != visit)
                return false;
            visit = -1;
            const Question *q = question(e.question);
            m_recorder.addTimeOnScreen(e.question, e.visitMs);
            if (e.code == 'a' || e.code == 't') {
                const auto grade = regrade(*q, e.chosen, e.text);
                if (!grade)
                    return false;
                m_recorder.questionEnded(e.question, e.code == 'a' ? QuestionOutcome::Answered : QuestionOutcome::TimedOut,
                                         static_cast<double>(*grade), e.chosen,
                                         QString::fromUtf8(e.text.data(), static_cast<qsizetype>(e.text.size())));
                m_order.setState(e.question, QuestionOrder::State::Answered);
                m_scoring.addJudged(*grade, m_order.answeredCount() - m_unreadable, q->Priority);
                m_lastGrade = *grade;
                m_lastPriority = q->Priority;
            } else if (e.code == 's') {
                m_skips->use();
                m_order.setState(e.question, QuestionOrder::State::Skipped);
                m_recorder.questionEnded(e.question, QuestionOutcome::Skipped);
            } else {
                m_recorder.questionEnded(e.question, QuestionOutcome::NotAnswered);
            }
            break;
        }
        case RunEvent::Kind::Outcome:
            m_savedEnded = true;
            m_outcome = e.code == 'i' ? Outcome::Interrupted : Outcome::TestTimeOut;
            m_result->setInterrupted(e.code == 'i');
            break;
        case RunEvent::Kind::Journal:
            m_journal.append(e.text);
            break;
        // A tick updates the visit time only while a visit is open and was waiting.
        case RunEvent::Kind::Tick:
            if (visit >= 0 && e.visitMs >= 0)
                visitMs = e.visitMs;
            break;
        case RunEvent::Kind::Resumed:
            m_recorder.addResumption(e.text, e.number);
            break;
        case RunEvent::Kind::Done:
        case RunEvent::Kind::Written:
            break;
        }
    }
    // The visit the gap cut short counts as far as it went, and its question comes again.
    m_resumedQuestion = visit;
    // The cut-short visit's time goes to the record now, and the same amount is taken off its
    // limit when it is shown again.
    m_resumedSpentMs = visit >= 0 ? visitMs : 0;
    if (visit >= 0)
        m_recorder.addTimeOnScreen(visit, visitMs);
    showMark();
    return true;
}

void RunController::resumeRun(const SavedRun &saved)
{
    m_state = State::Opening;
    m_running = true;
    m_window.showWait();
    const std::time_t wall = std::time(nullptr);
    // The gap is in seconds and clamped at 0 if the wall clock went back.
    const std::int64_t gap = std::max<std::int64_t>(static_cast<std::int64_t>(wall) - m_savedWall, 0);
    const std::string at = isoLocalTime(wall);
    m_recorder.addResumption(at, gap);
    // The start is moved back by the saved run time, so durations and runMs go on from where the
    // file left off.
    m_runStart = m_now() - m_savedRunMs;
    if (const Status reopened = m_runFile.reopen(m_runFilePath, saved.goodBytes); !reopened)
        std::fprintf(stderr, "quizrun: this run cannot be resumed again: %s\n",
                     terminalText(reopened.error().detail).c_str());
    RunEvent resumed;
    resumed.kind = RunEvent::Kind::Resumed;
    resumed.number = gap;
    resumed.text = at;
    note(resumed);
    m_runFileTimer.start();
    updateSkipButton();
    m_wholeTestLimit = m_settings.limitKind() == LimitKind::WholeTest;
    // A whole-test limit resumes with the saved run time already spent; a per-question limit
    // starts in questionIn.
    setTimeLimit(m_wholeTestLimit ? wholeTestLimitSeconds(m_settings) : 0, m_wholeTestLimit ? m_savedRunMs : 0);
    m_state = State::Starting;
    m_window.slideInfoIn([this, gap] {
        log({});
        log(Journal::runResumed(gap));
        // A run that had already ended by interruption or time-out goes straight to its end.
        if (m_savedEnded) {
            endRun();
            return;
        }
        nextQuestion();
    });
}

void RunController::closeSavedRun(const SavedRun &saved)
{
    RecordsDone done;
    const RunEvent *result = nullptr;
    // The last Done event gives the result; Written events with t and j mark which files already
    // hold the records.
    for (const RunEvent &e : saved.events) {
        if (e.kind == RunEvent::Kind::Done)
            result = &e;
        if (e.kind == RunEvent::Kind::Written) {
            done.txt = done.txt || e.code == 't';
            done.jsonl = done.jsonl || e.code == 'j';
        }
    }
    // If the file cannot be reopened it is closed, and the Done event below is not written.
    if (!m_runFile.reopen(m_runFilePath, saved.goodBytes))
        m_runFile.close();
    if (result) {
        // Its result was known: what its files may lack is appended, nothing twice.
        m_recorder.finishAt(static_cast<int>(result->number), static_cast<int>(result->duration), result->interrupted,
                            result->timedOut, result->text);
        done.checkFiles = true;
    } else {
        // Given up: recorded as interrupted with its points so far, unless its whole time had run out.
        const bool timedOut = m_savedEnded && m_outcome == Outcome::TestTimeOut;
        // The duration comes from the saved run time, rounded to the nearest second, not from the
        // gap.
        const int duration = static_cast<int>((m_savedRunMs + 500) / 1000);
        m_recorder.finish(m_scoring.mark(), duration, !timedOut, timedOut);
        RunEvent ended;
        ended.kind = RunEvent::Kind::Done;
        ended.number = m_scoring.mark();
        ended.duration = duration;
        ended.interrupted = !timedOut;
        ended.timedOut = timedOut;
        ended.text = m_recorder.record().finished;
        // Written with the run's own clock as it was.
        if (m_runFile.isOpen()) {
            ended.wall = std::time(nullptr);
            ended.runMs = m_savedRunMs;
            if (!m_runFile.append(ended))
                m_runFile.close();
        }
    }
    m_login->clearLogin();
    // The state of the run given up is not the next run's.
    m_outcome = Outcome::None;
    m_resumedQuestion = -1;
    m_state = State::Saving;
    saveRecords(done, [this] { startAfresh(); });
}

std::int64_t RunController::bootClockMs()
{
    // CLOCK_BOOTTIME keeps counting while the machine is suspended, so sleep uses up a limit too.
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int RunController::limitLeft() const
{
    // -1 means no limit is running.
    if (m_limitSeconds <= 0)
        return -1;
    const std::int64_t left = m_limitDeadline - m_now();
    // Rounded up to whole seconds: 1001 ms left shows 2, 1000 shows 1, and the deadline or later
    // shows 0.
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

// A limit is a deadline: the ticks only redraw the bar, and a tick that comes late (the process
// was stopped, the machine slept) finds the deadline passed and ends the wait at once.
void RunController::setTimeLimit(int seconds, std::int64_t spentMs)
{
    m_limitSeconds = std::max(seconds, 0);
    // Example: a 60-second limit with 15000 ms already spent gives a deadline 45000 ms from now.
    m_limitDeadline = m_now() + std::int64_t{m_limitSeconds} * 1000 - std::max<std::int64_t>(spentMs, 0);
    m_window.infoGroup()->setLimit(m_limitSeconds);
    if (m_limitSeconds > 0 && spentMs > 0)
        m_window.infoGroup()->setLimitElapsed(m_limitSeconds - limitLeft());
    if (m_limitSeconds > 0)
        startLimitTick();
    else
        m_limitTimer.stop();
}

// The next tick comes when the seconds left change (the last one at the deadline itself).
void RunController::startLimitTick()
{
    // A positive m_tickInterval replaces the computed delay with a fixed one.
    if (m_tickInterval > 0) {
        m_limitTimer.start(m_tickInterval);
        return;
    }
    const std::int64_t left = m_limitDeadline - m_now();
    const std::int64_t part = left % 1000;
    // Example: 2350 ms left waits 350 ms; at exactly 2000 ms left it waits 1000; at the deadline
    // or past it it fires at once.
    m_limitTimer.start(static_cast<int>(left <= 0 ? 0 : part == 0 ? 1000 : part));
}

void RunController::limitTick()
{
    if (m_limitSeconds <= 0) {
        m_limitTimer.stop();
        return;
    }
    const int left = limitLeft();
    InfoGroup *info = m_window.infoGroup();
    // The bar is redrawn from the deadline, not from the ticks counted, so late ticks still show
    // the right time.
    info->setLimitElapsed(info->limitMaximum() - left);
    if (left == 0) {
        m_limitTimer.stop();
        // The limit is cleared before closing the windows, so no further tick acts; the limit's
        // kind picks a test or a question time-out.
        m_limitSeconds = 0;
        closeQuestionWindows();
        setOutcome(m_wholeTestLimit ? Outcome::TestTimeOut : Outcome::QuestionTimeOut);
        return;
    }
    startLimitTick();
}

} // namespace quizrun
