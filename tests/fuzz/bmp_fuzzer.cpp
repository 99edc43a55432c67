// Bmp pictures of untrusted bytes through the one picture loader (see picture_fuzz.h for the
// budget): a refusal is an Error with a detail, never a crash, a hang or an abort.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return picture_fuzz::run(data, size, quizrun::PictureFormat::Bmp);
}
