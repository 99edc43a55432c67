// Archive benchmarks, against Info-ZIP measured in the same run; each side runs 7 times,
// alternating, and min / median / max are printed:
//  (a) setLastQuest on a 1 MiB and a 1 GiB test archive (ms per call; the goal is < 5 ms,
//      independent of the archive's size);
//  (b) extraction of a 256 MiB and a 512 MiB deflated, encrypted entry, ours / `unzip -P`
//      (goal <= 1.0), and the peak resident memory of the extracting process, ours and unzip's
//      (goal: far below 64 MiB, independent of the entry's size).
// Usage: zip_archive_bench [work folder, default $TMPDIR or /tmp]
#include "package/file_utils.h"
#include "package/test_archive.h"
#include "package/zip_archive.h"

#include <algorithm>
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

// Rounds per side in both benchmarks. Even rounds run the first-named side first and odd rounds
// the other.
constexpr int kRounds = 7;

struct Spread
{
    double min, median, max;
};

// Sorts a copy of the values. The median is element size/2, which is the upper middle for an even
// count. v must not be empty.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A file of size bytes: zeros (sparse) or text-like bytes that deflate to about a third.
bool makeSource(const std::string &path, std::uint64_t size, bool compressible)
{
    // O_TRUNC makes reusing the same path start from an empty file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    if (!compressible) {
        // ftruncate extends the file to size without a write loop, and the new bytes read back as
        // zeros.
        ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    } else {
        // The fixed seed makes every compressible source the same byte sequence up to its length.
        std::mt19937 gen(42);
        std::vector<char> buf(1 << 20);
        // Each token is a word, one digit and one letter, such as "quiz 7k". A word has at most 7
        // characters plus its terminator in char[8].
        static const char words[][8] = {"answer ", "test ", "time ", "point ", "quiz ", "score ", "name ", "line "};
        for (std::uint64_t done = 0; ok && done < size;) {
            std::size_t n = 0;
            // The 16-byte margin exceeds the longest token (7 + 2 = 9 bytes), so a token never
            // runs past the buffer. A few bytes at the buffer's end are left unused.
            while (n + 16 < buf.size()) {
                const auto r = static_cast<unsigned>(gen());
                const char *w = words[r & 7];
                while (*w)
                    buf[n++] = *w++;
                buf[n++] = static_cast<char>('0' + (r >> 8) % 10);
                buf[n++] = static_cast<char>('a' + (r >> 16) % 26);
            }
            // The last chunk is cut to the bytes still missing, so the file ends exactly at size.
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - done));
            ok = ::write(fd, buf.data(), n) == static_cast<ssize_t>(n);
            done += n;
        }
    }
    // close runs even after a failed write. The result is true only if every write and the close
    // succeeded.
    return ::close(fd) == 0 && ok;
}

// level is passed through unchanged. This file uses 0 for the stored setLastQuest archive and 6
// for the deflated extraction entry.
ZipWriteOptions testOptions(const std::string &password, int level)
{
    ZipWriteOptions o;
    o.password = password;
    o.level = level;
    o.signatures = kTestArchiveSignatures;
    return o;
}

const std::string kSuffix = "bench";
// kSuffix also goes to openTest, and the password is built from it.
const std::string kPassword = "DontTellMe" + kSuffix;

// A stored archive with a payload of the given size, and the test opened on it.
bool writeSetLastQuestArchive(const std::string &archive, const std::string &source, std::uint64_t payload)
{
    if (!makeSource(source, payload, false)) {
        std::printf("cannot create %s\n", source.c_str());
        return false;
    }
    // PAYLOAD.BIN is read from the source path, while the two .SYS entries are given inline. The
    // source is unlinked right after writing, whether or not the write succeeded.
    auto st = writeZipArchive(archive,
                              {{"INDEX.SYS", "", "Q1.QST\r\n"},
                               {"INFO.SYS", "", "[MAIN]\r\nPackLevel=6\r\nLastQuest=0\r\n"},
                               {"PAYLOAD.BIN", source, ""}},
                              "Bench", testOptions(kPassword, 0));
    ::unlink(source.c_str());
    if (!st)
        std::printf("cannot write the archive: %s\n", st.error().detail.c_str());
    return st.ok();
}

// setLastQuest on a 1 MiB and a 1 GiB archive, alternating: the time per call must not grow
// with the archive.
void benchSetLastQuest(const std::string &work)
{
    // Both archives use work + "payload.bin" as their source. This works only because each
    // writeSetLastQuestArchive call removes that file before the next one creates it.
    const std::string small = work + "small.arc", big = work + "big.arc";
    if (!writeSetLastQuestArchive(small, work + "payload.bin", 1u << 20) ||
        !writeSetLastQuestArchive(big, work + "payload.bin", 1u << 30))
        return;
    {
        // Both tests live in this block, so they are destroyed before the archives are unlinked
        // below.
        TestArchive smallTest(work), bigTest(work);
        if (!smallTest.openTest(small, kSuffix) || !bigTest.openTest(big, kSuffix)) {
            std::printf("cannot open the archives\n");
            return;
        }
        constexpr int kCalls = 200;
        std::vector<double> perCall[2], worst[2];
        // The per-call figure is the round's wall time divided by kCalls: 100 ms over 200 calls
        // gives 0.5 ms. w is the slowest single call of the round.
        auto run = [&](TestArchive &test, int which) {
            double w = 0;
            const auto t1 = Clock::now();
            for (int i = 0; i < kCalls; ++i) {
                const auto t = Clock::now();
                if (auto written = test.setLastQuest(i); !written) {
                    std::printf("setLastQuest failed: %s\n", written.error().detail.c_str());
                    return false;
                }
                w = std::max(w, msSince(t));
            }
            perCall[which].push_back(msSince(t1) / kCalls);
            worst[which].push_back(w);
            return true;
        };
        for (int r = 0; r < kRounds; ++r) {
            const bool ok = r % 2 == 0 ? run(smallTest, 0) && run(bigTest, 1) : run(bigTest, 1) && run(smallTest, 0);
            if (!ok)
                return;
        }
        std::printf("setLastQuest, %d calls per round, %d rounds alternating, ms min / median / max (goal < 5 ms):\n",
                    kCalls, kRounds);
        const char *labels[2] = {"1 MiB", "1 GiB"};
        for (int k = 0; k < 2; ++k) {
            const Spread c = spread(perCall[k]), w = spread(worst[k]);
            std::printf("  %s archive: per call %.3f / %.3f / %.3f, worst call %.3f / %.3f / %.3f\n", labels[k], c.min,
                        c.median, c.max, w.min, w.median, w.max);
        }
        // A ratio near 1.00 shows that the time per call does not grow with the archive's size.
        std::printf("  ratio of the medians 1 GiB / 1 MiB: %.2f\n",
                    spread(perCall[1]).median / spread(perCall[0]).median);
    }
    ::unlink(small.c_str());
    ::unlink(big.c_str());
}

// Runs work in a child process; its wall time in ms and its peak resident memory in MiB.
template <class F> bool inChild(F work, double &ms, double &peakMiB)
{
    // t0 is taken before fork, so ms includes the fork, the child's work and the wait.
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    // _exit ends the child without flushing stdio buffers copied from the parent, so pending
    // output is not printed twice.
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    struct rusage ru{};
    // wait4 also returns the child's resource usage. On Linux ru_maxrss is in kilobytes, so
    // dividing by 1024 gives MiB.
    if (::wait4(pid, &status, 0, &ru) != pid)
        return false;
    ms = msSince(t0);
    peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    // Only a normal exit with code 0 counts as success. A child killed by a signal counts as
    // failed.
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
    // One entry, deflated at level 6 and encrypted with the password, under the test signatures,
    // so unzip cannot read this file as is.
    auto st = writeZipArchive(archive, {{"BIG.TXT", source, ""}}, "", testOptions(kPassword, 6));
    ::unlink(source.c_str());
    if (!st) {
        std::printf("cannot write the archive: %s\n", st.error().detail.c_str());
        return;
    }
    // The same archive with the ordinary signatures for Info-ZIP.
    {
        // The archive is reopened with the test signatures only to learn the entry's local header
        // offset and name length.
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
        // These are the standard ZIP signatures of the local file header, the central directory
        // header and the end of central directory record.
        const std::uint32_t local = 0x04034B50u, central = 0x02014B50u, end = 0x06054B50u;
        // The end record is 22 bytes when the archive comment is empty, as here, and a central
        // header is 46 bytes plus the name. The offset holds only if that header carries no extra
        // field or comment. For BIG.TXT (7 bytes) the header starts 75 bytes before the end of the
        // file.
        const std::uint64_t cd = sb.st_size - 22 - 46 - e.name.size();
        // Each pwrite replaces only a 4-byte signature. Writing `&& ok` after the call means all
        // three writes are attempted, and any failure leaves ok false.
        bool ok = ::pwrite(fd, &local, 4, e.localHeaderOffset) == 4;
        ok = ::pwrite(fd, &central, 4, static_cast<off_t>(cd)) == 4 && ok;
        ok = ::pwrite(fd, &end, 4, sb.st_size - 22) == 4 && ok;
        ::close(fd);
        if (!ok)
            return;
    }
    ::mkdir(ours.c_str(), 0700);
    ::mkdir(theirs.c_str(), 0700);

    // Flushes the freshly written files so that their writeback does not fall inside the timed
    // extractions.
    std::system("sync");
    std::vector<double> oursMs, oursMiB, theirsMs, theirsMiB;
    bool ok = true;
    auto runOurs = [&] {
        double ms = 0, mib = 0;
        // inChild is evaluated before `&& ok`, so every round still runs after a failure, and the
        // failure sticks to ok for the printed report.
        ok = inChild(
                 [&] {
                     ZipArchive zip(kTestArchiveSignatures);
                     zip.setPassword(kPassword);
                     return zip.open(archive).ok() && zip.extractEntry(0, ours).ok();
                 },
                 ms, mib) &&
             ok;
        oursMs.push_back(ms);
        oursMiB.push_back(mib);
    };
    auto runTheirs = [&] {
        double ms = 0, mib = 0;
        // execlp replaces the child with unzip. -o overwrites without asking, which is needed
        // because every round extracts into the same folder again. false is returned only if the
        // exec fails, making the child exit 1.
        ok = inChild(
                 [&] {
                     ::execlp("unzip", "unzip", "-qq", "-o", "-P", kPassword.c_str(), peer.c_str(), "-d",
                              theirs.c_str(), static_cast<char *>(nullptr));
                     return false;
                 },
                 ms, mib) &&
             ok;
        theirsMs.push_back(ms);
        theirsMiB.push_back(mib);
    };
    for (int r = 0; r < kRounds; ++r) {
        if (r % 2 == 0) {
            runOurs();
            runTheirs();
        } else {
            runTheirs();
            runOurs();
        }
    }
    const Spread ot = spread(oursMs), tt = spread(theirsMs), om = spread(oursMiB), tm = spread(theirsMiB);
    // size >> 20 prints the size in MiB, so 256 << 20 prints 256.
    std::printf("extract %llu MiB deflated+encrypted, %d rounds alternating, min / median / max%s:\n"
                "  ours  %6.0f / %6.0f / %6.0f ms, peak RSS %.1f / %.1f / %.1f MiB\n"
                "  unzip %6.0f / %6.0f / %6.0f ms, peak RSS %.1f / %.1f / %.1f MiB\n"
                "  ratio of the medians %.2f (goal <= 1.0); peak RSS goal: far below 64 MiB\n",
                static_cast<unsigned long long>(size >> 20), kRounds, ok ? "" : " (A RUN FAILED)", ot.min, ot.median,
                ot.max, om.min, om.median, om.max, tt.min, tt.median, tt.max, tm.min, tm.median, tm.max,
                ot.median / tt.median);
    // substr drops the trailing slash before the folder tree is removed.
    removeDirectoryTree(ours.substr(0, ours.size() - 1));
    removeDirectoryTree(theirs.substr(0, theirs.size() - 1));
    ::unlink(archive.c_str());
    ::unlink(peer.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const char *env = std::getenv("TMPDIR");
    // The base folder is the argument if given, else a non-empty TMPDIR, else /tmp.
    std::string base = argc > 1 ? argv[1] : (env && *env ? env : "/tmp");
    std::string work = includeTrailingSlash(base) + "zipbench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place inside the string's buffer, leaving its length
    // unchanged.
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // The trailing slash lets every bench append file names to work directly.
    work += "/";
    benchSetLastQuest(work);
    // 256u << 20 (268435456) and 512u << 20 (536870912) both fit in 32 bits before they widen to
    // std::uint64_t.
    benchExtraction(work, 256u << 20);
    benchExtraction(work, 512u << 20);
    removeDirectoryTree(work.substr(0, work.size() - 1));
    return 0;
}
