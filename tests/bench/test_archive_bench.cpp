// setLastQuest while other processes keep every CPU busy, against the same calls on an idle
// machine in the same run. Idle and loaded alternate over the rounds (idle first in even rounds);
// the busy processes live only during a loaded round.
//   test_archive_bench [calls=200] [busy processes=2] [rounds=7]
// Prints min / median / max over the rounds of each round's median and worst call, and the ratios
// of their medians (goal: loaded worst < 5 ms).
#include "package/file_utils.h"
#include "package/question_file.h"
#include "package/test_archive.h"
#include "package/zip_archive.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quizrun;
using Clock = std::chrono::steady_clock;

namespace {

// Figures of one round of calls, in milliseconds. cpuWorst is the largest CPU time of any single
// call in the round, which need not belong to the same call as worst.
struct Figures
{
    double median = 0;
    double worst = 0;
    double cpuWorst = 0; // the calling thread's own CPU time of the slowest call: the rest is waiting
};

// Reads the CPU time used by the calling thread alone, in milliseconds. Unlike the steady clock,
// it does not advance while the thread waits or is preempted, so wall time minus this time is time
// spent waiting.
double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Calls setLastQuest with 0, 1, ..., calls-1, timing each call with both clocks. It stops at the
// first failure and leaves out unchanged. calls must be at least 1 for out to be filled. For 200
// calls the median is sorted index 100, the upper of the two middle values.
bool measure(TestArchive &test, int calls, Figures &out)
{
    std::vector<double> ms;
    double cpuWorst = 0;
    for (int i = 0; i < calls; ++i) {
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        if (auto st = test.setLastQuest(i); !st) {
            std::printf("setLastQuest failed: %s\n", st.error().detail.c_str());
            return false;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpuWorst = std::max(cpuWorst, threadCpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    out = {ms[ms.size() / 2], ms.back(), cpuWorst};
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    const int busy = argc > 2 ? std::atoi(argv[2]) : 2;
    // rounds is never below 7, so an unreadable or smaller argument gives 7. calls and busy are
    // taken as given, and atoi turns an unreadable argument into 0.
    const int rounds = std::max(7, argc > 3 ? std::atoi(argv[3]) : 7);
    auto work = TempFolder::create();
    if (!work)
        return 1;
    // A test of 300 questions with a picture each, about 1 MiB, as the authoring tool writes it.
    std::vector<ZipInput> inputs;
    std::string index;
    // 300 questions, each with a .QST entry and a picture entry, plus INDEX.SYS and INFO.SYS, give
    // the 602 entries that the summary prints as inputs.size().
    for (int i = 0; i < 300; ++i) {
        // 13 bytes hold a 12-character name such as "Q0000042.QST" plus its terminator. %07d keeps
        // the number at seven digits while i stays below 10^7.
        char q[13], p[13];
        std::snprintf(q, sizeof q, "Q%07d.QST", i);
        std::snprintf(p, sizeof p, "P%07d.JPG", i);
        index += std::string(q) + "\r\n";
        Question question;
        question.Text = "Question " + std::to_string(i);
        question.AttachFile = p;
        question.Answers.resize(4);
        for (Variant &v : question.Answers)
            v.AttachFile = "NONONONO.NON";
        inputs.push_back({q, "", *serializeQuestion(question)});
        // The filler depends on both the byte index and the question number, so no two pictures
        // are identical.
        std::string picture(3000, '\0');
        for (std::size_t k = 0; k < picture.size(); ++k)
            picture[k] = static_cast<char>((k * 2654435761u + static_cast<unsigned>(i)) >> 13);
        inputs.push_back({p, "", picture});
    }
    inputs.push_back({"INDEX.SYS", "", index});
    // LastQuest=0 is the value that setLastQuest rewrites inside the archive.
    inputs.push_back({"INFO.SYS", "", "[MAIN]\r\nPackLevel=6\r\nLastQuest=0\r\n"});
    ZipWriteOptions o;
    o.password = "DontTellMebench";
    o.signatures = kTestArchiveSignatures;
    const std::string archive = work->path() + "bench.arc";
    if (!writeZipArchive(archive, inputs, "Bench", o))
        return 1;

    // The test must open successfully before measure can call setLastQuest on it.
    TestArchive test(work->path());
    if (auto st = test.openTest(archive, "bench"); !st) {
        std::printf("cannot open: %s\n", st.error().detail.c_str());
        return 1;
    }
    std::vector<Figures> idle, loaded;
    auto runIdle = [&] {
        Figures f;
        if (!measure(test, calls, f))
            return false;
        idle.push_back(f);
        return true;
    };
    // Each child spins on a volatile counter forever, so the loop is not optimized away and it
    // never returns into main. The 200 ms sleep lets the spinners occupy the CPUs before timing
    // starts. SIGKILL plus waitpid reaps every child before the next round begins.
    auto runLoaded = [&] {
        std::vector<pid_t> children;
        for (int i = 0; i < busy; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile std::uint64_t x = 0;
                for (;;)
                    x = x + 1;
            }
            children.push_back(pid);
        }
        ::usleep(200000);
        Figures f;
        const bool ok = measure(test, calls, f);
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        loaded.push_back(f);
        return ok;
    };
    for (int r = 0; r < rounds; ++r) {
        // && stops at the first failed run, so the other side is skipped and main returns 1.
        // Swapping the order each round keeps either condition from always running first.
        const bool ok = r % 2 == 0 ? runIdle() && runLoaded() : runLoaded() && runIdle();
        if (!ok)
            return 1;
    }
    // For one field across all rounds, returns min, median (upper middle) and max. With 7 rounds
    // the median is sorted index 3.
    auto column = [](const std::vector<Figures> &v, double Figures::*field) {
        std::vector<double> x;
        for (const Figures &f : v)
            x.push_back(f.*field);
        std::sort(x.begin(), x.end());
        return std::array<double, 3>{x.front(), x[x.size() / 2], x.back()};
    };
    std::printf("setLastQuest, %d calls per round on a %zu-entry archive, %d rounds alternating, ms min / median / "
                "max over the rounds:\n",
                calls, inputs.size(), rounds);
    const auto im = column(idle, &Figures::median), iw = column(idle, &Figures::worst);
    const auto lm = column(loaded, &Figures::median), lw = column(loaded, &Figures::worst);
    const auto ic = column(idle, &Figures::cpuWorst), lc = column(loaded, &Figures::cpuWorst);
    std::printf("  idle:                median call %.3f / %.3f / %.3f   worst call %.3f / %.3f / %.3f\n", im[0], im[1],
                im[2], iw[0], iw[1], iw[2]);
    std::printf("  %d busy processes:    median call %.3f / %.3f / %.3f   worst call %.3f / %.3f / %.3f\n", busy, lm[0],
                lm[1], lm[2], lw[0], lw[1], lw[2]);
    // Index 1 is the median over rounds. Dividing the loaded worst call by 5 gives the share of
    // the 5 ms goal, so 2.5 ms prints 0.50.
    std::printf("  ratio loaded / idle: median %.2f, worst %.2f; loaded worst / 5 ms goal %.2f\n", lm[1] / im[1],
                lw[1] / iw[1], lw[1] / 5.0);
    std::printf("  CPU time of the slowest call (the rest is waiting): idle %.3f, loaded %.3f (medians)\n", ic[1], lc[1]);
    return 0;
}
