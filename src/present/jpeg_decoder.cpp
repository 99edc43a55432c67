#include "present/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace quizrun {

namespace {

using Clock = std::chrono::steady_clock;

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// setjmp point of decodeJpeg (no C++ frame lies between the two, so nothing is skipped).
// Warnings on damaged data (premature end, extraneous bytes) are counted, not printed.
struct Guard
{
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    // why the progress monitor stopped the decode; 0 when libjpeg itself failed
    enum Stop { None, Cancelled, Scans, Time } stop = None;
    const std::atomic<bool> *cancel = nullptr;
    Clock::time_point deadline{};
    int maxScans = 0;
};

Guard *guardOf(j_common_ptr cinfo)
{
    // errors is the first member, and cinfo->err points to it
    return reinterpret_cast<Guard *>(cinfo->err);
}

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    Guard *g = guardOf(cinfo);
    (*cinfo->err->format_message)(cinfo, g->message);
    std::longjmp(g->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

// Called on every row of every scan while libjpeg reads the input, and on every output row.
void progressMonitor(j_common_ptr cinfo)
{
    Guard *g = guardOf(cinfo);
    if (g->cancel && g->cancel->load(std::memory_order_relaxed))
        g->stop = Guard::Cancelled;
    else if (!cinfo->is_decompressor)
        return;
    else if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > g->maxScans)
        g->stop = Guard::Scans;
    else if (Clock::now() > g->deadline)
        g->stop = Guard::Time;
    if (g->stop != Guard::None)
        std::longjmp(g->jump, 1);
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// The coefficients of the whole frame: what libjpeg keeps for a progressive or multi-scan file
// (one 8x8 block of 16-bit values per block of every component, padded to whole MCUs).
std::uint64_t coefficientBytes(const jpeg_decompress_struct &c)
{
    int maxH = 1, maxV = 1;
    for (int i = 0; i < c.num_components; ++i) {
        maxH = std::max(maxH, c.comp_info[i].h_samp_factor);
        maxV = std::max(maxV, c.comp_info[i].v_samp_factor);
    }
    std::uint64_t total = 0;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info &comp = c.comp_info[i];
        const std::uint64_t w = ceilDiv(ceilDiv(std::uint64_t{c.image_width} * comp.h_samp_factor, maxH), 8);
        const std::uint64_t h = ceilDiv(ceilDiv(std::uint64_t{c.image_height} * comp.v_samp_factor, maxV), 8);
        const std::uint64_t wPad = ceilDiv(w, comp.h_samp_factor) * comp.h_samp_factor;
        const std::uint64_t hPad = ceilDiv(h, comp.v_samp_factor) * comp.v_samp_factor;
        total += wPad * hPad * 64 * sizeof(JCOEF);
    }
    return total;
}

std::string sizeText(QSize s)
{
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

// Smallest M of M/8 whose output still covers `shown`, then smaller while the output is over
// maxPixels; 0 when even 1/8 is over it.
unsigned chooseScale(QSize natural, QSize shown, std::size_t maxPixels)
{
    auto outW = [&](unsigned m) { return ceilDiv(std::uint64_t(natural.width()) * m, 8); };
    auto outH = [&](unsigned m) { return ceilDiv(std::uint64_t(natural.height()) * m, 8); };
    unsigned m = 8;
    if (!shown.isEmpty())
        while (m > 1 && outW(m - 1) >= std::uint64_t(shown.width()) && outH(m - 1) >= std::uint64_t(shown.height()))
            --m;
    while (m >= 1 && outW(m) * outH(m) > maxPixels)
        --m;
    return m;
}

// Converts one libjpeg row into the image's row.
void cmykRow(const JSAMPLE *in, QRgb *out, JDIMENSION width, bool adobeInverted)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

struct Decoder
{
    jpeg_decompress_struct cinfo{};
    Guard guard;
    bool created = false;
    // Made while libjpeg may still jump back: they live here, so the jump skips no destructor.
    QImage image;
    std::vector<JSAMPLE> cmyk;
    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

} // namespace

QSize jpegFrameSize(std::span<const std::byte> bytes)
{
    Decoder d;
    d.cinfo.err = jpeg_std_error(&d.guard.errors);
    d.guard.errors.error_exit = errorExit;
    d.guard.errors.emit_message = emitMessage;
    if (setjmp(d.guard.jump))
        return {};
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK)
        return {};
    return QSize(static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height));
}

Result<JpegImage> decodeJpeg(std::span<const std::byte> bytes, const std::function<QSize(QSize)> &shownSize,
                             const std::atomic<bool> *cancel, const JpegLimits &limits)
{
    if (bytes.size() < 3 || std::to_integer<unsigned>(bytes[0]) != 0xFF || std::to_integer<unsigned>(bytes[1]) != 0xD8)
        return makeError(MediaError::BadFormat, "not a JPEG file");
    // Everything the jump may skip back over lives in d or before setjmp; results are set after.
    Decoder d;
    JpegImage result;
    QSize natural;
    QSize shown;
    unsigned scale = 8;
    d.cinfo.err = jpeg_std_error(&d.guard.errors);
    d.guard.errors.error_exit = errorExit;
    d.guard.errors.emit_message = emitMessage;
    d.guard.cancel = cancel;
    d.guard.maxScans = limits.maxScans;
    d.guard.deadline = Clock::now() + limits.maxTime;
    d.guard.progress.progress_monitor = progressMonitor;
    if (setjmp(d.guard.jump)) {
        switch (d.guard.stop) {
        case Guard::Cancelled:
            return makeError(SystemError::Cancelled, "picture decoding cancelled");
        case Guard::Scans:
            return makeError(MediaError::TooLarge,
                             "JPEG has more than " + std::to_string(limits.maxScans) + " scans");
        case Guard::Time:
            return makeError(MediaError::TooLarge,
                             "JPEG decoding took longer than " + std::to_string(limits.maxTime.count()) + " ms");
        case Guard::None:
            break;
        }
        const bool memory = d.cinfo.err->msg_code == JERR_NO_BACKING_STORE || d.cinfo.err->msg_code == JERR_OUT_OF_MEMORY;
        return makeError(memory ? MediaError::TooLarge : MediaError::Damaged,
                         std::string("JPEG could not be decoded: ") + d.guard.message);
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.progress = &d.guard.progress;
    d.cinfo.mem->max_memory_to_use = static_cast<long>(limits.maxDecoderBytes);
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.cinfo, TRUE);

    natural = QSize(static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height));
    if (natural.isEmpty())
        return makeError(MediaError::Damaged, "JPEG frame of size 0");
    // A progressive file keeps the coefficients of the whole frame while it is read; so may a
    // sequential one whose components come in separate scans.
    const std::uint64_t coefficients = coefficientBytes(d.cinfo);
    if (d.cinfo.progressive_mode && coefficients > limits.maxDecoderBytes)
        return makeError(MediaError::TooLarge, "progressive JPEG of " + sizeText(natural) + " needs " +
                                                   std::to_string(coefficients >> 20) + " MiB for its coefficients");
    shown = shownSize ? shownSize(natural) : QSize();
    if (shown.isEmpty() || shown.width() > natural.width() || shown.height() > natural.height())
        shown = shown.isEmpty() ? natural : shown.boundedTo(natural);
    scale = chooseScale(natural, shown, limits.maxOutputPixels);
    if (scale == 0)
        return makeError(MediaError::TooLarge, "JPEG of " + sizeText(natural) + " is too large to show");

    d.cinfo.scale_num = scale;
    d.cinfo.scale_denom = 8;
    d.cinfo.dct_method = JDCT_ISLOW;
    QImage::Format format = QImage::Format_RGB32;
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        d.cinfo.out_color_space = JCS_EXT_BGRX; // QImage::Format_RGB32's bytes on little and big endian alike
        if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            d.cinfo.out_color_space = JCS_EXT_XRGB;
        break;
    }
    jpeg_calc_output_dimensions(&d.cinfo);
    const QSize out(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height));
    if (out.isEmpty())
        return makeError(MediaError::Damaged, "JPEG output of size 0");

    jpeg_start_decompress(&d.cinfo); // reads every scan of a progressive file, under the monitor
    d.image = QImage(out, format);
    if (d.image.isNull())
        return makeError(MediaError::TooLarge, "no memory for a picture of " + sizeText(out));
    if (d.cinfo.out_color_space == JCS_CMYK)
        d.cmyk.resize(std::size_t(out.width()) * 4);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const int y = static_cast<int>(d.cinfo.output_scanline);
        JSAMPROW row = d.cmyk.empty() ? d.image.scanLine(y) : d.cmyk.data();
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
            break;
        if (!d.cmyk.empty())
            cmykRow(d.cmyk.data(), reinterpret_cast<QRgb *>(d.image.scanLine(y)), d.cinfo.output_width,
                    d.cinfo.saw_Adobe_marker);
    }
    // What follows the last row (markers, trailing bytes) does not matter to the picture.
    jpeg_abort_decompress(&d.cinfo);
    QImage image = std::move(d.image);

    if (out != shown)
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return makeError(MediaError::TooLarge, "no memory for a picture of " + sizeText(shown));
    result.natural = natural;
    result.image = std::move(image);
    return result;
}

} // namespace quizrun
