// WAV kinds of old packages decoded to 16-bit PCM: each kind written by the test from one signal
// (an odd number of samples, where the old player played nothing for 8-bit, µ-law and A-law),
// then decoded and compared with it; hand-made ADPCM blocks pin the order of the nibbles; the
// header cases that are refused or clamped.

#include "present/wav_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quizrun;

namespace {

void put16(std::string &out, int v)
{
    // Low byte first, as RIFF stores its numbers.
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The fields of a fmt chunk; tag is the format code, as in the rows below: 1 for PCM, 3 for float,
// 6 for A-law, 7 for mu-law, 0x11 for IMA, 2 for MS ADPCM.
struct Fmt
{
    // blockAlign is the bytes per frame for PCM and the bytes per block for ADPCM.
    int tag, channels, rate, bits, blockAlign;
    std::string extra; // after cbSize
    // When set, 0xFFFE is written as the tag and the real tag moves into the extension.
    bool extensible;
    Fmt(int t, int c, int r, int b, int a, std::string e = {}, bool x = false)
        : tag(t), channels(c), rate(r), bits(b), blockAlign(a), extra(std::move(e)), extensible(x)
    {
    }
};

// dataSize UINT32_MAX writes the true size; any other value is written as given, which lets a row
// lie about the size. The optional chunks in `more` are placed between fmt and data.
std::string wav(const Fmt &f, const std::string &data, std::uint32_t dataSize = UINT32_MAX, const std::string &more = {})
{
    std::string fmt;
    put16(fmt, f.extensible ? 0xFFFE : f.tag);
    put16(fmt, f.channels);
    put32(fmt, static_cast<std::uint32_t>(f.rate));
    // The byte rate is written as rate times blockAlign.
    put32(fmt, static_cast<std::uint32_t>(f.rate * f.blockAlign));
    put16(fmt, f.blockAlign);
    put16(fmt, f.bits);
    if (f.extensible) {
        // cbSize 22: 2 bytes of valid bits, a 4-byte channel mask and 16 bytes made of the 2-byte
        // tag and the fixed 14 bytes that follow it.
        put16(fmt, 22);
        put16(fmt, f.bits);
        put32(fmt, 0);
        put16(fmt, f.tag);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    } else if (!f.extra.empty()) {
        // Without extra bytes no cbSize is written at all, so a plain fmt chunk stays 16 bytes.
        put16(fmt, static_cast<int>(f.extra.size()));
        fmt += f.extra;
    }
    std::string body = "WAVEfmt ";
    put32(body, static_cast<std::uint32_t>(fmt.size()));
    body += fmt + more + "data";
    put32(body, dataSize == UINT32_MAX ? static_cast<std::uint32_t>(data.size()) : dataSize);
    body += data;
    // The pad byte is counted in the RIFF size but not in the data chunk's size.
    if (data.size() % 2)
        body.push_back('\0'); // the pad byte of an odd chunk
    std::string out = "RIFF";
    // The RIFF size covers everything after its own 8-byte header.
    put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

// The signal: a 440 Hz sine with a slow sweep in loudness, `frames` frames, channel c shifted.
std::vector<std::int16_t> signal(int frames, int channels)
{
    // Samples are interleaved, with a frame's channels adjacent. The amplitude rises from 4000 to
    // just under 24000, and channel c is phase-shifted by c radians so that channels differ. The
    // phase always uses 22050, whatever rate the file states.
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back(static_cast<std::int16_t>(std::lround((4000 + 20000.0 * i / frames) *
                                                              std::sin(2 * M_PI * 440 * i / 22050.0 + c))));
    return s;
}

unsigned char muLaw(int s)
{
    // Worked example for s = 0: m = 0x84 = 132, whose top bit is bit 7, so the loop ends with
    // segment 0. The mantissa is (132 >> 3) & 15 = 0, and the inverted byte is 0xFF.
    const int sign = s < 0 ? 0x80 : 0;
    int m = std::min(std::abs(s), 32635) + 0x84;
    int segment = 7;
    for (int mask = 0x4000; (m & mask) == 0 && segment > 0; mask >>= 1)
        --segment;
    const int mantissa = (m >> (segment + 3)) & 0x0F;
    return static_cast<unsigned char>(~(sign | segment << 4 | mantissa));
}

unsigned char aLaw(int s)
{
    // The sign bit is set for non-negative values. Negative s uses -s - 1, so -32768 fits in
    // 32767. For s = 0 the byte is 0x80 ^ 0x55 = 0xD5.
    const int sign = s >= 0 ? 0x80 : 0;
    int m = std::min(s >= 0 ? s : -s - 1, 32767) >> 3;
    int segment = 0;
    // The segment grows by one per doubling above 32 of the value shifted to 12 bits, up to 7.
    while (segment < 7 && m >= (32 << segment))
        ++segment;
    const int mantissa = segment == 0 ? (m >> 1) & 0x0F : (m >> segment) & 0x0F;
    return static_cast<unsigned char>((sign | segment << 4 | mantissa) ^ 0x55);
}

// The 89 IMA step sizes, from 7 to 32767.
constexpr int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                            25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                            88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                            307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                            1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                            3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                            12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Step-index moves by the nibble's three magnitude bits: 0–3 step down one, and 4–7 step up 2, 4,
// 6 or 8.
constexpr int kIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The IMA quantiser of the standard: each nibble chosen from the difference, the decoder's
// state tracked as the encoder goes.
struct ImaEncoder
{
    // These mirror the decoder's state, so each nibble is chosen against what the decoder will
    // have predicted.
    int predictor = 0, index = 0;
    // Worked example from predictor 0 and index 0, encoding 11: step 7 gives bit 4 (diff 4, delta
    // 0 + 7), then bit 2 (4 >= 3, diff 1, delta 10), then bit 1 (1 >= 1, delta 11). The nibble is
    // 7, the predictor becomes 11 and the index 8.
    unsigned encode(int sample)
    {
        const int step = kSteps[index];
        int diff = sample - predictor;
        unsigned nibble = 0;
        if (diff < 0)
            nibble = 8, diff = -diff;
        // The delta starts at step / 8 and gains each chosen fraction of the step, as the decoder
        // rebuilds it, so encoder and decoder stay in step.
        int delta = step >> 3;
        if (diff >= step)
            nibble |= 4, diff -= step, delta += step;
        if (diff >= step >> 1)
            nibble |= 2, diff -= step >> 1, delta += step >> 1;
        if (diff >= step >> 2)
            nibble |= 1, delta += step >> 2;
        predictor = std::clamp(nibble & 8 ? predictor - delta : predictor + delta, -32768, 32767);
        index = std::clamp(index + kIndex[nibble & 7], 0, 88);
        return nibble;
    }
};

// IMA blocks of blockAlign bytes; the last block holds what is left (whole groups of 8).
std::string imaData(const std::vector<std::int16_t> &s, int ch, int blockAlign)
{
    // The 4 header bytes per channel carry one sample, and each further byte carries two samples
    // for one channel. Mono with 256 bytes gives 252 * 2 + 1 = 505 frames; stereo with 512 gives
    // 504 * 2 / 2 + 1 = 505.
    const int perBlock = (blockAlign - 4 * ch) * 2 / ch + 1;
    const int frames = static_cast<int>(s.size()) / ch;
    std::string out;
    for (int start = 0; start < frames; start += perBlock) {
        // Each block starts a fresh encoder: the header holds the true sample, so it decodes
        // exactly, and two zero bytes give step index 0 and a reserved byte.
        std::vector<ImaEncoder> enc(static_cast<std::size_t>(ch));
        for (int c = 0; c < ch; ++c) {
            enc[c].predictor = s[std::size_t(start * ch + c)];
            put16(out, enc[c].predictor);
            out.push_back(0);
            out.push_back(0);
        }
        // n is shorter than perBlock only in the last block.
        const int n = std::min(perBlock, frames - start);
        // A group is 8 frames per channel, written as 4 bytes for channel 0, then 4 for channel 1.
        // Groups are added while any frame is left after the header, and frames past the end are
        // encoded as 0, so the last block rounds up to whole groups: n = 97 runs g from 0 to 11.
        for (int g = 0; 1 + g * 8 < n; ++g)
            for (int c = 0; c < ch; ++c)
                for (int b = 0; b < 4; ++b) {
                    unsigned byte = 0;
                    for (int h = 0; h < 2; ++h) {
                        const int f = start + 1 + g * 8 + b * 2 + h;
                        const int v = f < frames ? s[std::size_t(f * ch + c)] : 0;
                        // Shift 0 for the first sample puts it in the low nibble.
                        byte |= enc[c].encode(v) << (4 * h);
                    }
                    out.push_back(static_cast<char>(byte));
                }
    }
    return out;
}

// MS ADPCM with the first predictor (256, 0) and delta 16 at each block start.
std::string msData(const std::vector<std::int16_t> &s, int ch, int blockAlign)
{
    // The standard MS ADPCM adaptation factors, indexed by the 4-bit code and scaled by 256.
    static constexpr int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    // The 7 header bytes per channel carry two samples. Mono with 256 bytes gives 249 * 2 + 2 =
    // 500 frames.
    const int perBlock = (blockAlign - 7 * ch) * 2 / ch + 2;
    const int frames = static_cast<int>(s.size()) / ch;
    std::string out;
    for (int start = 0; start < frames; start += perBlock) {
        const int n = std::min(perBlock, frames - start);
        std::vector<int> delta(static_cast<std::size_t>(ch), 16), s1(static_cast<std::size_t>(ch)), s2(static_cast<std::size_t>(ch));
        // The header is laid out field by field across channels: predictor index 0, then delta 16,
        // then the block's second frame, then its first. The decoder therefore sees the newer
        // sample first.
        for (int c = 0; c < ch; ++c)
            out.push_back(0);
        for (int c = 0; c < ch; ++c)
            put16(out, 16);
        for (int c = 0; c < ch; ++c)
            put16(out, s1[c] = s[std::size_t((start + 1) * ch + c)]);
        for (int c = 0; c < ch; ++c)
            put16(out, s2[c] = s[std::size_t(start * ch + c)]);
        unsigned byte = 0;
        int count = 0;
        for (int f = start + 2; f < start + n; ++f)
            for (int c = 0; c < ch; ++c) {
                // With the coefficient pair (256, 0) the prediction is just the previous sample,
                // so no coefficient arithmetic is needed.
                const int predicted = s1[c];
                // The step is the rounded difference over delta, clamped to the signed 4-bit range
                // −8…7.
                int q = static_cast<int>(std::lround(double(s[std::size_t(f * ch + c)] - predicted) / delta[c]));
                q = std::clamp(q, -8, 7);
                const int v = std::clamp(predicted + q * delta[c], -32768, 32767);
                s2[c] = s1[c];
                s1[c] = v;
                // Two's-complement low bits: q = -1 becomes 15, which also indexes the adaptation
                // table.
                const unsigned nibble = static_cast<unsigned>(q) & 15u;
                // The delta never drops below 16. For example, adapt[1] = 230 on delta 16 gives
                // 14, which is raised to 16.
                delta[c] = std::max(16, adapt[nibble] * delta[c] / 256);
                // Nibbles fill a byte high first. The count runs across channels, so in stereo one
                // byte holds left then right.
                byte = byte << 4 | nibble;
                if (++count % 2 == 0) {
                    out.push_back(static_cast<char>(byte));
                    byte = 0;
                }
            }
    }
    return out;
}

std::string pcm(const std::vector<std::int16_t> &s, int bytes, bool isFloat = false)
{
    std::string out;
    for (std::int16_t v : s) {
        // Floats are scaled by 32767 and copied in the host's byte order.
        if (isFloat && bytes == 4) {
            const float x = v / 32767.0f;
            out.append(reinterpret_cast<const char *>(&x), 4);
        } else if (isFloat) {
            const double x = v / 32767.0;
            out.append(reinterpret_cast<const char *>(&x), 8);
        } else if (bytes == 1) {
            // 8-bit PCM is unsigned: the top byte of the sample plus 128.
            out.push_back(static_cast<char>((v >> 8) + 128));
        } else {
            // Lower bytes below the 16 that count: noise the decoder must drop.
            for (int i = 0; i < bytes - 2; ++i)
                out.push_back(static_cast<char>(0xA5));
            put16(out, v);
        }
    }
    return out;
}

struct Kind
{
    const char *name;
    int channels;
    int frames;          // frames written
    int expectedFrames;  // frames the file holds (ADPCM: as blocks allow)
    // 0 demands a bit-exact match.
    double tolerance;    // largest error allowed, relative to the loudness of the signal
    std::function<std::string(const std::vector<std::int16_t> &)> write;
};

double rms(const std::vector<std::int16_t> &s, std::size_t n)
{
    double e = 0;
    for (std::size_t i = 0; i < n; ++i)
        e += double(s[i]) * s[i];
    // max(n, 1) keeps an empty range from dividing by zero.
    return std::sqrt(e / double(std::max<std::size_t>(n, 1)));
}

} // namespace

TEST(WavDecoder, EveryKindDecodesWholeAndClose)
{
    const std::vector<Kind> kinds = {
        {"PCM 8-bit mono, odd count", 1, 2205, 2205, 0.02,
         [](auto &s) { return wav({1, 1, 22050, 8, 1}, pcm(s, 1)); }},
        {"PCM 16-bit stereo", 2, 2205, 2205, 0.0, [](auto &s) { return wav({1, 2, 22050, 16, 4}, pcm(s, 2)); }},
        {"PCM 24-bit mono", 1, 2205, 2205, 0.0, [](auto &s) { return wav({1, 1, 22050, 24, 3}, pcm(s, 3)); }},
        {"PCM 32-bit mono", 1, 2205, 2205, 0.0, [](auto &s) { return wav({1, 1, 22050, 32, 4}, pcm(s, 4)); }},
        {"PCM 16-bit in an extensible chunk", 2, 1001, 1001, 0.0,
         [](auto &s) { return wav({1, 2, 22050, 16, 4, {}, true}, pcm(s, 2)); }},
        {"float 32-bit stereo", 2, 2205, 2205, 0.001, [](auto &s) { return wav({3, 2, 22050, 32, 8}, pcm(s, 4, true)); }},
        {"float 64-bit mono", 1, 2205, 2205, 0.001, [](auto &s) { return wav({3, 1, 22050, 64, 8}, pcm(s, 8, true)); }},
        {"mu-law mono, odd count", 1, 2205, 2205, 0.04,
         [](auto &s) {
             std::string d;
             for (auto v : s)
                 d.push_back(static_cast<char>(muLaw(v)));
             return wav({7, 1, 8000, 8, 1}, d);
         }},
        {"A-law mono, odd count", 1, 2205, 2205, 0.04,
         [](auto &s) {
             std::string d;
             for (auto v : s)
                 d.push_back(static_cast<char>(aLaw(v)));
             return wav({6, 1, 8000, 8, 1}, d);
         }},
        // 505 frames a block; three whole blocks and a last one of 1 + 12 * 8 frames.
        {"IMA ADPCM mono, short last block", 1, 505 * 3 + 97, 505 * 3 + 97, 0.12,
         [](auto &s) { return wav({0x11, 1, 22050, 4, 256, std::string("\xF9\x01", 2)}, imaData(s, 1, 256)); }},
        {"IMA ADPCM stereo", 2, 505 * 4, 505 * 4, 0.12,
         [](auto &s) { return wav({0x11, 2, 22050, 4, 512, std::string("\xF9\x01", 2)}, imaData(s, 2, 512)); }},
        // 500 frames a block (7 + 249 bytes); the last block cut to 2 + 2 * 40 frames.
        {"MS ADPCM mono, short last block", 1, 500 * 3 + 82, 500 * 3 + 82, 0.15,
         [](auto &s) { return wav({2, 1, 22050, 4, 256}, msData(s, 1, 256)); }},
        {"MS ADPCM stereo", 2, 500 * 4, 500 * 4, 0.15, [](auto &s) { return wav({2, 2, 22050, 4, 512}, msData(s, 2, 512)); }},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        // The generated signal is also the reference that the decoded samples are compared with,
        // index by index and interleaved.
        const auto s = signal(k.frames, k.channels);
        const std::string bytes = k.write(s);
        WavFormat format;
        // Passing &format also returns the parsed layout that the streaming pass below needs:
        // channels, frames, dataOffset and dataBytes.
        auto decoded = decodeWav(bytes, &format);
        ASSERT_TRUE(decoded) << decoded.error().detail;
        EXPECT_EQ(format.channels, k.channels);
        EXPECT_EQ(format.frames, std::uint64_t(k.expectedFrames));
        ASSERT_EQ(decoded->size(), std::size_t(k.expectedFrames * k.channels));
        // The loudness is measured over exactly the decoded span, so an ADPCM block's zero-padded
        // tail never enters it.
        const double loud = rms(s, decoded->size());
        double worst = 0, errorEnergy = 0;
        for (std::size_t i = 0; i < decoded->size(); ++i) {
            const double e = std::abs(double((*decoded)[i]) - s[i]);
            worst = std::max(worst, e);
            errorEnergy += e * e;
        }
        const double errorRms = std::sqrt(errorEnergy / double(decoded->size()));
        // Exact kinds must match exactly; the companded and ADPCM ones within their noise.
        if (k.tolerance == 0)
            EXPECT_EQ(worst, 0);
        else
            EXPECT_LE(errorRms, k.tolerance * loud) << "error rms " << errorRms << " of " << loud;
        // The decoder streamed in odd pieces gives the same samples as in one go.
        WavDecoder decoder(format);
        std::vector<std::int16_t> streamed;
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.data()) + format.dataOffset;
        std::size_t left = format.dataBytes;
        // Feeding stops at the end of the data chunk or once the decoder reports it is done, so
        // the pad byte and later chunks are never fed. Pieces are sized by bytesFor(37), capped at
        // what is left.
        while (left > 0 && !decoder.atEnd()) {
            const std::size_t n = std::min(decoder.bytesFor(37), left);
            decoder.decode({data, n}, streamed);
            data += n;
            left -= n;
        }
        EXPECT_EQ(streamed, *decoded);
    }
}

// One block each, decoded by hand from the standards: IMA takes the low nibble first, MS ADPCM
// gives its two header samples oldest first and then the high nibble first.
TEST(WavDecoder, AdpcmNibbleOrder)
{
    // IMA: first sample 0 at index 0; nibble 7: step 7, diff 0 + 7 + 3 + 1 = 11, index 8;
    // nibble 0: step 16, diff 2 -> 13, index 7. Then 0x70: 0 -> 13 + (14 >> 3) = 14 (step 14),
    // index 6; 7 -> step 13: 1 + 13 + 6 + 3 = 23 -> 37.
    std::string ima("\0\0\0\0\x07\x70\0\0", 8);
    // blockAlign 8 means a 4-byte header plus 4 data bytes, so the block holds up to 9 samples;
    // only the first five are checked.
    auto i = decodeWav(wav({0x11, 1, 8000, 4, 8}, ima));
    ASSERT_TRUE(i) << i.error().detail;
    ASSERT_GE(i->size(), 5u);
    EXPECT_EQ(std::vector<std::int16_t>(i->begin(), i->begin() + 5), (std::vector<std::int16_t>{0, 11, 13, 14, 37}));

    // MS: predictor 0 (256, 0), delta 16, first sample 100, second 50 (stored second first).
    std::string ms;
    // Worked trace: predicting from 100, nibble 1 gives 100 + 16 = 116. The delta stays 16 (230 *
    // 16 / 256 = 14, raised to the floor of 16), so nibble 2 gives 116 + 32 = 148.
    ms.push_back(0);
    put16(ms, 16);
    put16(ms, 100);
    put16(ms, 50);
    // 0x12 puts nibble 1 in the high half, which must be decoded first for the 116 to come before
    // the 148.
    ms.push_back(0x12);
    auto m = decodeWav(wav({2, 1, 8000, 4, 8}, ms));
    ASSERT_TRUE(m) << m.error().detail;
    EXPECT_EQ(*m, (std::vector<std::int16_t>{50, 100, 116, 148}));
}

TEST(WavDecoder, HeadersRefusedOrClamped)
{
    // 100 mono 16-bit frames, so every row that decodes expects 100 frames.
    const std::string samples = pcm(signal(100, 1), 2);
    struct Case
    {
        const char *name;
        std::string bytes;
        int code; // 0: decodes
        std::uint64_t frames;
    };
    std::string noData = wav({1, 1, 22050, 16, 2}, samples);
    // Renaming the chunk id makes the chunk unknown rather than cutting the file, so the decoder
    // skips it and never finds the chunk it needs.
    noData.replace(noData.find("data"), 4, "junk");
    std::string noFormat = wav({1, 1, 22050, 16, 2}, samples);
    noFormat.replace(noFormat.find("fmt "), 4, "fmx ");
    // A chunk of odd size 5 followed by its pad byte: the data chunk is found only if the pad byte
    // is skipped.
    std::string list = "LIST";
    put32(list, 5);
    list += "INFOx";
    list.push_back('\0');
    // A code of 0 means the file must decode. A data size past the end or of 0, and a block align
    // of 7, are all expected to yield the 100 frames actually present rather than a refusal.
    const std::vector<Case> cases = {
        {"not RIFF", "MThd and more bytes than a header", int(MediaError::BadFormat), 0},
        {"cut inside the header", wav({1, 1, 22050, 16, 2}, samples).substr(0, 30), int(MediaError::Damaged), 0},
        {"no data chunk", noData, int(MediaError::Damaged), 0},
        {"no format chunk", noFormat, int(MediaError::Damaged), 0},
        {"no channels", wav({1, 0, 22050, 16, 2}, samples), int(MediaError::Unsupported), 0},
        {"nine channels", wav({1, 9, 22050, 16, 18}, samples), int(MediaError::Unsupported), 0},
        {"rate 0", wav({1, 1, 0, 16, 2}, samples), int(MediaError::Unsupported), 0},
        {"MP3 inside", wav({0x55, 1, 22050, 0, 1}, samples), int(MediaError::Unsupported), 0},
        {"3-bit IMA", wav({0x11, 1, 22050, 3, 256}, samples), int(MediaError::Unsupported), 0},
        {"IMA block of 2 bytes", wav({0x11, 1, 22050, 4, 2}, samples), int(MediaError::Damaged), 0},
        {"data size past the end", wav({1, 1, 22050, 16, 2}, samples, 0x7FFFFFF0), 0, 100},
        {"data size 0 (never written)", wav({1, 1, 22050, 16, 2}, samples, 0), 0, 100},
        {"odd chunk before the data", wav({1, 1, 22050, 16, 2}, samples, UINT32_MAX, list), 0, 100},
        {"block align that lies", wav({1, 1, 22050, 16, 7}, samples), 0, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WavFormat format;
        auto decoded = decodeWav(c.bytes, &format);
        if (c.code == 0) {
            ASSERT_TRUE(decoded) << decoded.error().detail;
            EXPECT_EQ(format.frames, c.frames);
            EXPECT_EQ(decoded->size(), c.frames);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().code, c.code) << decoded.error().detail;
            // Each refusal must also carry a non-empty explanation.
            EXPECT_FALSE(decoded.error().detail.empty());
        }
    }
}

TEST(WavDecoder, Names)
{
    // Only a name ending in ".wav" in any case is accepted, including after a directory path.
    for (const char *yes : {"a.wav", "/t/B.WAV", "c.Wav"})
        EXPECT_TRUE(isWavFileName(yes)) << yes;
    // A longer extension, a bare "wav", ".wav" on a directory part only and the empty name are all
    // refused.
    for (const char *no : {"a.wave", "wav", "a.mid.wa", "/t.wav/x", ""})
        EXPECT_FALSE(isWavFileName(no)) << no;
}
