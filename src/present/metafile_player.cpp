// The player: replays parsed records onto a QPainter with a device context of its own (map mode,
// window and viewport, world transform, selected objects, colours, clip, mix), within the budget
// of one drawing.
#include "metafile_records.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quizrun::metafile_detail {

namespace {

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
    int rop2 = 13; // R2_COPYPEN
    QPointF cur;
    // The clip in target (device) coordinates; none is the whole picture. The serial tells the
    // player whether the painter already holds it.
    std::optional<QPainterPath> clip;
    std::uint64_t clipSerial = 0;
};

constexpr std::size_t kMaxSavedStates = 1024;

// Long strokes are drawn in pieces of at most this many segments: the work of widening and
// filling a piece stays small, however the pieces overlap, and the budget is checked between.
constexpr std::size_t kStrokePiece = 64;
// Figures of more edges are filled without smoothing.
constexpr int kMaxSmoothFillEdges = 1024;

// The composition that draws a pen or brush with the given SetROP2 mix; nullopt for R2_NOP.
// R2_BLACK and R2_WHITE are drawn with their colour (see mixColor).
std::optional<QPainter::CompositionMode> mixMode(int rop2)
{
    switch (rop2) {
    case 2: return QPainter::RasterOp_NotSourceAndNotDestination; // R2_NOTMERGEPEN
    case 3: return QPainter::RasterOp_NotSourceAndDestination;    // R2_MASKNOTPEN
    case 4: return QPainter::RasterOp_NotSource;                  // R2_NOTCOPYPEN
    case 5: return QPainter::RasterOp_SourceAndNotDestination;    // R2_MASKPENNOT
    case 6: return QPainter::RasterOp_NotDestination;             // R2_NOT
    case 7: return QPainter::RasterOp_SourceXorDestination;       // R2_XORPEN
    case 8: return QPainter::RasterOp_NotSourceOrNotDestination;  // R2_NOTMASKPEN
    case 9: return QPainter::RasterOp_SourceAndDestination;       // R2_MASKPEN
    case 10: return QPainter::RasterOp_NotSourceXorDestination;   // R2_NOTXORPEN
    case 11: return std::nullopt;                                 // R2_NOP
    case 12: return QPainter::RasterOp_NotSourceOrDestination;    // R2_MERGENOTPEN
    case 14: return QPainter::RasterOp_SourceOrNotDestination;    // R2_MERGEPENNOT
    case 15: return QPainter::RasterOp_SourceOrDestination;       // R2_MERGEPEN
    default: return QPainter::CompositionMode_SourceOver;         // R2_COPYPEN, R2_BLACK, R2_WHITE
    }
}

// Raster operations of bitmaps and pattern fills, as far as QPainter composes them; the ones that
// need a source and a pattern together are drawn as a copy.
QPainter::CompositionMode ropMode(std::uint32_t rop)
{
    switch (rop) {
    case 0x00EE0086: return QPainter::RasterOp_SourceOrDestination;          // SRCPAINT
    case 0x008800C6: return QPainter::RasterOp_SourceAndDestination;         // SRCAND
    case 0x00660046: return QPainter::RasterOp_SourceXorDestination;         // SRCINVERT
    case 0x00440328: return QPainter::RasterOp_SourceAndNotDestination;      // SRCERASE
    case 0x00330008: return QPainter::RasterOp_NotSource;                    // NOTSRCCOPY
    case 0x001100A6: return QPainter::RasterOp_NotSourceAndNotDestination;   // NOTSRCERASE
    case 0x00BB0226: return QPainter::RasterOp_NotSourceOrDestination;       // MERGEPAINT
    case 0x005A0049: return QPainter::RasterOp_SourceXorDestination;         // PATINVERT
    case 0x00550009: return QPainter::RasterOp_NotDestination;               // DSTINVERT
    default: return QPainter::CompositionMode_SourceOver;                    // SRCCOPY and the rest
    }
}

bool isRasterOp(QPainter::CompositionMode m)
{
    return m >= QPainter::RasterOp_SourceOrDestination;
}

Qt::BrushStyle hatchStyle(std::uint32_t hatch)
{
    switch (hatch) {
    case 0: return Qt::HorPattern;      // HS_HORIZONTAL
    case 1: return Qt::VerPattern;      // HS_VERTICAL
    case 2: return Qt::FDiagPattern;    // HS_FDIAGONAL: down from left to right
    case 3: return Qt::BDiagPattern;    // HS_BDIAGONAL: up from left to right
    case 4: return Qt::CrossPattern;    // HS_CROSS
    default: return Qt::DiagCrossPattern; // HS_DIAGCROSS
    }
}

class Player
{
public:
    Player(const Data &d, QPainter &painter, const QRectF &target, const RenderBudget &budget)
        : m_d(d), m_p(painter), m_target(target), m_budget(budget)
    {
        m_baseClip = painter.hasClipping() ? painter.clipPath() : QPainterPath();
        if (m_baseClip.isEmpty())
            m_baseClip.addRect(target);
        m_all.addRect(m_baseClip.boundingRect().adjusted(-1, -1, 1, 1));
        const QRectF area = m_baseClip.boundingRect() & QRectF(painter.device() ? QRectF(0, 0, painter.device()->width(),
                                                                                            painter.device()->height())
                                                                                   : target);
        m_deviceArea = std::max(1.0, area.width() * area.height());
        m_deviceHeight = std::max(1.0, area.height());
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

    // False when the budget cut the drawing short: a picture that takes too long to draw is
    // left as far as it got.
    bool play()
    {
        m_clock.start();
        for (const Record &r : m_d.records) {
            if (overBudget())
                return false;
            step(r);
        }
        return !overBudget();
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
            // Geometric pens keep their dashes at any width, the dashes as long as the pen is wide.
            if ((o->style & 0x00010000) && style >= 1 && style <= 4)
                pen.setStyle(style == 1   ? Qt::DashLine
                             : style == 2 ? Qt::DotLine
                             : style == 3 ? Qt::DashDotLine
                                          : Qt::DashDotDotLine);
        }
        const std::uint32_t cap = o->style & 0x0F00;
        pen.setCapStyle(cap == 0x0100 ? Qt::SquareCap : cap == 0x0200 ? Qt::FlatCap : Qt::RoundCap);
        const std::uint32_t join = o->style & 0xF000;
        pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
        return pen;
    }

    // The brush of the moment in target (device) coordinates: hatches and patterns keep their
    // pixels at every scale, as devices draw them.
    QBrush brush() const
    {
        const Object *o = object(m_s.brush, ObjKind::Brush);
        if (!o)
            return Qt::white;
        switch (o->style) {
        case BsNull:
            return Qt::NoBrush;
        case BsHatched:
            return QBrush(o->color, hatchStyle(o->hatch));
        case BsPattern:
        case BsDibPattern:
        case BsDibPatternPt:
            if (o->pattern >= 0 && static_cast<std::size_t>(o->pattern) < m_d.images.size()) {
                QImage pattern = m_d.images[static_cast<std::size_t>(o->pattern)];
                if (o->mono) {
                    pattern.setColorTable({m_s.textColor.rgb(), m_s.bkColor.rgb()});
                    pattern = pattern.convertToFormat(QImage::Format_RGB32);
                }
                return QBrush(pattern);
            }
            return QBrush(QColor(192, 192, 192));
        default:
            return QBrush(o->color);
        }
    }

    bool hatched() const
    {
        const Object *o = object(m_s.brush, ObjKind::Brush);
        return o && o->style == BsHatched;
    }

    bool overBudget()
    {
        if (m_stopped)
            return true;
        if ((m_budget.cancel && m_budget.cancel->load(std::memory_order_relaxed)) ||
            m_clock.elapsed() > m_budget.milliseconds || m_work > kMaxMetafileWork)
            m_stopped = true;
        return m_stopped;
    }

    // Puts the clip of the moment on the painter (in device coordinates) when it changed.
    void applyClip()
    {
        if (m_appliedClip == m_s.clipSerial)
            return;
        m_appliedClip = m_s.clipSerial;
        m_p.setTransform(QTransform());
        m_p.setClipPath(m_baseClip, Qt::ReplaceClip);
        if (m_s.clip)
            m_p.setClipPath(*m_s.clip, Qt::IntersectClip);
    }

    void setClip(std::optional<QPainterPath> clip)
    {
        m_s.clip = std::move(clip);
        m_s.clipSerial = ++m_clipSerials;
    }

    // Combines a shape (device coordinates) with the clip by a region mode.
    void combineClip(int mode, const QPainterPath &shape)
    {
        const QPainterPath now = m_s.clip ? *m_s.clip : m_all;
        switch (mode) {
        case RgnAnd:
            setClip(m_s.clip ? now.intersected(shape) : shape);
            break;
        case RgnOr:
            if (m_s.clip)
                setClip(now.united(shape));
            break;
        case RgnXor:
            setClip(now.united(shape).subtracted(now.intersected(shape)));
            break;
        case RgnDiff:
            setClip(now.subtracted(shape));
            break;
        case RgnCopy:
            setClip(shape);
            break;
        default:
            break;
        }
    }

    QPainterPath deviceRect(const Record &r) const
    {
        QPainterPath path;
        path.addPolygon(transform().map(QPolygonF(QRectF(QPointF(r.v[0], r.v[1]), QPointF(r.v[2], r.v[3])).normalized())));
        path.closeSubpath();
        return path;
    }

    // Sets the mix of SetROP2 for a pen or brush; false when nothing is to be drawn (R2_NOP).
    bool applyMix()
    {
        const auto mode = mixMode(m_s.rop2);
        if (!mode)
            return false;
        m_p.setCompositionMode(*mode);
        // Raster operations on edges smoothed against the background would leave seams.
        m_p.setRenderHint(QPainter::Antialiasing, !isRasterOp(*mode));
        return true;
    }

    void endMix()
    {
        m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_p.setRenderHint(QPainter::Antialiasing, true);
    }

    // R2_BLACK and R2_WHITE draw their colour whatever the pen or brush.
    std::optional<QColor> mixColor() const
    {
        if (m_s.rop2 == 1)
            return QColor(Qt::black);
        if (m_s.rop2 == 16)
            return QColor(Qt::white);
        return std::nullopt;
    }

    void fill(const QPainterPath &devicePath)
    {
        // The rasteriser's work: the pixels covered and every edge on every scanline it spans.
        const QRectF box = devicePath.controlPointRect();
        const double covered = std::min(m_deviceArea, box.width() * box.height());
        const double edges = static_cast<double>(devicePath.elementCount()) * std::min(m_deviceHeight, box.height());
        if (m_work + covered + edges > kMaxMetafileWork) {
            m_work = kMaxMetafileWork + 1; // a fill beyond the budget is left out, and the rest too
            return;
        }
        m_work += covered + edges;
        QBrush b = brush();
        if (const auto c = mixColor())
            b = QBrush(*c);
        // Smoothing a figure of many edges costs the rasteriser far more than the edges say (its
        // cells overflow and it goes over the outline band by band): such figures are filled
        // without smoothing, as the format's devices fill every figure.
        const bool smooth = m_p.testRenderHint(QPainter::Antialiasing);
        if (devicePath.elementCount() > kMaxSmoothFillEdges)
            m_p.setRenderHint(QPainter::Antialiasing, false);
        if (hatched() && m_s.opaque)
            m_p.fillPath(devicePath, m_s.bkColor);
        m_p.fillPath(devicePath, b);
        m_p.setRenderHint(QPainter::Antialiasing, smooth);
    }

    // Strokes the polygons of a path (device coordinates) with the pen of the moment, in pieces.
    void stroke(const QList<QPolygonF> &polygons, bool closed, double scale)
    {
        QPen p = pen();
        if (p.style() == Qt::NoPen)
            return;
        if (const auto c = mixColor())
            p.setColor(*c);
        // A pen in picture units is widened here, in device units.
        const double width = p.isCosmetic() ? 1.0 : std::max(1.0, p.widthF() * scale);
        if (!p.isCosmetic())
            p.setWidthF(width);
        p.setCosmetic(true);
        const double dashPeriod = p.style() == Qt::SolidLine ? 0.0 : 6.0 * width;
        for (QPolygonF poly : polygons) {
            if (closed && poly.size() > 2 && poly.isClosed())
                poly.removeLast();
            const qsizetype n = poly.size();
            if (n < 2)
                continue;
            if (n <= static_cast<qsizetype>(kStrokePiece)) {
                strokePiece(poly, closed, p, width, dashPeriod);
                continue;
            }
            // Pieces share their end points; the last closes the figure when it is closed.
            for (qsizetype at = 0; at + 1 < n; at += static_cast<qsizetype>(kStrokePiece)) {
                if (overBudget())
                    return;
                const qsizetype end = std::min<qsizetype>(n, at + static_cast<qsizetype>(kStrokePiece) + 1);
                QPolygonF piece(poly.begin() + at, poly.begin() + end);
                if (closed && end == n)
                    piece.append(poly.front());
                strokePiece(piece, false, p, width, dashPeriod);
            }
        }
    }

    void strokePiece(const QPolygonF &poly, bool closed, QPen p, double width, double dashPeriod)
    {
        double length = 0;
        for (qsizetype i = 1; i < poly.size(); ++i)
            length += std::min(QLineF(poly[i - 1], poly[i]).length(), 4.0 * (m_target.width() + m_target.height()));
        if (closed)
            length += QLineF(poly.back(), poly.front()).length();
        if (!std::isfinite(length))
            return;
        const double covered = std::min(m_deviceArea * static_cast<double>(poly.size()), length * width);
        if (m_work + covered > kMaxMetafileWork) {
            m_work = kMaxMetafileWork + 1;
            return;
        }
        m_work += covered;
        if (dashPeriod > 0) {
            const double dashes = length / dashPeriod;
            if (m_dashes + dashes > static_cast<double>(kMaxMetafileDashes))
                p.setStyle(Qt::SolidLine); // beyond the dash budget lines are drawn solid
            else
                m_dashes += dashes;
        }
        QPainterPath path;
        path.addPolygon(poly);
        if (closed)
            path.closeSubpath();
        m_p.strokePath(path, p);
    }

    void draw(const QPainterPath &path, bool fill, bool stroke)
    {
        if (m_inPath) {
            m_path.addPath(path);
            return;
        }
        applyClip();
        if (!applyMix())
            return;
        const QTransform t = transform();
        m_p.setTransform(QTransform());
        if (fill) {
            QPainterPath filled = t.map(path);
            filled.setFillRule(m_s.fillRule);
            this->fill(filled);
        }
        if (stroke && !overBudget()) {
            const double scale = std::sqrt(std::fabs(t.determinant()));
            // Closed figures stay closed; open ones are not closed by the pieces.
            QList<QPolygonF> open, closedOnes;
            for (const QPolygonF &poly : path.toSubpathPolygons(t))
                (poly.size() > 2 && poly.isClosed() ? closedOnes : open).append(poly);
            this->stroke(open, false, scale);
            this->stroke(closedOnes, true, scale);
        }
        endMix();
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
        const Object *f = object(m_s.font, ObjKind::Font);
        // Bytes are read in the code page of the font's character set.
        const QString s = r.op == Op::Text ? m_d.texts[r.first] : ansiText(m_d.ansiTexts[r.first], f ? f->charset : 1);
        if (s.isEmpty())
            return;
        applyClip();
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
        m_work += width * metrics.height();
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
        applyClip();
        double opacity = 1.0;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
        if (r.op == Op::AlphaBitmap)
            opacity = ((r.aux >> 16) & 0xFF) / 255.0; // the blend function's constant alpha
        else
            mode = ropMode(r.aux);
        if (mode == QPainter::RasterOp_NotDestination) {
            patternFill(r);
            return;
        }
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
        m_work += std::min(m_deviceArea, shown.width() * shown.height()) + static_cast<double>(img.width()) * img.height();
        m_p.setCompositionMode(mode);
        m_p.setOpacity(opacity);
        m_p.setRenderHint(QPainter::Antialiasing, !isRasterOp(mode));
        m_p.drawImage(dst, img, src);
        m_p.setOpacity(1.0);
        endMix();
    }

    // A rectangle filled by a raster operation without a source bitmap.
    void patternFill(const Record &r)
    {
        QBrush fill;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
        switch (r.aux) {
        case 0x00000042: // BLACKNESS
            fill = Qt::black;
            break;
        case 0x00FF0062: // WHITENESS
            fill = Qt::white;
            break;
        case 0x00F00021: // PATCOPY
            fill = brush();
            break;
        case 0x005A0049: // PATINVERT
            fill = brush();
            mode = QPainter::RasterOp_SourceXorDestination;
            break;
        case 0x00550009: // DSTINVERT
            fill = Qt::black;
            mode = QPainter::RasterOp_NotDestination;
            break;
        default:
            return;
        }
        applyClip();
        const QTransform t = transform();
        QPainterPath path;
        path.addPolygon(t.map(QPolygonF(QRectF(r.v[0], r.v[1], r.v[2], r.v[3]).normalized())));
        path.closeSubpath();
        m_p.setTransform(QTransform());
        m_p.setCompositionMode(mode);
        m_p.setRenderHint(QPainter::Antialiasing, false);
        const QRectF box = path.controlPointRect();
        m_work += std::min(m_deviceArea, box.width() * box.height());
        m_p.fillPath(path, fill);
        endMix();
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
        case Op::Rop2:
            if (r.v[0] >= 1 && r.v[0] <= 16)
                s.rop2 = r.v[0];
            break;
        case Op::IntersectClip:
            combineClip(RgnAnd, deviceRect(r));
            break;
        case Op::ExcludeClip:
            combineClip(RgnDiff, deviceRect(r));
            break;
        case Op::OffsetClip:
            if (s.clip) {
                const QTransform t = transform();
                const QPointF d = t.map(QPointF(r.v[0], r.v[1])) - t.map(QPointF(0, 0));
                setClip(s.clip->translated(d));
            }
            break;
        case Op::SelectClipPath: {
            // The path just ended becomes (or combines with) the clip, and is used up.
            QPainterPath shape = transform().map(m_path);
            shape.setFillRule(s.fillRule);
            m_path = QPainterPath();
            m_inPath = false;
            combineClip(r.v[0], shape);
            break;
        }
        case Op::ClipRegion: {
            if (r.first == 0 || r.first > m_d.regions.size()) {
                if (r.v[0] == RgnCopy)
                    setClip(std::nullopt);
                break;
            }
            const QPainterPath &region = m_d.regions[r.first - 1];
            combineClip(r.v[0], r.v[1] ? transform().map(region) : m_deviceToTarget.map(region));
            break;
        }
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
        case Op::TextAnsi:
            if (!m_inPath)
                text(r);
            break;
        case Op::Bitmap:
        case Op::AlphaBitmap:
            if (!m_inPath)
                bitmap(r);
            break;
        case Op::PatternFill:
            if (!m_inPath)
                patternFill(r);
            break;
        case Op::SetPixel:
            if (!m_inPath) {
                applyClip();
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
    RenderBudget m_budget;
    QTransform m_deviceToTarget;
    DcState m_s;
    std::vector<DcState> m_saved;
    bool m_inPath = false;
    QPainterPath m_path;
    QPainterPath m_baseClip; // the caller's clip, device coordinates
    QPainterPath m_all;      // everything that can be drawn on: "no clip" as a shape
    std::uint64_t m_clipSerials = 0;
    std::uint64_t m_appliedClip = ~std::uint64_t{0};
    double m_deviceArea = 1, m_deviceHeight = 1;
    double m_work = 0;
    double m_dashes = 0;
    QElapsedTimer m_clock;
    bool m_stopped = false;
};

// The natural size is kept within this many pixels a side, proportions kept: a header that
// claims more (a wrong unit count per inch) would make every view allocate a huge image.
} // namespace

bool play(const Data &d, QPainter &painter, const QRectF &target, const RenderBudget &budget)
{
    return Player(d, painter, target, budget).play();
}

} // namespace quizrun::metafile_detail
