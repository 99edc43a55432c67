#pragma once
// Walks the accessibility tree the way a screen reader does (QAccessible interfaces from a
// widget down), for widget tests that check names, roles and states without reading code.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

#if __has_include("answer_accessible.h")
#include "answer_accessible.h"
#endif

#include <functional>
#include <vector>

namespace quizrun::testing {

// The interfaces under root (root included) that are shown, depth first.
inline std::vector<QAccessibleInterface *> shownAccessibles(QWidget *root)
{
    std::vector<QAccessibleInterface *> found;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || !node->isValid() || node->state().invisible || depth > 64)
            return;
        found.push_back(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return found;
}

// A control a user acts on: one that takes the focus, or has a role that is operated.
inline bool isInteractive(QAccessibleInterface *node)
{
    switch (node->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ListItem:
    case QAccessible::List:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
        return true;
    default:
        return node->state().focusable;
    }
}

// "class objectName (role)" for every shown control under root without an accessible name (or,
// with what = Description, without a description).
inline QStringList unnamedControls(QWidget *root, QAccessible::Text what = QAccessible::Name)
{
    QStringList unnamed;
    for (QAccessibleInterface *node : shownAccessibles(root)) {
        if (isInteractive(node) && node->text(what).trimmed().isEmpty()) {
            QObject *o = node->object();
            unnamed << QStringLiteral("%1 %2 (role %3)")
                           .arg(QLatin1String(o ? o->metaObject()->className() : "?"), o ? o->objectName() : QString())
                           .arg(int(node->role()));
        }
    }
    return unnamed;
}

// The first shown interface under root whose name or description contains text.
inline QAccessibleInterface *findAccessibleText(QWidget *root, const QString &text)
{
    for (QAccessibleInterface *node : shownAccessibles(root)) {
        if (node->text(QAccessible::Name).contains(text) || node->text(QAccessible::Description).contains(text) ||
            node->text(QAccessible::Value).contains(text))
            return node;
    }
    return nullptr;
}

#if __has_include("answer_accessible.h")
// Records the accessibility events the answer rows and lists send while it lives (the offscreen
// platform never makes QAccessible active, so Qt's own update handler would see none).
class AccessibleEventLog
{
public:
    struct Event
    {
        QObject *object;
        QAccessible::Event type;
        QAccessible::State changed;
    };
    AccessibleEventLog()
    {
        events().clear();
        setAccessibleEventObserver(&AccessibleEventLog::record);
    }
    ~AccessibleEventLog() { setAccessibleEventObserver(nullptr); }
    AccessibleEventLog(const AccessibleEventLog &) = delete;
    AccessibleEventLog &operator=(const AccessibleEventLog &) = delete;

    static std::vector<Event> &events()
    {
        static std::vector<Event> log;
        return log;
    }
    bool has(QObject *object, QAccessible::Event type) const
    {
        for (const Event &e : events()) {
            if (e.object == object && e.type == type)
                return true;
        }
        return false;
    }
    void clear() { events().clear(); }

private:
    static void record(QAccessibleEvent *event)
    {
        QAccessible::State changed;
        if (event->type() == QAccessible::StateChanged)
            changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        events().push_back({event->object(), event->type(), changed});
    }
};
#endif

} // namespace quizrun::testing
