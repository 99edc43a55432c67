// Slides: steps, rounding to the target, one slide at a time, and the main screen's routines.

#include "present/slide_animator.h"
#include "present/splash_screen.h"

#include <QTest>
#include <QWidget>

#include <vector>

using namespace quizrun;

// Each private slot runs as one test; stepCounts takes its rows from stepCounts_data.
class SlideAnimatorTest : public QObject
{
    Q_OBJECT
private slots:
    void movesInEqualStepsRoundedToEven();
    void stepCounts_data();
    void stepCounts();
    void slideAskedDuringAnotherWaitsForIt();
    void questionSlidesTakeTheAttachmentWindowOnce();
    void splashIsCentred();
};

// The panel starts fully left of the area at x -400 and slides 410 pixels to x 10 in 20 steps of
// 20.5 pixels, so the first step lands on -379.5, which rounding to even makes -380.
void SlideAnimatorTest::movesInEqualStepsRoundedToEven()
{
    QWidget area;
    area.resize(800, 600);
    QWidget panel(&area);
    panel.setGeometry(-400, 10, 400, 100);
    area.show();

    SlideAnimator animator;
    std::vector<int> lefts;
    // Every move of the panel is seen.
    struct Spy : QObject
    {
        std::vector<int> *lefts;
        // Logs the panel's x on every Move and returns false so the event still reaches the panel.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Move)
                lefts->push_back(static_cast<QWidget *>(o)->x());
            return false;
        }
    } spy;
    spy.lefts = &lefts;
    panel.installEventFilter(&spy);
    // The checks right after this call rely on slide returning only once the panel stands at its
    // target.
    animator.slide(&panel, QPoint(10, 10), 20);

    QCOMPARE(panel.pos(), QPoint(10, 10));
    QCOMPARE(animator.lastTicks(), 20);
    QVERIFY(!lefts.empty());
    QCOMPARE(lefts.front(), -380); // -379.5 goes to the even neighbour
    QCOMPARE(lefts.back(), 10);
}

// Each row expects half to be the full count halved by integer division and at least 1, with a
// setting of 0 counted as 1: 20 gives 10, 3 gives 1.
void SlideAnimatorTest::stepCounts_data()
{
    QTest::addColumn<int>("animationSteps");
    QTest::addColumn<int>("full");
    QTest::addColumn<int>("half");
    QTest::newRow("20") << 20 << 20 << 10;
    QTest::newRow("3") << 3 << 3 << 1;
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("0 counts as 1") << 0 << 1 << 1;
}

void SlideAnimatorTest::stepCounts()
{
    QFETCH(int, animationSteps);
    QFETCH(int, full);
    QFETCH(int, half);
    QWidget area;
    area.resize(800, 600);
    QWidget panel(&area), answers(&area);
    panel.setGeometry(0, 10, 400, 100);
    // The answers form starts just past the right edge of the 800-wide area.
    answers.setGeometry(800, 180, 300, 200);
    area.show();

    SlideAnimator animator;
    animator.setSteps(animationSteps);
    QCOMPARE(animator.fullSteps(), full);
    QCOMPARE(animator.halfSteps(), half);
    animator.slideQuestionIn(&panel, &answers, &area);
    QCOMPARE(animator.lastTicks(), half); // the answers form came last, in half the steps
    QCOMPARE(panel.pos(), QPoint(10, 10));
    // The answers form stops 10 pixels inside the right edge: 800 - 300 - 10 = 490.
    QCOMPARE(answers.pos(), QPoint(800 - 300 - 10, 180));
    animator.slideQuestionOut(&panel, &answers, &area);
    QCOMPARE(animator.lastTicks(), full);
    // Sliding out returns the panel to minus its width, hides it, and puts the answers back at the
    // area's right edge.
    QCOMPARE(panel.x(), -400);
    QVERIFY(!panel.isVisible());
    QCOMPARE(answers.x(), 800);
}

void SlideAnimatorTest::slideAskedDuringAnotherWaitsForIt()
{
    QWidget area;
    area.resize(800, 600);
    QWidget first(&area), second(&area);
    first.setGeometry(0, 0, 50, 50);
    second.setGeometry(0, 100, 50, 50);
    area.show();

    SlideAnimator animator;
    QPoint firstWhenSecondStarted(-1, -1);
    bool secondDone = false;
    // The timer fires from the event loop the first slide waits in, so this nested slide call
    // starts while the first is still running.
    QTimer::singleShot(25, &animator, [&] {
        // Runs inside the first slide's wait.
        QVERIFY(animator.isRunning());
        animator.slide(&second, QPoint(100, 100), 2);
        secondDone = true;
    });
    struct Spy : QObject
    {
        QWidget *first;
        QPoint *seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The -1 x of the sentinel lets only the second widget's first move record where the
            // first widget stood.
            if (e->type() == QEvent::Move && seen->x() < 0)
                *seen = first->pos();
            return false;
        }
    } spy;
    spy.first = &first;
    spy.seen = &firstWhenSecondStarted;
    second.installEventFilter(&spy);
    animator.slide(&first, QPoint(300, 0), 10);

    QCOMPARE(first.pos(), QPoint(300, 0));
    // QTRY_VERIFY keeps the event loop turning until the timer's lambda has finished or the
    // timeout passes.
    QTRY_VERIFY(secondDone);
    QCOMPARE(firstWhenSecondStarted, QPoint(300, 0)); // the second moved only after the first ended
    QCOMPARE(second.pos(), QPoint(100, 100));
}

void SlideAnimatorTest::questionSlidesTakeTheAttachmentWindowOnce()
{
    QWidget area;
    area.resize(800, 600);
    QWidget panel(&area), answers(&area), attachment(&area);
    panel.setGeometry(0, 10, 400, 100);
    answers.setGeometry(800, 180, 300, 200);
    attachment.setGeometry(0, 120, 200, 150);
    attachment.hide();
    area.show();

    SlideAnimator animator;
    animator.setSteps(2);
    animator.setAttachmentWindow(&attachment);
    animator.slideQuestionIn(&panel, &answers, &area);
    QVERIFY(attachment.isVisible());
    // The attachment lands at the same x of 10 as the panel, keeping its own y of 120.
    QCOMPARE(attachment.pos(), QPoint(10, 120));
    animator.slideQuestionOut(&panel, &answers, &area);
    QVERIFY(!attachment.isVisible());
    // Sliding out drops the animator's hold on the window, so the next question starts without
    // one.
    QCOMPARE(animator.attachmentWindow(), nullptr);
    animator.slideQuestionIn(&panel, &answers, &area);
    QVERIFY(!attachment.isVisible()); // the next question has none
}

void SlideAnimatorTest::splashIsCentred()
{
    SplashScreen splash;
    splash.showCentred();
    QCOMPARE(splash.text(), QStringLiteral("Подождите, идет подготовка к запуску ..."));
    QCOMPARE(splash.size(), QSize(338, 41));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A tolerance of one pixel allows for integer centring, since the height of 41 is odd.
    QVERIFY(qAbs(splash.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(splash.geometry().center().y() - screen.center().y()) <= 1);
}

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(SlideAnimatorTest)
#include "slide_animator_test.moc"
