#pragma once
// Gives the keyboard to the window that should have it, also without a window manager: a
// dialog or message box that is shown becomes the active window, and when it is hidden the
// window under it becomes active again.

#include <QObject>

namespace quizrun {

class WindowActivator : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace quizrun
