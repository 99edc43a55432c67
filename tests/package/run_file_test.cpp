/*
 * Tests the run file, a log of one run that is appended event by event and read back later.
 * RunFileWriter creates or reopens the file and appends RunEvent records. readRunFile and
 * parseRunFile check the header's format number and identity, each line's checksum and the order
 * of records. They return the events with goodBytes, the length of the part that read cleanly.
 * reopen takes that length so appends continue after the last whole line. packageIdentity derives
 * the identity from a packaged program, and runFileFolder picks where run files live.
 */
#include "package/run_file.h"
#include "package/trailer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace quizrun;
namespace fs = std::filesystem;

namespace {

// Every header built here carries this 16-character identity; a file with any other identity is
// refused as Foreign.
constexpr const char *kIdentity = "00112233aabbccdd";

// The per-process folder is emptied on construction and on destruction, so leftovers under the
// same path never reach a test.
struct Folder
{
    fs::path path = fs::temp_directory_path() / ("quizrun-runfile-" + std::to_string(::getpid()));
    Folder() { fs::remove_all(path); }
    ~Folder() { fs::remove_all(path); }
};

// The begin record has a 32-character id and non-ASCII names so the round trip covers UTF-8 text;
// only the order varies between callers.
SavedRun beginOf(std::vector<int> order)
{
    SavedRun b;
    b.id = std::string(32, 'a');
    b.name = "Иванов Пётр";
    b.other = "7Б";
    b.started = "2026-12-13T09:00:00+03:00";
    b.order = std::move(order);
    return b;
}

// wall is a fixed base plus whole seconds of ms: for ms 3000, wall is 1'800'000'003 and runMs is
// 3000.
RunEvent event(RunEvent::Kind kind, std::int64_t ms)
{
    RunEvent e;
    e.kind = kind;
    e.wall = 1'800'000'000 + ms / 1000;
    e.runMs = ms;
    return e;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A valid file of one run: header, begin, then the bodies given.
std::string runFile(std::initializer_list<std::string> bodies, const std::string &identity = kIdentity)
{
    // runFileLine gives each line the checksum and line ending the reader checks. The begin line
    // is the same hand-written record in every file, so cases differ only in their bodies.
    std::string out = runFileLine("quizrun-run 1 " + identity);
    out += runFileLine("B 1800000000 0 " + std::string(32, 'a') + " d0 - - 3 2 0 1");
    for (const std::string &b : bodies)
        out += runFileLine(b);
    return out;
}

} // namespace

// What the writer appends reads back as it was, in a private file in a private folder.
TEST(RunFile, WrittenEventsReadBack)
{
    Folder dir;
    // The file sits two folders below a folder that does not exist yet, so create must make them;
    // the modes of both are checked below.
    const std::string path = (dir.path / "state" / "quizrun" / (std::string(kIdentity) + ".run")).string();
    RunFileWriter w;
    ASSERT_TRUE(w.create(path, kIdentity, beginOf({4, 0, 2}), 1'800'000'000));
    RunEvent shown = event(RunEvent::Kind::Shown, 10);
    shown.question = 4;
    RunEvent journal = event(RunEvent::Kind::Journal, 20);
    // The length 12 keeps the embedded NUL along with the CR, LF and quotes, and the text must
    // read back byte for byte.
    journal.text = std::string("\xC7\xE0\xE4\xE0\xED \"x\"\r\n\0 \n", 12);
    RunEvent ended = event(RunEvent::Kind::Ended, 3000);
    ended.question = 4;
    ended.code = 'a';
    ended.visitMs = 2990;
    ended.text = "Москва столица\n";
    ended.chosen = {2, 0, 1};
    RunEvent tick = event(RunEvent::Kind::Tick, 8000);
    // Negative values, this visitMs of -1 and done.number of -3, must come back as written.
    tick.visitMs = -1;
    RunEvent resumed = event(RunEvent::Kind::Resumed, 8000);
    resumed.number = 600;
    resumed.text = "2026-12-13T09:10:00+03:00";
    RunEvent done = event(RunEvent::Kind::Done, 9000);
    done.number = -3;
    done.duration = 9;
    done.interrupted = true;
    done.text = "2026-12-13T09:11:00+03:00";
    RunEvent written = event(RunEvent::Kind::Written, 9000);
    written.code = 't';
    const std::vector<RunEvent> events{shown, journal, ended, tick, resumed, done, written};
    // Events go in the order a run produces them, ending with done then written. The damage cases
    // show a reader refusing written before done, and anything after it.
    for (const RunEvent &e : events)
        ASSERT_TRUE(w.append(e));
    w.close();

    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The run file is 0600 and its folder 0700, open to the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.path / "state" / "quizrun").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto run = readRunFile(path, kIdentity);
    ASSERT_TRUE(run) << run.error().detail;
    EXPECT_EQ(run->id, std::string(32, 'a'));
    EXPECT_EQ(run->name, "Иванов Пётр");
    EXPECT_EQ(run->other, "7Б");
    EXPECT_EQ(run->order, (std::vector<int>{4, 0, 2}));
    EXPECT_EQ(run->beganWall, 1'800'000'000);
    ASSERT_EQ(run->events.size(), events.size());
    for (std::size_t k = 0; k < events.size(); ++k)
        EXPECT_EQ(runEventRecord(run->events[k]), runEventRecord(events[k])) << k;
    EXPECT_EQ(run->events[1].text, journal.text);
    EXPECT_EQ(run->events[2].chosen, ended.chosen);
    EXPECT_EQ(run->events[5].number, -3);
    EXPECT_TRUE(run->events[5].interrupted);
    // With no damaged tail, goodBytes is the whole file size.
    EXPECT_EQ(run->goodBytes, fileText(path).size());

    // After remove the read reports SystemError::NotFound rather than a damage error.
    w.remove();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(readRunFile(path, kIdentity).error().is(SystemError::NotFound));
}

// Bytes that are not a run of this test are refused with their reason; a last line the machine
// did not finish is left out, and only the last one.
TEST(RunFile, DamagedForeignAndCutFiles)
{
    // good holds a header, a begin line and two events. The last-line cases append to it, so their
    // goodBytes must equal good.size().
    const std::string good = runFile({"S 1800000001 10 2", "E 1800000002 900 2 a 890 - 1 0"});
    std::string flipped = good;
    // The offset lands on the first digit of the S line's time, turning 1 into 7 while its
    // checksum stays unchanged.
    flipped[flipped.find("S 18") + 2] = '7'; // a digit changed under its checksum
    std::string cutMiddle = runFile({"S 1800000001 10 2"});
    // Seven characters with no line end run into the next line, leaving a damaged line between
    // good ones. Unlike a damaged last line, this fails the whole file.
    cutMiddle += "0000000";
    cutMiddle += runFileLine("S 1800000001 10 0");
    cutMiddle += runFileLine("T 1800000002 20 10");
    struct Case
    {
        const char *what;
        std::string bytes;
        std::optional<RunFileError> error; // none: read, with `events` events
        std::size_t events;
    } cases[] = {
        {"good", good, std::nullopt, 2},
        {"another test", runFile({}, "ffffffffffffffff"), RunFileError::Foreign, 0},
        {"another format", runFileLine("quizrun-run 2 " + std::string(kIdentity)), RunFileError::Foreign, 0},
        {"not a run file", "hello\n", RunFileError::Damaged, 0},
        {"empty", "", RunFileError::Damaged, 0},
        {"header only", runFileLine("quizrun-run 1 " + std::string(kIdentity)), RunFileError::Damaged, 0},
        {"checksum fails inside", flipped, RunFileError::Damaged, 0},
        {"a cut line inside", cutMiddle, RunFileError::Damaged, 0},
        {"last line without its end", good + "0badc0de S 1800000003 20", std::nullopt, 2},
        {"last line garbled", good + "00000000 zzz\n", std::nullopt, 2},
        {"question outside the run", runFile({"S 1800000001 10 7"}), RunFileError::Damaged, 0},
        {"question twice in the order",
         runFileLine("quizrun-run 1 " + std::string(kIdentity)) +
             runFileLine("B 1 0 " + std::string(32, 'a') + " - - - 2 1 1"),
         RunFileError::Damaged, 0},
        {"unknown outcome", runFile({"E 1800000002 900 2 z 890 - 0"}), RunFileError::Damaged, 0},
        {"answer longer than it says", runFile({"E 1800000002 900 2 a 890 - 1 0 1"}), RunFileError::Damaged, 0},
        {"odd hex", runFile({"J 1800000002 900 abc"}), RunFileError::Damaged, 0},
        {"negative run time", runFile({"T 1800000002 -5 -1"}), RunFileError::Damaged, 0},
        {"a second run", runFile({"B 1 0 " + std::string(32, 'a') + " - - - 1 0"}), RunFileError::Damaged, 0},
        {"an event after the result",
         runFile({"D 1800000003 1000 4 1 0 0 -", "W 1800000003 1000 t", "S 1800000004 1000 2"}),
         RunFileError::Damaged, 0},
        {"written before the result", runFile({"W 1800000003 1000 t"}), RunFileError::Damaged, 0},
        {"huge number", runFile({"T 1800000002 99999999999999999999999 -1"}), RunFileError::Damaged, 0},
    };
    for (const Case &c : cases) {
        // For accepted cases the unfinished or garbled last line is dropped, and goodBytes stops
        // at the end of the last sound line.
        auto run = parseRunFile(c.bytes, kIdentity);
        if (c.error) {
            ASSERT_FALSE(run) << c.what;
            EXPECT_TRUE(run.error().is(*c.error)) << c.what << ": " << run.error().detail;
            EXPECT_FALSE(run.error().detail.empty()) << c.what;
        } else {
            ASSERT_TRUE(run) << c.what << ": " << run.error().detail;
            EXPECT_EQ(run->events.size(), c.events) << c.what;
            EXPECT_EQ(run->goodBytes, good.size()) << c.what;
        }
    }
    // One byte over kMaxRunFileBytes is reported as TooLarge rather than Damaged, though the bytes
    // are only newlines.
    EXPECT_TRUE(parseRunFile(std::string(kMaxRunFileBytes + 1, '\n'), kIdentity).error().is(RunFileError::TooLarge));
}

// After a cut last line, going on appending starts a line of its own: the file reads whole.
TEST(RunFile, ReopenCutsOffAnUnfinishedLine)
{
    Folder dir;
    fs::create_directories(dir.path);
    const std::string path = (dir.path / "x.run").string();
    // The file ends in a partial line that goodBytes stops before. Reopening at that length drops
    // it, so the new tick starts on a line of its own.
    std::ofstream(path, std::ios::binary) << runFile({"S 1800000001 10 2"}) << "1234abcd E 18000";
    ::chmod(path.c_str(), 0600);
    auto before = readRunFile(path, kIdentity);
    ASSERT_TRUE(before);
    RunFileWriter w;
    ASSERT_TRUE(w.reopen(path, before->goodBytes));
    RunEvent tick = event(RunEvent::Kind::Tick, 50);
    tick.visitMs = 40;
    ASSERT_TRUE(w.append(tick));
    auto after = readRunFile(path, kIdentity);
    ASSERT_TRUE(after) << after.error().detail;
    ASSERT_EQ(after->events.size(), 2u);
    EXPECT_EQ(after->events[1].visitMs, 40);
}

// A link, another user's file or anything but a regular file is never read as a run.
TEST(RunFile, LinksAreNotFollowed)
{
    Folder dir;
    fs::create_directories(dir.path);
    const std::string target = (dir.path / "target.run").string();
    std::ofstream(target, std::ios::binary) << runFile({});
    const std::string link = (dir.path / "link.run").string();
    fs::create_symlink(target, link);
    // A symlink or a folder is reported as Foreign rather than read through.
    EXPECT_TRUE(readRunFile(link, kIdentity).error().is(RunFileError::Foreign));
    EXPECT_TRUE(readRunFile(dir.path.string(), kIdentity).error().is(RunFileError::Foreign));
    // A new run in place of the link replaces the link, never the file it points to.
    RunFileWriter w;
    // create at the link's path puts a regular file in place of the link, and the target's bytes
    // stay as they were.
    ASSERT_TRUE(w.create(link, kIdentity, beginOf({0}), 1));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fileText(target), runFile({}));

    // setRunFileAside moves the file to a new name and returns that name; nothing remains at the
    // old path.
    const std::string aside = setRunFileAside(target);
    EXPECT_FALSE(aside.empty());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::exists(aside));
}

// The identity follows the test, not the file's name or place; another test has another.
TEST(RunFile, IdentityFollowsTheTest)
{
    Folder dir;
    fs::create_directories(dir.path);
    PackageSettings s;
    s.MaxMark = 5;
    s.OtherInfoCaption = "Группа";
    // Each program is placeholder bytes followed by a block built from an archive and settings.
    // The identity is then read back from the written file.
    auto write = [&](const std::string &name, std::string_view archive, const PackageSettings &settings) {
        auto block = buildPackageBlock(archive, settings);
        EXPECT_TRUE(block);
        const std::string path = (dir.path / name).string();
        std::ofstream(path, std::ios::binary) << "MZ program image" << *block;
        return path;
    };
    // The copy differs only in file name and gets the same identity. One changed archive byte or a
    // changed MaxMark gives another, so both archive and settings feed the identity.
    const auto a = packageIdentity(write("a.exe", "some archive bytes", s));
    const auto copy = packageIdentity(write("copy of a.exe", "some archive bytes", s));
    const auto otherArchive = packageIdentity(write("b.exe", "some archive bytez", s));
    PackageSettings t = s;
    t.MaxMark = 6;
    const auto otherSettings = packageIdentity(write("c.exe", "some archive bytes", t));
    ASSERT_TRUE(a && copy && otherArchive && otherSettings);
    // The identity is 16 characters, the same length as kIdentity.
    EXPECT_EQ(a->size(), 16u);
    EXPECT_EQ(*a, *copy);
    EXPECT_NE(*a, *otherArchive);
    EXPECT_NE(*a, *otherSettings);
    // A file that does not exist yields no identity.
    EXPECT_FALSE(packageIdentity((dir.path / "missing.exe").string()));
}

// The folder follows the XDG state home, else the home folder; a relative one is not used.
TEST(RunFile, FolderFollowsTheStateHome)
{
    const char *state = std::getenv("XDG_STATE_HOME");
    const char *home = std::getenv("HOME");
    // The two variables are saved here and restored at the end, so later tests see the environment
    // unchanged.
    const std::string stateWas = state ? state : "", homeWas = home ? home : "";
    ::setenv("XDG_STATE_HOME", "/s", 1);
    ::setenv("HOME", "/h", 1);
    // An absolute XDG_STATE_HOME wins. A relative one is passed over for HOME plus .local/state.
    // With neither set the result is an empty string.
    EXPECT_EQ(runFileFolder(), "/s/quizrun");
    ::setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(runFileFolder(), "/h/.local/state/quizrun");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(runFileFolder(), "");
    state ? ::setenv("XDG_STATE_HOME", stateWas.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    home ? ::setenv("HOME", homeWas.c_str(), 1) : ::unsetenv("HOME");
}
