#include "package/trailer.h"
#include "byte_reader.h"

#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/limits.h"
#include "package/question_file.h"
#include "package/test_archive.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace quizrun;
namespace fs = std::filesystem;

namespace {

std::string be32(std::uint32_t v)
{
    std::string s;
    putBe32(s, v);
    return s;
}

const std::string kCaption = *utf8ToCp1251("Дополнительно (группа, филиал и др)");

// A settings region written byte by byte from the stored layout, not by our writer.
std::string handSettings(const std::string &testInfoLen = be32(0), const std::string &testInfo = "",
                         char noLimitForInput = '\x07')
{
    std::string s;
    s += testInfoLen + testInfo;
    s += '\x23' + kCaption;                  // 35 caption bytes
    s += be32(5) + be32(14) + be32(12);      // MaxMark, QuestionFontSize, AnswerFontSize
    s += '\x14';                             // AnimationSteps 20
    s += '\x01';                             // ShowMark
    s += be32(3) + "abc";                    // PasswordSuffix
    s += "\xFF\xFF\xFF\xFF";                 // TimeLimit -1
    s += '\x00';                             // WholeTestLimit
    s += noLimitForInput;                    // any non-zero byte is true
    s += be32(10);                           // QuestionCount
    s += '\x01';                             // SequentialOrder
    s += '\x00';                             // KeepAnswerOrder
    s += be32(static_cast<std::uint32_t>(-5)); // RightAnswerTime
    s += be32(2);                            // SkipCount
    return s;
}

std::string wrap(const std::string &archive, const std::string &settings, const std::string &extra = "")
{
    std::string block = be32(static_cast<std::uint32_t>(archive.size())) + archive + settings + extra;
    return block + be32(static_cast<std::uint32_t>(block.size())) + "QR";
}

PackageSettings expectedHand()
{
    PackageSettings s;
    s.OtherInfoCaption = kCaption;
    s.MaxMark = 5;
    s.QuestionFontSize = 14;
    s.AnswerFontSize = 12;
    s.AnimationSteps = 20;
    s.ShowMark = true;
    s.PasswordSuffix = "abc";
    s.TimeLimit = -1;
    s.NoLimitForInput = true;
    s.QuestionCount = 10;
    s.SequentialOrder = true;
    s.RightAnswerTime = -5;
    s.SkipCount = 2;
    return s;
}

PackageSettings fullSettings()
{
    PackageSettings s = expectedHand();
    s.TestInfo = *utf8ToCp1251("Информация/nвторая строка");
    s.WholeTestLimit = true;
    s.KeepAnswerOrder = true;
    s.MaxMark = INT32_MIN;
    s.SkipCount = INT32_MAX;
    s.AnimationSteps = 255;
    s.OtherInfoCaption.assign(255, '\xE9');
    return s;
}

} // namespace

TEST(Trailer, ReadsABlockWrittenByHand)
{
    const std::string archive = "\xEF\xCD\xAB\x19 rest of an archive";
    const std::string file = "MZ program image" + wrap(archive, handSettings(), "ignored tail bytes");
    auto view = parsePackage(asBytes(file));
    ASSERT_TRUE(view) << view.error().detail;
    EXPECT_EQ(view->settings, expectedHand());
    EXPECT_EQ(view->layout.archiveOffset, 16u + 4u);
    EXPECT_EQ(view->layout.archiveSize, archive.size());
    EXPECT_EQ(file.substr(view->layout.archiveOffset, 4), "\xEF\xCD\xAB\x19");
    // Our writer produces exactly these bytes for the same settings.
    EXPECT_EQ(*serializeSettings(expectedHand()), handSettings(be32(0), "", '\x01'));
    // The settings part of a package with no TestInfo begins 00 00 00 00 23 and the caption.
    EXPECT_EQ(handSettings().substr(0, 5 + 35), std::string("\0\0\0\0\x23", 5) + kCaption);
}

TEST(Trailer, StoredQuirksAreKept)
{
    // A 4-byte length with the top bit set is an empty string and consumes nothing more.
    auto neg = parsePackage(asBytes(wrap("", handSettings(std::string("\x80\0\0\0", 4)))));
    ASSERT_TRUE(neg) << neg.error().detail;
    EXPECT_EQ(neg->settings, expectedHand());
    // A zero-length archive gives an empty archive and the settings right after Z.
    EXPECT_EQ(neg->layout.archiveSize, 0u);
    // "qr" is not the magic; neither is a file shorter than the trailer.
    std::string lower = wrap("", handSettings());
    lower[lower.size() - 2] = 'q';
    lower[lower.size() - 1] = 'r';
    for (const std::string &f : {lower, std::string("QR"), std::string(), std::string("plain program")}) {
        auto v = parsePackage(asBytes(f));
        ASSERT_FALSE(v);
        EXPECT_TRUE(v.error().is(TrailerError::NoPackage));
    }
}

TEST(Trailer, InconsistentLengthsAreRejectedNotTrusted)
{
    const std::string good = wrap("ARCHIVE", handSettings());
    const std::size_t n = good.size();
    auto withBe32At = [&](std::size_t pos, std::uint32_t v) {
        std::string f = good;
        f.replace(pos, 4, be32(v));
        return f;
    };
    const std::size_t settingsAt = 4 + 7;
    struct Case
    {
        const char *what;
        std::string file;
    } cases[] = {
        {"L beyond the file", withBe32At(n - 6, static_cast<std::uint32_t>(n))},
        {"L huge", withBe32At(n - 6, 0x7FFFFFFF)},
        {"L negative", withBe32At(n - 6, 0xFFFFFFF0)},
        {"L too small for Z", withBe32At(n - 6, 3)},
        {"Z beyond the block", withBe32At(0, 0x10000)},
        {"Z negative", withBe32At(0, 0xFFFFFFFF)},
        {"Z leaves no room for settings", withBe32At(0, static_cast<std::uint32_t>(n - 6 - 4))},
        {"TestInfo longer than the block", withBe32At(settingsAt, 1000)},
        {"TestInfo reaching into the length field", withBe32At(settingsAt, static_cast<std::uint32_t>(n - 6 - settingsAt - 4 + 1))},
        {"block cut before SkipCount", [&] {
             std::string s = handSettings();
             s.resize(s.size() - 2);
             return wrap("ARCHIVE", s);
         }()},
        {"file truncated in the middle", good.substr(0, n / 2) + good.substr(n - 6)},
    };
    for (const auto &c : cases) {
        auto v = parsePackage(asBytes(c.file));
        ASSERT_FALSE(v) << c.what;
        EXPECT_TRUE(v.error().is(TrailerError::Damaged)) << c.what;
        EXPECT_FALSE(v.error().detail.empty()) << c.what;
    }
    ASSERT_TRUE(parsePackage(asBytes(good)));
}

TEST(Trailer, WriterRoundTripsAndRefusesWhatDoesNotFit)
{
    for (const PackageSettings &s : {PackageSettings{}, expectedHand(), fullSettings()}) {
        auto block = buildPackageBlock("some archive bytes", s);
        ASSERT_TRUE(block) << block.error().detail;
        auto view = parsePackage(asBytes("image" + *block));
        ASSERT_TRUE(view) << view.error().detail;
        EXPECT_EQ(view->settings, s);
        // Byte for byte: writing what was read gives the same block.
        EXPECT_EQ(*buildPackageBlock("some archive bytes", view->settings), *block);
    }
    PackageSettings bad;
    bad.OtherInfoCaption.assign(256, 'x');
    EXPECT_FALSE(serializeSettings(bad));
    EXPECT_FALSE(buildPackageBlock("", bad));
}

class TrailerFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto t = TempFolder::create();
        ASSERT_TRUE(t);
        m_temp.emplace(std::move(*t));
        auto c = TempFolder::create();
        ASSERT_TRUE(c);
        m_copies.emplace(std::move(*c));
    }
    std::string write(const std::string &name, const std::string &bytes)
    {
        const std::string path = m_temp->path() + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::size_t copiesLeft() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_copies->path()), fs::directory_iterator()));
    }
    std::optional<TempFolder> m_temp, m_copies;
};

TEST_F(TrailerFileTest, CopiesTheArchiveAndReadsTheSettings)
{
    std::string archive(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>(i * 131 + i / 7);
    const std::string exe = write("test.exe", "MZ image bytes" + wrap(archive, handSettings(), "pad"));
    auto pkg = readPackage(exe, m_copies->path());
    ASSERT_TRUE(pkg) << pkg.error().detail;
    EXPECT_EQ(pkg->settings, expectedHand());
    EXPECT_EQ(pkg->archiveCopy.rfind(m_copies->path(), 0), 0u);
    EXPECT_EQ(pkg->archiveCopy.substr(pkg->archiveCopy.size() - 4), ".tmp");
    std::ifstream in(pkg->archiveCopy, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_TRUE(got.str() == archive);
    EXPECT_EQ(fs::status(pkg->archiveCopy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    auto settingsOnly = readPackageSettings(exe);
    ASSERT_TRUE(settingsOnly);
    EXPECT_EQ(settingsOnly->settings, expectedHand());

    // An empty archive leaves an empty copy.
    auto empty = readPackage(write("empty.exe", wrap("", handSettings())), m_copies->path());
    ASSERT_TRUE(empty);
    EXPECT_EQ(fs::file_size(empty->archiveCopy), 0u);
}

TEST_F(TrailerFileTest, FailuresLeaveNoCopyAndNoSettings)
{
    const std::string good = wrap("ARCHIVE", handSettings());
    std::string cut = good;
    cut.replace(0, 4, be32(0x7FFFFF00));
    const std::pair<std::string, Error> cases[] = {
        {write("plain", "no package at all"), makeError(TrailerError::NoPackage, "")},
        {write("damaged", cut), makeError(TrailerError::Damaged, "")},
        {write("short", "R"), makeError(TrailerError::NoPackage, "")},
        {m_temp->path() + "missing", makeError(SystemError::NotFound, "")},
        {m_temp->path(), makeError(SystemError::NotRegular, "")},
    };
    for (const auto &[path, code] : cases) {
        auto pkg = readPackage(path, m_copies->path());
        ASSERT_FALSE(pkg) << path;
        EXPECT_EQ(pkg.error().domain, code.domain) << path << ": " << pkg.error().detail;
        EXPECT_EQ(pkg.error().code, code.code) << path << ": " << pkg.error().detail;
        EXPECT_EQ(copiesLeft(), 0u) << path;
    }
    // A FIFO named as the package is refused at once, not waited on. Should an open block, a
    // writer comes after two seconds to release it, and the test fails on the release it needed.
    const std::string fifo = m_temp->path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::thread release([fifo, &done, &released] {
        for (int i = 0; !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (i < 200)
                continue;
            // Each blocked open is released by a writer coming and going.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
        }
    });
    auto fromFifo = readPackage(fifo, m_copies->path());
    auto settingsFromFifo = readPackageSettings(fifo);
    done = true;
    release.join();
    ASSERT_FALSE(fromFifo);
    EXPECT_TRUE(fromFifo.error().is(SystemError::NotRegular)) << fromFifo.error().detail;
    ASSERT_FALSE(settingsFromFifo);
    EXPECT_TRUE(settingsFromFifo.error().is(SystemError::NotRegular)) << settingsFromFifo.error().detail;
    EXPECT_FALSE(released) << "the reader waited for a writer";

    // A copy that cannot be written (no such folder) is an error of the copy, naming the folder,
    // and nothing is left.
    const std::string gone = m_copies->path() + "gone";
    auto pkg = readPackage(write("good", good), gone + "/");
    ASSERT_FALSE(pkg);
    EXPECT_TRUE(pkg.error().is(TrailerError::CopyFailed)) << pkg.error().detail;
    EXPECT_EQ(pkg.error().errnoValue, ENOENT);
    EXPECT_NE(pkg.error().detail.find(gone + ":"), std::string::npos) << pkg.error().detail;
    EXPECT_EQ(packageReadFailureText(pkg.error(), "t.exe", gone + "/"),
              "Не удается записать временную копию теста в " + gone);
}

TEST_F(TrailerFileTest, StreamingWriterMatchesTheInMemoryBlock)
{
    const std::string archive(200000, 'A');
    const std::string archivePath = write("archive.bin", archive);
    const std::string outPath = write("runner", "runner image");
    const int in = ::open(archivePath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_TRUE(appendPackageBlock(out, in, archive.size(), fullSettings()));
    ::close(in);
    ::close(out);
    std::ifstream f(outPath, std::ios::binary);
    std::stringstream got;
    got << f.rdbuf();
    EXPECT_TRUE(got.str() == "runner image" + *buildPackageBlock(archive, fullSettings()));
}

namespace {

// A package whose archive starts at imageSize + 4: a test archive of two entries.
struct PackageFixture
{
    std::string archive;
    std::string file;
};

PackageFixture packageWithArchive(const std::string &work, std::size_t imageSize, const PackageSettings &settings)
{
    ZipWriteOptions o;
    o.password = "DontTellMe" + settings.PasswordSuffix;
    o.signatures = kTestArchiveSignatures;
    Question q;
    q.Text = "copied?";
    q.AttachFile = "PIC00001.JPG";
    const std::string arc = work + "fixture.arc";
    if (!writeZipArchive(arc,
                         {{"INDEX.SYS", "", "Q1.QST\r\n"},
                          {"Q1.QST", "", *serializeQuestion(q)},
                          {"PIC00001.JPG", "", std::string(200000, 'P')},
                          {"INFO.SYS", "", "[MAIN]\r\nLastQuest=0\r\n"}},
                         "Copied", o))
        throw std::runtime_error("cannot write the fixture archive");
    PackageFixture f;
    f.archive = quizrun::testing::readFile(arc);
    std::remove(arc.c_str());
    f.file = std::string(imageSize, 'I') + *buildPackageBlock(f.archive, settings);
    return f;
}

} // namespace

// The copy starts the archive at the source's page offset; its directory offsets count from the
// copy's first byte, so the test archive layer reads and rewrites it, and Info-ZIP accepts it.
TEST_F(TrailerFileTest, CopyKeepsThePageOffsetAndOpensAsAnArchive)
{
    PackageSettings settings = expectedHand();
    struct Case
    {
        std::size_t image;
        std::uint64_t base;
        bool copyFileRange;
    } cases[] = {{872, 876, true}, {872, 876, false}, {4092, 0, true}, {0, 4, false}, {8192 + 4000, 4004, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image);
        const PackageFixture f = packageWithArchive(m_temp->path(), c.image, settings);
        const std::string exe = write("package.exe", f.file);
        setCopyFileRangeEnabledForTesting(c.copyFileRange);
        auto pkg = readPackage(exe, m_copies->path());
        setCopyFileRangeEnabledForTesting(true);
        ASSERT_TRUE(pkg) << pkg.error().detail;
        EXPECT_EQ(pkg->archiveBase, c.base);
        EXPECT_EQ(pkg->layout.archiveOffset % 4096, c.base);
        const std::string copy = quizrun::testing::readFile(pkg->archiveCopy);
        ASSERT_EQ(copy.size(), c.base + f.archive.size());
        EXPECT_EQ(copy.substr(0, c.base), std::string(c.base, '\0'));
        EXPECT_EQ(copy.substr(c.base, 4), "\xEF\xCD\xAB\x19");
        // Entry bytes are the source's; only directory offsets differ.
        const std::size_t entries = quizrun::testing::findRecords(f.archive, kTestArchiveSignatures).central.front();
        EXPECT_TRUE(copy.compare(c.base, entries, f.archive, 0, entries) == 0);
        EXPECT_EQ(quizrun::testing::unzipTest(copy, m_temp->path(), "DontTellMeabc"), 0);

        for (int round = 0; round < 2; ++round) { // "test again" in the same process
            TestArchive test(m_temp->path());
            const Status opened = test.openTest(pkg->archiveCopy, settings.PasswordSuffix);
            ASSERT_TRUE(opened) << opened.error().detail;
            EXPECT_EQ(test.testName(), "Copied");
            EXPECT_EQ(*test.lastQuest(), round);
            test.setLoadAttachments(true);
            auto loaded = test.loadQuestion(0);
            ASSERT_TRUE(loaded) << loaded.error().detail;
            EXPECT_EQ(quizrun::testing::readFile(loaded->attachment.path), std::string(200000, 'P'));
            ASSERT_TRUE(test.setLastQuest(round + 1));
        }
        EXPECT_EQ(quizrun::testing::unzipTest(quizrun::testing::readFile(pkg->archiveCopy), m_temp->path(), "DontTellMeabc"), 0);
        ::unlink(pkg->archiveCopy.c_str());
    }
}

// Progress reaches the total; a stop leaves no copy. Both with copy_file_range and with the
// buffer copy that replaces it where it cannot be used.
TEST_F(TrailerFileTest, CopyReportsProgressAndStopsOnRequest)
{
    std::string archive(9 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>(i * 7 + i / 4099);
    const std::string exe = write("big.exe", "image" + wrap(archive, handSettings()));
    for (bool copyFileRange : {true, false}) {
        SCOPED_TRACE(copyFileRange);
        setCopyFileRangeEnabledForTesting(copyFileRange);
        std::uint64_t lastDone = 0, lastTotal = 0;
        int calls = 0;
        auto pkg = readPackage(exe, m_copies->path(), [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
            ++calls;
            return true;
        });
        ASSERT_TRUE(pkg) << pkg.error().detail;
        EXPECT_EQ(lastDone, archive.size());
        EXPECT_EQ(lastTotal, archive.size());
        EXPECT_GE(calls, copyFileRange ? 1 : 3);
        EXPECT_TRUE(quizrun::testing::readFile(pkg->archiveCopy) == archive); // not an archive: byte for byte
        ::unlink(pkg->archiveCopy.c_str());

        auto stopped = readPackage(exe, m_copies->path(), [](std::uint64_t, std::uint64_t) { return false; });
        setCopyFileRangeEnabledForTesting(true);
        ASSERT_FALSE(stopped);
        EXPECT_TRUE(stopped.error().is(SystemError::Cancelled));
        EXPECT_EQ(copiesLeft(), 0u);
    }
}

// A temporary folder without room for the copy is named as the cause: SystemError::NoSpace with
// the folder in the detail, the learner's text naming the folder and the space needed, and no
// copy left. The file size limit of a child process (SIGXFSZ ignored, writes past it fail with
// EFBIG) stands in for a full disk.
TEST_F(TrailerFileTest, NoRoomForTheCopyNamesTheFolder)
{
    std::string archive(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>(i * 131 + i / 7);
    const std::string exe = write("big.exe", "image" + wrap(archive, handSettings()));
    const PackageFixture withGap = packageWithArchive(m_temp->path(), 872, expectedHand());
    const std::string gapExe = write("gap.exe", withGap.file);
    const std::string folder = m_copies->path().substr(0, m_copies->path().size() - 1);
    const struct
    {
        const char *what;
        std::string package;
        bool copyFileRange;
        rlim_t limit;
        const char *needed;
    } cases[] = {
        {"copy_file_range", exe, true, 1024 * 1024, "4 МБ"},
        {"buffer copy", exe, false, 1024 * 1024, "4 МБ"},
        {"copy after a gap", gapExe, true, 876 + withGap.archive.size() / 2, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected =
            "Недостаточно места для временной копии теста в " + folder + " (нужно " +
            (c.needed ? std::string(c.needed)
                      : std::to_string((withGap.archive.size() + 1023) / 1024) + " КБ") +
            ")";
        auto copyWithinLimit = [&] {
            setCopyFileRangeEnabledForTesting(c.copyFileRange);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto pkg = readPackage(c.package, m_copies->path());
            const bool ok = !pkg && pkg.error().is(SystemError::NoSpace) &&
                            pkg.error().detail.find(folder) != std::string::npos &&
                            packageReadFailureText(pkg.error(), c.package, m_copies->path()) == expected;
            std::fprintf(stderr, "%s\n", pkg ? "copied" : pkg.error().detail.c_str());
            std::_Exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(copyWithinLimit(), ::testing::ExitedWithCode(0), "no space for the temporary copy of the test");
        EXPECT_EQ(copiesLeft(), 0u);
    }
}

// Settings longer than the first read of 64 KiB are read whole, from a file as from memory; a
// TestInfo beyond its cap is cut, and the fields behind it are still found.
TEST_F(TrailerFileTest, LongSettingsAreReadPastTheFirstBuffer)
{
    for (std::size_t size : {std::size_t{64 * 1024 - 100}, std::size_t{100 * 1024}, std::size_t{3 * 1024 * 1024}}) {
        for (bool longInfo : {true, false}) {
            SCOPED_TRACE(::testing::Message() << size << (longInfo ? " TestInfo" : " PasswordSuffix"));
            PackageSettings s = expectedHand();
            std::string &text = longInfo ? s.TestInfo : s.PasswordSuffix;
            text.assign(size, 'T');
            text.back() = 'E';
            const std::string block = *buildPackageBlock("ARCHIVE", s);
            const std::string exe = write("long.exe", "image" + block);
            if (longInfo)
                s.TestInfo = cutTestInfo(s.TestInfo);
            auto pkg = readPackage(exe, m_copies->path());
            ASSERT_TRUE(pkg) << pkg.error().detail;
            EXPECT_EQ(pkg->settings, s);
            EXPECT_EQ(quizrun::testing::readFile(pkg->archiveCopy), "ARCHIVE");
            ::unlink(pkg->archiveCopy.c_str());
            auto view = parsePackage(asBytes(block));
            ASSERT_TRUE(view) << view.error().detail;
            EXPECT_EQ(view->settings, s);
        }
    }
}

// A TestInfo longer than the cap keeps its first bytes and ends in the cut mark; the cut splits
// neither "/n" nor CR LF. Shorter texts stay as they are. Files and memory read alike.
TEST_F(TrailerFileTest, TestInfoBeyondTheCapIsCutWithAMark)
{
    constexpr std::size_t cap = limits::kMaxTestInfoSize;
    const std::string mark(1, kCutMark);
    // The text: `size` bytes of 'a' with `at` written at offset cap - 2, across the last kept byte.
    auto text = [](std::size_t size, const std::string &at = "") {
        std::string t(size, 'a');
        if (!at.empty())
            t.replace(cap - 2, at.size(), at);
        return t;
    };
    struct Case
    {
        const char *name;
        std::string stored;
        std::string kept;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"cap - 1", text(cap - 1), text(cap - 1)},
        {"cap", text(cap), text(cap)},
        {"cap + 1", text(cap + 1), text(cap - 1) + mark},
        {"10 MB", text(10'000'000), text(cap - 1) + mark},
        {"/n across the cut", text(cap + 10, "/n"), text(cap - 2) + mark},
        {"CR LF across the cut", text(cap + 10, "\r\n"), text(cap - 2) + mark},
        {"/n just before the cut", text(cap - 3) + "/n" + text(15), text(cap - 3) + "/n" + mark},
        {"Cyrillic", std::string(cap + 5, '\xE0'), std::string(cap - 1, '\xE0') + mark},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(c.kept.size(), cap);
        EXPECT_EQ(cutTestInfo(c.stored), c.kept);
        // Written byte by byte, with every other field behind the text.
        const std::string block = wrap("ARCHIVE", handSettings(be32(static_cast<std::uint32_t>(c.stored.size())), c.stored));
        PackageSettings expected = expectedHand();
        expected.TestInfo = c.kept;
        auto view = parsePackage(asBytes(block));
        ASSERT_TRUE(view) << view.error().detail;
        EXPECT_EQ(view->settings, expected);
        auto pkg = readPackageSettings(write("info.exe", "image" + block));
        ASSERT_TRUE(pkg) << pkg.error().detail;
        EXPECT_EQ(pkg->settings, expected);
        // What was kept is stored again as it is.
        auto again = parseSettings(asBytes(*serializeSettings(expected)));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->settings, expected);
    }
    // A length that runs past the block is still refused, however long.
    const std::string broken = wrap("ARCHIVE", handSettings(be32(cap + 100), text(cap + 50)));
    EXPECT_FALSE(parsePackage(asBytes(broken)));
    auto pkg = readPackageSettings(write("broken.exe", "image" + broken));
    ASSERT_FALSE(pkg);
    EXPECT_TRUE(pkg.error().is(TrailerError::Damaged));
}
