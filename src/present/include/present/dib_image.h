#pragma once
// Device-independent bitmaps (a BITMAPINFOHEADER or a later header, the colour table, the
// bits) as they sit in a clipboard presentation or a packed bitmap, decoded into a QImage.
//
// Budget (untrusted bytes): every size is checked against the bytes present before anything is
// allocated; at most maxPixels pixels (width x height); the work is linear in the pixels.

#include "present/embedded_document.h"

#include <QImage>

#include <cstddef>
#include <span>

namespace quizrun {

// Uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel (BI_RGB, and BI_BITFIELDS for 16 and 32),
// bottom-up and top-down. Anything else is MediaError::Unsupported; a header or bits that do
// not fit the bytes are MediaError::Damaged; more than maxPixels is MediaError::TooLarge.
Result<QImage> decodeDib(std::span<const std::byte> dib, std::size_t maxPixels = kMaxDibPixels);

// A bitmap at the size it is drawn. Enlarged, every pixel becomes a block of pixels, as the
// platform stretches bitmaps: smoothing would blur a small bitmap's edges into a halo. Made
// smaller (on one side or both), it is smoothed, so that thin lines do not drop out.
QImage scaledForDrawing(const QImage &image, QSize size);

} // namespace quizrun
