// Enhanced metafiles: the header record (bounds, frame, reference device), then records of a
// type and a size in bytes. Every size and offset is checked against its record before use.
#include "metafile_records.h"

#include <algorithm>
#include <cmath>

namespace quizrun::metafile_detail {

namespace {

namespace emr {
// These are record type numbers as they appear in each record's first field. The 16-bit point
// kinds 85 to 91 are in the same order as their 32-bit counterparts 2 to 8, an offset of 83 that
// the polyline case uses to map one onto the other.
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
    SetRop2 = 20,
    OffsetClipRgn = 26,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    SelectClipPath = 67,
    ExtSelectClipRgn = 75,
    StretchBlt = 77,
    ExtTextOutA = 83,
    AlphaBlend = 114,
};
}

// Appends the stock objects so that a stock index can be used directly as a position in d.objects.
// The brushes sit at 0 to 5, the pens at 6 to 8 and the fonts at 10 to 14 and 16 to 17. The two
// empty Object entries fill slots with nothing usable. parseEmf calls this before any created
// object is appended, so these positions stay reserved.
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

} // namespace

// The header block validates the file and sets the frame and natural size. The loop then turns
// each record into a Record holding an op and up to eight ints in v. Points, counts, texts,
// transforms, regions and images go into side arrays that the record reaches through first and
// count. Object-creating records only fill d.objects and table, and later Select records refer to
// those positions. Structural damage or an exceeded budget returns an error, while a single
// unreadable record is usually just dropped.
Result<Data> parseEmf(std::span<const std::byte> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        return tooLarge("metafile over " + std::to_string(kMaxMetafileBytes) + " bytes");
    Builder b;
    Data &d = b.d;
    d.enhanced = true;
    addStockObjects(d);
    // A value of -1 marks a free or deleted slot. The table grows only through objectSlot.
    std::vector<int> table; // EMF object index -> objects[]

    // This reader starts at offset 0, so the loop sees the header record again and skips it by its
    // type.
    ByteReader r(bytes);
    {
        // All header fields are read first and checked afterwards. The type and signature test
        // comes before the cut-off test, so a short non-metafile is reported as a bad format
        // rather than as damage.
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
        // 88 is the last byte read above: 8 for type and size, 16 for bounds, 16 for frame, 4 for
        // the signature, 28 skipped and 16 for the device sizes.
        if (size < 88 || size > bytes.size())
            return damaged("header record size out of range");
        const QRectF frameMm = QRectF(QPointF(fl, ft), QPointF(fr, fb)).normalized(); // 0.01 mm
        // The bounds are inclusive, hence the +1: bounds 0..99 give a width of 100.
        const QRectF boundsPx = QRectF(QPointF(bl, bt), QPointF(br + 1.0, bb + 1.0)).normalized();
        // The fallback is 96 dpi, about 3.78 px per mm, used unless all four reference-device
        // values are positive.
        double pxPerMmX = 96.0 / 25.4, pxPerMmY = 96.0 / 25.4;
        if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
            pxPerMmX = static_cast<double>(devW) / mmW;
            pxPerMmY = static_cast<double>(devH) / mmH;
        }
        d.pixelsPerMm = pxPerMmX;
        if (!frameMm.isEmpty()) {
            // The frame is in 0.01 mm. A frame 2540 wide with 3.78 px per mm maps to about 96
            // device units, while the natural size always uses 96 dpi: 2540 * 96 / 2540 = 96.
            d.frameDevice = QRectF(frameMm.left() / 100.0 * pxPerMmX, frameMm.top() / 100.0 * pxPerMmY,
                                   frameMm.width() / 100.0 * pxPerMmX, frameMm.height() / 100.0 * pxPerMmY);
            d.natural = QSize(side(frameMm.width() * 96.0 / 2540.0), side(frameMm.height() * 96.0 / 2540.0));
        } else {
            d.frameDevice = boundsPx;
            d.natural = QSize(side(boundsPx.width()), side(boundsPx.height()));
        }
    }

    // Index 0 and indices at or above kMaxMetafileObjects are refused with an error, which keeps
    // the table's memory bounded. Growing fills the new slots with -1.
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
        // A size below 8 could not hold the type and size fields. Checking it first also keeps
        // size - 8 from wrapping below zero.
        if (size < 8 || size % 4 != 0)
            return damaged("record size " + std::to_string(size) + " invalid");
        if (size - 8 > r.remaining())
            return damaged("record runs past the end of the file");
        // record includes its 8-byte head because offsets inside a record count from the record's
        // start. params holds only what follows the head.
        const auto record = bytes.subspan(start, size);
        const auto params = r.take(size - 8);
        // Anything after the end record is ignored.
        if (type == emr::Eof)
            break;
        ByteReader p(params);
        Record rec{};
        std::optional<Error> err;
        // Comparing n with remaining / each instead of n * each with remaining avoids an overflow
        // on huge counts. reservePoints can refuse n against the point budget, which aborts the
        // parse. rec.first is where this record's points begin in d.points.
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
        // The header was handled before the loop.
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
        case emr::SetRop2:
        case emr::SelectClipPath:
        case emr::RestoreDc:
            ints(1);
            rec.op = type == emr::SetMapMode        ? Op::MapMode
                     : type == emr::SetBkMode       ? Op::BkMode
                     : type == emr::SetPolyFillMode ? Op::PolyFill
                     : type == emr::SetTextAlign    ? Op::TextAlign
                     : type == emr::SetRop2         ? Op::Rop2
                     : type == emr::SelectClipPath  ? Op::SelectClipPath
                                                    : Op::RestoreDc;
            break;
        case emr::OffsetClipRgn:
            ints(2);
            rec.op = Op::OffsetClip;
            break;
        case emr::ExcludeClipRect:
        case emr::IntersectClipRect:
            ints(4);
            rec.op = type == emr::IntersectClipRect ? Op::IntersectClip : Op::ExcludeClip;
            break;
        case emr::ExtSelectClipRgn: {
            // The region data's size and the mode, then a header (its size, type, rectangle count,
            // size, bounds) and the rectangles, in device units. No data with RGN_COPY: no clip.
            const std::uint32_t dataSize = p.u32();
            // The mode is kept in v[0]. A cut-short record is dropped.
            rec.v[0] = p.i32();
            rec.op = Op::ClipRegion;
            if (!p.ok())
                continue;
            // Region data under 32 bytes cannot hold its header, so it is treated as absent. After
            // skipping size and type, the count is read, one u32 is skipped, and the bounds
            // follow.
            if (dataSize >= 32 && dataSize <= p.remaining()) {
                ByteReader g(p.take(dataSize));
                g.skip(8);
                const std::uint32_t count = g.u32();
                g.u32();
                const int bl = g.i32(), bt = g.i32(), br = g.i32(), bb = g.i32();
                QPainterPath region;
                region.setFillRule(Qt::WindingFill);
                // Too many rectangles collapse to the bounds rectangle. Otherwise rectangles are
                // read until the count is reached or fewer than 16 bytes remain.
                if (count > kMaxRegionRects) {
                    region.addRect(QRectF(QPointF(bl, bt), QPointF(br, bb)).normalized());
                } else {
                    for (std::uint32_t i = 0; i < count && g.remaining() >= 16; ++i) {
                        const int l = g.i32(), t = g.i32(), r2 = g.i32(), b2 = g.i32();
                        region.addRect(QRectF(QPointF(l, t), QPointF(r2, b2)).normalized());
                    }
                }
                // The region index is stored plus one, so that 0 can mean no region, as in a copy
                // without data.
                rec.first = static_cast<std::uint32_t>(d.regions.size() + 1);
                d.regions.push_back(std::move(region));
            } else if (rec.v[0] != RgnCopy) {
                continue; // only a copy may come without a region
            }
            break;
        }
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
            // SetWorldTransform is given mode 4, so both record kinds replay through the single
            // ModifyWorldTransform op. Only ModifyWorldTransform reads its mode from the record.
            rec.v[0] = type == emr::SetWorldTransform ? 4 : static_cast<std::int32_t>(p.u32());
            // A transform is dropped if any element is non-finite or has magnitude 1e7 or more, or
            // if the record was cut short.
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
            // For example, Polyline16 gives 87 - 85 + 2 = 4, which is Polyline.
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
            // Each count takes 4 bytes. This check bounds the loop below before anything is read
            // or pushed.
            if (polys > p.remaining() / 4) {
                err = damaged("polygon counts run past their record");
                break;
            }
            const auto countsFirst = d.polyCounts.size();
            // The sum is 64-bit so that many large counts cannot wrap around to match total. For
            // counts 3 and 4, total must be 7.
            std::uint64_t sum = 0;
            for (std::uint32_t i = 0; i < polys; ++i) {
                const std::uint32_t n = p.u32();
                sum += n;
                d.polyCounts.push_back(n);
            }
            if (sum != total) {
                // The counts just pushed are removed again so d.polyCounts holds no orphans.
                d.polyCounts.resize(countsFirst);
                err = damaged("polygon counts do not add up");
                break;
            }
            err = pointsOf(total, type == emr::PolyPolygon16 || type == emr::PolyPolyline16);
            rec.op = (type == emr::PolyPolygon16 || type == emr::PolyPolygon) ? Op::PolyPolygon : Op::PolyPolyline;
            // pointsOf set first to the first point. That value moves to v[0], first becomes the
            // first count, and count becomes the number of polygons, not points.
            rec.v[0] = static_cast<std::int32_t>(rec.first);
            rec.first = static_cast<std::uint32_t>(countsFirst);
            rec.count = polys;
            break;
        }
        case emr::SelectObject: {
            const std::uint32_t index = p.u32();
            if (!p.ok())
                continue;
            // With the high bit set, the rest is a stock index that is used directly as a position
            // from addStockObjects. For example, 0x80000007 selects objects[7], the black pen. An
            // unknown stock index or a free table slot drops the record.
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
            // Only the mapping is freed. The object stays in d.objects, so Select records already
            // pointing at it still work, and a later create can reuse the index.
            const std::uint32_t index = p.u32();
            if (index < table.size())
                table[index] = -1;
            continue;
        }
        // A reused index simply remaps to the new object. These records add objects only and
        // produce no replay record.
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
                // The width is clamped so it fits a signed int.
                o.width = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 0x7FFFFFFF));
                const std::uint32_t brushStyle = p.u32();
                o.color = colorRef(p.u32());
                // Style 5 is the null pen style also used for the stock null pen.
                if (brushStyle == 1) // a hollow brush draws nothing
                    o.style = 5;
            } else if (type == emr::CreateBrushIndirect) {
                o.kind = ObjKind::Brush;
                o.style = p.u32();
                o.color = colorRef(p.u32());
                o.hatch = p.u32();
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
                o.charset = p.u8();
                p.skip(4);
                QString face;
                // The face name is at most 32 UTF-16 units and ends at the first NUL or when the
                // record runs out.
                for (int i = 0; i < 32 && p.remaining() >= 2; ++i) {
                    const char16_t c = p.u16();
                    if (c == 0)
                        break;
                    face.append(QChar(c));
                }
                o.face = face;
            } else if (type == emr::CreateMonoBrush || type == emr::CreateDibPatternBrushPt) {
                // The colour usage, then where the bitmap's header and bits are in the record.
                o.kind = ObjKind::Brush;
                o.style = BsDibPatternPt;
                p.u32();
                const std::uint32_t offBmi = p.u32(), cbBmi = p.u32(), offBits = p.u32(), cbBits = p.u32();
                Result<int> pattern = -1;
                // The offsets count from the record's start. Each size is compared with the space
                // left after its offset, so the checks cannot overflow.
                if (p.ok() && offBmi <= record.size() && cbBmi <= record.size() - offBmi && offBits <= record.size() &&
                    cbBits <= record.size() - offBits) {
                    const auto bits = record.subspan(offBits, cbBits);
                    o.mono = type == emr::CreateMonoBrush;
                    pattern = b.addPattern(record.subspan(offBmi, cbBmi), &bits, o.mono);
                }
                // An error from addPattern aborts the whole parse. A pattern left at -1, whether
                // from bad offsets or because addPattern returned it, falls back to grey below.
                if (!pattern)
                    return pattern.error();
                o.pattern = *pattern;
                if (o.pattern < 0) { // a pattern that cannot be read: grey keeps the shape visible
                    o.style = BsSolid;
                    o.color = QColor(192, 192, 192);
                }
            }
            table[index] = static_cast<int>(d.objects.size());
            d.objects.push_back(std::move(o));
            continue;
        }
        case emr::ExtTextOutW:
        case emr::ExtTextOutA: {
            // After 28 skipped bytes come the reference point in v[0] and v[1], then the character
            // count, the string offset and the options in v[2], followed by four ints in v[3] to
            // v[6].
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
            const std::size_t each = type == emr::ExtTextOutA ? 1 : 2;
            // Dividing instead of multiplying chars by each keeps the size check from overflowing.
            if (offString > record.size() || chars > (record.size() - offString) / each)
                continue; // a text outside its record is left out
            if (type == emr::ExtTextOutA) {
                rec.op = Op::TextAnsi;
                rec.first = static_cast<std::uint32_t>(d.ansiTexts.size());
                // ANSI text is stored as raw bytes up to the first NUL. Wide text below keeps
                // every unit, including NULs.
                d.ansiTexts.push_back(bytesUpToNul(record.subspan(offString, chars)));
                break;
            }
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
        case emr::BitBlt:
        case emr::StretchBlt:
        case emr::AlphaBlend: {
            p.skip(16);
            std::uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
            // Both layouts fill the same slots: v[0] to v[3] for the destination, v[4] to v[7] for
            // the source rectangle and aux for the value read just before the destination size.
            if (type == emr::StretchDiBits) {
                rec.v[0] = p.i32(), rec.v[1] = p.i32();
                rec.v[4] = p.i32(), rec.v[5] = p.i32(), rec.v[6] = p.i32(), rec.v[7] = p.i32();
                offBmi = p.u32(), cbBmi = p.u32(), offBits = p.u32(), cbBits = p.u32();
                p.u32();
                rec.aux = p.u32();
                rec.v[2] = p.i32(), rec.v[3] = p.i32();
            } else {
                // Destination, the raster operation (AlphaBlend: the blend function), the source's
                // origin, transform, background and colour usage, the bitmap; the source's size
                // for the stretching kinds.
                rec.v[0] = p.i32(), rec.v[1] = p.i32(), rec.v[2] = p.i32(), rec.v[3] = p.i32();
                rec.aux = p.u32();
                rec.v[4] = p.i32(), rec.v[5] = p.i32();
                p.skip(24 + 4 + 4);
                offBmi = p.u32(), cbBmi = p.u32(), offBits = p.u32(), cbBits = p.u32();
                // The source size defaults to the destination size. Only the stretching kinds read
                // their own.
                rec.v[6] = rec.v[2], rec.v[7] = rec.v[3];
                if (type == emr::StretchBlt || type == emr::AlphaBlend)
                    rec.v[6] = p.i32(), rec.v[7] = p.i32();
            }
            if (!p.ok())
                continue;
            // A blit without a bitmap becomes PatternFill from the destination and aux. AlphaBlend
            // without a source is dropped.
            if (cbBmi == 0) {
                if (type == emr::AlphaBlend)
                    continue;
                rec.op = Op::PatternFill;
                break;
            }
            if (offBmi > record.size() || cbBmi > record.size() - offBmi || offBits > record.size() ||
                cbBits > record.size() - offBits)
                continue; // a bitmap outside its record is left out
            rec.op = type == emr::AlphaBlend ? Op::AlphaBitmap : Op::Bitmap;
            const auto bits = record.subspan(offBits, cbBits);
            // The blend function's last byte says whether the source's alpha counts.
            const bool keepAlpha = type == emr::AlphaBlend && (rec.aux >> 24) == 1;
            // rec goes to addImage with the bitmap. The loop then moves on without b.add, and an
            // error there aborts the parse.
            err = b.addImage(record.subspan(offBmi, cbBmi), &bits, rec, keepAlpha);
            if (err)
                return *err;
            continue;
        }
        default:
            continue; // skipped by its size
        }
        // An error from a point or count check aborts the whole parse rather than dropping one
        // record.
        if (err)
            return *err;
        if (!p.ok())
            continue;
        // b.add can refuse a record against a budget, and that ends the parse with the error.
        if (auto e = b.add(rec))
            return *e;
    }
    if (d.natural.isEmpty())
        return damaged("enhanced metafile without a size");
    return std::move(b.d);
}

} // namespace quizrun::metafile_detail
