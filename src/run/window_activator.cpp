/*
 * An event filter that activates a top-level window when it is shown and, when one is hidden,
 * activates the current modal widget, or failing that the window of the hidden one's parent. Tool
 * tips and popups are ignored.
 */
#include "window_activator.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace quizrun {

namespace {

void activateLater(QWidget *window)
{
    // Deferred to the event loop so that activation follows the show or hide. With window as the
    // context the call is dropped if the window is destroyed, and the visibility check skips a
    // window hidden in the meantime.
    QTimer::singleShot(0, window, [window] {
        if (window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    });
}

} // namespace

bool WindowActivator::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType() || (event->type() != QEvent::Show && event->type() != QEvent::Hide))
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow() || widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::Popup)
        return false;
    if (event->type() == QEvent::Show) {
        activateLater(widget);
    } else if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != widget) {
        activateLater(modal);
    } else if (QWidget *under = widget->parentWidget() ? widget->parentWidget()->window() : nullptr) {
        activateLater(under);
    }
    // Events are never consumed.
    return false;
}

} // namespace quizrun
