#pragma once
// WAV files decoded by the program into 16-bit PCM, so that every kind old packages carry plays
// whole and from its first sample: PCM of 8 (unsigned), 16, 24 and 32 bits, IEEE float of 32
// and 64 bits, µ-law, A-law, IMA ADPCM (4 bits) and Microsoft ADPCM, plain or in an extensible
// format chunk. Other format tags (MP3 or GSM inside a WAV) are Unsupported here and left to
// the general decoders.
//
// The reader never trusts a length: chunk sizes are clamped to the bytes that exist, a data
// chunk cut off by the end of the file plays what is there, and the last partial ADPCM block
// is decoded as far as it goes. Decoding is streamed a block at a time; nothing is allocated
// from a size read in the file beyond the kMaxWavBlock of one block.

#include "present/media_error.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace quizrun {

inline constexpr int kMaxWavChannels = 8;
inline constexpr std::uint32_t kMinWavRate = 1000;
inline constexpr std::uint32_t kMaxWavRate = 384000;
inline constexpr std::uint32_t kMaxWavBlock = 1u << 16;

enum class WavCoding { Pcm, Float, MuLaw, ALaw, ImaAdpcm, MsAdpcm };

struct WavFormat
{
    WavCoding coding = WavCoding::Pcm;
    int channels = 0;
    std::uint32_t sampleRate = 0;
    int bitsPerSample = 0;
    std::uint32_t blockAlign = 0;      // bytes of one block (one frame for PCM, µ-law, A-law, float)
    std::uint32_t framesPerBlock = 1;  // frames one whole block decodes to
    std::uint64_t dataOffset = 0;      // where the sound bytes start in the file
    std::uint64_t dataBytes = 0;       // sound bytes present (clamped to the file)
    std::uint64_t frames = 0;          // frames the data decodes to (a "fact" count may shorten it)
    std::vector<std::int16_t> msCoefficients; // Microsoft ADPCM: pairs of predictor coefficients

    double seconds() const { return sampleRate ? double(frames) / sampleRate : 0.0; }
};

// Reads n bytes at offset into out; returns how many it could read (fewer at the end of the file).
using WavReadAt = std::function<std::size_t(std::uint64_t offset, std::size_t n, char *out)>;

// The format and the place of the sound: BadFormat for what is no RIFF WAVE, Damaged for a
// file without fmt or data, or with a format chunk that contradicts itself, Unsupported for a
// coding not decoded here.
Result<WavFormat> readWavFormat(const WavReadAt &read, std::uint64_t fileSize);
Result<WavFormat> readWavFormat(std::string_view bytes);

// Decodes the sound bytes block by block into interleaved 16-bit samples.
class WavDecoder
{
public:
    explicit WavDecoder(WavFormat format) : m_format(std::move(format)) {}
    const WavFormat &format() const { return m_format; }

    // Bytes to hand to decode() for about `frames` frames: a whole number of blocks.
    std::size_t bytesFor(std::uint64_t frames) const;
    // Appends the samples of `bytes` (whole blocks; a shorter last block at the end of the data)
    // to out, never more frames in total than format().frames. Returns the frames appended.
    std::size_t decode(std::span<const unsigned char> bytes, std::vector<std::int16_t> &out);
    bool atEnd() const { return m_done >= m_format.frames; }

private:
    std::size_t decodeIma(std::span<const unsigned char> block, std::vector<std::int16_t> &out, std::size_t limit);
    std::size_t decodeMs(std::span<const unsigned char> block, std::vector<std::int16_t> &out, std::size_t limit);

    WavFormat m_format;
    std::uint64_t m_done = 0;
};

// The whole sound of WAV bytes, for tests and the fuzzer (maxFrames caps the work).
Result<std::vector<std::int16_t>> decodeWav(std::string_view bytes, WavFormat *format = nullptr,
                                            std::uint64_t maxFrames = UINT64_MAX);

// G.711 expansions to 16-bit linear.
std::int16_t muLawToLinear(unsigned char u);
std::int16_t aLawToLinear(unsigned char a);

// A name the player decodes itself: ".wav", in any case.
bool isWavFileName(std::string_view path);

} // namespace quizrun
