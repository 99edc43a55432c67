#include "present/picture_loader.h"

#include "present/bmp_reader.h"
#include "present/jpeg_decoder.h"

#include "package/bytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

namespace {

// Qt's image plugins report damaged files as warnings of the "qt.gui.imageio" categories
// ("Corrupt JPEG data: premature end of data segment" and the like). A damaged picture is an
// ordinary outcome here, reported through the Error, so those categories are switched off.
// A category filter (not a message handler) is used: it is installed once for the process,
// chains to any filter installed before it, touches no other category and needs no locking
// around each load, so loads on several worker threads do not race on a global handler.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

void imageIoFilter(QLoggingCategory *category)
{
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrncmp(category->categoryName(), "qt.gui.imageio", 14) == 0) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
    }
}

void prepareImageIo()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_previousFilter = QLoggingCategory::installFilter(imageIoFilter);
        QImageReader::setAllocationLimit(kMaxPictureAllocationMiB);
    });
}

bool startsWith(std::span<const std::byte> bytes, std::initializer_list<unsigned> magic)
{
    if (bytes.size() < magic.size())
        return false;
    std::size_t i = 0;
    for (unsigned m : magic)
        if (std::to_integer<unsigned>(bytes[i++]) != m)
            return false;
    return true;
}

// The format the bytes say they are, when they say one.
PictureFormat sniff(std::span<const std::byte> bytes)
{
    if (startsWith(bytes, {0xFF, 0xD8, 0xFF}))
        return PictureFormat::Jpeg;
    if (startsWith(bytes, {'B', 'M'}))
        return PictureFormat::Bmp;
    if (startsWith(bytes, {1, 0, 0, 0}) && bytes.size() >= 44 && std::to_integer<unsigned>(bytes[40]) == ' ' &&
        std::to_integer<unsigned>(bytes[41]) == 'E' && std::to_integer<unsigned>(bytes[42]) == 'M' &&
        std::to_integer<unsigned>(bytes[43]) == 'F')
        return PictureFormat::Emf;
    if (startsWith(bytes, {0xD7, 0xCD, 0xC6, 0x9A}) || startsWith(bytes, {1, 0, 9, 0}) ||
        startsWith(bytes, {2, 0, 9, 0}))
        return PictureFormat::Wmf;
    return PictureFormat::Unknown;
}

struct BmpHeader
{
    std::uint64_t width = 0;
    std::uint64_t height = 0; // rows, whichever way they run
    bool topDown = false;     // a negative height: the first row stored is the top one
    std::uint64_t bitCount = 0;
    std::uint64_t compression = 0;
};

// The header's sizes, checked against the bytes before Qt allocates the image: a BMP whose
// header promises more pixels than its bytes can hold, or more than the budget, is refused, so
// a few dozen bytes cannot make the decoder fill hundreds of megabytes.
Result<BmpHeader> checkBmp(std::span<const std::byte> bytes)
{
    if (bytes.size() < 14 + 16)
        return makeError(MediaError::Damaged, "bitmap header cut off");
    const std::uint32_t offBits = le32At(bytes, 10);
    const std::uint32_t headerSize = le32At(bytes, 14);
    BmpHeader h;
    if (headerSize == 12) {
        h.width = le32At(bytes, 18) & 0xFFFF;
        h.height = le32At(bytes, 18) >> 16;
        h.bitCount = le32At(bytes, 22) >> 16;
    } else {
        if (bytes.size() < 14 + 20)
            return makeError(MediaError::Damaged, "bitmap header cut off");
        const auto width = static_cast<std::int64_t>(static_cast<std::int32_t>(le32At(bytes, 18)));
        const auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(le32At(bytes, 22)));
        h.width = static_cast<std::uint64_t>(std::abs(width));
        h.height = static_cast<std::uint64_t>(std::abs(height));
        h.topDown = height < 0;
        h.bitCount = le32At(bytes, 26) >> 16;
        h.compression = le32At(bytes, 30);
    }
    const std::uint64_t available = offBits < bytes.size() ? bytes.size() - offBits : 0;
    if (h.compression == 0 || h.compression == 3) {
        const std::uint64_t stride = (h.width * h.bitCount + 31) / 32 * 4;
        if (h.height > 0 && stride > 0 && stride * (h.height - 1) + (h.width * h.bitCount + 7) / 8 > available)
            return makeError(MediaError::Damaged, "bitmap bits cut off");
    } else if (h.compression == 1 || h.compression == 2) {
        // run-length coded: two bytes draw at most 255 pixels
        if (h.width * h.height > available * 128)
            return makeError(MediaError::Damaged, "bitmap runs cut off");
        if (h.topDown)
            return makeError(MediaError::Damaged, "run-length bitmap stored top-down");
    }
    if (h.width * h.height > kMaxPicturePixels)
        return makeError(MediaError::TooLarge, "bitmap of " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                                                   " pixels is over the budget of " +
                                                   std::to_string(kMaxPicturePixels) + " pixels");
    return h;
}

Result<Picture> loadJpeg(std::span<const std::byte> bytes, const ShownSizeFor &shownSize,
                         const std::atomic<bool> *cancel, const PictureSink &firstPass)
{
    std::function<void(QSize, QImage)> onFirstPass;
    if (firstPass)
        onFirstPass = [&firstPass](QSize natural, QImage image) {
            Picture rough;
            rough.natural = natural;
            rough.image = std::move(image);
            firstPass(std::move(rough));
        };
    auto decoded = decodeJpeg(bytes, shownSize, cancel, {}, onFirstPass ? &onFirstPass : nullptr);
    if (!decoded)
        return decoded.error();
    Picture picture;
    picture.natural = decoded->natural;
    picture.image = std::move(decoded->image);
    return picture;
}

Result<Picture> loadBmp(std::span<const std::byte> bytes, const ShownSizeFor &shownSize,
                        const std::atomic<bool> *cancel, const std::function<void(std::size_t)> &consumed)
{
    if (bmpReaderTakes(bytes)) {
        BmpLimits limits;
        limits.maxOutputPixels = kMaxPicturePixels;
        auto decoded = decodeBmp(bytes, shownSize, cancel, consumed, limits);
        if (!decoded)
            return decoded.error();
        Picture picture;
        picture.natural = decoded->natural;
        picture.image = std::move(decoded->image);
        return picture;
    }
    // Run-length coded and other rare kinds: Qt's reader, within the pixel budget.
    prepareImageIo();
    auto header = checkBmp(bytes);
    if (!header)
        return header.error();
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (header->topDown) {
        // Qt's reader takes a negative height for a damaged header: it reads the rows as a
        // bottom-up bitmap of the same size, and the image is turned upright afterwards.
        data = QByteArray(data.constData(), data.size());
        const auto rows = static_cast<std::uint32_t>(header->height);
        for (int i = 0; i < 4; ++i)
            data[22 + i] = static_cast<char>((rows >> (8 * i)) & 0xFF);
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return makeError(MediaError::Unreadable, "picture buffer could not be opened");
    QImageReader reader(&buffer, QByteArrayLiteral("bmp"));
    reader.setAutoTransform(false);
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty())
        return makeError(reader.error() == QImageReader::UnsupportedFormatError ? MediaError::BadFormat
                                                                                : MediaError::Damaged,
                         "picture header unreadable: " + reader.errorString().toStdString());
    if (shownSize) {
        const QSize shown = shownSize(natural);
        if (!shown.isEmpty() && (shown.width() < natural.width() || shown.height() < natural.height()))
            reader.setScaledSize(shown.boundedTo(natural));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        const QString why = reader.errorString();
        const bool over = why.contains(QLatin1String("allocation limit"), Qt::CaseInsensitive) ||
                          why.contains(QLatin1String("too large"), Qt::CaseInsensitive);
        return makeError(over ? MediaError::TooLarge : MediaError::Damaged,
                         "picture could not be decoded: " + why.toStdString());
    }
    if (header->topDown) {
        // a vertical flip gives the same rows whether it comes before or after the scaling
        image.mirror(false, true);
    }
    Picture picture;
    picture.natural = natural;
    picture.image = std::move(image);
    return picture;
}

} // namespace

PictureFormat pictureFormatOf(std::string_view fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return PictureFormat::Unknown;
    std::string ext(fileName.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "bmp")
        return PictureFormat::Bmp;
    if (ext == "jpg" || ext == "jpeg")
        return PictureFormat::Jpeg;
    if (ext == "wmf")
        return PictureFormat::Wmf;
    if (ext == "emf")
        return PictureFormat::Emf;
    return PictureFormat::Unknown;
}

void Picture::draw(QPainter &painter, const QRectF &target) const
{
    if (vector)
        vector->render(painter, target);
    else if (!image.isNull())
        painter.drawImage(target, image);
}

namespace {

Result<Picture> loadFrom(std::span<const std::byte> bytes, PictureFormat format, const ShownSizeFor &shownSize,
                         const std::atomic<bool> *cancel, const PictureSink &firstPass,
                         const std::function<void(std::size_t)> &consumed)
{
    if (bytes.size() > kMaxPictureFileBytes)
        return makeError(MediaError::TooLarge, "picture over " + std::to_string(kMaxPictureFileBytes) + " bytes");
    if (format == PictureFormat::Unknown)
        return makeError(MediaError::BadFormat, "not a picture extension");
    // Packages made by hand sometimes name a JPEG ".bmp": the bytes decide when they are clear.
    const PictureFormat actual = sniff(bytes);
    if (actual != PictureFormat::Unknown)
        format = actual;
    switch (format) {
    case PictureFormat::Bmp:
        return loadBmp(bytes, shownSize, cancel, consumed);
    case PictureFormat::Jpeg:
        return loadJpeg(bytes, shownSize, cancel, firstPass);
    case PictureFormat::Wmf:
    case PictureFormat::Emf: {
        QElapsedTimer clock;
        clock.start();
        auto metafile = format == PictureFormat::Emf ? Metafile::fromEmf(bytes) : Metafile::fromWmf(bytes);
        if (!metafile)
            return metafile.error();
        Picture picture;
        picture.natural = metafile->naturalSize();
        // Asked for a shown size, the metafile is drawn here (on the loading thread), so that
        // views only show an image.
        if (shownSize) {
            const QSize shown = shownSize(picture.natural);
            // Reading and drawing together keep within the time budget of one drawing.
            RenderBudget budget;
            budget.milliseconds = std::max<qint64>(0, budget.milliseconds - clock.elapsed());
            picture.image =
                metafile->toImage(Metafile::imageSizeFor(shown.isEmpty() ? picture.natural : shown), budget);
        }
        picture.vector = std::move(*metafile);
        return picture;
    }
    case PictureFormat::Unknown:
        break;
    }
    return makeError(MediaError::BadFormat, "not a picture");
}

// A file mapped for reading; the readers see its bytes where they lie, with no copy of their own.
// The file is one the program extracted into its private temporary folder, so nobody shortens it
// while it is mapped.
class MappedFile
{
public:
    ~MappedFile()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    bool map(int fd, std::size_t size)
    {
        if (size == 0)
            return true;
        void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED)
            return false;
        m_data = p;
        m_size = size;
        ::madvise(m_data, m_size, MADV_SEQUENTIAL);
        return true;
    }
    std::span<const std::byte> bytes() const { return {static_cast<const std::byte *>(m_data), m_size}; }
    // Pages before offset are not read again: they leave the process (the page cache keeps them).
    void release(std::size_t offset)
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t upto = std::min(offset, m_size) / page * page;
        if (m_data && upto > m_released) {
            ::madvise(static_cast<char *>(m_data) + m_released, upto - m_released, MADV_DONTNEED);
            m_released = upto;
        }
    }

private:
    void *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_released = 0;
};

} // namespace

Result<Picture> loadPictureBytes(std::span<const std::byte> bytes, PictureFormat format, const ShownSizeFor &shownSize,
                                 const std::atomic<bool> *cancel, const PictureSink &firstPass)
{
    return loadFrom(bytes, format, shownSize, cancel, firstPass, {});
}

Result<Picture> loadPicture(const std::string &path, const ShownSizeFor &shownSize, const std::atomic<bool> *cancel,
                            const PictureSink &firstPass)
{
    const PictureFormat format = pictureFormatOf(path);
    if (format == PictureFormat::Unknown)
        return makeError(MediaError::BadFormat, "not a picture extension: " + path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return makeError(MediaError::Unreadable, "cannot open " + path + ": " + std::strerror(errno));
    const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *f) {
        ::close(*f);
        delete f;
    });
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return makeError(MediaError::Unreadable, "cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return makeError(MediaError::Unreadable, "not a regular file: " + path);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxPictureFileBytes)
        return makeError(MediaError::TooLarge,
                         "picture over " + std::to_string(kMaxPictureFileBytes) + " bytes: " + path);
    MappedFile file;
    if (!file.map(fd, static_cast<std::size_t>(st.st_size)))
        return makeError(MediaError::Unreadable, "cannot read " + path + ": " + std::strerror(errno));
    if (cancel && cancel->load())
        return makeError(SystemError::Cancelled, "picture loading cancelled");
    return loadFrom(file.bytes(), format, shownSize, cancel, firstPass,
                    [&file](std::size_t offset) { file.release(offset); });
}

} // namespace quizrun
