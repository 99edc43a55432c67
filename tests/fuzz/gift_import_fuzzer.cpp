// GIFT and Aiken of untrusted bytes (the first byte chooses: even GIFT, odd Aiken, as --from
// would): reading never crashes, and what the questions become is a test.json that build takes.
#include "import_common.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto format = (data[0] & 1) ? quizpack::SourceFormat::Aiken : quizpack::SourceFormat::Gift;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    quizpack::ImportBudget budget;
    std::vector<quizpack::ImportSource> sources;
    sources.push_back({"fuzz.txt", quizpack::parseSource(text, format, budget)});
    (void)quizpack::detectFormat(text);
    const auto package = quizpack::assemblePackage(std::move(sources), {});
    if (!quizpack::parseTestJson(quizpack::toJson(package.source)))
        std::abort();
    return 0;
}
