// Moodle XML of untrusted bytes, pictures and sounds included: reading never crashes or hangs, and
// what the questions become is a test.json that build takes, each picture a BMP or a JPEG and each
// sound an MP3, WAV or MIDI file.
#include "import_common.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    quizpack::ImportBudget budget;
    std::vector<quizpack::ImportSource> sources;
    sources.push_back({"fuzz.xml", quizpack::parseMoodleXml(text, budget)});
    const auto package = quizpack::assemblePackage(std::move(sources), {});
    if (!quizpack::parseTestJson(quizpack::toJson(package.source)))
        std::abort();
    // Pictures are BMP or JPEG, sounds MP3, WAV or MIDI, each named by its kind.
    for (const auto &[entry, bytes] : package.files) {
        const std::string ext = entry.substr(entry.size() - 3);
        const bool picture = (ext == "BMP" && bytes.compare(0, 2, "BM") == 0) ||
                             (ext == "JPG" && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0);
        if (!picture && quizpack::soundKind(bytes) != ext)
            std::abort();
    }
    return 0;
}
