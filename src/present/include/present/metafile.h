#pragma once
// Windows metafiles (WMF, with or without the placeable header) and enhanced metafiles (EMF)
// drawn by a renderer of our own onto a QPainter. Records are parsed once into a bounded list
// and replayed at any size; what the renderer does not know is skipped, never guessed.
//
// Budget per file (untrusted bytes): at most limits::kMaxMetafileBytes of input,
// kMaxMetafileRecords records, kMaxMetafilePoints points in all polygons together,
// kMaxMetafileObjects live objects and bitmaps of at most kMaxMetafileBitmapPixels in all;
// parsing is linear in the input, a replay linear in the records and cut off after
// kMaxMetafileReplayMs. Over a limit the file
// is refused with MediaError::TooLarge; a record that runs past the end, a header cut short or
// an inconsistent count is MediaError::Damaged; a record of a kind not drawn here is skipped by
// its size. The natural size is kept within 8192 pixels a side (proportions kept).
//
// Drawing: the WMF window (placeable bounds, then the window records) maps onto the target;
// EMF logical units go through the world transform, the map mode and the window/viewport to the
// reference device, whose frame maps onto the target. Pens keep their width in picture units
// (a 20-unit pen is 20 units wide at every size); width 0 or 1 is one pixel. Text is
// Windows-1251 in WMF and UTF-16 in EMF. Bitmaps: uncompressed DIBs (RLE ones are skipped).

#include "present/media_error.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>
#include <span>

class QPainter;
class QRectF;

namespace quizrun {

namespace metafile_limits {
inline constexpr std::size_t kMaxMetafileBytes = 64u << 20;
inline constexpr std::size_t kMaxMetafileRecords = 1u << 20;
inline constexpr std::size_t kMaxMetafilePoints = 4u << 20;
inline constexpr std::size_t kMaxMetafileObjects = 4096;
inline constexpr std::size_t kMaxMetafileBitmapPixels = 32u << 20;
// One replay stops drawing after this long (checked every 256 records); what is drawn stays.
inline constexpr qint64 kMaxMetafileReplayMs = 2000;
} // namespace metafile_limits

// A device-independent bitmap (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table, bits):
// uncompressed 1/4/8/16/24/32 bits per pixel. The header and table apart from the bits, or
// packed together. More than maxPixels pixels is TooLarge, checked before anything is allocated.
Result<QImage> decodeDib(std::span<const std::byte> info, std::span<const std::byte> bits, std::size_t maxPixels);
Result<QImage> decodePackedDib(std::span<const std::byte> dib, std::size_t maxPixels);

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
    void render(QPainter &painter, const QRectF &target) const;
    // An ARGB32 image of the given size, white where nothing is drawn; a null image for an empty
    // size or one over kMaxMetafileBitmapPixels.
    QImage toImage(QSize size) const;

    struct Data;

private:
    std::shared_ptr<const Data> m_data;
};

} // namespace quizrun
