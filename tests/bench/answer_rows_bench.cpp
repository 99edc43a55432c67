// Answer rows of a 255-variant question: building the rows, a re-layout at a new width, one
// drag step from the first place to the last, and painting the visible part, against a stock
// Qt peer in the same run (word-wrapped QLabels in a QVBoxLayout doing the same work).
//   xvfb-run -a answer_rows_bench [rounds=7]
// Runs on an X display, as the runner does: every step ends when its events are handled and the
// X server has answered a round trip, so what the rows cost the server is counted too. Ours and
// the peer alternate (ours first in even rounds). Prints min / median / max of each step in
// milliseconds and the ratio of the medians ours / peer; the goal is below 16 ms for a drag
// step with its paint (one frame).

#include "answer_list.h"
#include "answer_row.h"
#include "package/text_utils.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace quizrun;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kVariants = 255;

std::vector<Variant> question()
{
    std::vector<Variant> variants;
    for (int i = 0; i < kVariants; ++i) {
        Variant v;
        v.Value = static_cast<std::int8_t>(i - 128);
        std::string text = cp1251Text("Вариант ответа номер ") + std::to_string(i);
        if (i % 3 == 0)
            text += cp1251Text(", достаточно длинный, чтобы переноситься по словам на вторую и третью строку ряда "
                               "при ширине списка в половину экрана");
        v.Text = text;
        v.AttachFile = std::string(kNoAttachment);
        variants.push_back(std::move(v));
    }
    return variants;
}

// The step, the events it posted (layout, paint, flush to the server) and a round trip.
double millis(const std::function<void()> &step)
{
    const auto a = Clock::now();
    step();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject
{
    int n = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        n += e->type() == QEvent::Paint;
        return false;
    }
};

// Waits until the window is mapped and painted, so a round starts from a shown window.
void settle(QWidget &window)
{
    for (int i = 0; i < 100 && !window.isVisible(); ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
}

struct Figures
{
    std::vector<double> build, relayout, drag, paint;
};

void print(const char *what, std::vector<double> ours, std::vector<double> peer)
{
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const double o = median(ours);
    const double p = median(peer);
    std::printf("%-26s ours %7.2f / %7.2f / %7.2f ms   peer %7.2f / %7.2f / %7.2f ms   ratio %5.2f\n", what,
                ours.front(), o, ours.back(), peer.front(), p, peer.back(), o / p);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("answer_rows_bench runs on an X display: xvfb-run -a answer_rows_bench\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(7, std::atoi(argv[1])) : 7;
    const auto variants = question();
    std::vector<std::size_t> order(variants.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const QRect viewport(0, 0, 610, 600);

    Figures ours;
    Figures peer;
    auto runOurs = [&]() -> bool {
        {
            QWidget window;
            window.resize(610, 600);
            auto *list = new AnswerList(&window);
            list->setGeometry(viewport);
            list->setFontSize(12);
            list->setMode(QuestionMode::Ordering);
            window.show();
            settle(window);
            ours.build.push_back(millis([&] { list->addAnswers(variants, order); }));
            if (!list->row(0)->isVisible() || list->row(0)->visibleRegion().isEmpty()) {
                std::fputs("the first row is not on screen\n", stderr);
                return false;
            }
            ours.relayout.push_back(millis([&] { list->resize(700, 600); }));
            ours.drag.push_back(millis([&] { list->moveAnswer(0, kVariants - 1); }));
            PaintCounter painted;
            ours.paint.push_back(millis([&] {
                for (int p = 0; p < list->count(); ++p) {
                    if (!list->row(p)->visibleRegion().isEmpty()) {
                        list->row(p)->installEventFilter(&painted);
                        list->row(p)->update();
                    }
                }
            }));
            if (painted.n == 0) {
                std::fputs("no row was painted\n", stderr);
                return false;
            }
            return list->row(kVariants - 1)->value() == -128;
        }
    };
    auto runPeer = [&] {
        {
            QWidget window;
            window.resize(610, 600);
            auto *content = new QWidget(&window);
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(10, 10, 10, 10);
            layout->setSpacing(10);
            // Every label is measured for the width and placed, as our rows are.
            auto place = [&](int width) {
                layout->activate();
                content->resize(width, layout->totalHeightForWidth(width));
                layout->setGeometry(content->rect());
            };
            window.show();
            settle(window);
            QFont font(QStringLiteral("Liberation Serif"));
            font.setPointSize(12);
            std::vector<QLabel *> labels;
            peer.build.push_back(millis([&] {
                for (const Variant &v : variants) {
                    auto *label = new QLabel(QString::fromUtf8(displayText(normalizeSpaces(v.Text))), content);
                    label->setWordWrap(true);
                    label->setFont(font);
                    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                    label->setMargin(9);
                    layout->addWidget(label);
                    label->show();
                    labels.push_back(label);
                }
                place(610);
            }));
            peer.relayout.push_back(millis([&] { place(700); }));
            peer.drag.push_back(millis([&] {
                layout->removeWidget(labels.front());
                layout->addWidget(labels.front());
                place(700);
            }));
            PaintCounter painted;
            peer.paint.push_back(millis([&] {
                for (QLabel *label : labels) {
                    if (!label->visibleRegion().isEmpty()) {
                        label->installEventFilter(&painted);
                        label->update();
                    }
                }
            }));
            if (painted.n == 0)
                std::fputs("no label was painted\n", stderr);
        }
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 1)
            runPeer();
        if (!runOurs())
            return 1;
        if (round % 2 == 0)
            runPeer();
    }
    std::printf("%d rows, %d rounds alternating on %s, min / median / max\n", kVariants, rounds, qgetenv("DISPLAY").constData());
    print("build the rows", ours.build, peer.build);
    print("re-layout at a new width", ours.relayout, peer.relayout);
    print("drag step first -> last", ours.drag, peer.drag);
    print("paint the visible part", ours.paint, peer.paint);
    std::vector<double> frame(ours.drag.size());
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = ours.drag[i] + ours.paint[i];
    std::printf("drag step with its paint: %.2f ms per frame (goal < 16 ms)\n", median(frame));
    return 0;
}
