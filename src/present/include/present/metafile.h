#pragma once
// Windows metafiles (WMF, with or without the placeable header) and enhanced metafiles (EMF)
// drawn by a renderer of our own onto a QPainter. Records are parsed once into a bounded list
// and replayed at any size; what the renderer does not know is skipped, never guessed.
//
// Budget per file (untrusted bytes): at most limits::kMaxMetafileBytes of input,
// kMaxMetafileRecords records, kMaxMetafilePoints points in all polygons together,
// kMaxMetafileObjects live objects and bitmaps of at most kMaxMetafileBitmapPixels in all;
// parsing is linear in the input and a replay is linear in the records.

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
    // Draws the whole picture scaled into target.
    void render(QPainter &painter, const QRectF &target) const;
    // An ARGB32 image of the given size, white where nothing is drawn.
    QImage toImage(QSize size) const;

    struct Data;

private:
    std::shared_ptr<const Data> m_data;
};

} // namespace quizrun
