#include "answer_list.h"
#include "present/shown_text.h"

#include "answer_accessible.h"
#include "answer_row.h"
#include "present/look.h"
#include "row_geometry.h"
#include "answers_texts.h"

#include <QAccessible>
#include <QCursor>
#include <QTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <QResizeEvent>

namespace quizrun {

AnswerList::AnswerList(QWidget *parent) : QWidget(parent), m_content(new QWidget(this))
{
    m_content->setObjectName(QStringLiteral("pnlMain"));
    m_content->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    m_rowFont = designedFont(DesignedFamily::Serif, 0);
    installAnswerAccessibility();
}

AnswerList::~AnswerList() = default;

void AnswerList::setMode(QuestionMode mode)
{
    m_mode = mode;
}

void AnswerList::setDisplayOnly(bool on)
{
    m_displayOnly = on;
    // A list that only shows takes no keyboard focus: its keys belong to the dialog around it.
    setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
    if (on) {
        present(nullptr, false);
        m_pointerRow = nullptr;
    }
    updateFocusFrame();
}

void AnswerList::setFontSize(int pointSize)
{
    m_fontSize = pointSize;
    m_rowFont = designedFont(DesignedFamily::Serif, pointSize);
    for (AnswerRow *r : m_rows)
        r->fontChanged();
    arrangeRows();
}

void AnswerList::clear()
{
    // What was presented ends before its row goes; the new rows are reached by the keys anew.
    present(nullptr, false);
    m_pointerRow = nullptr;
    m_keyboardHover = false;
    for (AnswerRow *r : m_rows)
        delete r;
    m_rows.clear();
    m_announced = nullptr;
    m_current = -1;
    setDisplayOnly(false);
}

AnswerRow *AnswerList::addAnswer(const Variant &variant)
{
    AnswerRow *r = appendRow(variant, count());
    arrangeRows();
    updateFocusFrame();
    return r;
}

AnswerRow *AnswerList::appendRow(const Variant &variant, int variantIndex)
{
    const int position = count();
    auto *r = new AnswerRow(this, m_content);
    r->setVariantIndex(variantIndex);
    r->setup(variant);
    r->setPosition(position);
    r->setValue(variant.Value);
    m_rows.push_back(r);
    r->show();
    return r;
}

void AnswerList::addAnswers(std::span<const Variant> variants, std::span<const std::size_t> order)
{
    // Showing a row on a visible panel costs a trip to the window system each: the panel is
    // hidden while it fills and shown once.
    const bool shown = !m_content->isHidden();
    m_content->hide();
    m_rows.reserve(m_rows.size() + order.size());
    for (std::size_t index : order)
        appendRow(variants[index], static_cast<int>(index));
    arrangeRows();
    m_content->setVisible(shown);
    // A list that kept the focus from the previous question shows it on its first row now.
    updateFocusFrame();
}

void AnswerList::setVariantContent(int variantIndex, const std::string &path, std::shared_ptr<const Picture> picture,
                                   std::shared_ptr<const EmbeddedDocument> document, const QString &failedText)
{
    bool any = false;
    for (AnswerRow *r : m_rows) {
        if (r->variantIndex() == variantIndex) {
            r->setAttachmentContent(path, picture, document, failedText);
            any = true;
        }
    }
    if (any)
        arrangeRows();
}

void AnswerList::arrangeRows()
{
    const int n = count();
    const int rowWidth = width() - 20;
    std::vector<int> heights(static_cast<std::size_t>(n));
    std::vector<int> tops(static_cast<std::size_t>(n));
    for (int p = 0; p < n; ++p)
        heights[static_cast<std::size_t>(p)] = m_rows[static_cast<std::size_t>(p)]->heightForWidth(rowWidth);
    const int total = stackRows(heights.data(), n, tops.data());
    const int oldHeight = m_content->height();
    m_content->resize(width(), total);
    for (int p = 0; p < n; ++p) {
        const auto i = static_cast<std::size_t>(p);
        m_rows[i]->setGeometry(10, tops[i], rowWidth, heights[i]);
    }
    if (total != oldHeight)
        emit contentHeightChanged(total);
}

AnswerRow *AnswerList::row(int position) const
{
    if (position < 0 || position >= count())
        return nullptr;
    return m_rows[static_cast<std::size_t>(position)];
}

AnswerRow *AnswerList::rowAt(QPoint globalPos) const
{
    if (!rect().contains(mapFromGlobal(globalPos)))
        return nullptr;
    const QPoint local = m_content->mapFromGlobal(globalPos);
    for (AnswerRow *r : m_rows) {
        if (r->geometry().contains(local))
            return r;
    }
    return nullptr;
}

void AnswerList::unselectAll()
{
    for (AnswerRow *r : m_rows) {
        if (r->isSelected())
            r->setSelected(false);
    }
}

bool AnswerList::hasSelection() const
{
    for (AnswerRow *r : m_rows) {
        if (r->isSelected())
            return true;
    }
    return false;
}

void AnswerList::moveAnswer(int from, int to)
{
    if (from == to || !row(from) || !row(to))
        return;
    const auto f = m_rows.begin() + from;
    const auto t = m_rows.begin() + to;
    if (from < to)
        std::rotate(f, f + 1, t + 1);
    else
        std::rotate(t, f, f + 1);
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    for (int p = low; p <= high; ++p)
        m_rows[static_cast<std::size_t>(p)]->setPosition(p);
    if (m_current == from)
        m_current = to;
    else if (m_current >= low && m_current <= high)
        m_current += from < to ? -1 : 1;
    arrangeRows();
    updateFocusFrame();
    emit orderChanged();
}

Grade AnswerList::grade() const
{
    std::vector<RowAnswer> answers;
    answers.reserve(m_rows.size());
    for (const AnswerRow *r : m_rows)
        answers.push_back({r->value(), r->isSelected()});
    return gradeRows(m_mode, answers);
}

std::string AnswerList::answerText() const
{
    std::string text;
    const bool everyRow = m_mode == QuestionMode::Ordering;
    if (m_mode == QuestionMode::KeywordInput)
        return text;
    for (const AnswerRow *r : m_rows) {
        if (everyRow || r->isSelected()) {
            text += " - [";
            text += r->storedText();
            text += "]\r\n";
        }
    }
    if (!text.empty())
        text.resize(text.size() - 2);
    return text;
}

std::vector<int> AnswerList::chosenVariants() const
{
    std::vector<int> chosen;
    if (m_mode == QuestionMode::KeywordInput)
        return chosen;
    const bool everyRow = m_mode == QuestionMode::Ordering;
    for (const AnswerRow *r : m_rows)
        if (everyRow || r->isSelected())
            chosen.push_back(r->variantIndex());
    if (!everyRow)
        std::sort(chosen.begin(), chosen.end());
    return chosen;
}

int AnswerList::contentHeight() const
{
    return m_content->height();
}

void AnswerList::setContentTop(int top)
{
    if (m_content->y() == top)
        return;
    m_content->move(0, top);
    // The rows moved under a pointer that may not move: no leave would be reported for them.
    recheckPointer();
}

void AnswerList::setCurrentRow(int position)
{
    m_current = row(position) ? position : -1;
    updateFocusFrame();
}

void AnswerList::clickRow(int position)
{
    if (AnswerRow *r = row(position); r && !m_displayOnly)
        rowClicked(r);
}

void AnswerList::showFullText(int position)
{
    AnswerRow *r = row(position);
    if (!r)
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(uiText(texts::answerRows::kFullTextTitle));
    auto *layout = new QVBoxLayout(&dialog);
    auto *view = new QPlainTextEdit(&dialog);
    view->setObjectName(QStringLiteral("mmFullText"));
    view->setReadOnly(true);
    view->setFont(m_rowFont);
    QString text = r->text();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    view->setPlainText(text);
    layout->addWidget(view);
    auto *close = new QPushButton(uiText(texts::answerRows::kFullTextClose), &dialog);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    const QSize area = window()->size();
    dialog.resize(std::max(area.width() / 2, 300), std::max(area.height() / 2, 200));
    view->setFocus();
    m_fullText = &dialog;
    dialog.exec();
}

void AnswerList::closeFullText()
{
    if (m_fullText)
        m_fullText->reject();
}

void AnswerList::rowClicked(AnswerRow *r)
{
    switch (m_mode) {
    case QuestionMode::SingleChoice:
        unselectAll();
        r->setSelected(true);
        emit selectionChanged(true);
        break;
    case QuestionMode::MultipleChoice:
        r->setSelected(!r->isSelected());
        emit selectionChanged(hasSelection());
        break;
    case QuestionMode::Ordering:
        // A press selects the row for the drag; a keyboard click is a press and release in place.
        r->setSelected(true);
        break;
    case QuestionMode::KeywordInput:
        break;
    }
}

void AnswerList::rowDropped(AnswerRow *dragged, QPoint globalPos)
{
    const int from = dragged->position();
    if (AnswerRow *target = rowAt(globalPos))
        moveAnswer(from, target->position());
    dragged->setSelected(false);
    // After the release the window system reports an enter for the row that was under the
    // pointer before the rows moved; once that is through, the rows are compared with the pointer.
    QTimer::singleShot(0, this, &AnswerList::recheckPointer);
}

QPoint AnswerList::pointerPosition() const
{
    return m_pointer ? m_pointer() : QCursor::pos();
}

void AnswerList::recheckPointer()
{
    if (m_rows.empty())
        return;
    const QPoint pointer = pointerPosition();
    // A copy: a leave may end a presentation, whose handlers may change the rows.
    const std::vector<AnswerRow *> rows = m_rows;
    for (AnswerRow *r : rows) {
        if ((r->hasHoverLook() || r == m_pointerRow) && !r->pointerInside(pointer))
            r->mouseLeft();
    }
}

void AnswerList::present(AnswerRow *row, bool byKeyboard)
{
    if (row == m_presented) {
        m_presentedByKeyboard = byKeyboard;
        return;
    }
    m_presented = row;
    m_presentedByKeyboard = byKeyboard;
    emit presentedRowChanged();
}

void AnswerList::rowEntered(AnswerRow *row)
{
    m_pointerRow = row;
    // The last enter wins: a row without such an attachment ends what another row presented.
    present(row->showOnHover() ? row : nullptr, false);
}

void AnswerList::rowLeft(AnswerRow *row)
{
    if (m_pointerRow == row)
        m_pointerRow = nullptr;
    if (m_presented == row && !m_presentedByKeyboard)
        present(nullptr, false);
}

void AnswerList::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The pointer left the list: no row keeps the hover look, whatever was reported for them.
    recheckPointer();
}

void AnswerList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        arrangeRows();
}

void AnswerList::updateFocusFrame()
{
    const bool shown = hasFocus() && !m_displayOnly;
    // While the list has the focus one row is current, also when the rows came after the focus.
    if (shown && m_current < 0 && count() > 0)
        m_current = 0;
    for (AnswerRow *r : m_rows)
        r->setFocusFrame(shown && r->position() == m_current);
    // A screen reader follows the current row as the focused child of the list.
    AnswerRow *focused = shown ? row(m_current) : nullptr;
    if (focused != m_announced) {
        m_announced = focused;
        if (focused && accessibilityListens()) {
            QAccessibleEvent event(focused, QAccessible::Focus);
            announceAccessibly(event);
        }
    }
}

void AnswerList::updateKeyboardHover()
{
    if (!m_keyboardHover || m_displayOnly)
        return;
    if (!hasFocus()) {
        // The keys' presentation ends with the focus; the pointer's stays.
        if (m_presentedByKeyboard)
            present(nullptr, false);
        return;
    }
    AnswerRow *target = row(m_current);
    present(target && target->showOnHover() ? target : nullptr, true);
}

void AnswerList::keyboardMoved()
{
    m_keyboardHover = true;
    updateKeyboardHover();
}

void AnswerList::showCurrent(bool moved)
{
    if (AnswerRow *r = row(m_current))
        emit ensureVisibleRequested(r->y() - 10, r->y() + r->height() + 10);
    updateFocusFrame();
    if (moved)
        keyboardMoved();
}

void AnswerList::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Tab is the learner's move; the focus the program gives (a question starting, the window
    // activated) presents nothing by itself.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        m_keyboardHover = true;
    updateFocusFrame();
    updateKeyboardHover();
}

void AnswerList::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    updateFocusFrame();
    updateKeyboardHover();
}

int AnswerList::rowsPerPage() const
{
    // Rows from the current one down that fit into the list's height, at least one.
    int used = 0, rows = 0;
    for (int p = std::max(m_current, 0); p < count(); ++p) {
        used += row(p)->height() + (p > 0 ? row(p)->y() - (row(p - 1)->y() + row(p - 1)->height()) : 0);
        if (used > height())
            break;
        ++rows;
    }
    return std::max(rows, 1);
}

void AnswerList::keyPressEvent(QKeyEvent *event)
{
    if (m_displayOnly || count() == 0) {
        event->ignore();
        return;
    }
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (m_current < 0)
        m_current = 0;
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::ControlModifier) {
        if (m_mode != QuestionMode::Ordering) {
            event->ignore();
            return;
        }
        const int to = m_current + (key == Qt::Key_Up ? -1 : 1);
        if (row(to))
            moveAnswer(m_current, to);
        showCurrent();
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::NoModifier) {
        const int to = m_current + (key == Qt::Key_Up ? -1 : 1);
        if (row(to))
            m_current = to;
        showCurrent();
        return;
    }
    // Long lists: the first and the last row, and a page of rows (as many as the list shows).
    if ((key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown) &&
        mods == Qt::NoModifier) {
        const int last = count() - 1;
        int to = key == Qt::Key_Home ? 0 : key == Qt::Key_End ? last : m_current;
        if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            const int page = rowsPerPage();
            to = std::clamp(m_current + (key == Qt::Key_PageUp ? -page : page), 0, last);
        }
        m_current = to;
        showCurrent();
        return;
    }
    if (key == Qt::Key_F2 && mods == Qt::NoModifier) {
        if (AnswerRow *r = row(m_current); r && r->labelVisible() && r->elided())
            showFullText(m_current);
        return;
    }
    if (key == Qt::Key_Space && mods == Qt::ControlModifier) {
        if (AnswerRow *r = row(m_current))
            r->toggleSound();
        return;
    }
    if (key == Qt::Key_Space && mods == Qt::NoModifier) {
        clickRow(m_current);
        if (m_mode == QuestionMode::Ordering)
            row(m_current)->setSelected(false);
        showCurrent(false);
        return;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && mods == Qt::NoModifier) {
        const int position = key - Qt::Key_1;
        if (!row(position)) {
            event->ignore();
            return;
        }
        m_current = position;
        clickRow(position);
        if (m_mode == QuestionMode::Ordering)
            row(position)->setSelected(false);
        showCurrent();
        return;
    }
    event->ignore();
}

} // namespace quizrun
