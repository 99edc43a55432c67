#include "present/dib_image.h"

#include "present/metafile.h"

namespace quizrun {

// One decoder of device-independent bitmaps serves metafiles and documents alike.
Result<QImage> decodeDib(std::span<const std::byte> dib, std::size_t maxPixels)
{
    return decodePackedDib(dib, maxPixels);
}

} // namespace quizrun
