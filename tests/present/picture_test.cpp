// Pictures of every format through the one loader, checked pixel by pixel: BMP and WMF/EMF
// record streams written here byte by byte, JPEG written with Qt's own writer; refusals of
// damaged and oversized input as a table; a damaged JPEG leaves stderr quiet.
#include "present/picture_loader.h"

#include "hostile_pictures.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using quizrun::MediaError;
using quizrun::PictureFormat;
using Bytes = std::vector<std::byte>;

// ---------------------------------------------------------------------------------------------
// Little-endian writers

struct Writer
{
    Bytes b;
    Writer &u8(unsigned v)
    {
        b.push_back(static_cast<std::byte>(v & 0xFF));
        return *this;
    }
    Writer &u16(unsigned v) { return u8(v).u8(v >> 8); }
    Writer &u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer &i16(int v) { return u16(static_cast<unsigned>(v) & 0xFFFF); }
    Writer &i32(int v) { return u32(static_cast<std::uint32_t>(v)); }
    Writer &raw(const Bytes &o)
    {
        b.insert(b.end(), o.begin(), o.end());
        return *this;
    }
};

constexpr std::int32_t stock(int n) { return static_cast<std::int32_t>(0x80000000u | static_cast<unsigned>(n)); }

std::uint32_t rgb(int r, int g, int b) { return static_cast<std::uint32_t>(r | (g << 8) | (b << 16)); }

// A 24-bit BMP of the given rows (top row first).
Bytes bmp(const std::vector<std::vector<QRgb>> &rows)
{
    const int h = static_cast<int>(rows.size());
    const int w = static_cast<int>(rows[0].size());
    const int stride = (w * 3 + 3) / 4 * 4;
    Writer px;
    for (int y = h - 1; y >= 0; --y) {
        for (QRgb c : rows[static_cast<std::size_t>(y)])
            px.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
        for (int i = w * 3; i < stride; ++i)
            px.u8(0);
    }
    Writer f;
    f.u8('B').u8('M').u32(static_cast<std::uint32_t>(54 + px.b.size())).u32(0).u32(54);
    f.u32(40).i32(w).i32(h).u16(1).u16(24).u32(0).u32(static_cast<std::uint32_t>(px.b.size())).i32(3780).i32(3780);
    f.u32(0).u32(0).raw(px.b);
    return f.b;
}

Bytes jpeg(const QImage &image, int quality = 90)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    const auto *p = reinterpret_cast<const std::byte *>(out.constData());
    return Bytes(p, p + out.size());
}

// A Windows metafile: records of 16-bit words after the placeable header (bounds 0,0-w,h at
// `inch` units per inch) and the metafile header.
struct Wmf
{
    Writer body;
    void rec(unsigned fn, std::initializer_list<int> words)
    {
        body.u32(static_cast<std::uint32_t>(3 + words.size())).u16(fn);
        for (int w : words)
            body.i16(w);
    }
    void brush(std::uint32_t color, unsigned style = 0)
    {
        body.u32(7).u16(0x02FC).u16(style).u32(color).u16(0);
    }
    void pen(std::uint32_t color, int width, unsigned style = 0)
    {
        body.u32(8).u16(0x02FA).u16(style).i16(width).i16(0).u32(color);
    }
    void polygon(std::initializer_list<QPoint> pts)
    {
        body.u32(static_cast<std::uint32_t>(4 + 2 * pts.size())).u16(0x0324).u16(static_cast<unsigned>(pts.size()));
        for (QPoint p : pts)
            body.i16(p.x()).i16(p.y());
    }
    Bytes data(int w, int h, int inch = 96, bool placeable = true) const
    {
        Writer f;
        if (placeable)
            f.u32(0x9AC6CDD7).u16(0).i16(0).i16(0).i16(w).i16(h).u16(static_cast<unsigned>(inch)).u32(0).u16(0);
        Writer all = body;
        all.u32(3).u16(0); // EOF
        f.u16(1).u16(9).u16(0x0300).u32(static_cast<std::uint32_t>(9 + all.b.size() / 2)).u16(8).u32(16).u16(0);
        return f.raw(all.b).b;
    }
};

// An enhanced metafile with the frame of w x h pixels at 96 DPI on a 96 DPI reference device.
struct Emf
{
    Writer body;
    int records = 0;
    void rec(std::uint32_t type, std::initializer_list<std::int32_t> values)
    {
        body.u32(type).u32(static_cast<std::uint32_t>(8 + 4 * values.size()));
        for (std::int32_t v : values)
            body.i32(v);
        ++records;
    }
    void polygon16(std::initializer_list<QPoint> pts)
    {
        body.u32(86).u32(static_cast<std::uint32_t>(28 + 4 * pts.size())).i32(0).i32(0).i32(0).i32(0);
        body.u32(static_cast<std::uint32_t>(pts.size()));
        for (QPoint p : pts)
            body.i16(p.x()).i16(p.y());
        ++records;
    }
    Bytes data(int w, int h) const
    {
        Writer all = body;
        all.u32(14).u32(20).u32(0).u32(16).u32(20);
        Writer f;
        f.u32(1).u32(88).i32(0).i32(0).i32(w - 1).i32(h - 1);
        f.i32(0).i32(0).i32(w * 2540 / 96).i32(h * 2540 / 96);
        f.u32(0x464D4520).u32(0x10000).u32(static_cast<std::uint32_t>(88 + all.b.size()))
            .u32(static_cast<std::uint32_t>(records + 2)).u16(16).u16(0).u32(0).u32(0).u32(0);
        f.i32(960).i32(960).i32(254).i32(254); // 96 DPI reference device
        return f.raw(all.b).b;
    }
};

QRgb pixel(const QImage &image, int x, int y) { return image.pixel(x, y); }

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string hex(QRgb c)
{
    char s[16];
    std::snprintf(s, sizeof s, "#%02x%02x%02x", qRed(c), qGreen(c), qBlue(c));
    return s;
}

struct Probe
{
    int x, y;
    QRgb want;
};

void expectPixels(const QImage &image, std::initializer_list<Probe> probes, int tolerance = 8)
{
    for (const Probe &p : probes)
        EXPECT_TRUE(near(pixel(image, p.x, p.y), p.want, tolerance))
            << "at " << p.x << "," << p.y << ": " << hex(pixel(image, p.x, p.y)) << ", want " << hex(p.want);
}

const QRgb kWhite = qRgb(255, 255, 255), kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255),
           kGreen = qRgb(0, 160, 0), kBlack = qRgb(0, 0, 0);

// The same three shapes in both metafile kinds, in a 100 x 100 picture: a red square
// (10,10)-(50,50), a blue ellipse in (55,55)-(95,95), a green triangle (60,10) (90,10) (75,40),
// and a black line 20 units wide across y = 80 from x = 5 to 45.
Bytes shapesWmf()
{
    Wmf m;
    m.rec(0x020B, {0, 0});     // window org
    m.rec(0x020C, {100, 100}); // window ext
    m.pen(0, 0, 5);            // slot 0: null pen
    m.rec(0x012D, {0});
    m.brush(rgb(255, 0, 0)); // slot 1
    m.rec(0x012D, {1});
    m.rec(0x041B, {50, 50, 10, 10}); // rectangle: bottom, right, top, left
    m.rec(0x01F0, {1});
    m.brush(rgb(0, 0, 255)); // slot 1 again
    m.rec(0x012D, {1});
    m.rec(0x0418, {95, 95, 55, 55}); // ellipse
    m.rec(0x01F0, {1});
    m.brush(rgb(0, 160, 0));
    m.rec(0x012D, {1});
    m.polygon({{60, 10}, {90, 10}, {75, 40}});
    m.pen(0, 20); // slot 2
    m.rec(0x012D, {2});
    m.rec(0x0214, {80, 5}); // move to y, x
    m.rec(0x0213, {80, 45}); // line to
    return m.data(100, 100);
}

Bytes shapesEmf()
{
    Emf m;
    m.rec(17, {1});                   // MM_TEXT
    m.rec(37, {stock(8)});     // NULL_PEN
    m.rec(39, {1, 0, int(rgb(255, 0, 0)), 0});
    m.rec(37, {1});
    m.rec(43, {10, 10, 50, 50});
    m.rec(37, {stock(4)});     // BLACK_BRUSH, so 1 can go
    m.rec(40, {1});
    m.rec(39, {1, 0, int(rgb(0, 0, 255)), 0});
    m.rec(37, {1});
    m.rec(42, {55, 55, 95, 95});
    m.rec(39, {2, 0, int(rgb(0, 160, 0)), 0});
    m.rec(37, {2});
    m.polygon16({{60, 10}, {90, 10}, {75, 40}});
    m.rec(38, {3, 0, 20, 0, 0});      // a black pen 20 units wide
    m.rec(37, {3});
    m.rec(27, {5, 80});
    m.rec(54, {45, 80});
    return m.data(100, 100);
}

// A BMP of any kind: a header of headerSize bytes (12: the OS/2 one), bits a pixel, coding, the
// colour fields (after a 40-byte header, inside a longer one), a colour table, and the rows as
// stored, top row first; stored bottom up unless topDown.
Bytes bmpOf(unsigned headerSize, int w, int h, unsigned bpp, std::uint32_t coding, std::vector<std::uint32_t> fields,
            std::vector<QRgb> palette, const std::vector<Bytes> &rowsTopFirst, bool topDown = false)
{
    const int stride = (w * static_cast<int>(bpp) + 31) / 32 * 4;
    Writer px;
    for (int i = 0; i < h; ++i) {
        const Bytes &row = rowsTopFirst[static_cast<std::size_t>(topDown ? i : h - 1 - i)];
        px.raw(row);
        for (int k = static_cast<int>(row.size()); k < stride; ++k)
            px.u8(0);
    }
    Writer head;
    const bool core = headerSize == 12;
    if (core) {
        head.u32(12).u16(static_cast<unsigned>(w)).u16(static_cast<unsigned>(h)).u16(1).u16(bpp);
    } else {
        head.u32(headerSize).i32(w).i32(topDown ? -h : h).u16(1).u16(bpp).u32(coding);
        head.u32(static_cast<std::uint32_t>(px.b.size())).i32(3780).i32(3780);
        head.u32(static_cast<std::uint32_t>(palette.size())).u32(0);
        for (std::uint32_t f : fields)
            head.u32(f);
        while (head.b.size() < headerSize)
            head.u8(0);
    }
    for (QRgb c : palette) {
        head.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
        if (!core)
            head.u8(0);
    }
    Writer f;
    const auto offBits = static_cast<std::uint32_t>(14 + head.b.size());
    f.u8('B').u8('M').u32(static_cast<std::uint32_t>(offBits + px.b.size())).u32(0).u32(offBits);
    return f.raw(head.b).raw(px.b).b;
}

Bytes bytesOf(std::initializer_list<unsigned> v)
{
    Bytes b;
    for (unsigned x : v)
        b.push_back(static_cast<std::byte>(x));
    return b;
}

class PictureTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "picture_test";
            static char *argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
    }
};

TEST_F(PictureTest, FormatByExtension)
{
    const std::pair<const char *, PictureFormat> cases[] = {
        {"a.bmp", PictureFormat::Bmp},   {"A.BMP", PictureFormat::Bmp},       {"x.y.jpg", PictureFormat::Jpeg},
        {"p.JPeg", PictureFormat::Jpeg}, {"t.wmf", PictureFormat::Wmf},       {"t.EMF", PictureFormat::Emf},
        {"t.png", PictureFormat::Unknown}, {"bmp", PictureFormat::Unknown}, {"t.", PictureFormat::Unknown},
    };
    for (const auto &[name, want] : cases)
        EXPECT_EQ(quizrun::pictureFormatOf(name), want) << name;
}

TEST_F(PictureTest, BmpPixels)
{
    // 3 x 2: the row length 9 needs padding to 12; rows are stored bottom up.
    const QRgb a = qRgb(10, 20, 30), b = qRgb(200, 100, 50), c = qRgb(0, 255, 0);
    const auto bytes = bmp({{a, b, c}, {c, a, b}});
    auto pic = quizrun::loadPictureBytes(bytes, PictureFormat::Bmp);
    ASSERT_TRUE(pic) << pic.error().detail;
    EXPECT_EQ(pic->natural, QSize(3, 2));
    EXPECT_FALSE(pic->vector);
    expectPixels(pic->image, {{0, 0, a}, {1, 0, b}, {2, 0, c}, {0, 1, c}, {1, 1, a}, {2, 1, b}}, 0);
}

TEST_F(PictureTest, JpegPixelsAndMisnamedJpeg)
{
    QImage src(64, 32, QImage::Format_RGB32);
    src.fill(Qt::white);
    QPainter(&src).fillRect(0, 0, 32, 32, QColor(200, 30, 30));
    const auto bytes = jpeg(src);
    for (PictureFormat named : {PictureFormat::Jpeg, PictureFormat::Bmp}) { // a JPEG named .BMP too
        auto pic = quizrun::loadPictureBytes(bytes, named);
        ASSERT_TRUE(pic) << pic.error().detail;
        EXPECT_EQ(pic->natural, QSize(64, 32));
        expectPixels(pic->image, {{8, 16, qRgb(200, 30, 30)}, {56, 16, kWhite}}, 12);
    }
}

TEST_F(PictureTest, LargeJpegIsDecodedAtTheShownSize)
{
    QImage src(4000, 3000, QImage::Format_RGB32);
    src.fill(QColor(30, 90, 200));
    const auto bytes = jpeg(src, 50);
    QSize asked;
    auto pic = quizrun::loadPictureBytes(bytes, PictureFormat::Jpeg, [&](QSize natural) {
        asked = natural;
        return QSize(400, 300);
    });
    ASSERT_TRUE(pic) << pic.error().detail;
    EXPECT_EQ(asked, QSize(4000, 3000));
    EXPECT_EQ(pic->natural, QSize(4000, 3000));
    EXPECT_EQ(pic->image.size(), QSize(400, 300));
    expectPixels(pic->image, {{200, 150, qRgb(30, 90, 200)}}, 12);
    // A shown size larger than the picture never enlarges it.
    auto small = quizrun::loadPictureBytes(jpeg(src.scaled(40, 30)), PictureFormat::Jpeg,
                                           [](QSize) { return QSize(400, 300); });
    ASSERT_TRUE(small);
    EXPECT_EQ(small->image.size(), QSize(40, 30));
}

TEST_F(PictureTest, MetafileShapes)
{
    const std::pair<const char *, Bytes> cases[] = {{"wmf", shapesWmf()}, {"emf", shapesEmf()}};
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        const PictureFormat format = std::string(what) == "wmf" ? PictureFormat::Wmf : PictureFormat::Emf;
        auto pic = quizrun::loadPictureBytes(bytes, format);
        ASSERT_TRUE(pic) << pic.error().detail;
        ASSERT_TRUE(pic->vector);
        EXPECT_TRUE(pic->image.isNull());
        EXPECT_EQ(pic->natural, QSize(100, 100));
        // Drawn at twice the natural size: every coordinate doubles, the pen too (40 pixels).
        const QImage image = pic->vector->toImage(QSize(200, 200));
        ASSERT_EQ(image.size(), QSize(200, 200));
        expectPixels(image, {
                                {60, 60, kRed},     {25, 25, kRed},     {95, 95, kRed},      // square
                                {150, 150, kBlue},  {150, 115, kBlue},  {185, 150, kBlue},   // ellipse
                                {150, 40, kGreen},  {150, 75, kGreen},                       // triangle
                                {50, 160, kBlack},  {50, 143, kBlack},  {50, 177, kBlack},   // 40 px pen
                                {5, 5, kWhite},     {105, 105, kWhite}, {190, 60, kWhite},   // outside
                                {118, 118, kWhite}, {125, 70, kWhite},  {50, 137, kWhite},
                                {50, 183, kWhite},
                            });
        // Drawn through a painter into a part of a larger image: only the target is touched.
        QImage canvas(300, 100, QImage::Format_ARGB32);
        canvas.fill(Qt::yellow);
        QPainter painter(&canvas);
        pic->draw(painter, QRectF(100, 0, 100, 100));
        painter.end();
        expectPixels(canvas, {{130, 30, kRed}, {175, 75, kBlue}, {50, 50, qRgb(255, 255, 0)},
                              {250, 50, qRgb(255, 255, 0)}});
    }
}

TEST_F(PictureTest, MetafileNaturalSize)
{
    // Placeable bounds at 1440 units per inch: 1440 x 720 units are 96 x 48 pixels.
    Wmf m;
    m.rec(0x041B, {720, 1440, 0, 0});
    auto twips = quizrun::Metafile::fromBytes(m.data(1440, 720, 1440));
    ASSERT_TRUE(twips) << twips.error().detail;
    EXPECT_EQ(twips->naturalSize(), QSize(96, 48));
    // Without the placeable header: the window.
    Wmf bare;
    bare.rec(0x020C, {30, 40});
    bare.rec(0x041B, {30, 40, 0, 0});
    auto noHeader = quizrun::Metafile::fromBytes(bare.data(0, 0, 0, false));
    ASSERT_TRUE(noHeader) << noHeader.error().detail;
    EXPECT_EQ(noHeader->naturalSize(), QSize(40, 30));
    // EMF: the frame in 0.01 mm at 96 DPI.
    Emf e;
    e.rec(43, {0, 0, 10, 10});
    auto emf = quizrun::Metafile::fromBytes(e.data(320, 240));
    ASSERT_TRUE(emf) << emf.error().detail;
    EXPECT_EQ(emf->naturalSize(), QSize(320, 240));
}

TEST_F(PictureTest, MetafileTextAndBitmap)
{
    // Windows-1251 text ("Ж" is 0xC6) drawn in the text colour, and a 2 x 1 24-bit DIB stretched
    // over the right half.
    Wmf m;
    m.rec(0x020C, {100, 200});
    m.body.u32(3 + 18).u16(0x02FB).i16(-40).i16(0).i16(0).i16(0).i16(700).u8(0).u8(0).u8(0).u8(204);
    m.body.u8(0).u8(0).u8(0).u8(0);
    for (char ch : std::string("Liberation Sans\0\0\0", 18))
        m.body.u8(static_cast<unsigned char>(ch));
    m.rec(0x012D, {0});
    m.body.u32(5).u16(0x0209).u32(rgb(0, 0, 255)); // text colour
    m.rec(0x0102, {1});                            // transparent
    m.body.u32(3 + 1 + 2 + 2).u16(0x0521).u16(3).u8(0xC6).u8(0xC6).u8(0xC6).u8(0).i16(10).i16(5);
    // DIBSTRETCHBLT with a 2 x 1 DIB: dest (100,0) 100 x 100, source 2 x 1
    Writer dib;
    dib.u32(40).i32(2).i32(1).u16(1).u16(24).u32(0).u32(8).i32(0).i32(0).u32(0).u32(0);
    dib.u8(0).u8(0).u8(255).u8(0).u8(255).u8(0).u8(0).u8(0); // red, green, padding
    m.body.u32(static_cast<std::uint32_t>(3 + 2 + 8 + dib.b.size() / 2)).u16(0x0B41).u32(0x00CC0020);
    m.body.i16(1).i16(2).i16(0).i16(0).i16(100).i16(100).i16(0).i16(100).raw(dib.b);
    auto pic = quizrun::Metafile::fromBytes(m.data(200, 100));
    ASSERT_TRUE(pic) << pic.error().detail;
    const QImage image = pic->toImage(QSize(200, 100));
    expectPixels(image, {{125, 50, kRed}, {175, 50, qRgb(0, 255, 0)}, {90, 90, kWhite}});
    int blue = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            blue += near(image.pixel(x, y), kBlue, 60) ? 1 : 0;
    EXPECT_GT(blue, 100) << "the text was not drawn";
}

TEST_F(PictureTest, DemoMetafiles)
{
    const std::filesystem::path media = std::filesystem::path(QUIZRUN_SOURCE_DIR) / "demo" / "media";
    auto triangle = quizrun::loadPicture((media / "triangle.wmf").string());
    ASSERT_TRUE(triangle) << triangle.error().detail;
    EXPECT_EQ(triangle->natural, QSize(320, 240));
    const QImage t = triangle->vector->toImage(triangle->natural);
    // Background, the yellow triangle, the blue vertical leg, the red hypotenuse, a vertex dot.
    expectPixels(t, {{300, 20, qRgb(255, 250, 235)}, {90, 160, qRgb(255, 236, 160)}, {60, 120, qRgb(30, 70, 200)},
                     {170, 120, qRgb(220, 30, 30)}, {60, 40, qRgb(20, 20, 20)}},
                 16);
    auto shapes = quizrun::loadPicture((media / "shapes.emf").string());
    ASSERT_TRUE(shapes) << shapes.error().detail;
    EXPECT_EQ(shapes->natural, QSize(320, 240));
    const QImage s = shapes->vector->toImage(shapes->natural);
    expectPixels(s, {{65, 60, qRgb(50, 110, 230)}, {165, 80, qRgb(40, 170, 70)}, {255, 60, qRgb(250, 150, 30)},
                     {95, 170, qRgb(220, 50, 50)}, {235, 170, qRgb(150, 70, 190)}, {10, 120, qRgb(250, 250, 245)},
                     {65, 25, qRgb(40, 40, 40)}},
                 16);
    if (const char *dump = std::getenv("QUIZRUN_PICTURE_DUMP")) {
        t.save(QString::fromLocal8Bit(dump) + QStringLiteral("/triangle.png"));
        s.save(QString::fromLocal8Bit(dump) + QStringLiteral("/shapes.png"));
    }
}

TEST_F(PictureTest, Refusals)
{
    const Bytes wmf = shapesWmf();
    const Bytes emf = shapesEmf();
    QImage src(64, 64, QImage::Format_RGB32);
    src.fill(Qt::red);
    const Bytes jpg = jpeg(src);
    const Bytes bm = bmp({{kRed, kRed}, {kRed, kRed}});
    auto cut = [](const Bytes &b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };

    Wmf manyObjects; // 5000 brushes never deleted
    for (int i = 0; i < 5000; ++i)
        manyObjects.brush(0);
    Emf farObject;
    farObject.rec(39, {5000, 0, 0, 0});
    Wmf hugeBitmap; // a DIB header of 8000 x 8000 pixels over the bitmap budget
    {
        Writer dib;
        dib.u32(40).i32(8000).i32(8000).u16(1).u16(1).u32(0).u32(0).i32(0).i32(0).u32(0).u32(0);
        hugeBitmap.body.u32(static_cast<std::uint32_t>(3 + 2 + 8 + dib.b.size() / 2)).u16(0x0B41).u32(0xCC0020);
        for (int i = 0; i < 8; ++i)
            hugeBitmap.body.i16(1);
        hugeBitmap.body.raw(dib.b);
    }
    Bytes wmfBadRecord = wmf;
    wmfBadRecord[22 + 18] = std::byte{0xFF}; // the first record's size runs past the end
    Bytes bmpHuge = bm;                      // the header claims 30000 x 30000 pixels
    bmpHuge[18] = std::byte{0x30}, bmpHuge[19] = std::byte{0x75};
    bmpHuge[22] = std::byte{0x30}, bmpHuge[23] = std::byte{0x75};

    struct Case
    {
        const char *what;
        Bytes bytes;
        PictureFormat format;
        MediaError want;
    };
    const Case cases[] = {
        {"empty", {}, PictureFormat::Wmf, MediaError::BadFormat},
        {"not a picture extension", bm, PictureFormat::Unknown, MediaError::BadFormat},
        {"garbage as WMF", Bytes(64, std::byte{0x41}), PictureFormat::Wmf, MediaError::BadFormat},
        {"garbage as EMF", Bytes(64, std::byte{0x41}), PictureFormat::Emf, MediaError::BadFormat},
        {"WMF cut in a record", cut(wmf, wmf.size() - 7), PictureFormat::Wmf, MediaError::Damaged},
        {"WMF cut in its header", cut(wmf, 30), PictureFormat::Wmf, MediaError::Damaged},
        {"WMF record past the end", wmfBadRecord, PictureFormat::Wmf, MediaError::Damaged},
        {"EMF cut in a record", cut(emf, emf.size() - 10), PictureFormat::Emf, MediaError::Damaged},
        {"EMF cut in its header", cut(emf, 60), PictureFormat::Emf, MediaError::Damaged},
        {"WMF over the object budget", manyObjects.data(10, 10), PictureFormat::Wmf, MediaError::TooLarge},
        {"EMF object index over the budget", farObject.data(10, 10), PictureFormat::Emf, MediaError::TooLarge},
        {"WMF bitmap over the pixel budget", hugeBitmap.data(10, 10), PictureFormat::Wmf, MediaError::TooLarge},
        {"BMP cut in its pixels", cut(bm, bm.size() - 9), PictureFormat::Bmp, MediaError::Damaged},
        {"BMP claiming more pixels than bytes", bmpHuge, PictureFormat::Bmp, MediaError::Damaged},
        {"BMP cut in its header", cut(bm, 20), PictureFormat::Bmp, MediaError::Damaged},
        {"JPEG cut in its header", cut(jpg, 40), PictureFormat::Jpeg, MediaError::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto pic = quizrun::loadPictureBytes(c.bytes, c.format);
        ASSERT_FALSE(pic);
        EXPECT_TRUE(pic.error().is(c.want)) << "code " << pic.error().code << ": " << pic.error().detail;
        EXPECT_FALSE(pic.error().detail.empty());
    }
}

TEST_F(PictureTest, FileOverTheBudgetIsNotRead)
{
    const auto dir = std::filesystem::temp_directory_path() / ("picture_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "big.jpg").string();
    {
        std::ofstream(path, std::ios::binary).put('\xFF');
    }
    std::filesystem::resize_file(path, quizrun::kMaxPictureFileBytes + 1); // sparse: no disk used
    auto pic = quizrun::loadPicture(path);
    ASSERT_FALSE(pic);
    EXPECT_TRUE(pic.error().is(MediaError::TooLarge)) << pic.error().detail;
    auto missing = quizrun::loadPicture((dir / "missing.bmp").string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(MediaError::Unreadable));
    std::filesystem::remove_all(dir);
}

TEST_F(PictureTest, DamagedJpegIsQuiet)
{
    QImage src(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            src.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
    const Bytes whole = jpeg(src);
    Bytes truncated(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    Bytes corrupt = whole;
    for (std::size_t i = whole.size() / 2; i < whole.size() / 2 + 64; ++i)
        corrupt[i] = std::byte{0xFF};

    std::fflush(stderr);
    char name[] = "/tmp/picture_stderr_XXXXXX";
    const int capture = ::mkstemp(name);
    ASSERT_GE(capture, 0);
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    for (const Bytes *b : {&truncated, &corrupt})
        (void)quizrun::loadPictureBytes(*b, PictureFormat::Jpeg);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    const auto size = ::lseek(capture, 0, SEEK_END);
    ::close(capture);
    std::ifstream in(name);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(name);
    EXPECT_EQ(size, 0) << text;
}

TEST_F(PictureTest, TopDownBmpIsShownUpright)
{
    const QRgb a = qRgb(10, 20, 30), b = qRgb(200, 100, 50), c = qRgb(0, 255, 0), d = qRgb(255, 255, 255);
    const auto bytes = hostile::bmpTopDown({{a, b, c}, {c, a, b}, {d, d, a}});
    auto pic = quizrun::loadPictureBytes(bytes, PictureFormat::Bmp);
    ASSERT_TRUE(pic) << pic.error().detail;
    EXPECT_EQ(pic->natural, QSize(3, 3));
    expectPixels(pic->image, {{0, 0, a}, {1, 0, b}, {2, 0, c}, {0, 1, c}, {2, 1, b}, {0, 2, d}, {2, 2, a}}, 0);
    // scaled to half its height: the top half stays on top
    std::vector<std::vector<QRgb>> rows(64, std::vector<QRgb>(4, kRed));
    for (int y = 32; y < 64; ++y)
        rows[static_cast<std::size_t>(y)].assign(4, kWhite);
    auto scaled = quizrun::loadPictureBytes(hostile::bmpTopDown(rows), PictureFormat::Bmp,
                                            [](QSize) { return QSize(2, 32); });
    ASSERT_TRUE(scaled) << scaled.error().detail;
    EXPECT_EQ(scaled->image.size(), QSize(2, 32));
    expectPixels(scaled->image, {{0, 2, kRed}, {1, 29, kWhite}}, 0);
}

TEST_F(PictureTest, ProgressiveAndScaledJpeg)
{
    // A progressive file is decoded whole, and a scaled decode keeps the colours in place.
    QImage src(256, 128, QImage::Format_RGB32);
    src.fill(Qt::white);
    QPainter(&src).fillRect(0, 0, 128, 128, QColor(30, 90, 200));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(src));
    const auto *p = reinterpret_cast<const std::byte *>(out.constData());
    const Bytes progressive(p, p + out.size());
    for (QSize shown : {QSize(256, 128), QSize(100, 50), QSize(31, 15)}) {
        auto pic = quizrun::loadPictureBytes(progressive, PictureFormat::Jpeg, [shown](QSize) { return shown; });
        ASSERT_TRUE(pic) << pic.error().detail;
        EXPECT_EQ(pic->natural, QSize(256, 128));
        EXPECT_EQ(pic->image.size(), shown);
        expectPixels(pic->image, {{shown.width() / 4, shown.height() / 2, qRgb(30, 90, 200)},
                                  {shown.width() * 3 / 4, shown.height() / 2, kWhite}},
                     12);
    }
    // A grey picture stays grey.
    QImage grey(16, 16, QImage::Format_Grayscale8);
    grey.fill(QColor(128, 128, 128));
    auto g = quizrun::loadPictureBytes(jpeg(grey), PictureFormat::Jpeg);
    ASSERT_TRUE(g) << g.error().detail;
    expectPixels(g->image, {{8, 8, qRgb(128, 128, 128)}}, 4);
    // A decode asked to stop stops.
    const std::atomic<bool> cancelled{true};
    auto stopped = quizrun::loadPictureBytes(progressive, PictureFormat::Jpeg, {}, &cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(quizrun::SystemError::Cancelled)) << stopped.error().detail;
}

// Every kind of bitmap the program reads itself, 2 x 2 pixels each: its pixels as written, and the
// same as Qt's own reader gives them (an independent reading of the same bytes).
TEST_F(PictureTest, BmpKindsReadByTheProgram)
{
    const QRgb a = kRed, b = kBlue, c = kWhite, d = qRgb(0, 255, 0);
    const std::vector<QRgb> four{a, b, c, d};
    struct Case
    {
        const char *what;
        Bytes bytes;
        std::array<QRgb, 4> want{kRed, kBlue, kWhite, qRgb(0, 255, 0)}; // top left, top right, ...
    };
    const Case cases[] = {
        {"1 bit", bmpOf(40, 2, 2, 1, 0, {}, {a, b}, {bytesOf({0x40}), bytesOf({0x80})}), {a, b, b, a}},
        {"4 bits", bmpOf(40, 2, 2, 4, 0, {}, four, {bytesOf({0x01}), bytesOf({0x23})})},
        {"8 bits", bmpOf(40, 2, 2, 8, 0, {}, four, {bytesOf({0, 1}), bytesOf({2, 3})})},
        {"8 bits, OS/2 header", bmpOf(12, 2, 2, 8, 0, {}, four, {bytesOf({0, 1}), bytesOf({2, 3})})},
        {"16 bits 5-5-5", bmpOf(40, 2, 2, 16, 0, {}, {}, {bytesOf({0x00, 0x7C, 0x1F, 0x00}), bytesOf({0xFF, 0x7F, 0xE0, 0x03})})},
        {"16 bits 5-6-5 fields", bmpOf(40, 2, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, {},
                                       {bytesOf({0x00, 0xF8, 0x1F, 0x00}), bytesOf({0xFF, 0xFF, 0xE0, 0x07})})},
        {"24 bits", bmpOf(40, 2, 2, 24, 0, {}, {}, {bytesOf({0, 0, 255, 255, 0, 0}), bytesOf({255, 255, 255, 0, 255, 0})})},
        {"24 bits top-down", bmpOf(40, 2, 2, 24, 0, {}, {}, {bytesOf({0, 0, 255, 255, 0, 0}), bytesOf({255, 255, 255, 0, 255, 0})}, true)},
        {"32 bits", bmpOf(40, 2, 2, 32, 0, {}, {}, {bytesOf({0, 0, 255, 0, 255, 0, 0, 0}), bytesOf({255, 255, 255, 0, 0, 255, 0, 0})})},
        {"32 bits, fields in another order", bmpOf(40, 2, 2, 32, 3, {0xFF, 0xFF00, 0xFF0000}, {},
                                                   {bytesOf({255, 0, 0, 0, 0, 0, 255, 0}), bytesOf({255, 255, 255, 0, 0, 255, 0, 0})})},
        {"32 bits, version 5 header", bmpOf(124, 2, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, {},
                                            {bytesOf({0, 0, 255, 0, 255, 0, 0, 0}), bytesOf({255, 255, 255, 0, 0, 255, 0, 0})})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto pic = quizrun::loadPictureBytes(k.bytes, PictureFormat::Bmp);
        ASSERT_TRUE(pic) << pic.error().detail;
        EXPECT_EQ(pic->natural, QSize(2, 2));
        expectPixels(pic->image, {{0, 0, k.want[0]}, {1, 0, k.want[1]}, {0, 1, k.want[2]}, {1, 1, k.want[3]}}, 0);
        const QImage qt = QImage::fromData(reinterpret_cast<const uchar *>(k.bytes.data()),
                                           static_cast<int>(k.bytes.size()), "BMP");
        if (qt.isNull())
            continue;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                // (Qt widens 5- and 6-bit fields by a shift, 31 becoming 248; the program to full scale)
                EXPECT_TRUE(near(pic->image.pixel(x, y), qt.pixel(x, y), 7))
                    << x << "," << y << ": " << hex(pic->image.pixel(x, y)) << ", Qt " << hex(qt.pixel(x, y));
            }
    }
    // An alpha field: a transparent pixel stays transparent, a half one half.
    const Bytes translucent = bmpOf(124, 2, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {},
                                    {bytesOf({0, 0, 255, 255, 255, 0, 0, 0})});
    auto pic = quizrun::loadPictureBytes(translucent, PictureFormat::Bmp);
    ASSERT_TRUE(pic) << pic.error().detail;
    EXPECT_TRUE(pic->image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(pic->image.pixel(0, 0)), 255);
    EXPECT_EQ(qRed(pic->image.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(pic->image.pixel(1, 0)), 0);
}

// Read at a smaller size, each output pixel is the average of the pixels it covers, whichever way
// the rows are stored and whatever the kind.
TEST_F(PictureTest, BmpScaledWhileRead)
{
    // 6 x 4 in four quadrants of 3 x 2: red, blue over white, black
    std::vector<std::vector<QRgb>> rows(4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            rows[static_cast<std::size_t>(y)].push_back(y < 2 ? (x < 3 ? kRed : kBlue) : (x < 3 ? kWhite : kBlack));
    std::vector<Bytes> packed;
    for (const auto &row : rows) {
        Writer w;
        for (QRgb c : row)
            w.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
        packed.push_back(w.b);
    }
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const Bytes bytes = bmpOf(40, 6, 4, 24, 0, {}, {}, packed, topDown);
        auto pic = quizrun::loadPictureBytes(bytes, PictureFormat::Bmp, [](QSize) { return QSize(2, 2); });
        ASSERT_TRUE(pic) << pic.error().detail;
        EXPECT_EQ(pic->natural, QSize(6, 4));
        EXPECT_EQ(pic->image.size(), QSize(2, 2));
        expectPixels(pic->image, {{0, 0, kRed}, {1, 0, kBlue}, {0, 1, kWhite}, {1, 1, kBlack}}, 0);
        // one pixel: the average of all
        auto one = quizrun::loadPictureBytes(bytes, PictureFormat::Bmp, [](QSize) { return QSize(1, 1); });
        ASSERT_TRUE(one) << one.error().detail;
        expectPixels(one->image, {{0, 0, qRgb(128, 64, 128)}}, 1);
    }
    // 1 bit, 3 x 1 to 1 x 1: two whites and a black give two thirds of white
    const Bytes mono = bmpOf(40, 3, 1, 1, 0, {}, {kBlack, kWhite}, {bytesOf({0xC0})});
    auto grey = quizrun::loadPictureBytes(mono, PictureFormat::Bmp, [](QSize) { return QSize(1, 1); });
    ASSERT_TRUE(grey) << grey.error().detail;
    expectPixels(grey->image, {{0, 0, qRgb(170, 170, 170)}}, 1);
    // A shown size larger than the picture never enlarges it.
    auto same = quizrun::loadPictureBytes(mono, PictureFormat::Bmp, [](QSize) { return QSize(30, 10); });
    ASSERT_TRUE(same);
    EXPECT_EQ(same->image.size(), QSize(3, 1));
}

TEST_F(PictureTest, BmpRefusalsOfTheProgramsReader)
{
    const Bytes good = bmpOf(40, 2, 2, 8, 0, {}, {kRed, kBlue}, {bytesOf({0, 1}), bytesOf({1, 0})});
    Bytes zeroHeight = good;
    zeroHeight[22] = std::byte{0};
    Bytes zeroWidth = good;
    zeroWidth[18] = std::byte{0};
    Bytes wide = good; // 2^21 pixels wide
    wide[18] = std::byte{0}, wide[20] = std::byte{0x20};
    Bytes bitsFar = good; // the bits said to start past the end
    bitsFar[10] = std::byte{0xF0};
    struct Case
    {
        const char *what;
        Bytes bytes;
        MediaError want;
    };
    const Case cases[] = {
        {"height 0", zeroHeight, MediaError::Damaged},
        {"width 0", zeroWidth, MediaError::Damaged},
        {"wider than any screen", wide, MediaError::TooLarge},
        {"bits past the end", bitsFar, MediaError::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto pic = quizrun::loadPictureBytes(c.bytes, PictureFormat::Bmp, [](QSize) { return QSize(1, 1); });
        ASSERT_FALSE(pic);
        EXPECT_TRUE(pic.error().is(c.want)) << "code " << pic.error().code << ": " << pic.error().detail;
        EXPECT_FALSE(pic.error().detail.empty());
    }
    // A decode asked to stop stops.
    const std::atomic<bool> cancelled{true};
    auto stopped = quizrun::loadPictureBytes(good, PictureFormat::Bmp, {}, &cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(quizrun::SystemError::Cancelled)) << stopped.error().detail;
}

// A progressive JPEG: shown at 1/8 of its size or less it is read from its DC scans alone and
// looks as the sequential file of the same picture does at that size; shown larger, a first rough
// picture at the shown size comes before the whole one; a sequential file gives no rough picture.
TEST_F(PictureTest, ProgressiveJpegFirstPassAndDcScans)
{
    QImage src(512, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x)
            src.setPixel(x, y, x < 256 ? qRgb(30, 90, 200) : qRgb(x / 2, y, 255 - y));
    auto encode = [&](bool progressive) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(progressive);
        EXPECT_TRUE(writer.write(src));
        const auto *p = reinterpret_cast<const std::byte *>(out.constData());
        return Bytes(p, p + out.size());
    };
    const Bytes progressive = encode(true), sequential = encode(false);

    auto eighth = [](QSize) { return QSize(64, 32); };
    auto fromDc = quizrun::loadPictureBytes(progressive, PictureFormat::Jpeg, eighth);
    auto whole = quizrun::loadPictureBytes(sequential, PictureFormat::Jpeg, eighth);
    ASSERT_TRUE(fromDc && whole);
    ASSERT_EQ(fromDc->image.size(), QSize(64, 32));
    int worst = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = fromDc->image.pixel(x, y), q = whole->image.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    EXPECT_LE(worst, 1);

    for (const auto &[what, bytes, wantRough] :
         {std::tuple{"progressive", progressive, true}, std::tuple{"sequential", sequential, false}}) {
        SCOPED_TRACE(what);
        std::vector<quizrun::Picture> rough;
        auto pic = quizrun::loadPictureBytes(
            bytes, PictureFormat::Jpeg, [](QSize) { return QSize(256, 128); }, nullptr,
            [&](quizrun::Picture p) { rough.push_back(std::move(p)); });
        ASSERT_TRUE(pic) << pic.error().detail;
        EXPECT_EQ(pic->image.size(), QSize(256, 128));
        ASSERT_EQ(rough.size(), wantRough ? 1u : 0u);
        if (wantRough) {
            EXPECT_EQ(rough[0].natural, QSize(512, 256));
            EXPECT_EQ(rough[0].image.size(), QSize(256, 128));
            expectPixels(rough[0].image, {{60, 64, qRgb(30, 90, 200)}}, 16);
        }
    }
    // Shown at 1/8 there is nothing rougher to show first.
    int calls = 0;
    auto small = quizrun::loadPictureBytes(progressive, PictureFormat::Jpeg, eighth, nullptr,
                                           [&](quizrun::Picture) { ++calls; });
    ASSERT_TRUE(small);
    EXPECT_EQ(calls, 0);
}

// A 100 MiB bitmap read from its file at a screen's size: the file is not copied and the rows
// behind the reader leave the process, so the child's peak stays far below the file's size.
TEST_F(PictureTest, LargeBmpFileIsReadWithoutACopy)
{
    const auto dir = std::filesystem::temp_directory_path() / ("picture_big_bmp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "big.bmp").string();
    const int w = 6000, h = 5800; // 24 bits: 104 MB of rows
    {
        Writer head;
        const std::uint32_t bits = static_cast<std::uint32_t>(w * 3) * h;
        head.u8('B').u8('M').u32(54 + bits).u32(0).u32(54);
        head.u32(40).i32(w).i32(h).u16(1).u16(24).u32(0).u32(bits).i32(3780).i32(3780).u32(0).u32(0);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(head.b.data()), static_cast<std::streamsize>(head.b.size()));
        f.close();
        std::filesystem::resize_file(path, 54 + std::uint64_t(bits)); // black rows, sparse
    }
    const std::string out = (dir / "out.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string probe = PICTURE_BUDGET_PROBE, sw = "1024", sh = "768";
    char *argv[] = {probe.data(), const_cast<char *>(path.c_str()), sw.data(), sh.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::ifstream in(out);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "ok 794x768\n");
    EXPECT_LT(usage.ru_maxrss, 80L * 1024) << "peak RSS in KiB";
    std::printf("100 MiB BMP at 794x768: %ld MiB peak\n", usage.ru_maxrss / 1024);
    std::filesystem::remove_all(dir);
}

// Hostile headers, each loaded in a child so that its peak memory and CPU time are its own:
// every one is refused within the budget of an attachment (256 MiB, 2 s).
TEST_F(PictureTest, HostileHeadersStayWithinTheBudget)
{
    struct Case
    {
        const char *name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"progressive.jpg", hostile::jpegHeaderBomb(true)},          // 25 GB of coefficients promised
        {"baseline.jpg", hostile::jpegHeaderBomb(false)},            // 65500 x 65500 output
        {"progressive_gray.jpg", hostile::jpegHeaderBomb(true, 30000, 30000, 1)},
        {"scans.jpg", hostile::jpegScanBomb(2048, 2048, 20000)},     // 20,000 scans of 65,536 blocks
        {"rle8.bmp", hostile::bmpRleBomb(8192, 8192)},               // 1 KB of runs for 64 M pixels
        {"rle8_dense.bmp", hostile::bmpRleBomb(8192, 8192, 600000)}, // enough runs to look plausible
    };
    const auto dir = std::filesystem::temp_directory_path() / ("picture_budget_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        {
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        const std::string out = (dir / "out.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string probe = PICTURE_BUDGET_PROBE, w = "1024", h = "768";
        char *argv[] = {probe.data(), const_cast<char *>(path.c_str()), w.data(), h.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::ifstream in(out);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // MediaError::TooLarge, or Damaged for runs that cannot fill the frame, with a detail
        EXPECT_TRUE(said.rfind("refused 3 ", 0) == 0 || said.rfind("refused 2 ", 0) == 0) << said;
        EXPECT_GT(said.size(), 12u) << said;
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "peak RSS in KiB";
        EXPECT_LT(cpu, 2.0) << "CPU seconds";
        std::printf("%-22s %8zu bytes: %5ld MiB peak, %.2f s CPU\n", c.name, c.bytes.size(), usage.ru_maxrss / 1024,
                    cpu);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
