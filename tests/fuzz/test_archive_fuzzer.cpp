// A test archive of untrusted bytes, used as the runner uses it: opened, every question loaded
// with its attachments, LastQuest read and stored. Whatever the bytes, a stored LastQuest reads
// back, the temporary folder holds only what the last question extracted, and nothing is written
// outside it. The same bytes opened in memory without a temporary folder (as quizpack reads a
// package in place) give the same question list, INFO.SYS values and questions.
#include "package/file_utils.h"
#include "package/test_archive.h"
#include "package/zip_source.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

const std::string &root()
{
    static const std::string path = [] {
        static std::optional<quizrun::TempFolder> folder;
        auto made = quizrun::TempFolder::create();
        if (!made)
            std::abort();
        folder.emplace(std::move(*made));
        return folder->path();
    }();
    return path;
}

int entriesIn(const std::string &dir)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    int n = 0;
    while (const dirent *e = ::readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] != 0 && (e->d_name[1] != '.' || e->d_name[2] != 0)))
            ++n;
    ::closedir(d);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string archive = root() + "archive.arc";
    {
        const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0)
            std::abort();
    }
    {
        const quizrun::Bytes bytes(reinterpret_cast<const std::byte *>(data), size);
        quizrun::TestArchive inMemory{quizrun::TestArchive::NoTempFolder{}};
        const bool openedInMemory = inMemory.openTest(quizrun::makeMemorySource(bytes), "").ok();
        quizrun::TestArchive test(root());
        const bool opened = test.openTest(archive, "").ok();
        if (opened != openedInMemory)
            std::abort();
        if (opened) {
            if (test.indexLines() != inMemory.indexLines() || test.questFiles() != inMemory.questFiles() ||
                test.packLevel() != inMemory.packLevel() || test.testName() != inMemory.testName())
                std::abort();
            const auto last = test.lastQuest(), lastInMemory = inMemory.lastQuest();
            if (last.ok() != lastInMemory.ok() || (last && *last != *lastInMemory))
                std::abort();
            for (int i = 0; i < test.count() && i < 64; ++i) {
                const auto a = test.loadQuestion(i), b = inMemory.loadQuestion(i);
                if (a.ok() != b.ok() || (a && !(a->question == b->question)))
                    std::abort();
            }
            test.setLoadAttachments(true);
            test.setClearTempBeforeLoad(true);
            for (int i = 0; i < test.count() && i < 64; ++i) {
                auto loaded = test.loadQuestion(i);
                if (loaded && entriesIn(test.tempDir()) > 1 + static_cast<int>(loaded->question.Answers.size()))
                    std::abort();
            }
            if (test.lastQuest() && test.setLastQuest(7)) {
                auto again = test.lastQuest();
                if (!again || *again != 7)
                    std::abort();
            }
        }
    }
    ::unlink(archive.c_str());
    // The archive object's own folder is gone with it; nothing else may appear beside the archive.
    if (entriesIn(root()) != 0)
        std::abort();
    return 0;
}
