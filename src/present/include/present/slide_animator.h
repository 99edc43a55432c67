#pragma once
// Slides: a widget moves to its target in a fixed number of equal steps, one every 10 ms. Only
// one slide runs at a time: slides queue, and one asked for while another runs starts when that
// one has ended. The routines taking a `done` callback return at once and call it when the last
// of their slides has ended (the program's one event loop runs the ticks); the others wait for
// their slides in an event loop of their own (tools and tests).
//
// The routines of the main screen: the information group comes up from the bottom, the
// question panel and the attachment window come in from the left, the answers form from the
// right, an answer's popup from the top.

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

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

    using Done = std::function<void()>;

    // One move of a sequence: before runs when the move starts (the widget placed and shown), the
    // target is read then, after runs when the widget stands there. A move without a widget only
    // runs before and after.
    struct Move
    {
        QPointer<QWidget> widget;
        std::function<QPoint()> target;
        int steps = 1;
        Done before;
        Done after;
    };
    // Queues moves behind those already asked for; done runs after the last of them.
    void play(std::vector<Move> moves, Done done = {});

    // Moves widget (positions in its parent's coordinates) to target in steps ticks (at least 1),
    // and returns when it stands there.
    void slide(QWidget *widget, QPoint target, int steps);
    bool isRunning() const { return m_timer.isActive(); }
    // Moves are running or queued.
    bool isBusy() const { return m_timer.isActive() || !m_queue.empty(); }
    // Ticks and milliseconds of the last finished slide.
    int lastTicks() const { return m_lastTicks; }
    qint64 lastMilliseconds() const { return m_lastMs; }

    // The information group of the main window (area: the main window).
    void slideInfoIn(QWidget *info, QWidget *area);
    void slideInfoOut(QWidget *info, QWidget *area);
    void slideInfoIn(QWidget *info, QWidget *area, Done done);
    void slideInfoOut(QWidget *info, QWidget *area, Done done);

    // The attachment window of the current question, or none. The attachment viewer sets it
    // once it has placed the window; it takes part in the question's slides, and the slide
    // out hides it and forgets it.
    void setAttachmentWindow(QWidget *window) { m_attachment = window; }
    QWidget *attachmentWindow() const { return m_attachment; }

    // The question panel (its top kept), the attachment window when there is one, and the
    // answers form, whose top and height the caller has set, to area's right edge less 10.
    void slideQuestionIn(QWidget *panel, QWidget *answers, QWidget *area);
    void slideQuestionOut(QWidget *panel, QWidget *answers, QWidget *area);
    void slideQuestionIn(QWidget *panel, QWidget *answers, QWidget *area, Done done);
    void slideQuestionOut(QWidget *panel, QWidget *answers, QWidget *area, Done done);

    // An answer's attachment popup, at the top right of area.
    void slidePopupIn(QWidget *popup, QWidget *area);
    void slidePopupOut(QWidget *popup, QWidget *area);
    void slidePopupIn(QWidget *popup, QWidget *area, Done done);
    void slidePopupOut(QWidget *popup, QWidget *area, Done done);

signals:
    void finished();

private:
    void tick();
    // Starts the first queued move that has a widget, running the others' callbacks on the way.
    void startNext();
    // Runs a routine's moves and waits for them.
    void playAndWait(std::vector<Move> moves);
    std::deque<Move> m_queue;
    Done m_after; // of the running move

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
