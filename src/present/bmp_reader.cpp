/*
 * Decodes uncompressed and bit-field BMP images into a QImage, optionally shrinking them while
 * reading. readLayout parses the headers and checks them against the byte count, RowReader turns
 * one stored row into 32-bit pixels, and AreaScaler averages rows into a smaller image when the
 * caller's shown size is below the natural size. decodeBmp ties these together under pixel and
 * time budgets, checking the cancel flag and reporting consumed bytes every 16 rows.
 * bmpReaderTakes accepts every input that readLayout does not call Unsupported, so damaged bitmaps
 * still get this reader's errors.
 */
#include "present/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quizrun {

namespace {

using Clock = std::chrono::steady_clock;

// The largest width or height accepted: 2^20 = 1048576 pixels.
constexpr std::uint64_t kMaxSide = std::uint64_t{1} << 20;

// Little-endian reads; callers make sure the bytes lie inside the span.
std::uint32_t le16(std::span<const std::byte> b, std::size_t at)
{
    return std::to_integer<std::uint32_t>(b[at]) | (std::to_integer<std::uint32_t>(b[at + 1]) << 8);
}

std::uint32_t le32(std::span<const std::byte> b, std::size_t at)
{
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// One colour field of a 16- or 32-bit pixel, widened to 8 bits.
struct Field
{
    unsigned shift = 0;
    unsigned drop = 0; // low bits dropped from fields wider than 8
    std::uint32_t mask = 0;
    std::array<std::uint8_t, 256> value{};

    explicit Field(std::uint32_t m = 0) : mask(m)
    {
        // A zero mask leaves an all-zero table, so the field always reads 0.
        if (m == 0)
            return;
        // Mask 0x7C00 gives shift 10 and 5 bits with no drop, so top is 31 and value[v] = v * 255
        // / 31 maps 31 to 255 and 16 to 131; a 10-bit field drops its 2 low bits and keeps 8.
        shift = static_cast<unsigned>(std::countr_zero(m));
        const unsigned bits = 32u - static_cast<unsigned>(std::countl_zero(m)) - shift;
        drop = bits > 8 ? bits - 8 : 0;
        const unsigned kept = bits - drop;
        const unsigned top = (1u << kept) - 1;
        for (unsigned v = 0; v <= top; ++v)
            value[v] = static_cast<std::uint8_t>(v * 255 / top);
    }
    // Masks the field, moves it down to bit 0, drops the extra low bits and looks up the 8-bit
    // value.
    unsigned operator()(std::uint32_t pixel) const { return value[((pixel & mask) >> shift) >> drop & 0xFF]; }
};

struct Layout
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    std::uint64_t offBits = 0;
    // rowBytes is what one row's pixels occupy, and stride pads that to a multiple of 4 bytes:
    // width 10 at 24 bits gives 30 and 32.
    std::uint64_t rowBytes = 0;
    std::uint64_t stride = 0;
    bool alpha = false;
    bool plain32 = false; // 32 bits in the usual order, no alpha
    // Red, green, blue and alpha masks, used only for 16- and 32-bit pixels.
    std::uint32_t masks[4] = {};
    // Colours of an indexed bitmap, black past the stored table.
    std::array<QRgb, 256> palette{};
};

// The header read and checked against the bytes. Unsupported: a kind left to another reader.
Result<Layout> readLayout(std::span<const std::byte> bytes)
{
    // Needs the 14-byte file header, the first 16 bytes of the info header and the two-letter
    // signature in the first 16-bit field.
    if (bytes.size() < 14 + 16 || le16(bytes, 0) != ('B' | ('M' << 8)))
        return makeError(MediaError::Damaged, "bitmap header cut off");
    Layout l;
    // The offset of the pixel bits sits at byte 10; the size of the info header at byte 14 picks
    // its layout.
    l.offBits = le32(bytes, 10);
    const std::uint32_t headerSize = le32(bytes, 14);
    std::uint32_t compression = 0;
    std::uint64_t colours = 0;
    std::size_t paletteAt = 14 + std::size_t{headerSize};
    std::size_t entryBytes = 4;
    // The 12-byte header stores a 16-bit width and height, has no compression field, and its
    // colour table has 3-byte entries.
    if (headerSize == 12) {
        l.width = le16(bytes, 18);
        l.height = le16(bytes, 20);
        l.bitCount = le16(bytes, 24);
        entryBytes = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        if (bytes.size() < 14 + std::size_t{headerSize})
            return makeError(MediaError::Damaged, "bitmap header cut off");
        const auto width = static_cast<std::int32_t>(le32(bytes, 18));
        const auto height = static_cast<std::int32_t>(le32(bytes, 22));
        // A negative height means the rows are stored top first; zero heights, widths of zero or
        // less and the lowest 32-bit value are rejected.
        if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
            return makeError(MediaError::Damaged, "bitmap of size " + std::to_string(width) + "x" +
                                                      std::to_string(height));
        l.width = static_cast<std::uint64_t>(width);
        l.topDown = height < 0;
        l.height = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
        l.bitCount = le16(bytes, 28);
        compression = le32(bytes, 30);
        colours = le32(bytes, 46);
        if (compression == 3 || compression == 6) {
            // the fields follow a short header, or lie inside a longer one
            const unsigned count = compression == 6 || headerSize >= 56 ? 4 : 3;
            if (bytes.size() < 54 + 4 * std::size_t{count})
                return makeError(MediaError::Damaged, "bitmap colour fields cut off");
            for (unsigned i = 0; i < count; ++i)
                l.masks[i] = le32(bytes, 54 + 4 * i);
            // Only after a 40-byte header do the masks lie outside it, so the colour table starts
            // after them; longer headers already hold them.
            if (headerSize == 40)
                paletteAt += 4 * std::size_t{count == 4 && compression == 6 ? 4 : 3};
        }
    } else {
        return makeError(MediaError::Unsupported, "bitmap header of " + std::to_string(headerSize) + " bytes");
    }
    const unsigned bpp = l.bitCount;
    const bool indexed = bpp == 1 || bpp == 4 || bpp == 8;
    // Without compression, 16-bit pixels get 5 bits per colour and 32-bit ones 8, neither with
    // alpha; 24-bit and indexed pixels ignore the masks.
    if (compression == 0) {
        if (!indexed && bpp != 16 && bpp != 24 && bpp != 32)
            return makeError(MediaError::Unsupported, "bitmap of " + std::to_string(bpp) + " bits a pixel");
        if (bpp == 16) {
            l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F, l.masks[3] = 0;
        } else if (bpp == 32) {
            l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF, l.masks[3] = 0;
        }
    } else if (compression == 3 || compression == 6) {
        if (bpp != 16 && bpp != 32)
            return makeError(MediaError::Unsupported, "bit fields of " + std::to_string(bpp) + " bits a pixel");
    } else {
        return makeError(MediaError::Unsupported, "bitmap coding " + std::to_string(compression));
    }
    l.alpha = l.masks[3] != 0;
    // plain32 lets RowReader copy the bytes straight instead of going through the field tables.
    l.plain32 = bpp == 32 && l.masks[0] == 0xFF0000 && l.masks[1] == 0xFF00 && l.masks[2] == 0xFF && !l.alpha;
    if (l.width == 0 || l.height == 0)
        return makeError(MediaError::Damaged, "bitmap of size 0");
    if (l.width > kMaxSide || l.height > kMaxSide)
        return makeError(MediaError::TooLarge, "bitmap of " + std::to_string(l.width) + "x" +
                                                   std::to_string(l.height) + " pixels");
    if (indexed) {
        const std::uint64_t most = std::uint64_t{1} << bpp;
        // A stored count of 0 means all 2^bpp colours. An 8-bit table at 54 with bits at 118 keeps
        // 16 of 256 entries (4 bytes each), and the rest are black.
        colours = colours == 0 ? most : std::min(colours, most);
        // a table shorter than it says (old writers) ends where the bits begin; what is missing is black
        if (l.offBits >= paletteAt)
            colours = std::min<std::uint64_t>(colours, (l.offBits - paletteAt) / entryBytes);
        // What remains of the table must lie inside the bytes.
        if (paletteAt + colours * entryBytes > bytes.size())
            return makeError(MediaError::Damaged, "bitmap colour table cut off");
        l.palette.fill(qRgb(0, 0, 0));
        for (std::size_t i = 0; i < colours; ++i) {
            const std::size_t at = paletteAt + i * entryBytes;
            // Table entries are stored blue, green, red.
            l.palette[i] = qRgb(std::to_integer<int>(bytes[at + 2]), std::to_integer<int>(bytes[at + 1]),
                                std::to_integer<int>(bytes[at]));
        }
    }
    l.rowBytes = (l.width * bpp + 7) / 8;
    l.stride = (l.width * bpp + 31) / 32 * 4;
    // Every row but the last needs a full stride and the last only rowBytes, so the rows that fit
    // are (size - offBits - rowBytes) / stride + 1; with a stride of 32 and rowBytes of 30, 100
    // rows need offBits + 99 * 32 + 30 bytes.
    if (l.offBits > bytes.size() || (bytes.size() - l.offBits - l.rowBytes) / l.stride + 1 < l.height ||
        bytes.size() - l.offBits < l.rowBytes)
        return makeError(MediaError::Damaged, "bitmap bits cut off");
    return l;
}

// One stored row converted to pixels (premultiplied when the bitmap has alpha).
class RowReader
{
public:
    // Keeps a reference to the layout, which must outlive the reader; the four field tables are
    // built once here.
    explicit RowReader(const Layout &l)
        : m_l(l), m_r(l.masks[0]), m_g(l.masks[1]), m_b(l.masks[2]), m_a(l.masks[3])
    {
    }

    void read(const std::byte *row, QRgb *out) const
    {
        const auto *p = reinterpret_cast<const std::uint8_t *>(row);
        const std::size_t w = m_l.width;
        switch (m_l.bitCount) {
        case 1:
            // One bit per pixel, highest bit first.
            for (std::size_t x = 0; x < w; ++x)
                out[x] = m_l.palette[(p[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            // Two pixels per byte, high nibble first.
            for (std::size_t x = 0; x < w; ++x)
                out[x] = m_l.palette[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
            break;
        case 8:
            for (std::size_t x = 0; x < w; ++x)
                out[x] = m_l.palette[p[x]];
            break;
        case 24:
            // 24-bit pixels are stored blue, green, red and come out opaque.
            for (std::size_t x = 0; x < w; ++x, p += 3)
                out[x] = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            break;
        case 16:
            // 16-bit pixels are read little-endian and split by the masks.
            for (std::size_t x = 0; x < w; ++x, p += 2)
                out[x] = fields(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8));
            break;
        default: // 32
            if (m_l.plain32) {
                // The fourth byte is ignored and the pixel is made opaque.
                for (std::size_t x = 0; x < w; ++x, p += 4)
                    out[x] = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            } else {
                for (std::size_t x = 0; x < w; ++x, p += 4)
                    out[x] = fields(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                                    (std::uint32_t{p[3]} << 24));
            }
            break;
        }
    }

private:
    QRgb fields(std::uint32_t v) const
    {
        // Without an alpha mask the pixel is opaque; with one it is premultiplied to match the
        // premultiplied format decodeBmp picks.
        if (!m_l.alpha)
            return qRgb(static_cast<int>(m_r(v)), static_cast<int>(m_g(v)), static_cast<int>(m_b(v)));
        return qPremultiply(qRgba(static_cast<int>(m_r(v)), static_cast<int>(m_g(v)), static_cast<int>(m_b(v)),
                                  static_cast<int>(m_a(v))));
    }

    const Layout &m_l;
    Field m_r, m_g, m_b, m_a;
};

// Rows added into output rows: each output pixel is the average of the source pixels of its cell.
template <class Sum> class AreaScaler
{
public:
    // m_xmap sends each source column to output column x * outWidth / width, and m_columns counts
    // how many land on each: width 10 into 4 gives 0,0,0,1,1,2,2,2,3,3 and counts of 3, 2, 3, 2.
    AreaScaler(std::size_t width, std::size_t height, QSize out, QImage &image)
        : m_height(height), m_out(out), m_image(image), m_xmap(width), m_columns(std::size_t(out.width()), 0),
          m_sums(std::size_t(out.width()) * 4, 0)
    {
        for (std::size_t x = 0; x < width; ++x) {
            m_xmap[x] = static_cast<std::uint32_t>(std::uint64_t{x} * std::uint64_t(out.width()) / width);
            ++m_columns[m_xmap[x]];
        }
    }

    // The same mapping for rows; since it never goes backwards, the rows of one output row arrive
    // together whether the bitmap is stored top-down or bottom-up.
    int outputRow(std::uint64_t y) const { return static_cast<int>(y * std::uint64_t(m_out.height()) / m_height); }

    void add(const QRgb *line, int outRow)
    {
        // A new output row first flushes the sums of the previous one.
        if (outRow != m_row) {
            flush();
            m_row = outRow;
        }
        ++m_rows;
        Sum *sums = m_sums.data();
        for (std::size_t x = 0; x < m_xmap.size(); ++x) {
            const QRgb p = line[x];
            Sum *s = sums + 4 * std::size_t{m_xmap[x]};
            // The pixel's four bytes are summed separately, lowest byte first.
            s[0] += p & 0xFF;
            s[1] += (p >> 8) & 0xFF;
            s[2] += (p >> 16) & 0xFF;
            s[3] += p >> 24;
        }
    }

    void flush()
    {
        // Nothing is written before the first row, or after a flush that no new row has followed.
        if (m_row < 0 || m_rows == 0)
            return;
        auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(m_row));
        for (std::size_t x = 0; x < m_columns.size(); ++x) {
            // n is the cell's pixel count, and the average rounds to nearest: a sum of 510 over 4
            // pixels gives (510 + 2) / 4 = 128. The sums are then cleared for the next output row.
            const Sum n = static_cast<Sum>(m_columns[x]) * static_cast<Sum>(m_rows);
            Sum *s = m_sums.data() + 4 * x;
            auto avg = [n](Sum v) { return static_cast<std::uint32_t>((v + n / 2) / n); };
            out[x] = avg(s[0]) | (avg(s[1]) << 8) | (avg(s[2]) << 16) | (avg(s[3]) << 24);
            s[0] = s[1] = s[2] = s[3] = 0;
        }
        m_rows = 0;
    }

private:
    std::uint64_t m_height;
    QSize m_out;
    QImage &m_image;
    std::vector<std::uint32_t> m_xmap;
    std::vector<std::uint32_t> m_columns;
    std::vector<Sum> m_sums;
    int m_row = -1;
    std::uint32_t m_rows = 0;
};

std::string sizeText(QSize s)
{
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

} // namespace

bool bmpReaderTakes(std::span<const std::byte> bytes)
{
    auto l = readLayout(bytes);
    // Damaged bitmaps are taken too, so their errors come from this reader; only Unsupported kinds
    // are left to another.
    return l || !l.error().is(MediaError::Unsupported);
}

Result<BmpImage> decodeBmp(std::span<const std::byte> bytes, const std::function<QSize(QSize)> &shownSize,
                           const std::atomic<bool> *cancel, const std::function<void(std::size_t)> &consumed,
                           const BmpLimits &limits)
{
    const auto deadline = Clock::now() + limits.maxTime;
    auto layout = readLayout(bytes);
    if (!layout)
        return layout.error();
    const Layout &l = *layout;
    const QSize natural(static_cast<int>(l.width), static_cast<int>(l.height));
    // The input budget is checked on the natural size before any image memory is allocated.
    if (l.width * l.height > limits.maxInputPixels)
        return makeError(MediaError::TooLarge, "bitmap of " + sizeText(natural) + " pixels is over the budget of " +
                                                   std::to_string(limits.maxInputPixels) + " pixels");
    QSize out = natural;
    if (shownSize) {
        const QSize shown = shownSize(natural);
        // The shown size only ever shrinks the output, and never past the natural size on either
        // side: for 800 x 600, a shown 400 x 300 gives 400 x 300 and 1000 x 300 gives 800 x 300;
        // an empty shown size keeps the natural size.
        if (!shown.isEmpty() && (shown.width() < natural.width() || shown.height() < natural.height()))
            out = shown.boundedTo(natural);
    }
    if (std::uint64_t(out.width()) * std::uint64_t(out.height()) > limits.maxOutputPixels)
        return makeError(MediaError::TooLarge, "bitmap of " + sizeText(out) + " pixels is over the budget of " +
                                                   std::to_string(limits.maxOutputPixels) + " pixels");
    // Alpha bitmaps get a premultiplied format, matching what RowReader writes.
    QImage image(out, l.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return makeError(MediaError::TooLarge, "no memory for a picture of " + sizeText(out));
    const RowReader reader(l);
    const auto *base = bytes.data() + l.offBits;
    // Every so many rows: the cancel flag, the clock, and the bytes behind handed back.
    constexpr std::uint64_t kCheckEvery = 16;
    constexpr std::uint64_t kReleaseBytes = std::uint64_t{4} << 20;
    std::uint64_t released = 0;
    auto check = [&](std::uint64_t s) -> std::optional<Error> {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return makeError(SystemError::Cancelled, "picture decoding cancelled");
        if (Clock::now() > deadline)
            return makeError(MediaError::TooLarge, "bitmap reading took longer than " +
                                                       std::to_string(limits.maxTime.count()) + " ms");
        // done is the byte offset reached after s rows; consumed is called only once 4 MiB or more
        // have passed since the last report, so the caller can release the bytes before that
        // offset.
        const std::uint64_t done = l.offBits + s * l.stride;
        if (consumed && done - released >= kReleaseBytes) {
            consumed(static_cast<std::size_t>(done));
            released = done;
        }
        return std::nullopt;
    };
    if (out == natural) {
        for (std::uint64_t s = 0; s < l.height; ++s) {
            if (s % kCheckEvery == 0)
                if (auto stop = check(s))
                    return *stop;
            // A bottom-up bitmap stores the last image row first, so stored row s lands on image
            // row height - 1 - s.
            const auto y = static_cast<int>(l.topDown ? s : l.height - 1 - s);
            reader.read(base + s * l.stride, reinterpret_cast<QRgb *>(image.scanLine(y)));
        }
    } else {
        std::vector<QRgb> line(static_cast<std::size_t>(l.width));
        // The largest cell's sums must fit: 32 bits while they do.
        const std::uint64_t cell = (l.width / std::uint64_t(out.width()) + 1) * (l.height / std::uint64_t(out.height()) + 1);
        auto run = [&](auto &scaler) -> std::optional<Error> {
            for (std::uint64_t s = 0; s < l.height; ++s) {
                if (s % kCheckEvery == 0)
                    if (auto stop = check(s))
                        return stop;
                reader.read(base + s * l.stride, line.data());
                scaler.add(line.data(), scaler.outputRow(l.topDown ? s : l.height - 1 - s));
            }
            // The last output row is written only by this final flush.
            scaler.flush();
            return std::nullopt;
        };
        std::optional<Error> stop;
        if (cell * 255 <= std::numeric_limits<std::uint32_t>::max()) {
            AreaScaler<std::uint32_t> scaler(static_cast<std::size_t>(l.width), static_cast<std::size_t>(l.height), out,
                                             image);
            stop = run(scaler);
        } else {
            AreaScaler<std::uint64_t> scaler(static_cast<std::size_t>(l.width), static_cast<std::size_t>(l.height), out,
                                             image);
            stop = run(scaler);
        }
        if (stop)
            return *stop;
    }
    // At the end, all the bytes are reported as consumed.
    if (consumed)
        consumed(bytes.size());
    BmpImage result;
    result.natural = natural;
    result.image = std::move(image);
    return result;
}

} // namespace quizrun
