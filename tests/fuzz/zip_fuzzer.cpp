// A test archive of untrusted bytes: reading the directory and extracting every entry (with the
// test password) must neither crash nor write anything but bare names into the folder.
#include "package/file_utils.h"
#include "package/zip_archive.h"

#include <cstdlib>
#include <dirent.h>
#include <string_view>

namespace {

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
        if (!zip.openMemory(bytes))
            continue;
        (void)zip.comment();
        const auto report = zip.extractMatching({"*"}, folder());
        // Every name written is a bare one.
        for (const auto &name : report.files)
            if (!quizrun::isSafeEntryName(name))
                std::abort();
        quizrun::clearDirectory(folder());
    }
    return 0;
}
