// The run controller in the main window, offscreen: packages built from a test.json in the
// test, the learner's actions played by a driver that answers each form as it opens.

#include "../accessibility_tree.h"
#include "answers_form.h"
#include "feedback_dialog.h"
#include "info_group.h"
#include "login_dialog.h"
#include "main_window.h"
#include "modal_helper.h"
#include "test_package.h"
#include "answer_list.h"
#include "answer_row.h"
#include "package/cp1251.h"
#include "package/text_utils.h"
#include "package/texts.h"
#include "package/file_utils.h"
#include "package/limits.h"
#include "package/question_file.h"
#include "package/test_archive.h"
#include "package/trailer.h"
#include "package/zip_archive.h"
#include "package_ops.h"
#include "result_dialog.h"
#include "run_controller.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <functional>
#include <optional>
#include <set>

using namespace quizrun;

namespace {

// What the learner does when a question waits: the answers form, the window, the controller.
using Action = std::function<void(MainWindow &)>;

// Sends each key in turn, all with the same modifiers, to the answers list rather than to the
// window. Every shortcut the tests use must therefore be handled from where the list holds the
// keys: digits, Ctrl+Enter, Ctrl+Right, Escape, F1, F2 and PgDn.
void pressKeys(MainWindow &window, std::initializer_list<int> keys, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *target = window.answersForm()->answersList();
    for (int key : keys)
        QTest::keyClick(target, Qt::Key(key), mods);
}

// Chooses display row `row` (1-based) and confirms with Ctrl+Enter.
Action answerRow(int row)
{
    // Qt::Key_0 + row turns the row into its digit key: row 1 gives Key_1 and row 3 gives Key_3,
    // so only rows 1 to 9 land on digit keys. The choice and the Ctrl+Enter confirmation are two
    // separate clicks, so the row is chosen before the answer is confirmed.
    return [row](MainWindow &w) {
        pressKeys(w, {Qt::Key_0 + row});
        pressKeys(w, {Qt::Key_Return}, Qt::ControlModifier);
    };
}

// Ctrl+Right passes the waiting question over. sequentialOrderSkipsAndLastQuest shows the skipped
// question asked again after the others.
Action skipByKey()
{
    return [](MainWindow &w) { pressKeys(w, {Qt::Key_Right}, Qt::ControlModifier); };
}

Action waitForTimeOut()
{
    // Does nothing, so the question stays open until a time limit ends it. In
    // keysTypedWhileAQuestionSlidesInReachIt, keys typed earlier answer it instead.
    return [](MainWindow &) {};
}

// Escape, then the confirmation answered with `button`; Cancel answers the row afterwards.
Action escape(QMessageBox::StandardButton button, QString *asked)
{
    // The handler is armed before Escape is pressed, because the press is what opens the
    // confirmation box. Any modal that is not a QMessageBox is left alone.
    return [button, asked](MainWindow &w) {
        testing::onNextModal([button, asked, &w](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            *asked = box->windowTitle() + QStringLiteral("|") + box->text();
            box->button(button)->click();
            // After Cancel the question goes on waiting, but no new questionWaiting arrives, so
            // the Driver would never act on it again. Row 1 is therefore answered from the event
            // loop once the box has closed.
            if (button == QMessageBox::Cancel)
                QTimer::singleShot(0, &w, [&w] { answerRow(1)(w); });
        });
        pressKeys(w, {Qt::Key_Escape});
    };
}

using testing::makePackage;
using testing::Package;

// The extra settings are spliced in after a comma inside the settings object, so they must hold at
// least one member; an empty string would leave a trailing comma. `questions` may be empty, which
// gives an empty array. .arg(settings, questions) fills %1 and %2, then .arg(lastQuest) fills %3,
// the lowest marker left. The defaults give MaxMark 5, answers in stored order and questions in
// file order; LastQuest is -1 unless given.
QString testJson(const QString &settings, const QString &questions, int lastQuest = -1)
{
    return QStringLiteral(R"({"name": "Тест", "settings": {"OtherInfoCaption": "Группа", "MaxMark": 5,
        "AnimationSteps": 1, "ShowMark": true, "KeepAnswerOrder": true, "SequentialOrder": true, %1},
        "info": {"LastQuest": %3}, "questions": [%2]})")
        .arg(settings, questions)
        .arg(lastQuest);
}

// The text goes into the JSON unescaped, so it must not hold a quote or a backslash. Answer 1
// ("да", Value 1) is the right one, and while the stored order is kept it sits on display row 1.
// ownLimit is 0 by default; questionTimeOutIsJudgedAndInterruptAsks passes 1 for Q0.
QString singleChoice(const QString &text, int ownLimit = 0)
{
    return QStringLiteral(R"({"AnswerMode": 0, "OwnTimeLimit": %2, "Text": "%1",
        "Answers": [{"Value": 1, "Text": "да"}, {"Value": 0, "Text": "нет"}]})")
        .arg(text)
        .arg(ownLimit);
}

// Plays the learner: registers `runs` times, acts on each waiting question in turn, closes the
// feedback, and tests again until the last result, which it leaves.
struct Driver
{
    MainWindow &window;
    std::vector<Action> actions;
    int runs = 1;
    int runsDone = 0;
    // Index of the next action to use. Once it is past the end of `actions`, every further
    // question gets answerRow(1).
    std::size_t next = 0;
    std::vector<QString> counters; // the counter text of each waiting question
    std::vector<QString> marks;    // the running points shown then
    std::vector<ResultSummary> results;
    // One entry per finished run, telling whether the result form showed the run as interrupted.
    std::vector<bool> interruptedMarks;
    // Sees every modal form before the learner acts on it.
    std::function<void(QWidget *)> onModal;
    // Modal forms are answered from this timer rather than from signals: each tick looks at
    // whichever modal is active at that moment.
    QTimer poll;

    Driver(MainWindow &w, std::vector<Action> a, int r = 1) : window(w), actions(std::move(a)), runs(r)
    {
        // On each waiting question the counter and the running points are read at once, before the
        // action can change them. The action itself is queued with a zero timer, so it runs only
        // after the controller has finished emitting questionWaiting.
        QObject::connect(&window.controller(), &RunController::questionWaiting, &window, [this](int) {
            counters.push_back(window.infoGroup()->counterText());
            marks.push_back(window.infoGroup()->markText());
            Action act = next < actions.size() ? actions[next] : answerRow(1);
            ++next;
            QTimer::singleShot(0, &window, [this, act] { act(window); });
        });
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] { step(); });
        poll.start();
    }

    // Called on each poll tick. It handles only the registration, result and feedback forms;
    // message boxes are left to the testing::onNextModal handlers that the actions arm.
    void step()
    {
        // With no modal, or one not yet shown, there is nothing to do until the next tick.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // onModal sees the same form on every tick for as long as it stays open. A handler that
        // must run once per form has to keep its own record, as screenReaderHearsEveryFormOfARun
        // does with a set.
        if (onModal)
            onModal(modal);
        if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            // Once `runs` results have been seen, the registration is cancelled. The checks that
            // each slot makes after startTesting rely on the run loop ending there.
            if (runsDone == runs) {
                login->reject();
                return;
            }
            // Both fields are filled before accept. recordFollowsEveryQuestionOfTheRun reads these
            // two strings back from the record.
            login->nameEdit()->setText(QStringLiteral("Иванов Иван"));
            login->otherInfoEdit()->setText(QStringLiteral("7А"));
            login->accept();
        } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
            ++runsDone;
            // The summary is taken while the result form is still open, before an accept can start
            // another run.
            results.push_back(window.controller().recorder().summary());
            interruptedMarks.push_back(result->isInterruptedShown());
            // Accept asks for another run through a new registration; reject is used on the last
            // result. With runs 2, the first result is accepted, the second rejected, and any
            // registration after that is cancelled above.
            runsDone == runs ? result->reject() : result->accept();
        } else if (auto *feedback = qobject_cast<FeedbackDialog *>(modal)) {
            feedback->accept();
        }
    }
};

// Converts the controller's CP1251 journal to UTF-8 and CRLF to LF, so the slots compare against
// strings with plain "\n". The multiline pattern below strips a stamp from the start of every
// line, not only the first.
QString journalOf(RunController &controller)
{
    QString text = QString::fromStdString(cp1251ToUtf8(controller.journal().text()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Without the time stamps.
    text.replace(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "), QRegularExpression::MultilineOption),
                 QString());
    return text;
}

// Members are destroyed in reverse order, so the window goes before the package whose directory
// and archive copy it was given.
struct Run
{
    std::unique_ptr<Package> package;
    std::unique_ptr<MainWindow> window;
    QString resultsPath;
};

// The window gets the settings, the archive copy and the temporary path read from the package.
// Results.txt is placed in the package directory, which is also where recordsOf looks for
// Results.jsonl.
Run makeRun(const QString &json)
{
    Run run;
    run.package = makePackage(json);
    run.resultsPath = run.package->dir.filePath(QStringLiteral("Results.txt"));
    // QFile::encodeName gives the path in the local 8-bit file-name encoding that the window takes
    // as bytes.
    const std::string resultsBytes = QFile::encodeName(run.resultsPath).toStdString();
    run.window = std::make_unique<MainWindow>(run.package->read.settings, run.package->read.archiveCopy, resultsBytes,
                                              run.package->temp->path());
    // A fixed size makes the geometry checks repeatable: the question panel is measured against
    // the information group, and the test-information box against the window.
    run.window->resize(1024, 768);
    run.window->show();
    return run;
}

// Reopens the archive copy the same way the package was read and returns the LastQuest stored in
// it. It returns -100 when the archive will not open and -200 when no value is stored; both are
// below any question index, so a failure cannot pass a QCOMPARE against a real one.
int storedLastQuest(Run &run)
{
    TestArchive test(run.package->temp->path());
    if (!test.openTest(run.package->read.archiveCopy, run.package->read.settings.PasswordSuffix))
        return -100;
    auto last = test.lastQuest();
    return last ? *last : -200;
}

// The lines of Results.jsonl beside Results.txt, each checked to hold exactly the fields of a run
// and of its questions, in their forms.
std::vector<QJsonObject> recordsOf(const Run &run)
{
    // Every failure gives an empty vector, so the callers' size checks catch a missing or
    // malformed file.
    std::vector<QJsonObject> records;
    QFile file(run.package->dir.filePath(QStringLiteral("Results.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray all = file.readAll();
    // A file that does not end in a newline counts as holding no records, so a cut-off last line
    // fails the caller's size check.
    if (!all.endsWith('\n'))
        return records;
    // Already listed in sorted order, because each question's sorted keys are compared with it as
    // it stands.
    const QStringList runKeys{QStringLiteral("answer"), QStringLiteral("file"), QStringLiteral("grade"),
                              QStringLiteral("mode"), QStringLiteral("outcome"), QStringLiteral("seconds")};
    QStringList fields{QStringLiteral("format"),        QStringLiteral("id"),         QStringLiteral("test"),
                       QStringLiteral("package"),       QStringLiteral("host"),       QStringLiteral("name"),
                       QStringLiteral("other_caption"), QStringLiteral("other"),      QStringLiteral("started"),
                       QStringLiteral("finished"),      QStringLiteral("duration_s"), QStringLiteral("points"),
                       QStringLiteral("max_points"),    QStringLiteral("interrupted"), QStringLiteral("timed_out"),
                       QStringLiteral("questions")};
    // Sorted so that the comparison with each record's sorted keys does not depend on order.
    fields.sort();
    // A date, a time to the second and a signed hh:mm offset from UTC.
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
    // chopped(1) drops the final newline, so the split yields no empty last element. An empty line
    // inside the file would fail to parse and reject the whole file.
    for (const QByteArray &line : all.chopped(1).split('\n')) {
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        QStringList keys = o.keys();
        keys.sort();
        // Each record must parse and carry exactly the run fields. It also needs format 1, an id
        // of 32 lowercase hex digits, both time stamps in the form above, and real booleans for
        // interrupted and timed_out.
        bool ok = error.error == QJsonParseError::NoError && keys == fields && o[QStringLiteral("format")].toInt() == 1 &&
                  QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(o[QStringLiteral("id")].toString()).hasMatch() &&
                  stamp.match(o[QStringLiteral("started")].toString()).hasMatch() &&
                  stamp.match(o[QStringLiteral("finished")].toString()).hasMatch() &&
                  o[QStringLiteral("interrupted")].isBool() && o[QStringLiteral("timed_out")].isBool();
        // Every question entry must carry exactly the six question keys, whatever their values.
        for (const QJsonValue q : o[QStringLiteral("questions")].toArray()) {
            QStringList qk = q.toObject().keys();
            qk.sort();
            ok = ok && qk == runKeys;
        }
        // One bad line discards every record; the line is printed first.
        if (!ok) {
            qWarning("bad record: %s", line.constData());
            return {};
        }
        records.push_back(o);
    }
    return records;
}

// Builds the expected stored answer indices, e.g. {0, 2} gives [0,2], for comparison with a
// question's "answer" array.
QJsonArray indices(std::initializer_list<int> list)
{
    QJsonArray a;
    for (int i : list)
        a.append(i);
    return a;
}

} // namespace

// Each slot builds its own package with makeRun and lets a Driver or its own timer play the
// learner. After startTesting returns, it reads the journal, the recorder or Results.jsonl.
class RunControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void sequentialOrderSkipsAndLastQuest();
    void questionTimeOutIsJudgedAndInterruptAsks();
    void unreadableQuestionIsJournaledAndPassedOver_data();
    void unreadableQuestionIsJournaledAndPassedOver();
    void questionOfAnUnknownModeIsPassedOver();
    void nothingToAskGivesNoScore_data();
    void nothingToAskGivesNoScore();
    void wholeTestTimeOutDuringFeedbackEndsTheRunAfterJudging();
    void limitsAreDeadlinesThatAStoppedProcessMisses_data();
    void limitsAreDeadlinesThatAStoppedProcessMisses();
    void limitEndsTheQuestionWhateverIsOpen_data();
    void limitEndsTheQuestionWhateverIsOpen();
    void closingTheWindowDuringARunAsksAsInterrupt();
    void keysTypedWhileAQuestionSlidesInReachIt();
    void longTextsStayOnTheScreen();
    void questionIsReadToItsEndFromTheKeyboard();
    void recordFollowsEveryQuestionOfTheRun();
    void recordSaysHowTheRunEnded_data();
    void recordSaysHowTheRunEnded();
    void screenReaderHearsEveryFormOfARun();
};

void RunControllerTest::sequentialOrderSkipsAndLastQuest()
{
    // LastQuest 4 of a test of 3 counts as 1: the run goes 2, 0, 1; QuestionCount 10 is capped at 3.
    Run run = makeRun(testJson(QStringLiteral(R"("QuestionCount": 10, "SkipCount": 1)"),
                               singleChoice(QStringLiteral("Q0")) + QStringLiteral(",") +
                                   singleChoice(QStringLiteral("Q1")) + QStringLiteral(",") +
                                   singleChoice(QStringLiteral("Q2")),
                               4));
    // The first run asks 2, 0, 1. Q2 is skipped; Q0 gets row 1 ("да", right); Q1 gets row 2
    // ("нет", wrong); the skipped Q2 then gets row 1 (right). The second run falls back to row 1
    // everywhere and scores 5. runs is 2.
    Driver driver(*run.window, {skipByKey(), answerRow(1), answerRow(2), answerRow(1)}, 2);
    // The skip button's tooltip names its Ctrl shortcut.
    QVERIFY(run.window->infoGroup()->skipButton()->toolTip().contains(QStringLiteral("CTRL+")));
    // Returns once the Driver cancels the third registration.
    run.window->controller().startTesting();

    QCOMPARE(driver.runsDone, 2);
    QCOMPARE(driver.counters[0], QStringLiteral("Вопрос 1 из 3"));
    QCOMPARE(driver.counters[3], QStringLiteral("Вопрос 3 из 3")); // the skipped one, asked last
    // The running points: undefined until the first judgement of each run, then in the fixed form.
    QCOMPARE(driver.marks[0], QStringLiteral("Оценка неопределена"));
    // The second waiting question of the first run follows the skip, which was not judged, so the
    // points are still undefined.
    QCOMPARE(driver.marks[1], QStringLiteral("Оценка неопределена"));
    // The points take the plural form of their number ("Оценка: 1 балл", "Оценка: 2 балла").
    const auto shownMark = QRegularExpression(QStringLiteral("^Оценка: (\\d+) (\\S+)$")).match(driver.marks[2]);
    QVERIFY(shownMark.hasMatch());
    QCOMPARE(shownMark.captured(2),
             QString::fromUtf8(texts::plural(shownMark.captured(1).toLongLong(), texts::kPoints).data()));
    // marks[4] belongs to the first question of the second run, shown before any judgement in that
    // run.
    QCOMPARE(driver.marks[4], QStringLiteral("Оценка неопределена"));
    const QString journal = journalOf(run.window->controller());
    // The text between the first and the second "Начало тестирования" is the journal of the first
    // run alone.
    const QString firstRun = journal.section(QStringLiteral("Начало тестирования"), 1, 1);
    QStringList asked;
    for (const auto &m : QRegularExpression(QStringLiteral("Задан вопрос \"(Q\\d)\"")).globalMatch(firstRun))
        asked << m.captured(1);
    QCOMPARE(asked, (QStringList{QStringLiteral("Q2"), QStringLiteral("Q0"), QStringLiteral("Q1"),
                                 QStringLiteral("Q2")}));
    QVERIFY(firstRun.contains(QStringLiteral("Вопрос пропущен пользователем")));
    // The wrong answer to Q1 is journaled with the text of the chosen row.
    QVERIFY(firstRun.contains(QStringLiteral("Ответ пользователя:\n----\n - [нет]\n---\n")));
    // Two of three right: 5 * 2 / 3 rounds to 3.
    QCOMPARE(driver.results[0].points, cp1251Text("3 балла"));
    // The second run continues after the question shown last (2): it starts with 0.
    const QString secondRun = journal.section(QStringLiteral("Начало тестирования"), 2, 2);
    QVERIFY(secondRun.startsWith(QStringLiteral("\n\nЗадан вопрос \"Q0\"")));
    // After the second run, which asked 0, 1, 2, the last question shown is again 2.
    QCOMPARE(storedLastQuest(run), 2);
    QCOMPARE(driver.results.size(), std::size_t{2});
    // No limit counts: the bar is empty, not a busy indicator, and the caption is greyed.
    const auto *bar = run.window->findChild<QProgressBar *>();
    // A range whose maximum is above its minimum makes a determinate bar; equal bounds would turn
    // it into a busy indicator.
    QVERIFY(bar && bar->maximum() > bar->minimum() && bar->value() == 0);
    QVERIFY(!run.window->infoGroup()->isLimitEnabled());
    QCOMPARE(driver.results[1].points, cp1251Text("5 баллов"));
}

void RunControllerTest::questionTimeOutIsJudgedAndInterruptAsks()
{
    // Q0 carries its own limit of 1 second; the plain questions carry none.
    Run run = makeRun(testJson(QStringLiteral(R"("TimeLimit": -1, "RightAnswerTime": 3)"),
                               singleChoice(QStringLiteral("Q0"), 1) + QStringLiteral(",") +
                                   singleChoice(QStringLiteral("Q1")) + QStringLiteral(",") +
                                   singleChoice(QStringLiteral("Q2"))));
    QString cancelAsked, okAsked;
    // Q0 is left until its 1-second limit runs out. On Q1, Escape is cancelled and the escape
    // helper then answers row 1. On Q2, Escape is confirmed, which ends the run.
    Driver driver(*run.window,
                  {waitForTimeOut(), escape(QMessageBox::Cancel, &cancelAsked), escape(QMessageBox::Ok, &okAsked)});
    run.window->controller().startTesting();

    QCOMPARE(okAsked, QStringLiteral("Внимание!|Вы действительно хотите прервать текущий тест?"));
    // Both confirmations show the same title and text.
    QCOMPARE(cancelAsked, okAsked);
    const QString journal = journalOf(run.window->controller());
    // The timed-out Q0 is still judged, with an empty answer, and scores 0.
    QVERIFY2(journal.contains(QStringLiteral("Приоритет вопроса 1\nВремя, отпущенное на вопрос, истекло\n"
                                             "Ответ пользователя:\n----\n\n---\nПредварительная оценка 0\n")),
             qPrintable(journal));
    // Cancel went back to the question, which was answered right; then OK ended the run.
    QVERIFY(journal.contains(QStringLiteral("Предварительная оценка 2\n"))); // (0 + 5) / 2, halves to even
    QVERIFY(journal.endsWith(QStringLiteral("Задан вопрос \"Q2\"\nПриоритет вопроса 1\nТест прерван пользователем\n")));
    // After an interruption, the result form marks the run as interrupted.
    QVERIFY(driver.interruptedMarks[0]);
    // Q2 was shown before the interruption, so it is stored as the last question.
    QCOMPARE(storedLastQuest(run), 2);
}

void RunControllerTest::unreadableQuestionIsJournaledAndPassedOver_data()
{
    // true replaces Q0000002.QST in the archive with two bytes. false stores a question with no
    // answer variants, which can be read but never answered.
    QTest::addColumn<bool>("cut");
    QTest::newRow("file cut to two bytes") << true;
    // It could never be confirmed; skipped and asked again it would leave only "Прервать".
    QTest::newRow("question without variants") << false;
}

void RunControllerTest::unreadableQuestionIsJournaledAndPassedOver()
{
    QFETCH(bool, cut);
    // Q1 goes to Q0000002.QST, the second question file; recordFollowsEveryQuestionOfTheRun shows
    // files numbered in question order.
    const QString second = cut ? singleChoice(QStringLiteral("Q1"))
                               : QStringLiteral(R"({"AnswerMode": 0, "Text": "Q1", "Answers": []})");
    Run run = makeRun(testJson(QStringLiteral(R"("QuestionCount": 3)"),
                               singleChoice(QStringLiteral("Q0")) + QStringLiteral(",") + second +
                                   QStringLiteral(",") + singleChoice(QStringLiteral("Q2"))));
    // The archive copy is opened with the same signatures and password the window will use, so the
    // replaced entry is what the run reads.
    if (cut) {
        ZipArchive zip(kTestArchiveSignatures);
        QVERIFY(zip.open(run.package->read.archiveCopy));
        zip.setPassword(std::string(kPasswordPrefix) + run.package->read.settings.PasswordSuffix);
        QVERIFY(zip.replaceOrAdd(ZipInput{"Q0000002.QST", {}, "xx"}, 6));
    }
    // Two actions, one for Q0 and one for Q2; Q1 is never waited on.
    Driver driver(*run.window, {answerRow(1), answerRow(1)});
    run.window->controller().startTesting();

    const QString journal = journalOf(run.window->controller());
    QVERIFY2(journal.contains(QStringLiteral("Не удается прочитать вопрос \"Q0000002.QST\", он пропущен")),
             qPrintable(journal));
    QVERIFY(!journal.contains(QStringLiteral("Задан вопрос \"Q1\"")));
    // Only Q0 and Q2 get a preliminary grade.
    QCOMPARE(journal.count(QStringLiteral("Предварительная оценка")), 2);
    QCOMPARE(driver.counters.size(), std::size_t{2}); // never shown
    // Both are answered right with row 1: 5 of 5.
    QCOMPARE(driver.results[0].points, cp1251Text("5 баллов")); // only the two read questions count
    // The record names it, unjudged; its mode is known only when the file could be read.
    const std::vector<QJsonObject> records = recordsOf(run);
    QCOMPARE(records.size(), std::size_t{1});
    // At index 1, the unreadable question keeps its place in the order of the run.
    const QJsonObject unreadable = records[0][QStringLiteral("questions")].toArray()[1].toObject();
    QCOMPARE(unreadable[QStringLiteral("file")].toString(), QStringLiteral("Q0000002.QST"));
    QCOMPARE(unreadable[QStringLiteral("outcome")].toString(), QStringLiteral("unreadable"));
    // With only two bytes left no mode can be read, so it is null. The question without variants
    // is still read as mode 0, "single".
    QCOMPARE(unreadable[QStringLiteral("mode")], cut ? QJsonValue(QJsonValue::Null) : QJsonValue(QStringLiteral("single")));
    QVERIFY(unreadable[QStringLiteral("grade")].isNull() && unreadable[QStringLiteral("answer")].isNull());
    // Never shown, it spends no time.
    QCOMPARE(unreadable[QStringLiteral("seconds")].toInt(), 0);
}

// A test with no question, or none that can be read, is not a run worth "0 баллов": the learner
// is told and goes back to the registration, and Results.txt gets nothing.
// A question whose stored answer mode is above 3 cannot be answered in any form: it is written to
// the journal and passed over, never shown and never graded.
void RunControllerTest::questionOfAnUnknownModeIsPassedOver()
{
    // Two plain questions; the second one's file is then overwritten with a serialized question of
    // mode 4.
    Run run = makeRun(testJson(QStringLiteral(R"("QuestionCount": 2)"),
                               singleChoice(QStringLiteral("Q0")) + QStringLiteral(",") + singleChoice(QStringLiteral("Q1"))));
    {
        // Built with the package's own Question type and written by serializeQuestion, so the file
        // is well formed and only its mode is out of range.
        Question q;
        q.AnswerMode = 4;
        q.Text = "Q1";
        q.Answers = {Variant{}, Variant{}};
        q.Answers[0].Value = 1;
        q.Answers[0].Text = "a";
        q.Answers[1].Text = "b";
        q.AttachFile = q.Answers[0].AttachFile = q.Answers[1].AttachFile = "NONONONO.NON";
        auto bytes = serializeQuestion(q);
        QVERIFY(bytes);
        ZipArchive zip(kTestArchiveSignatures);
        QVERIFY(zip.open(run.package->read.archiveCopy));
        zip.setPassword(std::string(kPasswordPrefix) + run.package->read.settings.PasswordSuffix);
        // Replaces Q1's file in the archive copy under the same name, so the run still lists it
        // second.
        QVERIFY(zip.replaceOrAdd(ZipInput{"Q0000002.QST", {}, *bytes}, 6));
    }
    // Only Q0 waits; the mode-4 question never reaches the learner.
    Driver driver(*run.window, {answerRow(1)});
    run.window->controller().startTesting();

    const QString journal = journalOf(run.window->controller());
    QVERIFY2(journal.contains(QStringLiteral("Не удается прочитать вопрос \"Q0000002.QST\", он пропущен")),
             qPrintable(journal));
    QVERIFY(!journal.contains(QStringLiteral("Задан вопрос \"Q1\"")));
    QCOMPARE(driver.counters.size(), std::size_t{1});
    // Q0 alone is graded, and it is right, so the full 5.
    QCOMPARE(driver.results[0].points, cp1251Text("5 баллов"));
    const std::vector<QJsonObject> records = recordsOf(run);
    QCOMPARE(records.size(), std::size_t{1});
    const QJsonObject passed = records[0][QStringLiteral("questions")].toArray()[1].toObject();
    QCOMPARE(passed[QStringLiteral("outcome")].toString(), QStringLiteral("unreadable"));
    QVERIFY(passed[QStringLiteral("grade")].isNull());
}

void RunControllerTest::nothingToAskGivesNoScore_data()
{
    QTest::addColumn<int>("questionCount");
    QTest::addColumn<QString>("questions");
    QTest::addColumn<QString>("message");
    const QString two = singleChoice(QStringLiteral("Q0")) + QStringLiteral(",") + singleChoice(QStringLiteral("Q1"));
    // Three ways to have nothing to ask: an empty question list; two questions whose files are
    // both cut to two bytes; or QuestionCount 0 with two good questions.
    QTest::newRow("no questions") << 10 << QString()
                                  << QStringLiteral("В тесте нет ни одного вопроса: пройти тест нельзя.");
    QTest::newRow("none readable") << 10 << two
                                   << QStringLiteral("Не удается прочитать ни один вопрос теста: пройти тест нельзя.");
    QTest::newRow("none to ask") << 0 << two
                                 << QStringLiteral("По настройкам теста задается 0 вопросов: пройти тест нельзя.");
}

void RunControllerTest::nothingToAskGivesNoScore()
{
    QFETCH(int, questionCount);
    QFETCH(QString, questions);
    QFETCH(QString, message);
    Run run = makeRun(testJson(QStringLiteral(R"("QuestionCount": %1)").arg(questionCount), questions));
    // Only the "none readable" row needs the archive changed.
    if (message.startsWith(QStringLiteral("Не удается"))) {
        ZipArchive zip(kTestArchiveSignatures);
        QVERIFY(zip.open(run.package->read.archiveCopy));
        zip.setPassword(std::string(kPasswordPrefix) + run.package->read.settings.PasswordSuffix);
        for (const char *name : {"Q0000001.QST", "Q0000002.QST"})
            QVERIFY(zip.replaceOrAdd(ZipInput{name, {}, "xx"}, 6));
    }
    // The slot uses its own poll instead of a Driver. The Driver cancels a registration only after
    // `runs` results, and here no result ever comes; it also never answers message boxes.
    QStringList seen;
    int logins = 0;
    bool asked = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&run.window->controller(), &RunController::questionWaiting, [&asked] { asked = true; });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            // The second registration is cancelled, which ends startTesting. `return
            // login->reject()` simply returns the void call.
            if (++logins == 2)
                return login->reject();
            login->nameEdit()->setText(QStringLiteral("Иванов Иван"));
            login->otherInfoEdit()->setText(QStringLiteral("7А"));
            login->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // Every message box is recorded and closed, so a second message would show up in
            // `seen`.
            seen << box->text();
            box->accept();
        } else {
            // Any other form is recorded and closed, so it fails the comparison instead of
            // blocking the run.
            seen << QStringLiteral("unexpected %1").arg(QString::fromLatin1(modal->metaObject()->className()));
            modal->close();
        }
    });
    poll.start();
    run.window->controller().startTesting();

    // Exactly one message is shown, and it is the expected one.
    QCOMPARE(seen, QStringList{message});
    // After the message the learner is sent back to the registration.
    QCOMPARE(logins, 2);
    QVERIFY(!asked);
    QVERIFY(!QFile::exists(run.resultsPath));
    QVERIFY(!QFile::exists(run.package->dir.filePath(QStringLiteral("Results.jsonl"))));
}

void RunControllerTest::wholeTestTimeOutDuringFeedbackEndsTheRunAfterJudging()
{
    // A whole-test limit of 1 second on the real clock, with two questions.
    Run run = makeRun(testJson(QStringLiteral(R"("TimeLimit": 1, "WholeTestLimit": true, "RightAnswerTime": -1)"),
                               singleChoice(QStringLiteral("Q0")) + QStringLiteral(",") +
                                   singleChoice(QStringLiteral("Q1"))));
    Driver driver(*run.window, {answerRow(1)});
    // The feedback stays until the whole-test time has run out.
    QObject::disconnect(&driver.poll, nullptr, nullptr, nullptr);
    // The feedback after Q0 stays open until the controller reports the whole-test time-out. Every
    // other form goes through the Driver as usual.
    QObject::connect(&driver.poll, &QTimer::timeout, [&] {
        if (auto *feedback = qobject_cast<FeedbackDialog *>(QApplication::activeModalWidget())) {
            if (run.window->controller().outcome() == RunController::Outcome::TestTimeOut)
                feedback->accept();
            return;
        }
        driver.step();
    });
    run.window->controller().startTesting();

    const QString journal = journalOf(run.window->controller());
    // Q0 was judged, at 5 points, before the time-out line closed the journal.
    QVERIFY2(journal.endsWith(QStringLiteral("Предварительная оценка 5\n"
                                             "Время, отпущенное на тестирование, истекло\n")),
             qPrintable(journal));
    QVERIFY(!journal.contains(QStringLiteral("\"Q1\"")));
    QVERIFY(!driver.interruptedMarks[0]);
}

// The process is stopped (or the machine sleeps) for longer than the limit while a question
// waits: the first tick after it finds the deadline passed. Counting ticks would give the whole
// limit again. The clock is the test's own; the ticks come every 5 ms.
void RunControllerTest::limitsAreDeadlinesThatAStoppedProcessMisses_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("ending");
    QTest::newRow("question limit") << QStringLiteral(R"("TimeLimit": 60, "RightAnswerTime": -1)")
                                    << QStringLiteral("Время, отпущенное на вопрос, истекло\n");
    QTest::newRow("whole-test limit") << QStringLiteral(R"("TimeLimit": 60, "WholeTestLimit": true, "RightAnswerTime": -1)")
                                      << QStringLiteral("Время, отпущенное на тестирование, истекло\n");
}

void RunControllerTest::limitsAreDeadlinesThatAStoppedProcessMisses()
{
    QFETCH(QString, settings);
    QFETCH(QString, ending);
    Run run = makeRun(testJson(settings, singleChoice(QStringLiteral("Q0"))));
    // The clock counts milliseconds: 59'500 is the 59.5 s named in the comment above.
    std::int64_t now = 5'000'000;
    RunController &controller = run.window->controller();
    controller.setClock([&now] { return now; });
    // Ticks every 5 ms, so the deadline is checked soon after each jump of the clock.
    controller.setLimitTickInterval(5);
    int leftBefore = -2, elapsedShown = -2;
    // First question: 59.5 s pass in small steps, then the process sleeps for 61 s.
    Action sleepThrough = [&](MainWindow &w) {
        now += 59'500;
        // 0.5 s of the 60 s remain and limitLeft reports 1, so the remainder is rounded up to
        // whole seconds.
        leftBefore = controller.limitLeft();
        // Waiting 20 ms leaves several ticks for the information group to show the elapsed time
        // before it is read; 59.5 s shows as 59. The clock then jumps 61 s, past the 60-s
        // deadline, in one step.
        QTimer::singleShot(20, &w, [&] {
            elapsedShown = w.infoGroup()->limitElapsed();
            now += 61'000;
        });
    };
    Driver driver(*run.window, {sleepThrough});
    controller.startTesting();

    QCOMPARE(leftBefore, 1);
    QCOMPARE(elapsedShown, 59);
    const QString journal = journalOf(controller);
    QVERIFY2(journal.contains(ending), qPrintable(journal));
    QCOMPARE(driver.results.size(), std::size_t{1});
    // The question ended unanswered and scores 0. On the same clock the duration is 59.5 + 61 =
    // 120.5 s, shown next as "2 мин 1 сек".
    QCOMPARE(driver.results[0].points, cp1251Text("0 баллов"));
    // The test time is read from the same clock.
    QCOMPARE(driver.results[0].duration, cp1251Text("2 мин 1 сек"));
}

// A limit runs out while the key list (F1), an answer's full text (F2) or the interrupt box is
// open over the question: the window closes, the question ends at once, and the outcome stays a
// time-out (not an interruption). The clock is the test's own.
void RunControllerTest::limitEndsTheQuestionWhateverIsOpen_data()
{
    QTest::addColumn<int>("window"); // 0 key list, 1 full text, 2 interrupt box
    QTest::addColumn<bool>("wholeTest");
    const char *names[] = {"key list", "full text", "interrupt box"};
    // Six rows: each of the three forms combined with each kind of limit.
    for (int window = 0; window < 3; ++window) {
        QTest::addRow("%s, question limit", names[window]) << window << false;
        QTest::addRow("%s, whole-test limit", names[window]) << window << true;
    }
}

void RunControllerTest::limitEndsTheQuestionWhateverIsOpen()
{
    QFETCH(int, window);
    QFETCH(bool, wholeTest);
    QString words;
    // Four hundred words make the first answer long, so F2 has a full text to open.
    for (int i = 0; i < 400; ++i)
        words += QStringLiteral("слово ");
    const QString question = QStringLiteral(R"({"AnswerMode": 0, "Text": "Q0",
        "Answers": [{"Value": 1, "Text": "%1"}, {"Value": 0, "Text": "нет"}]})")
                                 .arg(words);
    Run run = makeRun(testJson(wholeTest ? QStringLiteral(R"("TimeLimit": 60, "WholeTestLimit": true, "RightAnswerTime": -1)")
                                         : QStringLiteral(R"("TimeLimit": 60, "RightAnswerTime": -1)"),
                               question + QStringLiteral(",") + singleChoice(QStringLiteral("Q1"))));
    // Milliseconds, as in limitsAreDeadlinesThatAStoppedProcessMisses.
    std::int64_t now = 1'000'000;
    RunController &controller = run.window->controller();
    controller.setClock([&now] { return now; });
    controller.setLimitTickInterval(5);

    QPointer<QWidget> opened;
    QString openedTitle;
    bool stuck = false;
    // The clock jumps past the limit once the window is open.
    const auto seeOpened = [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = modal;
            openedTitle = modal->windowTitle();
            // A window the limit left open would keep the question on screen: closed after a while.
            QTimer::singleShot(3000, modal, [&stuck, modal] {
                stuck = true;
                modal->close();
            });
        }
        now += 61'000;
    };
    Action openAndWait = [&](MainWindow &w) {
        // F2 opens the full text of the current row, so the list gets focus and row 0 is made
        // current first.
        if (window == 1) {
            // The full text waits in a loop of its own: the limit must close it from there.
            QTimer::singleShot(0, &w, seeOpened);
            w.answersForm()->answersList()->setFocus();
            w.answersForm()->answersList()->setCurrentRow(0);
            pressKeys(w, {Qt::Key_F2});
            return;
        }
        // For the key list and the interrupt box, seeOpened runs right after the key and still
        // finds the form active.
        pressKeys(w, {window == 0 ? Qt::Key_F1 : Qt::Key_Escape});
        seeOpened();
    };
    Driver driver(*run.window, {openAndWait});
    controller.startTesting();

    const QString titles[] = {QStringLiteral("Клавиши"), QStringLiteral("Текст ответа"), QStringLiteral("Внимание!")};
    // The title shows that the intended form was the one open when the clock jumped.
    QCOMPARE(openedTitle, titles[window]);
    QVERIFY(!stuck);
    // Once the limit has passed, the form is either destroyed or hidden.
    QVERIFY(opened.isNull() || !opened->isVisible());
    QCOMPARE(driver.results.size(), std::size_t{1});
    QVERIFY(!driver.interruptedMarks[0]);
    const QString journal = journalOf(controller);
    QVERIFY2(!journal.contains(QStringLiteral("Тест прерван пользователем")), qPrintable(journal));
    const RunRecord &record = controller.recorder().record();
    // The limit, not the open interrupt box, decides the outcome.
    QVERIFY(!record.interrupted);
    if (wholeTest) {
        QVERIFY2(journal.endsWith(QStringLiteral("Время, отпущенное на тестирование, истекло\n")), qPrintable(journal));
        QVERIFY(record.timedOut);
        // The whole-test limit ends the run at Q0, so Q1 is never recorded.
        QCOMPARE(record.questions.size(), std::size_t{1});
    } else {
        QVERIFY2(journal.contains(QStringLiteral("Время, отпущенное на вопрос, истекло\n")), qPrintable(journal));
        QVERIFY(!record.timedOut);
        // With a question limit the run goes on to Q1, which the Driver's fallback answers.
        QCOMPARE(record.questions[0].outcome, QuestionOutcome::TimedOut);
    }
}

// A quick learner types the answer while the question is still loading and sliding in: the
// keys reach the question once it waits. Were they lost, the 3-second limit ends the question.
void RunControllerTest::keysTypedWhileAQuestionSlidesInReachIt()
{
    // Five animation steps leave time between questionLoading and questionWaiting for the keys to
    // be typed.
    Run run = makeRun(testJson(QStringLiteral(R"("TimeLimit": 3, "RightAnswerTime": -1)"), singleChoice(QStringLiteral("Q0")))
                          .replace(QStringLiteral(R"("AnimationSteps": 1)"), QStringLiteral(R"("AnimationSteps": 5)")));
    bool typed = false;
    // The keys go to the window, not to the answers list, while the question is still loading.
    QObject::connect(&run.window->controller(), &RunController::questionLoading, run.window.get(), [&] {
        QTest::keyClick(run.window.get(), Qt::Key_1);
        QTest::keyClick(run.window.get(), Qt::Key_Return, Qt::ControlModifier);
        typed = true;
    });
    // The Driver does nothing on the question, so only the early keys can answer it before the
    // 3-second limit.
    Driver driver(*run.window, {waitForTimeOut()});
    run.window->controller().startTesting();

    QVERIFY(typed);
    const QString journal = journalOf(run.window->controller());
    QVERIFY2(!journal.contains(QStringLiteral("истекло")), qPrintable(journal));
    // Row 1 was right: 5 of 5.
    QCOMPARE(driver.results[0].points, cp1251Text("5 баллов"));
}

void RunControllerTest::closingTheWindowDuringARunAsksAsInterrupt()
{
    Run run = makeRun(testJson(QStringLiteral(R"("SkipCount": 0)"), singleChoice(QStringLiteral("Q0")) + QStringLiteral(",") +
                                              singleChoice(QStringLiteral("Q1"))));
    QString asked;
    // Closing the window while Q0 waits opens the interrupt confirmation, which is answered with
    // OK.
    Driver driver(*run.window, {[&asked](MainWindow &w) {
                      testing::onNextModal([&asked](QWidget *modal) {
                          auto *box = qobject_cast<QMessageBox *>(modal);
                          if (!box)
                              return;
                          asked = box->text();
                          box->button(QMessageBox::Ok)->click();
                      });
                      w.close();
                  }});
    run.window->controller().startTesting();
    QCOMPARE(asked, QStringLiteral("Вы действительно хотите прервать текущий тест?"));
    QVERIFY(driver.interruptedMarks[0]);
    QVERIFY(run.window->isVisible()); // the window stays

    // Outside a run it ends the program as the registration's Cancel does.
    QTimer::singleShot(0, run.window.get(), [&] { run.window->close(); });
    // With runs 5 the Driver would otherwise keep registering; runsDone staying at 1 shows that no
    // second run began.
    driver.runs = 5;
    run.window->controller().startTesting();
    QCOMPARE(driver.runsDone, 1);
}

// A test information longer than its cap is cut with a mark and scrolls inside its box; a
// question text taller than the room above the information group scrolls inside the panel,
// and the next ordinary question is a label again.
void RunControllerTest::longTextsStayOnTheScreen()
{
    // Alternates "текст " and "слово " until there are at least `size` characters, then cuts to
    // exactly `size`.
    auto words = [](qsizetype size) {
        QString text;
        for (int k = 0; text.size() < size; ++k)
            text += k % 2 ? QStringLiteral("слово ") : QStringLiteral("текст ");
        return text.left(size);
    };
    const auto cap = static_cast<qsizetype>(limits::kMaxTestInfoSize);
    // 5000 characters over the cap on the test information.
    const QString info = words(cap + 5000);
    // A question text of 65535 characters.
    const QString question = words(65535);
    Run run = makeRun(testJson(QStringLiteral(R"("TestInfo": "%1")").arg(info),
                               singleChoice(question) + QStringLiteral(",") + singleChoice(QStringLiteral("Q1"))));
    MainWindow &w = *run.window;
    QString infoShown;
    QSize infoBox;
    // The first modal is expected to hold the test information in a QPlainTextEdit named
    // mmTestInfo. Its text and size are kept, and then it is closed.
    testing::onNextModal([&](QWidget *modal) {
        if (auto *view = modal->findChild<QPlainTextEdit *>(QStringLiteral("mmTestInfo")))
            infoShown = view->toPlainText();
        infoBox = modal->size();
        modal->close();
    });
    QStringList panels;
    QObject::connect(&w.controller(), &RunController::questionWaiting, &w, [&](int) {
        const QRect panel = w.questionPanel()->geometry();
        // fits means the panel ends above the information group and is at least 40 px tall.
        const bool fits = panel.bottom() < w.infoGroup()->y() && panel.height() >= 40;
        // The widget that shows the question decides the entry: "view" for the scrolling text,
        // "label" for the plain one.
        if (w.questionTextView()->isVisible())
            panels << QStringLiteral("view %1 %2").arg(fits).arg(w.questionTextView()->toPlainText().size());
        else if (w.questionLabel()->isVisible())
            panels << QStringLiteral("label %1 %2").arg(fits).arg(w.questionLabel()->text());
    });
    Driver driver(w, {answerRow(1), answerRow(1)});
    w.controller().startTesting();

    // Cut to exactly the cap: cap-1 characters of the text followed by the ellipsis U+2026.
    QCOMPARE(infoShown.size(), cap);
    QCOMPARE(infoShown.left(cap - 1), info.left(cap - 1));
    QVERIFY(infoShown.endsWith(QChar(0x2026)));
    QVERIFY(infoBox.height() < w.height() && infoBox.width() < w.width());
    // The long question appears in the view with all 65535 characters, and Q1 is back in the
    // label; both fit.
    QCOMPARE(panels, (QStringList{QStringLiteral("view 1 65535"), QStringLiteral("label 1 Q1")}));
}

// A question of 40 lines is read to its end with PgDn pressed in the answers list; a word
// longer than the panel is broken over lines, not cut at the edge; a short question leaves PgDn
// to the list.
void RunControllerTest::questionIsReadToItsEndFromTheKeyboard()
{
    QString lines;
    for (int i = 1; i <= 40; ++i)
        lines += QStringLiteral("Строка %1 условия задачи/n").arg(i);
    const QString word(300, QChar(0x0436)); // "жжж...": one word far wider than the panel
    Run run = makeRun(testJson(QStringLiteral(R"("QuestionCount": 3)"), singleChoice(lines) + QStringLiteral(",") + singleChoice(word) +
                                              QStringLiteral(",") + singleChoice(QStringLiteral("Q2"))));
    MainWindow &w = *run.window;
    struct Seen
    {
        // Each flag is set inside an action and checked after startTesting returns.
        bool reachedEnd = false, listKeptRow = false;
        bool wordInView = false, wordWhole = false, wordPanelSmall = false;
        bool shortLeavesKeys = false, keysListed = false;
    } seen;
    Action readToTheEnd = [&](MainWindow &win) {
        QScrollBar *bar = win.questionTextView()->verticalScrollBar();
        // At most 40 PgDn presses, stopping once the scroll bar reaches its end.
        for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i)
            pressKeys(win, {Qt::Key_PageDown});
        // A maximum above 0 proves the text really scrolled.
        seen.reachedEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
        // The list's current row stays at most 0, so PgDn scrolled the question instead of moving
        // through the rows.
        seen.listKeptRow = win.answersForm()->answersList()->currentRow() <= 0;
        answerRow(1)(win);
    };
    Action longWord = [&](MainWindow &win) {
        QPlainTextEdit *view = win.questionTextView();
        seen.wordInView = view->isVisible() && !win.questionLabel()->isVisible();
        // The whole word is there and no vertical scroll is needed, so the word was broken over
        // lines rather than cut.
        seen.wordWhole = view->toPlainText() == word && view->verticalScrollBar()->maximum() == 0;
        // The panel ends at least 100 px above the information group, sized to the few lines of
        // the word.
        seen.wordPanelSmall = win.questionPanel()->geometry().bottom() < win.infoGroup()->y() - 100;
        answerRow(1)(win);
    };
    Action shortQuestion = [&](MainWindow &win) {
        // scrollQuestionText(1) returns false for a question shown in the label, which leaves PgDn
        // to the list.
        seen.shortLeavesKeys = !win.scrollQuestionText(1) && win.questionLabel()->isVisible();
        // F1 lists the keys; the question waits on behind it.
        testing::onNextModal([&seen, &win](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                seen.keysListed = box->windowTitle() == QStringLiteral("Клавиши") &&
                                  box->text().contains(QStringLiteral("Ctrl+Enter")) &&
                                  box->text().contains(QStringLiteral("PgUp, PgDn"));
            modal->close();
            QTimer::singleShot(0, &win, [&win] { answerRow(1)(win); });
        });
        pressKeys(win, {Qt::Key_F1});
    };
    Driver driver(w, {readToTheEnd, longWord, shortQuestion});
    w.controller().startTesting();

    QVERIFY(seen.reachedEnd);
    QVERIFY(seen.listKeptRow);
    QVERIFY(seen.wordInView);
    QVERIFY(seen.wordWhole);
    QVERIFY(seen.wordPanelSmall);
    QVERIFY(seen.shortLeavesKeys);
    QVERIFY(seen.keysListed);
}

// One run of every mode with the rows shuffled: a question skipped and asked again is one entry
// with its two visits' seconds added; the answers are stored indices whatever the rows' places.
void RunControllerTest::recordFollowsEveryQuestionOfTheRun()
{
    // The files in order hold a single choice whose right variant is b, a multiple choice with a
    // and c right, an ordering of three, and one keyword. The record's modes below show that
    // AnswerMode 0, 2, 3 and 1 map to those four.
    const QString questions = QStringLiteral(R"(
        {"AnswerMode": 0, "Text": "Q0", "Answers": [{"Value": 0, "Text": "a"}, {"Value": 1, "Text": "b"},
                                                     {"Value": 0, "Text": "c"}]},
        {"AnswerMode": 2, "Text": "Q1", "Answers": [{"Value": 1, "Text": "a"}, {"Value": 0, "Text": "b"},
                                                     {"Value": 1, "Text": "c"}]},
        {"AnswerMode": 3, "Text": "Q2", "Answers": [{"Value": 1, "Text": "a"}, {"Value": 2, "Text": "b"},
                                                     {"Value": 3, "Text": "c"}]},
        {"AnswerMode": 1, "Text": "Q3", "Answers": [{"Value": 1, "Text": "Москва"}]})");
    // KeepAnswerOrder is switched to false, so the rows are shuffled.
    Run run = makeRun(testJson(QStringLiteral(R"("SkipCount": 1, "RightAnswerTime": -1)"), questions)
                          .replace(QStringLiteral(R"("KeepAnswerOrder": true)"), QStringLiteral(R"("KeepAnswerOrder": false)")));
    RunController &controller = run.window->controller();
    // A fixed seed makes the shuffle the same on every run.
    controller.randomEngine().seed(7);
    std::int64_t now = 1'000'000;
    controller.setClock([&now] { return now; });
    // Only the file name from this path reaches the record's "package" field.
    controller.setPackageFile(cp1251Text("/где-то/Тест по географии.exe"));
    AnswerList *list = run.window->answersForm()->answersList();
    // The display place of the row showing stored variant v.
    auto placeOf = [list](int v) {
        for (int p = 0; p < list->count(); ++p)
            if (list->row(p)->variantIndex() == v)
                return p;
        return -1;
    };
    QJsonArray ordered;
    // Q0 is skipped after 2 s and answered last.
    Action skipQ0 = [&](MainWindow &w) {
        now += 2'000;
        skipByKey()(w);
    };
    bool shuffled = false;
    Action chooseTwo = [&](MainWindow &w) {
        now += 4'400;
        // Checked on Q1's rows: the two right variants, a and c, must not both be at their stored
        // places for the run to count as shuffled.
        shuffled = placeOf(0) != 0 || placeOf(1) != 1;
        // Digit keys for the places of variants 2 and 0, the right ones (Value 1). With variant 2
        // at place 0 and variant 0 at place 2, the keys are 1 and 3.
        pressKeys(w, {Qt::Key_1 + placeOf(2), Qt::Key_1 + placeOf(0)});
        pressKeys(w, {Qt::Key_Return}, Qt::ControlModifier);
    };
    Action reorder = [&](MainWindow &w) {
        now += 6'000;
        // The row at place 0 moves to place 2; the resulting order of stored indices is what the
        // record must hold.
        list->moveAnswer(0, 2);
        for (int p = 0; p < list->count(); ++p)
            ordered.append(list->row(p)->variantIndex());
        pressKeys(w, {Qt::Key_Return}, Qt::ControlModifier);
    };
    Action typeKeyword = [&](MainWindow &w) {
        now += 10'000;
        auto *memo = w.answersForm()->findChild<QPlainTextEdit *>(QStringLiteral("mmInputAnswer"));
        QVERIFY(memo);
        // The quote, the tab and the control character must all reach the record unchanged.
        memo->setPlainText(QStringLiteral("Москва \"столица\"\t\u0001"));
        QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
    };
    Action answerQ0 = [&](MainWindow &w) {
        now += 3'000;
        // Variant 1 ("b", Value 1) is Q0's right answer.
        pressKeys(w, {Qt::Key_1 + placeOf(1)});
        pressKeys(w, {Qt::Key_Return}, Qt::ControlModifier);
    };
    Driver driver(*run.window, {skipQ0, chooseTwo, reorder, typeKeyword, answerQ0});
    controller.startTesting();

    QCOMPARE(driver.runsDone, 1);
    QVERIFY(shuffled); // the rows' places differ from the stored order
    const std::vector<QJsonObject> records = recordsOf(run);
    QCOMPARE(records.size(), std::size_t{1});
    const QJsonObject &r = records[0];
    QCOMPARE(r[QStringLiteral("test")].toString(), QStringLiteral("Тест"));
    QCOMPARE(r[QStringLiteral("package")].toString(), QStringLiteral("Тест по географии.exe"));
    QCOMPARE(r[QStringLiteral("host")].toString(), QSysInfo::machineHostName());
    QCOMPARE(r[QStringLiteral("name")].toString(), QStringLiteral("Иванов Иван"));
    QCOMPARE(r[QStringLiteral("other_caption")].toString(), QStringLiteral("Группа"));
    QCOMPARE(r[QStringLiteral("other")].toString(), QStringLiteral("7А"));
    QCOMPARE(r[QStringLiteral("duration_s")].toInt(), 25); // 2 + 4.4 + 6 + 10 + 3, rounded
    QCOMPARE(r[QStringLiteral("max_points")].toInt(), 5);
    QCOMPARE(r[QStringLiteral("points")].toInt(), controller.points());
    QCOMPARE(r[QStringLiteral("interrupted")].toBool(), false);
    QCOMPARE(r[QStringLiteral("timed_out")].toBool(), false);
    const QJsonArray qs = r[QStringLiteral("questions")].toArray();
    QCOMPARE(qs.size(), 4);
    const auto q = [&qs](int k) { return qs[k].toObject(); };
    // In the order asked; the skipped Q0 keeps its first place.
    QStringList files, modes, outcomes;
    for (const QJsonValue v : qs) {
        files << v[QStringLiteral("file")].toString();
        modes << v[QStringLiteral("mode")].toString();
        outcomes << v[QStringLiteral("outcome")].toString();
    }
    // Q0 keeps its first place even though it was answered last.
    QCOMPARE(files, (QStringList{QStringLiteral("Q0000001.QST"), QStringLiteral("Q0000002.QST"),
                                 QStringLiteral("Q0000003.QST"), QStringLiteral("Q0000004.QST")}));
    QCOMPARE(modes, (QStringList{QStringLiteral("single"), QStringLiteral("multiple"), QStringLiteral("ordering"),
                                 QStringLiteral("keywords")}));
    QCOMPARE(outcomes, QStringList(4, QStringLiteral("answered")));
    // Q0's two visits add up: 2 s + 3 s = 5.
    QCOMPARE(q(0)[QStringLiteral("seconds")].toInt(), 5);
    QCOMPARE(q(0)[QStringLiteral("answer")].toArray(), indices({1}));
    QCOMPARE(q(0)[QStringLiteral("grade")].toDouble(), 1.0);
    // 4.4 s rounds to 4.
    QCOMPARE(q(1)[QStringLiteral("seconds")].toInt(), 4);
    QCOMPARE(q(1)[QStringLiteral("answer")].toArray(), indices({0, 2}));
    QCOMPARE(q(1)[QStringLiteral("grade")].toDouble(), 1.0);
    QCOMPARE(q(2)[QStringLiteral("answer")].toArray(), ordered);
    const double orderingGrade = q(2)[QStringLiteral("grade")].toDouble(-1);
    // Only the range of the ordering grade is checked, since its value depends on the shuffle.
    QVERIFY(orderingGrade >= 0 && orderingGrade <= 1);
    QCOMPARE(q(3)[QStringLiteral("answer")].toString(), QStringLiteral("Москва \"столица\"\t\u0001"));
    QCOMPARE(q(3)[QStringLiteral("seconds")].toInt(), 10);
    // Results.txt keeps its block as before, for the same run.
    QFile txt(run.resultsPath);
    QVERIFY(txt.open(QIODevice::ReadOnly));
    // Results.txt holds only the recorder's block for this one run.
    QCOMPARE(txt.readAll().toStdString(), controller.recorder().block());
}

void RunControllerTest::recordSaysHowTheRunEnded_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("ending"); // 0 question limit, 1 interrupted, 2 whole-test limit
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("judged");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<bool>("timedOut");
    // With the question limit, Q1 is judged with an empty answer and marked "timed_out". When
    // interrupted, Q1 is "not_answered" and unjudged. With the whole-test limit, Q1 is
    // "not_answered" and unjudged, and the run itself is timed out.
    QTest::newRow("question limit") << QStringLiteral(R"("TimeLimit": 60, "RightAnswerTime": -1)") << 0
                                    << QStringLiteral("timed_out") << true << false << false;
    QTest::newRow("interrupted") << QStringLiteral(R"("RightAnswerTime": -1)") << 1 << QStringLiteral("not_answered")
                                 << false << true << false;
    QTest::newRow("whole-test limit") << QStringLiteral(R"("TimeLimit": 60, "WholeTestLimit": true, "RightAnswerTime": -1)")
                                      << 2 << QStringLiteral("not_answered") << false << false << true;
}

// The first question is answered; the second ends by its own limit (judged as it was left, with
// nothing chosen), by "Прервать", or by the whole-test limit (neither judged). The clock is the
// test's own.
void RunControllerTest::recordSaysHowTheRunEnded()
{
    QFETCH(QString, settings);
    QFETCH(int, ending);
    QFETCH(QString, outcome);
    QFETCH(bool, judged);
    QFETCH(bool, interrupted);
    QFETCH(bool, timedOut);
    Run run = makeRun(testJson(settings, singleChoice(QStringLiteral("Q0")) + QStringLiteral(",") +
                                             singleChoice(QStringLiteral("Q1")) + QStringLiteral(",") +
                                             singleChoice(QStringLiteral("Q2"))));
    RunController &controller = run.window->controller();
    std::int64_t now = 5'000'000;
    controller.setClock([&now] { return now; });
    controller.setLimitTickInterval(5);
    QString asked;
    // 20 s pass on Q0, then it is answered right.
    Action first = [&](MainWindow &w) {
        now += 20'000;
        answerRow(1)(w);
    };
    Action second = [&](MainWindow &w) {
        if (ending == 1) {
            now += 7'000;
            escape(QMessageBox::Ok, &asked)(w);
        } else {
            // 61 s passes the 60-s limit, whether that limit covers Q1 alone or the whole test (20
            // + 61 = 81 s).
            now += 61'000;
        }
    };
    Driver driver(*run.window, {first, second});
    controller.startTesting();

    const std::vector<QJsonObject> records = recordsOf(run);
    QCOMPARE(records.size(), std::size_t{1});
    const QJsonObject &r = records[0];
    QCOMPARE(r[QStringLiteral("interrupted")].toBool(), interrupted);
    QCOMPARE(r[QStringLiteral("timed_out")].toBool(), timedOut);
    const QJsonArray qs = r[QStringLiteral("questions")].toArray();
    // After its own limit the run goes on to Q2; otherwise Q2 was never shown.
    QCOMPARE(qs.size(), ending == 0 ? 3 : 2);
    QCOMPARE(qs[0][QStringLiteral("outcome")].toString(), QStringLiteral("answered"));
    QCOMPARE(qs[0][QStringLiteral("seconds")].toInt(), 20);
    const QJsonObject second_ = qs[1].toObject();
    QCOMPARE(second_[QStringLiteral("outcome")].toString(), outcome);
    // Q1's time is either the 7 s before the interrupt or the 61-s jump.
    QCOMPARE(second_[QStringLiteral("seconds")].toInt(), ending == 1 ? 7 : 61);
    if (judged) {
        // Judged means a grade of 0 and an empty array of chosen indices.
        QCOMPARE(second_[QStringLiteral("grade")], QJsonValue(0));
        QCOMPARE(second_[QStringLiteral("answer")].toArray(), QJsonArray());
    } else {
        QVERIFY(second_[QStringLiteral("grade")].isNull());
        QVERIFY(second_[QStringLiteral("answer")].isNull());
    }
    QCOMPARE(r[QStringLiteral("points")].toInt(), controller.points());
    // 20 + 7 = 27 s, or 20 + 61 = 81 s; Q2, asked after a question limit, takes no clock time.
    QCOMPARE(r[QStringLiteral("duration_s")].toInt(), ending == 1 ? 27 : 81);
}

// The accessibility tree of every form a learner meets: each shown control is named, the question
// text is reachable whether a label or the scrolling view shows it, and the rows carry their texts.
void RunControllerTest::screenReaderHearsEveryFormOfARun()
{
    QString longQuestion;
    // Sixty lines make the second question long enough to be shown in the scrolling view.
    for (int i = 1; i <= 60; ++i)
        longQuestion += QStringLiteral("Строка %1 условия задачи/n").arg(i);
    Run run = makeRun(testJson(QStringLiteral(R"("QuestionCount": 2, "RightAnswerTime": -1)"),
                               singleChoice(QStringLiteral("Сколько будет два и два?")) + QStringLiteral(",") +
                                   singleChoice(longQuestion)));
    MainWindow &w = *run.window;
    QStringList problems;
    QStringList questionsHeard;
    // Collects, for each form, the controls lacking an accessible name and those lacking a
    // description.
    auto check = [&problems](QWidget *form) {
        for (QAccessible::Text what : {QAccessible::Name, QAccessible::Description}) {
            const QStringList unnamed = testing::unnamedControls(form, what);
            const QString lack = what == QAccessible::Name ? QStringLiteral(" unnamed: ") : QStringLiteral(" undescribed: ");
            if (!unnamed.isEmpty())
                problems << QLatin1String(form->metaObject()->className()) + lack + unnamed.join(QStringLiteral(", "));
        }
    };
    std::set<QString> modalsSeen;
    auto hear = [&](MainWindow &win) {
        check(&win);
        // The short question is found by its text and its role kept. The long one is found by its
        // last line, and the name its view carries is kept.
        if (auto *q = testing::findAccessibleText(&win, QStringLiteral("Сколько будет два и два?")))
            questionsHeard << QStringLiteral("short ") + QString::number(int(q->role()));
        else if (auto *v = testing::findAccessibleText(&win, QStringLiteral("Строка 60 условия задачи")))
            questionsHeard << v->text(QAccessible::Name) + QStringLiteral(" ") + QString::number(int(v->role()));
        AnswerList *list = win.answersForm()->answersList();
        QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
        // The rows are in stored order, so the first row is "да", named with its place and the
        // count.
        if (rows->childCount() != 2 || rows->child(0)->text(QAccessible::Name) != QStringLiteral("Ответ 1 из 2: да"))
            problems << QStringLiteral("rows: ") + rows->child(0)->text(QAccessible::Name);
        answerRow(1)(win);
    };
    Driver driver(w, {hear, hear});
    // Each modal class is checked only once, on the first tick it is seen.
    driver.onModal = [&](QWidget *modal) {
        if (modalsSeen.insert(QLatin1String(modal->metaObject()->className())).second)
            check(modal);
    };
    w.controller().startTesting();

    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    // The short question is heard as static text; the long one as editable text named "Текст
    // вопроса".
    QCOMPARE(questionsHeard, (QStringList{QStringLiteral("short %1").arg(int(QAccessible::StaticText)),
                                          QStringLiteral("Текст вопроса %1").arg(int(QAccessible::EditableText))}));
    QVERIFY(modalsSeen.count(QStringLiteral("quizrun::LoginDialog")));
    QVERIFY(modalsSeen.count(QStringLiteral("quizrun::FeedbackDialog")));
    QVERIFY(modalsSeen.count(QStringLiteral("quizrun::ResultDialog")));
}

QTEST_MAIN(RunControllerTest)
#include "run_controller_test.moc"
