#pragma once
// Acts on the next modal window that opens while a test waits in exec().

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quizrun::testing {

// Calls act with the first modal widget other than `except` that is shown, polling every 10 ms.
inline void onNextModal(std::function<void(QWidget *)> act, QWidget *except = nullptr)
{
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [timer, act = std::move(act), except] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == except || !modal->isVisible())
            return;
        timer->stop();
        act(modal);
    });
    timer->start();
}

} // namespace quizrun::testing
