// Windows metafiles: the optional placeable header, the metafile header, then records of 16-bit
// words. Every record's size is checked against the bytes left before its parameters are read.
#include "metafile_records.h"

#include <algorithm>
#include <queue>
#include <utility>

namespace quizrun::metafile_detail {

namespace {

namespace wmf {
// These are record function numbers. The DIB blit cases read the high byte of a function number as
// the parameter word count of the form without a bitmap.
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
    SetRop2 = 0x0104,
    PatBlt = 0x061D,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    OffsetClipRgn = 0x0220,
    SelectClipRegion = 0x012C,
};
}

// The object table of a Windows metafile: a new object takes the lowest free index, deleting
// frees it. Indices are resolved while parsing, so the replay needs no table.
class WmfObjects
{
public:
    // A freed index is reused lowest first. Only a new slot at the end counts against the object
    // cap. Every created object is appended to b.d.objects and stays there after deletion.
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
        // The slot maps the file's object index to the object's position in b.d.objects.
        m_slots[slot] = static_cast<int>(b.d.objects.size());
        b.d.objects.push_back(std::move(o));
        return std::nullopt;
    }
    // An index past the table or an emptied slot gives -1.
    int at(std::uint16_t index) const { return index < m_slots.size() ? m_slots[index] : -1; }
    // Only a slot that holds an object is freed. This keeps each index in m_free at most once,
    // even if the file deletes the same index twice.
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

} // namespace

// Checks the file size, reads the optional placeable header and the metafile header, then turns
// records into Builder entries until Eof or the end of the bytes. The window and natural size are
// chosen at the end.
Result<Data> parseWmf(std::span<const std::byte> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        return tooLarge("metafile over " + std::to_string(kMaxMetafileBytes) + " bytes");
    Builder b;
    ByteReader r(bytes);
    bool placeable = false;
    QRectF bounds;
    int inch = 0;
    {
        // A separate reader looks at the first word, so r stays at offset 0 when there is no
        // placeable header.
        ByteReader peek(bytes);
        if (peek.u32() == 0x9AC6CDD7u) {
            placeable = true;
            // The placeable header takes 22 bytes in all: the key and one more word, the four
            // bounds, the units per inch, and 6 more bytes.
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
    // Without a placeable header, a file too short for the metafile header is treated as a
    // different format rather than as damaged.
    if (!r.ok())
        return placeable ? damaged("metafile header cut off") : makeError(MediaError::BadFormat, "no metafile header");
    if ((type != 1 && type != 2) || headerWords != 9)
        return makeError(MediaError::BadFormat, "not a Windows metafile");

    WmfObjects table;
    // The first window is built from the first window extent and the last window origin seen
    // before it. Later window records do not change it.
    std::optional<QRectF> firstWindow;
    QPointF windowOrg;
    bool sawWindowExt = false;
    while (r.remaining() > 0) {
        // A record size is counted in 16-bit words and includes its own 3-word header.
        const std::uint32_t words = r.u32();
        const std::uint16_t fn = r.u16();
        if (!r.ok())
            return damaged("record header cut off");
        if (words < 3)
            return damaged("record shorter than its header");
        // The size is computed in 64 bits, so a size near 2^32 words cannot overflow. A record of
        // 5 words has (5-3)*2 = 4 parameter bytes.
        const std::uint64_t paramBytes = (static_cast<std::uint64_t>(words) - 3) * 2;
        if (paramBytes > r.remaining())
            return damaged("record runs past the end of the file");
        const auto params = r.take(static_cast<std::size_t>(paramBytes));
        // The end record stops parsing even if bytes follow it.
        if (fn == wmf::Eof)
            break;
        ByteReader p(params);
        // Each record reads only its own parameter bytes. A parameter read past them gives 0, and
        // the record is still added unless the case checks p.ok().
        Record rec{};
        std::optional<Error> err;
        // This checks that n points of two 16-bit coordinates each fit in the record, then checks
        // the budgets, appends the points and points rec.first and rec.count at them.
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
        // The file stores these parameters last first, so they are filled from v[n-1] down. For
        // MoveTo, the stored y then x become v[0] = x and v[1] = y.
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
        case wmf::SetRop2:
        case wmf::RestoreDc:
            // The RestoreDc argument is read signed, since negative values are possible. The mode
            // values are read unsigned.
            rec.v[0] = fn == wmf::RestoreDc ? p.i16() : p.u16();
            rec.op = fn == wmf::SetMapMode        ? Op::MapMode
                     : fn == wmf::SetBkMode       ? Op::BkMode
                     : fn == wmf::SetPolyFillMode ? Op::PolyFill
                     : fn == wmf::SetTextAlign    ? Op::TextAlign
                     : fn == wmf::SetRop2         ? Op::Rop2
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
            // The colour is kept as the raw 32-bit value in v[0].
            rec.v[0] = static_cast<std::int32_t>(p.u32());
            err = b.add(rec);
            break;
        case wmf::Rectangle:
        case wmf::Ellipse:
        case wmf::IntersectClipRect:
        case wmf::ExcludeClipRect:
            reversed(4);
            rec.op = fn == wmf::Rectangle           ? Op::Rectangle
                     : fn == wmf::Ellipse           ? Op::Ellipse
                     : fn == wmf::IntersectClipRect ? Op::IntersectClip
                                                    : Op::ExcludeClip;
            err = b.add(rec);
            break;
        case wmf::OffsetClipRgn:
            reversed(2);
            rec.op = Op::OffsetClip;
            err = b.add(rec);
            break;
        case wmf::PatBlt: {
            // The raster operation comes first, then the rectangle. This record is dropped if the
            // parameters are short.
            rec.aux = p.u32();
            reversed(4); // stored height, width, y, x: read as x, y, width, height
            if (!p.ok())
                break;
            rec.op = Op::PatternFill;
            err = b.add(rec);
            break;
        }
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
            // The colour comes first, then y and x. The colour goes to v[3], and v[2] stays 0.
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
            // The polygon counts are appended to polyCounts before their points are checked. Any
            // error from points ends the whole parse.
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
            // For this op, v[0] holds the index of the first point and first holds the index of
            // the first count. Two polygons of 3 and 4 points give count 2 and 7 points in a row.
            rec.v[0] = static_cast<std::int32_t>(rec.first);
            rec.first = static_cast<std::uint32_t>(countsFirst);
            rec.count = polys;
            err = b.add(rec);
            break;
        }
        case wmf::TextOut: {
            const std::uint16_t len = p.u16();
            const auto text = p.take(len);
            // The string is padded to an even length, so a length of 5 skips one byte before the y
            // and x.
            p.skip(len % 2);
            rec.v[1] = p.i16();
            rec.v[0] = p.i16();
            if (!p.ok())
                break; // a text record cut short is left out
            rec.op = Op::TextAnsi;
            rec.first = static_cast<std::uint32_t>(b.d.ansiTexts.size());
            b.d.ansiTexts.push_back(bytesUpToNul(text));
            err = b.add(rec);
            break;
        }
        case wmf::ExtTextOut: {
            // The position comes first here, y then x, unlike TextOut where it follows the string.
            rec.v[1] = p.i16();
            rec.v[0] = p.i16();
            const std::uint16_t len = p.u16();
            const std::uint16_t options = p.u16();
            // Only when bits 0x0006 are set does v[2] carry the options and v[3..6] the rectangle.
            // Otherwise both stay 0. Bytes after the string are not read.
            if (options & 0x0006) { // opaque or clipped: a rectangle follows
                for (int i = 0; i < 4; ++i)
                    rec.v[3 + i] = p.i16();
                rec.v[2] = options;
            }
            const auto text = p.take(len);
            if (!p.ok())
                break;
            rec.op = Op::TextAnsi;
            rec.first = static_cast<std::uint32_t>(b.d.ansiTexts.size());
            b.d.ansiTexts.push_back(bytesUpToNul(text));
            err = b.add(rec);
            break;
        }
        case wmf::DibBitBlt:
        case wmf::DibStretchBlt:
        case wmf::StretchDib: {
            // A record of exactly that size has no bitmap and an extra word before the
            // destination. For DibBitBlt 0x0940 that size is 9+3 = 12 words.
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
                // DibBitBlt stores no source size, so the source takes the destination's size.
                srcW = dstW, srcH = dstH;
            } else {
                srcH = p.i16(), srcW = p.i16(), srcY = p.i16(), srcX = p.i16();
                if (!withBitmap)
                    p.u16();
                dstH = p.i16(), dstW = p.i16(), dstY = p.i16(), dstX = p.i16();
            }
            if (!p.ok())
                break;
            // This is the shared layout for the destination x, y, width, height and the source x,
            // y, width, height. addImage may still flip v[5].
            rec.v[0] = dstX, rec.v[1] = dstY, rec.v[2] = dstW, rec.v[3] = dstH;
            rec.v[4] = srcX, rec.v[5] = srcY, rec.v[6] = srcW, rec.v[7] = srcH;
            rec.aux = rop;
            // Without a bitmap, the blit fills the destination with the current brush under the
            // raster operation.
            if (!withBitmap) {
                rec.op = Op::PatternFill;
                err = b.add(rec);
                break;
            }
            rec.op = Op::Bitmap;
            // The rest of the parameters is a packed DIB. If it cannot be read, the whole record
            // is dropped.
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
            // Deleting frees only the table slot. Records that already refer to the object keep
            // their resolved index.
            const int obj = table.at(index);
            if (obj < 0)
                break; // an empty slot: nothing is selected
            // A region object keeps its region index in the pattern field. The record stores that
            // index plus one, so that 0 can mean no region.
            if (b.d.objects[static_cast<std::size_t>(obj)].kind == ObjKind::Region) {
                // Selecting a region makes it the clip.
                rec.op = Op::ClipRegion;
                rec.v[0] = RgnCopy;
                rec.v[1] = 1;
                rec.first = static_cast<std::uint32_t>(b.d.objects[static_cast<std::size_t>(obj)].pattern + 1);
            } else {
                rec.op = Op::Select;
                rec.v[0] = obj;
            }
            err = b.add(rec);
            break;
        }
        case wmf::SelectClipRegion: {
            const int obj = table.at(p.u16());
            rec.op = Op::ClipRegion;
            rec.v[0] = RgnCopy;
            rec.v[1] = 1;
            // No region object there: the clip goes back to the whole picture.
            if (obj >= 0 && b.d.objects[static_cast<std::size_t>(obj)].kind == ObjKind::Region)
                rec.first = static_cast<std::uint32_t>(b.d.objects[static_cast<std::size_t>(obj)].pattern + 1);
            err = b.add(rec);
            break;
        }
        case wmf::CreatePenIndirect: {
            Object o;
            o.kind = ObjKind::Pen;
            // The pen's style comes first, then its width, then a height word that is skipped, and
            // finally the colour.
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
            // The fields are read in the order style, colour, then hatch.
            o.style = p.u16();
            o.color = colorRef(p.u32());
            o.hatch = p.u16();
            err = table.create(b, o);
            break;
        }
        case wmf::CreateFontIndirect: {
            Object o;
            o.kind = ObjKind::Font;
            // The orientation word after the escapement is skipped. The 4 bytes skipped after the
            // character set are the remaining byte fields before the face name.
            o.height = p.i16();
            o.width = p.i16();
            o.escapement = p.i16();
            p.i16();
            o.weight = p.i16();
            o.italic = p.u8() != 0;
            o.underline = p.u8() != 0;
            o.strikeOut = p.u8() != 0;
            o.charset = p.u8();
            p.skip(4);
            // The face name takes at most 32 bytes up to the first NUL. It is decoded with
            // character set 1, not with the font's own character set.
            o.face = ansiText(bytesUpToNul(p.take(std::min<std::size_t>(32, p.remaining()))), 1);
            err = table.create(b, o);
            break;
        }
        case wmf::DibCreatePatternBrush:
        case wmf::CreatePatternBrush: {
            Object o;
            o.kind = ObjKind::Brush;
            o.style = BsPattern;
            Result<int> pattern = -1;
            if (fn == wmf::DibCreatePatternBrush) {
                const std::uint16_t style = p.u16();
                p.u16(); // colour usage: the table holds colours
                // With the pattern style, the rest is a device-dependent monochrome bitmap. Any
                // other style carries a DIB in colour.
                if (style == BsPattern) {
                    pattern = b.addMonoBitmap16(p.take(p.remaining()));
                    o.mono = true;
                } else {
                    const auto dib = p.take(p.remaining());
                    pattern = b.addPattern(dib, nullptr, false);
                }
            } else {
                // The bitmap's header, its unused bits pointer and 18 reserved bytes, then the bits.
                const auto all = p.take(p.remaining());
                // The 10-byte bitmap header is joined to the bits after byte 32. A shorter record
                // keeps the pattern at -1.
                if (all.size() >= 32) {
                    std::vector<std::byte> joined(all.begin(), all.begin() + 10);
                    joined.insert(joined.end(), all.begin() + 32, all.end());
                    pattern = b.addMonoBitmap16(joined);
                }
                o.mono = true;
            }
            // Only an over-budget pattern is an error. An unreadable one arrives as -1 and still
            // creates a brush, so later object indices stay in step.
            if (!pattern) {
                err = pattern.error();
                break;
            }
            o.pattern = *pattern;
            if (o.pattern < 0) { // a pattern that cannot be read: grey keeps the shape visible
                o.style = BsSolid;
                o.color = QColor(192, 192, 192);
            }
            err = table.create(b, o);
            break;
        }
        case wmf::CreateRegion: {
            // Region: chain, type, count, size, scan count, largest scan, bounds, then the scans:
            // a count of x coordinates, top, bottom, the left/right pairs, the count again.
            p.skip(10);
            // The 10 bytes skipped before the scan count cover the chain, type, count and size
            // fields. The largest-scan word after it is skipped.
            const std::uint16_t scans = p.u16();
            p.skip(2);
            const int bl = p.i16(), bt = p.i16(), br = p.i16(), bb = p.i16();
            QPainterPath region;
            // The winding fill rule makes overlapping rectangles add up as a union.
            region.setFillRule(Qt::WindingFill);
            std::size_t rects = 0;
            for (std::uint32_t s = 0; s < scans && p.ok(); ++s) {
                const std::uint16_t xs = p.u16();
                const int top = p.i16(), bottom = p.i16();
                // A scan whose coordinates run past the record ends the loop. The scans read so
                // far are kept.
                if (static_cast<std::size_t>(xs) * 2 > p.remaining())
                    break;
                for (int i = 0; i + 1 < xs; i += 2) {
                    const int left = p.i16(), right = p.i16();
                    // Rectangles are still counted past the limit even though they are no longer
                    // added, so the test below can fall back to the bounds.
                    if (++rects <= kMaxRegionRects)
                        region.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized());
                }
                if (xs % 2)
                    p.i16();
                p.u16();
            }
            if (rects > kMaxRegionRects) { // a region of more pieces is taken as its bounds
                region = QPainterPath();
                region.addRect(QRectF(QPointF(bl, bt), QPointF(br, bb)).normalized());
            }
            Object o;
            o.kind = ObjKind::Region;
            o.pattern = static_cast<int>(b.d.regions.size());
            b.d.regions.push_back(std::move(region));
            err = table.create(b, o);
            break;
        }
        // A palette takes an object slot as an Other object, so the indices of later objects match
        // the file's.
        case wmf::CreatePalette:
            err = table.create(b, Object{});
            break;
        default:
            break; // skipped by its size
        }
        // Any error from a record ends the parse with that error. Records that are not recognised
        // have been skipped by their size.
        if (err)
            return *err;
    }

    Data &d = b.d;
    d.enhanced = false;
    // Without the placeable header the window comes from the first window records, else from
    // the points drawn; the units are then taken as pixels.
    QRectF window = bounds;
    // An empty placeable box falls back as though there were none. Extents of the first window are
    // accepted if they have area after normalizing, even when they are negative.
    if (!placeable || window.isEmpty()) {
        if (firstWindow && !firstWindow->normalized().isEmpty()) {
            window = *firstWindow;
        } else {
            QRectF drawn;
            for (const QPoint &pt : d.points)
                drawn = drawn.united(QRectF(pt, QSizeF(1, 1)));
            // For these ops, v[0..3] are taken as a rectangle. That covers the points drawn, as
            // well as the shapes and pen moves.
            for (const Record &rec : d.records)
                if (rec.op == Op::Rectangle || rec.op == Op::Ellipse || rec.op == Op::RoundRect || rec.op == Op::Arc ||
                    rec.op == Op::Pie || rec.op == Op::Chord || rec.op == Op::LineTo || rec.op == Op::MoveTo)
                    drawn = drawn.united(QRectF(QPointF(rec.v[0], rec.v[1]), QPointF(rec.v[2], rec.v[3])).normalized());
            window = drawn;
        }
        // Without placeable bounds, the logical units count as pixels at 96 per inch.
        inch = 0;
    }
    // The window is stored as found, so a first window with negative extents keeps its
    // orientation. Only the natural size uses the normalized rectangle.
    d.window = window;
    const QRectF size = window.normalized();
    double w = size.width(), h = size.height();
    // The placeable units per inch are converted to 96 pixels per inch. A width of 1440 at 1440
    // units per inch gives 96 pixels.
    if (inch > 0) {
        w = w * 96.0 / inch;
        h = h * 96.0 / inch;
    }
    d.natural = QSize(side(w), side(h));
    return std::move(b.d);
}

} // namespace quizrun::metafile_detail
