// Archive benchmarks, against Info-ZIP measured in the same run:
//  (a) setLastQuest on a 1 MiB and a 1 GiB test archive (ms per call; the goal is < 5 ms,
//      independent of the archive's size);
//  (b) extraction of a 256 MiB and a 512 MiB deflated, encrypted entry, ours / `unzip -P`
//      (goal <= 1.0), and the peak resident memory of the extracting process, ours and unzip's
//      (goal: far below 64 MiB, independent of the entry's size).
// Usage: zip_archive_bench [work folder, default $TMPDIR or /tmp]
#include "package/file_utils.h"
#include "package/test_archive.h"
#include "package/zip_archive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quizrun;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A file of size bytes: zeros (sparse) or text-like bytes that deflate to about a third.
bool makeSource(const std::string &path, std::uint64_t size, bool compressible)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    if (!compressible) {
        ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    } else {
        std::mt19937 gen(42);
        std::vector<char> buf(1 << 20);
        static const char words[][8] = {"answer ", "test ", "time ", "point ", "quiz ", "score ", "name ", "line "};
        for (std::uint64_t done = 0; ok && done < size;) {
            std::size_t n = 0;
            while (n + 16 < buf.size()) {
                const auto r = static_cast<unsigned>(gen());
                const char *w = words[r & 7];
                while (*w)
                    buf[n++] = *w++;
                buf[n++] = static_cast<char>('0' + (r >> 8) % 10);
                buf[n++] = static_cast<char>('a' + (r >> 16) % 26);
            }
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - done));
            ok = ::write(fd, buf.data(), n) == static_cast<ssize_t>(n);
            done += n;
        }
    }
    return ::close(fd) == 0 && ok;
}

ZipWriteOptions testOptions(const std::string &password, int level)
{
    ZipWriteOptions o;
    o.password = password;
    o.level = level;
    o.signatures = kTestArchiveSignatures;
    return o;
}

const std::string kSuffix = "bench";
const std::string kPassword = "DontTellMe" + kSuffix;

void benchSetLastQuest(const std::string &work, const char *label, std::uint64_t payload)
{
    const std::string source = work + "payload.bin";
    const std::string archive = work + "bench.arc";
    if (!makeSource(source, payload, false)) {
        std::printf("cannot create %s\n", source.c_str());
        return;
    }
    const auto t0 = Clock::now();
    auto st = writeZipArchive(archive,
                              {{"INDEX.SYS", "", "Q1.QST\r\n"},
                               {"INFO.SYS", "", "[MAIN]\r\nPackLevel=6\r\nLastQuest=0\r\n"},
                               {"PAYLOAD.BIN", source, ""}},
                              "Bench", testOptions(kPassword, 0));
    ::unlink(source.c_str());
    if (!st) {
        std::printf("cannot write the archive: %s\n", st.error().detail.c_str());
        return;
    }
    const double buildMs = msSince(t0);
    {
        TestArchive test(work);
        if (auto opened = test.openTest(archive, kSuffix); !opened) {
            std::printf("cannot open the archive: %s\n", opened.error().detail.c_str());
            return;
        }
        constexpr int calls = 200;
        double worst = 0;
        const auto t1 = Clock::now();
        for (int i = 0; i < calls; ++i) {
            const auto t = Clock::now();
            if (auto written = test.setLastQuest(i); !written) {
                std::printf("setLastQuest failed: %s\n", written.error().detail.c_str());
                return;
            }
            worst = std::max(worst, msSince(t));
        }
        const double perCall = msSince(t1) / calls;
        struct stat sb;
        ::stat(archive.c_str(), &sb);
        std::printf("setLastQuest %-6s archive: %.3f ms per call (worst %.3f ms), lastQuest=%d, archive %lld bytes "
                    "(built in %.0f ms)\n",
                    label, perCall, worst, test.lastQuest().ok() ? *test.lastQuest() : -1, static_cast<long long>(sb.st_size), buildMs);
    }
    ::unlink(archive.c_str());
}

// Runs work in a child process; its wall time in ms and its peak resident memory in MiB.
template <class F> bool inChild(F work, double &ms, double &peakMiB)
{
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    struct rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid)
        return false;
    ms = msSince(t0);
    peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void benchExtraction(const std::string &work, std::uint64_t size)
{
    const std::string source = work + "text.bin";
    const std::string archive = work + "big.arc";
    const std::string peer = work + "big.zip";
    const std::string ours = work + "ours/";
    const std::string theirs = work + "theirs/";
    if (!makeSource(source, size, true)) {
        std::printf("cannot create %s\n", source.c_str());
        return;
    }
    auto st = writeZipArchive(archive, {{"BIG.TXT", source, ""}}, "", testOptions(kPassword, 6));
    ::unlink(source.c_str());
    if (!st) {
        std::printf("cannot write the archive: %s\n", st.error().detail.c_str());
        return;
    }
    // The same archive with the ordinary signatures for Info-ZIP.
    {
        ZipArchive zip(kTestArchiveSignatures);
        if (!zip.open(archive))
            return;
        const ZipEntry e = zip.entries().at(0);
        std::string cmd = "cp " + archive + " " + peer;
        if (std::system(cmd.c_str()) != 0)
            return;
        const int fd = ::open(peer.c_str(), O_RDWR);
        struct stat sb;
        ::fstat(fd, &sb);
        const std::uint32_t local = 0x04034B50u, central = 0x02014B50u, end = 0x06054B50u;
        const std::uint64_t cd = sb.st_size - 22 - 46 - e.name.size();
        bool ok = ::pwrite(fd, &local, 4, e.localHeaderOffset) == 4;
        ok = ::pwrite(fd, &central, 4, static_cast<off_t>(cd)) == 4 && ok;
        ok = ::pwrite(fd, &end, 4, sb.st_size - 22) == 4 && ok;
        ::close(fd);
        if (!ok)
            return;
    }
    ::mkdir(ours.c_str(), 0700);
    ::mkdir(theirs.c_str(), 0700);

    std::system("sync");
    double oursMs = 0, oursMiB = 0, theirsMs = 0, theirsMiB = 0;
    const bool oursOk = inChild(
        [&] {
            ZipArchive zip(kTestArchiveSignatures);
            zip.setPassword(kPassword);
            return zip.open(archive).ok() && zip.extractEntry(0, ours).ok();
        },
        oursMs, oursMiB);
    const bool theirsOk = inChild(
        [&] {
            ::execlp("unzip", "unzip", "-qq", "-o", "-P", kPassword.c_str(), peer.c_str(), "-d", theirs.c_str(),
                     static_cast<char *>(nullptr));
            return false;
        },
        theirsMs, theirsMiB);
    std::printf("extract %llu MiB deflated+encrypted: ours %.0f ms%s, unzip %.0f ms%s, ratio %.2f (goal <= 1.0); "
                "peak RSS ours %.1f MiB, unzip %.1f MiB (goal: far below 64)\n",
                static_cast<unsigned long long>(size >> 20), oursMs, oursOk ? "" : " (FAILED)", theirsMs,
                theirsOk ? "" : " (FAILED)", oursMs / theirsMs, oursMiB, theirsMiB);
    removeDirectoryTree(ours.substr(0, ours.size() - 1));
    removeDirectoryTree(theirs.substr(0, theirs.size() - 1));
    ::unlink(archive.c_str());
    ::unlink(peer.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const char *env = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (env && *env ? env : "/tmp");
    std::string work = includeTrailingSlash(base) + "zipbench-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    work += "/";
    benchSetLastQuest(work, "1 MiB", 1u << 20);
    benchSetLastQuest(work, "1 GiB", 1u << 30);
    benchExtraction(work, 256u << 20);
    benchExtraction(work, 512u << 20);
    removeDirectoryTree(work.substr(0, work.size() - 1));
    return 0;
}
