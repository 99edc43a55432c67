// Video frames become images on the CPU, in each layout the decoders deliver.

#include "present/media_player.h"

#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

using namespace quizrun;

namespace {

struct Yuv
{
    // Components as bytes in 0–255.
    int y, u, v;
};
// Limited-range BT.601 values of pure red, green and blue, and of white.
constexpr Yuv kRed{81, 90, 240};
constexpr Yuv kGreen{145, 54, 34};
constexpr Yuv kBlue{41, 240, 110};
constexpr Yuv kWhite{235, 128, 128};

// A 4 x 2 frame: its left 2 x 2 block one colour, its right block another.
QVideoFrame frame(QVideoFrameFormat::PixelFormat format, Yuv left, Yuv right)
{
    // A 4 x 2 frame of the given layout, mapped for writing. When mapping fails, a null frame is
    // returned and the size check in yuvLayouts fails.
    QVideoFrame f(QVideoFrameFormat(QSize(4, 2), format));
    if (!f.map(QVideoFrame::WriteOnly))
        return {};
    for (int row = 0; row < 2; ++row) {
        // Plane 0 holds the luma in every layout written here, row by row, using bytesPerLine
        // because rows may be padded.
        uchar *y = f.bits(0) + row * f.bytesPerLine(0);
        switch (format) {
        case QVideoFrameFormat::Format_YUV420P:
        case QVideoFrameFormat::Format_YV12:
            for (int x = 0; x < 4; ++x)
                y[x] = uchar((x < 2 ? left : right).y);
            break;
        case QVideoFrameFormat::Format_NV12:
            for (int x = 0; x < 4; ++x)
                y[x] = uchar((x < 2 ? left : right).y);
            break;
        case QVideoFrameFormat::Format_YUYV:
            // YUYV packs two pixels into four bytes, Y U Y V, so each horizontal pair shares one
            // chroma sample. Pair 0 covers x 0–1, the left block.
            for (int pair = 0; pair < 2; ++pair) {
                const Yuv c = pair == 0 ? left : right;
                const uchar quad[4] = {uchar(c.y), uchar(c.u), uchar(c.y), uchar(c.v)};
                std::memcpy(y + pair * 4, quad, 4);
            }
            break;
        default:
            break;
        }
    }
    // In the 4:2:0 layouts a 4 x 2 frame has a 2 x 1 chroma plane: one sample per 2 x 2 block,
    // with index 0 for the left block and 1 for the right. YV12 stores V before U, so the planes
    // are swapped.
    const bool yv12 = format == QVideoFrameFormat::Format_YV12;
    if (format == QVideoFrameFormat::Format_YUV420P || yv12) {
        uchar *u = f.bits(yv12 ? 2 : 1);
        uchar *v = f.bits(yv12 ? 1 : 2);
        u[0] = uchar(left.u), u[1] = uchar(right.u);
        v[0] = uchar(left.v), v[1] = uchar(right.v);
    } else if (format == QVideoFrameFormat::Format_NV12) {
        // NV12 interleaves U and V in plane 1, so the two blocks take four bytes: U, V left and
        // then U, V right.
        uchar *uv = f.bits(1);
        const uchar pairs[4] = {uchar(left.u), uchar(left.v), uchar(right.u), uchar(right.v)};
        std::memcpy(uv, pairs, 4);
    }
    // The writes are finished before the frame is handed to videoFrameImage.
    f.unmap();
    return f;
}

bool near(QRgb actual, QColor expected)
{
    // A tolerance of 3 per channel absorbs rounding in the YUV conversion. Alpha is not compared.
    return std::abs(qRed(actual) - expected.red()) <= 3 && std::abs(qGreen(actual) - expected.green()) <= 3 &&
           std::abs(qBlue(actual) - expected.blue()) <= 3;
}

} // namespace

class VideoFrameTest : public QObject
{
    Q_OBJECT
private slots:
    void yuvLayouts_data();
    void yuvLayouts();
    void packedRgbAndUnknown();
};

void VideoFrameTest::yuvLayouts_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    // Each row uses two different colours, so swapped blocks or swapped U and V planes show up as
    // wrong pixels.
    QTest::newRow("I420 red/blue") << int(QVideoFrameFormat::Format_YUV420P) << QColor(Qt::red) << QColor(Qt::blue);
    QTest::newRow("YV12 green/white") << int(QVideoFrameFormat::Format_YV12) << QColor(Qt::green) << QColor(Qt::white);
    QTest::newRow("NV12 blue/red") << int(QVideoFrameFormat::Format_NV12) << QColor(Qt::blue) << QColor(Qt::red);
    QTest::newRow("YUYV white/green") << int(QVideoFrameFormat::Format_YUYV) << QColor(Qt::white) << QColor(Qt::green);
}

void VideoFrameTest::yuvLayouts()
{
    QFETCH(int, format);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    auto yuvOf = [](const QColor &c) {
        // Any colour other than red, green or blue maps to white, so the rows may use only these
        // four.
        return c == Qt::red ? kRed : c == Qt::green ? kGreen : c == Qt::blue ? kBlue : kWhite;
    };
    const QImage image =
        videoFrameImage(frame(QVideoFrameFormat::PixelFormat(format), yuvOf(left), yuvOf(right)));
    QCOMPARE(image.size(), QSize(4, 2));
    // Both rows are checked, because each chroma sample covers two rows in 4:2:0, and two in a row
    // in YUYV.
    for (int y = 0; y < 2; ++y) {
        QVERIFY2(near(image.pixel(0, y), left), qPrintable(QColor(image.pixel(0, y)).name()));
        QVERIFY2(near(image.pixel(1, y), left), qPrintable(QColor(image.pixel(1, y)).name()));
        QVERIFY2(near(image.pixel(2, y), right), qPrintable(QColor(image.pixel(2, y)).name()));
        QVERIFY2(near(image.pixel(3, y), right), qPrintable(QColor(image.pixel(3, y)).name()));
    }
}

void VideoFrameTest::packedRgbAndUnknown()
{
    // The same two pixels in each byte order: (10, 200, 30) and (250, 5, 100).
    const struct
    {
        QVideoFrameFormat::PixelFormat format;
        // Two pixels of four bytes each, with the unused byte set to 0.
        uchar bytes[8];
    } cases[] = {
        {QVideoFrameFormat::Format_XRGB8888, {0, 10, 200, 30, 0, 250, 5, 100}},
        {QVideoFrameFormat::Format_BGRX8888, {30, 200, 10, 0, 100, 5, 250, 0}},
        {QVideoFrameFormat::Format_RGBX8888, {10, 200, 30, 0, 250, 5, 100, 0}},
        {QVideoFrameFormat::Format_XBGR8888, {0, 30, 200, 10, 0, 100, 5, 250}},
    };
    for (const auto &c : cases) {
        QVideoFrame rgb(QVideoFrameFormat(QSize(2, 1), c.format));
        QVERIFY(rgb.map(QVideoFrame::WriteOnly));
        std::memcpy(rgb.bits(0), c.bytes, 8);
        rgb.unmap();
        const QImage image = videoFrameImage(rgb);
        QVERIFY(!image.isNull());
        // The bytes are plain RGB, so the comparison is exact, unlike the YUV cases.
        QCOMPARE(QColor(image.pixel(0, 0)), QColor(10, 200, 30));
        QCOMPARE(QColor(image.pixel(1, 0)), QColor(250, 5, 100));
    }

    // A default-constructed frame yields a null image rather than a failure.
    QVERIFY(videoFrameImage(QVideoFrame()).isNull());
}

QTEST_MAIN(VideoFrameTest)
#include "video_frame_test.moc"
