/*
 * Checks the answer list and its layout helpers against fixed numbers and simulated input. The
 * pure functions for row geometry, stacking, rounding and scroll positions are called directly
 * with chosen inputs. Widget behaviour goes through Host, which puts one AnswerList in a shown
 * window and sends real mouse events to row centres, or sends key events to the list. After each
 * step the checks read back order, selection, colours, grade, journal text and emitted signals.
 * Each Host is built fresh, so no state carries from one case to the next.
 */
#include "answer_list.h"
#include "answer_row.h"
#include "present/look.h"
#include "row_geometry.h"
#include "test_data.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

using namespace quizrun;
using quizrun::testing::variants;

namespace {

// Fill of a row that is neither selected nor under the pointer; the hover and display-only checks
// compare against it.
const QColor plain(240, 240, 240);

// A window holding one list, as the forms do.
struct Host
{
    QWidget window;
    AnswerList *list;

    // Rows are added in their given order (identity order vector) before the mode is set. The
    // window must be exposed before mouse events can reach it.
    explicit Host(QuestionMode mode, const std::vector<Variant> &rows, QSize size = {400, 400})
    {
        list = new AnswerList(&window);
        window.resize(size);
        list->setGeometry(0, 0, size.width(), size.height());
        list->setFontSize(12);
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < rows.size(); ++i)
            order.push_back(i);
        list->addAnswers(rows, order);
        list->setMode(mode);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pointer starts off the rows, so that the first hover is an enter.
        QTest::mouseMove(window.windowHandle(), QPoint(1, 1));
    }

    // Window coordinates of the centre of the row now at a position, so clicks and hovers follow
    // rows after they are reordered.
    QPoint centre(int position) const
    {
        AnswerRow *r = list->row(position);
        return r->mapTo(&window, r->rect().center());
    }
    void click(int position) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre(position)); }
    void hover(int position) { QTest::mouseMove(window.windowHandle(), centre(position)); }
    // Row texts in shown order. A marker is added after any row whose position() or objectName
    // ("APANEL" plus index) disagrees with its index, so one comparison also checks that
    // reordering renumbers rows.
    QStringList order() const
    {
        QStringList texts;
        for (int p = 0; p < list->count(); ++p) {
            texts << list->row(p)->text();
            if (list->row(p)->position() != p || list->row(p)->objectName() != QStringLiteral("APANEL%1").arg(p))
                texts << QStringLiteral("<position mismatch>");
        }
        return texts;
    }
};

// Splits on single spaces, so "B C A D" gives four entries.
QStringList letters(const char *s)
{
    return QString::fromLatin1(s).split(QLatin1Char(' '));
}

} // namespace

class AnswerListTest : public QObject
{
    Q_OBJECT
private slots:
    void rowGeometry_data();
    void rowGeometry();
    void stacking();
    void scrollPositions();
    void textRowsWrap();
    void longTextsAreCut();
    void clicksSelect();
    void hoverLook();
    void textReadsOnEveryFill();
    void displayOnlyIgnoresTheMouse();
    void moveAnswer_data();
    void moveAnswer();
    void dragReorders();
    void dragEndingOutsideChangesNothing();
    void answerText();
    void keyboard();
    void keyboardOrdering();
};

// Widths in each row are traced from the list's 10 px margins. For "text, short", the label is 300
// - 2 * 10 = 280 wide and the row is max(15, 20) + 20 = 40 high. For "picture narrower than the
// limit", the label starts at 10 + 100 + 10 = 120 and is 400 - 120 - 10 = 270 wide.
void AnswerListTest::rowGeometry_data()
{
    QTest::addColumn<int>("media");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("textEmpty");
    QTest::addColumn<bool>("replaceText");
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("document");
    QTest::addColumn<int>("labelHeight");
    QTest::addColumn<QRect>("label");
    QTest::addColumn<QRect>("media1");
    QTest::addColumn<int>("height");
    using M = RowMedia;
    // label: left, top, width, measured height; media: left, top, width, height
    QTest::newRow("text, short") << int(M::None) << 300 << false << false << QSize() << QSize() << 15
                                 << QRect(10, 10, 280, 15) << QRect() << 40;
    // A label taller than the 20 px minimum sets the height: 55 + 20 = 75.
    QTest::newRow("text, tall") << int(M::None) << 300 << false << false << QSize() << QSize() << 55
                                << QRect(10, 10, 280, 55) << QRect() << 75;
    // Media sets the height when it is taller than the label: 50 + 20 = 70 here, 54 + 20 = 74 for
    // the scaled picture, and 44 + 20 = 64 for the picture alone, centred at (400 - 220) / 2 = 90.
    QTest::newRow("picture narrower than the limit") << int(M::Picture) << 400 << false << false << QSize(100, 50)
                                                     << QSize() << 15 << QRect(120, 10, 270, 15)
                                                     << QRect(10, 10, 100, 50) << 70;
    // 400 * 50 div 100 - 20 = 180 wide, 90 * 180 div 300 = 54 high
    QTest::newRow("picture scaled down") << int(M::Picture) << 400 << false << false << QSize(300, 90) << QSize()
                                         << 15 << QRect(200, 10, 190, 15) << QRect(10, 10, 180, 54) << 74;
    // no text: centred, up to 60 % - 20 = 220
    QTest::newRow("picture alone") << int(M::Picture) << 400 << true << false << QSize(500, 100) << QSize() << 15
                                   << QRect(240, 10, 150, 15) << QRect(90, 10, 220, 44) << 64;
    // The picture is centred across the full width: (401 - 50) / 2 = 175.5, taken as 175. The row
    // height is 150 + 20 = 170.
    QTest::newRow("picture replaces text") << int(M::Picture) << 401 << false << true << QSize(50, 150) << QSize()
                                           << 15 << QRect(70, 10, 321, 15) << QRect(175, 10, 50, 150) << 170;
    // The buttons take a 50 x 24 box, the label starts at 130 and is 300 - 130 - 10 = 160 wide,
    // and the row is 24 + 20 = 44 high.
    QTest::newRow("sound buttons") << int(M::SoundButtons) << 300 << false << false << QSize() << QSize() << 15
                                   << QRect(130, 10, 160, 15) << QRect(10, 10, 50, 24) << 44;
    // 0 x 0 is 200 x 100; label at nearest(150.5) = 150 (half to even), container 130 x 65
    QTest::newRow("document 0x0") << int(M::Document) << 301 << false << false << QSize() << QSize(0, 0) << 15
                                  << QRect(150, 10, 141, 15) << QRect(10, 10, 130, 65) << 85;
    // a low document is centred on a tall text
    QTest::newRow("document, tall text") << int(M::Document) << 300 << false << false << QSize() << QSize(400, 40)
                                         << 100 << QRect(150, 10, 140, 100) << QRect(10, 53, 130, 13) << 120;
    // hidden text: centred at 60 % - 20
    QTest::newRow("document replaces text") << int(M::Document) << 300 << false << true << QSize() << QSize(100, 100)
                                            << 15 << QRect(150, 10, 140, 15) << QRect(70, 10, 160, 160) << 180;
}

void AnswerListTest::rowGeometry()
{
    QFETCH(int, media);
    QFETCH(int, width);
    QFETCH(bool, textEmpty);
    QFETCH(bool, replaceText);
    QFETCH(QSize, natural);
    QFETCH(QSize, document);
    QFETCH(int, labelHeight);
    QFETCH(QRect, label);
    QFETCH(QRect, media1);
    QFETCH(int, height);
    RowGeometryInput in;
    in.media = static_cast<RowMedia>(media);
    in.width = width;
    in.textEmpty = textEmpty;
    in.replaceText = replaceText;
    in.naturalWidth = natural.width();
    in.naturalHeight = natural.height();
    in.documentWidth = document.width();
    in.documentHeight = document.height();
    int measuredWidth = -1;
    // The lambda stands in for text measurement. It records the width it is asked to measure at
    // and returns the chosen label height.
    const RowGeometry g = quizrun::rowGeometry(in, [&](int w) {
        measuredWidth = w;
        return labelHeight;
    });
    QCOMPARE(QRect(g.label.left, g.label.top, g.label.width, g.label.height), label);
    // The label must be measured at the width it is finally given, not at some earlier guess.
    QCOMPARE(measuredWidth, label.width());
    // Text-only rows pass a null QRect, so their media box is not compared.
    if (!media1.isNull())
        QCOMPARE(QRect(g.media.left, g.media.top, g.media.width, g.media.height), media1);
    QCOMPARE(g.height, height);
}

void AnswerListTest::stacking()
{
    // Stacking puts 10 px before each row and after the last. For {40, 60, 44} the tops are 10, 10
    // + 40 + 10 = 60 and 60 + 60 + 10 = 130, and the total is 130 + 44 + 10 = 184. An empty list
    // totals 0.
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
        {{}, {}}, {{40}, {10}}, {{40, 60, 44}, {10, 60, 130}}};
    const int totals[] = {0, 60, 184};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<int> tops(cases[i].first.size());
        QCOMPARE(stackRows(cases[i].first.data(), int(tops.size()), tops.data()), totals[i]);
        QCOMPARE(tops, cases[i].second);
    }
    QCOMPARE(nearestShare(101, 50), 50); // 50.5 to the even 50
    QCOMPARE(nearestShare(103, 50), 52); // 51.5 to the even 52
}

void AnswerListTest::scrollPositions()
{
    // The results fit a page size given as the visible share in percent, capped at 100. 300 of
    // 1000 gives 30, and 300 of 200 (or of 0) gives 100.
    QCOMPARE(scrollPageSize(100, 0), 100);
    QCOMPARE(scrollPageSize(300, 200), 100);
    QCOMPARE(scrollPageSize(300, 1000), 30);
    // The position found shows the wanted range: offset nearest(content * position / 100).
    for (int content : {333, 1000, 4567}) {
        // p must be the largest position whose offset is not past top. q must be the smallest
        // position whose offset plus the 100 px view reaches top + 150.
        for (int top = 0; top < content - 200; top += 37) {
            const int p = scrollPositionForTop(top, content);
            QVERIFY(nearestShare(content, p) <= top);
            QVERIFY(p == 100 || nearestShare(content, p + 1) > top);
            const int q = scrollPositionForBottom(top + 150, 100, content);
            QVERIFY(nearestShare(content, q) + 100 >= top + 150);
            QVERIFY(q == 0 || nearestShare(content, q - 1) + 100 < top + 150);
        }
    }
}

void AnswerListTest::textRowsWrap()
{
    const std::string longText(400, 'x');
    // Three texts at width 300: a short one, an empty one, and one long enough to wrap onto
    // several lines.
    Host host(QuestionMode::SingleChoice,
              variants({{0, "Короткий"}, {1, ""}, {2, "Очень длинный ответ, который не помещается в одну строку и "
                                                      "переносится по словам на следующие строки ряда"}}),
              QSize(300, 600));
    // Added after the Host exists, so this also covers a single addAnswer relaying out the
    // existing rows. The text is 400 characters with no space.
    Variant unbroken = quizrun::testing::variant(0);
    unbroken.Text = longText;
    host.list->addAnswer(unbroken);
    const int line = QFontMetrics(host.list->rowFont()).height();
    // One line of text, with the 20 px minimum label height, plus the 20 px of top and bottom
    // padding.
    QCOMPARE(host.list->row(0)->height(), std::max(line, 20) + 20);
    QCOMPARE(host.list->row(1)->height(), host.list->row(0)->height()); // empty text measures one line
    QVERIFY(host.list->row(2)->height() >= 2 * line + 20);
    QVERIFY(host.list->row(3)->height() >= 3 * line + 20); // a word wider than the row breaks
    // Content height is the row heights plus 20 px for the top and bottom margins and 30 px for
    // the three 10 px gaps between four rows.
    int total = 20 + 30;
    for (int p = 0; p < 4; ++p) {
        QCOMPARE(host.list->row(p)->x(), 10);
        QCOMPARE(host.list->row(p)->width(), 280);
        total += host.list->row(p)->height();
    }
    QCOMPARE(host.list->contentHeight(), total);
    // A wider list re-lays the rows out: fewer lines.
    const int before = host.list->row(2)->height();
    // Resizing must re-run the layout: the row widens to 700 - 20 = 680 and wraps into fewer
    // lines.
    host.list->resize(700, 600);
    QVERIFY(host.list->row(2)->height() < before);
    QCOMPARE(host.list->row(2)->width(), 680);
}

// A question at the format's limits: 255 variants of 65535 bytes. Each row shows at most
// kMaxLabelLines lines ending in an ellipsis, the rows are made on a hidden panel that is shown
// once, the journal keeps every byte, and the whole text opens on F2 or a double click.
void AnswerListTest::longTextsAreCut()
{
    std::string big;
    // Appends words until the text reaches at least 65535 bytes. The resize below cuts it to
    // exactly 65535.
    for (int word = 0; big.size() < 65535; ++word)
        big += word % 151 == 150 ? std::string("/n") : cp1251Text(word % 2 ? "слово " : "ответа ");
    big.resize(65535);
    std::vector<Variant> rows;
    std::vector<std::size_t> order;
    for (int i = 0; i < 255; ++i) {
        // Only row 0 gets 1 as the first argument. Row 1 keeps its short text and is the one row
        // expected to show whole.
        rows.push_back(quizrun::testing::variant(i == 0 ? 1 : 0, i == 1 ? "Короткий" : ""));
        if (i != 1)
            rows.back().Text = big;
        order.push_back(static_cast<std::size_t>(i));
    }
    // The Host starts empty, so all 255 rows are made inside the watched addAnswers call below.
    Host host(QuestionMode::MultipleChoice, {}, QSize(500, 400));
    AnswerList *list = host.list;

    // Shows and hides of the content panel ('P', 'p') and of rows ('r') while it fills: the panel
    // is hidden first and shown once, after the last row.
    struct Watch : QObject
    {
        QWidget *content = nullptr;
        QString log;
        // Logs 'P' or 'p' for the content panel and 'r' for each row shown. Returning false lets
        // every event go on as normal.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o == content && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
                log += e->type() == QEvent::Show ? QLatin1Char('P') : QLatin1Char('p');
            else if (e->type() == QEvent::Show && qobject_cast<AnswerRow *>(o))
                log += QLatin1Char('r');
            return false;
        }
    } watch;
    watch.content = list->content();
    // The filter is installed on the application so that rows created during the fill are seen
    // without knowing them beforehand.
    qApp->installEventFilter(&watch);
    list->addAnswers(rows, order);
    qApp->removeEventFilter(&watch);
    QCOMPARE(list->count(), 255);
    QVERIFY2(watch.log.startsWith(QLatin1Char('p')) && watch.log.endsWith(QLatin1Char('P')) &&
                 watch.log.count(QLatin1Char('P')) == 1 && watch.log.count(QLatin1Char('p')) == 1,
             qPrintable(watch.log.left(20) + QStringLiteral("...") + watch.log.right(20)));
    QVERIFY(list->content()->isVisible());

    const QString ellipsis(QChar(0x2026));
    // Two widths check that cutting is redone when the row width changes.
    for (int width : {500, 900}) {
        list->resize(width, 400);
        // Each shown line is allowed the font height plus one pixel.
        const int line = QFontMetrics(list->rowFont()).height() + 1;
        for (int p = 0; p < list->count(); ++p) {
            AnswerRow *r = list->row(p);
            QVERIFY2(r->height() <= kMaxLabelLines * line + 20, qPrintable(QString::number(p)));
            if (p == 1) {
                QVERIFY(!r->elided());
                QCOMPARE(r->labelText(), r->text());
                continue;
            }
            QVERIFY(r->elided());
            QCOMPARE(r->shownLineCount(), kMaxLabelLines);
            const QString shown = r->labelText();
            QVERIFY(shown.endsWith(ellipsis));
            // The label minus its final ellipsis must be a prefix of the full text. The ellipsis
            // itself must not be part of the text.
            QVERIFY(r->text().startsWith(shown.chopped(1)));
            QVERIFY(!r->text().startsWith(shown));
        }
        QVERIFY(list->contentHeight() <= 255 * (kMaxLabelLines * line + 30) + 20);
    }
    // The journal keeps the whole text.
    list->clickRow(0);
    // The journal gets the full 65535-byte text with spaces normalized, not the cut label.
    QCOMPARE(list->answerText(), " - [" + normalizeSpaces(big) + "]");

    // The whole text opens on F2 and on a double click of a cut row; not for a row shown whole.
    QStringList opened;
    // The full-text dialog is modal, so the key click does not return while it is open. This timer
    // fires inside the dialog's event loop, logs the title and text length, and closes the dialog.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        auto *view = modal->findChild<QPlainTextEdit *>(QStringLiteral("mmFullText"));
        opened << modal->windowTitle() + QLatin1Char(' ') +
                      QString::number(view ? view->toPlainText().size() : -1);
        modal->close();
    });
    poll.start();
    QString whole = list->row(0)->text();
    // Line separators are counted as '\n' for the expected length, matching what the plain text
    // view reports.
    whole.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const QString expected = QStringLiteral("Текст ответа %1").arg(whole.size());
    list->setFocus();
    // F2 on row 1, which is shown whole, must open nothing. Only the second F2, on row 0, adds an
    // entry.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_F2);
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_F2);
    QCOMPARE(opened, QStringList{expected});
    // Scrolls back to the top so that row 0's centre lies inside the window for the double click.
    list->setContentTop(0);
    QTest::mouseDClick(host.window.windowHandle(), Qt::LeftButton, {}, host.centre(0));
    QCOMPARE(opened, (QStringList{expected, expected}));
}

void AnswerListTest::clicksSelect()
{
    {
        // Clicking row 2 gives 3 / 5 = 0.6, its weight over the best one. Clicking row 1 replaces
        // the choice and gives 5 / 5 = 1.
        Host host(QuestionMode::SingleChoice, variants({{0, "A"}, {5, "B"}, {3, "C"}}));
        QSignalSpy spy(host.list, &AnswerList::selectionChanged);
        host.click(2);
        QCOMPARE(host.list->grade(), Grade(0.6L));
        host.click(1);
        QVERIFY(!host.list->row(2)->isSelected());
        QVERIFY(host.list->row(1)->isSelected());
        QCOMPARE(host.list->row(1)->fillColor(), QColor(255, 0, 0));
        QCOMPARE(host.list->row(1)->outlineColor(), QColor(Qt::black));
        QCOMPARE(host.list->grade(), Grade(1));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
    }
    {
        // Rows 0 and 2 chosen give (2 - 1) / 4 = 0.25, where 4 is the sum of the positive weights.
        // Dropping row 2 gives 2 / 4 = 0.5.
        Host host(QuestionMode::MultipleChoice, variants({{2, "A"}, {2, "B"}, {-1, "C"}, {0, "D"}}));
        QSignalSpy spy(host.list, &AnswerList::selectionChanged);
        host.click(0);
        host.click(2);
        QCOMPARE(host.list->grade(), Grade(0.25L));
        host.click(2);
        QCOMPARE(host.list->grade(), Grade(0.5L));
        // a row unselected by a click shows the plain look although the mouse is over it
        QCOMPARE(host.list->row(2)->fillColor(), plain);
        QCOMPARE(host.list->row(2)->outlineColor(), QColor(Qt::black));
        host.click(0);
        QVERIFY(!host.list->hasSelection());
        // Four clicks give four emissions. The argument stays true while any row is still chosen
        // and turns false when the last one is dropped.
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.at(2).at(0).toBool(), true);
        QCOMPARE(spy.at(3).at(0).toBool(), false);
    }
}

void AnswerListTest::hoverLook()
{
    struct Case
    {
        QuestionMode mode;
        QColor outline;
        QColor fill;
    };
    // KeywordInput has no hover highlight, so its row keeps the plain look.
    const Case cases[] = {
        {QuestionMode::SingleChoice, QColor(255, 0, 0), QColor(255, 207, 207)},
        {QuestionMode::MultipleChoice, QColor(0, 0, 255), QColor(207, 207, 255)},
        {QuestionMode::Ordering, QColor(255, 255, 0), QColor(255, 255, 207)},
        {QuestionMode::KeywordInput, QColor(Qt::black), plain},
    };
    for (const Case &c : cases) {
        Host host(c.mode, variants({{1, "A"}, {2, "B"}}));
        host.hover(0);
        QCOMPARE(host.list->row(0)->outlineColor(), c.outline);
        QCOMPARE(host.list->row(0)->fillColor(), c.fill);
        host.hover(1);
        QCOMPARE(host.list->row(0)->outlineColor(), QColor(Qt::black));
        QCOMPARE(host.list->row(0)->fillColor(), plain);
    }
    // hover never changes a selected row
    Host host(QuestionMode::SingleChoice, variants({{1, "A"}, {2, "B"}}));
    host.click(0);
    host.hover(1);
    host.hover(0);
    QCOMPARE(host.list->row(0)->fillColor(), QColor(255, 0, 0));
    QCOMPARE(host.list->row(0)->outlineColor(), QColor(Qt::black));
}

// The designed fills stay; the text on them passes the 4.5:1 contrast of WCAG AA. Black on the
// blue of a chosen row of a multiple-choice question gave 2.4:1, so the text turns white there.
void AnswerListTest::textReadsOnEveryFill()
{
    for (QuestionMode mode : {QuestionMode::SingleChoice, QuestionMode::MultipleChoice, QuestionMode::Ordering,
                              QuestionMode::KeywordInput}) {
        Host host(mode, variants({{1, "A"}, {2, "B"}}));
        AnswerRow *row = host.list->row(0);
        // Checks the text colour against the current fill of row 0 in each state and reports mode,
        // state, colours and ratio on failure.
        const auto check = [&](const char *state) {
            const double ratio = contrastRatio(row->textColor(), row->fillColor());
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("mode %1, %2: %3 on %4 gives %5:1")
                                                  .arg(static_cast<int>(mode))
                                                  .arg(QLatin1String(state), row->textColor().name(),
                                                       row->fillColor().name())
                                                  .arg(ratio, 0, 'f', 2)));
        };
        check("plain");
        host.hover(0);
        check("under the pointer");
        host.click(0);
        check("chosen");
    }
    Host host(QuestionMode::MultipleChoice, variants({{1, "A"}, {2, "B"}}));
    host.click(0);
    QCOMPARE(host.list->row(0)->fillColor(), QColor(0, 0, 255));
    QCOMPARE(host.list->row(0)->textColor(), QColor(Qt::white));
    QCOMPARE(host.list->row(1)->textColor(), QColor(Qt::black));
}

void AnswerListTest::displayOnlyIgnoresTheMouse()
{
    Host host(QuestionMode::MultipleChoice, variants({{1, "A"}, {2, "B"}}));
    // In display-only mode, hover, click and number keys must all leave the rows unchanged.
    host.list->setDisplayOnly(true);
    host.hover(0);
    host.click(0);
    QCOMPARE(host.list->row(0)->fillColor(), plain);
    QVERIFY(!host.list->hasSelection());
    QTest::keyClick(host.list, Qt::Key_1);
    QVERIFY(!host.list->hasSelection());
    // after clear() the list reacts again
    host.list->clear();
    // The rows are added after clear() without another setDisplayOnly call, so clear() must have
    // reset display-only mode.
    host.list->addAnswers(variants({{1, "A"}}), std::vector<std::size_t>{0});
    host.click(0);
    QVERIFY(host.list->row(0)->isSelected());
}

void AnswerListTest::moveAnswer_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("order");
    // A moved row is taken out and put back at the target index: moving 0 to 2 turns A B C D into
    // B C A D. Same-index and out-of-range moves change nothing.
    QTest::newRow("0 to 2") << 0 << 2 << letters("B C A D");
    QTest::newRow("3 to 1") << 3 << 1 << letters("A D B C");
    QTest::newRow("1 to 1") << 1 << 1 << letters("A B C D");
    QTest::newRow("3 to 0") << 3 << 0 << letters("D A B C");
    QTest::newRow("out of range") << 0 << 7 << letters("A B C D");
}

void AnswerListTest::moveAnswer()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, order);
    Host host(QuestionMode::Ordering, variants({{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}}));
    host.list->moveAnswer(from, to);
    QCOMPARE(host.order(), order);
    // Rows must be restacked after the move. QRect::bottom() is top + height - 1, so the next top
    // is bottom + 1 + the 10 px gap.
    for (int p = 1; p < host.list->count(); ++p)
        QCOMPARE(host.list->row(p)->y(), host.list->row(p - 1)->geometry().bottom() + 1 + 10);
}

void AnswerListTest::dragReorders()
{
    Host host(QuestionMode::Ordering, variants({{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}}));
    // Rows added in their weight order give a grade of 1. Any other order below grades 0.
    QCOMPARE(host.list->grade(), Grade(1));
    QSignalSpy spy(host.list, &AnswerList::orderChanged);
    QWindow *window = host.window.windowHandle();
    const QPoint target = host.centre(2);
    // Pressing selects the row with the ordering colour. The move over row 1 comes first, so the
    // drag passes an intermediate row before reaching its target.
    QTest::mousePress(window, Qt::LeftButton, {}, host.centre(0));
    QVERIFY(host.list->row(0)->isSelected());
    QCOMPARE(host.list->row(0)->fillColor(), QColor(255, 255, 0));
    QTest::mouseMove(window, host.centre(1));
    QTest::mouseMove(window, target);
    QTest::mouseRelease(window, Qt::LeftButton, {}, target);
    // A dropped on row 2 takes position 2. The drop then clears the selection and emits
    // orderChanged once.
    QCOMPARE(host.order(), letters("B C A D"));
    QCOMPARE(host.list->grade(), Grade(0));
    QVERIFY(!host.list->hasSelection());
    QCOMPARE(spy.count(), 1);
    // and back: the grade follows
    QTest::mousePress(window, Qt::LeftButton, {}, host.centre(2));
    QTest::mouseMove(window, host.centre(0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, host.centre(0));
    QCOMPARE(host.order(), letters("A B C D"));
    QCOMPARE(host.list->grade(), Grade(1));
    // press and release on the same row moves nothing and leaves it unselected
    host.click(1);
    QCOMPARE(host.order(), letters("A B C D"));
    QVERIFY(!host.list->hasSelection());
}

void AnswerListTest::dragEndingOutsideChangesNothing()
{
    Host host(QuestionMode::Ordering, variants({{1, "A"}, {2, "B"}}));
    QWindow *window = host.window.windowHandle();
    // Both drop points are inside the list but on no row: one below the content and one in the 10
    // px gap above row 1. Each must cancel the drag and restore the plain look.
    const QPoint below(200, host.list->contentHeight() + 50); // inside the list, below the rows
    const QPoint gap(200, host.list->row(1)->y() - 5);          // between two rows
    for (const QPoint &end : {below, gap}) {
        QTest::mousePress(window, Qt::LeftButton, {}, host.centre(0));
        QTest::mouseMove(window, end);
        QTest::mouseRelease(window, Qt::LeftButton, {}, end);
        QCOMPARE(host.order(), letters("A B"));
        QVERIFY(!host.list->hasSelection());
        QCOMPARE(host.list->row(0)->fillColor(), plain);
    }
}

void AnswerListTest::answerText()
{
    {
        // Each chosen row becomes " - [text]". Entries are joined by CRLF, runs of spaces collapse
        // with the ends trimmed, and Cyrillic is encoded with cp1251Text. With nothing chosen the
        // text is empty.
        Host host(QuestionMode::MultipleChoice, variants({{1, "A"}, {1, "  B  b"}, {1, "Вариант"}}));
        QCOMPARE(host.list->answerText(), std::string());
        host.click(1);
        host.click(2);
        QCOMPARE(host.list->answerText(), " - [B b]\r\n - [" + cp1251Text("Вариант") + "]");
    }
    {
        Host host(QuestionMode::Ordering, variants({{1, "A"}, {2, "B"}}));
        // In ordering mode the journal lists every row in its shown order, with no selection
        // needed.
        host.list->moveAnswer(1, 0);
        QCOMPARE(host.list->answerText(), std::string(" - [B]\r\n - [A]"));
    }
    // A list with no rows must give zero height, no selection, grade 0 and empty text.
    Host empty(QuestionMode::SingleChoice, {});
    QCOMPARE(empty.list->contentHeight(), 0);
    QVERIFY(!empty.list->hasSelection());
    QCOMPARE(empty.list->grade(), Grade(0));
    QCOMPARE(empty.list->answerText(), std::string());
}

void AnswerListTest::keyboard()
{
    // Weights 2, 2, -1 and 0. Space on rows 0 and 1 gives 4 / 4 = 1. The 3 key toggles the -1 row,
    // giving 3 / 4 = 0.75, and Space there again gives back 1. The 9 key and plain arrow moves
    // emit nothing, which leaves four emissions.
    Host host(QuestionMode::MultipleChoice, variants({{2, "A"}, {2, "B"}, {-1, "C"}, {0, "D"}}));
    QSignalSpy spy(host.list, &AnswerList::selectionChanged);
    host.list->setFocus();
    QVERIFY(host.list->hasFocus());
    QCOMPARE(host.list->currentRow(), 0);
    QVERIFY(host.list->row(0)->hasFocusFrame());
    QTest::keyClick(host.list, Qt::Key_Space);
    QTest::keyClick(host.list, Qt::Key_Down);
    QVERIFY(host.list->row(1)->hasFocusFrame());
    QVERIFY(!host.list->row(0)->hasFocusFrame());
    QTest::keyClick(host.list, Qt::Key_Space);
    QCOMPARE(host.list->grade(), Grade(1));
    QTest::keyClick(host.list, Qt::Key_3); // the third row as shown; the focus moves there
    QCOMPARE(host.list->currentRow(), 2);
    QCOMPARE(host.list->grade(), Grade(0.75L));
    QTest::keyClick(host.list, Qt::Key_9); // no ninth row
    QTest::keyClick(host.list, Qt::Key_Down);
    QTest::keyClick(host.list, Qt::Key_Down); // stays on the last row
    QCOMPARE(host.list->currentRow(), 3);
    QTest::keyClick(host.list, Qt::Key_Up);
    QTest::keyClick(host.list, Qt::Key_Space);
    QCOMPARE(host.list->grade(), Grade(1));
    QCOMPARE(spy.count(), 4);
}

void AnswerListTest::keyboardOrdering()
{
    Host host(QuestionMode::Ordering, variants({{1, "A"}, {2, "B"}, {3, "C"}}));
    QSignalSpy ensure(host.list, &AnswerList::ensureVisibleRequested);
    host.list->setFocus();
    // Ctrl+Down swaps the current row with the one below it. The grade is all-or-nothing, so B A C
    // grades 0.
    QTest::keyClick(host.list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(host.order(), letters("B A C"));
    QCOMPARE(host.list->currentRow(), 1); // the focus follows the moved row
    QCOMPARE(host.list->grade(), Grade(0));
    QTest::keyClick(host.list, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(host.list, Qt::Key_Down, Qt::ControlModifier); // already last
    QCOMPARE(host.order(), letters("B C A"));
    // The 1 key makes row 0 current without selecting anything. Two Down presses then reach A on
    // row 2, and two Ctrl+Up presses carry it back to the top.
    QTest::keyClick(host.list, Qt::Key_1);
    QTest::keyClick(host.list, Qt::Key_Space); // a click in ordering moves and selects nothing
    QVERIFY(!host.list->hasSelection());
    QTest::keyClick(host.list, Qt::Key_Down);
    QTest::keyClick(host.list, Qt::Key_Down);
    QTest::keyClick(host.list, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(host.list, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(host.order(), letters("A B C"));
    QCOMPARE(host.list->grade(), Grade(1));
    QVERIFY(ensure.count() > 0);
    const QList<QVariant> last = ensure.last();
    // The last request asks to show from the moved row's top minus the 10 px margin above it.
    QCOMPARE(last.at(0).toInt(), host.list->row(0)->y() - 10);
}

QTEST_MAIN(AnswerListTest)
#include "answer_list_test.moc"
