#pragma once
// JPEG pictures of untrusted bytes, decoded with libjpeg within a budget.
//
// The frame header is read first: the size the decoder will need (the output image, and for
// progressive or multi-scan files the coefficients of the whole frame) is checked before any of
// it is allocated. A picture larger than it is shown is decoded scaled by libjpeg's DCT scaling
// (1/8 … 8/8); libjpeg's own memory is
// capped (max_memory_to_use, no backing store), the scans are counted, and the decode stops when
// the cancel flag is set or the time runs out (checked on every row of every scan).

#include "present/media_error.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>

namespace quizrun {

struct JpegLimits
{
    std::size_t maxDecoderBytes = std::size_t{128} << 20; // libjpeg's buffers, coefficients included
    std::size_t maxOutputPixels = std::size_t{32} << 20;  // the decoded image (4 bytes a pixel)
    int maxScans = 500;                                   // a real progressive file has about ten
    std::chrono::milliseconds maxTime{2000};
};

struct JpegImage
{
    QSize natural; // the frame's own size
    QImage image;  // at the asked size, or the natural size
};

// The frame size without decoding; an invalid QSize when the header cannot be read.
QSize jpegFrameSize(std::span<const std::byte> bytes);

// shownSize(natural) gives the size the picture will be shown at (empty: natural); the result is
// never larger than natural. cancel may be null. Errors: BadFormat (not a JPEG), Damaged,
// TooLarge (beyond the limits, scans included), SystemError::Cancelled.
// A progressive file decoded at 1/8 of its size or less leaves the AC scans of its full-resolution
// component unread (they cannot change a picture that small). Shown larger, firstPass (when
// given) gets a rough picture at the shown size from those scans first (with the natural size),
// then the whole picture is decoded and returned; when that runs out of time, the rough one is.
Result<JpegImage> decodeJpeg(std::span<const std::byte> bytes, const std::function<QSize(QSize)> &shownSize,
                             const std::atomic<bool> *cancel = nullptr, const JpegLimits &limits = {},
                             const std::function<void(QSize, QImage)> *firstPass = nullptr);

} // namespace quizrun
