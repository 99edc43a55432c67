// The editor's window offscreen: every kind of change undone and redone, the problems list
// jumping to the place, the preview graded as the runner grades, building on a worker, and the
// autosave offered back.

#include "editor_window.h"
#include "preview_page.h"
#include "problems.h"
#include "settings_page.h"

#include "answer_list.h"
#include "answer_row.h"
#include "answers_form.h"
#include "package_ops.h"
#include "package/cp1251.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

using namespace quizedit;

namespace {

// Turns a UTF-8 literal into a QString, since the Cyrillic literals in this file are UTF-8 bytes.
QString U(const char *text)
{
    return QString::fromUtf8(text);
}

// Types text key by key, Cyrillic too.
void typeText(QWidget *to, const QString &text)
{
    for (QChar c : text) {
        // Key_unknown with the character as the event's text, so widgets insert the text, Cyrillic
        // included, without a key code for it; sendEvent delivers at once.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &release);
    }
}

// Answers the next message box (or input dialog) with the given button once it is open.
void answerNextBox(QMessageBox::StandardButton button)
{
    QTimer::singleShot(0, [button] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                box->button(button)->click();
                return;
            }
        answerNextBox(button);
    });
}

quizrun::Question &question(EditorWindow &w, int i)
{
    // Returns question i of the document's test with the const taken off; the index is not
    // checked.
    return const_cast<quizrun::Question &>(w.document().test().source.questions[static_cast<std::size_t>(i)].question);
}

// A window with a test of three questions, texts filled in.
struct Fixture
{
    // Each fixture autosaves into its own temporary folder, so tests never see each other's
    // autosaves.
    QTemporaryDir autosave;
    EditorWindow window;
    Fixture()
    {
        // An interval of 3600000 ms, one hour, so no timed autosave fires during a test.
        window.setAutosave(autosave.path(), 3600000);
        EditorTest test = newTest();
        auto &q = test.source.questions[0].question;
        q.Text = "Первый";
        q.Answers[0].Text = "Да";
        q.Answers[1].Text = "Нет";
        // Copies of the first question, each with a new question file: Q0000002.QST, then
        // Q0000003.QST, since the list grows between the calls.
        for (const char *text : {"Второй", "Третий"}) {
            quizpack::SourceQuestion copy = test.source.questions[0];
            copy.file = newQuestionFile(test);
            copy.question.Text = text;
            test.source.questions.push_back(copy);
        }
        // Asking for all three questions keeps the count from being above the number of questions.
        test.source.settings.QuestionCount = 3;
        // The tests that count undo steps start from 1, so after reset the undo stack holds
        // nothing.
        window.document().reset(test);
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        // Waits until the window is active, so focus and key events reach the widgets.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

class EditorWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void everyKindOfChangeIsUndoneAndRedone_data();
    void everyKindOfChangeIsUndoneAndRedone();
    void typingIsOneStepAndTheStoredBreakIsNeverShown();
    void questionsListShowsModeTextAttachmentAndProblems();
    void draggedRowsReorderTheQuestionsInOneStep();
    void problemsListJumpsToThePlace();
    void previewGradesAsTheRunnerDoes_data();
    void previewGradesAsTheRunnerDoes();
    void buildRunsOnAWorkerAndReports();
    void autosaveIsOfferedBackAfterACrash();
    void accessibleNames();
};

using Action = std::function<void(EditorWindow &)>;

// One static list serves both the data function, which names a row per action, and the test, which
// picks its action by the row's index.
static const std::vector<std::pair<const char *, Action>> &changeActions()
{
    static const std::vector<std::pair<const char *, Action>> actions = {
        {"question text", [](EditorWindow &w) { typeText(w.questionText(), U("ещё")); }},
        {"answer mode", [](EditorWindow &w) {
             w.modeBox()->setCurrentIndex(2);
             // setCurrentIndex alone does not emit activated, which a combo box sends for a user's
             // choice, so the signal is emitted by hand.
             emit w.modeBox()->activated(2);
         }},
        {"priority", [](EditorWindow &w) { w.priorityBox()->setValue(3); }},
        {"own time", [](EditorWindow &w) { w.ownTimeBox()->setValue(45); }},
        {"add question", [](EditorWindow &w) { w.addQuestion(); }},
        {"duplicate question", [](EditorWindow &w) { w.duplicateQuestions(); }},
        {"delete question", [](EditorWindow &w) { w.deleteQuestions(); }},
        {"move questions", [](EditorWindow &w) {
             // Questions 1 and 2 are both selected before moving them down by one.
             w.selectQuestion(0);
             w.questionsList()->item(1)->setSelected(true);
             w.moveQuestions(1);
         }},
        {"add variant", [](EditorWindow &w) { w.addVariant(); }},
        {"delete variant", [](EditorWindow &w) { w.deleteVariant(); }},
        {"move variant", [](EditorWindow &w) {
             // Column 0 holds a variant's text, column 1 its right mark and column 2 its value, as
             // the actions below use them.
             w.variantsTable()->setCurrentCell(0, 0);
             w.moveVariant(1);
         }},
        {"variant text", [](EditorWindow &w) { w.variantsTable()->item(1, 0)->setText(U("Может быть")); }},
        {"variant value", [](EditorWindow &w) { w.variantsTable()->item(1, 2)->setText(QStringLiteral("-5")); }},
        {"right mark", [](EditorWindow &w) { w.variantsTable()->item(1, 1)->setCheckState(Qt::Checked); }},
        {"spread 100 %", [](EditorWindow &w) {
             // Mode 2 is multiple choice. With the first two variants marked right, spreading 100
             // % gives each 100 / 2 = 50, which the check reads back on the first.
             w.modeBox()->setCurrentIndex(2);
             emit w.modeBox()->activated(2);
             w.variantsTable()->item(1, 1)->setCheckState(Qt::Checked);
             w.spreadPercent();
             QCOMPARE(int(question(w, 0).Answers[0].Value), 50);
         }},
        {"attachment", [](EditorWindow &w) {
             // The file is written into the window's work folder, so the attachment points at a
             // file that exists.
             const QString file = w.workFolder() + QStringLiteral("/pic.bmp");
             std::ofstream(file.toStdString()) << "BM";
             QVERIFY(w.setAttachmentFile(-1, file));
         }},
        {"attachment flag", [](EditorWindow &w) { w.questionAttachment().flags[2]->click(); }},
        {"attachment fit mode", [](EditorWindow &w) {
             w.questionAttachment().fitMode->setCurrentIndex(2);
             emit w.questionAttachment().fitMode->activated(2);
         }},
        {"settings: name", [](EditorWindow &w) {
             auto *edit = qobject_cast<QLineEdit *>(w.settingsPage()->fieldWidget("name"));
             // The field takes focus first so the typed X reaches it.
             edit->setFocus();
             QTest::keyClicks(edit, QStringLiteral("X"));
         }},
        {"settings: max mark", [](EditorWindow &w) {
             qobject_cast<QSpinBox *>(w.settingsPage()->fieldWidget("MaxMark"))->setValue(100);
         }},
        {"settings: time limit", [](EditorWindow &w) {
             auto *box = qobject_cast<QComboBox *>(w.settingsPage()->fieldWidget("TimeLimit"));
             box->setCurrentIndex(1);
             emit box->activated(1);
         }},
        {"settings: skips", [](EditorWindow &w) {
             auto *box = qobject_cast<QComboBox *>(w.settingsPage()->fieldWidget("SkipCount"));
             box->setCurrentIndex(1);
             emit box->activated(1);
         }},
        {"settings: sequential", [](EditorWindow &w) {
             qobject_cast<QCheckBox *>(w.settingsPage()->fieldWidget("SequentialOrder"))->click();
         }},
    };
    return actions;
}

void EditorWindowTest::everyKindOfChangeIsUndoneAndRedone_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < changeActions().size(); ++i)
        QTest::newRow(changeActions()[i].first) << static_cast<int>(i);
}

// The fixture is built per row, so every action starts from the same three-question test.
void EditorWindowTest::everyKindOfChangeIsUndoneAndRedone()
{
    QFETCH(int, index);
    const auto &action = changeActions()[static_cast<std::size_t>(index)].second;
    Fixture f;
    EditorWindow &w = f.window;
    // A current question and a current variant give the actions that work on "the current one" a
    // target.
    w.selectQuestion(0);
    w.variantsTable()->setCurrentCell(0, 0);
    const EditorTest before = w.document().test();
    action(w);
    const EditorTest after = w.document().test();
    // Every action has to change the test, or undoing it would prove nothing.
    QVERIFY2(!(after == before), "the action changed nothing");
    QVERIFY(w.document().undoStack()->count() >= 1);
    QVERIFY(w.document().isModified());
    // Undo runs until nothing is left, since one action may push several steps; afterwards the
    // test equals the snapshot and is unmodified again.
    while (w.document().undoStack()->canUndo())
        w.document().undoStack()->undo();
    QVERIFY(w.document().test() == before);
    QVERIFY(!w.document().isModified());
    // Redoing every step has to give exactly the state the action left.
    while (w.document().undoStack()->canRedo())
        w.document().undoStack()->redo();
    QVERIFY(w.document().test() == after);
}

void EditorWindowTest::typingIsOneStepAndTheStoredBreakIsNeverShown()
{
    Fixture f;
    EditorWindow &w = f.window;
    w.selectQuestion(1);
    question(w, 1); // the fixture's text "Второй"
    w.questionText()->moveCursor(QTextCursor::End);
    // Return followed by typed text: the stored text joins the lines with "/n", while the shown
    // text keeps a real line break.
    QTest::keyClick(w.questionText(), Qt::Key_Return);
    typeText(w.questionText(), U("строка"));
    // storedText converts to Windows-1251, and cp1251ToUtf8 turns it back, so the check reads the
    // stored form as UTF-8.
    QCOMPARE(quizrun::cp1251ToUtf8(storedText(question(w, 1).Text)), std::string("Второй/nстрока"));
    // The Return and every typed character add up to a single undo step.
    QCOMPARE(w.document().undoStack()->count(), 1);
    QVERIFY(!w.questionText()->toPlainText().contains(QStringLiteral("/n")));
    // Another question between two typings makes two steps.
    w.selectQuestion(0);
    // Typing into another question starts a new step instead of merging with the first.
    typeText(w.questionText(), U("!"));
    QCOMPARE(w.document().undoStack()->count(), 2);
    // The two undos remove the "!" in question 0, then the typing in question 1.
    w.document().undoStack()->undo();
    w.document().undoStack()->undo();
    QCOMPARE(question(w, 1).Text, std::string("Второй"));
    QCOMPARE(w.currentQuestion(), 1); // undo shows the question it changed
    QCOMPARE(w.questionText()->toPlainText(), U("Второй"));
}

void EditorWindowTest::questionsListShowsModeTextAttachmentAndProblems()
{
    Fixture f;
    EditorWindow &w = f.window;
    // change applies an edit, under the given label, as one undoable step; the views redraw from
    // the document.
    w.document().change(QStringLiteral("x"), [](EditorTest &t) {
        auto &q = t.source.questions[1].question;
        q.Text = "Строка один/nстрока два";
        q.AnswerMode = quizrun::Ordering;
        q.AttachFile = "A0000001.JPG";
        q.Answers.clear();
    });
    // A row reads "number. [mode] first line …", then the attachment marker and a warning sign
    // when the question has problems: here, an ordering question with no variants.
    const QString row = w.questionsList()->item(1)->text();
    QVERIFY2(row.startsWith(U("2. [порядок] Строка один …")), qPrintable(row));
    QVERIFY2(row.contains(U("[вложение]")), qPrintable(row));
    QVERIFY2(row.contains(U("⚠")), qPrintable(row));
    QVERIFY(!w.questionsList()->item(0)->text().contains(U("⚠")));
}

void EditorWindowTest::draggedRowsReorderTheQuestionsInOneStep()
{
    Fixture f;
    EditorWindow &w = f.window;
    // What a drop in the list does to its model: the first row goes behind the last.
    QVERIFY(w.questionsList()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
    // Waits until the list's reorder has reached the document, then checks it became one undo
    // step.
    QTRY_COMPARE(w.document().undoStack()->count(), 1);
    QCOMPARE(question(w, 0).Text, std::string("Второй"));
    QCOMPARE(question(w, 2).Text, std::string("Первый"));
    QVERIFY2(w.questionsList()->item(0)->text().startsWith(U("1. [один] Второй")),
             qPrintable(w.questionsList()->item(0)->text()));
    w.document().undoStack()->undo();
    QCOMPARE(question(w, 0).Text, std::string("Первый"));
    QVERIFY(w.questionsList()->item(0)->text().startsWith(U("1. [один] Первый")));
}

void EditorWindowTest::problemsListJumpsToThePlace()
{
    Fixture f;
    EditorWindow &w = f.window;
    w.document().change(QStringLiteral("x"), [](EditorTest &t) {
        // Two problems: question 3's variants 1 and 2 now have the same text, and a 300-byte
        // caption does not fit the one-byte length.
        t.source.questions[2].question.Answers[1].Text = "Да"; // the same as variant 1
        t.source.settings.OtherInfoCaption = std::string(300, 'x');
    });
    QCOMPARE(int(w.problems().size()), 2);
    QCOMPARE(w.problemsList()->count(), 2);
    for (int row = 0; row < 2; ++row) {
        const Problem p = w.problems()[static_cast<std::size_t>(row)];
        // Each jump starts on question 0 with the preview tab (index 2) showing, so the checks see
        // the jump move the view.
        w.selectQuestion(0);
        w.tabs()->setCurrentIndex(2);
        w.jumpToProblem(row);
        if (p.question < 0) {
            // A problem of the whole test opens the settings tab and focuses the field concerned;
            // a question's problem opens the questions tab on question 2, with the variants table
            // on row 1, the second same variant.
            QCOMPARE(w.tabs()->currentIndex(), 1);
            QCOMPARE(QApplication::focusWidget(), w.settingsPage()->fieldWidget("OtherInfoCaption"));
        } else {
            QCOMPARE(w.tabs()->currentIndex(), 0);
            QCOMPARE(w.currentQuestion(), 2);
            QCOMPARE(w.questionsList()->currentRow(), 2);
            QCOMPARE(w.variantsTable()->currentRow(), 1);
        }
    }
    // Activating a row of the list (Enter) jumps too.
    w.selectQuestion(0);
    // The order of the two problems is not assumed; the row holding the question's problem is
    // picked.
    const int questionRow = w.problems()[0].question >= 0 ? 0 : 1;
    emit w.problemsList()->itemActivated(w.problemsList()->item(questionRow));
    QCOMPARE(w.currentQuestion(), 2);
}

void EditorWindowTest::previewGradesAsTheRunnerDoes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QStringList>("texts");
    // Picks are keys 1 to 9, each toggling the variant of that number; an empty list confirms the
    // list as shown.
    QTest::addColumn<QList<int>>("picks"); // keys 1..9 toggling rows; keyword input types texts[picks...]
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("grade");
    const QStringList abcd = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    // Values 0, 5 and 3: picking B, worth the best 5, gives 1; picking C gives 3 / 5 = 0.6;
    // picking A, worth 0, gives 0.
    QTest::newRow("single: the best") << 0 << QList<int>{0, 5, 3} << abcd.mid(0, 3) << QList<int>{2} << QString()
                                      << U("1 из 1 (100 %) — Правильно!");
    QTest::newRow("single: a share") << 0 << QList<int>{0, 5, 3} << abcd.mid(0, 3) << QList<int>{3} << QString()
                                     << U("0,6 из 1 (60 %) — Ответ не до конца верный!");
    QTest::newRow("single: wrong") << 0 << QList<int>{0, 5, 3} << abcd.mid(0, 3) << QList<int>{1} << QString()
                                   << U("0 из 1 (0 %) — Неверно!");
    // Values 2, 2, -1 and 0 fit picked weights summed over the positive total 4: A and B give 4 /
    // 4 = 1, adding C gives 3 / 4 = 0.75, and C alone, -1, ends at 0.
    QTest::newRow("multiple: first two") << 2 << QList<int>{2, 2, -1, 0} << abcd << QList<int>{1, 2} << QString()
                                         << U("1 из 1 (100 %) — Правильно!");
    QTest::newRow("multiple: first three") << 2 << QList<int>{2, 2, -1, 0} << abcd << QList<int>{1, 2, 3} << QString()
                                           << U("0,75 из 1 (75 %) — Ответ не до конца верный!");
    QTest::newRow("multiple: a penalty only") << 2 << QList<int>{2, 2, -1, 0} << abcd << QList<int>{3} << QString()
                                              << U("0 из 1 (0 %) — Неверно!");
    // Values are the right places and the list is confirmed as shown: 1, 2, 3 is fully right,
    // while 2, 1, 3 gets 0, not a share.
    QTest::newRow("ordering: in order") << 3 << QList<int>{1, 2, 3} << abcd.mid(0, 3) << QList<int>{} << QString()
                                        << U("1 из 1 (100 %) — Правильно!");
    QTest::newRow("ordering: out of order") << 3 << QList<int>{2, 1, 3} << abcd.mid(0, 3) << QList<int>{} << QString()
                                            << U("0 из 1 (0 %) — Неверно!");
    const QStringList keywords = {U("Москв¦Moscow"), U("Петербург¦Питер"), U("Киев")};
    // Values 1, 1 and -1: "москва" meets "Москв" regardless of case and "питер" meets "Питер", so
    // 2 / 2; "Moscow" alone gives 1 / 2; naming Киев too costs 1, so (2 - 1) / 2 = 0.5.
    QTest::newRow("keywords: both") << 1 << QList<int>{1, 1, -1} << keywords << QList<int>{} << U("москва и питер")
                                    << U("1 из 1 (100 %) — Правильно!");
    QTest::newRow("keywords: half") << 1 << QList<int>{1, 1, -1} << keywords << QList<int>{} << U("Moscow")
                                    << U("0,5 из 1 (50 %) — Ответ не до конца верный!");
    QTest::newRow("keywords: a penalty") << 1 << QList<int>{1, 1, -1} << keywords << QList<int>{}
                                         << U("Москва, Питер, Киев") << U("0,5 из 1 (50 %) — Ответ не до конца верный!");
    QTest::newRow("keywords: none") << 1 << QList<int>{1, 1, -1} << keywords << QList<int>{} << U("Новгород")
                                    << U("0 из 1 (0 %) — Неверно!");
}

void EditorWindowTest::previewGradesAsTheRunnerDoes()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, picks);
    QFETCH(QString, typed);
    QFETCH(QString, grade);
    Fixture f;
    EditorWindow &w = f.window;
    w.document().change(QStringLiteral("x"), [&](EditorTest &t) {
        auto &q = t.source.questions[0].question;
        // The mode goes into the byte field and each value into the signed byte Value.
        q.AnswerMode = static_cast<std::uint8_t>(mode);
        q.Answers.clear();
        for (int i = 0; i < values.size(); ++i) {
            quizrun::Variant v;
            v.Value = static_cast<std::int8_t>(values[i]);
            v.Text = texts[i].toStdString();
            // Variants get the marker for no attachment, so the preview has no files to look for.
            v.AttachFile = std::string(quizrun::kNoAttachment);
            q.Answers.push_back(v);
        }
    });
    w.selectQuestion(0);
    w.tabs()->setCurrentIndex(2);
    PreviewPage *preview = w.previewPage();
    // The form only takes key events once the window is shown on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    quizrun::AnswersForm *form = preview->answersForm();
    if (mode == 1) {
        // The keyword answer is typed into the form's memo, found by its object name, and
        // confirmed with Ctrl+Return.
        auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("mmInputAnswer"));
        QVERIFY(memo);
        typeText(memo, typed);
        QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
    } else {
        QWidget *list = form->answersList();
        for (int pick : picks)
            QTest::keyClick(list, static_cast<Qt::Key>(Qt::Key_0 + pick));
        if (mode == 3) {
            // Confirming the order as shown (OK is enabled from the start in ordering).
            QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        } else {
            QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        }
    }
    // A grade exists only once an answer has been confirmed.
    QVERIFY(preview->lastGrade().has_value());
    // Only the end of the label is compared with the expected grade.
    QVERIFY2(preview->gradeLabel()->text().endsWith(grade), qPrintable(preview->gradeLabel()->text()));
}

void EditorWindowTest::buildRunsOnAWorkerAndReports()
{
    Fixture f;
    EditorWindow &w = f.window;
    QTemporaryDir out;
    // buildFinished carries success first and a message second, as read below.
    QSignalSpy finished(&w, &EditorWindow::buildFinished);
    QVERIFY(w.startBuild(out.path() + QStringLiteral("/test.bin"), std::nullopt));
    QVERIFY(w.isBuilding());
    // While a build runs, a second start is refused rather than queued.
    QVERIFY(!w.startBuild(out.path() + QStringLiteral("/other.bin"), std::nullopt)); // one at a time
    // The build runs on a worker, so the test waits for the signal, up to 30 seconds.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!w.isBuilding());
    auto ins = quizpack::inspectPackage((out.path() + QStringLiteral("/test.bin")).toStdString());
    QVERIFY(ins);
    QCOMPARE(int(ins->source.questions.size()), 3);
    QCOMPARE(quizrun::cp1251ToUtf8(ins->source.questions[1].question.Text), std::string("Второй"));

    // A refusal comes back as a failure with a message, and the window takes the next build.
    finished.clear();
    // The refused build shows a message box; the timer answers it with OK so the test is not held
    // up by it.
    answerNextBox(QMessageBox::Ok);
    QVERIFY(w.startBuild(out.path(), std::nullopt)); // a folder
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!finished.at(0).at(1).toString().isEmpty());
    // A failed build removes its build folder from the work folder as well.
    QVERIFY(!QFileInfo::exists(w.workFolder() + QStringLiteral("/build")));
}

void EditorWindowTest::autosaveIsOfferedBackAfterACrash()
{
    QTemporaryDir folder;
    EditorTest crashed;
    {
        // The first window lives in its own scope, as the session that ends.
        EditorWindow w;
        w.setAutosave(folder.path(), 3600000);
        w.document().change(QStringLiteral("x"), [](EditorTest &t) { t.source.questions[0].question.Text = "Несохранённый ≠"; });
        // Writes the autosave at once instead of waiting for the one-hour timer.
        w.autosaveNow();
        crashed = w.document().test();
        // A crash leaves the file of a process that no longer runs: renamed here to a dead one.
        QVERIFY(QFile::rename(w.autosaveFile(), folder.path() + QStringLiteral("/autosave-999999999.json")));
        QFile::rename(w.autosaveFile() + QStringLiteral(".from"),
                      folder.path() + QStringLiteral("/autosave-999999999.json.from"));
        w.document().markSaved();
    }
    EditorWindow w;
    w.setAutosave(folder.path(), 3600000);
    // The next message box, the recovery question, is answered Yes.
    answerNextBox(QMessageBox::Yes);
    QVERIFY(w.offerRecovery());
    // The recovered test equals the lost one and counts as modified, while the file it came from
    // is removed.
    QVERIFY(w.document().test() == crashed);
    QVERIFY(w.document().isModified()); // not saved anywhere yet
    QVERIFY(!QFileInfo::exists(folder.path() + QStringLiteral("/autosave-999999999.json")));
    // Declined, it is removed and not offered again.
    {
        EditorWindow other;
        other.setAutosave(folder.path(), 3600000);
        // Another window on the same folder is offered nothing, since only the running window's
        // own file is left there.
        QVERIFY(!other.offerRecovery()); // the running window's own file is not offered
    }
    w.document().markSaved();
}

void EditorWindowTest::accessibleNames()
{
    Fixture f;
    EditorWindow &w = f.window;
    QCOMPARE(w.questionsList()->accessibleName(), U("Вопросы"));
    QCOMPARE(w.questionText()->accessibleName(), U("Текст вопроса"));
    QCOMPARE(w.modeBox()->accessibleName(), U("Режим ответа"));
    QCOMPARE(w.variantsTable()->accessibleName(), U("Варианты ответа"));
    QStringList actions;
    for (QAction *a : w.findChildren<QAction *>())
        actions << a->text().remove(QLatin1Char('&'));
    for (const char *name : {"Добавить вопрос", "Удалить вопрос", "Сохранить", "Собрать тест…"})
        QVERIFY2(actions.contains(U(name)), name);
    // Every control a teacher reaches by Tab has a name a screen reader can say.
    for (QWidget *control : w.findChildren<QWidget *>()) {
        // Skipped: widgets that never take focus, widgets hidden in the window and the direct
        // children of a tab widget.
        if (!control->focusPolicy() || !control->isVisibleTo(&w) || qobject_cast<QTabWidget *>(control->parentWidget()))
            continue;
        if (qobject_cast<QPushButton *>(control) || qobject_cast<QCheckBox *>(control))
            continue; // named by their texts
        // Spin boxes, combo boxes, line edits and text editors need a name of their own, except
        // the line edit inside a spin box and any child of a combo box, which belong to their
        // owner.
        if (control->inherits("QAbstractSpinBox") || qobject_cast<QComboBox *>(control) ||
            qobject_cast<QLineEdit *>(control) || qobject_cast<QPlainTextEdit *>(control))
            if (!qobject_cast<QLineEdit *>(control) || !control->parentWidget()->inherits("QAbstractSpinBox"))
                if (!control->parentWidget()->inherits("QComboBox"))
                    QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
    }
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot as a test; the
// moc include supplies the code Q_OBJECT needs in a .cpp file.
QTEST_MAIN(EditorWindowTest)
#include "editor_window_test.moc"
