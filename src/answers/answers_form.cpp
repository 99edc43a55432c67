/*
 * Runs the answers form of a question. The form shows either the list of variant rows with a
 * scroll bar, or, for keyword questions, a typed-answer box, above a control band with the
 * instruction, OK and a key hint. showAnswers clears the list, picks the mode, and either stores
 * the keywords or adds rows in display order; setMode then shows the matching controls. OK or
 * Ctrl+Enter emits answered at most once per showAnswers, after which grade, answerText and
 * chosenVariants read the answer. Scrolling works in shares of 100: the bar's value is turned into
 * a content offset through nearestShare, and the page is the viewport's share of the content.
 */
#include "answers_form.h"

#include "answer_list.h"
#include "package/text_utils.h"
#include "present/icons.h"
#include "present/look.h"
#include "present/shown_text.h"
#include "row_geometry.h"
#include "ui_answers_form.h"
#include "answers_texts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace quizrun {

namespace {

// The instruction shown in the band for each mode.
QString instructionOf(QuestionMode mode)
{
    switch (mode) {
    case QuestionMode::SingleChoice:
        return uiText(texts::answersForm::kSingleChoice);
    case QuestionMode::KeywordInput:
        return uiText(texts::answersForm::kKeywordInput);
    case QuestionMode::MultipleChoice:
        return uiText(texts::answersForm::kMultipleChoice);
    case QuestionMode::Ordering:
        return uiText(texts::answersForm::kOrdering);
    }
    return {};
}

} // namespace

// The key hint line shown under the band for each mode.
QString keyHintOf(QuestionMode mode)
{
    switch (mode) {
    case QuestionMode::SingleChoice:
        return uiText(texts::answersForm::kSingleChoiceKeys);
    case QuestionMode::MultipleChoice:
        return uiText(texts::answersForm::kMultipleChoiceKeys);
    case QuestionMode::Ordering:
        return uiText(texts::answersForm::kOrderingKeys);
    case QuestionMode::KeywordInput:
        return uiText(texts::answersForm::kKeywordInputKeys);
    }
    return {};
}

namespace {

bool isCtrlEnter(const QKeyEvent *event)
{
    const int key = event->key();
    // Both Return and keypad Enter count; other modifiers held as well do not stop it.
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier);
}

// Margins of the designed form (client 397 x 179): the hint band ends 85 pixels before the
// right edge, OK 6 pixels, the band 5 pixels above the bottom; the typed answer is inset 10.
constexpr int kHintRightMargin = 85;
constexpr int kOkRightMargin = 6;
constexpr int kHintBottomMargin = 5;
constexpr int kInputBorder = 10;

} // namespace

namespace {

// The form's texts (the .ui file holds its layout only).
void setTexts(QWidget &form, Ui::AnswersForm &ui)
{
    form.setWindowTitle(uiText(texts::answersForm::kTitle));
    ui.mmInputAnswer->setAccessibleName(uiText(texts::answersForm::kInputName));
    ui.mmInputAnswer->setAccessibleDescription(uiText(texts::answersForm::kInputDescription));
    ui.btnOk->setText(uiText(texts::answersForm::kOk));
    ui.btnOk->setAccessibleDescription(uiText(texts::answersForm::kOkDescription));
}

} // namespace

AnswersForm::AnswersForm(QWidget *parent)
    : CaptionedWindow(uiText(texts::answersForm::kTitle), parent), m_ui(std::make_unique<Ui::AnswersForm>())
{
    setObjectName(QStringLiteral("fAnswers"));
    // The designed controls fill the client area, below the caption.
    m_ui->setupUi(clientArea());
    clientArea()->setObjectName(QStringLiteral("clientArea"));
    setTexts(*this, *m_ui);
    // Package texts and typed texts are shown as they are, never as markup.
    makeTextsPlain(this);
    // The form's own engine gets an unpredictable seed.
    m_ownEngine.seed(std::random_device{}());
    // The form lies on the black main window: it keeps the light palette of its own.
    setPalette(ownPalette());
    setAutoFillBackground(true);

    // The hint shape and its label share the info background colour.
    for (QWidget *w : {static_cast<QWidget *>(m_ui->shpHint), static_cast<QWidget *>(m_ui->lbHint)}) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, look::infoBackground);
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    }
    m_ui->btnOk->setIcon(okIcon());
    m_ui->btnOk->setIconSize(QSize(16, 16));
    // Ctrl+Enter is OK from the keyboard; Tab never lands on the flat button, which shows no focus.
    m_ui->btnOk->setFocusPolicy(Qt::NoFocus);
    // The typed-answer panel is shown only by setMode, in keyword input.
    m_ui->pnlInput->hide();
    // The keys, in a line of their own under the instruction band (not part of any stored text).
    m_keys = new QLabel(m_ui->pnlControl);
    m_keys->setObjectName(QStringLiteral("lbKeys"));
    m_keys->setTextFormat(Qt::PlainText);
    m_keys->setWordWrap(true);
    {
        QPalette palette = m_keys->palette();
        palette.setColor(QPalette::WindowText, look::grayText);
        m_keys->setPalette(palette);
    }

    AnswerList *list = m_ui->frAnswersList;
    // In the choice modes OK follows the selection; setMode enables it at once for ordering and
    // typed answers.
    connect(list, &AnswerList::selectionChanged, this, &AnswersForm::setOkEnabled);
    // A change of the list's height changes the scroll range.
    connect(list, &AnswerList::contentHeightChanged, this, [this] { updateScrollBar(); });
    connect(list, &AnswerList::ensureVisibleRequested, this, &AnswersForm::ensureVisible);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &AnswersForm::okClicked);
    connect(m_ui->scbVert, &QScrollBar::valueChanged, this, &AnswersForm::scrollChanged);
    // The filter catches Ctrl+Enter before the text box turns it into a line break.
    m_ui->mmInputAnswer->installEventFilter(this);
    setAnswerFontSize(0);
    // OK stays disabled until a question sets its mode.
    setOkEnabled(false);
    layoutControls();
}

AnswersForm::~AnswersForm() = default;

AnswerList *AnswersForm::answersList() const
{
    return m_ui->frAnswersList;
}

void AnswersForm::setAnswerFontSize(int pointSize)
{
    m_ui->frAnswersList->setFontSize(pointSize);
    // The typed answer follows the same point size as the rows.
    m_ui->mmInputAnswer->setFont(designedFont(DesignedFamily::Serif, pointSize));
}

void AnswersForm::showAnswers(std::span<const Variant> variants, std::uint8_t storedMode, bool shuffle)
{
    AnswerList *list = m_ui->frAnswersList;
    // Rows of the previous question go first, also when the new one is typed.
    list->clear();
    // An unknown stored mode leaves m_mode empty: setMode is skipped and grade returns 0.
    m_mode = questionModeOf(storedMode);
    if (m_mode == QuestionMode::KeywordInput) {
        // Keywords keep the stored text and value for gradeKeywords, and no rows are added.
        m_keywords.clear();
        for (const Variant &v : variants)
            m_keywords.push_back({v.Text, v.Value});
    } else {
        // displayOrder shuffles only when asked, using the engine behind m_engine.
        const auto order = displayOrder(variants.size(), shuffle, *m_engine);
        list->addAnswers(variants, order);
    }
    if (m_mode)
        setMode(*m_mode);
    updateScrollBar();
    // Re-armed for the new question, so okClicked works again.
    m_answering = true;
    // A hidden form takes the focus later, in showEvent.
    if (isVisible())
        focusAnswerInput();
}

void AnswersForm::setMode(QuestionMode mode)
{
    m_ui->frAnswersList->setMode(mode);
    m_keys->setText(keyHintOf(mode));
    setHint(instructionOf(mode));
    const bool typed = mode == QuestionMode::KeywordInput;
    // Typed input shows the box and hides both the list and its scroll bar.
    m_ui->pnlInput->setVisible(typed);
    m_ui->scbVert->setVisible(!typed);
    m_ui->frAnswersList->setVisible(!typed);
    // The previous typed text is cleared in every mode.
    m_ui->mmInputAnswer->clear();
    // Ordering always has an answer, the order itself, and a typed answer may be empty; the choice
    // modes wait for selectionChanged.
    setOkEnabled(mode == QuestionMode::Ordering || typed);
}

void AnswersForm::setHint(const QString &text)
{
    m_ui->lbHint->setText(text);
    // The band's height depends on the wrapped hint, so a new text lays the controls out again.
    layoutControls();
}

void AnswersForm::setOkEnabled(bool enabled)
{
    m_ui->btnOk->setEnabled(enabled);
}

bool AnswersForm::isOkEnabled() const
{
    return m_ui->btnOk->isEnabled();
}

void AnswersForm::okClicked()
{
    // Guards against a second answer, such as a click after Ctrl+Enter.
    if (!m_answering || !m_ui->btnOk->isEnabled())
        return;
    m_answering = false;
    emit answered();
}

Grade AnswersForm::grade() const
{
    if (!m_mode)
        return 0;
    if (*m_mode == QuestionMode::KeywordInput) {
        // The typed text is converted to Windows-1251, with its line breaks encoded, before it is
        // matched against the keywords.
        const std::string typed = encodeLineBreaks(typedToCp1251(m_ui->mmInputAnswer->toPlainText()));
        return gradeKeywords(typed, m_keywords);
    }
    return m_ui->frAnswersList->grade();
}

std::string AnswersForm::answerText() const
{
    // Visibility is checked relative to the form, so the answer reads right while the form itself
    // is hidden.
    if (m_ui->pnlInput->isVisibleTo(this)) {
        std::string text = "[";
        for (char c : typedToCp1251(m_ui->mmInputAnswer->toPlainText())) {
            text += c;
            // A carriage return in the converted text is followed by a line feed, so the bracketed
            // text holds CR LF breaks wherever the conversion gives CR.
            if (c == '\r')
                text += '\n';
        }
        text += ']';
        return text;
    }
    return m_ui->frAnswersList->answerText();
}

std::vector<int> AnswersForm::chosenVariants() const
{
    if (!m_mode || *m_mode == QuestionMode::KeywordInput)
        return {};
    return m_ui->frAnswersList->chosenVariants();
}

QString AnswersForm::typedAnswer() const
{
    if (!m_mode || *m_mode != QuestionMode::KeywordInput)
        return {};
    return m_ui->mmInputAnswer->toPlainText();
}

int AnswersForm::contentHeight() const
{
    // A typed answer counts as 100 pixels of content.
    if (m_ui->pnlInput->isVisibleTo(this))
        return 100;
    return m_ui->frAnswersList->contentHeight();
}

int AnswersForm::controlHeight() const
{
    return m_ui->pnlControl->height();
}

int AnswersForm::fittedHeight(int available) const
{
    // The height the form wants, capped by the space available.
    return std::min(available, contentHeight() + controlHeight() + frameHeight());
}

void AnswersForm::focusAnswerInput()
{
    if (m_ui->pnlInput->isVisibleTo(this))
        m_ui->mmInputAnswer->setFocus(Qt::OtherFocusReason);
    else
        m_ui->frAnswersList->setFocus(Qt::OtherFocusReason);
}

void AnswersForm::layoutControls()
{
    const int w = clientArea()->width();
    const int h = clientArea()->height();
    // The band: the hint measured word-wrapped, OK at the right.
    const int hintWidth = std::max(w - 7 - kHintRightMargin, 10);
    QLabel *hint = m_ui->lbHint;
    const int labelWidth = hintWidth - 4;
    const int labelHeight = hint->heightForWidth(labelWidth);
    // The band is tall enough for the wrapped hint or for OK, with 8 pixels above and below.
    const int band = std::max(2 * 8 + labelHeight, 2 * 8 + m_ui->btnOk->height());
    // The key hint under the band, across the width.
    const int keysWidth = std::max(w - 14, 10);
    // An empty key hint takes no height and no margin.
    const int keysHeight = m_keys->text().isEmpty() ? 0 : m_keys->heightForWidth(keysWidth);
    const int control = band + (keysHeight > 0 ? keysHeight + kHintBottomMargin : 0);
    // The control panel is anchored to the bottom of the client area.
    m_ui->pnlControl->setGeometry(0, h - control, w, control);
    // The hint shape runs from 6 pixels down to 5 pixels above the band's end.
    m_ui->shpHint->setGeometry(7, 6, hintWidth, band - 6 - kHintBottomMargin);
    hint->setGeometry(8, 8, labelWidth, labelHeight);
    m_ui->btnOk->move(w - kOkRightMargin - m_ui->btnOk->width(), 8);
    m_keys->setGeometry(7, band, keysWidth, keysHeight);

    // Everything above the control panel belongs to the answers.
    const int top = h - control;
    // A 16-pixel scroll bar on the left, with the list beside it.
    m_ui->scbVert->setGeometry(0, 0, 16, top);
    m_ui->frAnswersList->setGeometry(16, 0, w - 16, top);
    // The typed answer takes the whole width: the scroll bar is hidden in that mode.
    m_ui->pnlInput->setGeometry(0, 0, w, top);
    m_ui->mmInputAnswer->setGeometry(kInputBorder, kInputBorder, w - 2 * kInputBorder, top - 2 * kInputBorder);
    // The viewport's height changed, so the page share is computed again.
    updateScrollBar();
}

void AnswersForm::resizeEvent(QResizeEvent *event)
{
    CaptionedWindow::resizeEvent(event);
    layoutControls();
}

void AnswersForm::showEvent(QShowEvent *event)
{
    CaptionedWindow::showEvent(event);
    // Every show puts the focus on the list or on the typed answer.
    focusAnswerInput();
}

void AnswersForm::updateScrollBar()
{
    QScrollBar *bar = m_ui->scbVert;
    const int content = contentHeight();
    // m_page is the viewport's share of the content out of 100; 100 means everything fits.
    m_page = scrollPageSize(m_ui->frAnswersList->height(), content);
    // Range and value changes do not reach scrollChanged here; it is called once at the end
    // instead.
    const QSignalBlocker blocker(bar);
    // The bar's own range ends one past 100 - page, where a change may still move it.
    bar->setRange(0, 100 - m_page + 1);
    bar->setPageStep(m_page);
    // With a page of 40, the range is 0 to 61 and the value is held at 60 or below.
    bar->setValue(std::min(bar->value(), 100 - m_page));
    // The bar is disabled when the whole content fits.
    bar->setEnabled(m_page < 100);
    scrollChanged(bar->value());
}

void AnswersForm::scrollChanged(int position)
{
    // The position is held within the bar's own range.
    position = std::min(position, 100 - m_page + 1);
    // The content moves up by the pixel offset nearestShare derives from the content height and
    // the position.
    m_ui->frAnswersList->setContentTop(-nearestShare(contentHeight(), position));
    m_ui->scbVert->setEnabled(m_page < 100);
}

int AnswersForm::scrollPosition() const
{
    return m_ui->scbVert->value();
}

void AnswersForm::setScrollPosition(int position)
{
    m_ui->scbVert->setValue(position);
}

bool AnswersForm::isScrollEnabled() const
{
    return m_ui->scbVert->isEnabled();
}

void AnswersForm::ensureVisible(int top, int bottom)
{
    // Nothing to scroll when everything fits.
    if (m_page >= 100)
        return;
    const int content = contentHeight();
    const int viewport = m_ui->frAnswersList->height();
    // The content widget's negative top is the current scroll offset in pixels.
    const int offset = -m_ui->frAnswersList->content()->y();
    int position = scrollPosition();
    // A part above the viewport brings its top into view and one below brings its bottom; a
    // visible part leaves the position as it is.
    if (top < offset)
        position = scrollPositionForTop(std::max(top, 0), content);
    else if (bottom > offset + viewport)
        position = scrollPositionForBottom(bottom, viewport, content);
    // Capped at the bar's maximum so the value stays valid.
    setScrollPosition(std::min(position, m_ui->scbVert->maximum()));
}

void AnswersForm::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (m_ui->scbVert->isEnabled() && delta != 0) {
        // Each wheel notch moves 10 shares; wheeling up lowers the position.
        const int step = delta > 0 ? 10 : -10;
        // Clamped to the same range that updateScrollBar gives the bar.
        setScrollPosition(std::clamp(scrollPosition() - step, 0, 100 - m_page + 1));
    }
    // Ignored, so the wheel event still propagates to the parent.
    event->ignore();
}

void AnswersForm::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Enter confirms anywhere on the form.
    if (isCtrlEnter(event)) {
        okClicked();
        return;
    }
    CaptionedWindow::keyPressEvent(event);
}

bool AnswersForm::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Enter in the typed answer confirms and adds no line break; a plain Enter breaks the line.
    if (watched == m_ui->mmInputAnswer && event->type() == QEvent::KeyPress &&
        isCtrlEnter(static_cast<QKeyEvent *>(event))) {
        okClicked();
        // Consumed, so the typed text gets no line break.
        return true;
    }
    return CaptionedWindow::eventFilter(watched, event);
}

} // namespace quizrun
