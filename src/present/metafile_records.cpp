/*
 * Decodes device-independent bitmaps into opaque or premultiplied QImage objects and provides the
 * record-building helpers that the metafile readers share. decodeDibImpl reads the header, the
 * optional bit-field masks and the colour table through a ByteReader, then checks the pixel budget
 * and the size of the bits before it allocates and converts each row. decodeDib takes the bits as
 * a separate span, while decodePackedDib finds them right behind the colour table. Builder's
 * addImage, addPattern and addMonoBitmap16 append decoded images to the shared Data and add their
 * pixels to one running total, bitmapPixels, so the budget covers the whole file rather than one
 * bitmap. Builder::add and reservePoints enforce the record and point limits before anything is
 * stored.
 */
#include "metafile_records.h"

#include "package/code_pages.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quizrun {

using namespace metafile_limits;
using namespace metafile_detail;

namespace {

// ---------------------------------------------------------------------------------------------
// Device-independent bitmaps (BITMAPINFOHEADER or BITMAPCOREHEADER, then the colour table and
// the bits). Uncompressed 1/4/8/16/24/32 bits per pixel; bit fields for 16 and 32. The pixel
// budget is checked before the image is allocated, the bits' size against the bytes there are.

enum : std::uint32_t { kBiRgb = 0, kBiBitfields = 3 };

// Counts the zero bits below the lowest set bit of the mask; for 0x03E0 it returns 5, and for a
// zero mask it returns 0 without looping.
int maskShift(std::uint32_t mask)
{
    int s = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales the masked field to 0..255 with rounding. For mask 0x7C00 the shift is 10 and m is 31, so
// a field of 16 gives (16*255+15)/31 = 132 and a field of 31 gives 255. A zero mask returns 0
// before the division, so m is never zero here.
int maskChannel(std::uint32_t v, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = maskShift(mask);
    const std::uint32_t m = mask >> shift;
    const std::uint32_t c = (v & mask) >> shift;
    return static_cast<int>((static_cast<std::uint64_t>(c) * 255 + m / 2) / m);
}

// The bits of a DIB after its header and colour table: packed (right behind them) or apart.
// keepAlpha: 32-bit pixels carry premultiplied alpha in their fourth byte (AlphaBlend sources).
Result<QImage> decodeDibImpl(ByteReader &r, const std::span<const std::byte> *apart, std::size_t maxPixels,
                             bool keepAlpha = false)
{
    // The header size selects the layout: 12 is the core header with unsigned 16-bit sizes, and 40
    // or more is the info header. Any other size is refused. A read that runs past the end returns
    // 0 and is caught by the ok() check that follows the header.
    const std::uint32_t headerSize = r.u32();
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    bool core = false;
    // These defaults are the 5-5-5 masks used for 16-bit pixels when the file gives none.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    bool masksRead = false;
    if (headerSize == 12) {
        core = true;
        width = r.u16();
        height = r.u16();
        r.u16();
        bitCount = r.u16();
    } else if (headerSize >= 40) {
        width = r.i32();
        height = r.i32();
        r.u16();
        bitCount = r.u16();
        compression = r.u32();
        // This skips the image size and the two resolution fields. The read right after colorsUsed
        // skips the count of important colours.
        r.skip(12);
        colorsUsed = r.u32();
        r.u32();
        // Any bytes of a longer header beyond the first 40 are skipped. When the compression is
        // bit fields and there are at least 12 such bytes, the three masks are read from there
        // first. If the skip runs past the end, ok() turns false.
        std::uint32_t rest = headerSize - 40;
        if (compression == kBiBitfields && rest >= 12) {
            for (auto &m : masks)
                m = r.u32();
            masksRead = true;
            rest -= 12;
        }
        r.skip(rest);
    } else {
        return makeError(MediaError::Damaged, "unknown bitmap header size " + std::to_string(headerSize));
    }
    if (!r.ok())
        return makeError(MediaError::Damaged, "bitmap header cut off");
    // Height is held in 64 bits, so negating a top-down height of INT32_MIN cannot overflow.
    const bool topDown = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0)
        return makeError(MediaError::Damaged, "bitmap without pixels");
    // The budget is checked before any allocation. Both sides are positive 32-bit values at this
    // point, so their 64-bit product cannot wrap.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels)
        return makeError(MediaError::TooLarge, "bitmap over the pixel budget");
    // Only uncompressed data passes, plus bit fields when the depth is 16 or 32. Every other
    // compression is refused before the colour table is read.
    if (compression != kBiRgb && !(compression == kBiBitfields && (bitCount == 16 || bitCount == 32)))
        return makeError(MediaError::Unsupported, "compressed bitmap");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return makeError(MediaError::Unsupported, "bitmap of " + std::to_string(bitCount) + " bits per pixel");

    std::array<QRgb, 256> palette{};
    // Unless the header supplied masks, 32-bit pixels use the 8-8-8 layout. With bit fields and a
    // 40-byte header, the read below then replaces these defaults.
    if (bitCount == 32 && !masksRead)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    // With a 40-byte header, bit-field masks follow the header as three 32-bit words.
    if (compression == kBiBitfields && !masksRead) {
        for (auto &m : masks)
            m = r.u32();
        if (!r.ok())
            return makeError(MediaError::Damaged, "bitmap masks cut off");
    }
    // The table holds colorsUsed entries capped at 2^bitCount, or the full 2^bitCount when
    // colorsUsed is 0. A 4-bit bitmap with colorsUsed 0 therefore takes 16 entries, which is 64
    // bytes, or 48 with the core header's 3-byte entries. A packed DIB must hold every entry, or
    // it is refused as cut off.
    if (bitCount <= 8) {
        const std::uint32_t maxColors = 1u << bitCount;
        std::uint32_t n = colorsUsed == 0 ? maxColors : std::min(colorsUsed, maxColors);
        const std::size_t entry = core ? 3 : 4;
        if (apart) { // some writers give fewer entries than they say; take what is there
            n = static_cast<std::uint32_t>(std::min<std::size_t>(n, r.remaining() / entry));
            // A two-colour bitmap without its table (brush patterns of palette indices): black
            // and white, so the pattern stays visible.
            if (n == 0 && bitCount == 1)
                palette[1] = qRgb(255, 255, 255);
        }
        // Entries are stored blue, green, red. Indices past n stay zero in the palette and come
        // out as opaque black once the alpha byte is forced.
        for (std::uint32_t i = 0; i < n; ++i) {
            const int b = r.u8(), g = r.u8(), red = r.u8();
            if (!core)
                r.u8();
            palette[i] = qRgb(red, g, b);
        }
        if (!r.ok())
            return makeError(MediaError::Damaged, "bitmap colour table cut off");
    }
    // A packed DIB takes every byte after the colour table as its bits.
    const std::span<const std::byte> bits = apart ? *apart : r.take(r.remaining());

    // Rows are padded to 4 bytes. For a width of 10 at 1 bit per pixel, the stride is (10+31)/32*4
    // = 4 and the last row needs (10+7)/8 = 2 bytes. With 3 rows that requires 4+4+2 = 10 bytes,
    // not 12.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitCount + 31) / 32) * 4;
    const std::uint64_t need = stride * static_cast<std::uint64_t>(height);
    // The last row may lack its padding.
    const std::uint64_t lastRow = (static_cast<std::uint64_t>(width) * bitCount + 7) / 8;
    if (need - stride + lastRow > bits.size())
        return makeError(MediaError::Damaged, "bitmap bits cut off");

    // Premultiplied output is used only when the caller asks for it and the pixels are
    // uncompressed 32-bit. Bit-field 32-bit pixels stay opaque.
    const bool alpha = keepAlpha && bitCount == 32 && compression == kBiRgb;
    QImage image(static_cast<int>(width), static_cast<int>(height),
                 alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return makeError(MediaError::TooLarge, "bitmap could not be allocated");
    const auto *data = reinterpret_cast<const std::uint8_t *>(bits.data());
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t *row = data + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y);
        // Bottom-up bitmaps store the last image row first, so stored row y goes to scan line
        // height-1-y.
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(topDown ? y : height - 1 - y)));
        for (std::int64_t x = 0; x < width; ++x) {
            QRgb c = 0;
            switch (bitCount) {
            case 1:
                // Pixels are packed with the most significant bit first, so the 4-bit case takes
                // the high nibble for even x. Every index is at most 255, which keeps it within
                // the 256-entry palette.
                c = palette[(row[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                c = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
                break;
            case 8:
                c = palette[row[x]];
                break;
            case 16: {
                const std::uint32_t v = le16At(row + 2 * x);
                c = qRgb(maskChannel(v, masks[0]), maskChannel(v, masks[1]), maskChannel(v, masks[2]));
                break;
            }
            case 24:
                c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 32: {
                if (alpha) {
                    // Premultiplied as stored; a colour above its alpha is brought within it.
                    const int a = row[4 * x + 3];
                    c = qRgba(std::min<int>(row[4 * x + 2], a), std::min<int>(row[4 * x + 1], a),
                              std::min<int>(row[4 * x], a), a);
                    break;
                }
                const std::uint32_t v = le32At(row + 4 * x);
                c = qRgb(maskChannel(v, masks[0]), maskChannel(v, masks[1]), maskChannel(v, masks[2]));
                break;
            }
            }
            // Every opaque format gets its alpha byte set to 0xFF here, whatever the palette or
            // the masks produced.
            out[x] = alpha ? c : (c | 0xFF000000u);
        }
    }
    return image;
}

} // namespace

// The bits arrive as a separate span, and a colour table shorter than its stated count is
// accepted.
Result<QImage> decodeDib(std::span<const std::byte> info, std::span<const std::byte> bits, std::size_t maxPixels)
{
    ByteReader r(info);
    return decodeDibImpl(r, &bits, maxPixels);
}

// The header, the colour table and the bits sit in one span, and the colour table must be
// complete.
Result<QImage> decodePackedDib(std::span<const std::byte> dib, std::size_t maxPixels)
{
    ByteReader r(dib);
    return decodeDibImpl(r, nullptr, maxPixels);
}

namespace metafile_detail {

int side(double v)
{
    if (!std::isfinite(v) || v <= 0)
        return 0;
    return v >= 1073741824.0 ? 1073741824 : static_cast<int>(std::lround(v));
}

Error tooLarge(const std::string &what)
{
    return makeError(MediaError::TooLarge, what);
}

Error damaged(const std::string &what)
{
    return makeError(MediaError::Damaged, what);
}

// Once the record cap is reached, the record is not stored and the error is returned for the
// caller to pass on.
std::optional<Error> Builder::add(const Record &r)
{
    if (d.records.size() >= kMaxMetafileRecords)
        return tooLarge("more than " + std::to_string(kMaxMetafileRecords) + " records");
    d.records.push_back(r);
    return std::nullopt;
}

// This only checks the limits and grows nothing. The per-file test subtracts the points already
// stored from the limit instead of adding n to them, so a huge n cannot wrap the sum.
std::optional<Error> Builder::reservePoints(std::size_t n)
{
    if (n > kMaxMetafilePointsPerRecord)
        return tooLarge("more than " + std::to_string(kMaxMetafilePointsPerRecord) + " points in one record");
    if (n > kMaxMetafilePoints - d.points.size())
        return tooLarge("more than " + std::to_string(kMaxMetafilePoints) + " points");
    return std::nullopt;
}

namespace {

// Source rectangles of a bottom-up bitmap count rows from its bottom; the image is top-down.
bool bottomUp(std::span<const std::byte> info)
{
    // The core header (size 12) has unsigned heights and is always bottom-up. Otherwise the width
    // is skipped and a positive signed height means bottom-up.
    ByteReader h(info);
    const std::uint32_t size = h.u32();
    if (size == 12)
        return true;
    h.u32();
    return h.i32() > 0;
}

} // namespace

std::optional<Error> Builder::addImage(std::span<const std::byte> info, const std::span<const std::byte> *bits,
                                       Record rec, bool keepAlpha)
{
    // The budget passed to the decoder is whatever remains of the file-wide pixel allowance after
    // the earlier bitmaps.
    const std::size_t budget = kMaxMetafileBitmapPixels - bitmapPixels;
    ByteReader r(info);
    auto image = decodeDibImpl(r, bits, budget, keepAlpha);
    if (!image) {
        // Only an over-budget bitmap ends the parse. For any other decoding error the record is
        // dropped and nothing is added.
        if (image.error().is(MediaError::TooLarge))
            return image.error();
        return std::nullopt; // a bitmap that cannot be read is left out, the rest is drawn
    }
    // The image's pixels are counted against the budget only once decoding has succeeded.
    bitmapPixels += static_cast<std::size_t>(image->width()) * static_cast<std::size_t>(image->height());
    // When the source height v[7] is nonzero, the source y v[5] is flipped to count from the top.
    // For an image 100 rows high with a source y of 10 and a source height of 20, the new y is
    // 100-10-20 = 70.
    if (bottomUp(info) && rec.v[7] != 0)
        rec.v[5] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(image->height()) - rec.v[5] - rec.v[7], INT32_MIN, INT32_MAX));
    // The record refers to its image by its index in d.images, which is taken before the push.
    rec.first = static_cast<std::uint32_t>(d.images.size());
    d.images.push_back(std::move(*image));
    return add(rec);
}

namespace {

// A two-colour pattern as indices: 0 where the pattern is dark, 1 where it is light, so the
// player can give it the text and background colours of the moment.
QImage monoIndices(const QImage &image)
{
    // The result has the same size as the input, with a two-entry colour table. Pixels whose grey
    // value is below 128 get index 0 and the rest get 1. A failed allocation returns the null
    // image unchanged.
    QImage mono(image.size(), QImage::Format_Indexed8);
    if (mono.isNull())
        return mono;
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < image.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *out = mono.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            out[x] = qGray(in[x]) < 128 ? 0 : 1;
    }
    return mono;
}

} // namespace

Result<int> Builder::addPattern(std::span<const std::byte> info, const std::span<const std::byte> *bits, bool mono)
{
    // This shares the pixel budget with addImage. It returns the new image's index, or -1 when the
    // bits cannot be decoded, and passes on only TooLarge errors.
    const std::size_t budget = kMaxMetafileBitmapPixels - bitmapPixels;
    ByteReader r(info);
    auto image = decodeDibImpl(r, bits, budget);
    if (!image) {
        if (image.error().is(MediaError::TooLarge))
            return image.error();
        return -1;
    }
    bitmapPixels += static_cast<std::size_t>(image->width()) * static_cast<std::size_t>(image->height());
    d.images.push_back(mono ? monoIndices(*image) : std::move(*image));
    return static_cast<int>(d.images.size() - 1);
}

// The layout is a type word, width, height, bytes per row, planes and bits per pixel, then the
// rows. Only one plane of 1 bit per pixel is accepted.
Result<int> Builder::addMonoBitmap16(std::span<const std::byte> bitmap)
{
    ByteReader r(bitmap);
    r.u16(); // type
    const int width = r.i16();
    const int height = r.i16();
    const int widthBytes = r.i16();
    const int planes = r.u8();
    const int bitsPixel = r.u8();
    // Each row must hold at least ceil(width/8) bytes, so a width of 10 needs 2 bytes per row.
    if (!r.ok() || width <= 0 || height <= 0 || widthBytes <= 0 || planes != 1 || bitsPixel != 1 ||
        widthBytes < (width + 7) / 8)
        return -1;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The budget is checked before the size of the bits, so an over-budget bitmap is refused even
    // if it is also cut short.
    if (pixels > kMaxMetafileBitmapPixels - bitmapPixels)
        return tooLarge("bitmap over the pixel budget");
    // Too few bytes for every row returns -1 and leaves the bitmap out.
    if (static_cast<std::size_t>(widthBytes) * static_cast<std::size_t>(height) > r.remaining())
        return -1;
    // Rows are stored top first.
    const auto bits = r.take(static_cast<std::size_t>(widthBytes) * static_cast<std::size_t>(height));
    QImage mono(width, height, QImage::Format_Indexed8);
    if (mono.isNull())
        return -1;
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Each bit, taken most significant first, is used directly as the colour index: 0 gives black
    // and 1 gives white.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mono.scanLine(y)[x] =
                (std::to_integer<unsigned>(bits[static_cast<std::size_t>(y * widthBytes + x / 8)]) >> (7 - x % 8)) & 1;
    bitmapPixels += pixels;
    d.images.push_back(std::move(mono));
    return static_cast<int>(d.images.size() - 1);
}

// Without a NUL, the whole span becomes the string.
std::string bytesUpToNul(std::span<const std::byte> bytes)
{
    std::string s(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const auto nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

// The character set selects a code page. The bytes are converted to UTF-8 in that code page and
// then into a QString.
QString ansiText(std::string_view bytes, std::uint8_t charset)
{
    const std::string utf8 = codePageToUtf8(codePageOfCharset(charset), bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace metafile_detail

} // namespace quizrun
