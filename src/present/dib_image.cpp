#include "present/dib_image.h"

#include <QRgb>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace quizrun {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

std::uint32_t le16(std::span<const std::byte> b, std::size_t at)
{
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8;
}

std::uint32_t le32(std::span<const std::byte> b, std::size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// One colour component under a mask, scaled to 0..255. A mask of zero gives 0.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0; // the largest value under the mask, shifted down

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    std::uint32_t operator()(std::uint32_t pixel) const
    {
        if (max == 0)
            return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
    }
};

Error damaged(std::string detail) { return makeError(MediaError::Damaged, std::move(detail)); }

} // namespace

Result<QImage> decodeDib(std::span<const std::byte> dib, std::size_t maxPixels)
{
    if (dib.size() < 4)
        return damaged("the bitmap header is cut off");
    const std::uint32_t headerSize = le32(dib, 0);
    if (headerSize > dib.size())
        return damaged("the bitmap header is cut off");

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    std::size_t paletteEntryBytes = 4;
    std::size_t pos = headerSize;
    std::array<std::uint32_t, 3> masks{};
    bool masksInHeader = false;

    if (headerSize == 12) { // the old core header: 16-bit sizes, three-byte palette entries
        width = le16(dib, 4);
        height = le16(dib, 6);
        bitCount = le16(dib, 10);
        paletteEntryBytes = 3;
    } else if (headerSize >= 40) {
        width = static_cast<std::int32_t>(le32(dib, 4));
        height = static_cast<std::int32_t>(le32(dib, 8));
        bitCount = le16(dib, 14);
        compression = le32(dib, 16);
        colorsUsed = le32(dib, 32);
        if (headerSize >= 52) {
            masks = {le32(dib, 40), le32(dib, 44), le32(dib, 48)};
            masksInHeader = true;
        }
    } else {
        return damaged("unknown bitmap header size " + std::to_string(headerSize));
    }

    const bool topDown = height < 0;
    height = std::abs(height);
    if (width <= 0 || height <= 0)
        return damaged("the bitmap has no pixels");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels)
        return makeError(MediaError::TooLarge, "the bitmap has " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels, more than allowed");

    const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    if (compression != kBiRgb && !(bitfields && (bitCount == 16 || bitCount == 32)))
        return makeError(MediaError::Unsupported,
                         "bitmap compression " + std::to_string(compression) + " is not supported");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return makeError(MediaError::Unsupported, std::to_string(bitCount) + " bits per pixel are not supported");

    if (bitfields && !masksInHeader) {
        const std::size_t maskCount = compression == kBiAlphaBitfields ? 4 : 3;
        if (dib.size() - pos < maskCount * 4)
            return damaged("the colour masks are cut off");
        masks = {le32(dib, pos), le32(dib, pos + 4), le32(dib, pos + 8)};
        pos += maskCount * 4;
    }
    if (!bitfields && bitCount == 16)
        masks = {0x7C00, 0x03E0, 0x001F};
    else if (!bitfields && bitCount == 32)
        masks = {0xFF0000, 0x00FF00, 0x0000FF};

    // The colour table: required for up to 8 bits per pixel, optional (and skipped) above.
    std::array<QRgb, 256> palette{};
    palette.fill(qRgb(0, 0, 0));
    std::uint64_t paletteCount = colorsUsed;
    if (bitCount <= 8) {
        const std::uint32_t full = 1u << bitCount;
        if (paletteCount == 0 || paletteCount > full)
            paletteCount = full;
    }
    if (paletteCount > (dib.size() - pos) / paletteEntryBytes)
        return damaged("the colour table is cut off");
    if (bitCount <= 8) {
        for (std::size_t i = 0; i < paletteCount; ++i) {
            const std::size_t at = pos + i * paletteEntryBytes;
            palette[i] = qRgb(std::to_integer<int>(dib[at + 2]), std::to_integer<int>(dib[at + 1]),
                              std::to_integer<int>(dib[at]));
        }
    }
    pos += static_cast<std::size_t>(paletteCount) * paletteEntryBytes;

    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    if (stride > dib.size() || static_cast<std::uint64_t>(height) > (dib.size() - pos) / stride)
        return damaged("the bitmap's pixels are cut off");

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return makeError(MediaError::TooLarge, "no memory for the bitmap");

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const auto w = static_cast<std::size_t>(width);
    for (std::int64_t row = 0; row < height; ++row) {
        const std::size_t at = pos + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
        const auto *src = reinterpret_cast<const unsigned char *>(dib.data() + at);
        const int y = static_cast<int>(topDown ? row : height - 1 - row);
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
        switch (bitCount) {
        case 1:
        case 4:
        case 8: {
            const unsigned perByte = 8 / bitCount;
            const unsigned valueMask = (1u << bitCount) - 1;
            for (std::size_t x = 0; x < w; ++x) {
                const unsigned byte = src[x / perByte];
                const unsigned shift = (perByte - 1 - static_cast<unsigned>(x % perByte)) * bitCount;
                dst[x] = palette[(byte >> shift) & valueMask];
            }
            break;
        }
        case 16:
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t px = src[2 * x] | std::uint32_t(src[2 * x + 1]) << 8;
                dst[x] = qRgb(static_cast<int>(red(px)), static_cast<int>(green(px)), static_cast<int>(blue(px)));
            }
            break;
        case 24:
            for (std::size_t x = 0; x < w; ++x)
                dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            break;
        case 32:
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t px = src[4 * x] | std::uint32_t(src[4 * x + 1]) << 8 |
                                         std::uint32_t(src[4 * x + 2]) << 16 | std::uint32_t(src[4 * x + 3]) << 24;
                dst[x] = qRgb(static_cast<int>(red(px)), static_cast<int>(green(px)), static_cast<int>(blue(px)));
            }
            break;
        }
    }
    return image;
}

} // namespace quizrun
