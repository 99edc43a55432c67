// The package trailer of an untrusted file: locate the block, parse the settings, and for a
// block that parses, serialize the settings again and compare. The same bytes read from a file
// (an anonymous memory file, so nothing touches the disk) give the same answer: the file reader
// reads TestInfo and the fields behind it apart.
#include "package/trailer.h"

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void checkFileReader(const std::uint8_t *data, std::size_t size, bool parsed, const quizrun::PackageView *view)
{
    const int fd = ::memfd_create("trailer", MFD_CLOEXEC);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    auto fromFile = quizrun::readPackageSettings("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (bool(fromFile) != parsed)
        std::abort();
    if (parsed && !(fromFile->settings == view->settings && fromFile->layout.settingsOffset == view->layout.settingsOffset))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const quizrun::Bytes file(reinterpret_cast<const std::byte *>(data), size);
    auto view = quizrun::parsePackage(file);
    checkFileReader(data, size, bool(view), view ? &*view : nullptr);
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
