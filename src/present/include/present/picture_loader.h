#pragma once
// One loader for every picture a package may carry: BMP and JPEG through readers of our own,
// WMF and EMF through our metafile renderer. The format follows the file's extension as the
// package names it; a file whose bytes are another known format is still read by its bytes.
// Safe to call from any thread, several at once: only QImage, QImageReader and QPainter on a
// QImage are used (no QPixmap, no widgets); a QGuiApplication must exist for metafile text.
//
// Budget per file (untrusted bytes, 256 MiB and 2 s): the file itself at most
// kMaxPictureFileBytes; a JPEG within the limits of jpeg_decoder.h (its frame size read first,
// decoded scaled to the shown size, scans and time counted, the cancel flag checked on every
// row); a BMP of at most kMaxPicturePixels whose header promises no more pixels than its bytes
// hold, decoded by Qt's reader within kMaxPictureAllocationMiB (Qt's process-wide allocation
// limit, set at the first load). A refusal is an Error with a detail, never a crash, an abort or
// an exit(). Qt's image-reader warnings on damaged files (categories qt.gui.imageio*) are
// switched off at the first load: the Error reports them.

#include "present/media_error.h"
#include "present/metafile.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

class QPainter;
class QRectF;

namespace quizrun {

enum class PictureFormat : std::uint8_t { Bmp, Jpeg, Wmf, Emf, Unknown };
PictureFormat pictureFormatOf(std::string_view fileName);

inline constexpr int kMaxPictureAllocationMiB = 256;
inline constexpr std::size_t kMaxPictureFileBytes = 256u << 20;
inline constexpr std::uint64_t kMaxPicturePixels = 32u << 20; // a BMP's width x height

// A decoded picture: a raster image (already scaled to the size it will be shown at, when the
// caller asked for one) or a metafile that draws itself at any size. A metafile loaded with a
// shown size is also drawn into image at that size (within kMaxMetafileImagePixels).
struct Picture
{
    QSize natural;                   // the picture's own size in pixels
    QImage image;                    // raster pictures; metafiles drawn at the shown size
    std::optional<Metafile> vector;  // metafiles

    bool isNull() const { return natural.isEmpty(); }
    // Draws into target (stretched to it).
    void draw(QPainter &painter, const QRectF &target) const;
};

// shownSize: given the natural size, the size the picture will be shown at; the raster image is
// then decoded at that size (JPEG scaled while decoding), never larger than natural. Empty
// function or an empty returned size: decode at the natural size.
using ShownSizeFor = std::function<QSize(QSize natural)>;

// A first, rough picture while the real one is still decoded (a progressive JPEG's first pass), at
// the shown size; called on the loading thread, before loadPicture returns.
using PictureSink = std::function<void(Picture)>;

// cancel (may be null) stops a decode early with SystemError::Cancelled. The file is mapped, not
// copied; a BMP is read row by row from the mapping, which drops the rows behind the reader.
Result<Picture> loadPicture(const std::string &path, const ShownSizeFor &shownSize = {},
                            const std::atomic<bool> *cancel = nullptr, const PictureSink &firstPass = {});
// The same from bytes in memory (fuzzers, tests); format as the extension would give it.
Result<Picture> loadPictureBytes(std::span<const std::byte> bytes, PictureFormat format,
                                 const ShownSizeFor &shownSize = {}, const std::atomic<bool> *cancel = nullptr,
                                 const PictureSink &firstPass = {});

} // namespace quizrun
