#include "present/jpeg_decoder.h"

#include <array>
#include <csetjmp>
#include <optional>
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

// A progressive file's layout at the marker level: the stretches of bytes between scans, and
// each AC scan with its component. Decoded at 1/8 of its size, a component of full resolution
// (luma, as a rule) is turned into pixels from the DC coefficient of each block alone, so its AC
// scans can be left out unread; a subsampled component is still scaled by a larger inverse DCT
// that reads some of its AC coefficients, so its scans are kept.
struct Segment
{
    std::size_t begin = 0;
    std::size_t end = 0;
    int acComponent = -1; // the component id of an AC scan (they have one each); -1 otherwise
};

struct ScanLayout
{
    bool progressive = false;
    int scans = 0;
    std::vector<Segment> segments; // filled for a progressive file whose markers could be walked
};

// Walks the markers up to the end of the image. A file the walk cannot follow gets no segments
// and is decoded as it is (libjpeg reports what is wrong with it).
ScanLayout walkMarkers(std::span<const std::byte> bytes)
{
    ScanLayout layout;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::vector<Segment> segments;
    std::size_t kept = 0; // start of the stretch not yet closed
    std::size_t pos = 2;
    while (pos + 1 < n) {
        if (b[pos] != 0xFF)
            return layout;
        const unsigned marker = b[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > n)
            return layout;
        const std::size_t length = std::size_t{b[pos + 2]} << 8 | b[pos + 3];
        const std::size_t next = pos + 2 + length;
        if (length < 2 || next > n)
            return layout;
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE)
            layout.progressive = true;
        else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
                 !layout.progressive)
            return layout; // sequential: nothing to leave out
        if (marker != 0xDA) {
            pos = next;
            continue;
        }
        ++layout.scans;
        const unsigned components = length >= 3 ? b[pos + 4] : 0;
        if (length < 6 + 2 * components)
            return layout;
        const unsigned spectralStart = b[pos + 5 + 2 * components];
        // the entropy-coded data ends at the first marker other than a stuffed zero or a restart
        std::size_t end = next;
        for (;;) {
            const void *ff = std::memchr(b + end, 0xFF, n - end);
            if (!ff) {
                end = n;
                break;
            }
            end = static_cast<std::size_t>(static_cast<const unsigned char *>(ff) - b);
            if (end + 1 >= n) {
                end = n;
                break;
            }
            const unsigned following = b[end + 1];
            if (following == 0x00 || (following >= 0xD0 && following <= 0xD7)) {
                end += 2;
                continue;
            }
            if (following == 0xFF) {
                ++end;
                continue;
            }
            break;
        }
        if (spectralStart != 0 && components == 1) {
            if (pos > kept)
                segments.push_back({kept, pos, -1});
            segments.push_back({pos, end, b[pos + 5]});
            kept = end;
        }
        pos = end;
    }
    segments.push_back({kept, n, -1});
    if (layout.progressive)
        layout.segments = std::move(segments);
    return layout;
}

// libjpeg's input over the segments, the AC scans of the components marked in skipAc left out
// (marked after the header: the first scan of a progressive file is a DC scan, so no AC scan is
// read before).
struct SegmentSource
{
    jpeg_source_mgr pub{};
    const JOCTET *base = nullptr;
    const std::vector<Segment> *segments = nullptr;
    std::size_t next = 0;
    std::array<bool, 256> skipAc{};
};

void segmentInit(j_decompress_ptr) {}
void segmentTerm(j_decompress_ptr) {}

boolean segmentFill(j_decompress_ptr cinfo)
{
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    auto *src = reinterpret_cast<SegmentSource *>(cinfo->src);
    while (src->next < src->segments->size()) {
        const Segment &s = (*src->segments)[src->next++];
        if ((s.acComponent >= 0 && src->skipAc[static_cast<std::size_t>(s.acComponent)]) || s.end == s.begin)
            continue;
        src->pub.next_input_byte = src->base + s.begin;
        src->pub.bytes_in_buffer = s.end - s.begin;
        return TRUE;
    }
    // as libjpeg's own memory source does at the end of the bytes: a warning and an end marker
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kEnd;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void segmentSkip(j_decompress_ptr cinfo, long count)
{
    auto *src = reinterpret_cast<SegmentSource *>(cinfo->src);
    while (count > 0) {
        if (static_cast<std::size_t>(count) <= src->pub.bytes_in_buffer) {
            src->pub.next_input_byte += count;
            src->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
            return;
        }
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        segmentFill(cinfo);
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
    SegmentSource segments;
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

namespace {

QSize resolveShown(QSize natural, const std::function<QSize(QSize)> &shownSize)
{
    QSize shown = shownSize ? shownSize(natural) : QSize();
    if (shown.isEmpty() || shown.width() > natural.width() || shown.height() > natural.height())
        shown = shown.isEmpty() ? natural : shown.boundedTo(natural);
    return shown;
}

// One decode. dcOnly: at 1/8 from the DC scans alone (the layout must have segments).
Result<JpegImage> decodeFrame(std::span<const std::byte> bytes, const ScanLayout &layout,
                              const std::function<QSize(QSize)> &shownSize, const std::atomic<bool> *cancel,
                              const JpegLimits &limits, Clock::time_point deadline, bool dcOnly,
                              bool *timedOut = nullptr)
{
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
    d.guard.deadline = deadline;
    d.guard.progress.progress_monitor = progressMonitor;
    if (setjmp(d.guard.jump)) {
        switch (d.guard.stop) {
        case Guard::Cancelled:
            return makeError(SystemError::Cancelled, "picture decoding cancelled");
        case Guard::Scans:
            return makeError(MediaError::TooLarge,
                             "JPEG has more than " + std::to_string(limits.maxScans) + " scans");
        case Guard::Time:
            if (timedOut)
                *timedOut = true;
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
    if (layout.segments.empty()) {
        jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char *>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
    } else {
        d.segments.base = reinterpret_cast<const JOCTET *>(bytes.data());
        d.segments.segments = &layout.segments;
        d.segments.pub.init_source = segmentInit;
        d.segments.pub.fill_input_buffer = segmentFill;
        d.segments.pub.skip_input_data = segmentSkip;
        d.segments.pub.resync_to_restart = jpeg_resync_to_restart;
        d.segments.pub.term_source = segmentTerm;
        d.cinfo.src = &d.segments.pub;
    }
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
    shown = resolveShown(natural, shownSize);
    scale = chooseScale(natural, shown, limits.maxOutputPixels);
    if (scale == 0)
        return makeError(MediaError::TooLarge, "JPEG of " + sizeText(natural) + " is too large to show");
    const bool skipping = !layout.segments.empty() && (scale == 1 || dcOnly);
    if (skipping) {
        scale = 1;
        d.cinfo.do_block_smoothing = FALSE;
    }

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
    if (skipping) {
        // A component turned into pixels one per block: its AC scans are not read at all.
        for (int i = 0; i < d.cinfo.num_components; ++i)
            if (d.cinfo.comp_info[i].DCT_scaled_size == 1)
                d.segments.skipAc[static_cast<std::size_t>(d.cinfo.comp_info[i].component_id & 0xFF)] = true;
    }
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

} // namespace

Result<JpegImage> decodeJpeg(std::span<const std::byte> bytes, const std::function<QSize(QSize)> &shownSize,
                             const std::atomic<bool> *cancel, const JpegLimits &limits,
                             const std::function<void(QSize, QImage)> *firstPass)
{
    if (bytes.size() < 3 || std::to_integer<unsigned>(bytes[0]) != 0xFF || std::to_integer<unsigned>(bytes[1]) != 0xD8)
        return makeError(MediaError::BadFormat, "not a JPEG file");
    const auto deadline = Clock::now() + limits.maxTime;
    const ScanLayout layout = walkMarkers(bytes);
    if (layout.scans > limits.maxScans)
        return makeError(MediaError::TooLarge, "JPEG has more than " + std::to_string(limits.maxScans) + " scans");
    // A progressive picture shown larger than 1/8 of its size: its DC scans first, as a rough
    // picture at the shown size, while the whole is decoded.
    std::optional<JpegImage> shownFirst;
    if (firstPass && *firstPass && !layout.segments.empty()) {
        const QSize natural = jpegFrameSize(bytes);
        if (!natural.isEmpty() && chooseScale(natural, resolveShown(natural, shownSize), limits.maxOutputPixels) > 1) {
            auto rough = decodeFrame(bytes, layout, shownSize, cancel, limits, deadline, true);
            if (rough) {
                shownFirst = *rough;
                (*firstPass)(natural, std::move(rough->image));
            } else if (rough.error().is(SystemError::Cancelled)) {
                return rough.error();
            }
        }
    }
    bool timedOut = false;
    auto whole = decodeFrame(bytes, layout, shownSize, cancel, limits, deadline, false, &timedOut);
    // Out of time (a busy machine) after the rough picture was shown: it stays, rather than a note.
    if (!whole && timedOut && shownFirst)
        return *shownFirst;
    return whole;
}

} // namespace quizrun
