// setLastQuest while other processes keep every CPU busy, against the same calls on an idle
// machine in the same run.
//   test_archive_bench [calls=200] [busy processes=2]
// Prints median and worst per call of each and the ratios (goal: loaded worst < 5 ms).
#include "package/file_utils.h"
#include "package/question_file.h"
#include "package/test_archive.h"
#include "package/zip_archive.h"

#include <algorithm>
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

struct Figures
{
    double median = 0;
    double worst = 0;
    double cpuWorst = 0; // the calling thread's own CPU time of the slowest call: the rest is waiting
};

double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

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
    auto work = TempFolder::create();
    if (!work)
        return 1;
    // A test of 300 questions with a picture each, about 1 MiB, as the authoring tool writes it.
    std::vector<ZipInput> inputs;
    std::string index;
    for (int i = 0; i < 300; ++i) {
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
        std::string picture(3000, '\0');
        for (std::size_t k = 0; k < picture.size(); ++k)
            picture[k] = static_cast<char>((k * 2654435761u + static_cast<unsigned>(i)) >> 13);
        inputs.push_back({p, "", picture});
    }
    inputs.push_back({"INDEX.SYS", "", index});
    inputs.push_back({"INFO.SYS", "", "[MAIN]\r\nPackLevel=6\r\nLastQuest=0\r\n"});
    ZipWriteOptions o;
    o.password = "DontTellMebench";
    o.signatures = kTestArchiveSignatures;
    const std::string archive = work->path() + "bench.arc";
    if (!writeZipArchive(archive, inputs, "Bench", o))
        return 1;

    TestArchive test(work->path());
    if (auto st = test.openTest(archive, "bench"); !st) {
        std::printf("cannot open: %s\n", st.error().detail.c_str());
        return 1;
    }
    Figures idle, loaded;
    if (!measure(test, calls, idle))
        return 1;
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
    const bool ok = measure(test, calls, loaded);
    for (pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (!ok)
        return 1;
    std::printf("setLastQuest, %d calls on a %zu-entry archive: idle median %.3f ms worst %.3f ms; with %d busy "
                "processes median %.3f ms worst %.3f ms (ratio to idle %.2f / %.2f; worst / 5 ms goal %.2f); "
                "CPU time of the slowest call idle %.3f ms, loaded %.3f ms\n",
                calls, inputs.size(), idle.median, idle.worst, busy, loaded.median, loaded.worst,
                loaded.median / idle.median, loaded.worst / idle.worst, loaded.worst / 5.0, idle.cpuWorst,
                loaded.cpuWorst);
    return 0;
}
