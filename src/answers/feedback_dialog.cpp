/*
 * Shows the outcome of an answered question: the icon and heading follow the grade, and unless it
 * is judged right, the right answer follows too, either as keyword text or as the right variants
 * in a display-only answers list. fill() sets the content and the countdown. layoutDialog() then
 * sizes the viewport, which is capped at 300, along with the dialog's height and the scroll bar.
 * Scrolling works in percent from 0 to 100 of the content height. openRightAnswer() returns at
 * once with the dialog shown application-modal, while showRightAnswer() blocks in exec(). Every
 * way of closing passes through done(), which stops the countdown.
 */
#include "feedback_dialog.h"

#include "answer_list.h"
#include "present/icons.h"
#include "present/look.h"
#include "present/shown_text.h"
#include "row_geometry.h"
#include "ui_feedback_dialog.h"
#include "answers_texts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace quizrun {

namespace {

// Designed margins: the viewport is capped at 300; the keyword frame sits 8 from the viewport's
// left and top, 10 from its right and 7 from its bottom.
constexpr int kViewportLimit = 300;
constexpr int kInternalRightMargin = 10;
constexpr int kInternalBottomMargin = 7;

} // namespace

namespace {

// The form's texts (the .ui file holds its layout only).
void setTexts(QDialog &form, Ui::FeedbackDialog &ui)
{
    form.setWindowTitle(uiText(texts::feedback::kTitle));
    ui.btnClose->setText(uiText(texts::feedback::kClose));
    ui.btnClose->setAccessibleDescription(uiText(texts::feedback::kCloseDescription));
}

} // namespace

FeedbackDialog::FeedbackDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::FeedbackDialog>())
{
    m_ui->setupUi(this);
    setTexts(*this, *m_ui);
    // Package texts and typed texts are shown as they are, never as markup.
    makeTextsPlain(this);
    // CustomizeWindowHint drops the default frame controls, so only the title bar and the close
    // button are requested.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    QPalette band = m_ui->shpInfo->palette();
    band.setColor(QPalette::Window, look::infoBackground);
    m_ui->shpInfo->setPalette(band);
    m_ui->shpInfo->setAutoFillBackground(true);
    QFont bold = m_ui->lbAnswersStatus->font();
    bold.setBold(true);
    m_ui->lbAnswersStatus->setFont(bold);
    m_ui->imgOk->setPixmap(outcomePixmap(OutcomeIcon::Right));
    m_ui->imgWarning->setPixmap(outcomePixmap(OutcomeIcon::Partly));
    m_ui->imgError->setPixmap(outcomePixmap(OutcomeIcon::Wrong));

    QPalette white = m_ui->lbInputAnswers->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_ui->lbInputAnswers->setPalette(white);
    m_ui->lbInputAnswers->setAutoFillBackground(true);
    QPalette grey = m_ui->lbAutoClose->palette();
    grey.setColor(QPalette::WindowText, look::grayText);
    m_ui->lbAutoClose->setPalette(grey);
    m_ui->pnlInputAnswers->setAutoFillBackground(true);

    m_ui->btnClose->setIcon(closeIcon());
    m_ui->btnClose->setIconSize(QSize(16, 16));
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->scbVert, &QScrollBar::valueChanged, this, &FeedbackDialog::scrollChanged);
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, &FeedbackDialog::tick);
}

FeedbackDialog::~FeedbackDialog() = default;

AnswerList *FeedbackDialog::answersList() const
{
    return m_ui->frAnswersList;
}

void FeedbackDialog::fill(std::span<const Variant> variants, int autoCloseSeconds, std::uint8_t storedMode,
                          Grade grade)
{
    AnswerList *list = m_ui->frAnswersList;
    // The list is cleared first so that no rows from an earlier question remain, including when
    // the answer is right and the list stays empty.
    list->clear();
    list->setDisplayOnly(true);

    m_judgement = judge(grade);
    m_ui->imgOk->setVisible(m_judgement == Judgement::Right);
    m_ui->imgWarning->setVisible(m_judgement == Judgement::PartlyRight);
    m_ui->imgError->setVisible(m_judgement == Judgement::Wrong);

    if (m_judgement == Judgement::Right) {
        m_ui->pnlMain->hide();
        m_ui->lbAnswersStatus->setText(uiText(texts::feedback::kRight));
        m_ui->lbAnswerDescription->setText(uiText(texts::feedback::kRightDescription));
    } else {
        m_ui->pnlMain->show();
        m_ui->lbAnswersStatus->setText(m_judgement == Judgement::Wrong ? uiText(texts::feedback::kWrong)
                                                                       : uiText(texts::feedback::kPartlyRight));
        // An unknown mode leaves the description empty, the list empty and the keyword panel
        // hidden.
        const auto mode = questionModeOf(storedMode);
        QString description;
        if (mode == QuestionMode::KeywordInput) {
            description = uiText(texts::feedback::kKeywords);
            m_ui->lbInputAnswers->setText(shownText(rightKeywordsText(variants)));
        } else if (mode) {
            // For multiple choice, the one-answer description is used when exactly one row is
            // shown.
            const auto rows = rightAnswerRows(*mode, variants);
            list->addAnswers(variants, rows);
            // The optional filler loads the rows' media once the rows exist.
            if (m_mediaFiller)
                m_mediaFiller(*list);
            if (mode == QuestionMode::Ordering)
                description = uiText(texts::feedback::kOrder);
            else if (mode == QuestionMode::MultipleChoice && list->count() != 1)
                description = uiText(texts::feedback::kAllRight);
            else
                description = uiText(texts::feedback::kOneRight);
        }
        m_ui->lbAnswerDescription->setText(description);
        m_ui->pnlInputAnswers->setVisible(mode == QuestionMode::KeywordInput);
    }

    // With 5 seconds, the label stays blank for the first second, then shows 4, 3, 2 and 1, and
    // the fifth tick accepts.
    if (autoCloseSeconds >= 1) {
        m_ui->lbAutoClose->clear();
        m_secondsLeft = autoCloseSeconds;
        m_countdown.start();
    } else {
        m_ui->lbAutoClose->setText(uiText(texts::feedback::kCloseToGoOn));
        m_countdown.stop();
    }
    layoutDialog();
}

void FeedbackDialog::openRightAnswer(std::span<const Variant> variants, int autoCloseSeconds,
                                     std::uint8_t storedMode, Grade grade)
{
    fill(variants, autoCloseSeconds, storedMode, grade);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    // The result is reset so that a caller of this non-blocking show reads 0 until the dialog
    // closes.
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    show();
}

void FeedbackDialog::showRightAnswer(std::span<const Variant> variants, int autoCloseSeconds,
                                     std::uint8_t storedMode, Grade grade)
{
    fill(variants, autoCloseSeconds, storedMode, grade);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    // This blocks until Close, Enter, Escape or the countdown accepts.
    exec();
}

void FeedbackDialog::layoutDialog()
{
    const int closeHeight = m_ui->btnClose->height();
    int clientHeight = 0;
    // isHidden() reads the explicit hide flag, so it is correct even before the dialog is on
    // screen, when isVisible() would still be false.
    if (!m_ui->pnlMain->isHidden()) {
        QFrame *internal = m_ui->pnlInternal;
        QLabel *keywords = m_ui->lbInputAnswers;
        int content = 0;
        if (!m_ui->pnlInputAnswers->isHidden()) {
            // The label is inset equally on both sides of the frame, and its height follows from
            // that width; the content height adds twice the frame's top plus 8.
            const int labelWidth = internal->width() - 2 * keywords->x();
            keywords->resize(labelWidth, keywords->heightForWidth(labelWidth));
            content = keywords->height() + 2 * internal->y() + 8;
        } else {
            // The rows are arranged before their content height is read, so the height matches
            // this question's rows.
            m_ui->frAnswersList->arrangeRows();
            content = m_ui->frAnswersList->contentHeight();
        }
        // Content of 450 gives a viewport of 300 that scrolls; content of 120 gives 120.
        const int viewport = std::min(content, kViewportLimit);
        QFrame *main = m_ui->pnlMain;
        main->resize(main->width(), viewport);
        const QRect inside = main->contentsRect();
        // A 16-pixel bar sits on the left. The list and the keyword panel share the rest, and only
        // one of them is shown.
        m_ui->scbVert->setGeometry(inside.left(), inside.top(), 16, inside.height());
        const QRect rest(inside.left() + 16, inside.top(), inside.width() - 16, inside.height());
        m_ui->frAnswersList->setGeometry(rest);
        m_ui->pnlInputAnswers->setGeometry(rest);
        internal->setGeometry(internal->x(), internal->y(), rest.width() - internal->x() - kInternalRightMargin,
                              rest.height() - internal->y() - kInternalBottomMargin);
        // The client height is the panel's top, plus the viewport, plus the Close button's height,
        // plus 16. Close then sits 40 above the bottom and the countdown label 41 above it.
        clientHeight = main->y() + viewport + closeHeight + 16;
    } else {
        clientHeight = m_ui->shpInfo->y() + m_ui->shpInfo->height() + closeHeight + 16;
    }
    // Only the height changes; the width stays as designed.
    setFixedSize(width(), clientHeight);
    m_ui->btnClose->move(m_ui->btnClose->x(), clientHeight - 40);
    m_ui->lbAutoClose->move(m_ui->lbAutoClose->x(), clientHeight - 41);
    // This comes last because it reads the sizes that were just set.
    updateScrollBar();
}

void FeedbackDialog::updateScrollBar()
{
    int viewport = 0;
    int content = 0;
    if (!m_ui->pnlInputAnswers->isHidden()) {
        viewport = m_ui->pnlInputAnswers->height() - 2 * m_ui->pnlInternal->y();
        content = m_ui->lbInputAnswers->height();
    } else {
        viewport = m_ui->pnlMain->height();
        content = m_ui->frAnswersList->contentHeight();
    }
    // An empty list has no content to scroll: the bar is disabled.
    m_page = scrollPageSize(viewport, content);
    QScrollBar *bar = m_ui->scbVert;
    // Blocking signals keeps range changes from moving the content halfway through the update;
    // scrollChanged() then applies the final value once.
    const QSignalBlocker blocker(bar);
    // The maximum plus the page always equals 100: a page of 60 gives a range of 0 to 40.
    bar->setRange(0, 100 - m_page);
    bar->setPageStep(m_page);
    bar->setSingleStep(std::max(1, m_page / 4));
    bar->setEnabled(m_page < 100);
    scrollChanged(bar->value());
}

void FeedbackDialog::scrollChanged(int position)
{
    position = std::min(position, 100 - m_page);
    if (!m_ui->pnlInputAnswers->isHidden()) {
        QLabel *keywords = m_ui->lbInputAnswers;
        // The offset is a percentage of the label's height: position 40 with a label 500 high puts
        // it at y = -200.
        keywords->move(keywords->x(), position * -keywords->height() / 100);
    } else {
        m_ui->frAnswersList->setContentTop(position * -m_ui->frAnswersList->contentHeight() / 100);
    }
}

void FeedbackDialog::tick()
{
    // A count below zero makes a tick do nothing.
    if (m_secondsLeft < 0)
        return;
    --m_secondsLeft;
    if (m_secondsLeft == 0)
        accept();
    else if (m_secondsLeft > 0)
        m_ui->lbAutoClose->setText(uiText(texts::feedback::kAutoClose).arg(m_secondsLeft));
}

// accept(), reject() and the close button all end here, so the countdown never outlives the
// dialog.
void FeedbackDialog::done(int result)
{
    m_countdown.stop();
    QDialog::done(result);
}

void FeedbackDialog::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = m_ui->scbVert;
    const auto scroll = [bar](QAbstractSlider::SliderAction action) {
        if (bar->isEnabled())
            bar->triggerAction(action);
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Escape accepts rather than rejects, so every key that closes the dialog gives the same
    // result.
    case Qt::Key_Escape:
        accept();
        return;
    // The right answers that do not fit are read from the keyboard too.
    case Qt::Key_Up: scroll(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Down: scroll(QAbstractSlider::SliderSingleStepAdd); return;
    case Qt::Key_PageUp: scroll(QAbstractSlider::SliderPageStepSub); return;
    case Qt::Key_PageDown: scroll(QAbstractSlider::SliderPageStepAdd); return;
    case Qt::Key_Home: scroll(QAbstractSlider::SliderToMinimum); return;
    case Qt::Key_End: scroll(QAbstractSlider::SliderToMaximum); return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void FeedbackDialog::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        QScrollBar *bar = m_ui->scbVert;
        // Each wheel event moves the bar by 10, whatever the size of the turn: turning up lowers
        // the value, and the content follows through valueChanged.
        bar->setValue(std::clamp(bar->value() - (delta > 0 ? 10 : -10), bar->minimum(), bar->maximum()));
        bar->setEnabled(m_page < 100);
    }
    // Ignoring the event lets it pass on to the parent as well.
    event->ignore();
}

QString FeedbackDialog::heading() const
{
    return m_ui->lbAnswersStatus->text();
}

QString FeedbackDialog::description() const
{
    return m_ui->lbAnswerDescription->text();
}

QString FeedbackDialog::autoCloseText() const
{
    return m_ui->lbAutoClose->text();
}

QString FeedbackDialog::keywordsText() const
{
    return m_ui->lbInputAnswers->text();
}

bool FeedbackDialog::isAnswerShown() const
{
    return !m_ui->pnlMain->isHidden();
}

bool FeedbackDialog::isKeywordView() const
{
    // The panel's own hide flag may be left over from an earlier question, so the main panel must
    // be shown as well.
    return isAnswerShown() && !m_ui->pnlInputAnswers->isHidden();
}

int FeedbackDialog::viewportHeight() const
{
    return m_ui->pnlMain->height();
}

bool FeedbackDialog::isScrollEnabled() const
{
    return m_ui->scbVert->isEnabled();
}

} // namespace quizrun
