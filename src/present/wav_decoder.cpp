/*
 * Reads a RIFF WAVE header into a WavFormat and decodes the samples into interleaved signed 16-bit
 * values. readWavFormat walks the chunks through a read-at callback, or an in-memory wrapper
 * around one. It takes the format, fact and data chunks, checks the coding, and fixes the block
 * size, the frames per block and the total frame count. WavDecoder::decode then takes data bytes
 * and keeps a running count of frames done, so it never yields more than format.frames. Each ADPCM
 * block goes to decodeIma or decodeMs, which start fresh per-channel state from that block's own
 * header. decodeWav joins these for a file held in memory, feeding pieces sized by bytesFor.
 */
#include "present/wav_decoder.h"

#include "package/bytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace quizrun {

namespace {

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagMsAdpcm = 0x0002;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagALaw = 0x0006;
constexpr std::uint16_t kTagMuLaw = 0x0007;
constexpr std::uint16_t kTagImaAdpcm = 0x0011;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// Chunks scanned before the data chunk is given up for lost (a file of empty chunks).
constexpr int kMaxChunks = 4096;

// Step sizes indexed by ImaChannel::index, which step() keeps within 0..88, the table's 89
// entries.
constexpr std::array<std::int16_t, 89> kImaSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Change to the step index for each 4-bit code. Bit 8 only picks the sign, so both halves of the
// table match.
constexpr std::array<int, 16> kImaIndex = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// Per-nibble multiplier for MsChannel::delta; step() divides the product by 256.
constexpr std::array<int, 16> kMsAdapt = {230, 230, 230, 230, 307, 409, 512, 614,
                                          768, 614, 512, 409, 307, 230, 230, 230};
// Seven (c1, c2) pairs, used when the format chunk lists fewer than seven pairs of its own.
constexpr std::array<std::int16_t, 14> kMsStandardCoefficients = {256, 0,   512, -256, 0,   0,   192,
                                                                  64,  240, 0,   460, -208, 392, -232};

// Saturates to the 16-bit range instead of letting the cast wrap.
std::int16_t clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// IMA state for one channel: the last sample and the step index. decodeIma seeds both from the
// block header.
struct ImaChannel
{
    int predictor = 0;
    int index = 0;
    // diff is s/8, plus s, s/2 and s/4 for nibble bits 4, 2 and 1; bit 8 makes it a subtraction.
    // Example: index 0 (s = 7), nibble 7 gives diff 0+7+3+1 = 11, so the predictor rises by 11 and
    // the index moves to 8.
    std::int16_t step(unsigned nibble)
    {
        const int s = kImaSteps[static_cast<std::size_t>(index)];
        int diff = s >> 3;
        if (nibble & 4)
            diff += s;
        if (nibble & 2)
            diff += s >> 1;
        if (nibble & 1)
            diff += s >> 2;
        predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kImaIndex[nibble & 15], 0, 88);
        return static_cast<std::int16_t>(predictor);
    }
};

// MS ADPCM state for one channel: coefficients c1 and c2 for the newest sample s1 and the older
// s2, and the adaptive scale delta, which never drops below 16.
struct MsChannel
{
    int c1 = 0, c2 = 0, delta = 16, s1 = 0, s2 = 0;
    // The nibble is read as a signed value from -8 to 7. The prediction is (s1*c1 + s2*c2) >> 8
    // plus nibble*delta, worked out in 64 bits so large deltas cannot overflow. Example: c1 = 256,
    // c2 = 0, s1 = 100, delta 16, nibble 4 gives 100 + 64 = 164, and delta becomes 307*16/256 =
    // 19.
    std::int16_t step(unsigned nibble)
    {
        const int signedNibble = nibble & 8 ? int(nibble) - 16 : int(nibble);
        const std::int64_t predicted =
            ((std::int64_t(s1) * c1 + std::int64_t(s2) * c2) >> 8) + std::int64_t(signedNibble) * delta;
        const std::int16_t sample = static_cast<std::int16_t>(std::clamp<std::int64_t>(predicted, -32768, 32767));
        s2 = s1;
        s1 = sample;
        delta = std::max(16, (kMsAdapt[nibble & 15] * delta) / 256);
        // Keeps a hostile stream from growing delta past what the products can hold.
        delta = std::min(delta, 1 << 20);
        return sample;
    }
};

// Shorthand for the error used when a structure inside the file is inconsistent.
Error damaged(const std::string &what) { return makeError(MediaError::Damaged, what); }

} // namespace

// Expands one 8-bit mu-law code to a linear sample. The code is complemented, the 4-bit mantissa
// is shifted by the 3-bit segment, the bias is taken off, and the top bit sets the sign.
std::int16_t muLawToLinear(unsigned char u)
{
    u = static_cast<unsigned char>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Expands one 8-bit A-law code. Segment 0 is linear; higher segments add a fixed offset and double
// per segment. The top bit set gives a positive value.
std::int16_t aLawToLinear(unsigned char a)
{
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

// True only when the last dot lies in the final '/'-separated component and is followed by exactly
// three characters that lowercase (ASCII only) to "wav". For example "a/B.WAV" is true, while
// "x.wave" and "dir.wav/x" are false.
bool isWavFileName(std::string_view path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos || path.size() - dot != 4)
        return false;
    std::string ext(path.substr(dot + 1));
    for (char &c : ext)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return ext == "wav";
}

Result<WavFormat> readWavFormat(const WavReadAt &read, std::uint64_t fileSize)
{
    unsigned char head[12];
    if (fileSize < 12 || read(0, 12, reinterpret_cast<char *>(head)) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return makeError(MediaError::BadFormat, "not a RIFF WAVE file");
    // The RIFF size is often wrong in files written by streaming recorders: the file's own size counts.
    const std::uint64_t end = fileSize;

    bool haveFormat = false, haveData = false;
    std::uint16_t tag = 0;
    WavFormat f;
    // UINT64_MAX means no fact chunk was seen, so the cut at the end never takes effect.
    std::uint64_t factFrames = UINT64_MAX;
    std::vector<unsigned char> fmt;
    std::uint64_t at = 12;
    // The scan stops after kMaxChunks headers, when fewer than 8 bytes remain for a header, or
    // right after the data chunk. A fact chunk placed after the data is therefore never read.
    for (int n = 0; n < kMaxChunks && end - at >= 8 && !haveData; ++n) {
        unsigned char header[8];
        if (read(at, 8, reinterpret_cast<char *>(header)) != 8)
            break;
        const std::uint32_t size = le32At(header + 4);
        const std::uint64_t body = at + 8;
        // Chunk size clipped to the bytes really in the file, so a truncated last chunk is still
        // usable.
        const std::uint64_t present = std::min<std::uint64_t>(size, end - body);
        // Only the first format chunk counts; later ones are skipped like unknown chunks.
        if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
            if (present < 16)
                return damaged("format chunk of " + std::to_string(present) + " bytes");
            // At most 1024 bytes are kept. Every field read below lies in the first 18 bytes plus
            // the extra bytes that follow them.
            fmt.resize(std::min<std::uint64_t>(present, 1024));
            if (read(body, fmt.size(), reinterpret_cast<char *>(fmt.data())) != fmt.size())
                return makeError(MediaError::Unreadable, "format chunk could not be read");
            haveFormat = true;
        } else if (std::memcmp(header, "fact", 4) == 0 && present >= 4) {
            unsigned char count[4];
            if (read(body, 4, reinterpret_cast<char *>(count)) == 4)
                factFrames = le32At(count);
        } else if (std::memcmp(header, "data", 4) == 0) {
            f.dataOffset = body;
            // A size of 0 or one past the end: a recorder that never came back to write it.
            f.dataBytes = size == 0 ? end - body : present;
            haveData = true;
        }
        // The next header follows the body, padded to an even size. Example: a 5-byte chunk at 12
        // has its body at 20, and the next header is at 26. A truncated chunk moves at to the end,
        // which ends the loop.
        at = body + present + (size & 1u);
        if (at > end)
            break;
    }
    if (!haveFormat)
        return damaged("no format chunk");
    if (!haveData)
        return damaged("no data chunk");

    // Fixed offsets inside the format chunk. The 32-bit value at offset 8 is not used.
    tag = le16At(fmt.data());
    f.channels = le16At(fmt.data() + 2);
    f.sampleRate = le32At(fmt.data() + 4);
    f.blockAlign = le16At(fmt.data() + 12);
    f.bitsPerSample = le16At(fmt.data() + 14);
    const std::uint16_t extraSize = fmt.size() >= 18 ? le16At(fmt.data() + 16) : 0;
    const unsigned char *extra = fmt.data() + 18;
    // Extra bytes are counted only when the chunk has 18 or more, and never beyond what was
    // actually read.
    const std::size_t extraPresent = fmt.size() >= 18 ? std::min<std::size_t>(extraSize, fmt.size() - 18) : 0;
    if (tag == kTagExtensible) {
        if (extraPresent < 22)
            return damaged("extensible format chunk without its sub-format");
        // Valid bits and channel mask are not needed; the sub-format GUID starts with the tag.
        tag = le16At(extra + 6);
    }
    if (f.channels < 1 || f.channels > kMaxWavChannels)
        return makeError(MediaError::Unsupported, std::to_string(f.channels) + " channels");
    if (f.sampleRate < kMinWavRate || f.sampleRate > kMaxWavRate)
        return makeError(MediaError::Unsupported, "sample rate " + std::to_string(f.sampleRate));

    // Channel count as unsigned 32-bit, so the block arithmetic below stays unsigned.
    const auto ch = static_cast<std::uint32_t>(f.channels);
    switch (tag) {
    case kTagPcm:
        if (f.bitsPerSample < 1 || f.bitsPerSample > 32)
            return makeError(MediaError::Unsupported, "PCM of " + std::to_string(f.bitsPerSample) + " bits");
        f.coding = WavCoding::Pcm;
        // Samples are stored in whole bytes, 12 bits as 16 and 20 as 24.
        f.bitsPerSample = (f.bitsPerSample + 7) / 8 * 8;
        // The header's block size is replaced by one derived from channels and sample width.
        // Example: 2 channels at 24 bits gives 6.
        f.blockAlign = ch * static_cast<std::uint32_t>(f.bitsPerSample / 8);
        break;
    case kTagFloat:
        if (f.bitsPerSample != 32 && f.bitsPerSample != 64)
            return makeError(MediaError::Unsupported, "float of " + std::to_string(f.bitsPerSample) + " bits");
        f.coding = WavCoding::Float;
        f.blockAlign = ch * static_cast<std::uint32_t>(f.bitsPerSample / 8);
        break;
    case kTagMuLaw:
    case kTagALaw:
        f.coding = tag == kTagMuLaw ? WavCoding::MuLaw : WavCoding::ALaw;
        f.bitsPerSample = 8;
        // One byte per sample per channel.
        f.blockAlign = ch;
        break;
    case kTagImaAdpcm:
        if (f.bitsPerSample != 4)
            return makeError(MediaError::Unsupported, "IMA ADPCM of " + std::to_string(f.bitsPerSample) + " bits");
        // A block must hold the per-channel headers plus at least one 4-byte group per channel,
        // must be a whole number of groups, and must stay within kMaxWavBlock.
        if (f.blockAlign < 4 * ch + 4 * ch || f.blockAlign % (4 * ch) != 0 || f.blockAlign > kMaxWavBlock)
            return damaged("IMA ADPCM block of " + std::to_string(f.blockAlign) + " bytes");
        f.coding = WavCoding::ImaAdpcm;
        // Each byte after the headers holds two samples, shared among the channels, plus one
        // sample from each header. Example: mono, 256 bytes gives (256-4)*2+1 = 505 frames;
        // stereo, 2048 bytes gives (2048-8)*2/2+1 = 2041.
        f.framesPerBlock = (f.blockAlign - 4 * ch) * 2 / ch + 1;
        break;
    case kTagMsAdpcm: {
        if (f.bitsPerSample != 4)
            return makeError(MediaError::Unsupported, "MS ADPCM of " + std::to_string(f.bitsPerSample) + " bits");
        // Per channel the header is 7 bytes: a predictor number and three 16-bit values.
        if (f.blockAlign < 7 * ch || f.blockAlign > kMaxWavBlock)
            return damaged("MS ADPCM block of " + std::to_string(f.blockAlign) + " bytes");
        f.coding = WavCoding::MsAdpcm;
        // Two frames come from the header. Example: mono, 256 bytes gives (256-7)*2+2 = 500
        // frames.
        f.framesPerBlock = (f.blockAlign - 7 * ch) * 2 / ch + 2;
        std::size_t count = 0;
        // The pair count at extra+2 is capped to the 4-byte pairs actually present after the first
        // 4 extra bytes. Fewer than seven pairs falls back to the standard table, so decodeMs
        // always has at least seven.
        if (extraPresent >= 4)
            count = std::min<std::size_t>(le16At(extra + 2), (extraPresent - 4) / 4);
        if (count >= 7) {
            for (std::size_t i = 0; i < count * 2; ++i)
                f.msCoefficients.push_back(static_cast<std::int16_t>(le16At(extra + 4 + 2 * i)));
        } else {
            f.msCoefficients.assign(kMsStandardCoefficients.begin(), kMsStandardCoefficients.end());
        }
        break;
    }
    default:
        return makeError(MediaError::Unsupported, "WAV coding " + std::to_string(tag));
    }
    // Guards the divisions by blockAlign below.
    if (f.blockAlign == 0)
        return damaged("empty block");
    // Whole blocks, plus a trailing partial block when it at least holds its headers. IMA counts
    // the header sample plus 8 per complete group; MS counts two plus its nibbles. Example: IMA
    // mono, 256-byte blocks, 600 data bytes gives 2*505 plus (88-4)/4*8+1 = 169, so 1179 frames.
    const std::uint64_t whole = f.dataBytes / f.blockAlign;
    std::uint64_t frames = whole * f.framesPerBlock;
    const std::uint64_t rest = f.dataBytes % f.blockAlign;
    if (f.coding == WavCoding::ImaAdpcm && rest >= 4 * ch)
        frames += (rest - 4 * ch) / (4 * ch) * 8 + 1;
    else if (f.coding == WavCoding::MsAdpcm && rest >= 7 * ch)
        frames += (rest - 7 * ch) * 2 / ch + 2;
    // For ADPCM a smaller fact count trims the padding frames of the last block. It never raises
    // the count.
    if ((f.coding == WavCoding::ImaAdpcm || f.coding == WavCoding::MsAdpcm) && factFrames < frames)
        frames = factFrames;
    f.frames = frames;
    return f;
}

Result<WavFormat> readWavFormat(std::string_view bytes)
{
    // The in-memory reader returns fewer bytes near the end and 0 past it, which readWavFormat
    // treats as a failed read.
    return readWavFormat(
        [bytes](std::uint64_t offset, std::size_t n, char *out) -> std::size_t {
            if (offset >= bytes.size())
                return 0;
            const std::size_t got = std::min<std::size_t>(n, bytes.size() - offset);
            std::memcpy(out, bytes.data() + offset, got);
            return got;
        },
        bytes.size());
}

std::size_t WavDecoder::bytesFor(std::uint64_t frames) const
{
    // Rounds up to whole blocks, at least one. Example: 4096 frames at 505 frames per block gives
    // 9 blocks, so 9*256 = 2304 bytes.
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (frames + m_format.framesPerBlock - 1) / m_format.framesPerBlock);
    return static_cast<std::size_t>(blocks * m_format.blockAlign);
}

std::size_t WavDecoder::decode(std::span<const unsigned char> bytes, std::vector<std::int16_t> &out)
{
    const WavFormat &f = m_format;
    const auto ch = static_cast<std::size_t>(f.channels);
    const std::size_t before = out.size();
    // Frames still owed (0 once m_done reaches frames), capped so that frames*ch*8 fits in size_t.
    std::size_t frameBudget = static_cast<std::size_t>(std::min<std::uint64_t>(f.frames - std::min(f.frames, m_done), SIZE_MAX / 8 / ch));
    switch (f.coding) {
    case WavCoding::Pcm:
    case WavCoding::Float:
    case WavCoding::MuLaw:
    case WavCoding::ALaw: {
        // Only whole frames are decoded, and the return is a frame count, not the bytes used.
        // Feeding whole blocks keeps later calls aligned.
        const std::size_t frames = std::min(bytes.size() / f.blockAlign, frameBudget);
        // Always 1 for the mu-law and A-law codings, because blockAlign equals the channel count
        // there.
        const std::size_t bytesPerSample = f.blockAlign / ch;
        out.reserve(before + frames * ch);
        const unsigned char *p = bytes.data();
        for (std::size_t i = 0; i < frames * ch; ++i, p += bytesPerSample) {
            std::int16_t s = 0;
            switch (f.coding) {
            case WavCoding::MuLaw:
                s = muLawToLinear(*p);
                break;
            case WavCoding::ALaw:
                s = aLawToLinear(*p);
                break;
            case WavCoding::Float: {
                double v;
                // Float samples are copied out with memcpy, so the input needs no alignment. NaN
                // and infinity become 0, and values are clipped to [-1, 1] and scaled by 32767.
                // Example: 0.5 becomes lround(16383.5) = 16384.
                if (bytesPerSample == 4) {
                    float x;
                    std::memcpy(&x, p, 4);
                    v = x;
                } else {
                    std::memcpy(&v, p, 8);
                }
                if (!std::isfinite(v))
                    v = 0;
                s = clamp16(static_cast<int>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)));
                break;
            }
            default: // PCM: 8 bits unsigned, more bits signed; the top 16 bits are kept
                // 8-bit samples are centred and shifted up, so 200 becomes 72 << 8 = 18432. For
                // wider samples the last two little-endian bytes hold the top 16 bits.
                if (bytesPerSample == 1)
                    s = static_cast<std::int16_t>((int(*p) - 128) << 8);
                else
                    s = static_cast<std::int16_t>(le16At(p + bytesPerSample - 2));
                break;
            }
            out.push_back(s);
        }
        m_done += frames;
        return frames;
    }
    case WavCoding::ImaAdpcm:
    case WavCoding::MsAdpcm: {
        std::size_t total = 0;
        // Each decoder call gets at most one block, and the last one may be partial. The loop
        // stops when the budget is spent or a piece yields no frames because it is shorter than
        // its headers.
        for (std::size_t at = 0; at < bytes.size() && frameBudget > 0;) {
            const std::size_t n = std::min<std::size_t>(f.blockAlign, bytes.size() - at);
            const auto block = bytes.subspan(at, n);
            const std::size_t got = f.coding == WavCoding::ImaAdpcm ? decodeIma(block, out, frameBudget)
                                                                    : decodeMs(block, out, frameBudget);
            if (got == 0)
                break;
            total += got;
            frameBudget -= got;
            at += n;
        }
        m_done += total;
        return total;
    }
    }
    return 0;
}

// A block: per channel a 4-byte header (first sample, step index), then groups of four bytes
// per channel in turn, each byte two samples, the low nibble first.
std::size_t WavDecoder::decodeIma(std::span<const unsigned char> block, std::vector<std::int16_t> &out,
                                  std::size_t limit)
{
    const auto ch = static_cast<std::size_t>(m_format.channels);
    // Too short for the headers: returning 0 frames ends the loop in decode.
    if (block.size() < 4 * ch)
        return 0;
    // Fresh state per block, because every block carries its own starting sample and index.
    std::array<ImaChannel, kMaxWavChannels> state;
    for (std::size_t c = 0; c < ch; ++c) {
        state[c].predictor = static_cast<std::int16_t>(le16At(block.data() + 4 * c));
        // The index byte is capped at 88 so it stays inside kImaSteps. The fourth header byte is
        // not read.
        state[c].index = std::min<int>(block[4 * c + 2], 88);
    }
    // Only complete groups are decoded; leftover bytes at the end of a partial block are ignored.
    const std::size_t groups = (block.size() - 4 * ch) / (4 * ch);
    const std::size_t frames = std::min<std::size_t>(1 + groups * 8, limit);
    const std::size_t base = out.size();
    out.resize(base + frames * ch);
    for (std::size_t c = 0; c < ch; ++c)
        out[base + c] = static_cast<std::int16_t>(state[c].predictor);
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t c = 0; c < ch; ++c) {
            // Groups are interleaved 4 bytes per channel, so channel c's bytes in group g start at
            // the headers plus (g*ch+c)*4.
            const unsigned char *bytes = block.data() + 4 * ch + (g * ch + c) * 4;
            for (std::size_t k = 0; k < 8; ++k) {
                const std::size_t frame = 1 + g * 8 + k;
                const unsigned nibble = (k & 1) ? bytes[k / 2] >> 4 : bytes[k / 2] & 15u;
                const std::int16_t s = state[c].step(nibble);
                // Every nibble still updates the state, but frames beyond the limit are not
                // stored.
                if (frame < frames)
                    out[base + frame * ch + c] = s;
            }
        }
    }
    return frames;
}

// A block: per channel a predictor number, then per channel the delta, the second sample and
// the first sample (each 16 bits); the first two samples come out oldest first, then the
// nibbles, high nibble first, channels in turn.
std::size_t WavDecoder::decodeMs(std::span<const unsigned char> block, std::vector<std::int16_t> &out,
                                 std::size_t limit)
{
    const auto ch = static_cast<std::size_t>(m_format.channels);
    if (block.size() < 7 * ch)
        return 0;
    const auto &coef = m_format.msCoefficients;
    const std::size_t pairs = coef.size() / 2;
    std::array<MsChannel, kMaxWavChannels> state;
    const unsigned char *p = block.data();
    for (std::size_t c = 0; c < ch; ++c) {
        // A predictor number past the last pair uses the last pair.
        const std::size_t k = std::min<std::size_t>(p[c], pairs - 1);
        state[c].c1 = coef[2 * k];
        state[c].c2 = coef[2 * k + 1];
    }
    p += ch;
    for (std::size_t c = 0; c < ch; ++c)
        state[c].delta = static_cast<std::int16_t>(le16At(p + 2 * c));
    p += 2 * ch;
    // The block holds s1, the newer sample, before s2.
    for (std::size_t c = 0; c < ch; ++c)
        state[c].s1 = static_cast<std::int16_t>(le16At(p + 2 * c));
    p += 2 * ch;
    for (std::size_t c = 0; c < ch; ++c)
        state[c].s2 = static_cast<std::int16_t>(le16At(p + 2 * c));
    p += 2 * ch;
    const std::size_t nibbles = (block.size() - 7 * ch) * 2;
    // Example: mono, 256 bytes gives 2 + 498 = 500 frames, the same as framesPerBlock.
    const std::size_t frames = std::min<std::size_t>(2 + nibbles / ch, limit);
    const std::size_t base = out.size();
    out.resize(base + frames * ch);
    for (std::size_t c = 0; c < ch; ++c) {
        // s2 goes out first and s1 second, only when the limit leaves room for two frames.
        out[base + c] = static_cast<std::int16_t>(state[c].s2);
        if (frames > 1)
            out[base + ch + c] = static_cast<std::int16_t>(state[c].s1);
    }
    for (std::size_t i = 0; i < nibbles && 2 + i / ch < frames; ++i) {
        // Even nibbles take the high half of a byte. Nibble i belongs to channel i % ch and to
        // frame 2 + i/ch.
        const unsigned nibble = (i & 1) ? p[i / 2] & 15u : p[i / 2] >> 4;
        const std::size_t c = i % ch;
        out[base + (2 + i / ch) * ch + c] = state[c].step(nibble);
    }
    return frames;
}

Result<std::vector<std::int16_t>> decodeWav(std::string_view bytes, WavFormat *formatOut, std::uint64_t maxFrames)
{
    auto format = readWavFormat(bytes);
    if (!format)
        return format.error();
    // maxFrames lowers the frame count, so decode stops early. formatOut receives the lowered
    // count.
    format->frames = std::min(format->frames, maxFrames);
    if (formatOut)
        *formatOut = *format;
    WavDecoder decoder(*format);
    std::vector<std::int16_t> out;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data()) + format->dataOffset;
    std::size_t left = static_cast<std::size_t>(format->dataBytes);
    // Pieces of about 4096 frames, always whole blocks, so each decode call starts on a block
    // boundary.
    const std::size_t chunk = decoder.bytesFor(4096);
    while (left > 0 && !decoder.atEnd()) {
        const std::size_t n = std::min(chunk, left);
        if (decoder.decode({data, n}, out) == 0)
            break;
        data += n;
        left -= n;
    }
    return out;
}

} // namespace quizrun
