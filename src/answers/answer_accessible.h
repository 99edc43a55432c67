#pragma once
// What a screen reader sees of the painted answer rows: the list is a List whose children are
// the rows in display order; a row is a radio button (single choice), a check box (multiple
// choice) or a list item (ordering) named by its place and its text, checked while selected.

#include <QString>

class QAccessibleEvent;

namespace quizrun {

class AnswerRow;

// Registers the interfaces of AnswerList and AnswerRow with QAccessible; safe to call repeatedly.
void installAnswerAccessibility();

// "Ответ 2 из 5: Марс, выбран": the row's place, its text on one line and, when chosen, its state.
QString answerRowAccessibleName(const AnswerRow *row);
// The row's place and the keys that act on it in the list's mode.
QString answerRowAccessibleDescription(const AnswerRow *row);

// Whether anybody hears accessibility events: an assistive technology, or the observer below.
bool accessibilityListens();
// Sends the event to the assistive technology and to the observer.
void announceAccessibly(QAccessibleEvent &event);
// Sees every event the answer rows and lists send, also when no assistive technology is active
// (the offscreen platform never activates one); null removes it. For tests.
using AccessibleEventObserver = void (*)(QAccessibleEvent *event);
void setAccessibleEventObserver(AccessibleEventObserver observer);

} // namespace quizrun
