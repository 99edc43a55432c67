#pragma once
// The parsed form of a metafile, shared by the WMF and EMF readers (metafile_wmf.cpp,
// metafile_emf.cpp) and the player (metafile_player.cpp): a bounded list of records with their
// operands, and side tables for points, texts, objects, bitmaps and regions that records index.
// Object handles are resolved while parsing, so the player needs no object table of its own.

#include "present/metafile.h"

#include "package/bytes.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quizrun {

namespace metafile_detail {

using namespace metafile_limits;

// Bounded little-endian reader. Every read checks the count against the bytes left; a failed
// read returns 0 and latches ok() to false.
class ByteReader
{
public:
    explicit ByteReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    std::size_t pos() const { return m_pos; }
    bool ok() const { return m_ok; }

    bool skip(std::size_t n)
    {
        if (!m_ok || n > remaining()) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }
    std::span<const std::byte> take(std::size_t n)
    {
        if (!m_ok || n > remaining()) {
            m_ok = false;
            return {};
        }
        auto out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return out;
    }
    std::uint8_t u8()
    {
        const auto b = take(1);
        return b.empty() ? 0 : std::to_integer<std::uint8_t>(b[0]);
    }
    std::uint16_t u16()
    {
        const auto b = take(2);
        return b.empty() ? 0 : le16At(b, 0);
    }
    std::uint32_t u32()
    {
        const auto b = take(4);
        return b.empty() ? 0 : le32At(b, 0);
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32()
    {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    std::span<const std::byte> m_bytes;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

inline QColor colorRef(std::uint32_t v)
{
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

enum class Op : std::uint8_t {
    WindowOrg,
    WindowExt,
    ViewportOrg,
    ViewportExt,
    OffsetWindowOrg,
    MapMode,
    SaveDc,
    RestoreDc,
    Select,
    BkMode,
    BkColor,
    TextColor,
    PolyFill,
    TextAlign,
    Rop2,
    MoveTo,
    LineTo,
    Rectangle,
    RoundRect,
    Ellipse,
    Arc,
    Pie,
    Chord,
    Polygon,
    Polyline,
    PolyBezier,
    PolyBezierTo,
    PolylineTo,
    PolyPolygon,
    PolyPolyline,
    Text,     // first: index into texts (UTF-16 text)
    TextAnsi, // first: index into ansiTexts, decoded by the selected font's character set
    Bitmap,   // first: image, aux: raster operation
    AlphaBitmap, // first: image, aux: blend function (constant alpha in bits 16-23)
    PatternFill, // aux: raster operation
    BeginPath,
    EndPath,
    CloseFigure,
    FillPath,
    StrokePath,
    StrokeAndFillPath,
    AbortPath,
    SetWorldTransform,
    ModifyWorldTransform,
    SetPixel,
    IntersectClip, // v[0..3]: a rectangle in logical units
    ExcludeClip,
    OffsetClip,     // v[0], v[1]: logical units
    SelectClipPath, // v[0]: region mode
    ClipRegion,     // v[0]: region mode, first: index into regions (+1; 0 is no region), v[1]: 1 when logical
};

// How a new clip combines with the one there is.
enum RegionMode : std::int32_t { RgnAnd = 1, RgnOr = 2, RgnXor = 3, RgnDiff = 4, RgnCopy = 5 };

struct Record
{
    Op op;
    std::int32_t v[8] = {};
    std::uint32_t first = 0; // index into the side table the op uses
    std::uint32_t count = 0;
    std::uint32_t aux = 0;
};

enum class ObjKind : std::uint8_t { Pen, Brush, Font, Region, Other };

// Brush styles as stored.
enum BrushStyle : std::uint32_t { BsSolid = 0, BsNull = 1, BsHatched = 2, BsPattern = 3, BsDibPattern = 5, BsDibPatternPt = 6 };

struct Object
{
    ObjKind kind = ObjKind::Other;
    QColor color = Qt::black;
    std::uint32_t style = 0;
    std::uint32_t hatch = 0;  // brushes of BsHatched
    int pattern = -1;         // pattern brushes: index into images
    bool mono = false;        // the pattern's 0 bits take the text colour, its 1 bits the background
    std::int32_t width = 0;  // pen width or font width
    std::int32_t height = 0; // font
    std::int32_t escapement = 0;
    std::int32_t weight = 400;
    std::uint8_t charset = 1; // fonts: DEFAULT_CHARSET unless the record says otherwise
    bool italic = false, underline = false, strikeOut = false;
    QString face;
};

enum MapModes { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };

// Stock objects of enhanced metafiles (index | 0x80000000).
constexpr int kStockCount = 20;

// A clip region of more rectangles than this is taken as its bounds.
constexpr std::size_t kMaxRegionRects = 4096;

} // namespace metafile_detail

struct Metafile::Data
{
    bool enhanced = false;
    QSize natural;
    QRectF window;      // WMF: the initial window (placeable bounds, else the drawn bounds)
    QRectF frameDevice; // EMF: the picture's frame in device units
    double pixelsPerMm = 96.0 / 25.4;
    std::vector<metafile_detail::Record> records;
    std::vector<QPoint> points;
    std::vector<std::uint32_t> polyCounts;
    std::vector<QString> texts;
    std::vector<std::string> ansiTexts;
    std::vector<metafile_detail::Object> objects; // EMF: stock objects first
    std::vector<QImage> images;
    std::vector<QTransform> transforms;
    std::vector<QPainterPath> regions; // clip regions (EMF: device units; WMF: logical units)
};

namespace metafile_detail {

using Data = Metafile::Data;

// A side in pixels from a computed length: 0 for nothing or nonsense, at most 2^30 (the natural
// size is brought within its own limit later, keeping proportions).
int side(double v);
Error tooLarge(const std::string &what);
Error damaged(const std::string &what);

// The parts of the record lists every reader fills the same way, with the budgets checked.
class Builder
{
public:
    Data d;
    std::size_t bitmapPixels = 0;

    std::optional<Error> add(const Record &r);
    // Room for n more points: n within the budget of one record and of the file.
    std::optional<Error> reservePoints(std::size_t n);
    // A bitmap of a drawing record (the bits apart from the header, or packed behind it). One
    // that cannot be read is left out and the rest drawn; one over the budget refuses the file.
    std::optional<Error> addImage(std::span<const std::byte> info, const std::span<const std::byte> *bits, Record rec,
                                  bool keepAlpha = false);
    // A brush pattern; -1 when it cannot be read.
    Result<int> addPattern(std::span<const std::byte> info, const std::span<const std::byte> *bits, bool mono);
    // A device-dependent monochrome bitmap (WMF pattern brushes); -1 when it cannot be read.
    Result<int> addMonoBitmap16(std::span<const std::byte> bitmap);
};

// Text bytes up to the first NUL in the code page of a font's character set (Windows-1251 for
// RUSSIAN_CHARSET and DEFAULT_CHARSET, Windows-1252 for ANSI_CHARSET, ...).
QString ansiText(std::string_view bytes, std::uint8_t charset);
std::string bytesUpToNul(std::span<const std::byte> bytes);

Result<Data> parseWmf(std::span<const std::byte> bytes);
Result<Data> parseEmf(std::span<const std::byte> bytes);

// Draws the records into target (device coordinates of the painter, whose transform is the
// identity) within the budget. Returns false when the budget cut the drawing short.
bool play(const Data &d, QPainter &painter, const QRectF &target, const RenderBudget &budget);

} // namespace metafile_detail

} // namespace quizrun
