// test.json of untrusted text: parsing never crashes, and a document that parses prints to JSON
// that parses back to the same test.
#include "test_source.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    auto parsed = quizpack::parseTestJson(text);
    if (!parsed)
        return 0;
    const std::string printed = quizpack::toJson(*parsed);
    auto again = quizpack::parseTestJson(printed);
    if (!again || quizpack::toJson(*again) != printed)
        std::abort();
    return 0;
}
