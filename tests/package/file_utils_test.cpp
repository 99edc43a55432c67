#include "package/file_utils.h"
#include "package/cleanup.h"
#include "package/run_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quizrun;
namespace fs = std::filesystem;

TEST(FileUtils, BytesToIntAndWordOf)
{
    const std::pair<std::string, std::int32_t> cases[] = {
        {std::string("\0\0\0\0", 4), 0},       {"\xFF\xFF\xFF\xFF", -1},        {"\x7F\xFF\xFF\xFF", 2147483647},
        {std::string("\x80\0\0\0", 4), INT32_MIN}, {std::string("\0\0\x01\x2C", 4), 300}, {"\x12\x34\x56\x78\x9A", 0x12345678},
        {"\x01", 0x01000000},
    };
    for (const auto &[bytes, v] : cases)
        EXPECT_EQ(bytesToInt(bytes), v);
    EXPECT_EQ(wordOf(0x01, 0x2C), 300);
    EXPECT_EQ(wordOf(0xFF, 0xFF), 65535);
}

TEST(FileUtils, TempNamesUseTheHistoricalAlphabet)
{
    std::map<char, int> seen;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = makeTempName("/x", ".tmp");
        ASSERT_EQ(name.size(), 3 + 8 + 4);
        ASSERT_EQ(name.substr(0, 3), "/x/");
        ASSERT_EQ(name.substr(11), ".tmp");
        for (char c : name.substr(3, 8))
            ++seen[c];
    }
    EXPECT_EQ(seen.count('e'), 0u);
    EXPECT_EQ(seen.count('E'), 0u);
    // 'i' stands twice in the 64-character alphabet: about 2/64 of the draws against 1/64.
    EXPECT_GT(seen['i'], seen['a'] * 3 / 2);
    EXPECT_GT(seen['I'], seen['Z'] * 3 / 2);
    EXPECT_EQ(seen.size(), 62u); // 64 positions: e/E absent, i/I twice
}

class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto t = TempFolder::create();
        ASSERT_TRUE(t) << t.error().detail;
        m_temp.emplace(std::move(*t));
        root = m_temp->path();
    }
    static void touch(const fs::path &p, const std::string &content = "x")
    {
        std::ofstream(p, std::ios::binary) << content;
    }
    std::optional<TempFolder> m_temp;
    std::string root;
};

TEST_F(TempDirTest, FolderIsPrivateAndGoesAwayWithItsOwner)
{
    struct stat st;
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(root.back(), '/');
    touch(root + "a.txt");
    fs::create_directories(root + "sub/deeper");
    m_temp.reset();
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(TempDirTest, ExclusiveFileIsNewAndOwnerOnly)
{
    auto f = createExclusiveFile(root, ".tmp");
    ASSERT_TRUE(f) << f.error().detail;
    struct stat st;
    ASSERT_EQ(::fstat(f->fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(f->path.rfind(root, 0), 0u);
    ::close(f->fd);
    // A folder that does not exist is an error, not a hang.
    EXPECT_FALSE(createExclusiveFile(root + "missing", ".tmp"));
}

TEST_F(TempDirTest, ClearDirectoryEmptiesTreesAndNeverFollowsLinks)
{
    // Outside the folder: must survive.
    auto outside = TempFolder::create();
    ASSERT_TRUE(outside);
    const std::string victimDir = outside->path() + "keep";
    fs::create_directories(victimDir);
    touch(victimDir + "/precious", "data");
    touch(outside->path() + "file", "data");

    const std::string work = root + "work";
    fs::create_directories(work + "/a/b/c");
    touch(work + "/top");
    touch(work + "/a/b/c/deep");
    touch(work + "/readonly");
    ::chmod((work + "/readonly").c_str(), 0400);
    fs::create_directories(work + "/locked/inner");
    touch(work + "/locked/inner/f");
    ::chmod((work + "/locked/inner").c_str(), 0500); // no write: its file cannot go unless fixed
    ::chmod((work + "/locked").c_str(), 0500);
    fs::create_directory_symlink(victimDir, work + "/linkdir");
    fs::create_symlink(outside->path() + "file", work + "/linkfile");
    fs::create_symlink(work + "/nowhere", work + "/dangling");

    EXPECT_TRUE(clearDirectory(work));
    EXPECT_TRUE(fs::exists(work));
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_TRUE(fs::exists(victimDir + "/precious"));
    EXPECT_TRUE(fs::exists(outside->path() + "file"));

    // The folder itself given as a link is refused rather than followed.
    fs::create_directory_symlink(victimDir, root + "alias");
    EXPECT_FALSE(clearDirectory(root + "alias"));
    EXPECT_TRUE(fs::exists(victimDir + "/precious"));
    EXPECT_FALSE(clearDirectory(root + "does-not-exist"));
}

// A child registers more paths than any fixed table would hold (temporary folders, files, a
// file forgotten again) and is stopped by a signal: everything registered is gone, the forgotten
// file stays, and the child ends by that signal.
// A runner killed by SIGKILL (or the OOM killer, or a crash) leaves its folder; the next start
// removes it, and nothing else: not a folder whose owner still runs, not a link to a folder, not
// files or other names, not a folder made a moment ago.
TEST_F(TempDirTest, AbandonedFoldersAreRemovedAtTheNextStart)
{
    const char *oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", root.c_str(), 1);

    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFd[0]);
        auto t = TempFolder::create();
        if (!t)
            ::_exit(3);
        fs::create_directories(t->path() + "test-abc/sub");
        std::ofstream(t->path() + "test-abc/sub/picture.jpg") << "jpeg";
        std::ofstream(t->path() + "archive.copy") << "archive";
        const std::string p = t->path();
        if (::write(pipeFd[1], p.data(), p.size()) != static_cast<ssize_t>(p.size()))
            ::_exit(4);
        ::close(pipeFd[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    char buf[4096];
    const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
    ::close(pipeFd[0]);
    ASSERT_GT(n, 0);
    const std::string killed(buf, static_cast<std::size_t>(n));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    auto living = TempFolder::create();
    ASSERT_TRUE(living);
    touch(living->path() + "in-use");
    fs::create_directories(root + "quizrun-Plain1");  // no owner at all (an older runner's)
    // Stamped ahead of the clock (a fine-grained file system stamp, a clock set back): with no
    // age asked for it goes all the same.
    {
        timespec ahead[2]{};
        ::clock_gettime(CLOCK_REALTIME, &ahead[0]);
        ahead[0].tv_sec += 5;
        ahead[1] = ahead[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, (root + "quizrun-Plain1").c_str(), ahead, 0), 0);
    }
    fs::create_directories(root + "elsewhere");
    touch(root + "elsewhere/keep");
    fs::create_directory_symlink(root + "elsewhere", root + "quizrun-Link01");
    touch(root + "quizrun-File01");
    fs::create_directories(root + "quizrun-short");
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
    if (!oldTmp)
        ::unsetenv("TMPDIR");

    EXPECT_EQ(removeAbandonedTempFolders(root, 3600), 0) << "folders made a moment ago stay";
    EXPECT_TRUE(fs::exists(killed + "archive.copy"));
    EXPECT_EQ(removeAbandonedTempFolders(root, 0), 2);
    EXPECT_FALSE(fs::exists(killed.substr(0, killed.size() - 1)));
    EXPECT_FALSE(fs::exists(root + "quizrun-Plain1"));
    EXPECT_TRUE(fs::exists(living->path() + "in-use"));
    EXPECT_TRUE(fs::is_symlink(root + "quizrun-Link01"));
    EXPECT_TRUE(fs::exists(root + "elsewhere/keep"));
    EXPECT_TRUE(fs::is_regular_file(root + "quizrun-File01"));
    EXPECT_TRUE(fs::exists(root + "quizrun-short"));
    EXPECT_EQ(removeAbandonedTempFolders(root + "missing", 0), 0);
}

TEST(TempFolderSignals, RemovedWhenStoppedBySignal)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFd[0]);
            installCleanupOnSignals();
            std::vector<TempFolder> folders;
            for (int i = 0; i < 12; ++i) {
                auto t = TempFolder::create();
                if (!t)
                    ::_exit(3);
                folders.push_back(std::move(*t));
            }
            const std::string p = folders[11].path();
            std::ofstream(p + "copy.tmp") << "archive";
            fs::create_directories(p + "x/y");
            std::vector<CleanupGuard> files;
            for (int i = 0; i < 20; ++i) {
                std::ofstream(folders[0].path() + "part" + std::to_string(i)) << i;
                files.push_back(registerForCleanup(folders[0].path() + "part" + std::to_string(i), CleanupKind::File));
            }
            std::ofstream(folders[0].path() + "../kept-" + std::to_string(::getpid())) << "kept";
            auto forgotten = registerForCleanup(folders[0].path() + "../kept-" + std::to_string(::getpid()),
                                                CleanupKind::File);
            forgotten.release();
            if (::write(pipeFd[1], p.data(), p.size()) != static_cast<ssize_t>(p.size()))
                ::_exit(4);
            ::close(pipeFd[1]);
            ::pause();
            ::_exit(5);
        }
        ::close(pipeFd[1]);
        char buf[4096];
        const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        ::close(pipeFd[0]);
        ASSERT_GT(n, 0);
        const std::string path(buf, static_cast<std::size_t>(n));
        EXPECT_TRUE(fs::exists(path));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_FALSE(fs::exists(path)) << path;
        const std::string kept = fs::path(path).parent_path().parent_path().string() + "/kept-" + std::to_string(pid);
        EXPECT_TRUE(fs::exists(kept)) << kept;
        fs::remove(kept);
    }
}

// A whole new file or the old one, never a mixture and never a leftover: a writer that fails
// leaves the old content and no temporary file; a link at the path is replaced, not followed.
TEST_F(TempDirTest, WriteFileAtomically)
{
    const std::string dir = m_temp->path();
    const std::string target = dir + "out.txt";
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    ASSERT_TRUE(writeFileAtomically(target, "first", 0640));
    EXPECT_EQ(readFilePrefix(target, 100), "first");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    auto failed = writeFileAtomically(target, [](int fd) -> Status {
        if (::write(fd, "half", 4) != 4)
            return lastSystemError("write");
        return makeError(InputError::Invalid, "stopped half way");
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(InputError::Invalid));
    EXPECT_EQ(readFilePrefix(target, 100), "first");
    EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
    // A writer that throws (out of memory) leaves nothing beside the target either.
    EXPECT_THROW((void)writeFileAtomically(target,
                                           [](int fd) -> Status {
                                               if (::write(fd, "half", 4) != 4)
                                                   return lastSystemError("write");
                                               throw std::bad_alloc();
                                           }),
                 std::bad_alloc);
    EXPECT_EQ(readFilePrefix(target, 100), "first");
    EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});

    std::ofstream(dir + "victim") << "precious";
    fs::create_symlink(dir + "victim", dir + "link");
    ASSERT_TRUE(writeFileAtomically(dir + "link", "new"));
    EXPECT_FALSE(fs::is_symlink(dir + "link"));
    EXPECT_EQ(readFilePrefix(dir + "link", 100), "new");
    EXPECT_EQ(readFilePrefix(dir + "victim", 100), "precious");

    auto noFolder = writeFileAtomically(dir + "missing/x", "y");
    ASSERT_FALSE(noFolder);
    EXPECT_TRUE(noFolder.error().is(SystemError::NotFound)) << noFolder.error().detail;
}

// The words for a write without room: sizes rounded up, KiB below 1 MiB, no figure when unknown.
TEST(FileUtils, NoSpaceTextRoundsUp)
{
    const std::pair<std::uint64_t, const char *> cases[] = {
        {0, "Недостаточно места для копии в /tmp/q"},
        {1, "Недостаточно места для копии в /tmp/q (нужно 1 КБ)"},
        {1024, "Недостаточно места для копии в /tmp/q (нужно 1 КБ)"},
        {1025, "Недостаточно места для копии в /tmp/q (нужно 2 КБ)"},
        {1024 * 1024 - 1, "Недостаточно места для копии в /tmp/q (нужно 1024 КБ)"},
        {1024 * 1024, "Недостаточно места для копии в /tmp/q (нужно 1 МБ)"},
        {3 * 1024 * 1024 + 17, "Недостаточно места для копии в /tmp/q (нужно 4 МБ)"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(noSpaceText("копии", "/tmp/q", bytes), text) << bytes;
}

// A block kept pending (a result on screen) reaches its file when a signal ends the program; one
// that was cleared does not, and a replaced one is written only in its latest form.
// A signal that comes the moment a record has been written (before the program could forget it
// for the handler) waits until it is forgotten: each record is in its file once, and the one not
// yet written is appended by the handler.
TEST(TempFolderSignals, SignalRightAfterAWriteAppendsNothingTwice)
{
    const char *env = std::getenv("TMPDIR");
    std::string dir = std::string(env && *env ? env : "/tmp") + "/quizrun-pending-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string txt = dir + "/Results.txt";
    const std::string jsonl = dir + "/Results.jsonl";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        installCleanupOnSignals();
        setPendingAppends({PendingFile{txt, "block\r\n"}, PendingFile{jsonl, "{}\n"}});
        AppendOptions options;
        options.written = [&] {
            ::raise(SIGTERM);
            setPendingAppends({PendingFile{jsonl, "{}\n"}});
        };
        (void)appendResultsBlock(txt, "block\r\n", options);
        ::_exit(5); // the signal ends the process before this
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(readFilePrefix(txt, 1000), "block\r\n");
    EXPECT_EQ(readFilePrefix(jsonl, 1000), "{}\n");
    fs::remove_all(dir);
}

TEST(TempFolderSignals, PendingBlockIsAppendedWhenStoppedBySignal)
{
    // Not a TempFolder: a forked child would remove the registered folder with everything in it.
    const char *env = std::getenv("TMPDIR");
    std::string dir = std::string(env && *env ? env : "/tmp") + "/quizrun-pending-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string file = dir + "/Results.txt";
    std::ofstream(file, std::ios::binary) << "earlier\r\n";
    for (const bool cleared : {false, true}) {
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFd[0]);
            installCleanupOnSignals();
            setPendingAppend(file, "first draft\r\n");
            setPendingAppend(file, "run block\r\n");
            if (cleared)
                clearPendingAppend();
            if (::write(pipeFd[1], "x", 1) != 1)
                ::_exit(4);
            ::pause();
            ::_exit(5);
        }
        ::close(pipeFd[1]);
        char c;
        ASSERT_EQ(::read(pipeFd[0], &c, 1), 1);
        ::close(pipeFd[0]);
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    }
    EXPECT_EQ(readFilePrefix(file, 1000), "earlier\r\nrun block\r\n");
    fs::remove_all(dir);
}
