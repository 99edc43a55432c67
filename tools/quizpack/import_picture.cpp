// Pictures of imported questions, in the formats a test may carry (BMP, JPEG).
#include "import_common.h"

#include "i18n.h"

#include "package/bytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace quizpack {

namespace {

std::string bytesOf(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A picture laid over white: every pixel's alpha blended away.
QImage flattened(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB888);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *dst = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(src[x]);
            const auto blend = [a](int c) { return static_cast<uchar>((c * a + 255 * (255 - a) + 127) / 255); };
            dst[3 * x] = blend(qRed(src[x]));
            dst[3 * x + 1] = blend(qGreen(src[x]));
            dst[3 * x + 2] = blend(qBlue(src[x]));
        }
    }
    return out;
}

// Pictures larger than this are kept scaled down to it: a test shows them on one screen, and the
// runner then decodes them quickly and within its budget.
constexpr int kMaxKeptSide = 4096;

// The size a BMP's header gives (a negative height is a top-down bitmap); invalid when cut off.
QSize bmpSize(const std::string &b)
{
    if (b.size() < 26)
        return {};
    if (quizrun::le32At(b, 14) == 12)
        return QSize(static_cast<int>(quizrun::le32At(b, 18) & 0xFFFF), static_cast<int>(quizrun::le32At(b, 18) >> 16));
    const auto w = static_cast<std::int64_t>(static_cast<std::int32_t>(quizrun::le32At(b, 18)));
    const auto h = static_cast<std::int64_t>(static_cast<std::int32_t>(quizrun::le32At(b, 22)));
    if (w == 0 || h == 0 || std::llabs(w) > 0x7FFFFFFF || std::llabs(h) > 0x7FFFFFFF)
        return {};
    return QSize(static_cast<int>(std::llabs(w)), static_cast<int>(std::llabs(h)));
}

// The frame size of a JPEG, from its header only.
QSize jpegSize(const std::string &b)
{
    QByteArray data = QByteArray::fromRawData(b.data(), static_cast<qsizetype>(b.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

} // namespace

std::optional<std::string> keepPicture(const std::string &bytes, ImportBudget &budget, ImportedQuestion &q)
{
    if (bytes.size() > kMaxPictureBytes)
        return format(_("larger than %zu MiB"), kMaxPictureBytes >> 20);
    const auto fits = [&](std::uint64_t size) { return budget.pictureBytes + size <= kMaxTotalPictureBytes; };
    const auto tooMuch = [] {
        return format(_("the pictures of the test would exceed %llu MiB"),
                      static_cast<unsigned long long>(kMaxTotalPictureBytes >> 20));
    };
    const auto tooManyPixels = [](QSize size) {
        return format(_("%d x %d pixels, more than %llu million"), size.width(), size.height(),
                      static_cast<unsigned long long>(kMaxPicturePixels / 1000000));
    };
    // JPEG and BMP of a sensible size go into a test as they are; their headers are read first,
    // so a few bytes promising a huge frame are refused, and a large one is converted scaled.
    const bool jpeg = bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
    const bool bmp = bytes.size() > 14 && bytes.compare(0, 2, "BM") == 0;
    bool keepAsItIs = jpeg || bmp;
    if (keepAsItIs) {
        const QSize size = jpeg ? jpegSize(bytes) : bmpSize(bytes);
        if (size.isValid()) {
            const auto pixels = static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
            if (pixels > kMaxPicturePixels)
                return tooManyPixels(size);
            keepAsItIs = size.width() <= kMaxKeptSide && size.height() <= kMaxKeptSide;
        }
    }
    if (keepAsItIs) {
        if (!fits(bytes.size()))
            return tooMuch();
        budget.pictureBytes += bytes.size();
        q.picture = bytes;
        q.pictureExt = jpeg ? "JPG" : "BMP";
        return std::nullopt;
    }
    // The reader refuses to allocate more than this for one picture (32-bit pixels).
    QImageReader::setAllocationLimit(static_cast<int>((kMaxPicturePixels * 4) >> 20) + 1);
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray kind = reader.format().toLower();
    if (kind == "svg" || kind == "svgz")
        return std::string(_("an SVG drawing cannot be shown in a test"));
    if (kind.isEmpty())
        return std::string(_("not a picture format that can be read"));
    const QSize size = reader.size();
    if (size.isValid()) {
        const auto pixels = static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
        if (pixels > kMaxPicturePixels)
            return tooManyPixels(size);
        if (budget.picturePixels + pixels > kMaxTotalPicturePixels)
            return format(_("the pictures of the test would exceed %llu million pixels"),
                          static_cast<unsigned long long>(kMaxTotalPicturePixels / 1000000));
        budget.picturePixels += pixels;
        // Decoded at the kept size: JPEG scaled while it is decoded, others scaled after.
        if (size.width() > kMaxKeptSide || size.height() > kMaxKeptSide)
            reader.setScaledSize(size.scaled(kMaxKeptSide, kMaxKeptSide, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return format(_("the %s data cannot be read (%s)"), kind.toUpper().constData(),
                      reader.errorString().toUtf8().constData());
    const auto pixels = static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
    if (!size.isValid()) {
        if (pixels > kMaxPicturePixels || budget.picturePixels + pixels > kMaxTotalPicturePixels)
            return format(_("the pictures of the test would exceed %llu million pixels"),
                          static_cast<unsigned long long>(kMaxTotalPicturePixels / 1000000));
        budget.picturePixels += pixels;
    }
    const QImage flat = flattened(image);
    // 24-bit BMP keeps every pixel; a picture whose BMP would be very large goes in as JPEG.
    const std::uint64_t bmpSize =
        54 + static_cast<std::uint64_t>((flat.width() * 3 + 3) / 4 * 4) * static_cast<std::uint64_t>(flat.height());
    const bool asJpeg = bmpSize > kMaxBmpBytes;
    QByteArray out;
    QBuffer outBuffer(&out);
    outBuffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&outBuffer, asJpeg ? "jpeg" : "bmp");
    if (asJpeg)
        writer.setQuality(90);
    if (!writer.write(flat))
        return format(_("it cannot be converted (%s)"), writer.errorString().toUtf8().constData());
    if (!fits(static_cast<std::uint64_t>(out.size())))
        return tooMuch();
    budget.pictureBytes += static_cast<std::uint64_t>(out.size());
    q.picture = bytesOf(out);
    q.pictureExt = asJpeg ? "JPG" : "BMP";
    return std::nullopt;
}

} // namespace quizpack
