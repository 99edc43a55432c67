// A question file of untrusted bytes; a file that reads completely must write back to the
// bytes it was read from (up to what the reader ignores) and read again to the same record.
#include "package/question_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const quizrun::Bytes bytes(reinterpret_cast<const std::byte *>(data), size);
    quizrun::Question q;
    if (!quizrun::parseQuestion(bytes, q))
        return 0;
    auto written = quizrun::serializeQuestion(q);
    if (!written)
        std::abort();
    quizrun::Question again;
    if (!quizrun::parseQuestion(quizrun::asBytes(*written), again) || !(again == q))
        std::abort();
    (void)quizrun::parseIndex(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
