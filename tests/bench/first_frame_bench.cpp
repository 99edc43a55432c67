// Time to the first frame of a question whose picture is large, for five pictures: a 12-megapixel
// photo JPEG, a 12 MB JPEG of noise, the photo as a progressive JPEG (its first picture, goal
// 0.3 s, and the whole one), a 4000 x 3000 BMP (36 MB) and a 100 MiB BMP. Ours: from the moment
// the runner begins to load the question (the archive entry extracted, the picture decoded at the
// size it is shown, the question slid in) to the first paint of its picture in the attachment
// window. The peer, in the same run: QImageReader::setScaledSize on the same file at the same
// size, shown by a QLabel, from the read to its first paint. Rounds alternate ours and the peer;
// the first round of both warms caches and is not counted.
//
// Peak memory: each picture loaded once in a child of its own (ours: the loader the runner uses;
// the peer: QImageReader::setScaledSize), alternating, the child's peak RSS from wait4.
//
// Run it on an X display (xvfb-run), where the real cost is:
//   first_frame_bench [ROUNDS]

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
#include "present/picture_loader.h"
#include "present/picture_view.h"
#include "result_dialog.h"
#include "run_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

using namespace quizrun;

namespace {

struct Stats
{
    std::vector<double> v;
    bool empty() const { return v.empty(); }
    double min() const { return *std::min_element(v.begin(), v.end()); }
    double max() const { return *std::max_element(v.begin(), v.end()); }
    double median() const
    {
        auto s = v;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
};

// Paint events of the watched widgets, each reported after the paint itself.
class PaintWatch : public QObject
{
public:
    std::function<void(QObject *)> onPaint;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            QTimer::singleShot(0, this, [this, watched] {
                if (onPaint)
                    onPaint(watched);
            });
        return false;
    }
};

// A photograph-like picture: smooth gradients, a few shapes and fine grain.
QImage photo()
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
    return image;
}

QImage noise(int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    QRandomGenerator random(11);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.bytesPerLine() / 4; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

void writeJpeg(const QImage &image, const QString &path, int quality, bool progressive)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
}

struct Case
{
    const char *label;
    QString file;  // in the source folder
    QString entry; // in the package
    bool progressive = false;
};

// The child of the memory rounds: loads FILE at W x H once, the way asked.
int loadOnce(const char *how, const char *file, int w, int h)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "first_frame_bench";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    // the same allocation limit as the program's loader: the 100 MiB picture is over Qt's default
    QImageReader::setAllocationLimit(kMaxPictureAllocationMiB);
    QImage image;
    QElapsedTimer clock;
    clock.start();
    if (std::strcmp(how, "ours") == 0) {
        auto picture = loadPicture(file, [w, h](QSize) { return QSize(w, h); });
        if (picture)
            image = picture->image;
    } else {
        QImageReader reader(QString::fromLocal8Bit(file));
        reader.setScaledSize(QSize(w, h));
        image = reader.read();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // The peak of this process's own memory (the rusage of a spawned child starts from its
    // parent's peak).
    long peakKiB = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            peakKiB = std::atol(line.c_str() + 6);
    std::printf("%.3f %ld\n", ms, peakKiB);
    return image.isNull() ? 1 : 0;
}

// One child loading the file: its decode time in ms and its peak RSS in MiB.
std::pair<double, double> childLoad(const char *self, const char *how, const QString &file, QSize size)
{
    char out[] = "/tmp/first_frame_child_XXXXXX";
    const int fd = ::mkstemp(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    const std::string path = file.toStdString(), w = std::to_string(size.width()), h = std::to_string(size.height());
    std::string load = "--load";
    char *argv[] = {const_cast<char *>(self), load.data(), const_cast<char *>(how), const_cast<char *>(path.c_str()),
                    const_cast<char *>(w.c_str()), const_cast<char *>(h.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    double ms = -1, kib = 0;
    if (spawned == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "child %s %s failed\n", how, path.c_str());
        std::ifstream in(out);
        in >> ms >> kib;
    }
    ::unlink(out);
    return {ms, kib / 1024.0};
}

void row(const char *label, const Stats &ours, const Stats &peer, const char *unit)
{
    if (ours.empty())
        return;
    std::printf("%-44s %8.1f %8.1f %8.1f", label, ours.min(), ours.median(), ours.max());
    if (!peer.empty())
        std::printf(" | %8.1f %8.1f %8.1f | %5.2f", peer.min(), peer.median(), peer.max(),
                    ours.median() / peer.median());
    std::printf(" %s\n", unit);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--load") == 0)
        return loadOnce(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    const int rounds = std::max(2, argc > 1 ? std::atoi(argv[1]) : 8); // the first of each is not counted
    QApplication app(argc, argv);
    applyClassicLook(app);
    QImageReader::setAllocationLimit(kMaxPictureAllocationMiB);
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    QDir().mkpath(src);

    const std::vector<Case> cases = {
        {"12-MP photo JPEG", QStringLiteral("photo.jpg"), QStringLiteral("PIC00001.JPG")},
        {"12 MB noise JPEG", QStringLiteral("noise.jpg"), QStringLiteral("PIC00002.JPG")},
        {"12-MP progressive JPEG, first picture", QStringLiteral("progressive.jpg"), QStringLiteral("PIC00003.JPG"), true},
        {"4000x3000 BMP", QStringLiteral("photo.bmp"), QStringLiteral("PIC00004.BMP")},
        {"100 MiB BMP (5912x5912, 24 bits)", QStringLiteral("big.bmp"), QStringLiteral("PIC00005.BMP")},
    };
    {
        const QImage p = photo();
        writeJpeg(p, src + QStringLiteral("/photo.jpg"), 90, false);
        writeJpeg(noise(4000, 3000, QImage::Format_RGB32), src + QStringLiteral("/noise.jpg"), 92, false);
        writeJpeg(p, src + QStringLiteral("/progressive.jpg"), 90, true);
        p.convertToFormat(QImage::Format_RGB888).save(src + QStringLiteral("/photo.bmp"), "BMP");
        noise(5912, 5912, QImage::Format_RGB32).save(src + QStringLiteral("/big.bmp"), "BMP");
    }
    for (const Case &c : cases)
        std::printf("%-44s %s: %.1f MB\n", c.label, qPrintable(c.file),
                    double(QFileInfo(src + QLatin1Char('/') + c.file).size()) / 1e6);
    {
        std::ofstream out((src + QStringLiteral("/test.json")).toStdString());
        out << R"({"name": "bench", "settings": {"AnimationSteps": 1, "RightAnswerTime": 0, "SequentialOrder": true,
            "KeepAnswerOrder": true, "QuestionCount": )"
            << cases.size() << R"(, "OtherInfoCaption": "G"}, "questions": [)";
        for (std::size_t i = 0; i < cases.size(); ++i)
            out << (i ? "," : "") << R"({"AnswerMode": 0, "Text": "Q", "AttachFile": ")"
                << cases[i].entry.toStdString()
                << R"(", "AttachInfo": {"FitMode": 2}, "Answers": [{"Value": 1, "Text": "a"}]})";
        out << R"(], "attachments": {)";
        for (std::size_t i = 0; i < cases.size(); ++i)
            out << (i ? "," : "") << '"' << cases[i].entry.toStdString() << R"(": ")" << cases[i].file.toStdString()
                << '"';
        out << "}}";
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

    const std::size_t n = cases.size();
    std::vector<Stats> ours(n), oursWhole(n), peer(n);
    std::vector<QSize> shown(n, QSize(400, 300));
    int runs = 0;
    QElapsedTimer clock;
    PaintWatch watch;
    int current = -1;
    const Picture *firstShown = nullptr;
    bool firstDone = false, wholeDone = false;
    auto counted = [&] { return runs > 0; };

    RunController &controller = window.controller();
    QObject::connect(&controller, &RunController::questionLoading, [&](int q) {
        current = q;
        firstShown = nullptr;
        firstDone = wholeDone = false;
        clock.start();
    });
    watch.onPaint = [&](QObject *) {
        if (current < 0)
            return;
        PictureView *v = window.attachmentViewer()->pictureView();
        if (!v || !v->picture())
            return;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!firstDone) {
            firstDone = true;
            firstShown = v->picture();
            shown[std::size_t(current)] = v->size();
            if (counted())
                ours[std::size_t(current)].v.push_back(ms);
            if (!cases[std::size_t(current)].progressive)
                wholeDone = true;
        } else if (!wholeDone && v->picture() != firstShown) {
            wholeDone = true;
            if (counted())
                oursWhole[std::size_t(current)].v.push_back(ms);
        }
    };
    QObject::connect(&controller, &RunController::questionWaiting, [&](int) {
        QElapsedTimer patience;
        patience.start();
        while (!(firstDone && wholeDone) && patience.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        current = -1;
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
            if (runs == rounds) {
                login->reject();
                return;
            }
            // The peer, between two runs of ours, on the sizes ours showed.
            // Its first time is a warm-up, not counted, as ours' first run is not.
            for (int pass = runs == 1 ? 0 : 1; runs > 0 && pass < 2; ++pass) {
                for (std::size_t i = 0; i < n; ++i) {
                    QLabel label;
                    label.setWindowFlag(Qt::FramelessWindowHint);
                    label.setGeometry(10, 240, shown[i].width(), shown[i].height());
                    PaintWatch peerWatch;
                    bool painted = false;
                    peerWatch.onPaint = [&](QObject *) { painted = true; };
                    label.installEventFilter(&peerWatch);
                    QElapsedTimer c;
                    c.start();
                    QImageReader reader(src + QLatin1Char('/') + cases[i].file);
                    reader.setScaledSize(shown[i]);
                    label.setPixmap(QPixmap::fromImage(reader.read()));
                    label.show();
                    while (!painted)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                    if (pass == 1)
                        peer[i].v.push_back(double(c.nsecsElapsed()) / 1e6);
                }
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
    // The first run of ours and the first of the peer warm caches: neither is counted.
    controller.startTesting();

    std::printf("\nfirst frame, %d rounds counted of each, ours then the peer alternating (ms)\n", rounds - 1);
    std::printf("%-44s %8s %8s %8s | %8s %8s %8s | %5s\n", "picture (shown size)", "min", "median", "max", "min",
                "median", "max", "ratio");
    for (std::size_t i = 0; i < n; ++i) {
        char label[96];
        std::snprintf(label, sizeof label, "%s (%dx%d)", cases[i].label, shown[i].width(), shown[i].height());
        row(label, ours[i], peer[i], "ms");
        if (cases[i].progressive)
            row("  the whole picture", oursWhole[i], peer[i], "ms");
    }

    std::printf("\npeak RSS (VmHWM) of a child loading the picture once, and its decode time; alternating, "
                "%d rounds\n", rounds - 1);
    for (std::size_t i = 0; i < n; ++i) {
        Stats o, p, ot, pt;
        const QString file = src + QLatin1Char('/') + cases[i].file;
        for (int r = 0; r < rounds - 1; ++r) {
            const auto [oms, omib] = childLoad(argv[0], "ours", file, shown[i]);
            const auto [pms, pmib] = childLoad(argv[0], "peer", file, shown[i]);
            o.v.push_back(omib), ot.v.push_back(oms);
            p.v.push_back(pmib), pt.v.push_back(pms);
        }
        row(cases[i].label, o, p, "MiB");
        row("  decode alone, file to image", ot, pt, "ms");
    }
    return 0;
}
