/*
 * Moves widgets step by step on a timer, one move at a time from a queue. Each Move holds a
 * widget, a function giving its target, a step count, and callbacks run before and after it; play
 * appends moves and, when given one, a widgetless marker carrying the done callback. startNext
 * takes moves off the queue until one starts the timer, and tick advances the position by a fixed
 * step, places the widget at the rounded position and, after the last step, runs the after
 * callback and goes on with the queue. The slide methods build moves for info panels, questions
 * and popups; their forms without a Done wait in a nested event loop until every queued move has
 * ended.
 */
#include "present/slide_animator.h"

#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <memory>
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
    // A step count below 1 is stored as 1.
    m_fullSteps = std::max(animationSteps, 1);
}

void SlideAnimator::play(std::vector<Move> moves, Done done)
{
    for (Move &m : moves)
        m_queue.push_back(std::move(m));
    // The done callback rides on a move without a widget, so it runs only after every move queued
    // before it.
    if (done)
        m_queue.push_back(Move{nullptr, {}, 0, {}, std::move(done)});
    // While a move is running the new ones wait; tick calls startNext when the current move ends.
    if (!m_timer.isActive())
        startNext();
}

void SlideAnimator::startNext()
{
    while (!m_timer.isActive() && !m_queue.empty()) {
        Move m = std::move(m_queue.front());
        m_queue.pop_front();
        // before runs ahead of target(), so a setup that moves or shows the widget is already in
        // place when the target is computed.
        if (m.before)
            m.before();
        QWidget *widget = m.widget;
        // A move with no widget or target only runs its callbacks; the loop goes on until a move
        // starts the timer or the queue is empty.
        if (!widget || !m.target) {
            if (m.after)
                m.after();
            continue;
        }
        const QPoint target = m.target();
        const int steps = std::max(m.steps, 1);
        m_widget = widget;
        m_after = std::move(m.after);
        m_left = widget->x();
        m_top = widget->y();
        // The distance is divided into equal steps; from x = 0 to 300 in 12 steps, each tick moves
        // 25 px.
        m_stepLeft = (target.x() - m_left) / steps;
        m_stepTop = (target.y() - m_top) / steps;
        m_stepsLeft = steps;
        m_ticks = 0;
        // The clock and tick count measure the move; tick stores both in m_lastTicks and m_lastMs
        // when it ends.
        m_clock.start();
        m_timer.start();
    }
}

void SlideAnimator::playAndWait(std::vector<Move> moves)
{
    // When every move ends inside play, done has already run before exec, and the flag keeps the
    // loop from waiting forever.
    auto ended = std::make_shared<bool>(false);
    QEventLoop loop;
    play(std::move(moves), [ended, &loop] {
        *ended = true;
        loop.quit();
    });
    if (!*ended)
        loop.exec();
}

void SlideAnimator::slide(QWidget *widget, QPoint target, int steps)
{
    // With a null widget and an idle animator nothing is waited for; a busy one is still waited on
    // until its queue drains.
    if (!widget && !isBusy())
        return;
    playAndWait({Move{widget, [target] { return target; }, steps, {}, {}}});
}

void SlideAnimator::tick()
{
    m_left += m_stepLeft;
    m_top += m_stepTop;
    ++m_ticks;
    if (m_widget)
        m_widget->move(nearest(m_left), nearest(m_top));
    // A null m_widget also ends the move at once.
    if (--m_stepsLeft <= 0 || !m_widget) {
        m_timer.stop();
        m_lastTicks = m_ticks;
        m_lastMs = m_clock.elapsed();
        // finished is emitted before after runs; an after that calls play starts its moves itself,
        // because the timer is already stopped.
        emit finished();
        if (Done after = std::move(m_after))
            after();
        startNext();
    }
}

void SlideAnimator::slideInfoIn(QWidget *info, QWidget *area)
{
    slideInfoIn(info, area, {});
    playAndWait({});
}

void SlideAnimator::slideInfoIn(QWidget *info, QWidget *area, Done done)
{
    QPointer<QWidget> w(info), a(area);
    play({Move{info,
               [w, a] { return QPoint(w->x(), a->height() - w->height()); },
               fullSteps(),
               [w, a] {
                   if (w && a) {
                       w->move(w->x(), a->height());
                       w->show();
                   }
               },
               {}}},
         std::move(done));
}

void SlideAnimator::slideInfoOut(QWidget *info, QWidget *area)
{
    slideInfoOut(info, area, {});
    playAndWait({});
}

void SlideAnimator::slideInfoOut(QWidget *info, QWidget *area, Done done)
{
    QPointer<QWidget> w(info), a(area);
    play({Move{info, [w, a] { return QPoint(w->x(), a->height()); }, fullSteps(),
               [w, a] {
                   // Going out, the panel is first set at its resting place, slides below the area
                   // and is hidden.
                   if (w && a)
                       w->move(w->x(), a->height() - w->height());
               },
               [w] {
                   if (w)
                       w->hide();
               }}},
         std::move(done));
}

void SlideAnimator::slideQuestionIn(QWidget *panel, QWidget *answers, QWidget *area)
{
    slideQuestionIn(panel, answers, area, {});
    playAndWait({});
}

void SlideAnimator::slideQuestionIn(QWidget *panel, QWidget *answers, QWidget *area, Done done)
{
    QPointer<QWidget> p(panel), an(answers), a(area);
    std::vector<Move> moves;
    // Played in order: the panel comes from the left to x = 10, then any attachment from the left
    // in half steps, then the answers from the right to 10 px from the right edge.
    moves.push_back(Move{panel, [p] { return QPoint(10, p->y()); }, fullSteps(),
                         [p] {
                             if (!p)
                                 return;
                             p->move(-p->width(), p->y());
                             p->show();
                             p->raise();
                         },
                         {}});
    // The attachment is read when the moves are built, not when they are played.
    if (QWidget *attachment = m_attachment) {
        QPointer<QWidget> at(attachment);
        moves.push_back(Move{attachment, [at] { return QPoint(10, at->y()); }, halfSteps(),
                             [at] {
                                 if (!at)
                                     return;
                                 at->move(-at->width(), at->y());
                                 at->show();
                             },
                             {}});
    }
    moves.push_back(Move{answers, [an, a] { return QPoint(a->width() - an->width() - 10, an->y()); }, halfSteps(),
                         [an, a] {
                             if (!an || !a)
                                 return;
                             an->move(a->width(), an->y());
                             an->show();
                             an->raise();
                         },
                         {}});
    play(std::move(moves), std::move(done));
}

void SlideAnimator::slideQuestionOut(QWidget *panel, QWidget *answers, QWidget *area)
{
    slideQuestionOut(panel, answers, area, {});
    playAndWait({});
}

void SlideAnimator::slideQuestionOut(QWidget *panel, QWidget *answers, QWidget *area, Done done)
{
    QPointer<QWidget> p(panel), an(answers), a(area);
    std::vector<Move> moves;
    moves.push_back(Move{panel, [p] { return QPoint(-p->width(), p->y()); }, fullSteps(),
                         [p] {
                             if (p)
                                 p->move(10, p->y());
                         },
                         [p] {
                             if (p)
                                 p->hide();
                         }});
    if (QWidget *attachment = m_attachment) {
        QPointer<QWidget> at(attachment);
        moves.push_back(Move{attachment, [at] { return QPoint(-at->width(), at->y()); }, fullSteps(), {},
                             [this, at] {
                                 if (at)
                                     at->hide();
                                 if (m_attachment == at)
                                     m_attachment = nullptr;
                             }});
    }
    moves.push_back(Move{answers, [an, a] { return QPoint(a->width(), an->y()); }, fullSteps(), {}, {}});
    play(std::move(moves), std::move(done));
}

void SlideAnimator::slidePopupIn(QWidget *popup, QWidget *area)
{
    slidePopupIn(popup, area, {});
    playAndWait({});
}

void SlideAnimator::slidePopupIn(QWidget *popup, QWidget *area, Done done)
{
    QPointer<QWidget> p(popup), a(area);
    // The popup drops from above the area to y = 10, placed 10 px from the right edge.
    play({Move{popup, [p] { return QPoint(p->x(), 10); }, halfSteps(),
               [p, a] {
                   if (!p || !a)
                       return;
                   p->move(a->width() - p->width() - 10, -p->height());
                   p->show();
                   p->raise();
               },
               {}}},
         std::move(done));
}

void SlideAnimator::slidePopupOut(QWidget *popup, QWidget *area)
{
    slidePopupOut(popup, area, {});
    playAndWait({});
}

void SlideAnimator::slidePopupOut(QWidget *popup, QWidget *area, Done done)
{
    QPointer<QWidget> p(popup), a(area);
    // The popup rises back above the top edge and is hidden once it gets there.
    play({Move{popup, [p, a] { return QPoint(a->width() - p->width() - 10, -p->height()); }, fullSteps(), {},
               [p] {
                   if (p)
                       p->hide();
               }}},
         std::move(done));
}

} // namespace quizrun
