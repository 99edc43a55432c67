#pragma once
// BMP pictures of untrusted bytes, read by the program and scaled while the rows are read: each
// row is converted and added into the one output row it falls on (an area average), so a picture
// shown smaller than its own size never exists at its own size in memory. The bytes are read
// where they lie (a mapped file or a buffer), in file order, once; `consumed` is told how far the
// reader has gone so a mapping can drop what is behind it.
//
// Taken: Windows and OS/2 1.x headers; 1, 4 and 8 bits with a colour table, 16 and 32 bits plain
// or with bit fields (an alpha field gives a translucent picture), 24 bits; bottom-up and top-down
// rows. Run-length coded files and headers of other kinds are left to another reader
// (bmpReaderTakes is false for them).
//
// Budget: the header's rows must lie inside the bytes before anything is allocated; the output at
// most maxOutputPixels; the input at most maxInputPixels, sides up to 1 Mi; the time, checked every
// few rows, and the cancel flag. Memory beyond the output: one converted row and one row of sums.

#include "present/media_error.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace quizrun {

struct BmpLimits
{
    std::uint64_t maxOutputPixels = std::uint64_t{32} << 20;
    std::uint64_t maxInputPixels = std::uint64_t{256} << 20;
    std::chrono::milliseconds maxTime{2000};
};

struct BmpImage
{
    QSize natural; // the bitmap's own size
    QImage image;  // at the asked size (never larger than natural)
};

// Whether decodeBmp reads this file; false for run-length coded files and unknown headers.
bool bmpReaderTakes(std::span<const std::byte> bytes);

// shownSize(natural): the size the picture is shown at (empty, or not smaller: natural).
// consumed(offset): no byte before offset is read again. Errors: Damaged (cut off, inconsistent),
// TooLarge (beyond the limits), Unsupported (a file bmpReaderTakes refuses), SystemError::Cancelled.
Result<BmpImage> decodeBmp(std::span<const std::byte> bytes, const std::function<QSize(QSize)> &shownSize,
                           const std::atomic<bool> *cancel = nullptr,
                           const std::function<void(std::size_t)> &consumed = {}, const BmpLimits &limits = {});

} // namespace quizrun
