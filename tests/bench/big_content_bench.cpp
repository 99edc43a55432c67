// Questions and test information at the largest sizes the runner accepts, shown by the real
// runner under an X server (goal: each on screen in < 2 s with a peak RSS < 256 MiB):
//   variants   a question with 255 variants of 65535 bytes each
//   question   a question text of 65535 bytes
//   info-cap   test information at the accepted maximum
//   info-10mb  test information of 10 MB (cut when read)
// Time: from the start of reading (the package for the information, the question file for a
// question) to the first paint of the information box or of both the question text and the
// first answer row. RSS: the process's peak (VmHWM), one process per measurement. The peer, in
// the same run and alternating with ours: the same runner showing an ordinary small question
// (for questions) or a one-line information text (for the information).
//   big_content_bench [rounds=7]
//   big_content_bench --make DIR; [BIG_CONTENT_SHOT=shot.png] big_content_bench --one DIR/variants.pkg q
// Run it on an X display (xvfb-run), where the real cost is.

#include "answer_list.h"
#include "answer_row.h"
#include "answers_form.h"
#include "login_dialog.h"
#include "main_window.h"
#include "package/file_utils.h"
#include "package/limits.h"
#include "package/trailer.h"
#include "package_ops.h"
#include "present/look.h"
#include "result_dialog.h"
#include "run_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

using namespace quizrun;

namespace {

constexpr std::size_t kTextBytes = 65535;
constexpr std::size_t kHugeInfo = 10'000'000;

// Russian prose-like text of exactly n Windows-1251 bytes (every character is one byte), as
// UTF-8 for test.json; "/n" breaks a line now and then, as the authoring tool stores it.
std::string prose(std::size_t n, int seed)
{
    static const char *words[] = {"ответ", "вариант", "строка", "текст", "длинный", "вопрос", "тест", "и", "на",
                                  "правильный", "неверный", "пример", "слово", "очень", "большой"};
    std::string out;
    std::size_t bytes = 0;
    unsigned k = static_cast<unsigned>(seed) * 7919u;
    while (bytes < n) {
        k = k * 1103515245u + 12345u;
        std::string w = words[(k >> 16) % (sizeof words / sizeof *words)];
        if ((k >> 8) % 97 == 0)
            w = "/n";
        else
            w += ' ';
        // Characters of w: Cyrillic letters are two UTF-8 bytes and one Windows-1251 byte.
        for (std::size_t i = 0; i < w.size() && bytes < n;) {
            const std::size_t len = (static_cast<unsigned char>(w[i]) & 0xE0) == 0xC0 ? 2 : 1;
            out.append(w, i, len);
            i += len;
            ++bytes;
        }
    }
    return out;
}

std::string settingsJson(const std::string &info)
{
    return R"("settings": {"AnimationSteps": 1, "RightAnswerTime": 0, "SequentialOrder": true,
        "KeepAnswerOrder": true, "QuestionCount": 1, "OtherInfoCaption": "G", "QuestionFontSize": 14,
        "AnswerFontSize": 12, "TestInfo": ")" +
           info + "\"}";
}

std::string questionJson(const std::string &text, int variants, std::size_t variantBytes)
{
    std::string q = R"({"AnswerMode": 0, "Text": ")" + text + R"(", "Answers": [)";
    for (int i = 0; i < variants; ++i) {
        if (i)
            q += ',';
        const std::string t = variantBytes ? prose(variantBytes, i + 1) : "ответ " + std::to_string(i + 1);
        q += R"({"Value": )" + std::to_string(i == 0 ? 1 : 0) + R"(, "Text": ")" + t + "\"}";
    }
    return q + "]}";
}

bool buildPackage(const QString &dir, const std::string &json, const QString &out)
{
    const QString src = dir + QStringLiteral("/src-") + QFileInfo(out).baseName();
    QDir().mkpath(src);
    {
        std::ofstream f((src + QStringLiteral("/test.json")).toStdString(), std::ios::binary);
        f << json;
    }
    const auto st = quizpack::buildPackage(src.toStdString(), out.toStdString(), std::nullopt);
    if (!st)
        std::fprintf(stderr, "quizpack: %s\n", st.error().detail.c_str());
    QDir(src).removeRecursively();
    return bool(st);
}

long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// One measurement in this process: prints "ms <time> rss <KiB>".
int measure(const std::string &package, bool info)
{
    QElapsedTimer clock;
    clock.start();
    auto temp = TempFolder::create();
    auto read = readPackage(package, temp->path());
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().detail.c_str());
        return 1;
    }
    QTemporaryDir dir;
    MainWindow window(read->settings, read->archiveCopy, dir.filePath(QStringLiteral("Results.txt")).toStdString(),
                      temp->path());
    window.showOnScreen();
    double ms = -1;
    // BIG_CONTENT_SHOT=file.png keeps a picture of what was measured.
    const QString shot = qEnvironmentVariable("BIG_CONTENT_SHOT");

    // The first paints after the clock started: the information box, or the question text and
    // the first answer row.
    bool textPainted = false;
    bool rowPainted = false;
    struct Filter : QObject
    {
        std::function<void(QObject *)> seen;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                seen(o);
            return false;
        }
    } filter;
    filter.seen = [&](QObject *o) {
        if (ms >= 0)
            return;
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            return;
        if (info) {
            if (w->window()->windowTitle() == QStringLiteral("Информация теста ..."))
                ms = double(clock.nsecsElapsed()) / 1e6;
            return;
        }
        if (w->isAncestorOf(window.questionLabel()) || w == window.questionLabel() ||
            window.questionPanel()->isAncestorOf(w))
            textPainted = textPainted || window.questionPanel()->isVisible();
        if (qobject_cast<AnswerRow *>(w) && window.answersForm()->isAncestorOf(w))
            rowPainted = true;
        if (textPainted && rowPainted)
            ms = double(clock.nsecsElapsed()) / 1e6;
    };
    qApp->installEventFilter(&filter);

    RunController &controller = window.controller();
    QObject::connect(&controller, &RunController::questionLoading, [&](int) {
        clock.start();
        textPainted = rowPainted = false;
    });
    QObject::connect(&controller, &RunController::questionWaiting, [&](int) {
        while (ms < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!shot.isEmpty())
            window.grab().save(shot);
        QTimer::singleShot(0, [&] {
            QWidget *list = window.answersForm()->answersList();
            QTest::keyClick(list, Qt::Key_1);
            QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        });
    });
    int logins = 0;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal->windowTitle() == QStringLiteral("Информация теста ...")) {
            if (ms >= 0 || !info) {
                if (!shot.isEmpty())
                    modal->grab().save(shot);
                modal->close();
            }
        } else if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            if (info || logins++ > 0) {
                login->reject();
                return;
            }
            login->nameEdit()->setText(QStringLiteral("Bench"));
            login->otherInfoEdit()->setText(QStringLiteral("1"));
            login->accept();
        } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
            result->accept();
        }
    });
    poll.start();
    controller.startTesting();
    qApp->removeEventFilter(&filter);
    std::printf("ms %.1f rss %ld\n", ms, peakRssKiB());
    return ms < 0 ? 1 : 0;
}

struct Figures
{
    std::vector<double> ms;
    std::vector<double> mib;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void row(const char *name, const Figures &f)
{
    auto mm = std::minmax_element(f.ms.begin(), f.ms.end());
    auto mr = std::minmax_element(f.mib.begin(), f.mib.end());
    std::printf("%-40s %8.0f %8.0f %8.0f ms   %6.1f %6.1f %6.1f MiB\n", name, *mm.first, median(f.ms), *mm.second,
                *mr.first, median(f.mib), *mr.second);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--one") {
        QApplication a(argc, argv);
        applyClassicLook(a);
        return measure(argv[2], std::string(argv[3]) == "info");
    }
    QCoreApplication a(argc, argv);
    // --make DIR: only writes the packages into DIR (for looking at one of them with --one).
    const bool makeOnly = argc == 3 && std::string(argv[1]) == "--make";
    const int rounds = argc > 1 && !makeOnly ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir temporary;
    const QString packageDir = makeOnly ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const std::string small = questionJson("Обычный вопрос", 4, 0);
    const std::string withSmall = ",\"questions\": [" + small + "]}";
    struct Case
    {
        const char *name;
        QString package;
        bool info;
    };
    const std::vector<std::pair<const char *, std::string>> jsons = {
        {"variants", "{\"name\": \"b\"," + settingsJson("") + ",\"questions\": [" +
                         questionJson("Выберите ответ", 255, kTextBytes) + "]}"},
        {"question", "{\"name\": \"b\"," + settingsJson("") + ",\"questions\": [" +
                         questionJson(prose(kTextBytes, 99), 4, 0) + "]}"},
        {"smallq", "{\"name\": \"b\"," + settingsJson("") + withSmall},
        {"infocap", "{\"name\": \"b\"," + settingsJson(prose(limits::kMaxTestInfoSize, 5)) + withSmall},
        {"info10", "{\"name\": \"b\"," + settingsJson(prose(kHugeInfo, 6)) + withSmall},
        {"smallinfo", "{\"name\": \"b\"," + settingsJson("Информация о тесте") + withSmall},
    };
    std::map<std::string, QString> packages;
    for (const auto &[name, json] : jsons) {
        const QString out = packageDir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".pkg");
        if (!buildPackage(packageDir, json, out))
            return 1;
        packages[name] = out;
    }
    if (makeOnly)
        return 0;
    const std::vector<Case> cases = {
        {"variants: 255 x 65535 bytes", packages["variants"], false},
        {"question text: 65535 bytes", packages["question"], false},
        {"peer: an ordinary question", packages["smallq"], false},
        {"test information at the cap", packages["infocap"], true},
        {"test information of 10 MB (cut)", packages["info10"], true},
        {"peer: one-line test information", packages["smallinfo"], true},
    };
    std::vector<Figures> figures(cases.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), cases[c].package, cases[c].info ? QStringLiteral("info") : QString()});
            if (!p.waitForFinished(300000) || p.exitCode() != 0) {
                std::fprintf(stderr, "%s: the measurement failed\n", cases[c].name);
                return 1;
            }
            double ms = 0;
            long kib = 0;
            if (std::sscanf(p.readAllStandardOutput().constData(), "ms %lf rss %ld", &ms, &kib) != 2)
                return 1;
            figures[c].ms.push_back(ms);
            figures[c].mib.push_back(double(kib) / 1024);
        }
    }
    std::printf("big content on screen, %d rounds, one process each (goal: < 2000 ms and < 256 MiB)\n", rounds);
    std::printf("%-40s %8s %8s %8s      %6s %6s %6s\n", "", "min", "median", "max", "min", "median", "max");
    for (std::size_t c = 0; c < cases.size(); ++c)
        row(cases[c].name, figures[c]);
    for (std::size_t c : {std::size_t{0}, std::size_t{1}})
        std::printf("ratio of medians, %s / ordinary question: %.2f (time), %.2f (RSS)\n", cases[c].name,
                    median(figures[c].ms) / median(figures[2].ms), median(figures[c].mib) / median(figures[2].mib));
    for (std::size_t c : {std::size_t{3}, std::size_t{4}})
        std::printf("ratio of medians, %s / one-line information: %.2f (time), %.2f (RSS)\n", cases[c].name,
                    median(figures[c].ms) / median(figures[5].ms), median(figures[c].mib) / median(figures[5].mib));
    return 0;
}
