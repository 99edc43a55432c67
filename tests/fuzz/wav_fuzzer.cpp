// WAV files of untrusted bytes: the sound found lies within the input, decoding gives exactly
// the frames the header promises, and decoding in odd pieces gives the same samples as in one go.
// Budget per input: at most 4 M frames decoded (the input's size bounds the work before that).
#include "present/wav_decoder.h"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::uint64_t kMaxFrames = 4u << 20;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    quizrun::WavFormat format;
    const auto whole = quizrun::decodeWav(bytes, &format, kMaxFrames);
    if (!whole) {
        if (whole.error().detail.empty())
            std::abort();
        return 0;
    }
    if (format.dataOffset > size || format.dataBytes > size - format.dataOffset)
        std::abort();
    if (whole->size() != format.frames * static_cast<std::uint64_t>(format.channels))
        std::abort();

    quizrun::WavDecoder decoder(format);
    std::vector<std::int16_t> streamed;
    const auto *p = data + format.dataOffset;
    std::size_t left = static_cast<std::size_t>(format.dataBytes);
    while (left > 0 && !decoder.atEnd()) {
        const std::size_t n = std::min(decoder.bytesFor(29), left);
        decoder.decode({p, n}, streamed);
        p += n;
        left -= n;
    }
    if (streamed != *whole)
        std::abort();
    return 0;
}
