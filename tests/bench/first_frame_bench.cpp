// Time to the first frame of a question whose picture is a 4000 x 3000 JPEG (goal: under 150 ms):
// from the moment the runner begins to load the question to the first paint of its picture in
// the attachment window (the archive entry extracted, the JPEG decoded at the size it is shown,
// the question slid in). The peer, in the same run: a QLabel showing the same file scaled to the
// same size (QPixmap of the file, scaled smoothly), from the load to its first paint. Rounds
// alternate ours and the peer. Run it on an X display (xvfb-run), where the real cost is.

#include "answer_list.h"
#include "answers_form.h"
#include "feedback_dialog.h"
#include "login_dialog.h"
#include "main_window.h"
#include "package/file_utils.h"
#include "package/trailer.h"
#include "package_ops.h"
#include "present/attachment_viewer.h"
#include "present/look.h"
#include "present/picture_view.h"
#include "result_dialog.h"
#include "run_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace quizrun;

namespace {

// The first run of ours warms caches and is not counted: 8 rounds of each remain.
constexpr int kRounds = 9;

// Paint events of one widget, counted.
class PaintWatch : public QObject
{
public:
    std::function<void()> onPaint;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint) {
            auto f = std::move(onPaint);
            onPaint = nullptr;
            // After the paint itself.
            QTimer::singleShot(0, f);
        }
        return false;
    }
};

// A photograph-like picture: smooth gradients, a few shapes and fine grain (a 12-megapixel photo
// is some 3 to 5 MB of JPEG).
qint64 makePhoto(const QString &path)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(20));
            line[x] = qRgb((x * 255 / 4000 + noise) & 255, (y * 255 / 3000 + noise) & 255, (x + y) / 30 & 255);
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 12; ++k) {
        p.setBrush(QColor::fromHsv(k * 30, 160, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(300 + k * 300, 800 + (k % 3) * 700), 250, 180);
    }
    p.end();
    image.save(path, "JPEG", 90);
    return QFileInfo(path).size();
}

struct Stats
{
    std::vector<double> ms;
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double max() const { return *std::max_element(ms.begin(), ms.end()); }
    double median() const
    {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyClassicLook(app);
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    QDir().mkpath(src);
    const QString photo = src + QStringLiteral("/photo.jpg");
    const qint64 photoBytes = makePhoto(photo);
    {
        std::ofstream out((src + QStringLiteral("/test.json")).toStdString());
        out << R"({"name": "bench", "settings": {"AnimationSteps": 1, "RightAnswerTime": 0, "SequentialOrder": true,
            "KeepAnswerOrder": true, "QuestionCount": 2, "OtherInfoCaption": "G"},
            "questions": [{"AnswerMode": 0, "Text": "Q1", "Answers": [{"Value": 1, "Text": "a"}]},
              {"AnswerMode": 0, "Text": "Q2", "AttachFile": "PIC00001.JPG",
               "AttachInfo": {"FitMode": 2, "Width": 4000, "Height": 3000},
               "Answers": [{"Value": 1, "Text": "a"}]}],
            "attachments": {"PIC00001.JPG": "photo.jpg"}})";
    }
    const std::string block = dir.filePath(QStringLiteral("test.pkg")).toStdString();
    if (auto st = quizpack::buildPackage(src.toStdString(), block, std::nullopt); !st) {
        std::fprintf(stderr, "%s\n", st.error().detail.c_str());
        return 1;
    }
    auto temp = TempFolder::create();
    auto read = readPackage(block, temp->path());
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().detail.c_str());
        return 1;
    }
    MainWindow window(read->settings, read->archiveCopy, dir.filePath(QStringLiteral("Results.txt")).toStdString(),
                      temp->path());
    window.showOnScreen();

    Stats ours, peer;
    QElapsedTimer clock;
    PaintWatch watch;
    int runs = 0;
    QSize shownSize(400, 300);

    RunController &controller = window.controller();
    QObject::connect(&controller, &RunController::questionLoading, [&](int q) {
        if (q != 1)
            return;
        PictureView *view = window.attachmentViewer()->pictureView();
        clock.start();
        watch.onPaint = nullptr;
        // The picture's first paint: a paint of the view once it holds the picture.
        auto check = std::make_shared<std::function<void()>>();
        *check = [&, check] {
            PictureView *v = window.attachmentViewer()->pictureView();
            if (v && v->picture()) {
                ours.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
                shownSize = v->size();
                return;
            }
            watch.onPaint = *check;
        };
        Q_UNUSED(view);
        watch.onPaint = *check;
    });
    QObject::connect(&controller, &RunController::questionWaiting, [&](int q) {
        if (q == 1) {
            PictureView *v = window.attachmentViewer()->pictureView();
            v->installEventFilter(&watch);
            // Waits for the picture's paint, then answers.
            while (ours.ms.size() < std::size_t(runs + 1))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QTimer::singleShot(0, [&] {
            QWidget *list = window.answersForm()->answersList();
            QTest::keyClick(list, Qt::Key_1);
            QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        });
    });
    // The picture view is made for each question: it is watched once it exists.
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (PictureView *v = window.attachmentViewer()->pictureView())
            v->installEventFilter(&watch);
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            if (runs == kRounds) {
                login->reject();
                return;
            }
            // The peer, between two runs of ours.
            if (runs > 0) {
                QLabel label;
                label.setWindowFlag(Qt::FramelessWindowHint);
                label.setGeometry(10, 240, shownSize.width(), shownSize.height());
                PaintWatch peerWatch;
                bool painted = false;
                peerWatch.onPaint = [&] { painted = true; };
                label.installEventFilter(&peerWatch);
                QElapsedTimer c;
                c.start();
                QPixmap pixmap(photo);
                label.setPixmap(pixmap.scaled(shownSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                label.show();
                while (!painted)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                peer.ms.push_back(double(c.nsecsElapsed()) / 1e6);
            }
            login->nameEdit()->setText(QStringLiteral("Bench"));
            login->otherInfoEdit()->setText(QStringLiteral("1"));
            login->accept();
        } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
            ++runs;
            result->accept();
        } else if (auto *feedback = qobject_cast<FeedbackDialog *>(modal)) {
            feedback->accept();
        }
    });
    poll.start();
    controller.startTesting();

    // The first run warms caches (fonts, plugins): not counted, for both.
    ours.ms.erase(ours.ms.begin());
    std::printf("first frame of a question with a 4000x3000 JPEG of %.1f MB shown at %dx%d, %zu rounds "
                "(goal: < 150 ms)\n",
                double(photoBytes) / 1e6, shownSize.width(), shownSize.height(), ours.ms.size());
    std::printf("%-34s %8s %8s %8s\n", "", "min", "median", "max");
    std::printf("%-34s %8.1f %8.1f %8.1f ms\n", "quizrun question", ours.min(), ours.median(), ours.max());
    std::printf("%-34s %8.1f %8.1f %8.1f ms\n", "peer: QLabel, QPixmap scaled", peer.min(), peer.median(),
                peer.max());
    std::printf("ratio of medians (ours / peer): %.2f\n", ours.median() / peer.median());
    return 0;
}
