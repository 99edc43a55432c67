/*
 * Makes the painted answer rows and their list readable by a screen reader, and routes
 * accessibility events. A factory installed once gives each AnswerRow a row interface and each
 * AnswerList a list interface. Roles, states, names and descriptions are worked out again on every
 * query from the list's current mode, display-only flag, focus and current row. Children of the
 * list are indexed by row position. announceAccessibly sends each event to an optional observer
 * held in a file-level pointer, then to QAccessible.
 */
#include "answer_accessible.h"
#include "present/shown_text.h"

#include "answer_list.h"
#include "answer_row.h"
#include "answers_texts.h"

#include <QAccessibleWidget>

namespace quizrun {

namespace {

// Only in these two modes does a row carry a checked state, and only there does its name mention
// being selected.
bool isChoice(QuestionMode mode)
{
    return mode == QuestionMode::SingleChoice || mode == QuestionMode::MultipleChoice;
}

class AnswerRowAccessible : public QAccessibleWidget
{
public:
    explicit AnswerRowAccessible(AnswerRow *row) : QAccessibleWidget(row, roleOf(row)) {}

    // Static so the constructor can pass the role to the base class; ordering and keyword input
    // both fall through to ListItem.
    static QAccessible::Role roleOf(const AnswerRow *row)
    {
        switch (row->list()->mode()) {
        case QuestionMode::SingleChoice:
            return QAccessible::RadioButton;
        case QuestionMode::MultipleChoice:
            return QAccessible::CheckBox;
        case QuestionMode::Ordering:
        case QuestionMode::KeywordInput:
            break;
        }
        return QAccessible::ListItem;
    }

    AnswerRow *row() const { return static_cast<AnswerRow *>(widget()); }

    // The role follows the list's mode, which is set before the rows are made but may change.
    QAccessible::Role role() const override { return roleOf(row()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // An accessible name set on the row widget itself replaces the generated "place: text"
            // name.
            return row()->accessibleName().isEmpty() ? answerRowAccessibleName(row()) : row()->accessibleName();
        case QAccessible::Description:
            return answerRowAccessibleDescription(row());
        case QAccessible::Value:
            return {};
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const AnswerList *list = row()->list();
        s.focusable = !list->isDisplayOnly();
        // Only the row whose position equals the list's current row reports focus, and only while
        // the list holds the focus: with current row 2, just the third row is focused.
        s.focused = list->hasFocus() && list->currentRow() == row()->position();
        s.selectable = !list->isDisplayOnly();
        s.selected = row()->isSelected();
        // Here checked mirrors selected, matching the radio button or check box role from roleOf.
        if (isChoice(list->mode())) {
            s.checkable = true;
            s.checked = row()->isSelected();
        }
        // Movable only where rows can be reordered: ordering mode in a list that takes input.
        s.movable = list->mode() == QuestionMode::Ordering && !list->isDisplayOnly();
        return s;
    }

    // The row widgets are created on the list's content panel, so the parent is given as the list
    // to skip that panel.
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(row()->list()); }
};

// The list's children are its rows in display order (the content panel that carries them is
// only a scrolling surface and is left out).
class AnswerListAccessible : public QAccessibleWidget
{
public:
    explicit AnswerListAccessible(AnswerList *list) : QAccessibleWidget(list, QAccessible::List) {}

    AnswerList *list() const { return static_cast<AnswerList *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        // These fallbacks apply only when the widget has no name or description of its own.
        if (s.isEmpty() && t == QAccessible::Name)
            return uiText(texts::answerRows::kListName);
        if (s.isEmpty() && t == QAccessible::Description) {
            switch (list()->mode()) {
            case QuestionMode::SingleChoice:
                return uiText(texts::answerRows::kSingleChoiceList);
            case QuestionMode::MultipleChoice:
                return uiText(texts::answerRows::kMultipleChoiceList);
            case QuestionMode::Ordering:
                return uiText(texts::answerRows::kOrderingList);
            // Keyword input gets no description, so the empty base text is returned.
            case QuestionMode::KeywordInput:
                break;
            }
        }
        return s;
    }

    int childCount() const override { return list()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        AnswerRow *r = list()->row(index);
        return r ? QAccessible::queryAccessibleInterface(r) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *r = child ? qobject_cast<const AnswerRow *>(child->object()) : nullptr;
        // Returns -1 for objects that are not rows or that belong to another list; otherwise the
        // position, which equals the index used by child().
        return r && r->list() == list() ? r->position() : -1;
    }

    QAccessibleInterface *focusChild() const override
    {
        // With no rows the current row is -1, and child(-1) yields null because row() rejects it.
        if (!list()->hasFocus())
            return nullptr;
        return child(list()->currentRow());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = list()->mode() == QuestionMode::MultipleChoice;
        return s;
    }
};

AccessibleEventObserver g_observer = nullptr;

// The class name is ignored and qobject_cast picks the type. Null for other objects leaves them to
// Qt's other factories.
QAccessibleInterface *answerFactory(const QString &, QObject *object)
{
    if (auto *row = qobject_cast<AnswerRow *>(object))
        return new AnswerRowAccessible(row);
    if (auto *list = qobject_cast<AnswerList *>(object))
        return new AnswerListAccessible(list);
    return nullptr;
}

// What a row without text shows, for its name.
QString attachmentWord(std::uint8_t kind)
{
    switch (kind) {
    case AttachPicture:
        return uiText(texts::answerRows::kRowPicture);
    case AttachSound:
        return uiText(texts::answerRows::kRowSound);
    case AttachVideo:
        return uiText(texts::answerRows::kRowVideo);
    case AttachDocumentFme:
    case AttachDocumentOle:
        return uiText(texts::answerRows::kRowDocument);
    default:
        return uiText(texts::answerRows::kRowAttachment);
    }
}

// Line separators and newlines become spaces, then simplified() trims the ends and collapses runs,
// so "Mars\n  red" becomes "Mars red".
QString oneLine(QString text)
{
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

} // namespace

void installAnswerAccessibility()
{
    // A function-local static is initialised only once, so the factory is registered once although
    // every AnswerList constructor calls this.
    static const bool installed = [] {
        QAccessible::installFactory(answerFactory);
        return true;
    }();
    (void)installed;
}

bool accessibilityListens()
{
    // Lets callers skip building an event that nobody would receive.
    return g_observer || QAccessible::isActive();
}

void announceAccessibly(QAccessibleEvent &event)
{
    if (g_observer)
        g_observer(&event);
    QAccessible::updateAccessibility(&event);
}

void setAccessibleEventObserver(AccessibleEventObserver observer)
{
    g_observer = observer;
}

QString answerRowAccessibleName(const AnswerRow *row)
{
    const AnswerList *list = row->list();
    // Position is zero-based, so position 1 among 5 rows fills the template with 2 and 5.
    QString name = uiText(texts::answerRows::kRowName).arg(row->position() + 1).arg(list->count());
    const QString text = oneLine(row->text());
    if (!text.isEmpty())
        name += QStringLiteral(": ") + text;
    else if (row->attachKind() != AttachNone)
        name += QStringLiteral(": ") + attachmentWord(row->attachKind());
    if (isChoice(list->mode()) && row->isSelected())
        name += uiText(texts::answerRows::kRowSelected);
    return name;
}

QString answerRowAccessibleDescription(const AnswerRow *row)
{
    const AnswerList *list = row->list();
    const QString place = uiText(texts::answerRows::kRowPlace).arg(row->position() + 1).arg(list->count());
    // A display-only list takes no keys, so only the place is described.
    if (list->isDisplayOnly())
        return place;
    switch (list->mode()) {
    case QuestionMode::SingleChoice:
        return place + uiText(texts::answerRows::kRowSingleChoice);
    case QuestionMode::MultipleChoice:
        return place + uiText(texts::answerRows::kRowMultipleChoice);
    case QuestionMode::Ordering:
        return place + uiText(texts::answerRows::kRowOrdering);
    case QuestionMode::KeywordInput:
        break;
    }
    return place;
}

} // namespace quizrun
