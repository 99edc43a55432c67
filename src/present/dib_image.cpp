#include "present/dib_image.h"

#include "present/metafile.h"

namespace quizrun {

// One decoder of device-independent bitmaps serves metafiles and documents alike.
Result<QImage> decodeDib(std::span<const std::byte> dib, std::size_t maxPixels)
{
    return decodePackedDib(dib, maxPixels);
}

QImage scaledForDrawing(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty() || image.size() == size)
        return image;
    const bool enlarged = size.width() >= image.width() && size.height() >= image.height();
    return image.scaled(size, Qt::IgnoreAspectRatio, enlarged ? Qt::FastTransformation : Qt::SmoothTransformation);
}

} // namespace quizrun
