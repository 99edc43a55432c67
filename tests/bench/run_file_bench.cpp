// Answers per second of a driven run (offscreen, 60 single-choice questions answered the moment
// each waits, no feedback, slides of one step) with the run file written and synced after every
// event, against the same run without it (the peer). Rounds alternate ours and the peer (ours
// first in even rounds); prints min / median / max of both, the ratio of the medians, the run
// file's records per answer and what one answer costs in syncing. The run files go into the
// folder given (default: the working folder), which should be on the disk the learners' home
// folders are on: a folder in memory (tmpfs) syncs for nothing.
//   run_file_bench [folder]

#include "answer_list.h"
#include "answers_form.h"
#include "feedback_dialog.h"
#include "login_dialog.h"
#include "main_window.h"
#include "package/file_utils.h"
#include "package/trailer.h"
#include "package_ops.h"
#include "result_dialog.h"
#include "run_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

using namespace quizrun;

namespace {

constexpr int kRounds = 9;
constexpr int kQuestions = 60;

struct Measured
{
    double answersPerSecond = 0;
    int records = 0;
};

Measured runOnce(const PackageRead &read, const std::string &package, const std::string &results,
                 const std::string &temp, bool withRunFile)
{
    Measured m;
    MainWindow window(read.settings, read.archiveCopy, results, temp);
    window.resize(1024, 768);
    window.show();
    RunController &controller = window.controller();
    controller.setMediaWait(0);
    if (withRunFile)
        controller.setPackageFile(package);
    controller.runFile().setAfterAppend([&m] { ++m.records; });
    QElapsedTimer clock;
    int answered = 0;
    QObject::connect(&controller, &RunController::questionWaiting, &window, [&](int) {
        if (!clock.isValid())
            clock.start();
        QTimer::singleShot(0, &window, [&window, &answered] {
            ++answered;
            QWidget *list = window.answersForm()->answersList();
            QTest::keyClick(list, Qt::Key_1);
            QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        });
    });
    qint64 elapsed = 0;
    QObject::connect(&controller, &RunController::runFinished, &window, [&] { elapsed = clock.nsecsElapsed(); });
    bool registered = false;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            if (registered) {
                login->reject();
                return;
            }
            registered = true;
            login->nameEdit()->setText(QStringLiteral("bench"));
            login->otherInfoEdit()->setText(QStringLiteral("G"));
            login->accept();
        } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
            result->reject();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->accept();
        }
    });
    poll.start();
    controller.startTesting();
    // From the first question waiting to the run's end: every answer but the first one's wait.
    m.answersPerSecond = elapsed > 0 ? (answered - 1) / (static_cast<double>(elapsed) / 1e9) : 0;
    return m;
}

void stats(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("  %-22s %8.1f / %8.1f / %8.1f answers/s\n", what, v.front(), v[v.size() / 2], v.back());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    QTemporaryDir work(folder + QStringLiteral("/run-file-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(folder));
        return 1;
    }
    qputenv("XDG_STATE_HOME", work.filePath(QStringLiteral("state")).toLocal8Bit());

    QString questions;
    for (int i = 0; i < kQuestions; ++i)
        questions += QStringLiteral(R"(%1{"AnswerMode": 0, "Text": "Вопрос %2",
            "Answers": [{"Value": 1, "Text": "да"}, {"Value": 0, "Text": "нет"}]})")
                         .arg(i ? QStringLiteral(",") : QString())
                         .arg(i);
    const QString src = work.filePath(QStringLiteral("src"));
    QDir().mkpath(src);
    {
        std::ofstream out((src + QStringLiteral("/test.json")).toStdString(), std::ios::binary);
        out << QStringLiteral(R"({"name": "bench", "settings": {"OtherInfoCaption": "G", "MaxMark": 5,
            "AnimationSteps": 1, "KeepAnswerOrder": true, "SequentialOrder": true, "QuestionCount": %1,
            "RightAnswerTime": 0}, "questions": [%2]})")
                   .arg(kQuestions)
                   .arg(questions)
                   .toStdString();
    }
    const std::string package = work.filePath(QStringLiteral("test.pkg")).toStdString();
    if (auto built = quizpack::buildPackage(src.toStdString(), package, std::nullopt); !built) {
        std::fprintf(stderr, "quizpack: %s\n", built.error().detail.c_str());
        return 1;
    }
    auto temp = TempFolder::create();
    if (!temp)
        return 1;
    auto read = readPackage(package, temp->path());
    if (!read)
        return 1;
    const std::string results = work.filePath(QStringLiteral("Results.txt")).toStdString();

    std::vector<double> ours, peer;
    int records = 0;
    // Round 0 warms caches and is not counted.
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool withFile = (round % 2 == 0) == (k == 0);
            const Measured m = runOnce(*read, package, results, temp->path(), withFile);
            if (round == 0)
                continue;
            (withFile ? ours : peer).push_back(m.answersPerSecond);
            if (withFile)
                records = m.records;
        }
    }
    const double withFile = median(ours);
    const double without = median(peer);
    std::printf("answers per second, %d questions, %d rounds alternating (min / median / max), run files in %s\n",
                kQuestions, kRounds - 1, qPrintable(folder));
    stats("with the run file:", ours);
    stats("peer, without it:", peer);
    std::printf("  ratio of the medians (ours / peer): %.3f\n", withFile / without);
    std::printf("  run-file records: %d for %d answers (%.1f per answer), each written and synced\n", records,
                kQuestions, static_cast<double>(records) / kQuestions);
    std::printf("  cost of the run file per answer: %.2f ms\n", 1000.0 / withFile - 1000.0 / without);
    return 0;
}
