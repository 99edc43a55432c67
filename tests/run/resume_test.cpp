// A run that nothing can lose: the runner's own process (this test binary started again as a
// child, offscreen, with the test's clock) is killed with SIGKILL at moments of a driven run, and
// the next start resumes it. Whatever the moment, the final records are those of a run that went
// through in one piece with the same answers (times aside), and no block is written twice.

#include "answer_list.h"
#include "answers_form.h"
#include "feedback_dialog.h"
#include "info_group.h"
#include "login_dialog.h"
#include "main_window.h"
#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/run_file.h"
#include "package/run_model.h"
#include "package/trailer.h"
#include "result_dialog.h"
#include "run_controller.h"
#include "test_package.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace quizrun;

namespace {

// Five single-choice questions in random order (the engine seeded), one skip, feedback after
// each answer, a question limit that a resumed question keeps counting.
QString resumeTestJson()
{
    QString questions;
    for (int i = 0; i < 5; ++i) {
        if (i)
            questions += QStringLiteral(",");
        questions += QStringLiteral(R"({"AnswerMode": 0, "Priority": %2, "OwnTimeLimit": 0, "Text": "Вопрос %1",
            "Answers": [{"Value": 1, "Text": "а"}, {"Value": 0, "Text": "б"}, {"Value": 2, "Text": "в"}]})")
                         .arg(i)
                         .arg(1 + i % 3);
    }
    return QStringLiteral(R"({"name": "Возобновление", "settings": {"OtherInfoCaption": "Группа", "MaxMark": 10,
        "AnimationSteps": 1, "ShowMark": true, "KeepAnswerOrder": true, "SequentialOrder": false,
        "QuestionCount": 5, "SkipCount": 1, "RightAnswerTime": -1, "TimeLimit": 0},
        "info": {"LastQuest": -1}, "questions": [%1]})")
        .arg(questions);
}

// The child: one start of the runner on the package. killAfter > 0 ends the process with SIGKILL
// right after that many records were written to the run file (the records of the run's results
// included); 0 runs to the end. The learner registers when asked (a start that finds no run to
// resume leaves at once when told to), answers question q with stored row q % 3, skips question 2
// while a skip is left, closes the feedback, says "Да" to the resume question and leaves at the
// result. The number of run-file records written goes to stdout.
int childMain(const std::string &package, const std::string &resultsTxt, int killAfter, bool registerAgain)
{
    // What killed children left behind goes first, as the runner does at its start.
    removeAbandonedTempFolders(temporaryBase());
    auto temp = TempFolder::create();
    if (!temp)
        return 3;
    auto read = readPackage(package, temp->path());
    if (!read)
        return 4;
    int records = 0;
    int resumedLines = 0;
    {
        MainWindow window(read->settings, read->archiveCopy, resultsTxt, temp->path());
        window.resize(1024, 768);
        window.show();
        RunController &controller = window.controller();
        controller.randomEngine().seed(11);
        std::int64_t now = 1'000'000;
        controller.setClock([&now] { return now += 250; });
        controller.setPackageFile(package);
        // The clocks' records come with the events only, so a run writes the same records each time.
        controller.setRunFileTickInterval(3'600'000);
        controller.runFile().setAfterAppend([&records, killAfter] {
            ++records;
            if (killAfter > 0 && records >= killAfter)
                ::raise(SIGKILL);
        });
        QObject::connect(&controller, &RunController::questionWaiting, &window, [&window](int q) {
            QTimer::singleShot(0, &window, [&window, q] {
                QPushButton *skip = window.infoGroup()->skipButton();
                if (q == 2 && skip->isEnabled()) {
                    skip->click();
                    return;
                }
                QWidget *list = window.answersForm()->answersList();
                QTest::keyClick(list, Qt::Key(Qt::Key_1 + q % 3));
                QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
            });
        });
        bool registered = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto *login = qobject_cast<LoginDialog *>(modal)) {
                if (registered || !registerAgain) {
                    login->reject();
                    return;
                }
                registered = true;
                login->nameEdit()->setText(QStringLiteral("Иванов Пётр"));
                login->otherInfoEdit()->setText(QStringLiteral("7Б"));
                login->accept();
            } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
                result->reject();
            } else if (auto *feedback = qobject_cast<FeedbackDialog *>(modal)) {
                feedback->accept();
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                if (box->windowTitle() == QStringLiteral("Продолжить тестирование?")) {
                    registered = true; // the run goes on: no registration of its own
                    QTest::keyClick(box, Qt::Key_Return);
                } else {
                    box->accept();
                }
            }
        });
        poll.start();
        controller.startTesting();
        // How many times the journal says that the run went on after a gap.
        const std::string said = Journal::runResumed(0);
        const std::string mark = said.substr(0, said.find('('));
        const std::string &journal = controller.journal().text();
        for (std::size_t at = journal.find(mark); at != std::string::npos; at = journal.find(mark, at + 1))
            ++resumedLines;
    }
    std::printf("%d %d\n", records, resumedLines);
    return 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Results.txt's blocks with the duration's value left out.
QStringList blocksWithoutTime(const QByteArray &txt)
{
    QStringList blocks;
    const QString text = QString::fromStdString(cp1251ToUtf8(txt.toStdString()));
    for (QString block : text.split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts)) {
        QStringList lines = block.split(QStringLiteral("\r\n"));
        if (lines.size() >= 4)
            lines[3] = lines[3].section(QStringLiteral(" - "), 0, 0);
        blocks << lines.join(QLatin1Char('|'));
    }
    return blocks;
}

// Results.jsonl's lines without the fields of time and identity.
QList<QJsonObject> linesWithoutTime(const QByteArray &jsonl, QList<QJsonArray> *resumed = nullptr)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : jsonl.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonObject o = QJsonDocument::fromJson(line).object();
        if (resumed)
            resumed->append(o.value(QStringLiteral("resumed")).toArray());
        for (const char *key : {"id", "started", "finished", "duration_s", "resumed"})
            o.remove(QLatin1String(key));
        QJsonArray questions;
        for (QJsonValue q : o.value(QStringLiteral("questions")).toArray()) {
            QJsonObject qo = q.toObject();
            qo.remove(QStringLiteral("seconds"));
            questions.append(qo);
        }
        o[QStringLiteral("questions")] = questions;
        lines << o;
    }
    return lines;
}

struct ChildRun
{
    int status = -1;
    bool killed = false;
    int records = 0;
    int resumedLines = 0; // in the journal
};

} // namespace

class ResumeTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtAnyMomentTheNextStartFinishesTheSameRun();
    void resultAppendedJustBeforeAKillIsNotAppendedAgain();

private:
    ChildRun runChild(const QString &results, int killAfter, bool registerAgain);

    std::unique_ptr<testing::Package> m_package;
    QTemporaryDir m_state;
};

void ResumeTest::initTestCase()
{
    m_package = testing::makePackage(resumeTestJson());
    QVERIFY(m_state.isValid());
}

ChildRun ResumeTest::runChild(const QString &results, int killAfter, bool registerAgain)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), m_package->dir.filePath(QStringLiteral("test.pkg")), results,
                 QString::number(killAfter), registerAgain ? QStringLiteral("1") : QStringLiteral("0")});
    ChildRun r;
    if (!child.waitForFinished(60'000)) {
        child.kill();
        child.waitForFinished();
        return r;
    }
    r.killed = child.exitStatus() == QProcess::CrashExit;
    r.status = child.exitCode();
    const QList<QByteArray> said = child.readAllStandardOutput().trimmed().split(' ');
    r.records = said.value(0).toInt();
    r.resumedLines = said.value(1).toInt();
    return r;
}

void ResumeTest::killedAtAnyMomentTheNextStartFinishesTheSameRun()
{
    // The run in one piece: its records and how many run-file records it writes.
    QTemporaryDir reference;
    const QString refTxt = reference.filePath(QStringLiteral("Results.txt"));
    const ChildRun whole = runChild(refTxt, 0, true);
    QCOMPARE(whole.status, 0);
    QVERIFY2(whole.records > 10, "the run file follows the run");
    const QStringList refBlocks = blocksWithoutTime(fileBytes(refTxt));
    const QList<QJsonObject> refLines = linesWithoutTime(fileBytes(reference.filePath(QStringLiteral("Results.jsonl"))));
    QCOMPARE(refBlocks.size(), 1);
    QCOMPARE(refLines.size(), 1);
    QVERIFY(QDir(m_state.filePath(QStringLiteral("quizrun"))).entryList(QDir::Files).isEmpty());

    // Twenty moments drawn over the whole run; the last three records (the result, and each of
    // its appends) are always among them.
    std::mt19937 random(20261213);
    std::vector<int> moments{whole.records - 2, whole.records - 1, whole.records};
    std::uniform_int_distribution<int> pick(1, whole.records);
    while (moments.size() < 20)
        moments.push_back(pick(random));
    for (int moment : moments) {
        const QString label = QStringLiteral("killed after record %1 of %2").arg(moment).arg(whole.records);
        QTemporaryDir folder;
        const QString txt = folder.filePath(QStringLiteral("Results.txt"));
        const ChildRun killed = runChild(txt, moment, true);
        QVERIFY2(killed.killed, qPrintable(label));
        const ChildRun resumed = runChild(txt, 0, false);
        QVERIFY2(!resumed.killed && resumed.status == 0, qPrintable(label));

        QCOMPARE(blocksWithoutTime(fileBytes(txt)), refBlocks);
        QList<QJsonArray> resumptions;
        const QList<QJsonObject> lines = linesWithoutTime(fileBytes(folder.filePath(QStringLiteral("Results.jsonl"))),
                                                          &resumptions);
        QCOMPARE(lines, refLines);
        // A run killed before its result was known went on once; one whose result was known
        // was only completed.
        const bool beforeResult = moment < whole.records - 2;
        QVERIFY2(resumptions.size() == 1 && resumptions[0].size() == (beforeResult ? 1 : 0), qPrintable(label));
        QVERIFY2(resumed.resumedLines == (beforeResult ? 1 : 0), qPrintable(label));
        if (beforeResult) {
            const QJsonObject r = resumptions[0][0].toObject();
            QVERIFY(r[QStringLiteral("gap_s")].toInt(-1) >= 0);
            QVERIFY(r[QStringLiteral("at")].toString().size() >= 19);
        }
        QVERIFY2(QDir(m_state.filePath(QStringLiteral("quizrun"))).entryList(QDir::Files).isEmpty(), qPrintable(label));
    }
}

// The program went down after a record reached its file but before the run file said so: the next
// start finds the record there and does not append it again.
void ResumeTest::resultAppendedJustBeforeAKillIsNotAppendedAgain()
{
    QTemporaryDir reference;
    const ChildRun whole = runChild(reference.filePath(QStringLiteral("Results.txt")), 0, true);
    QCOMPARE(whole.status, 0);

    QTemporaryDir folder;
    const QString txt = folder.filePath(QStringLiteral("Results.txt"));
    // Killed once both records are in: then the marks of the appends are taken off the run file.
    QVERIFY(runChild(txt, whole.records, true).killed);
    const QStringList files = QDir(m_state.filePath(QStringLiteral("quizrun"))).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString runPath = m_state.filePath(QStringLiteral("quizrun/") + files[0]);
    QByteArray run = fileBytes(runPath);
    QList<QByteArray> lines = run.split('\n');
    lines.removeLast(); // after the last LF
    QVERIFY(lines.last().contains(" W ") && lines[lines.size() - 2].contains(" W "));
    lines.removeLast();
    lines.removeLast();
    {
        QFile f(runPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join('\n') + '\n');
    }
    const QByteArray txtBefore = fileBytes(txt);
    const QByteArray jsonlBefore = fileBytes(folder.filePath(QStringLiteral("Results.jsonl")));
    QCOMPARE(blocksWithoutTime(txtBefore).size(), 1);

    QCOMPARE(runChild(txt, 0, false).status, 0);
    QCOMPARE(fileBytes(txt), txtBefore);
    QCOMPARE(fileBytes(folder.filePath(QStringLiteral("Results.jsonl"))), jsonlBefore);
    QVERIFY(QDir(m_state.filePath(QStringLiteral("quizrun"))).entryList(QDir::Files).isEmpty());
}

int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == "--child") {
        QApplication app(argc, argv);
        return childMain(argv[2], argv[3], std::atoi(argv[4]), std::string(argv[5]) == "1");
    }
    QApplication app(argc, argv);
    ResumeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "resume_test.moc"
