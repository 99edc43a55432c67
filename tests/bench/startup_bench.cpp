// Start-up as the learner sees it: from the moment the program is started (the key that starts it)
// to the first screen after which the registration form holds its text, against the peers a user
// would pick, in the same run under the same X server:
//   bare dialog       a QDialog with a line of text and a line edit (bench_peer dialog)
//   dialog + cp       the same after copying the 100 MiB test's file with cp
// "Painted" is read off the X server itself, the same way for every program: the whole screen is
// fetched over and over (GetImage, a few milliseconds apart) and hashed; once the program has
// settled, the screens it shows (a blinking cursor gives two) are the final ones, and the time
// is that of the first fetch from which on only final screens were seen.
// Rounds alternate the programs (their order turning each round) after one warm-up round of each
// that is dropped; prints min / median / max and the ratio of the medians to the bare dialog.
//   startup_bench QUIZRUN QUIZPACK BENCH_PEER [rounds=7]     (DISPLAY set; nothing else on it)
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Screen
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    std::uint16_t width = 0, height = 0;

    std::uint64_t hash() const
    {
        auto *reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, width, height, ~0u), nullptr);
        if (!reply)
            return 0;
        const std::uint8_t *p = xcb_get_image_data(reply);
        const int n = xcb_get_image_data_length(reply);
        std::uint64_t h = 1469598103934665603ull;
        // Every 4th byte of each pixel is padding; all bytes go in, it costs little.
        for (int i = 0; i < n; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, std::min(8, n - i));
            h = (h ^ v) * 1099511628211ull;
        }
        std::free(reply);
        return h;
    }
};

pid_t start(const std::vector<std::string> &command)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &a : command)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Milliseconds from the start of command to its final screen; negative when it never showed one.
double paintedAfter(const Screen &screen, const std::vector<std::string> &command, std::uint64_t blank)
{
    constexpr double kSettle = 4000; // by then every program here has long finished drawing
    constexpr double kFinal = 1200;  // the screens of the last 1.2 s are the final ones
    std::vector<std::pair<double, std::uint64_t>> seen;
    const auto t0 = Clock::now();
    const pid_t pid = start(command);
    for (double t = 0; t < kSettle; t = ms(t0, Clock::now()))
        seen.emplace_back(t, screen.hash());
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The screen is blank again before the next program starts.
    for (int i = 0; i < 500 && screen.hash() != blank; ++i)
        ::usleep(2000);
    std::set<std::uint64_t> finals;
    for (const auto &[t, h] : seen)
        if (t >= kSettle - kFinal)
            finals.insert(h);
    if (finals.count(blank))
        return -1;
    std::size_t first = seen.size();
    while (first > 0 && finals.count(seen[first - 1].second))
        --first;
    return first < seen.size() ? seen[first].first : -1;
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

bool run(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

// A test whose archive holds one question and an attachment of mib MiB of random bytes (stored).
bool makeTest(const std::string &work, const std::string &quizrun, const std::string &quizpack, int mib,
              std::string &package)
{
    const std::string src = work + "/src" + std::to_string(mib);
    ::mkdir(src.c_str(), 0700);
    {
        std::ofstream json(src + "/test.json");
        json << R"({"name": "start", "settings": {"AnimationSteps": 1, "OtherInfoCaption": "G"},
 "info": {"PackLevel": 0},
 "questions": [{"AnswerMode": 0, "Text": "q", "AttachFile": "PIC00001.BMP",
                "Answers": [{"Value": 1, "Text": "a"}]}],
 "attachments": {"PIC00001.BMP": "big.bin"}})";
    }
    {
        std::ofstream big(src + "/big.bin", std::ios::binary);
        std::mt19937_64 random(mib);
        std::vector<std::uint64_t> chunk(1 << 17);
        for (int m = 0; m < mib; ++m) {
            for (auto &v : chunk)
                v = random();
            big.write(reinterpret_cast<const char *>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
        }
    }
    package = work + "/test" + std::to_string(mib) + ".exe";
    return run(quizpack + " build " + src + " -o " + package + " --runner " + quizrun + " >/dev/null");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench QUIZRUN QUIZPACK BENCH_PEER [rounds=7]\n");
        return 2;
    }
    const std::string quizrun = argv[1], quizpack = argv[2], peer = argv[3];
    const int rounds = std::max(7, argc > 4 ? std::atoi(argv[4]) : 7);
    Screen screen;
    int number = 0;
    screen.c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(screen.c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(screen.c));
    for (int i = 0; i < number; ++i)
        xcb_screen_next(&it);
    screen.root = it.data->root;
    screen.width = it.data->width_in_pixels;
    screen.height = it.data->height_in_pixels;

    char pattern[] = "/tmp/startup-bench-XXXXXX";
    const std::string work = ::mkdtemp(pattern);
    const std::string tmp = work + "/tmp", runtime = work + "/runtime";
    ::mkdir(tmp.c_str(), 0700);
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("QT_ACCESSIBILITY");
    std::string small, large;
    if (!makeTest(work, quizrun, quizpack, 1, small) || !makeTest(work, quizrun, quizpack, 100, large)) {
        std::fprintf(stderr, "cannot build the tests\n");
        run("rm -rf " + work);
        return 1;
    }
    const std::string copyTarget = tmp + "/cp-copy";
    struct Program
    {
        const char *name;
        std::vector<std::string> command;
        std::vector<double> times;
    };
    std::vector<Program> programs = {
        {"quizrun, 1 MiB test", {small}, {}},
        {"quizrun, 100 MiB test", {large}, {}},
        {"peer: bare dialog", {peer, "dialog"}, {}},
        {"peer: cp of the 100 MiB test + dialog",
         {"sh", "-c", "cp \"$0\" \"$1\" && exec \"$2\" dialog", large, copyTarget, peer},
         {}},
    };
    const std::uint64_t blank = screen.hash();
    for (int r = -1; r < rounds; ++r) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program &p = programs[(k + static_cast<std::size_t>(r + 1)) % programs.size()];
            const double t = paintedAfter(screen, p.command, blank);
            ::unlink(copyTarget.c_str());
            if (t < 0) // counted as missing: said, not hidden
                std::fprintf(stderr, "%s had not settled within the round\n", p.name);
            else if (r >= 0) // the warm-up round of every program is dropped
                p.times.push_back(t);
        }
    }
    run("rm -rf " + work);
    if (programs[2].times.empty())
        return 1;
    const double bare = spread(programs[2].times).median;
    double load[3] = {};
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    std::printf("start -> registration painted (whole processes, %d rounds alternating, after a dropped warm-up "
                "round of each; load %.2f %.2f %.2f)\n",
                rounds, load[0], load[1], load[2]);
    std::printf("  %-40s %8s %8s %8s %10s\n", "", "min", "median", "max", "/ bare");
    for (const Program &p : programs) {
        if (p.times.empty()) {
            std::printf("  %-40s never settled\n", p.name);
            continue;
        }
        const Spread s = spread(p.times);
        std::printf("  %-40s %6.1f ms %6.1f ms %6.1f ms %9.2fx\n", p.name, s.min, s.median, s.max, s.median / bare);
    }
    std::printf("  goal: quizrun <= 1.2x the bare dialog at any test size\n");
    return 0;
}
