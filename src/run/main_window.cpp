/*
 * Runs the full-screen window of a test run: it builds every child widget, hands control to a
 * RunController built last, and carries out that controller's requests to lay out, fill and slide
 * the question panel, the answers form, the information group and the attachment window. The
 * question text goes into a label when it fits, otherwise into a scrolling read-only text view.
 * One application-wide event filter sees every key sent to a widget of this window. It turns
 * Escape, F1, Alt+arrows, PgUp/PgDn, Ctrl+P and Ctrl+Right into run actions, and while a question
 * loads it holds typed keys and replays them once the question waits.
 */
#include "main_window.h"

#include "answer_list.h"
#include "answer_popup.h"
#include "answer_row.h"
#include "answers_form.h"
#include "attachment_hover.h"
#include "info_group.h"
#include "present/attachment_viewer.h"
#include "present/embedded_document_view.h"
#include "present/look.h"
#include "present/media_geometry.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "present/shown_text.h"
#include "present/slide_animator.h"
#include "row_geometry.h"
#include "run_controller.h"
#include "run_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace quizrun {

namespace {

// The label's width is the panel's width less this margin on both sides.
constexpr int kQuestionLeft = 20; // the text inside the panel's border of 10
constexpr int kQuestionTop = 16;
// The document in place of the text keeps this margin inside the panel (its border of 10, and 6).
constexpr int kDocumentMargin = 16;

} // namespace

// The members are constructed in their declaration order, and that order matches this list.
// m_hover therefore gets an answers list, popup, player and animator that already exist. Moving
// m_hover's declaration above any of them would hand it dangling references.
MainWindow::MainWindow(const PackageSettings &settings, const std::string &archiveCopy, const std::string &resultsPath,
                       const std::string &tempRoot, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_animator(std::make_unique<SlideAnimator>()),
      m_player(std::make_unique<MediaPlayer>()), m_panel(new QFrame(this)), m_question(new QLabel(m_panel)),
      m_questionText(new QPlainTextEdit(m_panel)), m_info(new InfoGroup(this)), m_answers(new AnswersForm(this)),
      m_wait(new QLabel(uiText(texts::mainWindow::kWait), this)), m_questionDocument(new EmbeddedDocumentView(m_panel)),
      m_viewer(new AttachmentViewer(*m_player, this)), m_popup(new AnswerPopup(*m_player, this)),
      m_hover(new AttachmentHover(*m_answers->answersList(), *m_popup, *m_player, *m_animator, *this, this))
{
    setWindowTitle(uiText(texts::mainWindow::kTitle));
    // The window itself is black; only the panel gets its own palette.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    m_panel->setPalette(ownPalette());
    m_panel->setAutoFillBackground(true);
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel->hide();
    m_question->setWordWrap(true);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_question->setFont(designedFont(DesignedFamily::Serif, settings.QuestionFontSize));
    m_question->move(kQuestionLeft, kQuestionTop);
    // A screen reader reads the question from the label's text (its name) or, for a long one,
    // from the read-only view named "Текст вопроса".
    m_panel->setAccessibleName(uiText(texts::mainWindow::kQuestionName));
    m_question->setAccessibleDescription(uiText(texts::mainWindow::kQuestionText));
    m_questionText->setObjectName(QStringLiteral("mmQuestion"));
    m_questionText->setReadOnly(true);
    m_questionText->setAccessibleName(uiText(texts::mainWindow::kQuestionText));
    m_questionText->setAccessibleDescription(uiText(texts::mainWindow::kQuestionTextDescription));
    m_questionText->setFrameShape(QFrame::NoFrame);
    m_questionText->setFocusPolicy(Qt::NoFocus);
    m_questionText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_questionText->setFont(m_question->font());
    m_questionText->document()->setDocumentMargin(0);
    {
        // The text view's base takes the panel's colour, so switching between label and view does
        // not change the background.
        QPalette palette = m_questionText->palette();
        palette.setColor(QPalette::Base, m_panel->palette().color(QPalette::Window));
        m_questionText->setPalette(palette);
    }
    m_questionText->hide();

    m_info->hide();
    m_info->setMarkVisible(settings.ShowMark);
    m_answers->hide();
    m_answers->setAnswerFontSize(settings.AnswerFontSize);
    m_answers->answersList()->setMediaPlayer(m_player.get());
    m_questionDocument->setObjectName(QStringLiteral("ocQuestion"));
    m_questionDocument->setAccessibleName(uiText(texts::mainWindow::kQuestionDocument));
    m_questionDocument->hide();
    // A hidden form is not refitted here; placeAnswersForm sizes it when a question is placed.
    connect(m_answers->answersList(), &AnswerList::contentHeightChanged, this, [this] {
        if (m_answers->isVisible())
            fitAnswersForm();
    });
    connect(m_viewer, &AttachmentViewer::naturalSizeChanged, this, &MainWindow::placeAttachmentWindow);

    QPalette white = m_wait->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_wait->setPalette(white);
    m_wait->adjustSize();
    m_wait->hide();

    m_animator->setSteps(settings.AnimationSteps);
    // The controller is created only after every widget is configured, because it drives them
    // through this window.
    m_controller = std::make_unique<RunController>(*this, settings, archiveCopy, resultsPath, tempRoot);
    // From questionLoading until questionWaiting, eventFilter stores key events instead of
    // delivering them.
    connect(m_controller.get(), &RunController::questionLoading, this, [this] { m_holdingKeys = true; });
    connect(m_controller.get(), &RunController::questionWaiting, this, [this] {
        m_holdingKeys = false;
        // After the controller has put the focus where the question wants it.
        QTimer::singleShot(0, this, &MainWindow::replayHeldKeys);
    });
    // At the end of a run, held keys are dropped rather than replayed.
    connect(m_controller.get(), &RunController::runFinished, this, [this] {
        m_holdingKeys = false;
        m_heldKeys.clear();
    });
    // The filter is installed on the application so it sees keys for any focused child; the
    // destructor removes it.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
}

void MainWindow::showOnScreen()
{
    // The geometry is the screen's also for a window manager that does not grant full screen.
    if (const QScreen *screen = QApplication::primaryScreen())
        setGeometry(screen->geometry());
    // The window is raised and activated so that it takes the keyboard from any earlier window.
    showFullScreen();
    raise();
    activateWindow();
}

void MainWindow::setKiosk(bool on)
{
    m_kiosk = on;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void MainWindow::layoutForSize()
{
    const int w = width();
    const int h = height();
    // Example for 1920 x 1080: the panel is 960 wide, and its minimum height is 1080*30/100 - 20 =
    // 304. The minimum never drops below 40.
    const int panelWidth = w * 50 / 100;
    const int minHeight = std::max(h * 30 / 100 - 20, 40);
    m_panel->setMinimumHeight(minHeight);
    // A hidden panel waits at x = -panelWidth, left of the screen, ready to slide in. A shown one
    // keeps its x, and its height never shrinks below what showQuestion gave it. Likewise the
    // hidden info group sits just below the bottom edge.
    m_panel->setGeometry(m_panel->isVisible() ? m_panel->x() : -panelWidth, 10, panelWidth,
                         std::max(m_panel->height(), minHeight));
    m_info->setGeometry(0, m_info->isVisible() ? h - m_info->height() : h, w, m_info->height());
    m_wait->move((w - m_wait->width()) / 2, (h - m_wait->height()) / 2);
}

void MainWindow::showQuestion(const QString &text)
{
    m_questionDocument->hide();
    m_questionDocument->clear();
    for (auto *placeholder : m_panel->findChildren<MediaPlaceholder *>())
        delete placeholder;
    m_question->setText(text);
    // Example: a 960-wide panel leaves the label 920 pixels.
    const int width = m_panel->width() - 2 * kQuestionLeft;
    const int textHeight = m_question->heightForWidth(width);
    // The panel reaches down to 10 pixels above the information group at most.
    const int room = std::max(height() - m_panel->y() - m_info->height() - 10, m_panel->minimumHeight());
    // A label cuts a word longer than its width at the edge; the text view breaks it.
    const QFontMetrics metrics(m_question->font());
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const bool longWord = std::any_of(words.begin(), words.end(),
                                      [&](const QString &word) { return metrics.horizontalAdvance(word) > width; });
    // The label is used only when the text plus both top margins fits the room and no single word
    // is wider than the label.
    if (textHeight + 2 * kQuestionTop <= room && !longWord) {
        m_questionText->hide();
        m_questionText->clear();
        m_question->show();
        m_question->setGeometry(kQuestionLeft, kQuestionTop, width, std::max(textHeight, 0));
        // The panel takes the text's height but never less than its minimum.
        m_panel->resize(m_panel->width(), std::max(m_panel->minimumHeight(), textHeight + 2 * kQuestionTop));
        return;
    }
    m_question->hide();
    m_questionText->setPlainText(text);
    m_questionText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The text keeps its place; the scroll bar takes the right margin, inside the border. A text
    // that fits (a long word broken over lines) keeps the panel as small as the label would.
    const int viewWidth = m_panel->width() - kQuestionLeft - 10;
    // The view first gets the largest height so that its document is laid out at the final width
    // before it is measured.
    m_questionText->setGeometry(kQuestionLeft, kQuestionTop, viewWidth, room - 2 * kQuestionTop);
    // The plain-text document layout reports its height in lines, hence the product with line
    // spacing. Example: 12 lines at 20 pixels is 240, plus 4 is 244, and the panel becomes 244 +
    // 32 = 276, clamped between its minimum and the room.
    const int wanted = static_cast<int>(m_questionText->document()->size().height() *
                                        QFontMetrics(m_questionText->font()).lineSpacing()) +
                       4;
    const int panelHeight = std::clamp(wanted + 2 * kQuestionTop, m_panel->minimumHeight(), room);
    m_questionText->resize(viewWidth, panelHeight - 2 * kQuestionTop);
    // Each new question text starts at its top.
    m_questionText->verticalScrollBar()->setValue(0);
    m_questionText->show();
    m_panel->resize(m_panel->width(), panelHeight);
}

bool MainWindow::scrollQuestionText(int pages)
{
    // A false result here lets eventFilter pass PgUp/PgDn on to the answers list.
    if (m_questionText->isHidden())
        return false;
    QScrollBar *bar = m_questionText->verticalScrollBar();
    if (bar->maximum() <= bar->minimum())
        return false;
    bar->triggerAction(pages < 0 ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
    return true;
}

void MainWindow::showQuestionDocument(const AttachInfo &info)
{
    m_question->hide();
    const int m = kDocumentMargin;
    // The room below the panel's top, less the information group, a gap of 10 and the document
    // margin on both sides.
    const int available = height() - m_panel->y() - m_info->height() - 10 - 2 * m;
    // A document stored without a designed size is laid out as 200 x 100, as everywhere else.
    const int w = info.Width == 0 ? 200 : info.Width;
    const int h = info.Height == 0 ? 100 : info.Height;
    // Without a box, the document gets zero size at the margin and the panel shrinks to 2 * 16 =
    // 32.
    const Box box = questionDocumentBox(m_panel->width(), m, available, w, h).value_or(Box{m, m, 0, 0});
    m_questionDocument->setGeometry(box.left, box.top, box.width, box.height);
    m_panel->resize(m_panel->width(), box.height + 2 * m);
    m_questionDocument->show();
}

void MainWindow::setQuestionDocument(std::shared_ptr<const EmbeddedDocument> document,
                                     std::shared_ptr<const Picture> presentation, const QString &failedText)
{
    if (document) {
        // When loading failed, a placeholder with failedText takes the view's place. showQuestion
        // deletes such placeholders at the next question.
        m_questionDocument->setDocument(*document, std::move(presentation));
        return;
    }
    auto *placeholder = new MediaPlaceholder(failedText, m_panel);
    placeholder->setGeometry(m_questionDocument->geometry());
    placeholder->show();
    m_questionDocument->hide();
}

void MainWindow::showQuestionAttachment(std::uint8_t kind, const AttachInfo &info, const QString &fileName)
{
    // The window is hidden before it is refilled, so placeAttachmentWindow takes the computed left
    // rather than the old x.
    m_viewer->hide();
    m_viewer->setAttachment(kind, info, fileName, m_panel->width());
    m_viewer->setStatusBarVisible(!m_viewer->fixedSize());
    m_viewer->move(0, m_viewer->y());
    placeAttachmentWindow();
    // Once registered with the animator, the window slides with the question. eventFilter also
    // checks this registration for the Alt keys and Ctrl+P.
    m_animator->setAttachmentWindow(m_viewer);
}

AttachWindowInput MainWindow::attachWindowInput() const
{
    AttachWindowInput in;
    in.mainWidth = width();
    in.mainHeight = height();
    in.panelTop = m_panel->y();
    in.panelHeight = m_panel->height();
    in.groupHeight = m_info->height();
    in.naturalWidth = m_viewer->naturalWidth();
    in.naturalHeight = m_viewer->naturalHeight();
    in.fixedSize = m_viewer->fixedSize();
    // For a resizable window the frame counts among the bars. For a fixed one it is added
    // afterwards in placeAttachmentWindow.
    in.barsHeight = m_viewer->controlsHeight() + (in.fixedSize ? 0 : m_viewer->frameHeight());
    return in;
}

void MainWindow::placeAttachmentWindow()
{
    const AttachWindowInput in = attachWindowInput();
    Box box = attachWindowBox(in);
    // A window of fixed size is given its client height: the frame comes on top.
    if (in.fixedSize)
        box.height += m_viewer->frameHeight();
    // Placed again while shown (a picture or video told its size late), it keeps its left.
    const int left = m_viewer->isVisible() ? m_viewer->x() : box.left;
    // Resizing is allowed while the box is applied, then set back to what the content permits.
    m_viewer->setAllowResize(true);
    // The window is at least 60 wide and at least as tall as its frame.
    m_viewer->setWindowBox(QRect(left, box.top, std::max(box.width, 60), std::max(box.height, m_viewer->frameHeight())));
    m_viewer->setAllowResize(!m_viewer->fixedSize());
}

AnswerRow *MainWindow::hoverRow() const
{
    return m_hover->row();
}

void MainWindow::endQuestionMedia()
{
    m_player->stopAndForget();
    m_hover->end();
}

void MainWindow::refreshHover(AnswerRow *row)
{
    m_hover->refresh(row);
}

void MainWindow::fitAnswersForm()
{
    const int available = availableAnswersHeight();
    // Both the height limit passed in and the result are kept at 60 or more.
    m_answers->resize(m_answers->width(), std::max(m_answers->fittedHeight(std::max(available, 60)), 60));
}

int MainWindow::availableAnswersHeight() const
{
    // Uses the same top as placeAnswersForm, so a refit keeps the form's bottom above the
    // information group.
    return height() - nearestShare(height(), 30) - m_info->height() - 10;
}

void MainWindow::placeAnswersForm()
{
    const int w = width();
    const int h = height();
    const int top = nearestShare(h, 30);
    const int available = h - top - m_info->height() - 10;
    // x = w places the form just beyond the right edge, where it waits to slide in.
    m_answers->setGeometry(w, top, nearestShare(w, 50) - 30, std::max(available, 60));
    m_answers->resize(m_answers->width(), std::max(m_answers->fittedHeight(std::max(available, 60)), 60));
}

void MainWindow::showWait()
{
    m_wait->show();
    m_wait->raise();
    // repaint() paints at once, so the label is visible even if blocking work follows before the
    // event loop runs.
    m_wait->repaint();
}

void MainWindow::hideWait()
{
    m_wait->hide();
}

void MainWindow::slideInfoIn(std::function<void()> done)
{
    m_animator->slideInfoIn(m_info, this, std::move(done));
}

void MainWindow::slideInfoOut(std::function<void()> done)
{
    m_animator->slideInfoOut(m_info, this, std::move(done));
}

void MainWindow::slideQuestionIn(std::function<void()> done)
{
    // After the slide, the window is activated and the answer input focused before the caller's
    // done runs.
    m_animator->slideQuestionIn(m_panel, m_answers, this, [this, done = std::move(done)] {
        activateWindow();
        m_answers->focusAnswerInput();
        if (done)
            done();
    });
}

void MainWindow::slideQuestionOut(std::function<void()> done)
{
    m_animator->slideQuestionOut(m_panel, m_answers, this, std::move(done));
}

void MainWindow::closeQuestionWindows()
{
    // m_keysBox becomes null when the box deletes itself on close, so only an open box is closed
    // here.
    if (m_keysBox)
        m_keysBox->close();
    m_answers->answersList()->closeFullText();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Only after allowClose() does a close go through; otherwise it is turned into a request to
    // the controller.
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // Alt+F4 or the window manager: during a run as "Прервать", otherwise as leaving; in the exam
    // mode the program is left only from its result form.
    event->ignore();
    if (m_kiosk)
        return;
    // A close during a run works like Escape; outside a run it asks the controller to quit.
    if (m_controller->isRunning())
        m_controller->interrupt();
    else
        m_controller->requestQuit();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutForSize();
}

QString keysHelpText()
{
    return uiText(texts::mainWindow::kKeysHelp);
}

void MainWindow::showKeysHelp()
{
    // Only one key list at a time; a second F1 while it is open does nothing.
    if (m_keysBox)
        return;
    auto *box = new QMessageBox(QMessageBox::Information, uiText(texts::mainWindow::kKeysCaption), keysHelpText(),
                                QMessageBox::Ok, this);
    // Deleted on close, so m_keysBox clears itself and F1 can open a new list.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    // The box is application-modal but shown without blocking, so the filter and the run keep
    // running.
    box->setWindowModality(Qt::ApplicationModal);
    m_keysBox = box;
    box->show();
}

void MainWindow::replayHeldKeys()
{
    // Held keys reach only a question that still waits; after an interrupt or skip they are
    // dropped.
    if (!m_controller->isWaiting()) {
        m_heldKeys.clear();
        return;
    }
    // The focus widget is used only if it lies in this window; otherwise the answers list receives
    // the keys.
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != this)
        target = m_answers->answersList();
    // The list is moved out and cleared before posting, so keys held during the replay start a
    // fresh list.
    auto held = std::move(m_heldKeys);
    m_heldKeys.clear();
    for (auto &key : held)
        QCoreApplication::postEvent(target, key.release());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Keys for other windows, such as the F1 box or a dialog, are not touched.
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!isKey || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != this)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad modifier is ignored, so a keypad Enter or arrow counts as the plain key.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    // Escape is handled before holding, so it interrupts even while a question loads. Its release
    // is swallowed too; only the press interrupts.
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (event->type() == QEvent::KeyPress)
            m_controller->interrupt();
        return true;
    }
    // A question on its way in keeps what is typed for it (at most a line of keys).
    if (m_holdingKeys) {
        // Presses and releases are both held, up to 64 events; further keys are swallowed and
        // lost.
        if (m_heldKeys.size() < 64)
            m_heldKeys.push_back(std::unique_ptr<QKeyEvent>(key->clone()));
        return true;
    }
    // From here on only presses are handled; releases go to their widget.
    if (event->type() != QEvent::KeyPress)
        return false;
    if (key->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
        showKeysHelp();
        return true;
    }
    // The attachment window from the keyboard: Alt+arrows scroll a large picture, Alt+Enter
    // maximises the window and back.
    if (mods == Qt::AltModifier && m_controller->isWaiting() && m_animator->attachmentWindow() == m_viewer) {
        switch (key->key()) {
        case Qt::Key_Left:
            return m_viewer->scrollPicture(-1, 0);
        case Qt::Key_Right:
            return m_viewer->scrollPicture(1, 0);
        case Qt::Key_Up:
            return m_viewer->scrollPicture(0, -1);
        case Qt::Key_Down:
            return m_viewer->scrollPicture(0, 1);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_viewer->toggleMaximized();
            m_viewer->raise();
            return true;
        default:
            break;
        }
    }
    // A question text taller than its panel is read with PgUp/PgDn from anywhere in the question
    // (the answers list has Home, End and the arrows then).
    if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) && mods == Qt::NoModifier &&
        m_controller->isWaiting() && scrollQuestionText(key->key() == Qt::Key_PageUp ? -1 : 1))
        return true;
    // The question's sound or video, from anywhere in the question.
    if (key->key() == Qt::Key_P && mods == Qt::ControlModifier && m_controller->isWaiting()) {
        // Ctrl+P is swallowed while a question waits, even when there is no attachment window to
        // play.
        if (m_animator->attachmentWindow() == m_viewer)
            m_viewer->togglePlay();
        return true;
    }
    // While skipping is possible; otherwise the typed answer keeps Ctrl+Right for moving by words.
    if (key->key() == Qt::Key_Right && mods == Qt::ControlModifier && m_info->skipButton()->isEnabled() &&
        m_controller->isWaiting()) {
        m_controller->skip();
        return true;
    }
    return false;
}

} // namespace quizrun
