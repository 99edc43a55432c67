// The exam mode's parts that run without an X server: leaving guarded by the teacher's password,
// the note on the registration form, the main window that ignores requests to close it, and the
// guard of the screen on a platform that cannot grab (offscreen, as on Wayland).

#include "answer_list.h"
#include "answers_form.h"
#include "kiosk_guard.h"
#include "leave_password.h"
#include "login_dialog.h"
#include "main_window.h"
#include "modal_helper.h"
#include "package/password_hash.h"
#include "result_dialog.h"
#include "run_controller.h"
#include "test_package.h"

#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <deque>

using namespace quizrun;

namespace {

// One question with two variants, "да" worth 1 first and "нет" worth 0; the order settings keep
// "да" as the first row, so the keys 1 and Ctrl+Return in the tests below answer it.
const QString kTest = QStringLiteral(
    R"({"name": "Экзамен", "settings": {"OtherInfoCaption": "Группа", "MaxMark": 5, "AnimationSteps": 1,
        "SequentialOrder": true, "KeepAnswerOrder": true, "QuestionCount": 1, "RightAnswerTime": 0},
        "info": {"LastQuest": -1},
        "questions": [{"AnswerMode": 0, "Text": "Q", "Answers": [{"Value": 1, "Text": "да"}, {"Value": 0, "Text": "нет"}]}]})");

// Members are destroyed in reverse order, so the window goes before the package whose temporary
// folder and archive copy it reads.
struct Run
{
    std::unique_ptr<testing::Package> package;
    std::unique_ptr<MainWindow> window;
    QString resultsPath;
};

// Builds a shown 1024x768 main window over the package's settings and archive copy, with the
// results file in the package's folder; QFile::encodeName turns that path into the file system's
// local encoding before it becomes a std::string.
Run makeRun()
{
    Run run;
    run.package = testing::makePackage(kTest);
    run.resultsPath = run.package->dir.filePath(QStringLiteral("Results.txt"));
    run.window = std::make_unique<MainWindow>(run.package->read.settings, run.package->read.archiveCopy,
                                              QFile::encodeName(run.resultsPath).toStdString(),
                                              run.package->temp->path());
    run.window->resize(1024, 768);
    run.window->show();
    return run;
}

// Counts record blocks as occurrences of "\r\n\r\n"; a results file that was never written cannot
// be opened and counts 0, so a run that recorded nothing compares equal to 0.
int blocksIn(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(f.readAll().count("\r\n\r\n"));
}

} // namespace

class KioskTest : public QObject
{
    Q_OBJECT
private slots:
    void leavingWaitsForTheGuard_data();
    void leavingWaitsForTheGuard();
    void teacherPasswordOpensTheWayOut_data();
    void teacherPasswordOpensTheWayOut();
    void closeRequestsAreIgnored();
    void withoutX11NothingIsGrabbedAndTheFormSaysSo();
};

// The learner leaves from the registration form (cancel) or the result form ("Выйти из
// программы"): a guard that says no keeps the form open again, and nothing is recorded twice.
void KioskTest::leavingWaitsForTheGuard_data()
{
    QTest::addColumn<bool>("fromResult");
    QTest::newRow("registration cancelled") << false;
    QTest::newRow("result left") << true;
}

void KioskTest::leavingWaitsForTheGuard()
{
    // The guard refuses twice and then lets the program go, so the form that asked is shown three
    // times and the guard is asked exactly three times.
    QFETCH(bool, fromResult);
    Run run = makeRun();
    RunController &controller = run.window->controller();
    std::deque<bool> answers{false, false, true};
    int asked = 0;
    bool overMain = true;
    // The guard answers through a zero timer on the window, so the decision comes after the call
    // returns, as from a form, and every call must name the main window as the parent.
    controller.setLeaveGuard([&](QWidget *over, std::function<void(bool)> decided) {
        ++asked;
        overMain = overMain && over == run.window.get();
        const bool go = answers.front();
        answers.pop_front();
        QTimer::singleShot(0, run.window.get(), [decided, go] { decided(go); });
    });
    int logins = 0;
    int results = 0;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // With fromResult, only the first registration is filled in and accepted; every later one,
        // and every one without fromResult, is cancelled, which asks the guard again.
        if (auto *login = qobject_cast<LoginDialog *>(modal)) {
            ++logins;
            if (fromResult && logins == 1) {
                login->nameEdit()->setText(QStringLiteral("Иванов"));
                login->otherInfoEdit()->setText(QStringLiteral("7А"));
                login->accept();
            } else {
                login->reject();
            }
        } else if (auto *result = qobject_cast<ResultDialog *>(modal)) {
            // Each result form is left, which asks the guard; a refusal brings the result form
            // back.
            ++results;
            result->reject();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->accept();
        }
    });
    // The answer is typed after the signal returns: 1 picks the first row, Ctrl+Return sends it.
    connect(&controller, &RunController::questionWaiting, this, [&] {
        QTimer::singleShot(0, run.window.get(), [&] {
            QTest::keyClick(run.window->answersForm()->answersList(), Qt::Key_1);
            QTest::keyClick(run.window->answersForm()->answersList(), Qt::Key_Return, Qt::ControlModifier);
        });
    });
    poll.start();
    // The checks below expect the run to have ended when startTesting returns, with the poll and
    // the guard having driven every form meanwhile.
    controller.startTesting();

    QVERIFY(controller.hasLeft());
    QVERIFY(overMain);
    QCOMPARE(asked, 3);
    // Three showings of the form that was left, and one registration only when leaving from the
    // result.
    QCOMPARE(fromResult ? results : logins, 3);
    QCOMPARE(fromResult ? logins : results, fromResult ? 1 : 0);
    // The result form shown three times still gives a single record block; a cancelled
    // registration writes none.
    QCOMPARE(blocksIn(run.resultsPath), fromResult ? 1 : 0);
}

// The real guard: the password typed into its form against the hash of "Учитель-7".
void KioskTest::teacherPasswordOpensTheWayOut_data()
{
    QTest::addColumn<QString>("typed"); // empty: the form is cancelled
    QTest::addColumn<bool>("usableHash");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<bool>("told"); // a message box said why the program stays
    QTest::newRow("right") << QStringLiteral("Учитель-7") << true << true << false;
    QTest::newRow("wrong") << QStringLiteral("Учитель-8") << true << false << true;
    QTest::newRow("cancelled") << QString() << true << false << false;
    QTest::newRow("hash written as a password") << QStringLiteral("Учитель-7") << false << false << true;
}

void KioskTest::teacherPasswordOpensTheWayOut()
{
    QFETCH(QString, typed);
    QFETCH(bool, usableHash);
    QFETCH(bool, leaves);
    QFETCH(bool, told);
    // Without a usable hash the plain password stands where the hash belongs, and the guard must
    // say so and keep the program.
    const std::string hash = usableHash ? hashPassword("Учитель-7").value_or("") : "Учитель-7";
    QWidget over;
    over.show();
    // The configuration path is handed in so the message about a bad hash can name it, as checked
    // at the end.
    auto guard = teacherPasswordGuard(hash, "/etc/quizrun/quizrun.conf");
    std::optional<bool> decided;
    QString toldText;
    QString problem;
    // A message box as the first modal is answered and kept, for a guard that explains itself
    // without opening the password form.
    testing::onNextModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            toldText = box->text();
            box->accept();
            return;
        }
        auto *form = qobject_cast<QInputDialog *>(modal);
        // Any other modal, or an input form other than the one openPasswordForm reports, is
        // recorded as a problem instead of being answered.
        if (!form || form != openPasswordForm()) {
            problem = QStringLiteral("not the password form: ") + QLatin1String(modal->metaObject()->className());
            return;
        }
        auto *edit = form->findChild<QLineEdit *>();
        if (!edit || edit->echoMode() != QLineEdit::Password)
            problem = QStringLiteral("the password is shown as typed");
        // An empty typed value stands for the learner cancelling the form.
        if (typed.isEmpty()) {
            form->reject();
            return;
        }
        if (edit)
            edit->setText(typed);
        // Registered before accepting, with the form excluded, so the poll skips the still-active
        // form and catches only the message box that a wrong password opens afterwards.
        testing::onNextModal([&](QWidget *box) {
            if (auto *b = qobject_cast<QMessageBox *>(box)) {
                toldText = b->text();
                b->accept();
            }
        }, form);
        form->accept();
    });
    guard(&over, [&](bool go) { decided = go; });
    // The decision comes asynchronously; the timeout leaves room for hashing the typed password.
    QTRY_VERIFY_WITH_TIMEOUT(decided.has_value(), 10000);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(*decided, leaves);
    QCOMPARE(!toldText.isEmpty(), told);
    if (!usableHash)
        QVERIFY2(toldText.contains(QStringLiteral("/etc/quizrun/quizrun.conf")), qPrintable(toldText));
}

// Alt+F4 or a taskbar's close: in the exam mode neither interrupts a run nor leaves.
void KioskTest::closeRequestsAreIgnored()
{
    Run run = makeRun();
    // Changing window flags hides a widget in Qt, so it is shown again after the stays-on-top flag
    // is set.
    run.window->setKiosk(true);
    QVERIFY(run.window->windowFlags() & Qt::WindowStaysOnTopHint);
    run.window->show();
    QSignalSpy left(&run.window->controller(), &RunController::left);
    // close() returns false when the close event is ignored; the window stays and no leaving is
    // signalled.
    QVERIFY(!run.window->close());
    QVERIFY(run.window->isVisible());
    QCOMPARE(left.count(), 0);
    // After allowClose the same request is accepted.
    run.window->allowClose();
    QVERIFY(run.window->close());
}

// Offscreen (as on Wayland) nothing can be grabbed: the guard says so once, and the registration
// form shows the note under its buttons, growing for it; an empty note gives the designed form.
void KioskTest::withoutX11NothingIsGrabbedAndTheFormSaysSo()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    KioskGuard guard(window);
    QSignalSpy changed(&guard, &KioskGuard::stateChanged);
    guard.setCheckInterval(10);
    // A second start and a manual check must not repeat the change: stateChanged fires once for
    // the switch to Unsupported.
    guard.start();
    guard.start();
    guard.check();
    QCOMPARE(guard.state(), KioskGuard::State::Unsupported);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!guard.note().isEmpty());

    LoginDialog login;
    // The size before any note is the form as designed, compared against below.
    const QSize designed = login.size();
    login.setNote(guard.note());
    login.show();
    QVERIFY(login.noteLabel()->isVisible());
    // The form grows for the note, which sits below the old bottom edge and still fits inside the
    // form.
    QVERIFY(login.height() > designed.height());
    QVERIFY(login.noteLabel()->geometry().top() >= designed.height());
    QVERIFY(login.rect().contains(login.noteLabel()->geometry()));
    QCOMPARE(login.noteLabel()->text(), guard.note());
    // An empty note hides the label and returns the form to exactly its designed size.
    login.setNote(QString());
    QVERIFY(!login.noteLabel()->isVisible());
    QCOMPARE(login.size(), designed);
}

QTEST_MAIN(KioskTest)
#include "kiosk_test.moc"
