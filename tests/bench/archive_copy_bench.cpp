// Copying the archive out of a package versus cp of the same bytes, in the same run.
//   archive_copy_bench [MiB=512] [rounds=11]
// The archive starts 876 bytes past a page boundary of the package, as behind a program image
// whose size is not a multiple of the page size.
// Prints the median time of each and the ratio ours / cp (goal <= 1.25).
#include "package/file_utils.h"
#include "package/trailer.h"
#include "package/zip_archive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quizrun;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

bool runCp(const std::string &from, const std::string &to)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    auto work = TempFolder::create();
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().detail.c_str());
        return 1;
    }
    const std::string archive = work->path() + "archive.bin";
    const std::string package = work->path() + "package.exe";
    {
        // A test archive holding one stored entry of incompressible-looking bytes; the package
        // holds the same archive.
        const std::string payload = work->path() + "payload.bin";
        std::vector<char> chunk(1 << 20);
        std::uint64_t x = 88172645463325252ull;
        const int a = ::open(payload.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (std::uint64_t m = 0; m < mib; ++m) {
            for (char &c : chunk) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                c = static_cast<char>(x);
            }
            if (::write(a, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                return 1;
        }
        ::close(a);
        ZipWriteOptions options;
        options.password = "DontTellMe";
        options.level = 0;
        options.signatures = kTestArchiveSignatures;
        if (!writeZipArchive(archive, {{"INDEX.SYS", "", "PAYLOAD.BIN\r\n"}, {"PAYLOAD.BIN", payload, ""}}, "Bench",
                             options))
            return 1;
        ::unlink(payload.c_str());
        struct stat st;
        ::stat(archive.c_str(), &st);
        const int in = ::open(archive.c_str(), O_RDONLY);
        const int out = ::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0700);
        // 872 bytes of image and the 4-byte archive length: the archive starts at offset 876.
        const std::string image(872, 'I');
        if (::write(out, image.data(), image.size()) != static_cast<ssize_t>(image.size()))
            return 1;
        PackageSettings s;
        s.OtherInfoCaption = "caption";
        if (!appendPackageBlock(out, in, static_cast<std::uint64_t>(st.st_size), s))
            return 1;
        ::close(in);
        ::close(out);
    }

    std::vector<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        auto pkg = readPackage(package, work->path());
        auto t1 = Clock::now();
        if (!pkg) {
            std::fprintf(stderr, "%s\n", pkg.error().detail.c_str());
            return 1;
        }
        if (r == 0)
            std::printf("archive at offset %llu of the package, at %llu in the copy\n",
                        static_cast<unsigned long long>(pkg->layout.archiveOffset),
                        static_cast<unsigned long long>(pkg->archiveBase));
        ::unlink(pkg->archiveCopy.c_str());
        const std::string cpOut = work->path() + "cp-copy.bin";
        auto t2 = Clock::now();
        if (!runCp(archive, cpOut))
            return 1;
        auto t3 = Clock::now();
        ::unlink(cpOut.c_str());
        ours.push_back(seconds(t0, t1));
        peer.push_back(seconds(t2, t3));
    }
    const double a = median(ours), b = median(peer);
    std::printf("archive copy of %llu MiB: ours %.3f s, cp %.3f s, ratio %.2f (goal <= 1.25), medians of %d\n",
                static_cast<unsigned long long>(mib), a, b, a / b, rounds);
    return 0;
}
