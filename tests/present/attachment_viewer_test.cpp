// The question's attachment window offscreen: a picture placed by each FitMode and drawn, its
// scroll bars, a sound's fixed window, a video's bars, a document fitted, and a window that
// refuses to be resized or closed.

#include "../accessibility_tree.h"
#include "present/attachment_viewer.h"
#include "present/embedded_document_view.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "present/picture_view.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QTest>

using namespace quizrun;

namespace {

// A picture whose left half is red and right half blue.
std::shared_ptr<const Picture> halves(int w, int h)
{
    auto p = std::make_shared<Picture>();
    p->natural = QSize(w, h);
    p->image = QImage(w, h, QImage::Format_RGB32);
    p->image.fill(QColor(255, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            p->image.setPixel(x, y, qRgb(0, 0, 255));
    return p;
}

AttachInfo fit(int mode, int w, int h)
{
    AttachInfo info;
    info.FitMode = static_cast<std::uint8_t>(mode);
    info.Width = static_cast<std::uint16_t>(w);
    info.Height = static_cast<std::uint16_t>(h);
    return info;
}

// Sizes the window so that its picture view is view x view2.
void sizeView(AttachmentViewer &viewer, QSize view)
{
    viewer.setAllowResize(true);
    viewer.resizeClient(view);
    QCoreApplication::processEvents();
    QCOMPARE(viewer.pictureArea()->size(), view);
}

QColor at(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

} // namespace

class AttachmentViewerTest : public QObject
{
    Q_OBJECT
private slots:
    void pictureByFitMode_data();
    void pictureByFitMode();
    void largePictureScrolls();
    void scrollingKeepsThePictureInSight_data();
    void scrollingKeepsThePictureInSight();
    void enlargedPictureIsDecodedAgain();
    void videoPanelKeepsItsColour();
    void dragKeepsTheWindowInside_data();
    void dragKeepsTheWindowInside();
    void soundVideoAndDocumentWindows();
    void resizeRefusedUnlessAllowed();
    void mediaThatFailsWhenPlayedGetsANote_data();
    void mediaThatFailsWhenPlayedGetsANote();
    void everyKindIsNamedForAScreenReader_data();
    void everyKindIsNamedForAScreenReader();
};

void AttachmentViewerTest::pictureByFitMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRect>("image");
    QTest::addColumn<QPoint>("red");        // a point of the view drawn red
    QTest::addColumn<QPoint>("blue");       // and one drawn blue
    QTest::addColumn<QPoint>("background"); // and one outside the picture
    // 200 x 100 in a 404 x 404 view.
    QTest::newRow("natural, centred") << 0 << QRect(102, 152, 200, 100) << QPoint(150, 200) << QPoint(250, 200)
                                      << QPoint(50, 200);
    QTest::newRow("stretched") << 1 << QRect(2, 2, 400, 400) << QPoint(100, 30) << QPoint(300, 380)
                               << QPoint(1000, 1000);
    QTest::newRow("fitted") << 2 << QRect(2, 100, 400, 200) << QPoint(100, 200) << QPoint(300, 200)
                            << QPoint(200, 50);
}

void AttachmentViewerTest::pictureByFitMode()
{
    QFETCH(int, mode);
    QFETCH(QRect, image);
    QFETCH(QPoint, red);
    QFETCH(QPoint, blue);
    QFETCH(QPoint, background);
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setAttachment(AttachPicture, fit(mode, 200, 100), QStringLiteral("PIC00001.BMP"), 500);
    viewer.setContent({}, halves(200, 100), nullptr);
    viewer.show();
    area.show();
    sizeView(viewer, QSize(404, 404));
    QCOMPARE(viewer.pictureView()->geometry(), image);
    QVERIFY(!viewer.horizontalBar()->isVisible() && !viewer.verticalBar()->isVisible());
    const QImage drawn = viewer.pictureArea()->grab().toImage();
    QCOMPARE(at(drawn, red.x(), red.y()), QColor(255, 0, 0));
    QCOMPARE(at(drawn, blue.x(), blue.y()), QColor(0, 0, 255));
    if (drawn.rect().contains(background)) {
        const QColor c = at(drawn, background.x(), background.y());
        QVERIFY(c != QColor(255, 0, 0) && c != QColor(0, 0, 255));
    }
    // Enlarged without smoothing: across the picture only its own red and blue, no blend of the
    // two where they meet.
    const int y = image.center().y();
    for (int x = image.left() + 1; x < image.right(); ++x) {
        const QColor c = at(drawn, x, y);
        QVERIFY2(c == QColor(255, 0, 0) || c == QColor(0, 0, 255), qPrintable(QStringLiteral("%1 at x %2").arg(c.name()).arg(x)));
    }
}

void AttachmentViewerTest::largePictureScrolls()
{
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setAttachment(AttachPicture, fit(0, 800, 600), QStringLiteral("PIC00001.BMP"), 500);
    viewer.setContent({}, halves(800, 600), nullptr);
    viewer.show();
    area.show();
    sizeView(viewer, QSize(400, 300));
    QCOMPARE(viewer.pictureView()->geometry(), QRect(-200, -150, 800, 600));
    QVERIFY(viewer.horizontalBar()->isVisible() && viewer.verticalBar()->isVisible());
    QCOMPARE(viewer.horizontalBar()->pageStep(), 50); // 49.5 to even
    QCOMPARE(viewer.verticalBar()->pageStep(), 49);
    // The positions run over the range less the page.
    QCOMPARE(viewer.horizontalBar()->maximum(), 50);
    QCOMPARE(viewer.verticalBar()->maximum(), 51);
    QCOMPARE(viewer.horizontalBar()->value(), 25);
    QCOMPARE(viewer.verticalBar()->value(), 25);
    viewer.horizontalBar()->setValue(10);
    QCOMPARE(viewer.pictureView()->x(), -80);
    // From the keyboard: half a page a step, within the bar's range.
    QVERIFY(viewer.scrollPicture(1, 0));
    QCOMPARE(viewer.horizontalBar()->value(), 35);
    QCOMPARE(viewer.pictureView()->x(), -280);
    for (int i = 0; i < 10; ++i)
        viewer.scrollPicture(0, 1);
    QCOMPARE(viewer.verticalBar()->value(), viewer.verticalBar()->maximum());

    // Maximised inside its parent and back.
    const QRect before = viewer.geometry();
    viewer.toggleMaximized();
    QCOMPARE(viewer.geometry(), area.rect());
    viewer.toggleMaximized();
    QCOMPARE(viewer.geometry(), before);
}

void AttachmentViewerTest::scrollingKeepsThePictureInSight_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::newRow("800 x 600 in 400 x 300") << QSize(800, 600) << QSize(400, 300);
    QTest::newRow("4000 x 3000 in 600 x 450") << QSize(4000, 3000) << QSize(600, 450);
    // the page rounds down (14.35 -> 14) here, up (10.55 -> 11) in height
    QTest::newRow("4000 x 3000 in 578 x 320") << QSize(4000, 3000) << QSize(578, 320);
    QTest::newRow("a wide strip") << QSize(3000, 40) << QSize(500, 300);
    QTest::newRow("a tall strip") << QSize(40, 3000) << QSize(500, 300);
}

// In FitMode 0 a picture larger than its view is scrolled with the bars or Alt+arrows; at the
// bars' ends the picture's far edges meet the view's (at the other bar), never beyond, so the
// view is never left empty. Position 0 shows the near edges.
void AttachmentViewerTest::scrollingKeepsThePictureInSight()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setAttachment(AttachPicture, fit(0, picture.width(), picture.height()), QStringLiteral("PIC00001.JPG"),
                         500);
    viewer.setContent({}, halves(picture.width(), picture.height()), nullptr);
    viewer.show();
    area.show();
    sizeView(viewer, view);
    QScrollBar *h = viewer.horizontalBar();
    QScrollBar *v = viewer.verticalBar();
    QWidget *image = viewer.pictureView();
    const int right = view.width() - (v->isVisible() ? v->width() : 0);
    const int bottom = view.height() - (h->isVisible() ? h->height() : 0);
    for (QScrollBar *bar : {h, v}) {
        if (!bar->isVisible())
            continue;
        QCOMPARE(bar->maximum(), 100 - bar->pageStep());
        bar->setValue(bar->maximum());
        bar->setValue(bar->maximum() + 10); // clamped
        QCOMPARE(bar->value(), bar->maximum());
    }
    if (h->isVisible())
        QCOMPARE(image->x() + image->width(), right);
    if (v->isVisible())
        QCOMPARE(image->y() + image->height(), bottom);
    // Every position between shows the picture over the whole view.
    for (QScrollBar *bar : {h, v}) {
        if (!bar->isVisible())
            continue;
        for (int position = bar->maximum(); position >= 0; --position) {
            bar->setValue(position);
            const bool across = !h->isVisible() || (image->x() <= 0 && image->x() + image->width() >= right);
            const bool down = !v->isVisible() || (image->y() <= 0 && image->y() + image->height() >= bottom);
            QVERIFY2(across && down,
                     qPrintable(QStringLiteral("position %1: picture at %2, %3").arg(position).arg(image->x()).arg(image->y())));
        }
    }
    QCOMPARE(h->isVisible() ? image->x() : 0, 0);
    QCOMPARE(v->isVisible() ? image->y() : 0, 0);
    // The keys (Alt+Right, Alt+Down, half a page a step) end at the far edges too.
    for (int i = 0; i < 40; ++i)
        viewer.scrollPicture(1, 1);
    if (h->isVisible())
        QCOMPARE(image->x() + image->width(), right);
    if (v->isVisible())
        QCOMPARE(image->y() + image->height(), bottom);
    const QImage drawn = viewer.pictureArea()->grab().toImage();
    const QRect shown = image->geometry();
    const QColor farCorner = at(drawn, h->isVisible() ? right - 3 : shown.center().x(),
                                v->isVisible() ? bottom - 3 : shown.center().y());
    QVERIFY2(farCorner == QColor(0, 0, 255) || farCorner == QColor(255, 0, 0), qPrintable(farCorner.name()));
}

void AttachmentViewerTest::enlargedPictureIsDecodedAgain()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("PIC00001.JPG"));
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(0, 128, 0));
    QVERIFY(photo.save(file, "JPEG"));
    // Decoded small, for a small window.
    auto small = loadPicture(file.toStdString(), [](QSize) { return QSize(200, 150); });
    QVERIFY(small);
    QCOMPARE(small->image.size(), QSize(200, 150));

    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setRedecodeDelay(0);
    viewer.setAttachment(AttachPicture, fit(2, 800, 600), QStringLiteral("PIC00001.JPG"), 500);
    viewer.setContent(file.toStdString(), std::make_shared<Picture>(std::move(*small)), nullptr);
    viewer.show();
    area.show();
    sizeView(viewer, QSize(604, 454)); // the picture is now shown at 600 x 450
    QCOMPARE(viewer.pictureView()->size(), QSize(600, 450));
    QTRY_COMPARE(viewer.pictureView()->picture()->image.size(), QSize(600, 450));
    QVERIFY(!viewer.isRedecoding());
}

void AttachmentViewerTest::soundVideoAndDocumentWindows()
{
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    AttachInfo none;
    viewer.setAttachment(AttachSound, none, QStringLiteral("SND00001.WAV"), 512);
    QVERIFY(viewer.fixedSize());
    QCOMPARE(QSize(viewer.naturalWidth(), viewer.naturalHeight()), QSize(512, 34));
    QCOMPARE(viewer.playButton()->text(), QStringLiteral("Проиграть"));
    QVERIFY(!viewer.stopButton()->isEnabled());
    QVERIFY(!viewer.playButton()->isEnabled()); // until the file is there

    viewer.setAttachment(AttachVideo, fit(2, 160, 120), QStringLiteral("VID00001.MPG"), 512);
    QCOMPARE(viewer.controlsHeight(), 67);
    QVERIFY(!viewer.fixedSize());
    QCOMPARE(viewer.playButton()->text(), QStringLiteral("Старт"));

    // A document without a designed size is laid out as 200 x 100 and shown fitted.
    viewer.setAttachment(AttachDocumentOle, none, QStringLiteral("DOC00001.OLE"), 512);
    QCOMPARE(QSize(viewer.naturalWidth(), viewer.naturalHeight()), QSize(200, 100));
    EmbeddedDocument doc;
    doc.className = "Chart";
    viewer.setContent({}, nullptr, std::make_shared<EmbeddedDocument>(doc));
    viewer.show();
    area.show();
    sizeView(viewer, QSize(404, 404));
    QCOMPARE(viewer.documentView()->geometry(), QRect(2, 100, 400, 200));
    QVERIFY(viewer.documentView()->isVisible());

    // A failure leaves a note naming the file in place of the content.
    viewer.setAttachment(AttachPicture, fit(2, 0, 0), QStringLiteral("PIC00009.JPG"), 512);
    viewer.setFailed(placeholderText(AttachPicture, QStringLiteral("PIC00009.JPG")));
    QVERIFY(viewer.placeholder() && viewer.placeholder()->isVisible());
    QCOMPARE(viewer.placeholder()->text(), QStringLiteral("Не удается показать рисунок PIC00009.JPG"));
    QVERIFY(viewer.findChild<QWidget *>(QStringLiteral("QUEST_ATTACH_FRAME")));
}

// A video smaller than its panel leaves the panel's own colour around it, not black.
void AttachmentViewerTest::videoPanelKeepsItsColour()
{
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setAttachment(AttachVideo, fit(0, 160, 120), QStringLiteral("VID00001.MPG"), 512);
    viewer.show();
    area.show();
    viewer.resizeClient(QSize(400, 300));
    QWidget *panel = viewer.videoDisplay();
    const QImage drawn = panel->grab().toImage();
    QCOMPARE(at(drawn, 10, 10), viewer.frame()->palette().color(QPalette::Window));
    QCOMPARE(at(drawn, drawn.width() / 2, drawn.height() / 2), viewer.frame()->palette().color(QPalette::Window));
}

void AttachmentViewerTest::dragKeepsTheWindowInside_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("by");      // how far the caption is dragged
    QTest::addColumn<QPoint>("expected"); // where the window ends
    // The area is 800 x 600.
    QTest::newRow("inside") << QRect(100, 100, 300, 200) << QPoint(50, 40) << QPoint(150, 140);
    QTest::newRow("past the right and bottom") << QRect(100, 100, 300, 200) << QPoint(900, 900) << QPoint(500, 400);
    QTest::newRow("past the left and top") << QRect(100, 100, 300, 200) << QPoint(-400, -300) << QPoint(0, 0);
    QTest::newRow("wider than the area") << QRect(0, 100, 900, 200) << QPoint(-200, 50) << QPoint(0, 150);
}

// Dragged by its caption, the window stays inside the main window with its caption and buttons.
void AttachmentViewerTest::dragKeepsTheWindowInside()
{
    QFETCH(QRect, window);
    QFETCH(QPoint, by);
    QFETCH(QPoint, expected);
    QWidget area;
    area.resize(800, 600);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setAttachment(AttachVideo, fit(0, 160, 120), QStringLiteral("VID00001.MPG"), 512);
    viewer.setWindowBox(window);
    viewer.show();
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QWindow *handle = area.windowHandle();
    const QPoint grip = window.topLeft() + QPoint(30, CaptionedWindow::kBorder + 5);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + by / 2);
    QTest::mouseMove(handle, grip + by);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + by);
    QCOMPARE(viewer.pos(), expected);
    QVERIFY(area.rect().contains(viewer.stopButton()->mapTo(&area, viewer.stopButton()->rect().bottomRight())) ||
            viewer.width() > area.width());
}

void AttachmentViewerTest::resizeRefusedUnlessAllowed()
{
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setAttachment(AttachSound, AttachInfo{}, QStringLiteral("SND00001.WAV"), 512);
    viewer.setWindowBox(QRect(0, 300, 512, 60));
    viewer.setAllowResize(false);
    viewer.show();
    area.show();
    viewer.resize(600, 200);
    QCOMPARE(viewer.size(), QSize(512, 60));
    viewer.move(40, 310); // moving stays possible
    QCOMPARE(viewer.pos(), QPoint(40, 310));
    viewer.close();
    QVERIFY(viewer.isVisible());
    viewer.toggleMaximized(); // a window of fixed size is not maximised either
    QCOMPARE(viewer.size(), QSize(512, 60));
}

void AttachmentViewerTest::everyKindIsNamedForAScreenReader_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("content"); // the accessible name of what the window shows
    QTest::newRow("picture") << int(AttachPicture) << QStringLiteral("Рисунок вопроса");
    QTest::newRow("sound") << int(AttachSound) << QStringLiteral("Проиграть");
    QTest::newRow("video") << int(AttachVideo) << QStringLiteral("Старт");
    QTest::newRow("document") << int(AttachDocumentOle) << QStringLiteral("Документ вопроса");
}

// The window is named by its caption, its buttons are named and described (with their key),
// and the picture or document it shows is named.
void AttachmentViewerTest::everyKindIsNamedForAScreenReader()
{
    QFETCH(int, kind);
    QFETCH(QString, content);
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    viewer.setAttachment(static_cast<std::uint8_t>(kind), fit(2, 160, 120), QStringLiteral("FILE0001.BIN"), 512);
    if (kind == AttachPicture)
        viewer.setContent({}, halves(160, 120), nullptr);
    if (kind == AttachDocumentOle) {
        EmbeddedDocument doc;
        doc.className = "Chart";
        viewer.setContent({}, nullptr, std::make_shared<EmbeddedDocument>(doc));
    }
    viewer.show();
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&viewer);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Вложение вопроса"));
    for (QAccessible::Text what : {QAccessible::Name, QAccessible::Description}) {
        const QStringList unnamed = testing::unnamedControls(&viewer, what);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    }
    QAccessibleInterface *shown = testing::findAccessibleText(&viewer, content);
    QVERIFY2(shown, qPrintable(content));
    if (kind == AttachSound || kind == AttachVideo)
        QVERIFY(shown->text(QAccessible::Description).contains(QStringLiteral("CTRL+P")));
}

// A sound or video whose file fails when played: the note says so where a picture's note would
// be, and «Проиграть» stays as the player left it, so the learner can try again.
void AttachmentViewerTest::mediaThatFailsWhenPlayedGetsANote_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("note");
    QTest::newRow("damaged WAV") << int(AttachSound) << QStringLiteral("SND00001.WAV")
                                 << QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunkjunk", 24)
                                 << QStringLiteral("Не удается проиграть звук SND00001.WAV");
    QTest::newRow("text named .MPG") << int(AttachVideo) << QStringLiteral("VID00001.MPG") << QByteArray(4096, 'x')
                                     << QStringLiteral("Не удается проиграть видео VID00001.MPG");
}

void AttachmentViewerTest::mediaThatFailsWhenPlayedGetsANote()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, note);
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QWidget area;
    area.resize(1024, 768);
    MediaPlayer player;
    AttachmentViewer viewer(player, &area);
    AttachInfo info = fit(2, 160, 120);
    info.AutoPlay = 1;
    viewer.setAttachment(static_cast<std::uint8_t>(kind), info, name, 512);
    viewer.setAllowResize(true);
    viewer.resizeClient(kind == AttachSound ? QSize(512, 34) : QSize(320, 307));
    area.show();
    viewer.show();
    QSignalSpy failed(&player, &MediaPlayer::failed);
    viewer.setContent(file.fileName().toStdString(), nullptr, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QStringList shown;
    for (QLabel *label : viewer.findChildren<QLabel *>())
        if (label->isVisible())
            shown << label->text();
    for (MediaPlaceholder *placeholder : viewer.findChildren<MediaPlaceholder *>())
        if (placeholder->isVisible())
            shown << placeholder->text();
    QVERIFY2(shown.contains(note), qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY(viewer.playButton()->isEnabled());
    QVERIFY(!viewer.stopButton()->isEnabled());
    if (qEnvironmentVariableIsSet("QUIZRUN_SHOT_DIR"))
        area.grab().save(qEnvironmentVariable("QUIZRUN_SHOT_DIR") + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QTEST_MAIN(AttachmentViewerTest)
#include "attachment_viewer_test.moc"
