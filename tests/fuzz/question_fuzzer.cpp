// A question file of untrusted bytes; a file that reads completely must write back to the
// bytes it was read from (up to what the reader ignores) and read again to the same record,
// and is never larger than the size limit of question files.
#include "package/limits.h"
#include "package/question_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const quizrun::Bytes bytes(reinterpret_cast<const std::byte *>(data), size);
    quizrun::Question q;
    if (!quizrun::parseQuestion(bytes, q))
        return 0;
    auto written = quizrun::serializeQuestion(q);
    // What was read fits the largest question file the fields can describe.
    if (!written || written->size() > quizrun::limits::kMaxQuestionFileSize)
        std::abort();
    quizrun::Question again;
    if (!quizrun::parseQuestion(quizrun::asBytes(*written), again) || !(again == q))
        std::abort();
    (void)quizrun::parseIndex(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
