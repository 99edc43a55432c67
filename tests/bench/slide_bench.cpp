// A slide of n steps against a stock Qt peer doing the same moves: a QTimer of the same tick
// moving the panel n times inside a local event loop. Both are also set against the designed
// length, n ticks (goal: ours at most 1.2 times the designed length).
//   xvfb-run -a slide_bench [rounds=7]
// Runs on an X display, where each step's paint and flush cost what they cost the runner. Ours
// and the peer alternate (ours first in even rounds); prints min / median / max per length.

#include "present/slide_animator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Spread
{
    double min, median, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

double timed(const auto &slide)
{
    QElapsedTimer clock;
    clock.start();
    slide();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The peer: n equal moves on a timer of the animator's tick, each followed by a repaint.
void timerSlide(QWidget *panel, QPoint to, int steps)
{
    const QPoint from = panel->pos();
    int done = 0;
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(quizrun::SlideAnimator::kTickMs);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++done;
        panel->move(from + (to - from) * done / steps);
        panel->repaint();
        if (done == steps) {
            timer.stop();
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fputs("slide_bench runs on an X display: xvfb-run -a slide_bench\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(7, std::atoi(argv[1])) : 7;
    QWidget area;
    area.resize(1024, 768);
    QWidget panel(&area);
    panel.setGeometry(-500, 10, 500, 200);
    panel.setAutoFillBackground(true);
    area.show();

    quizrun::SlideAnimator animator;
    // One slide of each first, unmeasured: the first paint of the window is not part of any slide.
    animator.slide(&panel, QPoint(10, 10), 5);
    timerSlide(&panel, QPoint(-500, 10), 5);
    auto target = [&] { return QPoint(panel.x() < 0 ? 10 : -500, 10); };
    std::printf("slide of n steps, %d rounds alternating, ms min / median / max; designed length n x %d ms "
                "(goal: ours <= 1.20 x designed)\n",
                rounds, quizrun::SlideAnimator::kTickMs);
    std::printf("%6s %26s %26s %9s %10s\n", "steps", "ours", "peer (QTimer)", "designed", "ours/peer");
    for (const int steps : {1, 5, 10, 20, 50, 100}) {
        std::vector<double> ours, peer;
        for (int r = 0; r < rounds; ++r) {
            auto runOurs = [&] { ours.push_back(timed([&] { animator.slide(&panel, target(), steps); })); };
            auto runPeer = [&] { peer.push_back(timed([&] { timerSlide(&panel, target(), steps); })); };
            if (r % 2 == 0) {
                runOurs();
                runPeer();
            } else {
                runPeer();
                runOurs();
            }
        }
        const Spread o = spread(ours), p = spread(peer);
        const double designed = steps * quizrun::SlideAnimator::kTickMs;
        std::printf("%6d %8.1f / %6.1f / %6.1f %8.1f / %6.1f / %6.1f %9.0f %10.2f   (ours %.2f x designed)\n", steps,
                    o.min, o.median, o.max, p.min, p.median, p.max, designed, o.median / p.median,
                    o.median / designed);
    }
    return 0;
}
