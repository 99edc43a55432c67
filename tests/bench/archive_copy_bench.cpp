// Copying the archive out of a package versus cp of the same bytes, in the same run.
//   archive_copy_bench [MiB=512] [rounds=11]
// The archive starts 876 bytes past a page boundary of the package, as behind a program image
// whose size is not a multiple of the page size.
// Both sides are whole processes started the same way (fork and exec): ours is this program
// again with --copy, which reads the package and copies its archive out as the runner does at
// start; the peer is cp of the bare archive. They alternate (ours first in even rounds, cp first
// in odd ones) after one warm-up round of each. Prints min / median / max of each and the ratio
// of the medians ours / cp (goal <= 1.25).
#include "package/file_utils.h"
#include "package/trailer.h"
#include "package/zip_archive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Runs a command and returns its wall time in seconds, or a negative number when it failed.
double timed(const std::vector<std::string> &command)
{
    std::vector<char *> args;
    for (const std::string &a : command)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(start, end) : -1;
}

struct Spread
{
    double min, median, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The child side of ours: reads the package and copies its archive into DIR.
int copyOut(const char *package, const char *dir)
{
    auto pkg = readPackage(package, dir);
    if (!pkg) {
        std::fprintf(stderr, "%s\n", pkg.error().detail.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--copy")
        return copyOut(argv[2], argv[3]);
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const int rounds = std::max(7, argc > 2 ? std::atoi(argv[2]) : 11);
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

    {
        // Where the archive lands in the copy: read once in this process.
        auto pkg = readPackage(package, work->path());
        if (!pkg) {
            std::fprintf(stderr, "%s\n", pkg.error().detail.c_str());
            return 1;
        }
        std::printf("archive at offset %llu of the package, at %llu in the copy\n",
                    static_cast<unsigned long long>(pkg->layout.archiveOffset),
                    static_cast<unsigned long long>(pkg->archiveBase));
        ::unlink(pkg->archiveCopy.c_str());
    }

    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = ::readlink(self.c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return 1;
    exe[n] = 0;
    const std::string ourDir = work->path() + "ours";
    const std::string cpOut = work->path() + "cp-copy.bin";
    auto runOurs = [&] {
        ::mkdir(ourDir.c_str(), 0700);
        const double t = timed({exe, "--copy", package, ourDir + "/"});
        std::filesystem::remove_all(ourDir);
        return t;
    };
    auto runCp = [&] {
        const double t = timed({"cp", archive, cpOut});
        ::unlink(cpOut.c_str());
        return t;
    };
    if (runOurs() < 0 || runCp() < 0) // warm-up: both files in the page cache
        return 1;
    std::vector<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = runOurs();
            b = runCp();
        } else {
            b = runCp();
            a = runOurs();
        }
        if (a < 0 || b < 0)
            return 1;
        ours.push_back(a);
        peer.push_back(b);
    }
    const Spread a = spread(ours), b = spread(peer);
    std::printf("archive copy of %llu MiB, %d rounds alternating, min / median / max:\n",
                static_cast<unsigned long long>(mib), rounds);
    std::printf("  ours %.3f / %.3f / %.3f s\n", a.min, a.median, a.max);
    std::printf("  cp   %.3f / %.3f / %.3f s\n", b.min, b.median, b.max);
    std::printf("  ratio of the medians %.2f (goal <= 1.25)\n", a.median / b.median);
    return 0;
}
