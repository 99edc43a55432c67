// A test archive of untrusted bytes through a memory source: reading the directory, reading
// every entry (with the test password) and extracting them must neither crash nor write
// anything but bare names into the folder. A budget of plain bytes per input keeps one input
// from running long: reads and extraction stop through the sink and the progress.
#include "package/file_utils.h"
#include "package/zip_archive.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr std::uint64_t kBudget = 16u << 20;

const std::string &folder()
{
    static quizrun::TempFolder dir = [] {
        auto made = quizrun::TempFolder::create();
        if (!made)
            std::abort();
        return std::move(*made);
    }();
    return dir.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const quizrun::Bytes bytes(reinterpret_cast<const std::byte *>(data), size);
    for (const auto &sigs : {quizrun::kTestArchiveSignatures, quizrun::ZipSignatures{}}) {
        quizrun::ZipArchive zip(sigs);
        zip.setPassword("DontTellMe");
        if (!zip.open(quizrun::makeMemorySource(bytes)))
            continue;
        (void)zip.comment();
        std::uint64_t spent = 0;
        for (std::size_t i = 0; i < zip.entries().size() && spent < kBudget; ++i) {
            const std::string &name = zip.entries()[i].name;
            if (!quizrun::matchesPattern(name, name) && name.size() <= quizrun::kMaxEntryNameLength &&
                name.find_first_of("*?") == std::string::npos)
                std::abort(); // a name without wildcards matches itself
            (void)zip.readEntry(i, [&](const char *, std::size_t n) { return (spent += n) < kBudget; });
        }
        const auto report = zip.extractMatching(
            {"*"}, folder(), [&](std::uint64_t done, std::uint64_t) { return done < kBudget; });
        // Every name written is a bare one.
        for (const auto &name : report.files)
            if (!quizrun::isSafeEntryName(name))
                std::abort();
        quizrun::clearDirectory(folder());
    }
    return 0;
}
