/*
 * Drives AnswersForm through Qt Test with mouse, keyboard, wheel and accessibility queries, and
 * checks grades, answer text, the OK state, focus, scrolling and layout for question modes 0 to 3.
 * Each test builds a Shown fixture, which seeds the form's random engine with 7, sets font size
 * 12, sizes, fills and shows the form, and waits until it is exposed. The fixture's helpers find
 * the form's children by object name. modes and accessibilityTree run once per row of their _data
 * tables. AnswersForm::answered is counted with QSignalSpy to tell when an answer has been
 * confirmed.
 */
#include "../accessibility_tree.h"
#include "answer_list.h"
#include "answer_row.h"
#include "answers_form.h"
#include "test_data.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace quizrun;
using quizrun::testing::variants;

namespace {

// Types text key by key, Cyrillic too (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget *to, const QString &text)
{
    // Each character goes out as a press and a release with Key_unknown and the character as the
    // event text, so the receiving widget inserts it from the text alone.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &release);
    }
}

// Fixture that owns the form together with an mt19937 engine seeded with 7, so shuffled orders
// repeat from run to run.
struct Shown
{
    AnswersForm form;
    std::mt19937 engine{7};

    Shown(const std::vector<Variant> &rows, std::uint8_t mode, bool shuffle = false, QSize size = {420, 300})
    {
        // The engine is set before showAnswers, so a shuffle already draws from it.
        form.setRandomEngine(&engine);
        form.setAnswerFontSize(12);
        form.resize(size);
        form.showAnswers(rows, mode, shuffle);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseMove(form.windowHandle(), QPoint(1, 1));
    }
    AnswerList *list() const { return form.answersList(); }
    QPlainTextEdit *memo() const { return form.findChild<QPlainTextEdit *>(QStringLiteral("mmInputAnswer")); }
    QPushButton *ok() const { return form.findChild<QPushButton *>(QStringLiteral("btnOk")); }
    QString hint() const { return form.findChild<QLabel *>(QStringLiteral("lbHint"))->text(); }
    void clickRow(int position)
    {
        AnswerRow *r = list()->row(position);
        // Clicks at the row's centre, mapped into form coordinates and sent through the form's
        // window, so the event passes down the real widget hierarchy.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, r->mapTo(&form, r->rect().center()));
    }
    void ctrlEnter(QWidget *to) { QTest::keyClick(to, Qt::Key_Return, Qt::ControlModifier); }
};

} // namespace

class AnswersFormTest : public QObject
{
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void singleChoiceByMouse();
    void singleChoiceByKeys();
    void longListFromTheKeyboard();
    void multipleChoiceByKeys();
    void orderingByKeysAndMouse();
    void keywordInput();
    void shuffle();
    void scrolling();
    void fontSize();
    void onTheBlackMainWindow();
    void accessibilityTree_data();
    void accessibilityTree();
};

void AnswersFormTest::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<bool>("typed");
    // Columns: the mode byte, the expected instruction, whether OK starts enabled, and whether the
    // typed field replaces the list; OK starts enabled only for keywords and ordering.
    QTest::newRow("single") << 0
                            << QStringLiteral("Укажите единственно правильный ответ, щелкнув по нему мышью, а затем "
                                              "нажмите кнопку \"ОК\"")
                            << false << false;
    QTest::newRow("keywords") << 1
                              << QStringLiteral("Введите ответ в поле ввода с клавиатуры. Затем нажмите \"ОК\" или "
                                                "[CTRL+ENTER]")
                              << true << true;
    QTest::newRow("multiple") << 2
                              << QStringLiteral("Выделите нужные ответы, щелкнув по ним мышью. Затем нажмите кнопку "
                                                "\"ОК\"")
                              << false << false;
    QTest::newRow("ordering") << 3
                              << QStringLiteral("Измените порядок следования ответов, перетаскивая их мышью. Затем "
                                                "нажмите \"ОК\"")
                              << true << false;
}

void AnswersFormTest::modes()
{
    QFETCH(int, mode);
    QFETCH(QString, hint);
    QFETCH(bool, okEnabled);
    QFETCH(bool, typed);
    Shown s(variants({{1, "A"}, {2, "B"}, {3, "C"}}), std::uint8_t(mode));
    QCOMPARE(s.hint(), hint);
    QCOMPARE(s.form.isOkEnabled(), okEnabled);
    QCOMPARE(s.memo()->isVisible(), typed);
    QCOMPARE(s.list()->isVisible(), !typed);
    // In the typed mode the list stays empty; the list modes show all three rows.
    QCOMPARE(s.list()->count(), typed ? 0 : 3);
    // the answer input has the focus once the form is shown
    QTRY_VERIFY(typed ? s.memo()->hasFocus() : s.list()->hasFocus());
    // Typed input reports a fixed content height of 100; the list modes report the list's own
    // content height.
    QCOMPARE(s.form.contentHeight(), typed ? 100 : s.list()->contentHeight());
    // the band holds the whole instruction
    QVERIFY(s.form.controlHeight() >= 49);
    auto *label = s.form.findChild<QLabel *>(QStringLiteral("lbHint"));
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    // the keys of the mode, whole, in a line of their own under the band and inside the form
    auto *keys = s.form.findChild<QLabel *>(QStringLiteral("lbKeys"));
    QVERIFY(keys && keys->isVisible());
    QCOMPARE(keys->text(), keyHintOf(*questionModeOf(std::uint8_t(mode))));
    QVERIFY(keys->text().contains(QStringLiteral("Ctrl+Enter")) && keys->text().contains(QStringLiteral("F1")));
    QVERIFY(keys->height() >= keys->heightForWidth(keys->width()));
    const QRect band = s.form.findChild<QWidget *>(QStringLiteral("shpHint"))->geometry();
    // The keys label must start at or below the band's bottom edge and end inside the form.
    QVERIFY(keys->geometry().top() >= band.bottom());
    QVERIFY(keys->mapTo(&s.form, QPoint(0, keys->height())).y() <= s.form.height());
    // a mode byte above 3 leaves mode, instruction and OK as they were and grades 0
    s.form.showAnswers(variants({{1, "X"}}), 9, false);
    QCOMPARE(s.hint(), hint);
    QCOMPARE(s.form.isOkEnabled(), okEnabled);
    QCOMPARE(s.form.grade(), Grade(0));
}

void AnswersFormTest::singleChoiceByMouse()
{
    // Values 0, 5 and 3; the grades asserted in this and the next test fit the chosen value
    // divided by the largest, so B gives 5/5 = 1 and C gives 3/5 = 0.6.
    Shown s(variants({{0, "A"}, {5, "B"}, {3, "C"}}), 0);
    QSignalSpy answered(&s.form, &AnswersForm::answered);
    s.ctrlEnter(s.list()); // OK is disabled: nothing happens
    QCOMPARE(answered.count(), 0);
    // Clicking C enables OK; clicking B then replaces that choice, so the grade and text reflect B
    // alone.
    s.clickRow(2);
    QVERIFY(s.form.isOkEnabled());
    s.clickRow(1);
    QCOMPARE(s.form.grade(), Grade(1));
    // Each chosen row appears as " - [text]"; multipleChoiceByKeys shows several rows joined by
    // CRLF.
    QCOMPARE(s.form.answerText(), std::string(" - [B]"));
    QTest::mouseClick(s.ok(), Qt::LeftButton);
    QCOMPARE(answered.count(), 1);
    // a second OK or Ctrl+Enter after the answer changes nothing
    QTest::mouseClick(s.ok(), Qt::LeftButton);
    s.ctrlEnter(s.list());
    QCOMPARE(answered.count(), 1);
    // the next question re-arms it
    s.form.showAnswers(variants({{1, "A"}}), 0, false);
    QVERIFY(!s.form.isOkEnabled());
    s.clickRow(0);
    s.form.endAnswering(); // the wait ended otherwise (a time-out)
    QTest::mouseClick(s.ok(), Qt::LeftButton);
    QCOMPARE(answered.count(), 1);
}

void AnswersFormTest::singleChoiceByKeys()
{
    Shown s(variants({{0, "A"}, {5, "B"}, {3, "C"}}), 0);
    QSignalSpy answered(&s.form, &AnswersForm::answered);
    QTRY_VERIFY(s.list()->hasFocus());
    // The digit 3 checks the third row (3/5 = 0.6) and makes it current, so Up then Space checks
    // B, and in single choice that unchecks C.
    QTest::keyClick(s.list(), Qt::Key_3);
    QVERIFY(s.form.isOkEnabled());
    QCOMPARE(s.form.grade(), Grade(0.6L));
    QTest::keyClick(s.list(), Qt::Key_Up);
    QTest::keyClick(s.list(), Qt::Key_Space);
    QVERIFY(!s.list()->row(2)->isSelected());
    QCOMPARE(s.form.grade(), Grade(1));
    s.ctrlEnter(s.list());
    QCOMPARE(answered.count(), 1);
    // the next question shown in the visible form takes the focus again, at the first row
    s.ok()->setFocus();
    s.form.showAnswers(variants({{1, "X"}, {2, "Y"}}), 0, false);
    QVERIFY(s.list()->hasFocus());
    QCOMPARE(s.list()->currentRow(), 0);
}

// Thirty rows: the digits reach 1-9; Home, End, PgUp and PgDn reach the rest, the row with the
// focus is scrolled into view, and Tab never parks the focus on OK (which shows no focus).
void AnswersFormTest::longListFromTheKeyboard()
{
    // Only the last row has a nonzero value, so a grade of 1 after End and Space proves that End
    // reached row 29.
    std::vector<Variant> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back(quizrun::testing::variant(i == 30 ? 1 : 0, ("Вариант " + std::to_string(i)).c_str()));
    Shown s(rows, 0);
    QSignalSpy answered(&s.form, &AnswersForm::answered);
    QTRY_VERIFY(s.list()->hasFocus());
    // Tab must leave the focus off OK; the keys below go to whatever widget then holds the focus,
    // or to the list if none does.
    QTest::keyClick(s.list(), Qt::Key_Tab);
    QVERIFY(!s.ok()->hasFocus());
    QCOMPARE(s.ok()->focusPolicy(), Qt::NoFocus);
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : s.list();
    // A row is in view when its whole rectangle, in list coordinates, lies inside the list's rect.
    const auto inView = [&](int position) {
        AnswerRow *r = s.list()->row(position);
        const QRect shown(r->mapTo(s.list(), QPoint(0, 0)), r->size());
        return s.list()->rect().contains(shown);
    };
    QTest::keyClick(focus, Qt::Key_End);
    QCOMPARE(s.list()->currentRow(), 29);
    QVERIFY(inView(29));
    QTest::keyClick(focus, Qt::Key_Space);
    QCOMPARE(s.form.grade(), Grade(1));
    QTest::keyClick(focus, Qt::Key_Home);
    QCOMPARE(s.list()->currentRow(), 0);
    QVERIFY(inView(0));
    // A page depends on the row height and the form size, so only bounds are checked: past row 1
    // and short of the last row.
    QTest::keyClick(focus, Qt::Key_PageDown);
    const int page = s.list()->currentRow();
    QVERIFY2(page > 1 && page < 29, qPrintable(QString::number(page)));
    QVERIFY(inView(page));
    QTest::keyClick(focus, Qt::Key_PageDown);
    const int second = s.list()->currentRow();
    QVERIFY(second > page && inView(second));
    QTest::keyClick(focus, Qt::Key_PageUp);
    QVERIFY(s.list()->currentRow() < second && inView(s.list()->currentRow()));
    s.ctrlEnter(focus);
    QCOMPARE(answered.count(), 1);
}

void AnswersFormTest::multipleChoiceByKeys()
{
    // Values 2, 2, -1, 0. The first 1 checks A and the second unchecks it, so nothing is checked
    // and OK is off; then 2 checks B, Down moves to C and Space checks C as well.
    Shown s(variants({{2, "A"}, {2, "B"}, {-1, "C"}, {0, "D"}}), 2);
    QSignalSpy answered(&s.form, &AnswersForm::answered);
    QTRY_VERIFY(s.list()->hasFocus());
    QWidget *focus = s.list();
    QTest::keyClick(focus, Qt::Key_1);
    QVERIFY(s.form.isOkEnabled());
    QTest::keyClick(focus, Qt::Key_1); // unselects the only selected row: OK disabled again
    QVERIFY(!s.form.isOkEnabled());
    QTest::keyClick(focus, Qt::Key_2);
    QTest::keyClick(focus, Qt::Key_Down);
    QTest::keyClick(focus, Qt::Key_Space);
    // 0.25 equals the checked values 2 − 1 over the positive total 2 + 2.
    QCOMPARE(s.form.grade(), Grade(0.25L));
    QCOMPARE(s.form.answerText(), std::string(" - [B]\r\n - [C]"));
    // Ctrl with the keypad Enter confirms the same way Ctrl+Return does.
    QTest::keyClick(focus, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(answered.count(), 1);
}

void AnswersFormTest::orderingByKeysAndMouse()
{
    // The stored order A, B, C with values 1, 2, 3 grades 1 before any move; Ctrl+Down moves A
    // below B, giving B, A, C and grade 0.
    Shown s(variants({{1, "A"}, {2, "B"}, {3, "C"}}), 3);
    QSignalSpy answered(&s.form, &AnswersForm::answered);
    QCOMPARE(s.form.grade(), Grade(1));
    QTest::keyClick(s.list(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(s.form.grade(), Grade(0));
    // drag the row now on top (B) below A
    QWindow *window = s.form.windowHandle();
    // Row centres in form coordinates; press, move and release go to the window, so the drag runs
    // through the widgets' own mouse handling.
    auto centre = [&](int p) { return s.list()->row(p)->mapTo(&s.form, s.list()->row(p)->rect().center()); };
    QTest::mousePress(window, Qt::LeftButton, {}, centre(0));
    QTest::mouseMove(window, centre(1));
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre(1));
    QCOMPARE(s.form.grade(), Grade(1));
    QCOMPARE(s.form.answerText(), std::string(" - [A]\r\n - [B]\r\n - [C]"));
    s.ctrlEnter(s.list());
    QCOMPARE(answered.count(), 1);
}

void AnswersFormTest::keywordInput()
{
    // Rows hold Windows-1251 text; the first two keyword rows get more text after the byte '\xA6',
    // and the third row has value -1.
    const std::string bar(1, '\xA6');
    std::vector<Variant> keywords = variants({{1, "Москв"}, {1, "Петербург"}, {-1, "Киев"}});
    keywords[0].Text += bar + "Moscow";
    keywords[1].Text += bar + cp1251Text("Питер");
    Shown s(keywords, 1);
    QSignalSpy answered(&s.form, &AnswersForm::answered);
    QTRY_VERIFY(s.memo()->hasFocus());
    QCOMPARE(s.memo()->toPlainText(), QString());
    QCOMPARE(s.form.answerText(), std::string("[]"));
    typeText(s.memo(), QStringLiteral("москва и"));
    QTest::keyClick(s.memo(), Qt::Key_Return); // a plain Enter breaks the line
    typeText(s.memo(), QStringLiteral(" питер"));
    QCOMPARE(s.memo()->toPlainText(), QStringLiteral("москва и\n питер"));
    // Both positive keywords are found in the lower-case text, so the grade is 1; answerText wraps
    // the typed text in brackets, in Windows-1251 with CRLF line breaks.
    QCOMPARE(s.form.grade(), Grade(1));
    QCOMPARE(s.form.answerText(), "[" + cp1251Text("москва и\r\n питер") + "]");
    s.ctrlEnter(s.memo());
    QCOMPARE(answered.count(), 1);
    QCOMPARE(s.memo()->toPlainText(), QStringLiteral("москва и\n питер")); // Ctrl+Enter adds no break
    // a keyword at the start of the second line follows a line break, not a space
    s.memo()->setPlainText(QStringLiteral("Moscow\nПитер"));
    QCOMPARE(s.form.grade(), Grade(0.5L));
    // characters Windows-1251 cannot hold match nothing but spoil nothing
    s.memo()->setPlainText(QStringLiteral("Moscow ☃ Киев"));
    // 0 fits Moscow (value 1) and Киев (value -1) cancelling each other, while the snowman adds
    // nothing.
    QCOMPARE(s.form.grade(), Grade(0));
    // an empty answer can be confirmed
    s.form.showAnswers(keywords, 1, false);
    QCOMPARE(s.memo()->toPlainText(), QString());
    s.ctrlEnter(s.memo());
    // The count reaches 2 because the earlier Ctrl+Enter already counted one.
    QCOMPARE(answered.count(), 2);
}

void AnswersFormTest::shuffle()
{
    const auto three = variants({{1, "A"}, {2, "B"}, {3, "C"}});
    Shown s(three, 0, false);
    auto shown = [&] {
        QString order;
        for (int p = 0; p < s.list()->count(); ++p)
            order += s.list()->row(p)->text();
        return order;
    };
    // Without shuffling the rows keep the stored order ABC.
    QCOMPARE(shown(), QStringLiteral("ABC"));
    std::set<QString> seen;
    // The engine is seeded, so these 200 shuffles of three rows give the same results on every run
    // and must reach all 3! = 6 orders.
    for (int i = 0; i < 200; ++i) {
        s.form.showAnswers(three, 0, true);
        seen.insert(shown());
    }
    // every order appears, the stored one included
    QCOMPARE(seen.size(), std::size_t(6));
    // A single row has only one possible order.
    s.form.showAnswers(variants({{1, "A"}}), 0, true);
    QCOMPARE(shown(), QStringLiteral("A"));
}

void AnswersFormTest::scrolling()
{
    std::vector<Variant> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(quizrun::testing::variant(i, "Вариант ответа"));
    Shown s(many, 0, false, {420, 300});
    QScrollBar *bar = s.form.findChild<QScrollBar *>(QStringLiteral("scbVert"));
    QVERIFY(s.form.isScrollEnabled());
    const int viewport = s.list()->height();
    // The page step is the visible share of the content in percent; for example, a 200-pixel list
    // over 600 pixels of content gives 100 × 200 / 600 = 33.
    QCOMPARE(bar->pageStep(), 100 * viewport / s.form.contentHeight());
    // Down to the last row keeps it in view
    QTRY_VERIFY(s.list()->hasFocus());
    for (int i = 0; i < 29; ++i)
        QTest::keyClick(s.list(), Qt::Key_Down);
    auto inView = [&](int p) {
        // Row geometry is relative to the content widget, whose y goes negative as it scrolls, so
        // adding that y gives the row's place in the list viewport.
        const QRect r = s.list()->row(p)->geometry().translated(0, s.list()->content()->y());
        return r.top() >= 0 && r.bottom() < viewport;
    };
    QVERIFY(inView(29));
    QVERIFY(s.form.scrollPosition() > 0);
    // The 9 key checks the ninth row (value 8, grade 8/29) and scrolls it back into view.
    QTest::keyClick(s.list(), Qt::Key_9);
    QVERIFY(inView(8));
    QCOMPARE(s.form.grade(), Grade(8) / Grade(29));
    // the wheel scrolls by 10, never past the end
    s.form.setScrollPosition(0);
    // A vertical delta of −120 is one wheel notch toward the end of the content.
    QWheelEvent wheel(QPointF(100, 100), s.form.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s.form, &wheel);
    QCOMPARE(s.form.scrollPosition(), 10);
    // The position is a percentage of the content height, rounded: 900 pixels of content at
    // position 10 give y = −(9000 + 50) / 100 = −90.
    QCOMPARE(s.list()->content()->y(), -(s.form.contentHeight() * 10 + 50) / 100);
    // short content: page 100, the bar disabled and the content at the top
    s.form.showAnswers(variants({{1, "A"}}), 0, false);
    QVERIFY(!s.form.isScrollEnabled());
    QCOMPARE(s.list()->content()->y(), 0);
}

void AnswersFormTest::fontSize()
{
    Shown s(variants({{1, "Ответ"}}), 0);
    const int small = s.list()->row(0)->height();
    // After the change to 28 points the answers are shown again; the row is then taller, and both
    // the list font and the typed field report 28.
    s.form.setAnswerFontSize(28);
    s.form.showAnswers(variants({{1, "Ответ"}}), 0, false);
    QVERIFY(s.list()->row(0)->height() > small);
    QCOMPARE(s.list()->rowFont().pointSize(), 28);
    QCOMPARE(s.memo()->font().pointSize(), 28);
}

// The run places the form on its black main window: the form keeps its light look, and the
// typed answer field lies 10 pixels inside the form on both sides.
void AnswersFormTest::onTheBlackMainWindow()
{
    QWidget main;
    QPalette black = main.palette();
    black.setColor(QPalette::Window, Qt::black);
    main.setPalette(black);
    main.resize(800, 600);
    // Here the form is a child widget of the black window, not a top-level window; its window
    // title still holds the caption text.
    auto *form = new AnswersForm(&main);
    form->setGeometry(300, 100, 400, 300);
    form->showAnswers(variants({{1, "A"}}), 1, false);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(form->autoFillBackground());
    QCOMPARE(form->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    auto *ok = form->findChild<QPushButton *>(QStringLiteral("btnOk"));
    QCOMPARE(ok->palette().color(QPalette::ButtonText), QApplication::palette().color(QPalette::ButtonText));
    auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("mmInputAnswer"));
    // Inside the client area, below the caption "Ответы".
    QCOMPARE(form->windowTitle(), QStringLiteral("Ответы"));
    // The client area starts below the frame border and the caption strip.
    QCOMPARE(form->clientArea()->y(), CaptionedWindow::kBorder + CaptionedWindow::kCaption);
    const QRect inForm(memo->mapTo(form->clientArea(), QPoint(0, 0)), memo->size());
    QCOMPARE(inForm.left(), 10);
    // QRect::right is the last pixel column, so width − 1 − right is the gap left on the right
    // edge.
    QCOMPARE(form->clientArea()->width() - 1 - inForm.right(), 10);
}

void AnswersFormTest::accessibilityTree_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("role");
    QTest::newRow("single choice") << 0 << int(QAccessible::RadioButton);
    QTest::newRow("keyword input") << 1 << int(QAccessible::EditableText);
    QTest::newRow("multiple choice") << 2 << int(QAccessible::CheckBox);
    QTest::newRow("ordering") << 3 << int(QAccessible::ListItem);
}

// What a screen reader reads: every shown control is named; the rows carry their text, their
// place and their state, and a key that chooses a row changes the state it reports.
void AnswersFormTest::accessibilityTree()
{
    QFETCH(int, mode);
    QFETCH(int, role);
    // Records the accessibility events raised while the test runs; log.has asks whether one of a
    // given type reached a given object.
    quizrun::testing::AccessibleEventLog log;
    Shown s(variants({{1, "Меркурий"}, {0, "Марс\nкрасная планета"}, {0, "Венера"}}), std::uint8_t(mode));
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    // Every shown control must have both a name and a description; a failure lists the controls
    // that lack them.
    for (QAccessible::Text what : {QAccessible::Name, QAccessible::Description}) {
        const QStringList unnamed = quizrun::testing::unnamedControls(&s.form, what);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    }
    // Keyword input shows only the typed field, so that field is checked alone and the test ends.
    if (mode == 1) {
        QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(s.memo());
        QCOMPARE(int(memo->role()), role);
        QVERIFY(!memo->text(QAccessible::Description).isEmpty());
        return;
    }
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(s.list());
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 3);
    QAccessibleInterface *mars = list->child(1);
    QVERIFY(mars);
    QCOMPARE(mars->object(), s.list()->row(1));
    QCOMPARE(int(mars->role()), role);
    QCOMPARE(list->indexOfChild(mars), 1);
    QCOMPARE(mars->parent()->object(), s.list());
    // The row name joins its place, the count and its text, with the text's line break turned into
    // a space.
    QCOMPARE(mars->text(QAccessible::Name), QStringLiteral("Ответ 2 из 3: Марс красная планета"));
    QVERIFY(mars->text(QAccessible::Description).startsWith(QStringLiteral("Вариант 2 из 3")));
    QVERIFY(!mars->state().checked);
    // Ordering rows are not checkable; the rows of the other modes are.
    QCOMPARE(bool(mars->state().checkable), mode != 3);

    QTRY_VERIFY(s.list()->hasFocus());
    // Down moves the focus to Марс, which must raise a Focus event and become the list's focused
    // child.
    QTest::keyClick(s.list(), Qt::Key_Down);
    QVERIFY(log.has(s.list()->row(1), QAccessible::Focus));
    QCOMPARE(list->focusChild()->object(), s.list()->row(1));
    QVERIFY(mars->state().focused);
    log.clear();
    if (mode == 3) {
        // Ctrl+Down moves the focused row one place: both moved rows are named by their new places
        QTest::keyClick(s.list(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(mars->text(QAccessible::Name), QStringLiteral("Ответ 3 из 3: Марс красная планета"));
        QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("Ответ 2 из 3: Венера"));
        QVERIFY(log.has(s.list()->row(2), QAccessible::NameChanged));
        QVERIFY(log.has(s.list()->row(1), QAccessible::NameChanged));
        return;
    }
    // Space checks Марс: its name gains ", выбран" and a StateChanged event is raised.
    QTest::keyClick(s.list(), Qt::Key_Space);
    QVERIFY(mars->state().checked);
    QCOMPARE(mars->text(QAccessible::Name), QStringLiteral("Ответ 2 из 3: Марс красная планета, выбран"));
    QVERIFY(log.has(s.list()->row(1), QAccessible::StateChanged));
    // a digit checks another row; in single choice the row left is announced as unchecked
    log.clear();
    QTest::keyClick(s.list(), Qt::Key_1);
    QVERIFY(list->child(0)->state().checked);
    QVERIFY(log.has(s.list()->row(0), QAccessible::StateChanged));
    // Multiple choice keeps Марс checked alongside Меркурий; single choice unchecks it and
    // announces that change with a StateChanged event.
    QCOMPARE(bool(mars->state().checked), mode == 2);
    QCOMPARE(log.has(s.list()->row(1), QAccessible::StateChanged), mode == 0);
}

QTEST_MAIN(AnswersFormTest)
#include "answers_form_test.moc"
