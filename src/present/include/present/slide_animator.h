#pragma once
// Slides: a widget moves to its target in a fixed number of equal steps, one every 10 ms, and
// slide() returns when it stands there. Only one slide runs at a time: a slide asked for while
// another runs (from a handler running during it) starts when that one has ended. While a slide
// waits, events are handled, so input and timers stay alive.
//
// The routines of the main screen: the information group comes up from the bottom, the
// question panel and the attachment window come in from the left, the answers form from the
// right, an answer's popup from the top.

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace quizrun {

class SlideAnimator : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 10;

    explicit SlideAnimator(QObject *parent = nullptr);

    // The test's AnimationSteps; 0 counts as 1.
    void setSteps(int animationSteps);
    int fullSteps() const { return m_fullSteps; }
    int halfSteps() const { return m_fullSteps / 2 > 1 ? m_fullSteps / 2 : 1; }

    // Moves widget (positions in its parent's coordinates) to target in steps ticks (at least 1).
    void slide(QWidget *widget, QPoint target, int steps);
    bool isRunning() const { return m_timer.isActive(); }
    // Ticks and milliseconds of the last finished slide.
    int lastTicks() const { return m_lastTicks; }
    qint64 lastMilliseconds() const { return m_lastMs; }

    // The information group of the main window (area: the main window).
    void slideInfoIn(QWidget *info, QWidget *area);
    void slideInfoOut(QWidget *info, QWidget *area);

    // The attachment window of the current question, or none. The attachment viewer sets it
    // once it has placed the window; it takes part in the question's slides, and the slide
    // out hides it and forgets it.
    void setAttachmentWindow(QWidget *window) { m_attachment = window; }
    QWidget *attachmentWindow() const { return m_attachment; }

    // The question panel (its top kept), the attachment window when there is one, and the
    // answers form, whose top and height the caller has set, to area's right edge less 10.
    void slideQuestionIn(QWidget *panel, QWidget *answers, QWidget *area);
    void slideQuestionOut(QWidget *panel, QWidget *answers, QWidget *area);

    // An answer's attachment popup, at the top right of area.
    void slidePopupIn(QWidget *popup, QWidget *area);
    void slidePopupOut(QWidget *popup, QWidget *area);

signals:
    void finished();

private:
    void tick();

    QTimer m_timer;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_attachment;
    double m_left = 0, m_top = 0, m_stepLeft = 0, m_stepTop = 0;
    int m_stepsLeft = 0;
    int m_fullSteps = 1;
    int m_ticks = 0;
    int m_lastTicks = 0;
    qint64 m_lastMs = 0;
    QElapsedTimer m_clock;
};

} // namespace quizrun
