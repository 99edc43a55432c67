// The entry stream and the sources it reads from: failures of the source at any byte, stops by
// progress, windows of a package file, files cut short under an open archive, and reading one
// archive from two threads.
#include "package/zip_archive.h"

#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace quizrun;
using namespace quizrun::testing;

namespace {

class ZipStreamTest : public ZipFixture
{
protected:
    // Encrypted, deflated and stored entries as the authoring tool writes them; the third is
    // large enough to take several buffers.
    void SetUp() override
    {
        ZipFixture::SetUp();
        for (int i = 0; i < 100000; ++i)
            big += "line " + std::to_string(i * 7919 % 10007) + "\r\n";
        inputs = {{"INDEX.SYS", "", "Q1.QST\r\nQ2.QST\r\n"}, {"Q1.QST", "", std::string(3000, 'q')}, {"BIG.TXT", "", big}};
        ZipWriteOptions options;
        options.password = kZipTestPassword;
        options.signatures = kTestArchiveSignatures;
        path = work + "stream.arc";
        ASSERT_TRUE(writeZipArchive(path, inputs, "Name", options).ok());
        bytes = readFile(path);
    }

    std::string big, path, bytes;
    std::vector<ZipInput> inputs;
};

} // namespace

// A source that fails after N bytes, for every N up to the archive's size: opening or
// extraction fails with the system error, never another code, nothing half-written stays, and
// what was written is whole.
TEST_F(ZipStreamTest, SourceFailingAtAnyByteGivesASystemErrorAndLeavesNothingHalfWritten)
{
    const std::vector<ZipInput> small = {
        {"INDEX.SYS", "", "Q1.QST\r\n"}, {"Q1.QST", "", std::string(3000, 'q')}, {"TEXT.TXT", "", big.substr(0, 20000)}};
    ZipWriteOptions options;
    options.password = kZipTestPassword;
    options.signatures = kTestArchiveSignatures;
    ASSERT_TRUE(writeZipArchive(work + "small.arc", small, "Name", options).ok());
    const std::string archive = readFile(work + "small.arc");

    std::uint64_t opened = 0;
    bool complete = false;
    for (std::uint64_t n = 0; !complete && n < 10 * archive.size(); ++n) {
        SCOPED_TRACE(n);
        auto zip = testArchive();
        const Status st = zip.open(std::make_unique<FailingSource>(asBytes(archive), n));
        if (!st) {
            EXPECT_TRUE(st.error().is(SystemError::Failed)) << st.error().detail;
            continue;
        }
        ++opened;
        const ZipExtractReport report = zip.extractMatching({"*"}, out);
        for (const Error &e : report.problems)
            EXPECT_TRUE(e.is(SystemError::Failed)) << e.detail;
        std::vector<std::string> written = report.files;
        std::sort(written.begin(), written.end());
        EXPECT_EQ(outFiles(), written);
        for (const ZipInput &in : small) {
            if (std::find(written.begin(), written.end(), in.name) != written.end()) {
                EXPECT_TRUE(readFile(out + in.name) == in.data) << in.name;
            }
        }
        complete = report.problems.empty();
        clearDirectory(out);
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(opened, 0u);
    EXPECT_TRUE(complete);
}

// A stop asked for by progress or by the sink: Cancelled, the partial file removed, the entries
// written before it kept; the observer and the progress saw every byte up to there.
TEST_F(ZipStreamTest, StopByProgressRemovesThePartialFile)
{
    auto zip = testArchive();
    ASSERT_TRUE(zip.open(path).ok());
    const int bigIndex = zip.findEntry("BIG.TXT");
    ASSERT_GE(bigIndex, 0);
    const auto index = static_cast<std::size_t>(bigIndex);

    // The whole entry: progress reaches the total, the observer sees exactly the content.
    std::string observed;
    std::uint64_t lastDone = 0, lastTotal = 0;
    auto all = zip.extractEntry(
        index, out,
        [&](std::uint64_t done, std::uint64_t total) {
            lastDone = done;
            lastTotal = total;
            return true;
        },
        [&](std::size_t i, const char *p, std::size_t n) {
            EXPECT_EQ(i, index);
            observed.append(p, n);
        });
    ASSERT_TRUE(all.ok()) << all.error().detail;
    EXPECT_TRUE(observed == big);
    EXPECT_EQ(lastDone, big.size());
    EXPECT_EQ(lastTotal, big.size());
    clearDirectory(out);

    // Stopped after the first piece.
    int calls = 0;
    auto stopped = zip.extractEntry(index, out, [&](std::uint64_t, std::uint64_t) { return ++calls < 2; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.error().is(SystemError::Cancelled));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(outFiles().empty());

    // Over several entries: the ones before stay, the one stopped is gone, the rest not tried.
    auto report = zip.extractMatching({"*"}, out, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, inputs[0].data.size() + inputs[1].data.size() + big.size());
        return done < 4000;
    });
    EXPECT_EQ(report.files, (std::vector<std::string>{"INDEX.SYS", "Q1.QST"}));
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_TRUE(report.problems[0].is(SystemError::Cancelled));
    EXPECT_EQ(outFiles(), (std::vector<std::string>{"INDEX.SYS", "Q1.QST"}));

    // A sink that refuses.
    auto refused = zip.readEntry(index, [](const char *, std::size_t) { return false; });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(SystemError::Cancelled));
}

// The archive inside a package file, read in place through a window (by path and by
// descriptor), gives the same entries and bytes as the archive file itself.
TEST_F(ZipStreamTest, FileWindowReadsTheSameAsTheArchiveFile)
{
    const std::string head(100000, 'R'), tail = "TRAILER-BYTES";
    const std::string package = work + "package.bin";
    writeFile(package, head + bytes + tail);

    auto plain = testArchive();
    ASSERT_TRUE(plain.open(path).ok());
    auto byPath = openFileWindowSource(package, head.size(), bytes.size());
    ASSERT_TRUE(byPath.ok()) << byPath.error().detail;
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto byFd = openFileWindowSource(fd, head.size(), bytes.size());
    ::close(fd);
    ASSERT_TRUE(byFd.ok()) << byFd.error().detail;

    for (auto *source : {&byPath, &byFd}) {
        auto windowed = testArchive();
        ASSERT_TRUE(windowed.open(std::move(**source)).ok());
        EXPECT_EQ(windowed.comment(), plain.comment());
        ASSERT_EQ(windowed.entries().size(), plain.entries().size());
        for (std::size_t i = 0; i < plain.entries().size(); ++i) {
            EXPECT_EQ(windowed.entries()[i].localHeaderOffset, plain.entries()[i].localHeaderOffset);
            auto a = windowed.readEntryToString(i, 4 << 20);
            auto b = plain.readEntryToString(i, 4 << 20);
            ASSERT_TRUE(a.ok() && b.ok());
            EXPECT_TRUE(*a == *b);
        }
    }
    // A window that runs past the end of the file is refused.
    auto tooLong = openFileWindowSource(package, head.size(), bytes.size() + tail.size() + 1);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_TRUE(tooLong.error().is(ZipError::Damaged));
}

// The file cut short between opening and reading: an error of the read, no signal, nothing left.
TEST_F(ZipStreamTest, ArchiveCutShortAfterOpeningGivesAnError)
{
    const std::string package = work + "package.bin";
    writeFile(package, "HEAD" + bytes);
    auto whole = testArchive();
    ASSERT_TRUE(whole.open(path).ok());
    auto windowed = testArchive();
    auto source = openFileWindowSource(package, 4, bytes.size());
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(windowed.open(std::move(*source)).ok());

    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
    ASSERT_EQ(::truncate(package.c_str(), 1000), 0);
    for (const ZipArchive *zip : {&whole, &windowed}) {
        const auto report = zip->extractMatching({"BIG.TXT"}, out);
        EXPECT_EQ(report.written, 0);
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_TRUE(report.problems[0].is(SystemError::Failed)) << report.problems[0].detail;
        EXPECT_TRUE(outFiles().empty());
    }
}

// One const archive read from two threads at once gives every entry intact in both.
TEST_F(ZipStreamTest, TwoThreadsReadOneArchive)
{
    auto zip = testArchive();
    ASSERT_TRUE(zip.open(path).ok());
    const ZipArchive &shared = zip;
    std::atomic<int> wrong{0};
    auto reader = [&] {
        for (int round = 0; round < 20; ++round) {
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                auto got = shared.readEntryToString(i, 4 << 20);
                if (!got || *got != inputs[i].data)
                    ++wrong;
            }
        }
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}
