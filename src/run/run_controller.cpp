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
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>

namespace quizrun {

namespace {

QString counterText(int number, int of)
{
    return uiText(texts::infoGroup::kCounter).arg(number).arg(of);
}

// A message box shows a text of a few dozen lines; a longer one would grow past the screen.
constexpr qsizetype kBoxTextChars = 1500;
constexpr qsizetype kBoxTextLines = 25;

// The information message box; a long text is shown in a view inside it that scrolls, so the
// box stays on the screen whatever the text's length. It deletes itself when closed.
QMessageBox *informationBox(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, uiText(texts::messages::kTestInfoCaption), QString(),
                                QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    if (text.size() <= kBoxTextChars && text.count(QLatin1Char('\n')) < kBoxTextLines) {
        box->setText(text);
        return box;
    }
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->hide();
    auto *view = new QPlainTextEdit(box);
    view->setObjectName(QStringLiteral("mmTestInfo"));
    view->setReadOnly(true);
    view->setPlainText(text);
    const QSize area = parent->window()->size();
    view->setMinimumSize(std::min(600, std::max(area.width() * 6 / 10, 200)),
                         std::min(400, std::max(area.height() * 5 / 10, 100)));
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addWidget(view, 0, 1);
    return box;
}

// Shows a form modally without waiting for it: it reports through its signals and goes when closed.
void openModal(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

} // namespace

RunController::RunController(MainWindow &window, const PackageSettings &settings, std::string archiveCopy,
                             std::string resultsPath, const std::string &tempRoot)
    : m_window(window), m_settings(settings), m_archiveCopy(std::move(archiveCopy)),
      m_resultsPath(std::move(resultsPath)), m_test(tempRoot), m_random(std::random_device{}()),
      m_login(std::make_unique<LoginDialog>(&window)), m_result(std::make_unique<ResultDialog>(&window)),
      m_feedback(std::make_unique<FeedbackDialog>(&window))
{
    m_test.setClearTempBeforeLoad(true);
    m_limitTimer.setSingleShot(true);
    m_limitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_limitTimer, &QTimer::timeout, this, &RunController::limitTick);
    m_mediaTimer.setSingleShot(true);
    connect(&m_mediaTimer, &QTimer::timeout, this, &RunController::mediaSettled);

    m_result->setOtherInfoCaption(m_settings.OtherInfoCaption);
    m_recorder.setResultsPath(m_resultsPath);
    m_recorder.setOtherInfoCaption(m_settings.OtherInfoCaption);
    m_recorder.setMaxPoints(m_settings.MaxMark);
    m_result->setJournalSource([this] { return m_journal.text(); });
    m_window.answersForm()->setRandomEngine(&m_random);

    InfoGroup *info = m_window.infoGroup();
    connect(info->skipButton(), &QPushButton::clicked, this, &RunController::skip);
    connect(info->interruptButton(), &QPushButton::clicked, this, &RunController::interrupt);
    connect(m_window.answersForm(), &AnswersForm::answered, this, [this] {
        if (m_outcome == Outcome::None)
            setOutcome(Outcome::Answered);
    });
    connect(&m_media, &MediaLoader::ready, this, &RunController::mediaReady);
    // After the result is in place: the question slides in once all of them came.
    connect(&m_media, &MediaLoader::ready, this, [this] {
        if (m_media.isDone())
            mediaSettled();
    });
    connect(&m_window.mediaPlayer(), &MediaPlayer::failed, this, [this](const QString &file, const QString &) {
        mediaFailed(file);
    });
    m_feedback->setMediaFiller([this](AnswerList &list) { fillFeedbackMedia(list); });
    m_feedback->answersList()->setMediaPlayer(&m_window.mediaPlayer());
}

RunController::~RunController() = default;

void RunController::setOutcome(Outcome outcome)
{
    m_outcome = outcome;
    if (m_state == State::Waiting && outcome != Outcome::None) {
        // The question ends once the handler that decided it has returned.
        m_state = State::Leaving;
        QMetaObject::invokeMethod(this, &RunController::leaveQuestion, Qt::QueuedConnection);
    }
}

void RunController::startTesting()
{
    start();
    if (m_state == State::Left)
        return;
    // exit(), not quit(): quit() first asks every window to close, and the main window refuses.
    QMetaObject::Connection quit = connect(
        this, &RunController::left, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QApplication::exec();
    disconnect(quit);
}

void RunController::start()
{
    m_login->setOtherInfoCaption(shownText(m_settings.OtherInfoCaption));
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
        disconnect(m_login.get(), &QDialog::finished, this, nullptr);
        registrationClosed(result == QDialog::Accepted);
    });
    m_login->openLogin();
}

void RunController::registrationClosed(bool accepted)
{
    if (!accepted || m_quit) {
        leave();
        return;
    }
    runTest();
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
    if (QWidget *modal = QApplication::activeModalWidget())
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
}

void RunController::runTest()
{
    m_state = State::Opening;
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
    m_order = QuestionOrder::make(m_test.count(), m_settings.QuestionCount, m_settings.SequentialOrder,
                                  last ? *last : 0, m_random);
    m_skips.emplace(m_settings.SkipCount, m_order.size());
    m_unreadable = 0;
    m_asked = 0;
    m_scoring.reset(m_settings.MaxMark);
    fillTestInfo();
    updateSkipButton();
    m_recorder.begin(m_test.testName(), m_login->fullName(), m_login->otherInfo());
    m_runStart = m_now();

    m_wholeTestLimit = m_settings.limitKind() == LimitKind::WholeTest;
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
    if (q == -1) {
        endRun();
        return;
    }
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
    setTimeLimit(0);
    m_window.hideWait();
    m_window.slideInfoOut([this] { runEnded(); });
}

void RunController::runEnded()
{
    if (m_asked == 0) {
        // Nothing was asked: no score is given and nothing is recorded.
        m_running = false;
        const QString text = m_unreadable > 0 ? uiText(texts::messages::kNoQuestionReadable)
                             : m_test.count() == 0
                                 ? uiText(texts::messages::kNoQuestions)
                                 : uiText(texts::messages::kQuestionCountZero).arg(m_settings.QuestionCount);
        std::fprintf(stderr, "quizrun: %s\n", text.toLocal8Bit().constData());
        message(text, [this] { toRegistration(); });
        return;
    }
    const int duration = static_cast<int>((m_now() - m_runStart + 500) / 1000);
    m_result->setPoints(m_scoring.mark());
    m_result->setTestTime(duration);
    m_recorder.finish(m_scoring.mark(), duration, m_outcome == Outcome::Interrupted, m_outcome == Outcome::TestTimeOut);
    m_running = false;
    emit runFinished();

    m_login->clearLogin();
    // Both records go the moment the run's result is known: a machine that dies while the result
    // is on screen loses nothing, and closing the form writes nothing more.
    m_recorder.save(&m_window);
    m_state = State::Result;
    connect(m_result.get(), &QDialog::finished, this, [this](int result) {
        disconnect(m_result.get(), &QDialog::finished, this, nullptr);
        resultClosed(result == QDialog::Accepted);
    });
    m_result->openResult();
}

void RunController::resultClosed(bool again)
{
    if (!again || m_quit) {
        leave();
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
    m_window.infoGroup()->setMarkText(m_scoring.judgedAny() ? uiText(texts::infoGroup::kMark).arg(m_scoring.mark())
                                                            : uiText(texts::infoGroup::kNoMark));
}

void RunController::updateSkipButton()
{
    m_window.infoGroup()->skipButton()->setEnabled(m_skips && m_skips->available() && m_order.skippingPossible());
}

void RunController::askQuestion(int q)
{
    m_state = State::Loading;
    m_question = q;
    emit questionLoading(q);
    InfoGroup *info = m_window.infoGroup();
    AnswersForm *answers = m_window.answersForm();
    info->setCounter(counterText(m_order.answeredCount() + 1, m_order.size()));

    auto loaded = m_test.loadQuestion(q);
    // A question without variants could never be confirmed, nor one of a mode this program does
    // not know: both are passed over like one that cannot be read.
    const bool unknownMode = loaded && loaded->question.AnswerMode > 3;
    if (!loaded || loaded->question.Answers.empty() || unknownMode) {
        // Written to the journal and passed over: never shown empty, never graded.
        const std::string file = q < static_cast<int>(m_test.questFiles().size())
                                     ? m_test.questFiles()[static_cast<std::size_t>(q)]
                                     : std::to_string(q);
        std::fprintf(stderr, "quizrun: question %d not read: %s\n", q,
                     !loaded       ? terminalText(loaded.error().detail).c_str()
                     : unknownMode ? "its answer mode is unknown"
                                   : "it has no variants");
        log({});
        log(Journal::questionUnreadable(file));
        m_recorder.questionUnreadable(q, file, loaded ? std::optional<std::uint8_t>(loaded->question.AnswerMode)
                                                      : std::nullopt);
        m_order.setState(q, QuestionOrder::State::Answered);
        ++m_unreadable;
        m_window.hideWait();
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
    if (question.AttachKind == AttachDocumentOle && question.attachInfo.ReplaceText)
        m_window.showQuestionDocument(question.attachInfo);
    else if (question.AttachKind != AttachNone)
        m_window.showQuestionAttachment(question.AttachKind, question.attachInfo, shownText(question.AttachFile));
    answers->showAnswers(question.Answers, question.AnswerMode, !m_settings.KeepAnswerOrder);
    m_window.placeAnswersForm();
    // The attachments are extracted and decoded on a worker; what is ready in a moment comes in
    // with the question, the rest follows while it is shown.
    startMedia(*m_loaded);
    if (m_media.isDone()) {
        mediaSettled();
        return;
    }
    m_mediaTimer.start(m_mediaWaitMs);
}

// The attachments came, or the media wait is over.
void RunController::mediaSettled()
{
    if (m_state != State::Loading)
        return;
    m_mediaTimer.stop();
    m_window.hideWait();
    if (m_outcome == Outcome::Interrupted || m_outcome == Outcome::TestTimeOut) {
        m_window.answersForm()->endAnswering();
        m_media.stop();
        m_window.endQuestionMedia();
        questionDone(m_outcome);
        return;
    }
    m_outcome = Outcome::None;
    m_state = State::Entering;
    m_window.slideQuestionIn([this] { questionIn(); });
}

void RunController::questionIn()
{
    const Question &question = m_loaded->question;
    if (!m_wholeTestLimit)
        setTimeLimit(questionLimitSeconds(m_settings, question));
    const std::string &storedFile = m_test.questFiles()[static_cast<std::size_t>(m_question)];
    m_recorder.questionShown(m_question, storedFile, question.AnswerMode);
    m_shownAt = m_now();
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
    m_recorder.addTimeOnScreen(m_question, m_now() - m_shownAt);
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
    if (outcome == Outcome::Answered || outcome == Outcome::QuestionTimeOut) {
        grade = answers->grade();
        m_lastGrade = grade;
        m_recorder.questionEnded(q, outcome == Outcome::Answered ? QuestionOutcome::Answered : QuestionOutcome::TimedOut,
                                 static_cast<double>(grade), answers->chosenVariants(), answers->typedAnswer());
        if (m_settings.feedbackKind() != FeedbackKind::None) {
            m_state = State::Feedback;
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
    if (const Status stored = m_test.setLastQuest(q); !stored)
        std::fprintf(stderr, "quizrun: LastQuest not stored: %s\n", terminalText(stored.error().detail).c_str());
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
            if (mode != 1 && mode != 2)
                return natural;
            AttachWindowInput in = window;
            in.naturalWidth = natural.width();
            in.naturalHeight = natural.height();
            const Box box = attachWindowBox(in);
            const ViewerPictureLayout l = viewerPictureLayout(mode, box.width - frame.width(),
                                                              box.height - frame.height(), natural.width(),
                                                              natural.height());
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
                m_mediaAliases[it->second].push_back(static_cast<int>(k));
                continue;
            }
            MediaRequest r;
            r.slot = static_cast<int>(k);
            r.stored = v.AttachFile;
            r.kind = v.AttachKind;
            const QSize box = v.attachInfo.InPopup ? popup : row;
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
    if (auto aliases = m_mediaAliases.find(result.slot); result.slot >= 0 && aliases != m_mediaAliases.end())
        targets.insert(targets.end(), aliases->second.begin(), aliases->second.end());
    for (int slot : targets) {
        m_mediaResults.push_back(result);
        m_mediaResults.back().slot = slot;
    }
    const QString file = shownText(result.stored);
    QString failed;
    if (result.failure && !result.failure->is(SystemError::Cancelled)) {
        log(Journal::attachmentNotShown(result.stored));
        failed = placeholderText(result.kind, file);
    }
    if (result.slot < 0) {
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
        if (AnswerRow *hovered = m_window.hoverRow(); hovered && hovered->variantIndex() == slot)
            m_window.refreshHover(hovered);
    }
}

void RunController::mediaFailed(const QString &file)
{
    if (!m_running)
        return;
    const QString name = file.section(QLatin1Char('/'), -1);
    log(Journal::attachmentNotPlayed(typedToCp1251(name)));
}

void RunController::fillFeedbackMedia(AnswerList &list)
{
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
    case Outcome::Interrupted:
        log(Journal::runInterrupted());
        m_result->setInterrupted(true);
        return false;
    case Outcome::TestTimeOut:
        log(Journal::testTimedOut());
        return false;
    }
    return true;
}

void RunController::skip()
{
    if (!isWaiting() || !m_skips || !m_skips->available() || !m_order.skippingPossible())
        return;
    m_skips->use();
    updateSkipButton();
    setOutcome(Outcome::Skipped);
}

void RunController::interrupt()
{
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
        m_interruptBox->disconnect(this);
        m_interruptBox->close();
        m_confirming = false;
    }
    m_window.closeQuestionWindows();
}

std::int64_t RunController::bootClockMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int RunController::limitLeft() const
{
    if (m_limitSeconds <= 0)
        return -1;
    const std::int64_t left = m_limitDeadline - m_now();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

// A limit is a deadline: the ticks only redraw the bar, and a tick that comes late (the process
// was stopped, the machine slept) finds the deadline passed and ends the wait at once.
void RunController::setTimeLimit(int seconds)
{
    m_limitSeconds = std::max(seconds, 0);
    m_limitDeadline = m_now() + std::int64_t{m_limitSeconds} * 1000;
    m_window.infoGroup()->setLimit(m_limitSeconds);
    if (m_limitSeconds > 0)
        startLimitTick();
    else
        m_limitTimer.stop();
}

// The next tick comes when the seconds left change (the last one at the deadline itself).
void RunController::startLimitTick()
{
    if (m_tickInterval > 0) {
        m_limitTimer.start(m_tickInterval);
        return;
    }
    const std::int64_t left = m_limitDeadline - m_now();
    const std::int64_t part = left % 1000;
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
    info->setLimitElapsed(info->limitMaximum() - left);
    if (left == 0) {
        m_limitTimer.stop();
        m_limitSeconds = 0;
        closeQuestionWindows();
        setOutcome(m_wholeTestLimit ? Outcome::TestTimeOut : Outcome::QuestionTimeOut);
        return;
    }
    startLimitTick();
}

} // namespace quizrun
