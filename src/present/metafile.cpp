#include "present/metafile.h"

#include "package/cp1251.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <queue>
#include <string>
#include <vector>

namespace quizrun {

using namespace metafile_limits;

namespace {

// ---------------------------------------------------------------------------------------------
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
    std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(le(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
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
    std::uint64_t le(std::size_t n)
    {
        if (!m_ok || n > remaining()) {
            m_ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(std::to_integer<std::uint8_t>(m_bytes[m_pos + i])) << (8 * i);
        m_pos += n;
        return v;
    }

    std::span<const std::byte> m_bytes;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

QColor colorRef(std::uint32_t v)
{
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// ---------------------------------------------------------------------------------------------
// Device-independent bitmaps (BITMAPINFOHEADER or BITMAPCOREHEADER, then the colour table and
// the bits). Uncompressed 1/4/8/16/24/32 bits per pixel; bit fields for 16 and 32. The pixel
// budget is checked before the image is allocated, the bits' size against the bytes there are.

enum : std::uint32_t { kBiRgb = 0, kBiBitfields = 3 };

int maskShift(std::uint32_t mask)
{
    int s = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int maskChannel(std::uint32_t v, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = maskShift(mask);
    const std::uint32_t m = mask >> shift;
    const std::uint32_t c = (v & mask) >> shift;
    return static_cast<int>((static_cast<std::uint64_t>(c) * 255 + m / 2) / m);
}

} // namespace

namespace {

// The bits of a DIB after its header and colour table: packed (right behind them) or apart.
Result<QImage> decodeDibImpl(ByteReader &r, const std::span<const std::byte> *apart, std::size_t maxPixels)
{
    const std::uint32_t headerSize = r.u32();
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    bool core = false;
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    bool masksRead = false;
    if (headerSize == 12) {
        core = true;
        width = r.u16();
        height = r.u16();
        r.u16();
        bitCount = r.u16();
    } else if (headerSize >= 40) {
        width = r.i32();
        height = r.i32();
        r.u16();
        bitCount = r.u16();
        compression = r.u32();
        r.skip(12);
        colorsUsed = r.u32();
        r.u32();
        std::uint32_t rest = headerSize - 40;
        if (compression == kBiBitfields && rest >= 12) {
            for (auto &m : masks)
                m = r.u32();
            masksRead = true;
            rest -= 12;
        }
        r.skip(rest);
    } else {
        return makeError(MediaError::Damaged, "unknown bitmap header size " + std::to_string(headerSize));
    }
    if (!r.ok())
        return makeError(MediaError::Damaged, "bitmap header cut off");
    const bool topDown = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0)
        return makeError(MediaError::Damaged, "bitmap without pixels");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels)
        return makeError(MediaError::TooLarge, "bitmap over the pixel budget");
    if (compression != kBiRgb && !(compression == kBiBitfields && (bitCount == 16 || bitCount == 32)))
        return makeError(MediaError::Unsupported, "compressed bitmap");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return makeError(MediaError::Unsupported, "bitmap of " + std::to_string(bitCount) + " bits per pixel");

    std::array<QRgb, 256> palette{};
    if (bitCount == 32 && !masksRead)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == kBiBitfields && !masksRead) {
        for (auto &m : masks)
            m = r.u32();
        if (!r.ok())
            return makeError(MediaError::Damaged, "bitmap masks cut off");
    }
    if (bitCount <= 8) {
        const std::uint32_t maxColors = 1u << bitCount;
        std::uint32_t n = colorsUsed == 0 ? maxColors : std::min(colorsUsed, maxColors);
        const std::size_t entry = core ? 3 : 4;
        if (apart) // some writers give fewer entries than they say; take what is there
            n = static_cast<std::uint32_t>(std::min<std::size_t>(n, r.remaining() / entry));
        for (std::uint32_t i = 0; i < n; ++i) {
            const int b = r.u8(), g = r.u8(), red = r.u8();
            if (!core)
                r.u8();
            palette[i] = qRgb(red, g, b);
        }
        if (!r.ok())
            return makeError(MediaError::Damaged, "bitmap colour table cut off");
    }
    const std::span<const std::byte> bits = apart ? *apart : r.take(r.remaining());

    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitCount + 31) / 32) * 4;
    const std::uint64_t need = stride * static_cast<std::uint64_t>(height);
    // The last row may lack its padding.
    const std::uint64_t lastRow = (static_cast<std::uint64_t>(width) * bitCount + 7) / 8;
    if (need - stride + lastRow > bits.size())
        return makeError(MediaError::Damaged, "bitmap bits cut off");

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return makeError(MediaError::TooLarge, "bitmap could not be allocated");
    const auto *data = reinterpret_cast<const std::uint8_t *>(bits.data());
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t *row = data + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(topDown ? y : height - 1 - y)));
        for (std::int64_t x = 0; x < width; ++x) {
            QRgb c = 0;
            switch (bitCount) {
            case 1:
                c = palette[(row[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                c = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
                break;
            case 8:
                c = palette[row[x]];
                break;
            case 16: {
                const std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
                c = qRgb(maskChannel(v, masks[0]), maskChannel(v, masks[1]), maskChannel(v, masks[2]));
                break;
            }
            case 24:
                c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 32: {
                const std::uint32_t v = static_cast<std::uint32_t>(row[4 * x]) | (row[4 * x + 1] << 8) |
                                        (row[4 * x + 2] << 16) | (static_cast<std::uint32_t>(row[4 * x + 3]) << 24);
                c = qRgb(maskChannel(v, masks[0]), maskChannel(v, masks[1]), maskChannel(v, masks[2]));
                break;
            }
            }
            out[x] = c | 0xFF000000u;
        }
    }
    return image;
}

} // namespace

Result<QImage> decodeDib(std::span<const std::byte> info, std::span<const std::byte> bits, std::size_t maxPixels)
{
    ByteReader r(info);
    return decodeDibImpl(r, &bits, maxPixels);
}

Result<QImage> decodePackedDib(std::span<const std::byte> dib, std::size_t maxPixels)
{
    ByteReader r(dib);
    return decodeDibImpl(r, nullptr, maxPixels);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The parsed picture: records with their operands, and side tables for points, texts, objects
// and bitmaps that the records index.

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
    Text,
    Bitmap,
    PatternFill,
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
};

struct Record
{
    Op op;
    std::int32_t v[8] = {};
    std::uint32_t first = 0; // index into the side table the op uses
    std::uint32_t count = 0;
};

enum class ObjKind : std::uint8_t { Pen, Brush, Font, Other };

struct Object
{
    ObjKind kind = ObjKind::Other;
    QColor color = Qt::black;
    std::uint32_t style = 0;
    std::int32_t width = 0;  // pen width or font width
    std::int32_t height = 0; // font
    std::int32_t escapement = 0;
    std::int32_t weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    QString face;
};

enum MapModes {
    MM_TEXT = 1,
    MM_LOMETRIC,
    MM_HIMETRIC,
    MM_LOENGLISH,
    MM_HIENGLISH,
    MM_TWIPS,
    MM_ISOTROPIC,
    MM_ANISOTROPIC
};

// Stock objects of enhanced metafiles (index | 0x80000000).
constexpr int kStockCount = 20;

} // namespace

struct Metafile::Data
{
    bool enhanced = false;
    QSize natural;
    QRectF window;      // WMF: the initial window (placeable bounds, else the drawn bounds)
    QRectF frameDevice; // EMF: the picture's frame in device units
    double pixelsPerMm = 96.0 / 25.4;
    std::vector<Record> records;
    std::vector<QPoint> points;
    std::vector<std::uint32_t> polyCounts;
    std::vector<QString> texts;
    std::vector<Object> objects; // EMF: stock objects first
    std::vector<QImage> images;
    std::vector<QTransform> transforms;
};

namespace {

using Data = Metafile::Data;

// A side in pixels from a computed length: 0 for nothing or nonsense, at most 2^30 (the natural
// size is brought within its own limit later, keeping proportions).
int side(double v)
{
    if (!std::isfinite(v) || v <= 0)
        return 0;
    return v >= 1073741824.0 ? 1073741824 : static_cast<int>(std::lround(v));
}

Error tooLarge(const std::string &what)
{
    return makeError(MediaError::TooLarge, what);
}
Error damaged(const std::string &what)
{
    return makeError(MediaError::Damaged, what);
}

class Builder
{
public:
    Data d;
    std::size_t bitmapPixels = 0;

    std::optional<Error> add(const Record &r)
    {
        if (d.records.size() >= kMaxMetafileRecords)
            return tooLarge("more than " + std::to_string(kMaxMetafileRecords) + " records");
        d.records.push_back(r);
        return std::nullopt;
    }
    std::optional<Error> reservePoints(std::size_t n)
    {
        if (n > kMaxMetafilePoints - d.points.size())
            return tooLarge("more than " + std::to_string(kMaxMetafilePoints) + " points");
        return std::nullopt;
    }
    // Source rectangles of a bottom-up bitmap count rows from its bottom; the image is top-down.
    static bool bottomUp(std::span<const std::byte> info)
    {
        ByteReader h(info);
        const std::uint32_t size = h.u32();
        if (size == 12)
            return true;
        h.u32();
        return h.i32() > 0;
    }
    std::optional<Error> addImage(std::span<const std::byte> info, const std::span<const std::byte> *bits, Record rec)
    {
        const std::size_t budget = kMaxMetafileBitmapPixels - bitmapPixels;
        auto image = bits ? decodeDib(info, *bits, budget) : decodePackedDib(info, budget);
        if (!image) {
            if (image.error().is(MediaError::TooLarge))
                return image.error();
            return std::nullopt; // a bitmap that cannot be read is left out, the rest is drawn
        }
        bitmapPixels += static_cast<std::size_t>(image->width()) * static_cast<std::size_t>(image->height());
        if (bottomUp(info) && rec.v[7] != 0)
            rec.v[5] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                static_cast<std::int64_t>(image->height()) - rec.v[5] - rec.v[7], INT32_MIN, INT32_MAX));
        rec.first = static_cast<std::uint32_t>(d.images.size());
        d.images.push_back(std::move(*image));
        return add(rec);
    }
};

QString cp1251Text(std::span<const std::byte> bytes)
{
    std::string s(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const auto nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    const std::string utf8 = cp1251ToUtf8(s);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// ---------------------------------------------------------------------------------------------
// WMF

namespace wmf {
enum : std::uint16_t {
    Eof = 0x0000,
    SetBkColor = 0x0201,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetPolyFillMode = 0x0106,
    SetTextColor = 0x0209,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E,
    OffsetWindowOrg = 0x020F,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    Arc = 0x0817,
    Ellipse = 0x0418,
    Pie = 0x081A,
    Rectangle = 0x041B,
    RoundRect = 0x061C,
    SaveDc = 0x001E,
    SetPixel = 0x041F,
    TextOut = 0x0521,
    Polygon = 0x0324,
    Polyline = 0x0325,
    RestoreDc = 0x0127,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    Chord = 0x0830,
    ExtTextOut = 0x0A32,
    PolyPolygon = 0x0538,
    DibBitBlt = 0x0940,
    DibStretchBlt = 0x0B41,
    StretchDib = 0x0F43,
    DeleteObject = 0x01F0,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    DibCreatePatternBrush = 0x0142,
    CreatePalette = 0x00F7,
    CreatePatternBrush = 0x01F9,
    CreateRegion = 0x06FF,
};
}

// The object table of a Windows metafile: a new object takes the lowest free index, deleting
// frees it. Indices are resolved while parsing, so the replay needs no table.
class WmfObjects
{
public:
    std::optional<Error> create(Builder &b, Object o)
    {
        std::size_t slot = m_slots.size();
        if (!m_free.empty()) {
            slot = m_free.top();
            m_free.pop();
        } else {
            if (m_slots.size() >= kMaxMetafileObjects)
                return tooLarge("more than " + std::to_string(kMaxMetafileObjects) + " objects");
            m_slots.push_back(-1);
        }
        m_slots[slot] = static_cast<int>(b.d.objects.size());
        b.d.objects.push_back(std::move(o));
        return std::nullopt;
    }
    int at(std::uint16_t index) const { return index < m_slots.size() ? m_slots[index] : -1; }
    void remove(std::uint16_t index)
    {
        if (index < m_slots.size() && m_slots[index] >= 0) {
            m_slots[index] = -1;
            m_free.push(index);
        }
    }

private:
    std::vector<int> m_slots;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> m_free; // lowest first
};

Result<Metafile::Data> parseWmf(std::span<const std::byte> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        return tooLarge("metafile over " + std::to_string(kMaxMetafileBytes) + " bytes");
    Builder b;
    ByteReader r(bytes);
    bool placeable = false;
    QRectF bounds;
    int inch = 0;
    {
        ByteReader peek(bytes);
        if (peek.u32() == 0x9AC6CDD7u) {
            placeable = true;
            r.skip(6);
            const int left = r.i16(), top = r.i16(), right = r.i16(), bottom = r.i16();
            inch = r.u16();
            r.skip(6);
            if (!r.ok())
                return damaged("placeable header cut off");
            bounds = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
        }
    }
    const std::uint16_t type = r.u16();
    const std::uint16_t headerWords = r.u16();
    r.skip(14);
    if (!r.ok())
        return placeable ? damaged("metafile header cut off") : makeError(MediaError::BadFormat, "no metafile header");
    if ((type != 1 && type != 2) || headerWords != 9)
        return makeError(MediaError::BadFormat, "not a Windows metafile");

    WmfObjects table;
    std::optional<QRectF> firstWindow;
    QPointF windowOrg;
    bool sawWindowExt = false;
    while (r.remaining() > 0) {
        const std::uint32_t words = r.u32();
        const std::uint16_t fn = r.u16();
        if (!r.ok())
            return damaged("record header cut off");
        if (words < 3)
            return damaged("record shorter than its header");
        const std::uint64_t paramBytes = (static_cast<std::uint64_t>(words) - 3) * 2;
        if (paramBytes > r.remaining())
            return damaged("record runs past the end of the file");
        const auto params = r.take(static_cast<std::size_t>(paramBytes));
        if (fn == wmf::Eof)
            break;
        ByteReader p(params);
        Record rec{};
        std::optional<Error> err;
        auto points = [&](std::size_t n) -> std::optional<Error> {
            if (n * 4 > p.remaining())
                return damaged("points run past their record");
            if (auto e = b.reservePoints(n))
                return e;
            rec.first = static_cast<std::uint32_t>(b.d.points.size());
            rec.count = static_cast<std::uint32_t>(n);
            for (std::size_t i = 0; i < n; ++i) {
                const int x = p.i16();
                const int y = p.i16();
                b.d.points.emplace_back(x, y);
            }
            return std::nullopt;
        };
        auto reversed = [&](int n) {
            for (int i = n - 1; i >= 0; --i)
                rec.v[i] = p.i16();
        };
        switch (fn) {
        case wmf::SetWindowOrg:
        case wmf::SetWindowExt:
        case wmf::SetViewportOrg:
        case wmf::SetViewportExt:
        case wmf::OffsetWindowOrg:
        case wmf::MoveTo:
        case wmf::LineTo:
            reversed(2);
            rec.op = fn == wmf::SetWindowOrg      ? Op::WindowOrg
                     : fn == wmf::SetWindowExt    ? Op::WindowExt
                     : fn == wmf::SetViewportOrg  ? Op::ViewportOrg
                     : fn == wmf::SetViewportExt  ? Op::ViewportExt
                     : fn == wmf::OffsetWindowOrg ? Op::OffsetWindowOrg
                     : fn == wmf::MoveTo          ? Op::MoveTo
                                                  : Op::LineTo;
            if (fn == wmf::SetWindowOrg && !sawWindowExt)
                windowOrg = QPointF(rec.v[0], rec.v[1]);
            if (fn == wmf::SetWindowExt && !sawWindowExt) {
                sawWindowExt = true;
                firstWindow = QRectF(windowOrg, QSizeF(rec.v[0], rec.v[1]));
            }
            err = b.add(rec);
            break;
        case wmf::SetMapMode:
        case wmf::SetBkMode:
        case wmf::SetPolyFillMode:
        case wmf::SetTextAlign:
        case wmf::RestoreDc:
            rec.v[0] = fn == wmf::RestoreDc ? p.i16() : p.u16();
            rec.op = fn == wmf::SetMapMode        ? Op::MapMode
                     : fn == wmf::SetBkMode       ? Op::BkMode
                     : fn == wmf::SetPolyFillMode ? Op::PolyFill
                     : fn == wmf::SetTextAlign    ? Op::TextAlign
                                                  : Op::RestoreDc;
            err = b.add(rec);
            break;
        case wmf::SaveDc:
            rec.op = Op::SaveDc;
            err = b.add(rec);
            break;
        case wmf::SetBkColor:
        case wmf::SetTextColor:
            rec.op = fn == wmf::SetBkColor ? Op::BkColor : Op::TextColor;
            rec.v[0] = static_cast<std::int32_t>(p.u32());
            err = b.add(rec);
            break;
        case wmf::Rectangle:
        case wmf::Ellipse:
            reversed(4);
            rec.op = fn == wmf::Rectangle ? Op::Rectangle : Op::Ellipse;
            err = b.add(rec);
            break;
        case wmf::RoundRect:
            reversed(6);
            rec.op = Op::RoundRect;
            err = b.add(rec);
            break;
        case wmf::Arc:
        case wmf::Pie:
        case wmf::Chord:
            reversed(8);
            rec.op = fn == wmf::Arc ? Op::Arc : fn == wmf::Pie ? Op::Pie : Op::Chord;
            err = b.add(rec);
            break;
        case wmf::SetPixel:
            rec.v[3] = static_cast<std::int32_t>(p.u32());
            rec.v[1] = p.i16();
            rec.v[0] = p.i16();
            rec.op = Op::SetPixel;
            err = b.add(rec);
            break;
        case wmf::Polygon:
        case wmf::Polyline: {
            const std::uint16_t n = p.u16();
            rec.op = fn == wmf::Polygon ? Op::Polygon : Op::Polyline;
            err = points(n);
            if (!err)
                err = b.add(rec);
            break;
        }
        case wmf::PolyPolygon: {
            const std::uint16_t polys = p.u16();
            if (static_cast<std::size_t>(polys) * 2 > p.remaining()) {
                err = damaged("polygon counts run past their record");
                break;
            }
            std::size_t total = 0;
            const auto countsFirst = b.d.polyCounts.size();
            for (int i = 0; i < polys; ++i) {
                const std::uint16_t n = p.u16();
                b.d.polyCounts.push_back(n);
                total += n;
            }
            err = points(total);
            if (err)
                break;
            rec.op = Op::PolyPolygon;
            rec.v[0] = static_cast<std::int32_t>(rec.first);
            rec.first = static_cast<std::uint32_t>(countsFirst);
            rec.count = polys;
            err = b.add(rec);
            break;
        }
        case wmf::TextOut: {
            const std::uint16_t len = p.u16();
            const auto text = p.take(len);
            p.skip(len % 2);
            rec.v[1] = p.i16();
            rec.v[0] = p.i16();
            if (!p.ok())
                break; // a text record cut short is left out
            rec.op = Op::Text;
            rec.first = static_cast<std::uint32_t>(b.d.texts.size());
            b.d.texts.push_back(cp1251Text(text));
            err = b.add(rec);
            break;
        }
        case wmf::ExtTextOut: {
            rec.v[1] = p.i16();
            rec.v[0] = p.i16();
            const std::uint16_t len = p.u16();
            const std::uint16_t options = p.u16();
            if (options & 0x0006) { // opaque or clipped: a rectangle follows
                for (int i = 0; i < 4; ++i)
                    rec.v[3 + i] = p.i16();
                rec.v[2] = options;
            }
            const auto text = p.take(len);
            if (!p.ok())
                break;
            rec.op = Op::Text;
            rec.first = static_cast<std::uint32_t>(b.d.texts.size());
            b.d.texts.push_back(cp1251Text(text));
            err = b.add(rec);
            break;
        }
        case wmf::DibBitBlt:
        case wmf::DibStretchBlt:
        case wmf::StretchDib: {
            const bool withBitmap = words != static_cast<std::uint32_t>((fn >> 8) + 3);
            const std::uint32_t rop = p.u32();
            int srcW = 0, srcH = 0, srcX = 0, srcY = 0, dstW = 0, dstH = 0, dstX = 0, dstY = 0;
            if (fn == wmf::StretchDib)
                p.u16(); // colour usage
            if (fn == wmf::DibBitBlt) {
                srcY = p.i16(), srcX = p.i16();
                if (!withBitmap)
                    p.u16();
                dstH = p.i16(), dstW = p.i16(), dstY = p.i16(), dstX = p.i16();
                srcW = dstW, srcH = dstH;
            } else {
                srcH = p.i16(), srcW = p.i16(), srcY = p.i16(), srcX = p.i16();
                if (!withBitmap)
                    p.u16();
                dstH = p.i16(), dstW = p.i16(), dstY = p.i16(), dstX = p.i16();
            }
            if (!p.ok())
                break;
            rec.v[0] = dstX, rec.v[1] = dstY, rec.v[2] = dstW, rec.v[3] = dstH;
            rec.v[4] = srcX, rec.v[5] = srcY, rec.v[6] = srcW, rec.v[7] = srcH;
            if (!withBitmap) {
                rec.op = Op::PatternFill;
                rec.first = rop;
                err = b.add(rec);
                break;
            }
            rec.op = Op::Bitmap;
            const auto dib = p.take(p.remaining());
            err = b.addImage(dib, nullptr, rec);
            break;
        }
        case wmf::SelectObject:
        case wmf::DeleteObject: {
            const std::uint16_t index = p.u16();
            if (fn == wmf::DeleteObject) {
                table.remove(index);
                break;
            }
            const int obj = table.at(index);
            if (obj < 0)
                break; // an empty slot: nothing is selected
            rec.op = Op::Select;
            rec.v[0] = obj;
            err = b.add(rec);
            break;
        }
        case wmf::CreatePenIndirect: {
            Object o;
            o.kind = ObjKind::Pen;
            o.style = p.u16();
            o.width = p.i16();
            p.i16();
            o.color = colorRef(p.u32());
            err = table.create(b, o);
            break;
        }
        case wmf::CreateBrushIndirect: {
            Object o;
            o.kind = ObjKind::Brush;
            o.style = p.u16();
            o.color = colorRef(p.u32());
            err = table.create(b, o);
            break;
        }
        case wmf::CreateFontIndirect: {
            Object o;
            o.kind = ObjKind::Font;
            o.height = p.i16();
            o.width = p.i16();
            o.escapement = p.i16();
            p.i16();
            o.weight = p.i16();
            o.italic = p.u8() != 0;
            o.underline = p.u8() != 0;
            o.strikeOut = p.u8() != 0;
            p.skip(5);
            o.face = cp1251Text(p.take(std::min<std::size_t>(32, p.remaining())));
            err = table.create(b, o);
            break;
        }
        case wmf::DibCreatePatternBrush:
        case wmf::CreatePatternBrush: {
            // Pattern brushes are not drawn: a grey brush keeps the shape visible.
            Object o;
            o.kind = ObjKind::Brush;
            o.color = QColor(192, 192, 192);
            err = table.create(b, o);
            break;
        }
        case wmf::CreatePalette:
        case wmf::CreateRegion:
            err = table.create(b, Object{});
            break;
        default:
            break; // skipped by its size
        }
        if (err)
            return *err;
    }

    Data &d = b.d;
    d.enhanced = false;
    // Without the placeable header the window comes from the first window records, else from
    // the points drawn; the units are then taken as pixels.
    QRectF window = bounds;
    if (!placeable || window.isEmpty()) {
        if (firstWindow && !firstWindow->normalized().isEmpty()) {
            window = *firstWindow;
        } else {
            QRectF drawn;
            for (const QPoint &pt : d.points)
                drawn = drawn.united(QRectF(pt, QSizeF(1, 1)));
            for (const Record &rec : d.records)
                if (rec.op == Op::Rectangle || rec.op == Op::Ellipse || rec.op == Op::RoundRect || rec.op == Op::Arc ||
                    rec.op == Op::Pie || rec.op == Op::Chord || rec.op == Op::LineTo || rec.op == Op::MoveTo)
                    drawn = drawn.united(QRectF(QPointF(rec.v[0], rec.v[1]), QPointF(rec.v[2], rec.v[3])).normalized());
            window = drawn;
        }
        inch = 0;
    }
    d.window = window;
    const QRectF size = window.normalized();
    double w = size.width(), h = size.height();
    if (inch > 0) {
        w = w * 96.0 / inch;
        h = h * 96.0 / inch;
    }
    d.natural = QSize(side(w), side(h));
    return std::move(b.d);
}

// ---------------------------------------------------------------------------------------------
// EMF

namespace emr {
enum : std::uint32_t {
    Header = 1,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowExtEx = 9,
    SetWindowOrgEx = 10,
    SetViewportExtEx = 11,
    SetViewportOrgEx = 12,
    Eof = 14,
    SetPixelV = 15,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    MoveToEx = 27,
    SaveDc = 33,
    RestoreDc = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrushIndirect = 39,
    DeleteObject = 40,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    CreatePalette = 49,
    LineTo = 54,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    AbortPath = 68,
    BitBlt = 76,
    StretchDiBits = 81,
    ExtCreateFontIndirectW = 82,
    ExtTextOutW = 84,
    PolyBezier16 = 85,
    Polygon16 = 86,
    Polyline16 = 87,
    PolyBezierTo16 = 88,
    PolylineTo16 = 89,
    PolyPolyline16 = 90,
    PolyPolygon16 = 91,
    CreateMonoBrush = 93,
    CreateDibPatternBrushPt = 94,
    ExtCreatePen = 95,
};
}

void addStockObjects(Data &d)
{
    auto brush = [&](QColor c, std::uint32_t style = 0) {
        Object o;
        o.kind = ObjKind::Brush;
        o.color = c;
        o.style = style;
        d.objects.push_back(o);
    };
    auto pen = [&](QColor c, std::uint32_t style = 0) {
        Object o;
        o.kind = ObjKind::Pen;
        o.color = c;
        o.style = style;
        d.objects.push_back(o);
    };
    auto font = [&](const char *face) {
        Object o;
        o.kind = ObjKind::Font;
        o.height = -12;
        o.face = QString::fromLatin1(face);
        d.objects.push_back(o);
    };
    brush(Qt::white);
    brush(QColor(192, 192, 192));
    brush(QColor(128, 128, 128));
    brush(QColor(64, 64, 64));
    brush(Qt::black);
    brush(Qt::black, 1); // NULL_BRUSH
    pen(Qt::white);
    pen(Qt::black);
    pen(Qt::black, 5); // NULL_PEN
    d.objects.push_back(Object{});
    font("Liberation Mono");
    font("Liberation Mono");
    font("Liberation Sans");
    font("Liberation Sans");
    font("Liberation Sans");
    d.objects.push_back(Object{}); // DEFAULT_PALETTE
    font("Liberation Mono");
    font("Liberation Sans");
    brush(Qt::white); // DC_BRUSH
    pen(Qt::black);   // DC_PEN
}

Result<Metafile::Data> parseEmf(std::span<const std::byte> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        return tooLarge("metafile over " + std::to_string(kMaxMetafileBytes) + " bytes");
    Builder b;
    Data &d = b.d;
    d.enhanced = true;
    addStockObjects(d);
    std::vector<int> table; // EMF object index -> objects[]

    ByteReader r(bytes);
    {
        ByteReader h(bytes);
        const std::uint32_t type = h.u32();
        const std::uint32_t size = h.u32();
        const int bl = h.i32(), bt = h.i32(), br = h.i32(), bb = h.i32();
        const int fl = h.i32(), ft = h.i32(), fr = h.i32(), fb = h.i32();
        const std::uint32_t signature = h.u32();
        h.skip(28);
        const int devW = h.i32(), devH = h.i32(), mmW = h.i32(), mmH = h.i32();
        if (bytes.size() < 44 || type != emr::Header || signature != 0x464D4520u)
            return makeError(MediaError::BadFormat, "not an enhanced metafile");
        if (!h.ok())
            return damaged("enhanced metafile header cut off");
        if (size < 88 || size > bytes.size())
            return damaged("header record size out of range");
        const QRectF frameMm = QRectF(QPointF(fl, ft), QPointF(fr, fb)).normalized(); // 0.01 mm
        const QRectF boundsPx = QRectF(QPointF(bl, bt), QPointF(br + 1.0, bb + 1.0)).normalized();
        double pxPerMmX = 96.0 / 25.4, pxPerMmY = 96.0 / 25.4;
        if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
            pxPerMmX = static_cast<double>(devW) / mmW;
            pxPerMmY = static_cast<double>(devH) / mmH;
        }
        d.pixelsPerMm = pxPerMmX;
        if (!frameMm.isEmpty()) {
            d.frameDevice = QRectF(frameMm.left() / 100.0 * pxPerMmX, frameMm.top() / 100.0 * pxPerMmY,
                                   frameMm.width() / 100.0 * pxPerMmX, frameMm.height() / 100.0 * pxPerMmY);
            d.natural = QSize(side(frameMm.width() * 96.0 / 2540.0), side(frameMm.height() * 96.0 / 2540.0));
        } else {
            d.frameDevice = boundsPx;
            d.natural = QSize(side(boundsPx.width()), side(boundsPx.height()));
        }
    }

    auto objectSlot = [&](std::uint32_t index) -> std::optional<Error> {
        if (index == 0 || index >= kMaxMetafileObjects)
            return tooLarge("object index " + std::to_string(index) + " beyond the object budget");
        if (table.size() <= index)
            table.resize(index + 1, -1);
        return std::nullopt;
    };

    while (r.remaining() > 0) {
        const std::size_t start = r.pos();
        const std::uint32_t type = r.u32();
        const std::uint32_t size = r.u32();
        if (!r.ok())
            return damaged("record header cut off");
        if (size < 8 || size % 4 != 0)
            return damaged("record size " + std::to_string(size) + " invalid");
        if (size - 8 > r.remaining())
            return damaged("record runs past the end of the file");
        const auto record = bytes.subspan(start, size);
        const auto params = r.take(size - 8);
        if (type == emr::Eof)
            break;
        ByteReader p(params);
        Record rec{};
        std::optional<Error> err;
        auto pointsOf = [&](std::size_t n, bool small) -> std::optional<Error> {
            const std::size_t each = small ? 4 : 8;
            if (n > p.remaining() / each)
                return damaged("points run past their record");
            if (auto e = b.reservePoints(n))
                return e;
            rec.first = static_cast<std::uint32_t>(d.points.size());
            rec.count = static_cast<std::uint32_t>(n);
            for (std::size_t i = 0; i < n; ++i) {
                const int x = small ? p.i16() : p.i32();
                const int y = small ? p.i16() : p.i32();
                d.points.emplace_back(x, y);
            }
            return std::nullopt;
        };
        auto ints = [&](int n) {
            for (int i = 0; i < n; ++i)
                rec.v[i] = p.i32();
        };
        // Parameters of a record cut short read as 0; such a record is dropped below.
        switch (type) {
        case emr::Header:
            continue;
        case emr::SetWindowExtEx:
        case emr::SetWindowOrgEx:
        case emr::SetViewportExtEx:
        case emr::SetViewportOrgEx:
        case emr::MoveToEx:
        case emr::LineTo:
            ints(2);
            rec.op = type == emr::SetWindowExtEx     ? Op::WindowExt
                     : type == emr::SetWindowOrgEx   ? Op::WindowOrg
                     : type == emr::SetViewportExtEx ? Op::ViewportExt
                     : type == emr::SetViewportOrgEx ? Op::ViewportOrg
                     : type == emr::MoveToEx         ? Op::MoveTo
                                                     : Op::LineTo;
            break;
        case emr::SetMapMode:
        case emr::SetBkMode:
        case emr::SetPolyFillMode:
        case emr::SetTextAlign:
        case emr::RestoreDc:
            ints(1);
            rec.op = type == emr::SetMapMode        ? Op::MapMode
                     : type == emr::SetBkMode       ? Op::BkMode
                     : type == emr::SetPolyFillMode ? Op::PolyFill
                     : type == emr::SetTextAlign    ? Op::TextAlign
                                                    : Op::RestoreDc;
            break;
        case emr::SetTextColor:
        case emr::SetBkColor:
            ints(1);
            rec.op = type == emr::SetTextColor ? Op::TextColor : Op::BkColor;
            break;
        case emr::SetPixelV:
            ints(3);
            rec.op = Op::SetPixel;
            rec.v[3] = rec.v[2];
            break;
        case emr::SaveDc:
        case emr::BeginPath:
        case emr::EndPath:
        case emr::CloseFigure:
        case emr::AbortPath:
            rec.op = type == emr::SaveDc        ? Op::SaveDc
                     : type == emr::BeginPath   ? Op::BeginPath
                     : type == emr::EndPath     ? Op::EndPath
                     : type == emr::CloseFigure ? Op::CloseFigure
                                                : Op::AbortPath;
            break;
        case emr::FillPath:
        case emr::StrokePath:
        case emr::StrokeAndFillPath:
            rec.op = type == emr::FillPath     ? Op::FillPath
                     : type == emr::StrokePath ? Op::StrokePath
                                               : Op::StrokeAndFillPath;
            break;
        case emr::Rectangle:
        case emr::Ellipse:
            ints(4);
            rec.op = type == emr::Rectangle ? Op::Rectangle : Op::Ellipse;
            break;
        case emr::RoundRect:
            ints(6);
            rec.op = Op::RoundRect;
            break;
        case emr::Arc:
        case emr::Chord:
        case emr::Pie:
            ints(8);
            rec.op = type == emr::Arc ? Op::Arc : type == emr::Chord ? Op::Chord : Op::Pie;
            break;
        case emr::SetWorldTransform:
        case emr::ModifyWorldTransform: {
            float m[6];
            for (float &f : m)
                f = p.f32();
            rec.v[0] = type == emr::SetWorldTransform ? 4 : static_cast<std::int32_t>(p.u32());
            bool sane = p.ok();
            for (float f : m)
                sane = sane && std::isfinite(f) && std::fabs(f) < 1e7f;
            if (!sane)
                continue; // a transform that cannot be drawn with is left out
            rec.op = Op::ModifyWorldTransform;
            rec.first = static_cast<std::uint32_t>(d.transforms.size());
            d.transforms.emplace_back(m[0], m[1], m[2], m[3], m[4], m[5]);
            break;
        }
        case emr::Polygon16:
        case emr::Polyline16:
        case emr::PolyBezier16:
        case emr::PolyBezierTo16:
        case emr::PolylineTo16:
        case emr::Polygon:
        case emr::Polyline:
        case emr::PolyBezier:
        case emr::PolyBezierTo:
        case emr::PolylineTo: {
            p.skip(16);
            const std::uint32_t n = p.u32();
            const bool small = type >= emr::PolyBezier16;
            err = pointsOf(n, small);
            const std::uint32_t base = small ? type - emr::PolyBezier16 + emr::PolyBezier : type;
            rec.op = base == emr::Polygon        ? Op::Polygon
                     : base == emr::Polyline     ? Op::Polyline
                     : base == emr::PolyBezier   ? Op::PolyBezier
                     : base == emr::PolyBezierTo ? Op::PolyBezierTo
                                                 : Op::PolylineTo;
            break;
        }
        case emr::PolyPolygon16:
        case emr::PolyPolyline16:
        case emr::PolyPolygon:
        case emr::PolyPolyline: {
            p.skip(16);
            const std::uint32_t polys = p.u32();
            const std::uint32_t total = p.u32();
            if (polys > p.remaining() / 4) {
                err = damaged("polygon counts run past their record");
                break;
            }
            const auto countsFirst = d.polyCounts.size();
            std::uint64_t sum = 0;
            for (std::uint32_t i = 0; i < polys; ++i) {
                const std::uint32_t n = p.u32();
                sum += n;
                d.polyCounts.push_back(n);
            }
            if (sum != total) {
                d.polyCounts.resize(countsFirst);
                err = damaged("polygon counts do not add up");
                break;
            }
            err = pointsOf(total, type == emr::PolyPolygon16 || type == emr::PolyPolyline16);
            rec.op = (type == emr::PolyPolygon16 || type == emr::PolyPolygon) ? Op::PolyPolygon : Op::PolyPolyline;
            rec.v[0] = static_cast<std::int32_t>(rec.first);
            rec.first = static_cast<std::uint32_t>(countsFirst);
            rec.count = polys;
            break;
        }
        case emr::SelectObject: {
            const std::uint32_t index = p.u32();
            if (!p.ok())
                continue;
            if (index & 0x80000000u) {
                const std::uint32_t stock = index & 0x7FFFFFFFu;
                if (stock >= kStockCount)
                    continue;
                rec.v[0] = static_cast<std::int32_t>(stock);
            } else {
                if (index >= table.size() || table[index] < 0)
                    continue;
                rec.v[0] = table[index];
            }
            rec.op = Op::Select;
            break;
        }
        case emr::DeleteObject: {
            const std::uint32_t index = p.u32();
            if (index < table.size())
                table[index] = -1;
            continue;
        }
        case emr::CreatePen:
        case emr::ExtCreatePen:
        case emr::CreateBrushIndirect:
        case emr::ExtCreateFontIndirectW:
        case emr::CreatePalette:
        case emr::CreateMonoBrush:
        case emr::CreateDibPatternBrushPt: {
            const std::uint32_t index = p.u32();
            if (!p.ok())
                continue;
            if (auto e = objectSlot(index)) {
                err = e;
                break;
            }
            Object o;
            if (type == emr::CreatePen) {
                o.kind = ObjKind::Pen;
                o.style = p.u32();
                o.width = p.i32();
                p.i32();
                o.color = colorRef(p.u32());
            } else if (type == emr::ExtCreatePen) {
                p.skip(16);
                o.kind = ObjKind::Pen;
                o.style = p.u32();
                const std::uint32_t width = p.u32();
                o.width = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 0x7FFFFFFF));
                const std::uint32_t brushStyle = p.u32();
                o.color = colorRef(p.u32());
                if (brushStyle == 1) // a hollow brush draws nothing
                    o.style = 5;
            } else if (type == emr::CreateBrushIndirect) {
                o.kind = ObjKind::Brush;
                o.style = p.u32();
                o.color = colorRef(p.u32());
            } else if (type == emr::ExtCreateFontIndirectW) {
                o.kind = ObjKind::Font;
                o.height = p.i32();
                o.width = p.i32();
                o.escapement = p.i32();
                p.i32();
                o.weight = p.i32();
                o.italic = p.u8() != 0;
                o.underline = p.u8() != 0;
                o.strikeOut = p.u8() != 0;
                p.skip(5);
                QString face;
                for (int i = 0; i < 32 && p.remaining() >= 2; ++i) {
                    const char16_t c = p.u16();
                    if (c == 0)
                        break;
                    face.append(QChar(c));
                }
                o.face = face;
            } else if (type == emr::CreateMonoBrush || type == emr::CreateDibPatternBrushPt) {
                o.kind = ObjKind::Brush;
                o.color = QColor(192, 192, 192);
            }
            table[index] = static_cast<int>(d.objects.size());
            d.objects.push_back(std::move(o));
            continue;
        }
        case emr::ExtTextOutW: {
            p.skip(16 + 12);
            rec.v[0] = p.i32();
            rec.v[1] = p.i32();
            const std::uint32_t chars = p.u32();
            const std::uint32_t offString = p.u32();
            const std::uint32_t options = p.u32();
            rec.v[2] = static_cast<std::int32_t>(options);
            for (int i = 0; i < 4; ++i)
                rec.v[3 + i] = p.i32();
            if (!p.ok())
                continue;
            if (offString > record.size() || chars > (record.size() - offString) / 2)
                continue; // a text outside its record is left out
            QString text;
            text.reserve(static_cast<qsizetype>(chars));
            ByteReader s(record.subspan(offString, static_cast<std::size_t>(chars) * 2));
            for (std::uint32_t i = 0; i < chars; ++i)
                text.append(QChar(static_cast<char16_t>(s.u16())));
            rec.op = Op::Text;
            rec.first = static_cast<std::uint32_t>(d.texts.size());
            d.texts.push_back(text);
            break;
        }
        case emr::StretchDiBits:
        case emr::BitBlt: {
            p.skip(16);
            std::uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
            if (type == emr::StretchDiBits) {
                rec.v[0] = p.i32(), rec.v[1] = p.i32();
                rec.v[4] = p.i32(), rec.v[5] = p.i32(), rec.v[6] = p.i32(), rec.v[7] = p.i32();
                offBmi = p.u32(), cbBmi = p.u32(), offBits = p.u32(), cbBits = p.u32();
                p.u32();
                rec.first = p.u32();
                rec.v[2] = p.i32(), rec.v[3] = p.i32();
            } else {
                rec.v[0] = p.i32(), rec.v[1] = p.i32(), rec.v[2] = p.i32(), rec.v[3] = p.i32();
                rec.first = p.u32();
                rec.v[4] = p.i32(), rec.v[5] = p.i32();
                p.skip(24 + 4 + 4);
                offBmi = p.u32(), cbBmi = p.u32(), offBits = p.u32(), cbBits = p.u32();
                rec.v[6] = rec.v[2], rec.v[7] = rec.v[3];
            }
            if (!p.ok())
                continue;
            if (cbBmi == 0) {
                rec.op = Op::PatternFill;
                break;
            }
            if (offBmi > record.size() || cbBmi > record.size() - offBmi || offBits > record.size() ||
                cbBits > record.size() - offBits)
                continue; // a bitmap outside its record is left out
            rec.op = Op::Bitmap;
            const auto bits = record.subspan(offBits, cbBits);
            err = b.addImage(record.subspan(offBmi, cbBmi), &bits, rec);
            if (err)
                return *err;
            continue;
        }
        default:
            continue; // skipped by its size
        }
        if (err)
            return *err;
        if (!p.ok())
            continue;
        if (auto e = b.add(rec))
            return *e;
    }
    if (d.natural.isEmpty())
        return damaged("enhanced metafile without a size");
    return std::move(b.d);
}

// ---------------------------------------------------------------------------------------------
// Replay

struct DcState
{
    int mapMode = MM_TEXT;
    QPointF winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
    QTransform world;
    int pen = -1, brush = -1, font = -1;
    QColor textColor = Qt::black, bkColor = Qt::white;
    bool opaque = true;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    std::uint32_t textAlign = 0;
    QPointF cur;
};

constexpr std::size_t kMaxSavedStates = 1024;

class Player
{
public:
    Player(const Data &d, QPainter &painter, const QRectF &target) : m_d(d), m_p(painter), m_target(target)
    {
        if (d.enhanced) {
            const QRectF f = d.frameDevice;
            const double sx = f.width() != 0 ? target.width() / f.width() : 1;
            const double sy = f.height() != 0 ? target.height() / f.height() : 1;
            m_deviceToTarget = QTransform(sx, 0, 0, sy, target.left() - f.left() * sx, target.top() - f.top() * sy);
            m_s.pen = 7;   // BLACK_PEN
            m_s.brush = 0; // WHITE_BRUSH
            m_s.font = 13; // SYSTEM_FONT
        } else {
            m_s.mapMode = MM_ANISOTROPIC;
            m_s.winOrg = d.window.topLeft();
            m_s.winExt = QPointF(d.window.width(), d.window.height());
        }
    }

    void play()
    {
        QElapsedTimer clock;
        clock.start();
        std::size_t n = 0;
        for (const Record &r : m_d.records) {
            step(r);
            // A picture that takes too long to draw is left as far as it got.
            if (++n % 256 == 0 && clock.elapsed() > kMaxMetafileReplayMs)
                break;
        }
    }

private:
    QTransform pageTransform() const
    {
        const DcState &s = m_s;
        if (!m_d.enhanced) {
            // The window maps onto the target (the viewport of the picture's frame).
            const double ex = s.winExt.x() != 0 ? s.winExt.x() : 1;
            const double ey = s.winExt.y() != 0 ? s.winExt.y() : 1;
            double sx = m_target.width() / ex;
            double sy = m_target.height() / ey;
            if (s.mapMode == MM_ISOTROPIC) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            const double ox = sx < 0 ? m_target.right() : m_target.left();
            const double oy = sy < 0 ? m_target.bottom() : m_target.top();
            return QTransform(sx, 0, 0, sy, ox - s.winOrg.x() * sx, oy - s.winOrg.y() * sy);
        }
        double sx = 1, sy = 1;
        const double ppm = m_d.pixelsPerMm;
        switch (s.mapMode) {
        case MM_LOMETRIC:
            sx = 0.1 * ppm, sy = -sx;
            break;
        case MM_HIMETRIC:
            sx = 0.01 * ppm, sy = -sx;
            break;
        case MM_LOENGLISH:
            sx = 0.254 * ppm, sy = -sx;
            break;
        case MM_HIENGLISH:
            sx = 0.0254 * ppm, sy = -sx;
            break;
        case MM_TWIPS:
            sx = 25.4 / 1440 * ppm, sy = -sx;
            break;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC: {
            const double ex = s.winExt.x() != 0 ? s.winExt.x() : 1;
            const double ey = s.winExt.y() != 0 ? s.winExt.y() : 1;
            sx = s.vpExt.x() / ex;
            sy = s.vpExt.y() / ey;
            if (s.mapMode == MM_ISOTROPIC) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        }
        default:
            break;
        }
        return QTransform(sx, 0, 0, sy, s.vpOrg.x() - s.winOrg.x() * sx, s.vpOrg.y() - s.winOrg.y() * sy);
    }

    QTransform transform() const
    {
        if (!m_d.enhanced)
            return pageTransform();
        return m_s.world * pageTransform() * m_deviceToTarget;
    }

    const Object *object(int index, ObjKind kind) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_d.objects.size())
            return nullptr;
        const Object &o = m_d.objects[static_cast<std::size_t>(index)];
        return o.kind == kind ? &o : nullptr;
    }

    QPen pen() const
    {
        const Object *o = object(m_s.pen, ObjKind::Pen);
        if (!o)
            return QPen(Qt::black, 0);
        const std::uint32_t style = o->style & 0x0F;
        if (style == 5) // PS_NULL
            return Qt::NoPen;
        QPen pen(o->color);
        const std::int64_t width = std::llabs(static_cast<std::int64_t>(o->width));
        if (style >= 1 && style <= 4 && width <= 1) {
            // Styled pens are drawn one pixel wide, as the format's devices draw them.
            pen.setStyle(style == 1   ? Qt::DashLine
                         : style == 2 ? Qt::DotLine
                         : style == 3 ? Qt::DashDotLine
                                      : Qt::DashDotDotLine);
            pen.setCosmetic(true);
            pen.setWidth(1);
            return pen;
        }
        if (width <= 1) {
            pen.setCosmetic(true);
            pen.setWidth(1);
        } else {
            pen.setWidthF(static_cast<qreal>(width)); // in picture units, scaled with the picture
        }
        const std::uint32_t cap = o->style & 0x0F00;
        pen.setCapStyle(cap == 0x0100 ? Qt::SquareCap : cap == 0x0200 ? Qt::FlatCap : Qt::RoundCap);
        const std::uint32_t join = o->style & 0xF000;
        pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
        return pen;
    }

    QBrush brush() const
    {
        const Object *o = object(m_s.brush, ObjKind::Brush);
        if (!o)
            return Qt::white;
        switch (o->style) {
        case 1: // BS_NULL
            return Qt::NoBrush;
        case 2: // BS_HATCHED: drawn plain, in its colour
        default:
            return QBrush(o->color);
        }
    }

    void draw(const QPainterPath &path, bool fill, bool stroke)
    {
        if (m_inPath) {
            m_path.addPath(path);
            return;
        }
        m_p.setTransform(transform());
        QPainterPath filled = path;
        filled.setFillRule(m_s.fillRule);
        if (fill)
            m_p.fillPath(filled, brush());
        if (stroke)
            m_p.strokePath(path, pen());
    }

    QPainterPath polyPath(std::uint32_t first, std::uint32_t count, bool close) const
    {
        QPainterPath path;
        if (count == 0)
            return path;
        path.moveTo(m_d.points[first]);
        for (std::uint32_t i = 1; i < count; ++i)
            path.lineTo(m_d.points[first + i]);
        if (close)
            path.closeSubpath();
        return path;
    }

    static QRectF box(const Record &r) { return QRectF(QPointF(r.v[0], r.v[1]), QPointF(r.v[2], r.v[3])).normalized(); }

    // An elliptic arc of the box from the radial through the start point counter-clockwise to
    // the radial through the end point.
    QPainterPath arcPath(const Record &r) const
    {
        const QRectF b = box(r);
        QPainterPath path;
        if (b.isEmpty())
            return path;
        const QPointF c = b.center();
        const double rx = b.width() / 2, ry = b.height() / 2;
        auto angle = [&](double x, double y) {
            return std::atan2(-(y - c.y()) / ry, (x - c.x()) / rx) * 180 / std::numbers::pi;
        };
        const double a0 = angle(r.v[4], r.v[5]);
        const double a1 = angle(r.v[6], r.v[7]);
        double sweep = a1 - a0;
        if (sweep <= 0)
            sweep += 360;
        if (r.op == Op::Pie) {
            path.moveTo(c);
            path.arcTo(b, a0, sweep);
            path.closeSubpath();
        } else {
            path.arcMoveTo(b, a0);
            path.arcTo(b, a0, sweep);
            if (r.op == Op::Chord)
                path.closeSubpath();
        }
        return path;
    }

    void text(const Record &r)
    {
        const QString &s = m_d.texts[r.first];
        const Object *f = object(m_s.font, ObjKind::Font);
        const QTransform t = transform();
        const double scaleY = std::hypot(t.m21(), t.m22());
        // A negative height is the em, a positive one the cell (the em is most of it); none is
        // the default 12 pixels.
        double pixels = 12;
        if (f && f->height < 0)
            pixels = -static_cast<double>(f->height) * scaleY;
        else if (f && f->height > 0)
            pixels = f->height * 0.85 * scaleY;
        pixels = std::clamp(pixels, 1.0, 2048.0);
        QFont font(f && !f->face.isEmpty() ? f->face : QStringLiteral("Liberation Sans"));
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
        if (f) {
            font.setWeight(f->weight >= 600 ? QFont::Bold : QFont::Normal);
            font.setItalic(f->italic);
            font.setUnderline(f->underline);
            font.setStrikeOut(f->strikeOut);
        }
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(s);
        const QPointF anchor = (m_s.textAlign & 1) ? m_s.cur : QPointF(r.v[0], r.v[1]);
        const QPointF at = t.map(anchor);
        double dx = 0, dy = 0;
        const std::uint32_t h = m_s.textAlign & 6;
        if (h == 6)
            dx = -width / 2;
        else if (h == 2)
            dx = -width;
        const std::uint32_t v = m_s.textAlign & 24;
        if (v == 24)
            dy = 0;
        else if (v == 8)
            dy = -metrics.descent();
        else
            dy = metrics.ascent();
        m_p.setTransform(QTransform());
        m_p.translate(at);
        if (f && f->escapement != 0)
            m_p.rotate(-f->escapement / 10.0);
        m_p.setFont(font);
        if (m_s.opaque)
            m_p.fillRect(QRectF(dx, dy - metrics.ascent(), width, metrics.height()), m_s.bkColor);
        m_p.setPen(m_s.textColor);
        m_p.drawText(QPointF(dx, dy), s);
    }

    void bitmap(const Record &r)
    {
        const QImage &img = m_d.images[r.first];
        QRectF src(r.v[4], r.v[5], r.v[6], r.v[7]);
        if (src.width() == 0 || src.height() == 0)
            src = QRectF(img.rect());
        QRectF dst(r.v[0], r.v[1], r.v[2], r.v[3]);
        m_p.setTransform(transform());
        if (dst.width() < 0 || dst.height() < 0) {
            m_p.translate(dst.width() < 0 ? dst.left() * 2 + dst.width() : 0,
                          dst.height() < 0 ? dst.top() * 2 + dst.height() : 0);
            m_p.scale(dst.width() < 0 ? -1 : 1, dst.height() < 0 ? -1 : 1);
            dst = dst.normalized();
        }
        // Enlarged bitmaps keep their pixels square, as the format's devices stretch them;
        // reduced ones are smoothed.
        const QRectF shown = m_p.transform().mapRect(dst);
        m_p.setRenderHint(QPainter::SmoothPixmapTransform,
                          shown.width() < std::fabs(src.width()) || shown.height() < std::fabs(src.height()));
        m_p.drawImage(dst, img, src);
    }

    void patternFill(const Record &r)
    {
        QBrush fill;
        switch (r.first) {
        case 0x00000042:
            fill = Qt::black;
            break; // BLACKNESS
        case 0x00FF0062:
            fill = Qt::white;
            break; // WHITENESS
        case 0x00F00021:
            fill = brush();
            break; // PATCOPY
        default:
            return;
        }
        m_p.setTransform(transform());
        m_p.fillRect(QRectF(r.v[0], r.v[1], r.v[2], r.v[3]).normalized(), fill);
    }

    void step(const Record &r)
    {
        DcState &s = m_s;
        switch (r.op) {
        case Op::WindowOrg:
            s.winOrg = QPointF(r.v[0], r.v[1]);
            break;
        case Op::WindowExt:
            s.winExt = QPointF(r.v[0], r.v[1]);
            break;
        case Op::ViewportOrg:
            if (m_d.enhanced)
                s.vpOrg = QPointF(r.v[0], r.v[1]);
            break;
        case Op::ViewportExt:
            if (m_d.enhanced)
                s.vpExt = QPointF(r.v[0], r.v[1]);
            break;
        case Op::OffsetWindowOrg:
            s.winOrg += QPointF(r.v[0], r.v[1]);
            break;
        case Op::MapMode:
            if (r.v[0] >= MM_TEXT && r.v[0] <= MM_ANISOTROPIC)
                s.mapMode = r.v[0];
            if (!m_d.enhanced && s.mapMode != MM_ISOTROPIC)
                s.mapMode = MM_ANISOTROPIC;
            break;
        case Op::SaveDc:
            if (m_saved.size() < kMaxSavedStates)
                m_saved.push_back(s);
            break;
        case Op::RestoreDc: {
            const std::int64_t n = r.v[0];
            std::int64_t keep = n < 0 ? static_cast<std::int64_t>(m_saved.size()) + n : n - 1;
            if (keep < 0 || keep >= static_cast<std::int64_t>(m_saved.size()))
                break;
            const bool inPath = m_inPath;
            s = m_saved[static_cast<std::size_t>(keep)];
            m_inPath = inPath;
            m_saved.resize(static_cast<std::size_t>(keep));
            break;
        }
        case Op::Select: {
            const int i = r.v[0];
            const auto kind = m_d.objects[static_cast<std::size_t>(i)].kind;
            if (kind == ObjKind::Pen)
                s.pen = i;
            else if (kind == ObjKind::Brush)
                s.brush = i;
            else if (kind == ObjKind::Font)
                s.font = i;
            break;
        }
        case Op::BkMode:
            s.opaque = r.v[0] == 2;
            break;
        case Op::BkColor:
            s.bkColor = colorRef(static_cast<std::uint32_t>(r.v[0]));
            break;
        case Op::TextColor:
            s.textColor = colorRef(static_cast<std::uint32_t>(r.v[0]));
            break;
        case Op::PolyFill:
            s.fillRule = r.v[0] == 2 ? Qt::WindingFill : Qt::OddEvenFill;
            break;
        case Op::TextAlign:
            s.textAlign = static_cast<std::uint32_t>(r.v[0]);
            break;
        case Op::MoveTo:
            s.cur = QPointF(r.v[0], r.v[1]);
            if (m_inPath)
                m_path.moveTo(s.cur);
            break;
        case Op::LineTo: {
            const QPointF to(r.v[0], r.v[1]);
            if (m_inPath) {
                if (m_path.elementCount() == 0)
                    m_path.moveTo(s.cur);
                m_path.lineTo(to);
            } else {
                QPainterPath path(s.cur);
                path.lineTo(to);
                draw(path, false, true);
            }
            s.cur = to;
            break;
        }
        case Op::Rectangle: {
            QPainterPath path;
            path.addRect(box(r));
            draw(path, true, true);
            break;
        }
        case Op::RoundRect: {
            QPainterPath path;
            path.addRoundedRect(box(r), std::fabs(static_cast<double>(r.v[4])) / 2.0,
                                std::fabs(static_cast<double>(r.v[5])) / 2.0);
            draw(path, true, true);
            break;
        }
        case Op::Ellipse: {
            QPainterPath path;
            path.addEllipse(box(r));
            draw(path, true, true);
            break;
        }
        case Op::Arc:
            draw(arcPath(r), false, true);
            break;
        case Op::Pie:
        case Op::Chord:
            draw(arcPath(r), true, true);
            break;
        case Op::Polygon:
            draw(polyPath(r.first, r.count, true), true, true);
            break;
        case Op::Polyline:
            draw(polyPath(r.first, r.count, false), false, true);
            break;
        case Op::PolylineTo:
        case Op::PolyBezierTo:
        case Op::PolyBezier: {
            QPainterPath path;
            std::uint32_t i = 0;
            if (r.op == Op::PolyBezier) {
                if (r.count == 0)
                    break;
                path.moveTo(m_d.points[r.first]);
                i = 1;
            } else {
                path.moveTo(s.cur);
            }
            if (r.op == Op::PolylineTo) {
                for (; i < r.count; ++i)
                    path.lineTo(m_d.points[r.first + i]);
            } else {
                for (; i + 2 < r.count; i += 3)
                    path.cubicTo(m_d.points[r.first + i], m_d.points[r.first + i + 1], m_d.points[r.first + i + 2]);
            }
            if (r.op != Op::PolyBezier && r.count > 0)
                s.cur = path.currentPosition();
            if (m_inPath && r.op != Op::PolyBezier && m_path.elementCount() > 0) {
                m_path.connectPath(path);
                break;
            }
            draw(path, false, true);
            break;
        }
        case Op::PolyPolygon:
        case Op::PolyPolyline: {
            QPainterPath path;
            std::uint32_t at = static_cast<std::uint32_t>(r.v[0]);
            for (std::uint32_t k = 0; k < r.count; ++k) {
                const std::uint32_t n = m_d.polyCounts[r.first + k];
                path.addPath(polyPath(at, n, r.op == Op::PolyPolygon));
                at += n;
            }
            draw(path, r.op == Op::PolyPolygon, true);
            break;
        }
        case Op::Text:
            if (!m_inPath)
                text(r);
            break;
        case Op::Bitmap:
            if (!m_inPath)
                bitmap(r);
            break;
        case Op::PatternFill:
            if (!m_inPath)
                patternFill(r);
            break;
        case Op::SetPixel:
            if (!m_inPath) {
                m_p.setTransform(transform());
                m_p.fillRect(QRectF(r.v[0], r.v[1], 1, 1), colorRef(static_cast<std::uint32_t>(r.v[3])));
            }
            break;
        case Op::BeginPath:
            m_inPath = true;
            m_path = QPainterPath();
            break;
        case Op::EndPath:
            m_inPath = false;
            break;
        case Op::CloseFigure:
            if (m_inPath)
                m_path.closeSubpath();
            break;
        case Op::AbortPath:
            m_inPath = false;
            m_path = QPainterPath();
            break;
        case Op::FillPath:
        case Op::StrokePath:
        case Op::StrokeAndFillPath: {
            m_inPath = false;
            const QPainterPath path = m_path;
            m_path = QPainterPath();
            draw(path, r.op != Op::StrokePath, r.op != Op::FillPath);
            break;
        }
        case Op::SetWorldTransform:
        case Op::ModifyWorldTransform: {
            const QTransform &x = m_d.transforms[r.first];
            QTransform world = s.world;
            switch (r.v[0]) {
            case 1:
                world = QTransform();
                break;
            case 2:
                world = x * s.world;
                break;
            case 3:
                world = s.world * x;
                break;
            case 4:
                world = x;
                break;
            default:
                break;
            }
            // Products of many transforms may overflow: such a step is left out.
            const double m[] = {world.m11(), world.m12(), world.m21(), world.m22(), world.dx(), world.dy()};
            if (std::all_of(std::begin(m), std::end(m),
                            [](double v) { return std::isfinite(v) && std::fabs(v) < 1e12; }))
                s.world = world;
            break;
        }
        }
    }

    const Data &m_d;
    QPainter &m_p;
    QRectF m_target;
    QTransform m_deviceToTarget;
    DcState m_s;
    std::vector<DcState> m_saved;
    bool m_inPath = false;
    QPainterPath m_path;
};

// The natural size is kept within this many pixels a side, proportions kept: a header that
// claims more (a wrong unit count per inch) would make every view allocate a huge image.
constexpr int kMaxNaturalSide = 8192;

Result<Metafile::Data> finish(Result<Metafile::Data> parsed)
{
    if (!parsed)
        return parsed;
    QSize &n = parsed->natural;
    if (n.width() <= 0 || n.height() <= 0)
        return damaged("metafile without a size");
    if (n.width() > kMaxNaturalSide || n.height() > kMaxNaturalSide)
        n = n.scaled(kMaxNaturalSide, kMaxNaturalSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return parsed;
}

} // namespace

Metafile::Metafile() = default;
Metafile::~Metafile() = default;
Metafile::Metafile(Metafile &&) noexcept = default;
Metafile &Metafile::operator=(Metafile &&) noexcept = default;
Metafile::Metafile(const Metafile &) = default;
Metafile &Metafile::operator=(const Metafile &) = default;

Result<Metafile> Metafile::fromWmf(std::span<const std::byte> bytes)
{
    auto data = finish(parseWmf(bytes));
    if (!data)
        return data.error();
    Metafile m;
    m.m_data = std::make_shared<const Data>(std::move(*data));
    return m;
}

Result<Metafile> Metafile::fromEmf(std::span<const std::byte> bytes)
{
    auto data = finish(parseEmf(bytes));
    if (!data)
        return data.error();
    Metafile m;
    m.m_data = std::make_shared<const Data>(std::move(*data));
    return m;
}

Result<Metafile> Metafile::fromBytes(std::span<const std::byte> bytes)
{
    ByteReader r(bytes);
    const std::uint32_t first = r.u32();
    r.skip(36);
    const std::uint32_t signature = r.u32();
    if (first == 1 && signature == 0x464D4520u)
        return fromEmf(bytes);
    return fromWmf(bytes);
}

QSize Metafile::naturalSize() const
{
    return m_data ? m_data->natural : QSize();
}

void Metafile::render(QPainter &painter, const QRectF &target) const
{
    if (!m_data || target.isEmpty())
        return;
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform base = painter.transform();
    // The replay sets its own transforms relative to the painter's device; keep the caller's.
    QRectF mapped = base.mapRect(target);
    painter.setWorldTransform(QTransform());
    Player(*m_data, painter, mapped).play();
    painter.restore();
}

QImage Metafile::toImage(QSize size) const
{
    if (size.isEmpty() ||
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) > kMaxMetafileBitmapPixels)
        return {};
    QImage image(size, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    render(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

} // namespace quizrun
