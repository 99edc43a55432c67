// A slide of n steps against its designed length, n ticks of 10 ms (goal: at most 1.2 times).
// Runs offscreen unless a display is given.

#include "present/slide_animator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QWidget area;
    area.resize(1024, 768);
    QWidget panel(&area);
    panel.setGeometry(-500, 10, 500, 200);
    panel.setAutoFillBackground(true);
    area.show();

    quizrun::SlideAnimator animator;
    // One slide first, unmeasured: the first paint of the window is not part of any slide.
    animator.slide(&panel, QPoint(10, 10), 5);
    animator.slide(&panel, QPoint(-500, 10), 5);
    std::printf("slide of n steps against n x %d ms (goal: ratio <= 1.20)\n", quizrun::SlideAnimator::kTickMs);
    std::printf("%6s %10s %10s %8s\n", "steps", "ms", "designed", "ratio");
    for (const int steps : {1, 5, 10, 20, 50, 100}) {
        constexpr int kRepeats = 5;
        double worst = 0, total = 0;
        for (int r = 0; r < kRepeats; ++r) {
            QElapsedTimer clock;
            clock.start();
            animator.slide(&panel, QPoint(panel.x() < 0 ? 10 : -500, 10), steps);
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
        }
        const double designed = steps * quizrun::SlideAnimator::kTickMs;
        std::printf("%6d %10.1f %10.0f %8.2f   (worst %.1f ms, %.2f)\n", steps, total / kRepeats, designed,
                    total / kRepeats / designed, worst, worst / designed);
    }
    return 0;
}
