// The package trailer of an untrusted file: locate the block, parse the settings, and for a
// block that parses, serialize the settings again and compare.
#include "package/trailer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const quizrun::Bytes file(reinterpret_cast<const std::byte *>(data), size);
    auto view = quizrun::parsePackage(file);
    if (!view)
        return 0;
    if (view->layout.settingsEnd > size || view->layout.settingsOffset > view->layout.settingsEnd)
        std::abort();
    auto fields = quizrun::serializeSettings(view->settings);
    if (!fields)
        std::abort();
    auto reparsed = quizrun::parseSettings(quizrun::asBytes(*fields));
    if (!reparsed || !(reparsed->settings == view->settings))
        std::abort();
    return 0;
}
