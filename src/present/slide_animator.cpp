#include "present/slide_animator.h"

#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quizrun {

namespace {

// Nearest integer, halves to the even neighbour (the default rounding mode).
int nearest(double x)
{
    return static_cast<int>(std::nearbyint(x));
}

} // namespace

SlideAnimator::SlideAnimator(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(kTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SlideAnimator::tick);
}

void SlideAnimator::setSteps(int animationSteps)
{
    m_fullSteps = std::max(animationSteps, 1);
}

void SlideAnimator::slide(QWidget *widget, QPoint target, int steps)
{
    // A running slide ends first.
    while (m_timer.isActive()) {
        QEventLoop wait;
        connect(this, &SlideAnimator::finished, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (!widget)
        return;
    steps = std::max(steps, 1);
    m_widget = widget;
    m_left = widget->x();
    m_top = widget->y();
    m_stepLeft = (target.x() - m_left) / steps;
    m_stepTop = (target.y() - m_top) / steps;
    m_stepsLeft = steps;
    m_ticks = 0;
    m_clock.start();

    QEventLoop loop;
    connect(this, &SlideAnimator::finished, &loop, &QEventLoop::quit);
    m_timer.start();
    loop.exec();
}

void SlideAnimator::tick()
{
    m_left += m_stepLeft;
    m_top += m_stepTop;
    ++m_ticks;
    if (m_widget)
        m_widget->move(nearest(m_left), nearest(m_top));
    if (--m_stepsLeft <= 0 || !m_widget) {
        m_timer.stop();
        m_lastTicks = m_ticks;
        m_lastMs = m_clock.elapsed();
        emit finished();
    }
}

void SlideAnimator::slideInfoIn(QWidget *info, QWidget *area)
{
    info->move(info->x(), area->height());
    info->show();
    slide(info, QPoint(info->x(), area->height() - info->height()), fullSteps());
}

void SlideAnimator::slideInfoOut(QWidget *info, QWidget *area)
{
    info->move(info->x(), area->height() - info->height());
    slide(info, QPoint(info->x(), area->height()), fullSteps());
    info->hide();
}

void SlideAnimator::slideQuestionIn(QWidget *panel, QWidget *answers, QWidget *area)
{
    panel->move(-panel->width(), panel->y());
    panel->show();
    panel->raise();
    slide(panel, QPoint(10, panel->y()), fullSteps());
    if (QWidget *attachment = m_attachment) {
        attachment->move(-attachment->width(), attachment->y());
        attachment->show();
        slide(attachment, QPoint(10, attachment->y()), halfSteps());
    }
    answers->move(area->width(), answers->y());
    answers->show();
    answers->raise();
    slide(answers, QPoint(area->width() - answers->width() - 10, answers->y()), halfSteps());
}

void SlideAnimator::slideQuestionOut(QWidget *panel, QWidget *answers, QWidget *area)
{
    panel->move(10, panel->y());
    slide(panel, QPoint(-panel->width(), panel->y()), fullSteps());
    panel->hide();
    if (QWidget *attachment = m_attachment) {
        slide(attachment, QPoint(-attachment->width(), attachment->y()), fullSteps());
        attachment->hide();
        m_attachment = nullptr;
    }
    slide(answers, QPoint(area->width(), answers->y()), fullSteps());
}

void SlideAnimator::slidePopupIn(QWidget *popup, QWidget *area)
{
    popup->move(area->width() - popup->width() - 10, -popup->height());
    popup->show();
    popup->raise();
    slide(popup, QPoint(popup->x(), 10), halfSteps());
}

void SlideAnimator::slidePopupOut(QWidget *popup, QWidget *area)
{
    slide(popup, QPoint(area->width() - popup->width() - 10, -popup->height()), fullSteps());
    popup->hide();
}

} // namespace quizrun
