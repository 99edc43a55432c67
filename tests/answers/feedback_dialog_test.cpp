/*
 * Tests the dialog that reports how an answer was judged. Each case calls fill() with variants, a
 * countdown in seconds, an answer mode and a grade, then reads the dialog's icons, texts, answer
 * rows and sizes. fill() may be called again on the same dialog, and later calls must override
 * what earlier ones set. Modes 0 and 2 list answer rows, mode 1 shows keywords and mode 3 shows an
 * order. Countdown and key cases open the dialog and wait for it to close.
 */
#include "answer_list.h"
#include "answer_row.h"
#include "feedback_dialog.h"
#include "test_data.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using namespace quizrun;
using quizrun::testing::variants;

namespace {

// Collects the row texts in list order, so a comparison checks the order as well as the contents.
QStringList rowTexts(const FeedbackDialog &dialog)
{
    QStringList texts;
    for (int p = 0; p < dialog.answersList()->count(); ++p)
        texts << dialog.answersList()->row(p)->text();
    return texts;
}

// Checks isHidden rather than isVisible because judgements() never shows the dialog, and isVisible
// is false for every child of an unshown window.
bool visibleIcon(const FeedbackDialog &dialog, const char *name)
{
    return !dialog.findChild<QLabel *>(QString::fromLatin1(name))->isHidden();
}

} // namespace

class FeedbackDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void judgements_data();
    void judgements();
    void rightAnswer_data();
    void rightAnswer();
    void keywords();
    void viewportAndScrollBar();
    void countdownCloses();
    void keysClose_data();
    void keysClose();
    void keysScrollToTheLastRightAnswer();
};

// The nearly-right row shows that only a grade of exactly 1.0 counts as right; 0.9999999 already
// gets the warning icon and the shown answer.
void FeedbackDialogTest::judgements_data()
{
    QTest::addColumn<double>("grade");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("answerShown");
    QTest::newRow("right") << 1.0 << QStringLiteral("imgOk") << QStringLiteral("Правильно!") << false;
    QTest::newRow("partly") << 0.5 << QStringLiteral("imgWarning") << QStringLiteral("Ответ не до конца верный!")
                            << true;
    QTest::newRow("nearly right") << 0.9999999 << QStringLiteral("imgWarning")
                                  << QStringLiteral("Ответ не до конца верный!") << true;
    QTest::newRow("wrong") << 0.0 << QStringLiteral("imgError") << QStringLiteral("Неверно!") << true;
}

void FeedbackDialogTest::judgements()
{
    QFETCH(double, grade);
    QFETCH(QString, icon);
    QFETCH(QString, heading);
    QFETCH(bool, answerShown);
    FeedbackDialog dialog;
    // the dialog is reused: every show starts afresh
    dialog.fill(variants({{0, "A"}, {5, "B"}}), 0, 0, 0.25L);
    dialog.fill(variants({{0, "A"}, {5, "B"}}), 0, 0, grade);
    // Exactly one of the three icons may be unhidden: the one named in the row.
    for (const char *name : {"imgOk", "imgWarning", "imgError"})
        QCOMPARE(visibleIcon(dialog, name), icon == QLatin1String(name));
    QCOMPARE(dialog.heading(), heading);
    QCOMPARE(dialog.isAnswerShown(), answerShown);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Ответ на вопрос"));
    // Only the width is fixed; the height depends on whether the right answer is shown.
    QCOMPARE(dialog.width(), 404);
    if (!answerShown) {
        QCOMPARE(dialog.description(), QStringLiteral("Вы верно ответили на вопрос!"));
        QCOMPARE(dialog.height(), 94);
    } else {
        // In mode 0 only the best variant is shown: B, with value 5 against A's 0.
        QCOMPARE(rowTexts(dialog), QStringList{QStringLiteral("B")});
        // For example, a 300-pixel viewport gives 48 + 300 + 33 + 16 = 397, the height checked in
        // viewportAndScrollBar().
        QCOMPARE(dialog.height(), 48 + dialog.viewportHeight() + 33 + 16);
    }
    QCOMPARE(dialog.autoCloseText(), QStringLiteral("Для продолжения нажмите \"Закрыть\""));
}

void FeedbackDialogTest::rightAnswer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("description");
    const QString one = QStringLiteral("Ниже приведен правильный ответ");
    const QString all = QStringLiteral("Ниже перечислены все правильные варианты");
    const QString order = QStringLiteral("Правильный порядок следования приведен ниже");
    // Mode 0 shows the first variant with the highest value, even when that value is 0. Mode 2
    // lists every variant valued above 0. Mode 3 sorts by ascending value, and ties keep their
    // place: {3, 1, 2, 1} gives B, D, C, A.
    QTest::newRow("single, equal best") << 0 << QList<int>{0, 3, 3} << QStringList{QStringLiteral("B")} << one;
    QTest::newRow("single, none above 0") << 0 << QList<int>{0, 0, -1} << QStringList{QStringLiteral("A")} << one;
    QTest::newRow("multiple, one right") << 2 << QList<int>{0, 2, -1} << QStringList{QStringLiteral("B")} << one;
    QTest::newRow("multiple, two right") << 2 << QList<int>{1, 0, 2} << QStringList{QStringLiteral("A"), QStringLiteral("C")}
                                         << all;
    QTest::newRow("multiple, none right") << 2 << QList<int>{0, -1} << QStringList{} << all;
    QTest::newRow("ordering") << 3 << QList<int>{3, 1, 2, 1}
                              << QStringList{QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("C"),
                                             QStringLiteral("A")}
                              << order;
}

void FeedbackDialogTest::rightAnswer()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, rows);
    QFETCH(QString, description);
    std::vector<Variant> list;
    const char *names[] = {"A", "B", "C", "D"};
    // names holds four letters, so a data row may carry at most four values.
    for (qsizetype i = 0; i < values.size(); ++i)
        list.push_back(quizrun::testing::variant(values[i], names[i]));
    FeedbackDialog dialog;
    dialog.fill(list, 0, std::uint8_t(mode), 0);
    QCOMPARE(rowTexts(dialog), rows);
    QCOMPARE(dialog.description(), description);
    QVERIFY(!dialog.isKeywordView());
    // The rows in the feedback view are shown only and cannot be interacted with.
    QVERIFY(dialog.answersList()->isDisplayOnly());
}

void FeedbackDialogTest::keywords()
{
    FeedbackDialog dialog;
    // In keyword mode only variants valued above 0 count, so "нет" is left out. A "/n" in a
    // variant splits it into separate keywords.
    dialog.fill(variants({{1, "Москв"}, {0, "нет"}, {2, "Питер/nСПб"}}), 0, 1, 0.5L);
    QVERIFY(dialog.isKeywordView());
    QCOMPARE(dialog.description(), QStringLiteral("Ключевые слова правильного ответа приведены ниже"));
    QCOMPARE(dialog.keywordsText(), QStringLiteral("\nМоскв\nПитер\nСПб\n"));
    QCOMPARE(dialog.answersList()->count(), 0);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("lbInputAnswers"));
    // The viewport is the label height plus 8-pixel margins above and below and 8 more, capped at
    // 300.
    QCOMPARE(dialog.viewportHeight(), std::min(label->height() + 2 * 8 + 8, 300));
    QVERIFY(!dialog.isScrollEnabled());
    // the next show in a list mode hides the keyword view
    dialog.fill(variants({{1, "A"}}), 0, 0, 0);
    QVERIFY(!dialog.isKeywordView());
}

void FeedbackDialogTest::viewportAndScrollBar()
{
    FeedbackDialog dialog;
    std::vector<Variant> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(quizrun::testing::variant(1, "Правильный вариант"));
    // Twenty right rows are taller than the 300-pixel cap, so the viewport is capped and scrolling
    // is on.
    dialog.fill(many, 0, 2, 0);
    QCOMPARE(dialog.viewportHeight(), 300);
    QVERIFY(dialog.isScrollEnabled());
    QCOMPARE(dialog.height(), 48 + 300 + 33 + 16);
    dialog.fill(variants({{1, "A"}}), 0, 2, 0);
    // Once the content fits, the viewport shrinks to the content's height.
    QCOMPARE(dialog.viewportHeight(), dialog.answersList()->contentHeight());
    QVERIFY(!dialog.isScrollEnabled());
    // a multiple-choice question with no right variant: nothing to scroll
    dialog.fill(variants({{0, "A"}}), 0, 2, 0);
    QCOMPARE(dialog.viewportHeight(), 0);
    QVERIFY(!dialog.isScrollEnabled());
}

void FeedbackDialogTest::countdownCloses()
{
    FeedbackDialog dialog;
    // With a two-second countdown the text stays empty until open() starts it. After about a
    // second it shows one second left.
    dialog.fill(variants({{1, "A"}}), 2, 0, 1);
    QCOMPARE(dialog.autoCloseText(), QString());
    QElapsedTimer clock;
    clock.start();
    dialog.open();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.autoCloseText(), QStringLiteral("Автоматическое закрытие через 1 сек."), 1500);
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 1500);
    // The check allows 100 ms less than the full two seconds between open() and the close.
    QVERIFY(clock.elapsed() >= 1900);
    // one second closes without ever showing a number
    dialog.fill(variants({{1, "A"}}), 1, 0, 1);
    dialog.open();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 1500);
    QCOMPARE(dialog.autoCloseText(), QString());
}

void FeedbackDialogTest::keysClose_data()
{
    QTest::addColumn<int>("key");
    // Return and the keypad Enter are distinct Qt keys, and each must close the dialog.
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void FeedbackDialogTest::keysClose()
{
    QFETCH(int, key);
    FeedbackDialog dialog;
    dialog.fill(variants({{1, "A"}, {0, "B"}}), 5, 0, 0);
    dialog.open();
    // The key click below needs the window shown and exposed, or the dialog would not be in a
    // state to receive it.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.isCountingDown());
    QTest::keyClick(&dialog, Qt::Key(key));
    // keyClick delivers the event synchronously, so the close is visible without waiting.
    QVERIFY(!dialog.isVisible());
    // the countdown stopped with it: it closes nothing later
    QVERIFY(!dialog.isCountingDown());
}

// Twenty right answers in a viewport for five: the keyboard reaches the last one, and Enter still
// closes the form.
void FeedbackDialogTest::keysScrollToTheLastRightAnswer()
{
    FeedbackDialog dialog;
    std::vector<Variant> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(quizrun::testing::variant(1, "Правильный вариант"));
    dialog.fill(many, 0, 2, 0);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Keys go to the widget that holds focus when the dialog opens, or to the dialog if nothing
    // does.
    QWidget *target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    AnswerList *list = dialog.answersList();
    AnswerRow *last = list->row(19);
    // Where the last row's bottom is, relative to the visible part of the list.
    const auto lastBottomInView = [&] { return last->mapTo(list, QPoint(0, last->height())).y(); };
    // At the start the last row lies below the visible part, so the keys have to scroll to reach
    // it.
    QVERIFY(lastBottomInView() > dialog.viewportHeight());
    QTest::keyClick(target, Qt::Key_Down);
    const int afterDown = lastBottomInView();
    QTest::keyClick(target, Qt::Key_PageDown);
    // PageDown must scroll further than the single step of Down did.
    QVERIFY(lastBottomInView() < afterDown);
    QTest::keyClick(target, Qt::Key_End);
    // One pixel of slack is allowed for rounding at the bottom edge.
    QVERIFY2(lastBottomInView() <= dialog.viewportHeight() + 1, qPrintable(QString::number(lastBottomInView())));
    QTest::keyClick(target, Qt::Key_Home);
    // The first row's position seen from the list equals its own y only when the list is scrolled
    // back to the top.
    QCOMPARE(list->row(0)->mapTo(list, QPoint(0, 0)).y(), list->row(0)->y());
    QTest::keyClick(target, Qt::Key_PageDown);
    QTest::keyClick(target, Qt::Key_PageUp);
    QCOMPARE(list->row(0)->mapTo(list, QPoint(0, 0)).y(), list->row(0)->y());
    QVERIFY(dialog.isVisible());
    QTest::keyClick(target, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
}

// Creates the application and runs each private slot, once per data row where a _data slot exists.
// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(FeedbackDialogTest)
#include "feedback_dialog_test.moc"
