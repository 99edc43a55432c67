// The metafile renderer record by record: each kind written byte by byte and drawn, pixels
// checked at a few points; ANSI texts against the same text in UTF-16; files made by a real
// plotting program; cost bombs refused or cut within the budget; drawing on a loader thread.
#include "present/embedded_document_view.h"
#include "present/picture_loader.h"

#include "metafile_bytes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace metafile_bytes;
using quizrun::MediaError;
using quizrun::Metafile;

// Reference colours for the probes; the expected results of the raster operations below follow
// from them bitwise, e.g. red (255,0,0) XOR white (255,255,255) gives cyan (0,255,255).
const QRgb kWhite = qRgb(255, 255, 255), kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kBlack = qRgb(0, 0, 0),
           kCyan = qRgb(0, 255, 255), kGreen = qRgb(0, 255, 0);

// Compares only red, green and blue, each within the tolerance, so alpha never matters; the
// default of 8 absorbs rounding from scaling and blending.
bool near(QRgb a, QRgb b, int tolerance = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Formats a colour for failure messages, e.g. qRgb(255,0,0) becomes "#ff0000"; 16 bytes hold the 7
// characters and the terminator with room to spare.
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

// Parses the bytes and renders them at the given size; a parse failure is reported through
// EXPECT_TRUE with the parser's detail and returns a null image, which callers check before
// probing.
QImage draw(const Bytes &bytes, QSize size = QSize(100, 100))
{
    auto m = Metafile::fromBytes(bytes);
    EXPECT_TRUE(m) << (m ? "" : m.error().detail);
    if (!m)
        return {};
    // RGB32 makes every returned image the same format, so two renderings can be compared with
    // operator== and pixel() reads opaque colours.
    return m->toImage(size).convertToFormat(QImage::Format_RGB32);
}

// Counts pixels within the tolerance of a colour over an inclusive area: QRect's right() and
// bottom() are the last column and row, so QRect(10, y, 80, 1) covers 80 pixels.
int countNear(const QImage &image, QRgb colour, QRect area, int tolerance = 40)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

class MetafileTest : public testing::Test
{
protected:
    // The renderer needs a QGuiApplication before any drawing; one is created only when none
    // exists, and argc and argv are static because the application keeps referring to them for its
    // whole life.
    static void SetUpTestSuite()
    {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "metafile_test";
            static char *argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
    }
};

// A red brush over everything after the given clip records; null pen.
Bytes clipped(const std::function<void(Emf &)> &clip)
{
    // Every case built here fills the whole 100 x 100 frame with red after the caller's clip
    // records, so each probe reads red where the clip lets paint through and the white background
    // elsewhere.
    Emf m;
    m.rec(37, {stock(8)});
    m.brush(1, rgb(255, 0, 0));
    m.rec(37, {1});
    clip(m);
    m.rec(43, {0, 0, 100, 100});
    return m.data(100, 100);
}

TEST_F(MetafileTest, RecordKindsDrawn)
{
    struct Case
    {
        const char *what;
        Bytes bytes;
        std::vector<Probe> probes;
    };
    // Shared by one case through the capturing lambda; a 2 x 1 DIB stretched to 100 x 100 gives a
    // black left half and a white right half.
    const Dib blackWhite = dib({{qRgb(0, 0, 0), qRgb(255, 255, 255)}});
    const std::vector<Case> cases = {
        {"IntersectClipRect",
         clipped([](Emf &m) { m.rec(30, {20, 20, 60, 60}); }),
         {{40, 40, kRed}, {10, 10, kWhite}, {70, 40, kWhite}, {40, 70, kWhite}}},
        {"ExcludeClipRect",
         clipped([](Emf &m) { m.rec(29, {20, 20, 60, 60}); }),
         {{40, 40, kWhite}, {10, 10, kRed}, {80, 80, kRed}}},
        {"the clip goes with SaveDC and RestoreDC",
         clipped([](Emf &m) {
             // The clip set between the save and the restore is dropped by the restore, so the
             // later fill reaches every probe, corners included.
             m.rec(33, {});
             m.rec(30, {20, 20, 60, 60});
             m.rec(34, {-1});
         }),
         {{40, 40, kRed}, {10, 10, kRed}, {90, 90, kRed}}},
        {"SelectClipPath of an ellipse (a gradient cut to its shape)",
         clipped([](Emf &m) {
             // A path of an ellipse inscribed in the frame becomes the clip; the corners at (3,3)
             // and (97,97) fall outside the ellipse and (50,5) falls just inside its top.
             m.rec(59, {});
             m.rec(42, {0, 0, 100, 100});
             m.rec(60, {});
             m.rec(67, {1}); // RGN_AND
         }),
         {{50, 50, kRed}, {3, 3, kWhite}, {97, 97, kWhite}, {50, 5, kRed}}},
        {"ExtSelectClipRgn: two rectangles, then RGN_COPY without a region clears",
         clipped([](Emf &m) {
             // Each QRect is written as its left and top with right()+1 and bottom()+1, so
             // QRect(0,0,30,30) covers 0..29; the probe at (50,50) lies between the two
             // rectangles.
             m.clipRegion(5, {QRect(0, 0, 30, 30), QRect(70, 70, 30, 30)});
         }),
         {{10, 10, kRed}, {85, 85, kRed}, {50, 50, kWhite}, {85, 10, kWhite}}},
        {"ExtSelectClipRgn cleared",
         clipped([](Emf &m) {
             // The second call, with no rectangles and mode 5, clears the clip set by the first,
             // so the fill again reaches (85,85).
             m.clipRegion(5, {QRect(0, 0, 30, 30)});
             m.clipRegion(5, {});
         }),
         {{10, 10, kRed}, {85, 85, kRed}}},
        {"SetROP2 R2_XORPEN over red",
         [] {
             Emf m;
             m.rec(37, {stock(8)});
             m.brush(1, rgb(255, 0, 0));
             m.rec(37, {1});
             m.rec(43, {0, 0, 100, 100});
             m.rec(37, {stock(0)}); // white brush
             // Under XOR the white fill turns the red below it into cyan inside (20,20)-(80,80),
             // while (10,10) keeps the red of the first fill.
             m.rec(20, {7});
             m.rec(43, {20, 20, 80, 80});
             return m.data(100, 100);
         }(),
         {{50, 50, kCyan}, {10, 10, kRed}}},
        {"SetROP2 R2_NOP draws nothing, R2_BLACK draws black",
         [] {
             Emf m;
             m.rec(37, {stock(8)});
             m.brush(1, rgb(255, 0, 0));
             m.rec(37, {1});
             // With the no-op mode the left half stays white although a red fill is drawn there;
             // with the black mode the right half turns black instead of red.
             m.rec(20, {11});
             m.rec(43, {0, 0, 50, 100});
             m.rec(20, {1});
             m.rec(43, {50, 0, 100, 100});
             return m.data(100, 100);
         }(),
         {{25, 50, kWhite}, {75, 50, kBlack}}},
        {"StretchDIBits SRCAND keeps red under white, blackens under black",
         [] {
             Emf m;
             m.rec(37, {stock(8)});
             m.brush(1, rgb(255, 0, 0));
             m.rec(37, {1});
             m.rec(43, {0, 0, 100, 100});
             // AND of the source with the red destination: black AND red is black on the left,
             // white AND red stays red on the right.
             m.stretchDib(0, 0, 100, 100, dib({{qRgb(0, 0, 0), qRgb(255, 255, 255)}}), 2, 1, 0x008800C6);
             return m.data(100, 100);
         }(),
         {{25, 50, kBlack}, {75, 50, kRed}}},
        {"StretchDIBits SRCINVERT",
         [&] {
             Emf m;
             m.rec(37, {stock(8)});
             m.brush(1, rgb(255, 0, 0));
             m.rec(37, {1});
             m.rec(43, {0, 0, 100, 100});
             // XOR of the source with the red destination: black leaves red on the left, white
             // turns red into cyan on the right.
             m.stretchDib(0, 0, 100, 100, blackWhite, 2, 1, 0x00660046);
             return m.data(100, 100);
         }(),
         {{25, 50, kRed}, {75, 50, kCyan}}},
        {"BitBlt without a source: PATINVERT and DSTINVERT",
         [] {
             Emf m;
             m.rec(37, {stock(8)});
             m.brush(1, rgb(255, 0, 0));
             m.rec(37, {1});
             m.rec(43, {0, 0, 100, 100});
             m.brush(2, rgb(255, 255, 0));
             m.rec(37, {2});
             // These two fills use only the brush and the destination, never a source bitmap, so
             // the DIB fields of the record stay zero.
             m.patBlt(0, 0, 50, 100, 0x005A0049); // red ^ yellow = green
             m.patBlt(50, 0, 50, 100, 0x00550009); // not red = cyan
             return m.data(100, 100);
         }(),
         {{25, 50, kGreen}, {75, 50, kCyan}}},
        {"hatch brush, transparent: lines of the colour, white between",
         [] {
             Emf m;
             m.rec(37, {stock(8)});
             // With a transparent background only the hatch lines are painted and the gaps keep
             // the white underneath; this case has no probes, and the row counts further down
             // check it.
             m.rec(18, {1}); // TRANSPARENT
             m.brush(1, rgb(0, 0, 255), 2, 0); // HS_HORIZONTAL
             m.rec(37, {1});
             m.rec(43, {0, 0, 100, 100});
             return m.data(100, 100);
         }(),
         {}},
        {"AlphaBlend, constant alpha one half",
         [] {
             Emf m;
             // Blue at alpha 128 over white: red and green become 255 x 127/255 = 127 and blue
             // stays 255, hence the probe qRgb(127,127,255).
             m.alphaBlend(0, 0, 100, 100, dib({{qRgb(0, 0, 255)}}), 1, 1, 128, false);
             return m.data(100, 100);
         }(),
         {{50, 50, qRgb(127, 127, 255)}}},
        {"AlphaBlend, per-pixel alpha",
         [] {
             Emf m;
             // Left opaque blue, right transparent (premultiplied: all zero).
             m.alphaBlend(0, 0, 100, 100, dib({{qRgba(0, 0, 255, 255), qRgba(0, 0, 0, 0)}}, 32), 2, 1, 255, true);
             return m.data(100, 100);
         }(),
         {{25, 50, kBlue}, {75, 50, kWhite}}},
        {"DIB pattern brush",
         [] {
             Emf m;
             m.rec(37, {stock(8)});
             // The 2 x 2 brush tiles from the origin, so at an even x and y the pixel is the
             // top-left colour; (10,10) is red and (11,10) blue.
             m.patternBrush(94, 1, dib({{kRed, kBlue}, {kBlue, kRed}}));
             m.rec(37, {1});
             m.rec(43, {0, 0, 100, 100});
             return m.data(100, 100);
         }(),
         {{10, 10, kRed}, {11, 10, kBlue}, {10, 11, kBlue}, {11, 11, kRed}}},
        {"mono brush: 0 in the text colour, 1 in the background colour",
         [] {
             Emf m;
             m.rec(37, {stock(8)});
             m.rec(24, {rgb(0, 0, 255)}); // text colour
             m.rec(25, {rgb(0, 255, 0)}); // background colour
             // The rows are given top first: at (10,10) the '0' bit takes the text colour blue, at
             // (11,10) the '1' bit takes the background colour green.
             m.patternBrush(93, 1, monoDib({"01", "10"}));
             m.rec(37, {1});
             m.rec(43, {0, 0, 100, 100});
             return m.data(100, 100);
         }(),
         {{10, 10, kBlue}, {11, 10, kGreen}, {10, 11, kGreen}, {11, 11, kBlue}}},
        {"WMF: IntersectClipRect, then a region selected as the clip",
         [] {
             Wmf m;
             // A select record with no parameters comes first, and the probes pass only when it
             // leaves the rest of the file drawn as usual.
             m.rec(0x012D, {}); // a select of nothing is ignored
             m.rec(0x0416, {60, 60, 20, 20}); // bottom, right, top, left
             m.brush(rgb(255, 0, 0));
             m.rec(0x012D, {0});
             // The clip is (20,20)-(60,60) and this fill covers y 0..50, so red shows only at
             // (40,40); (40,55) lies inside the clip but below the fill.
             m.rec(0x041B, {50, 100, 0, 0}); // upper half through the clip
             // A region of one rectangle (60,60)-(100,100) made the clip: lower half within it.
             Writer r;
             r.u16(0).u16(6).u32(1).u16(0).u16(1).u16(4).i16(60).i16(60).i16(100).i16(100);
             r.u16(2).i16(60).i16(100).i16(60).i16(100).u16(2);
             // The region's clip replaces the rectangle clip: the lower fill shows at (80,80)
             // inside the region, while (40,80) lies outside it and stays white.
             m.rec(0x06FF, r);
             m.rec(0x012C, {1});
             m.rec(0x041B, {100, 100, 50, 0});
             return m.data(100, 100);
         }(),
         {{40, 40, kRed}, {10, 10, kWhite}, {40, 55, kWhite}, {80, 80, kRed}, {40, 80, kWhite}}},
        {"WMF: SetROP2 R2_NOT and PatBlt DSTINVERT",
         [] {
             Wmf m;
             m.brush(rgb(255, 0, 0));
             m.rec(0x012D, {0});
             m.rec(0x041B, {100, 100, 0, 0});
             m.rec(0x0104, {6}); // R2_NOT
             // Under the NOT mode the left half becomes not red, cyan; the DSTINVERT PatBlt then
             // inverts the right half to cyan too, so both probes expect cyan.
             m.rec(0x041B, {100, 50, 0, 0});
             m.rec(0x0104, {13});
             Writer p;
             p.u32(0x00550009).i16(100).i16(50).i16(0).i16(50); // height, width, y, x
             m.rec(0x061D, p);
             return m.data(100, 100);
         }(),
         {{25, 50, kCyan}, {75, 50, kCyan}}},
        {"WMF: DIB pattern brush",
         [] {
             Wmf m;
             const Dib d = dib({{kRed, kBlue}, {kBlue, kRed}});
             Writer p;
             p.u16(5).u16(0).raw(d.info).raw(d.bits);
             m.rec(0x0142, p);
             m.rec(0x012D, {0});
             m.pen(0, 0, 5);
             m.rec(0x012D, {1});
             m.rec(0x041B, {100, 100, 0, 0});
             return m.data(100, 100);
         }(),
         {{10, 10, kRed}, {11, 10, kBlue}}},
    };
    // QUIZRUN_METAFILE_SEEDS=dir writes every case into dir (the fuzzers' corpora take them).
    const char *seeds = std::getenv("QUIZRUN_METAFILE_SEEDS");
    // Counts only the seeds written, giving each file of a run its own number.
    int seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (seeds) {
            const bool wmf = std::string(c.what).starts_with("WMF");
            std::ofstream(std::string(seeds) + "/record_kind_" + std::to_string(seed++) + (wmf ? ".wmf" : ".emf"),
                          std::ios::binary)
                .write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        // A null image means the parse failed, and ASSERT_FALSE ends this test there instead of
        // probing an empty image.
        const QImage image = draw(c.bytes);
        ASSERT_FALSE(image.isNull());
        for (const Probe &p : c.probes)
            EXPECT_TRUE(near(image.pixel(p.x, p.y), p.want))
                << "at " << p.x << "," << p.y << ": " << hex(image.pixel(p.x, p.y)) << ", want " << hex(p.want);
        // The hatch case is found by the start of its description; its stripes need whole-row
        // counts instead of single probes.
        if (std::string(c.what).starts_with("hatch")) {
            // Horizontal lines: some rows all blue, others all white, none filled solid.
            int blueRows = 0, whiteRows = 0;
            // Each row of 80 pixels within x 10..89 counts as blue or as white only when every
            // pixel in it matches; more than 5 blue rows and more than 40 white rows show stripes,
            // not a solid fill.
            for (int y = 10; y < 90; ++y) {
                const int blue = countNear(image, kBlue, QRect(10, y, 80, 1));
                blueRows += blue == 80 ? 1 : 0;
                whiteRows += countNear(image, kWhite, QRect(10, y, 80, 1)) == 80 ? 1 : 0;
            }
            EXPECT_GT(blueRows, 5);
            EXPECT_GT(whiteRows, 40);
        }
    }
}

// Text bytes decoded by the selected font's character set draw exactly as the same text given
// in UTF-16.
TEST_F(MetafileTest, AnsiTextByCharacterSet)
{
    struct Case
    {
        const char *what;
        unsigned charset;
        std::string bytes;
        std::u16string text;
    };
    // Each entry pairs a font character set with bytes in that set and the same text in UTF-16;
    // the test passes only when both renderings match pixel for pixel.
    const Case cases[] = {
        {"Russian", 204, "\xD2\xE5\xF1\xF2 \xB9", u"Тест №"},
        {"default (the packages' code page)", 1, "\xC6\xE8\xE7\xED\xFC", u"Жизнь"},
        {"ANSI", 0, "Caf\xE9 \x80", u"Café €"},
        {"Central European", 238, "\x8A\xE8", u"Šč"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Builds two files that differ only in the text record, ANSI bytes or UTF-16, so any
        // difference between the images comes from how the bytes were decoded.
        auto make = [&](bool ansi) {
            Emf m;
            m.font(1, -30, c.charset);
            m.rec(37, {1});
            m.rec(18, {1});
            if (ansi)
                m.textA(5, 20, c.bytes);
            else
                m.textW(5, 20, c.text);
            return m.data(200, 80);
        };
        const QImage a = draw(make(true), QSize(200, 80));
        const QImage w = draw(make(false), QSize(200, 80));
        // Without this count two blank images would also compare equal; more than 100 dark pixels
        // shows the ANSI text was actually drawn.
        EXPECT_GT(countNear(a, kBlack, a.rect(), 60), 100) << "the ANSI text was not drawn";
        EXPECT_EQ(a, w);
    }
    // A WMF text in a Russian font and in an ANSI font: the same bytes are different letters.
    auto wmf = [](unsigned charset) {
        Wmf m;
        m.font(-30, charset);
        m.rec(0x012D, {0});
        m.rec(0x0102, {1});
        // The same two bytes are drawn under each character set; the images must differ, so the
        // set chosen by the font changes the letters.
        m.textOut(5, 20, "\xC6\xC6");
        return draw(m.data(200, 80), QSize(200, 80));
    };
    EXPECT_GT(countNear(wmf(204), kBlack, QRect(0, 0, 200, 80), 60), 100);
    EXPECT_NE(wmf(204), wmf(0));
}

// Files written by gnuplot's emf terminal (tests/present/data/README.md gives the commands): its
// texts are ANSI records (a Russian one in Windows-1251 under DEFAULT_CHARSET), its bar series
// are told apart by monochrome pattern brushes.
TEST_F(MetafileTest, PlotsFromARealEncoder)
{
    // QUIZRUN_SOURCE_DIR has to be defined when this file is compiled, since the fixtures are read
    // from the source tree and not from the build directory.
    const std::filesystem::path data = std::filesystem::path(QUIZRUN_SOURCE_DIR) / "tests" / "present" / "data";
    for (const char *name : {"gnuplot_bars.emf", "gnuplot_russian.emf"}) {
        SCOPED_TRACE(name);
        std::ifstream in(data / name, std::ios::binary);
        ASSERT_TRUE(in) << "fixture missing";
        const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto *begin = reinterpret_cast<const std::byte *>(s.data());
        auto m = Metafile::fromBytes(Bytes(begin, begin + s.size()));
        ASSERT_TRUE(m) << m.error().detail;
        // The plots are drawn at their natural size, so the fractions below land on the same spots
        // of the chart whatever that size is.
        const QSize size = m->naturalSize();
        const QImage image = m->toImage(size).convertToFormat(QImage::Format_RGB32);
        if (const char *dump = std::getenv("QUIZRUN_PICTURE_DUMP"))
            image.save(QString::fromLocal8Bit(dump) + QLatin1Char('/') + QString::fromLatin1(name) +
                       QStringLiteral(".png"));
        // The title along the top middle is drawn (dark pixels there).
        const QRect title(size.width() / 4, 0, size.width() / 2, size.height() / 5);
        // The title area is the middle half of the top fifth; a 600 x 400 picture gives x 150..449
        // and y 0..79, where more than 30 dark pixels must appear.
        EXPECT_GT(countNear(image, kBlack, title, 90), 30) << "the title is missing";
        if (std::string(name) == "gnuplot_bars.emf") {
            // The first series' bars are hatched by their pattern: purple and white inside a bar.
            const QRect bar(image.width() * 50 / 100, image.height() * 45 / 100, 6, 6); // the "B" bar
            EXPECT_GT(countNear(image, qRgb(0x94, 0, 0xd3), bar, 30), 3);
            EXPECT_GT(countNear(image, kWhite, bar, 30), 3);
        }
    }
}

// Inputs made to cost: every one is refused while parsing or drawn (cut short when needed)
// within the time budget.
TEST_F(MetafileTest, CostBombsRefusedOrCut)
{
    // Alternates x between 0 and 1000 with y stepping by 37 modulo 1000, e.g. (0,0), (1000,37),
    // (0,74), so every segment crosses the whole frame and stroking costs as much as possible.
    auto zigzag = [](int n) {
        std::vector<QPoint> pts;
        pts.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            pts.emplace_back(i % 2 ? 1000 : 0, (i * 37) % 1000);
        return pts;
    };
    auto polylineWith = [&](std::function<void(Emf &)> pen, int n) {
        Emf m;
        pen(m);
        m.rec(37, {1});
        m.polyline(4, zigzag(n));
        return m.data(1000, 1000);
    };
    struct Case
    {
        const char *what;
        Bytes bytes;
        std::optional<MediaError> refused;
    };
    std::vector<Case> cases;
    // The three pen cases differ only in the pen record written before the polyline, so each
    // prices a different kind of stroke over the same 20,000 points.
    cases.push_back({"20,000 points, pen 60 wide",
                     polylineWith([](Emf &m) { m.rec(38, {1, 0, 60, 0, 0}); }, 20000), std::nullopt});
    cases.push_back({"20,000 points, dashed",
                     polylineWith([](Emf &m) { m.rec(38, {1, 1, 1, 0, 0}); }, 20000), std::nullopt});
    cases.push_back({"20,000 points, geometric dashed pen 40 wide",
                     polylineWith(
                         [](Emf &m) {
                             Writer p;
                             p.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0x00010001).u32(40).u32(0).u32(0).u32(0).u32(0);
                             m.rec(95, p);
                         },
                         20000),
                     std::nullopt});
    cases.push_back({"a polygon of 200,000 points filled",
                     [&] {
                         Emf m;
                         m.polyline(3, zigzag(200000));
                         return m.data(1000, 1000);
                     }(),
                     std::nullopt});
    {
        // One record of 4 Mi points: refused before anything is drawn.
        Emf m;
        Writer p;
        // 4 << 20 is 4,194,304 points of 4 bytes each, about 16 MiB of zero coordinates; the point
        // count alone should make the parser refuse the record.
        const std::uint32_t n = 4u << 20;
        p.i32(0).i32(0).i32(0).i32(0).u32(n);
        p.b.resize(p.b.size() + static_cast<std::size_t>(n) * 4);
        m.rec(87, p); // Polyline16
        cases.push_back({"EMF polyline of 4 Mi points", m.data(1000, 1000), MediaError::TooLarge});
    }
    {
        Wmf m;
        Writer p;
        p.u16(64);
        for (int i = 0; i < 64; ++i)
            p.u16(65535);
        // 64 polygons of 65,535 points each is 4,194,240 points, just under 4 Mi, with the point
        // data zero-filled.
        p.b.resize(p.b.size() + 64u * 65535u * 4u);
        m.rec(0x0538, p);
        cases.push_back({"WMF polypolygon of 4 Mi points", m.data(1000, 1000), MediaError::TooLarge});
    }
    {
        // A million large filled rectangles: drawing is cut at the budget.
        Emf m;
        // Each record is 24 bytes, so the file holds about 24 MB of rectangles that all cover the
        // whole frame.
        for (int i = 0; i < 1000000; ++i)
            m.rec(43, {0, 0, 1000, 1000});
        cases.push_back({"a million rectangles", m.data(1000, 1000), std::nullopt});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        // As the run loads a picture: read and drawn at the size it is shown at.
        const bool wmf = std::string(c.what).starts_with("WMF");
        // The size callback ignores the natural size and asks for 800 x 800, as the run does when
        // it draws a picture at the size it is shown at.
        auto picture = quizrun::loadPictureBytes(c.bytes, wmf ? quizrun::PictureFormat::Wmf : quizrun::PictureFormat::Emf,
                                                 [](QSize) { return QSize(800, 800); });
        const qint64 ms = clock.elapsed();
        // A refused case must fail with the expected error kind, and in under a second, showing
        // the check comes before any drawing.
        if (c.refused) {
            ASSERT_FALSE(picture);
            EXPECT_TRUE(picture.error().is(*c.refused)) << picture.error().detail;
            EXPECT_LT(ms, 1000);
            continue;
        }
        ASSERT_TRUE(picture) << picture.error().detail;
        // A picture cut short at the budget is still returned at the full requested size, not
        // empty and not smaller.
        EXPECT_EQ(picture->image.size(), QSize(800, 800));
        std::printf("%s: read and drawn in %lld ms\n", c.what, static_cast<long long>(ms));
        // Reading and drawing share 2 s; the piece being drawn when it runs out comes on top.
        EXPECT_LT(ms, 2500);
    }
}

TEST_F(MetafileTest, DrawingCanBeCancelled)
{
    Emf m;
    for (int i = 0; i < 200000; ++i)
        m.rec(42, {0, 0, 1000, 1000});
    auto picture = Metafile::fromBytes(m.data(1000, 1000));
    ASSERT_TRUE(picture);
    // The flag is set before render is called, so the 200,000 ellipses must never be drawn; render
    // returns false, the call ends within 200 ms, and the centre stays white.
    std::atomic<bool> cancel{true};
    QElapsedTimer clock;
    clock.start();
    QImage image(800, 800, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    EXPECT_FALSE(picture->render(painter, QRectF(0, 0, 800, 800), {2000, &cancel}));
    painter.end();
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_EQ(image.pixel(400, 400), kWhite) << "nothing is drawn after the cancel";
}

// The loader draws a metafile into an image at the shown size on its own thread, and a
// document's presentation comes drawn, so no view replays records while painting.
TEST_F(MetafileTest, DrawnByTheLoaderNotThePainter)
{
    Emf m;
    m.rec(37, {stock(8)});
    m.brush(1, rgb(255, 0, 0));
    m.rec(37, {1});
    m.rec(43, {0, 0, 50, 100});
    const Bytes bytes = m.data(100, 100);
    // The left-half fill of the 100 x 100 frame is scaled to the requested 300 x 150, so x 75 lies
    // in the red half and x 225 in the white half.
    auto picture = quizrun::loadPictureBytes(bytes, quizrun::PictureFormat::Emf, [](QSize) { return QSize(300, 150); });
    ASSERT_TRUE(picture) << picture.error().detail;
    ASSERT_EQ(picture->image.size(), QSize(300, 150));
    EXPECT_TRUE(near(picture->image.pixel(75, 75), kRed));
    EXPECT_TRUE(near(picture->image.pixel(225, 75), kWhite));

    quizrun::EmbeddedDocument document;
    document.kind = quizrun::EmbeddedDocument::Presentation::Emf;
    document.data.assign(bytes.begin(), bytes.end());
    // The presentation is drawn at the metafile's natural 100 x 100, where (25,50) falls in the
    // red left half.
    const auto presentation = quizrun::presentationPicture(document);
    ASSERT_TRUE(presentation);
    ASSERT_EQ(presentation->image.size(), QSize(100, 100));
    EXPECT_TRUE(near(presentation->image.pixel(25, 50), kRed));
}

} // namespace

int main(int argc, char **argv)
{
    // No Qt application is made here; SetUpTestSuite creates it before the first test of the suite
    // runs.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
