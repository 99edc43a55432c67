// Which answer row presents its attachment, offscreen: sequences of program focus, keys, pointer
// enters and leaves (reported or not) against the row presented, the hover look and the focus
// mark; and the popup and the player brought to the last enter while slides run.

#include "answer_list.h"
#include "answer_popup.h"
#include "answer_row.h"
#include "attachment_hover.h"
#include "present/media_player.h"
#include "present/slide_animator.h"
#include "test_data.h"

#include <QFrame>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace quizrun;

namespace {

// The player's backend is chosen before the application exists, as the program does.
const bool backendChosen = (selectMediaBackend(), true);

// Rows: 0 a sound played on hover (AutoPlay), 1 a picture in the popup, 2 text only, 3 a video,
// 4 another video, 5 another picture in the popup.
std::vector<Variant> mediaRows()
{
    auto rows = testing::variants({{1, "Звук"}, {0, "Рисунок"}, {0, "Текст"}, {0, "Видео"}, {0, "Видео 2"},
                                   {0, "Рисунок 2"}});
    const auto attach = [&](std::size_t i, std::uint8_t kind, const char *file) {
        rows[i].AttachKind = kind;
        rows[i].AttachFile = file;
        rows[i].attachInfo.Width = 40;
        rows[i].attachInfo.Height = 30;
    };
    attach(0, AttachSound, "SND00001.WAV");
    rows[0].attachInfo.AutoPlay = true;
    attach(1, AttachPicture, "PIC00001.BMP");
    rows[1].attachInfo.InPopup = true;
    attach(3, AttachVideo, "VID00001.AVI");
    attach(4, AttachVideo, "VID00002.AVI");
    attach(5, AttachPicture, "PIC00002.BMP");
    rows[5].attachInfo.InPopup = true;
    return rows;
}

std::shared_ptr<const Picture> smallPicture()
{
    auto p = std::make_shared<Picture>();
    p->natural = QSize(40, 30);
    p->image = QImage(40, 30, QImage::Format_RGB32);
    p->image.fill(Qt::darkGreen);
    return p;
}

// A main window with an answers list in its lower part (room above it for the popup), the
// popup, a player and the presenter, as the program has them. The pointer the list reads is
// the one the test moved last; moving it "silently" leaves the window system out (a lost leave).
struct Stage
{
    QWidget window;
    QLineEdit *elsewhere; // holds the focus until a step gives it to the list
    AnswerList *list;
    MediaPlayer player;
    SlideAnimator animator;
    AnswerPopup *popup;
    std::unique_ptr<AttachmentHover> hover;
    QPoint pointer; // global

    explicit Stage(QuestionMode mode = QuestionMode::SingleChoice, int animationSteps = 1)
    {
        window.resize(600, 800);
        elsewhere = new QLineEdit(&window);
        elsewhere->setGeometry(10, 250, 80, 20);
        list = new AnswerList(&window);
        list->setGeometry(100, 300, 400, 480);
        list->setFontSize(10);
        list->setMediaPlayer(&player);
        list->setPointerSource([this] { return pointer; });
        popup = new AnswerPopup(player, &window);
        animator.setSteps(animationSteps);
        hover = std::make_unique<AttachmentHover>(*list, *popup, player, animator, window);
        fill();
        list->setMode(mode);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        elsewhere->setFocus();
        moveTo(QPoint(5, 5));
    }
    void fill()
    {
        const auto rows = mediaRows();
        std::vector<std::size_t> order(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        list->addAnswers(rows, order);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const bool picture = rows[static_cast<std::size_t>(i)].AttachKind == AttachPicture;
            list->setVariantContent(i, "/nonexistent/" + rows[static_cast<std::size_t>(i)].AttachFile,
                                    picture ? smallPicture() : nullptr, nullptr);
        }
    }
    QPoint centre(int position) const
    {
        AnswerRow *r = list->row(position);
        return r->mapTo(&window, r->rect().center());
    }
    // Moves the pointer (window coordinates) with the window system's events.
    void moveTo(QPoint local)
    {
        pointer = window.mapToGlobal(local);
        QTest::mouseMove(window.windowHandle(), local);
    }
    // Moves the pointer without any event reaching the program.
    void moveSilently(QPoint local) { pointer = window.mapToGlobal(local); }
    int presented() const { return list->presentedRow() ? list->presentedRow()->position() : -1; }
    std::string path(int position) const { return list->row(position)->attachPath(); }
    QString hoverLooks() const
    {
        QString s;
        for (int p = 0; p < list->count(); ++p)
            s += list->row(p)->hasHoverLook() ? QLatin1Char('h') : QLatin1Char('.');
        return s;
    }
    QString focusMarks() const
    {
        QString s;
        for (int p = 0; p < list->count(); ++p)
            s += list->row(p)->hasFocusFrame() ? QLatin1Char('f') : QLatin1Char('.');
        return s;
    }
    // Lets the presenter finish its slides.
    void settle()
    {
        QTest::qWait(20);
        QTRY_VERIFY_WITH_TIMEOUT(!animator.isRunning(), 5000);
        QTest::qWait(20);
        QTRY_VERIFY_WITH_TIMEOUT(!animator.isRunning(), 5000);
    }
};

// One step of a sequence, written as a word: "focus" (the program gives the list the focus, as
// a question starts), "tab" (the learner tabs into it), "blur", "down", "up", "enterN" (the
// pointer onto row N), "off" (the pointer off the list, reported), "lost" (the pointer off the
// list, not reported), "recheck", "refill" (the next question's rows, the focus kept), "empty"
// and "fill" (the rows taken away, and given).
void step(Stage &s, const QString &word)
{
    if (word == QLatin1String("focus")) {
        s.window.activateWindow();
        s.list->setFocus(Qt::OtherFocusReason);
    } else if (word == QLatin1String("tab")) {
        s.window.activateWindow();
        s.list->setFocus(Qt::TabFocusReason);
    } else if (word == QLatin1String("blur")) {
        s.elsewhere->setFocus(Qt::TabFocusReason);
    } else if (word == QLatin1String("down")) {
        QTest::keyClick(s.list, Qt::Key_Down);
    } else if (word == QLatin1String("up")) {
        QTest::keyClick(s.list, Qt::Key_Up);
    } else if (word.startsWith(QLatin1String("enter"))) {
        s.moveTo(s.centre(word.mid(5).toInt()));
    } else if (word == QLatin1String("off")) {
        s.moveTo(QPoint(50, 100));
    } else if (word == QLatin1String("lost")) {
        s.moveSilently(QPoint(50, 100));
    } else if (word == QLatin1String("recheck")) {
        s.list->recheckPointer();
    } else if (word == QLatin1String("refill")) {
        s.list->clear();
        s.fill();
    } else if (word == QLatin1String("empty")) {
        s.list->clear();
    } else if (word == QLatin1String("fill")) {
        s.fill();
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + word));
    }
}

} // namespace

class AnswerHoverTest : public QObject
{
    Q_OBJECT
private slots:
    void whatIsPresented_data();
    void whatIsPresented();
    void questionSoundIsNotReplacedByTheProgramsFocus();
    void popupFollowsTheLastEnter_data();
    void popupFollowsTheLastEnter();
    void dropLeavesNoStaleHoverLook();
};

void AnswerHoverTest::whatIsPresented_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("presented");  // row position, -1 none
    QTest::addColumn<QString>("hover");  // rows with the hover look
    QTest::addColumn<QString>("marks");  // rows with the focus mark

    QTest::newRow("program focus presents nothing") << "focus" << -1 << "......" << "f.....";
    QTest::newRow("keys present the row reached") << "focus down" << 1 << "......" << ".f....";
    QTest::newRow("and back to the first row") << "focus down up" << 0 << "......" << "f.....";
    QTest::newRow("a text row presents nothing") << "focus down down" << -1 << "......" << "..f...";
    QTest::newRow("tab is the learner's") << "tab" << 0 << "......" << "f.....";
    QTest::newRow("focus gone, keys' presentation gone") << "focus down blur" << -1 << "......" << "......";
    QTest::newRow("pointer enters") << "enter1" << 1 << ".h...." << "......";
    QTest::newRow("last enter wins") << "enter1 enter3" << 3 << "...h.." << "......";
    QTest::newRow("pointer leaves the list") << "enter1 off" << -1 << "......" << "......";
    QTest::newRow("unreported leave found") << "enter3 lost recheck" << -1 << "......" << "......";
    QTest::newRow("keys after the pointer") << "enter3 focus down" << 1 << "...h.." << ".f....";
    QTest::newRow("pointer after the keys") << "focus down enter4" << 4 << "....h." << ".f....";
    QTest::newRow("pointer leaving keeps the keys' row") << "enter3 focus down off" << 1 << "......" << ".f....";
    QTest::newRow("pointer leaving ends its own row") << "focus down enter4 off" << -1 << "......" << ".f....";
    QTest::newRow("next question: focus kept, mark on its first row, nothing presented")
        << "focus down refill" << -1 << "......" << "f.....";
    QTest::newRow("rows added after the focus") << "empty focus fill" << -1 << "......" << "f.....";
}

void AnswerHoverTest::whatIsPresented()
{
    QFETCH(QString, steps);
    QFETCH(int, presented);
    QFETCH(QString, hover);
    QFETCH(QString, marks);
    Stage s;
    for (const QString &word : steps.split(QLatin1Char(' ')))
        step(s, word);
    s.settle();
    QCOMPARE(s.presented(), presented);
    QCOMPARE(s.hoverLooks(), hover);
    QCOMPARE(s.focusMarks(), marks);
    // What the presenter shows is what the list names.
    AnswerRow *wanted = s.list->presentedRow();
    QCOMPARE(s.hover->row(), wanted);
    const bool popupWanted = wanted && wanted->attachKind() != AttachSound;
    QCOMPARE(s.popup->isVisible(), popupWanted);
}

// The focus the program gives the first row at a question's start must not start that row's
// sound over the question's own.
void AnswerHoverTest::questionSoundIsNotReplacedByTheProgramsFocus()
{
    Stage s;
    s.list->clearFocus();
    s.player.play("/nonexistent/QUESTION.WAV", nullptr, nullptr);
    step(s, QStringLiteral("focus"));
    QTRY_VERIFY(s.list->hasFocus());
    QCOMPARE(s.list->currentRow(), 0);
    QCOMPARE(s.player.currentFile(), QStringLiteral("/nonexistent/QUESTION.WAV"));
    // The learner's own move to the row plays it.
    QTest::keyClick(s.list, Qt::Key_Down);
    QTest::keyClick(s.list, Qt::Key_Up);
    QCOMPARE(s.player.currentFile(), QString::fromStdString(s.path(0)));
}

void AnswerHoverTest::popupFollowsTheLastEnter_data()
{
    QTest::addColumn<QString>("first");  // steps before the timed ones
    QTest::addColumn<QString>("timed");  // steps 40 ms apart, while slides run
    QTest::addColumn<int>("presented");
    QTest::addColumn<QString>("popupFile"); // what the popup shows: the player's file for a video
    QTest::newRow("Up, Up") << "focus down down down down down" << "up up" << 3 << "VID00001.AVI";
    QTest::newRow("Down, Down onto a video") << "focus down" << "down down" << 3 << "VID00001.AVI";
    QTest::newRow("Down, Down, Down") << "focus down" << "down down down" << 4 << "VID00002.AVI";
    QTest::newRow("sweep") << "" << "enter1 enter3 enter4 enter5" << 5 << "";
    QTest::newRow("sweep onto a video") << "" << "enter5 enter1 enter4" << 4 << "VID00002.AVI";
    QTest::newRow("sweep and out") << "" << "enter1 enter3 off" << -1 << "";
    QTest::newRow("out while sliding, unreported") << "" << "enter5 lost" << -1 << "";
}

void AnswerHoverTest::popupFollowsTheLastEnter()
{
    QFETCH(QString, first);
    QFETCH(QString, timed);
    QFETCH(int, presented);
    QFETCH(QString, popupFile);
    // Slides of 100 ms in and 200 ms out: every timed step lands in the middle of one.
    Stage s(QuestionMode::SingleChoice, 20);
    for (const QString &word : first.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        step(s, word);
    s.settle();
    const QStringList words = timed.split(QLatin1Char(' '));
    for (int i = 0; i < words.size(); ++i)
        QTimer::singleShot(40 * i, &s.window, [&s, word = words[i]] { step(s, word); });
    QTest::qWait(40 * static_cast<int>(words.size()));
    s.settle();
    QCOMPARE(s.presented(), presented);
    AnswerRow *shown = s.hover->row();
    QCOMPARE(shown, s.list->presentedRow());
    QCOMPARE(s.popup->isVisible(), presented >= 0);
    if (presented >= 0)
        QCOMPARE(s.popup->y(), 10);
    if (!popupFile.isEmpty()) {
        // The focused row's video plays in the popup, and nothing stopped it afterwards.
        QCOMPARE(s.player.currentFile(), QStringLiteral("/nonexistent/") + popupFile);
        QCOMPARE(s.player.display(), static_cast<QWidget *>(s.popup->panel()));
        // Around the video the panel keeps its own colour.
        const QImage panel = s.popup->panel()->grab().toImage();
        const QColor around(panel.pixel(6, 6));
        QCOMPARE(around, s.popup->panel()->palette().color(QPalette::Window));
        QVERIFY(around != QColor(Qt::black));
    } else if (presented >= 0) {
        QVERIFY(s.popup->content());
        QCOMPARE(s.popup->content()->metaObject()->className(), "quizrun::PictureView");
    }
    if (presented < 0)
        QCOMPARE(s.hoverLooks(), QStringLiteral("......"));
}

// After a drop the rows have moved under a pointer that stays; only a row under the pointer
// may keep the hover look.
void AnswerHoverTest::dropLeavesNoStaleHoverLook()
{
    const auto cases = {std::pair{1, 0}, std::pair{0, 2}, std::pair{3, 1}};
    for (auto [from, to] : cases) {
        Stage s(QuestionMode::Ordering);
        QWindow *w = s.window.windowHandle();
        s.moveTo(s.centre(from));
        QTest::mousePress(w, Qt::LeftButton, {}, s.centre(from));
        const QPoint target = s.centre(to);
        s.moveTo(target);
        QTest::mouseRelease(w, Qt::LeftButton, {}, target);
        QTest::qWait(20);
        const QString looks = s.hoverLooks();
        for (int p = 0; p < s.list->count(); ++p) {
            if (looks[p] == QLatin1Char('h'))
                QVERIFY2(s.list->row(p)->pointerInside(s.pointer),
                         qPrintable(QStringLiteral("%1 -> %2: row %3 keeps the hover look away from the pointer (%4)")
                                        .arg(from)
                                        .arg(to)
                                        .arg(p)
                                        .arg(looks)));
        }
    }
}

QTEST_MAIN(AnswerHoverTest)
#include "answer_hover_test.moc"
