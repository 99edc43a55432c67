// Archives made to hurt: records sharing bytes, declared sizes out of proportion, a disk too
// small, overlong names, forged end records and patterns that make matching slow. Each is
// refused early, with the code a caller acts on, and nothing is written.
#include "package/zip_archive.h"

#include "zip_test_support.h"

#include <gtest/gtest.h>

using namespace quizrun;
using namespace quizrun::testing;

namespace {

class ZipHostileTest : public ZipFixture
{
};

Error expect(ZipError code)
{
    return makeError(code, {});
}
Error expect(SystemError code)
{
    return makeError(code, {});
}
bool sameCode(const Error &a, const Error &b)
{
    return a.domain == b.domain && a.code == b.code;
}

// Two entries, the second's central header at the returned offset.
std::string twoEntries(std::size_t &secondCentral, std::size_t &secondLocal)
{
    const std::string bytes = rawArchive({{"A.TXT", std::string(2000, 'a')}, {"B.TXT", "bbbbbbbbbbbb"}});
    const RecordOffsets rec = findRecords(bytes, kTestArchiveSignatures);
    secondCentral = rec.central[1];
    secondLocal = rec.local[1];
    return bytes;
}

} // namespace

TEST_F(ZipHostileTest, RefusedAtOpenOrBeforeWriting)
{
    const std::string zeros12M(12u << 20, '\0');
    std::size_t central = 0, local = 0;
    const std::string two = twoEntries(central, local);

    std::vector<RawEntry> shared = {{"A.BIN", std::string(1u << 20, '\0')}};
    for (int i = 1; i < 50; ++i)
        shared.push_back({"B" + std::to_string(i) + ".BIN", std::string(1u << 20, '\0'), 8, {}, 0});

    std::string intoPrevious = two; // the second local header inside the first entry's data
    setLe32(intoPrevious, central + 42, static_cast<std::uint32_t>(local - 40));
    std::string intoDirectory = two; // the second entry's data reaching into the directory
    setLe32(intoDirectory, central + 20, le32(two, central + 20) + 10);

    struct Case
    {
        const char *what;
        std::string bytes;
        std::optional<Error> atOpen;  // refused when the directory is read
        std::optional<Error> atWrite; // else refused before the first byte of the entry
        std::int64_t freeSpace = -1;
    } cases[] = {
        {"50 records sharing one deflate stream", rawArchive(shared), expect(ZipError::Damaged), {}},
        {"a local header inside the previous entry", intoPrevious, expect(ZipError::Damaged), {}},
        {"data running into the directory", intoDirectory, expect(ZipError::Damaged), {}},
        {"12 MiB from a 12 KiB stream (over 200:1 above 8 MiB)", rawArchive({{"BOMB.BIN", zeros12M}}), {},
         expect(ZipError::TooLarge)},
        {"a size deflate cannot reach (over 1032:1)",
         rawArchive({{"LIE.BIN", std::string(1000, '\0'), 8, 4u << 20}}), {}, expect(ZipError::TooLarge)},
        {"a stored entry declaring one byte more", rawArchive({{"S.TXT", "stored", 0, 7}}), {},
         expect(ZipError::Damaged)},
        {"a stored entry declaring one byte less", rawArchive({{"S.TXT", "stored", 0, 5}}), {},
         expect(ZipError::Damaged)},
        {"a name of 256 bytes", rawArchive({{std::string(256, 'N'), "x"}}), expect(ZipError::Damaged), {}},
        {"an entry one byte larger than the free space", rawArchive({{"FREE.TXT", std::string(5000, 'f')}}), {},
         expect(SystemError::NoSpace), 4999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto zip = testArchive();
        zip.setFreeSpaceLimitForTesting(c.freeSpace);
        const Status opened = zip.openMemory(asBytes(c.bytes));
        if (c.atOpen) {
            EXPECT_FALSE(opened.ok()) << "opened";
            if (!opened.ok()) {
                EXPECT_TRUE(sameCode(opened.error(), *c.atOpen)) << opened.error().detail;
                EXPECT_FALSE(opened.error().detail.empty());
            }
            continue;
        }
        if (!opened.ok()) {
            ADD_FAILURE() << opened.error().detail;
            continue;
        }
        const auto report = zip.extractMatching({"*"}, out);
        EXPECT_EQ(report.written, 0);
        EXPECT_EQ(report.problems.size(), 1u);
        if (!report.problems.empty()) {
            EXPECT_TRUE(sameCode(report.problems[0], *c.atWrite)) << report.problems[0].detail;
        }
        EXPECT_TRUE(outFiles().empty());
        clearDirectory(out);
        if (c.freeSpace < 0) {
            std::uint64_t seen = 0;
            const Status st = zip.readEntry(0, [&](const char *, std::size_t n) {
                seen += n;
                return true;
            });
            EXPECT_FALSE(st.ok());
            EXPECT_EQ(seen, 0u) << "bytes were handed over before the refusal";
        }
    }

    // The limits themselves are accepted: 255-byte names, a flat 8 MiB entry at deflate's best
    // ratio, an entry exactly as large as the free space.
    const struct
    {
        std::string bytes;
        std::int64_t freeSpace;
    } accepted[] = {
        {rawArchive({{std::string(255, 'N'), "x"}}), -1},
        {rawArchive({{"FLAT.BMP", std::string(8u << 20, '\xFF')}}), -1},
        {rawArchive({{"FREE.TXT", std::string(5000, 'f')}}), 5000},
    };
    for (const auto &a : accepted) {
        auto zip = testArchive();
        zip.setFreeSpaceLimitForTesting(a.freeSpace);
        ASSERT_TRUE(zip.openMemory(asBytes(a.bytes)).ok());
        const auto report = zip.extractMatching({"*"}, out);
        EXPECT_EQ(report.written, 1) << (report.problems.empty() ? "" : report.problems[0].detail);
        clearDirectory(out);
    }
}

// A file of forged end records every 22 bytes, each pointing at one forged central header at
// the start: the search reads each byte a bounded number of times instead of once per record.
TEST_F(ZipHostileTest, ForgedEndRecordsCostLinearWork)
{
    std::string bytes = rawArchive({{"A.TXT", "a", 0}});
    const RecordOffsets rec = findRecords(bytes, kTestArchiveSignatures);
    bytes.resize(rec.end); // local header and central header, no end record
    const std::string first = bytes;
    bytes += '-'; // so that no forged record ends the directory exactly
    while (bytes.size() < (4u << 20)) {
        std::string end(22, '\0');
        setLe32(end, 0, kTestArchiveSignatures.end);
        setLe16(end, 8, 1);
        setLe16(end, 10, 1);
        setLe32(end, 12, static_cast<std::uint32_t>(bytes.size() - rec.central[0])); // ends at this record
        setLe32(end, 16, static_cast<std::uint32_t>(rec.central[0]));
        bytes += end;
    }
    auto source = std::make_unique<FailingSource>(asBytes(bytes));
    const auto bytesRead = source->bytesRead();
    auto zip = testArchive();
    const Status st = zip.open(std::move(source));
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(ZipError::NotAZip)) << st.error().detail;
    EXPECT_LT(bytesRead->load(), 3 * bytes.size());

    // The same with a true directory and end record last: found.
    const std::size_t cdOffset = bytes.size();
    const std::string centralHeader = first.substr(rec.central[0]);
    bytes += centralHeader;
    std::string end(22, '\0');
    setLe32(end, 0, kTestArchiveSignatures.end);
    setLe16(end, 8, 1);
    setLe16(end, 10, 1);
    setLe32(end, 12, static_cast<std::uint32_t>(centralHeader.size()));
    setLe32(end, 16, static_cast<std::uint32_t>(cdOffset));
    bytes += end;
    auto again = testArchive();
    const Status found = again.openMemory(asBytes(bytes));
    ASSERT_TRUE(found.ok()) << found.error().detail;
    ASSERT_EQ(again.entries().size(), 1u);
    EXPECT_EQ(*again.readEntryToString(0, 10), "a");
}

// Matching is bounded by the caps: names and patterns over them match nothing, at them they do.
TEST(ZipPatterns, CapsBoundTheWork)
{
    const std::string name255(255, 'a');
    std::string pattern255;
    while (pattern255.size() + 2 <= 255)
        pattern255 += "*a";
    pattern255 += "a";
    EXPECT_TRUE(matchesPattern(name255, pattern255));
    EXPECT_TRUE(matchesPattern(name255, "*" + std::string(254, '?')));
    EXPECT_TRUE(matchesPattern(name255, std::string(1000, '*'))); // runs of "*" count once
    EXPECT_FALSE(matchesPattern(name255 + "a", "*"));
    EXPECT_FALSE(matchesPattern(name255, pattern255 + "*"));

    // The slow case of a backtracking matcher (a minute and a half without the caps): one "*"
    // and a long segment that fails only at its last byte, tried at every position.
    const std::string longName(1u << 20, 'a');
    EXPECT_FALSE(matchesPattern(longName, "*" + std::string(10000, 'a') + "b"));
}
