#pragma once
// Windows metafiles (WMF, with or without the placeable header) and enhanced metafiles (EMF)
// drawn by a renderer of our own onto a QPainter.
//
// Why our own: packages made on Windows carry metafiles drawn by office suites, chart and
// plotting programs; they must look as they did there, within the budget below, on any thread,
// from bytes nobody checked. The libraries at hand turn metafiles into SVG and lose pen widths,
// clips and raster operations on the way, have no cost bounds and cannot be stopped; a
// renderer that replays the records straight onto QPainter is small, bounded and fuzzed.
//
// Records are parsed once into a bounded list (metafile_records.h; the readers are
// metafile_wmf.cpp and metafile_emf.cpp) and replayed at any size (metafile_player.cpp).
//
// Drawn: lines, curves, shapes and paths with pens (width in picture units, dashes, caps, joins)
// and brushes (solid, hatched, DIB and monochrome patterns), texts (UTF-16, and ANSI bytes in the
// code page of the selected font's character set), uncompressed DIBs (BitBlt, StretchBlt,
// StretchDIBits with the raster operations QPainter can compose; AlphaBlend), clipping
// (rectangles, paths, regions; saved and restored with the device context), SetROP2 mixes,
// world transforms, map modes, window and viewport.
// Not drawn (skipped by their size, never guessed): EMF+ records in comments, gradient fills
// (GradientFill), RLE-compressed, JPEG and PNG bitmaps, MaskBlt/PlgBlt, SetDIBitsToDevice,
// palettes (colours are taken as RGB), inter-character spacing arrays (texts use the font's own
// advances), fonts that are not installed (a metric-compatible or default family is used), and
// the raster operations that need a pattern and a source together (drawn as a plain copy).
//
// Budget per file (untrusted bytes): at most kMaxMetafileBytes of input, kMaxMetafileRecords
// records, kMaxMetafilePointsPerRecord points in one record and kMaxMetafilePoints in all,
// kMaxMetafileObjects live objects and bitmaps of at most kMaxMetafileBitmapPixels in all;
// parsing is linear in the input. Over a limit the file is refused with MediaError::TooLarge; a
// record that runs past the end, a header cut short or an inconsistent count is
// MediaError::Damaged; a record of a kind not drawn here is skipped by its size. The natural size
// is kept within 8192 pixels a side (proportions kept).
//
// Budget per drawing: a replay is checked against its time limit at every record and inside long
// strokes, can be cancelled, and bounds the work of a single record: long strokes are drawn in
// pieces, dashes beyond kMaxMetafileDashes are drawn solid, and a stroke or fill whose estimated
// cost (device pixels covered, edges times scanlines) would exceed the work budget is left out.
// What was drawn before the budget ran out stays. Drawing into an image (toImage) allocates at
// most kMaxMetafileImagePixels: meant for a worker thread, the result shown by the GUI.
//
// Drawing: the WMF window (placeable bounds, then the window records) maps onto the target;
// EMF logical units go through the world transform, the map mode and the window/viewport to the
// reference device, whose frame maps onto the target. Pens keep their width in picture units
// (a 20-unit pen is 20 units wide at every size); width 0 or 1 is one pixel.

#include "present/media_error.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class QPainter;
class QRectF;

namespace quizrun {

namespace metafile_limits {
inline constexpr std::size_t kMaxMetafileBytes = 64u << 20;
inline constexpr std::size_t kMaxMetafileRecords = 1u << 20;
inline constexpr std::size_t kMaxMetafilePoints = 4u << 20;
inline constexpr std::size_t kMaxMetafilePointsPerRecord = 1u << 20;
inline constexpr std::size_t kMaxMetafileObjects = 4096;
inline constexpr std::size_t kMaxMetafileBitmapPixels = 32u << 20;
// One replay stops drawing after this long; what is drawn stays.
inline constexpr qint64 kMaxMetafileReplayMs = 2000;
// Dashes drawn in one replay; styled lines beyond it are drawn solid.
inline constexpr std::uint64_t kMaxMetafileDashes = 1u << 20;
// Estimated work of one replay, in device pixels covered plus polygon edges times scanlines.
inline constexpr double kMaxMetafileWork = 4.0e9;
// An image drawn from a metafile holds at most this many pixels (64 MiB in ARGB).
inline constexpr std::size_t kMaxMetafileImagePixels = 16u << 20;
} // namespace metafile_limits

// A device-independent bitmap (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table, bits):
// uncompressed 1/4/8/16/24/32 bits per pixel. The header and table apart from the bits, or
// packed together. More than maxPixels pixels is TooLarge, checked before anything is allocated.
Result<QImage> decodeDib(std::span<const std::byte> info, std::span<const std::byte> bits, std::size_t maxPixels);
Result<QImage> decodePackedDib(std::span<const std::byte> dib, std::size_t maxPixels);

// Limits of one drawing; the defaults are the file's budget.
struct RenderBudget
{
    qint64 milliseconds = metafile_limits::kMaxMetafileReplayMs;
    const std::atomic<bool> *cancel = nullptr; // set from another thread to stop at once
};

class Metafile
{
public:
    // WMF bytes: the placeable header (key 9AC6CDD7) is optional.
    static Result<Metafile> fromWmf(std::span<const std::byte> bytes);
    static Result<Metafile> fromEmf(std::span<const std::byte> bytes);
    // By the first bytes: EMF (record type 1 with " EMF"), placeable WMF or a bare WMF header.
    static Result<Metafile> fromBytes(std::span<const std::byte> bytes);

    Metafile();
    ~Metafile();
    Metafile(Metafile &&) noexcept;
    Metafile &operator=(Metafile &&) noexcept;
    Metafile(const Metafile &);
    Metafile &operator=(const Metafile &);

    // The picture's natural size in pixels at 96 DPI (the placeable header's or the EMF
    // frame's bounds; the drawn bounds when the header gives none). Never 0 x 0 for a parsed file.
    QSize naturalSize() const;
    // Draws the whole picture scaled into target (in the painter's coordinates; the painter's
    // scale and translation are kept, a rotation is not), clipped to it.
    // Returns false when the budget cut the drawing short (what was drawn stays).
    bool render(QPainter &painter, const QRectF &target, const RenderBudget &budget = {}) const;
    // A premultiplied ARGB image of the given size, white where nothing is drawn; a null image
    // for an empty size or one over kMaxMetafileImagePixels.
    QImage toImage(QSize size, const RenderBudget &budget = {}) const;
    // The size to draw an image at for a shown size: the shown size, or the same proportions
    // within kMaxMetafileImagePixels.
    static QSize imageSizeFor(QSize shown);

    struct Data;

private:
    std::shared_ptr<const Data> m_data;
};

} // namespace quizrun
