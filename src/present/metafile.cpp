/*
 * Turns enhanced or older-format metafile bytes into a shareable Metafile and draws it. fromBytes
 * picks a parser by peeking at the header, and finish checks the natural size and caps it. The
 * parsed Data is held through a shared pointer to const, so copies share one parse. render replays
 * that data through play into any painter, and toImage sizes an image under the pixel cap, clears
 * it to white and renders into it. A default-constructed Metafile has no data, reports an empty
 * size and draws nothing.
 */
#include "present/metafile.h"

#include "metafile_records.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace quizrun {

using namespace metafile_limits;
using namespace metafile_detail;

namespace {

// The natural size is kept within this many pixels a side, proportions kept: a header that
// claims more (a wrong unit count per inch) would make every view allocate a huge image.
constexpr int kMaxNaturalSide = 8192;

// Errors pass through unchanged. A side of zero or less is an error. An oversized size shrinks to
// fit 8192 a side, so 20000x10000 becomes 8192x4096, and expandedTo keeps a very thin shape such
// as 100000x1 from rounding to a zero height.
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
// Copies share the same parsed Data, which is const, so no copy can change what another draws.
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
    // Offset 40 is the 4-byte type plus 36 skipped bytes. Input is treated as enhanced only when
    // it has type 1 and the signature that parseEmf also checks; everything else goes to the WMF
    // parser.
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

bool Metafile::render(QPainter &painter, const QRectF &target, const RenderBudget &budget) const
{
    // No data or an empty target counts as fully drawn.
    if (!m_data || target.isEmpty())
        return true;
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform base = painter.transform();
    // The replay sets its own transforms relative to the painter's device; keep the caller's.
    const QRectF mapped = base.mapRect(target);
    // The clip, which now includes the target, is mapped the same way, so it stays in place on the
    // device once the world transform is cleared.
    const QPainterPath clip = base.map(painter.clipPath());
    painter.setWorldTransform(QTransform());
    painter.setClipPath(clip);
    const bool whole = play(*m_data, painter, mapped, budget);
    painter.restore();
    return whole;
}

QSize Metafile::imageSizeFor(QSize shown)
{
    if (shown.isEmpty())
        return {};
    const double pixels = static_cast<double>(shown.width()) * shown.height();
    if (pixels <= static_cast<double>(kMaxMetafileImagePixels))
        return shown;
    // Both sides are scaled by the square root of the ratio so that the area lands at the cap. An
    // input four times the cap gives k = 0.5, halving each side, and max(1, …) keeps thin shapes
    // from vanishing.
    const double k = std::sqrt(static_cast<double>(kMaxMetafileImagePixels) / pixels);
    return QSize(std::max(1, static_cast<int>(shown.width() * k)), std::max(1, static_cast<int>(shown.height() * k)));
}

QImage Metafile::toImage(QSize size, const RenderBudget &budget) const
{
    // Widening to 64 bits before multiplying keeps a large size from overflowing int. An empty or
    // over-cap size gives a null image.
    if (size.isEmpty() ||
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) > kMaxMetafileImagePixels)
        return {};
    // Premultiplied, so that the raster operations of the records can be composed.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // The replay draws on a white ground. Since render's result is dropped, a replay that stops
    // early still yields the partial image.
    image.fill(Qt::white);
    QPainter painter(&image);
    render(painter, QRectF(QPointF(0, 0), QSizeF(size)), budget);
    painter.end();
    return image;
}

} // namespace quizrun
