#include "package/zip_archive.h"

#include "package/file_utils.h"
#include "pkware_crypto.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace quizrun;
using namespace quizrun::testing;
namespace fs = std::filesystem;

namespace {

class ZipArchiveTest : public ZipFixture
{
};

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen());
    return s;
}

std::string text(std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "Question " + std::to_string(s.size()) + " of the test\r\n";
    s.resize(n);
    return s;
}

const std::string &kPassword = kZipTestPassword;

} // namespace

TEST(ZipNames, SafeNamesAndPatterns)
{
    const std::pair<std::string, bool> names[] = {
        {"INDEX.SYS", true},    {"a.b.c", true},     {"", false},       {".", false},        {"..", false},
        {"../x", false},        {"x/y", false},      {"x\\y", false},   {"C:X.JPG", false},  {"A..B", false},
        {std::string("A\0B", 3), false}, {"/etc", false}, {"\xC0\xC1.QST", true},
    };
    for (const auto &[name, safe] : names)
        EXPECT_EQ(isSafeEntryName(name), safe) << name;

    struct Case
    {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"INDEX.SYS", "index.sys", true}, {"INDEX.SYS", "INDEX.SY", false}, {"INDEX.SYS", "*.SYS", true},
        {"INDEX.SYS", "I?DEX.*", true},   {"INDEX.SYS", "*", true},         {"", "*", true},
        {"", "", true},                   {"A", "", false},                 {"ABC", "A*C*", true},
        {"ABC", "?", false},              {"AXXBXXC", "A*B*C", true},       {"AXXBXX", "A*B*C", false},
        {"\xC0\xC1.JPG", "\xE0\xE1.jpg", true}, // Cyrillic letters without regard to case
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(ZipCrypto, EncryptThenDecryptRoundTrips)
{
    std::string data = randomBytes(1000, 1);
    std::string enc = data;
    PkwareKeys(kPassword).encrypt(reinterpret_cast<unsigned char *>(enc.data()), enc.size());
    EXPECT_NE(enc, data);
    // In pieces, as a stream is decrypted.
    PkwareKeys keys(kPassword);
    keys.decrypt(reinterpret_cast<unsigned char *>(enc.data()), 7);
    keys.decrypt(reinterpret_cast<unsigned char *>(enc.data()) + 7, enc.size() - 7);
    EXPECT_EQ(enc, data);
}

// Archives made by Info-ZIP in the ways test archives come: encrypted and not, stored, deflated
// at the highest level, streamed with data descriptors (check byte from the time).
TEST_F(ZipArchiveTest, ReadsWhatInfoZipWrites)
{
    const std::map<std::string, std::string> files = {
        {"EMPTY.TXT", ""},
        {"QUEST1.QST", randomBytes(300, 2)},
        {"BIG.TXT", text(3 * 1024 * 1024 + 17)}, // several buffers in and out
        {"RANDOM.BIN", randomBytes(600 * 1024, 3)},
    };
    const std::string options[] = {"-P " + shellQuote(kPassword), "-0 -P " + shellQuote(kPassword),
                                   "-9 -P " + shellQuote(kPassword), ""};
    for (const std::string &opt : options) {
        SCOPED_TRACE(opt);
        const std::string path = saveArchive(infoZip(work, files, opt, "The test name"));
        EXPECT_EQ(readFile(path).substr(0, 4), "\xEF\xCD\xAB\x19");
        auto zip = testArchive();
        ASSERT_TRUE(zip.open(path).ok());
        EXPECT_EQ(zip.comment(), "The test name");
        ASSERT_EQ(zip.entries().size(), files.size());
        const auto report = zip.extractMatching({"*"}, out);
        EXPECT_EQ(report.written, 4);
        EXPECT_TRUE(report.problems.empty()) << report.problems.front().detail;
        for (const auto &[name, content] : files)
            EXPECT_TRUE(readFile(out + name) == content) << name;
        clearDirectory(out);
    }

    // Streamed: zip reads stdin and writes a data descriptor after the data.
    const std::string content = text(100000);
    writeFile(work + "in.txt", content);
    ASSERT_EQ(run("cd " + work + " && zip -q -fz- -P " + shellQuote(kPassword) + " - - < in.txt > streamed.zip"), 0);
    const std::string streamed = readFile(work + "streamed.zip");
    const std::string path = saveArchive(toTestArchive(streamed));
    auto zip = testArchive();
    ASSERT_TRUE(zip.open(path).ok());
    ASSERT_EQ(zip.entries().size(), 1u);
    EXPECT_TRUE(zip.entries()[0].hasDataDescriptor());
    auto got = zip.readEntryToString(0, 1 << 20);
    ASSERT_TRUE(got.ok()) << got.error().detail;
    EXPECT_TRUE(*got == content);
}

TEST_F(ZipArchiveTest, FindsTheDirectoryOnlyWithItsOwnSignatures)
{
    const std::string archive = infoZip(work, {{"A.TXT", "a"}}, "");
    const std::string ordinary = toOrdinaryZip(archive);
    struct Case
    {
        std::string bytes;
        ZipSignatures sigs;
        bool opens;
    } cases[] = {
        {archive, kTestArchiveSignatures, true},
        {ordinary, kTestArchiveSignatures, false},
        {ordinary, ZipSignatures{}, true},
        {archive, ZipSignatures{}, false},
        {"", kTestArchiveSignatures, false},
        {archive.substr(0, archive.size() - 1), kTestArchiveSignatures, false},
    };
    for (const auto &c : cases) {
        ZipArchive zip(c.sigs);
        auto st = zip.openMemory(asBytes(c.bytes));
        EXPECT_EQ(st.ok(), c.opens);
        if (!st.ok()) {
            EXPECT_FALSE(st.error().detail.empty());
            EXPECT_FALSE(zip.isOpen());
        }
    }
    ZipArchive zip(kTestArchiveSignatures);
    auto st = zip.open(work + "missing.arc");
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(SystemError::NotFound));
}

// Candidates that look like an end record but do not hold are passed over: a fake one in the
// comment, one whose directory does not end where it starts, and a directory offset past the end.
TEST_F(ZipArchiveTest, EndRecordCandidatesAreCheckedStrictly)
{
    std::string archive = infoZip(work, {{"A.TXT", "alpha"}, {"B.TXT", "beta"}}, "");
    const RecordOffsets rec = findRecords(archive, kTestArchiveSignatures);
    std::string fakeEnd = archive.substr(rec.end, 22);
    setLe32(fakeEnd, 16, 0x7FFFFFF0u); // directory offset far outside
    // A comment that holds the fake record: the real one stays valid and is the one used.
    std::string withComment = archive;
    setLe16(withComment, rec.end + 20, 22);
    withComment += fakeEnd;
    ZipArchive zip(kTestArchiveSignatures);
    ASSERT_TRUE(zip.openMemory(asBytes(withComment)).ok());
    EXPECT_EQ(zip.entries().size(), 2u);
    EXPECT_EQ(zip.comment(), fakeEnd);

    // The fake one alone (after the real one was destroyed) is refused.
    std::string onlyFake = archive.substr(0, rec.end) + fakeEnd;
    EXPECT_FALSE(zip.openMemory(asBytes(onlyFake)).ok());

    // An entry count that does not fill the directory exactly.
    std::string wrongCount = archive;
    setLe16(wrongCount, rec.end + 8, 1);
    setLe16(wrongCount, rec.end + 10, 1);
    EXPECT_FALSE(zip.openMemory(asBytes(wrongCount)).ok());

    // A central header with the wrong signature.
    std::string wrongCentral = archive;
    setLe32(wrongCentral, rec.central[1], 0x02014B50u);
    EXPECT_FALSE(zip.openMemory(asBytes(wrongCentral)).ok());

    // A local header offset where no local header is: the directory opens, that entry is refused
    // and nothing is written, the other entry stays readable.
    std::string wrongLocal = archive;
    setLe32(wrongLocal, rec.central[0] + 42, static_cast<std::uint32_t>(rec.local[0] + 1));
    ASSERT_TRUE(zip.openMemory(asBytes(wrongLocal)).ok());
    auto st = zip.extractEntry(0, out);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(ZipError::Damaged));
    EXPECT_TRUE(outFiles().empty());
    EXPECT_TRUE(zip.extractEntry(1, out).ok());
}

TEST_F(ZipArchiveTest, WrongPasswordSkipsTheEntry)
{
    const std::string path =
        saveArchive(infoZip(work, {{"A.TXT", text(5000)}, {"B.TXT", "b"}}, "-P " + shellQuote(kPassword)));
    ZipArchive zip(kTestArchiveSignatures);
    zip.setPassword("DontTellMe");
    ASSERT_TRUE(zip.open(path).ok());
    const auto report = zip.extractMatching({"a.txt", "B.TXT", "C.TXT"}, out);
    EXPECT_EQ(report.written, 0);
    ASSERT_EQ(report.problems.size(), 2u);
    // Info-ZIP's header is random and holds one check byte, so a wrong password gets through it once
    // in 256 times; the entry then fails as damaged data instead. Either way nothing is written.
    int passedTheCheckByte = 0;
    for (const Error &problem : report.problems) {
        EXPECT_TRUE(problem.is(ZipError::BadPassword) || problem.is(ZipError::Crc) || problem.is(ZipError::Damaged))
            << problem.detail;
        passedTheCheckByte += !problem.is(ZipError::BadPassword);
    }
    EXPECT_EQ(report.badPasswords + passedTheCheckByte, 2);
    EXPECT_TRUE(outFiles().empty());

    zip.setPassword(kPassword);
    const auto again = zip.extractMatching({"a.txt"}, out);
    EXPECT_EQ(again.written, 1);
    EXPECT_EQ(again.files, std::vector<std::string>{"A.TXT"});
}

// Names that could leave the folder are never written; the others in the same archive are.
TEST_F(ZipArchiveTest, UnsafeNamesAreNeverWritten)
{
    const std::string evil[] = {"../../OUT", "sub/FILE1", "sub\\FILE1", "C:FILE1.X", std::string("AB\0CDEFGH", 9)};
    for (const std::string &name : evil) {
        SCOPED_TRACE(name);
        const std::string placeholder(name.size(), 'Q');
        std::string archive = infoZip(work, {{placeholder, "payload"}, {"GOOD.TXT", "good"}}, "-P " + shellQuote(kPassword));
        // The same name in the local and the central header.
        for (std::size_t at = archive.find(placeholder); at != std::string::npos; at = archive.find(placeholder, at + 1))
            archive.replace(at, name.size(), name);
        auto zip = testArchive();
        ASSERT_TRUE(zip.openMemory(asBytes(archive)).ok());
        fs::create_directory(out + "sub");
        const auto report = zip.extractMatching({"*"}, out + "sub/");
        EXPECT_EQ(report.written, 1);
        EXPECT_EQ(report.files, std::vector<std::string>{"GOOD.TXT"});
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_TRUE(report.problems[0].is(ZipError::UnsafeName));
        EXPECT_EQ(outFiles(), std::vector<std::string>{"sub"});
        EXPECT_FALSE(fs::exists(m_tmp->path() + "OUT"));
        fs::remove_all(out + "sub");
    }
}

// A directory that understates the size (a zip bomb) or the CRC: the entry is not written and
// nothing of it stays; the other entries are extracted.
TEST_F(ZipArchiveTest, SizeAndCrcAreVerified)
{
    const std::string zeros(4 * 1024 * 1024, '\0');
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        const std::string opt = encrypted ? "-P " + shellQuote(kPassword) : "";
        const std::string archive = infoZip(work, {{"BOMB.BIN", zeros}, {"OK.TXT", "fine"}}, opt);
        const RecordOffsets rec = findRecords(archive, kTestArchiveSignatures);
        ASSERT_EQ(archive.substr(rec.central[0] + 46, 8), "BOMB.BIN");
        struct Case
        {
            const char *what;
            std::size_t field;
            std::uint32_t value;
            ZipError error;
        } cases[] = {
            {"declared size 1000", 24, 1000, ZipError::TooLarge},
            {"declared size one less", 24, static_cast<std::uint32_t>(zeros.size() - 1), ZipError::TooLarge},
            {"declared size one more", 24, static_cast<std::uint32_t>(zeros.size() + 1), ZipError::Damaged},
            // The low byte only: the high byte is the password check.
            {"CRC", 16, le32(archive, rec.central[0] + 16) ^ 0x01u, ZipError::Crc},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            std::string bad = archive;
            setLe32(bad, rec.central[0] + c.field, c.value);
            auto zip = testArchive();
            ASSERT_TRUE(zip.openMemory(asBytes(bad)).ok());
            const auto report = zip.extractMatching({"*"}, out);
            EXPECT_EQ(report.written, 1);
            ASSERT_EQ(report.problems.size(), 1u);
            EXPECT_TRUE(report.problems[0].is(c.error)) << report.problems[0].detail;
            EXPECT_EQ(outFiles(), std::vector<std::string>{"OK.TXT"});
            clearDirectory(out);
        }
    }
}

// A link placed in the folder under an entry's name is replaced, not followed.
TEST_F(ZipArchiveTest, ExtractionDoesNotFollowLinks)
{
    const std::string victim = work + "victim.txt";
    writeFile(victim, "keep me");
    ASSERT_EQ(::symlink(victim.c_str(), (out + "A.TXT").c_str()), 0);
    const std::string path = saveArchive(infoZip(work, {{"A.TXT", "new"}}, "-P " + shellQuote(kPassword)));
    auto zip = testArchive();
    ASSERT_TRUE(zip.open(path).ok());
    EXPECT_EQ(zip.extractMatching({"A.TXT"}, out).written, 1);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(out + "A.TXT"));
    EXPECT_EQ(readFile(out + "A.TXT"), "new");
    // An existing file is overwritten.
    writeFile(out + "A.TXT", "old and longer");
    EXPECT_EQ(zip.extractMatching({"A.TXT"}, out).written, 1);
    EXPECT_EQ(readFile(out + "A.TXT"), "new");
}

// Archives we write: Info-ZIP accepts them, and the header fields are those of the authoring tool.
TEST_F(ZipArchiveTest, WrittenArchivesPassInfoZip)
{
    const std::string big = text(2 * 1024 * 1024 + 5);
    writeFile(work + "source.bin", big);
    const std::vector<ZipInput> inputs = {
        {"INDEX.SYS", "", "QUEST1.QST\r\n"},
        {"BIG.TXT", work + "source.bin", ""},
        {"EMPTY.TXT", "", ""},
        {"RANDOM.BIN", "", randomBytes(70000, 4)},
    };
    for (const int level : {0, 1, 6, 9}) {
        for (const std::string &password : {kPassword, std::string()}) {
            SCOPED_TRACE(std::to_string(level) + (password.empty() ? " plain" : " encrypted"));
            const std::string path = work + "written.arc";
            ZipWriteOptions options;
            options.password = password;
            options.level = level;
            options.signatures = kTestArchiveSignatures;
            std::uint64_t reported = 0, reportedTotal = 0;
            options.progress = [&](std::uint64_t done, std::uint64_t total) {
                EXPECT_GT(done, reported);
                reported = done;
                reportedTotal = total;
                return true;
            };
            ASSERT_TRUE(writeZipArchive(path, inputs, "Name of the test", options).ok());
            const std::uint64_t inputBytes = 12 + big.size() + 70000;
            EXPECT_EQ(reported, inputBytes);
            EXPECT_EQ(reportedTotal, inputBytes);
            const std::string bytes = readFile(path);
            EXPECT_EQ(unzipTest(bytes, work, password.empty() ? "x" : password), 0);

            ZipArchive zip(kTestArchiveSignatures);
            zip.setPassword(password);
            ASSERT_TRUE(zip.open(path).ok());
            EXPECT_EQ(zip.comment(), "Name of the test");
            ASSERT_EQ(zip.entries().size(), inputs.size());
            const RecordOffsets rec = findRecords(bytes, kTestArchiveSignatures);
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                const ZipEntry &e = zip.entries()[i];
                EXPECT_EQ(e.name, inputs[i].name);
                EXPECT_EQ(e.versionNeeded, 20);
                EXPECT_EQ(e.method, level == 0 ? 0 : 8);
                const int flags = (password.empty() ? 0 : 1) | (level == 0 ? 0 : 4);
                EXPECT_EQ(e.flags, flags);
                EXPECT_EQ(e.externalAttributes, 0x20u);
                EXPECT_EQ(le16(bytes, rec.local[i] + 6), flags); // the local header agrees
                EXPECT_EQ(le32(bytes, rec.local[i] + 18), e.compressedSize);
                auto got = zip.readEntryToString(i, 16 << 20);
                ASSERT_TRUE(got.ok()) << got.error().detail;
                EXPECT_TRUE(*got == (inputs[i].sourcePath.empty() ? inputs[i].data : big));
            }
        }
    }
    // Names that are not bare are refused, and no file is left behind.
    EXPECT_FALSE(writeZipArchive(work + "bad.arc", {{"../X", "", "x"}}, "", {}).ok());
    EXPECT_FALSE(fs::exists(work + "bad.arc"));
    // A stop asked for by the progress callback half way: Cancelled, and neither the archive nor
    // a temporary file beside it stays.
    const auto before = std::distance(fs::directory_iterator(work), fs::directory_iterator());
    ZipWriteOptions stopping;
    stopping.progress = [](std::uint64_t done, std::uint64_t) { return done < 1024 * 1024; };
    auto stopped = writeZipArchive(work + "stopped.arc", inputs, "", stopping);
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.error().is(SystemError::Cancelled)) << stopped.error().detail;
    EXPECT_FALSE(fs::exists(work + "stopped.arc"));
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), before);
}

// Entries made by a pool of workers: the same names, order, data and CRCs as when one thread
// writes them, with a pool smaller and larger than the entries, and an entry too large to be
// held in memory (kept beside the archive until its turn). Info-ZIP accepts the result.
TEST_F(ZipArchiveTest, PoolWritesTheSameEntriesAsOneThread)
{
    const std::string big = randomBytes((17u << 20) + 3, 9);
    writeFile(work + "big.bin", big);
    std::vector<ZipInput> inputs = {{"INDEX.SYS", "", "QUEST1.QST\r\n"}, {"BIG.BIN", work + "big.bin", ""}};
    for (int i = 0; i < 24; ++i)
        inputs.push_back({"F" + std::to_string(i) + ".TXT", "",
                          i % 3 ? text(std::size_t(i) * 7919) : randomBytes(std::size_t(i) * 5003, unsigned(i))});
    inputs.push_back({"EMPTY.TXT", "", ""});

    for (const std::string &password : {kPassword, std::string()}) {
        std::vector<std::vector<ZipEntry>> written;
        for (const unsigned threads : {1u, 3u, 64u}) {
            SCOPED_TRACE(std::to_string(threads) + (password.empty() ? " plain" : " encrypted"));
            const std::string path = work + "pool" + std::to_string(threads) + ".arc";
            ZipWriteOptions options;
            options.password = password;
            options.signatures = kTestArchiveSignatures;
            options.threads = threads;
            ASSERT_TRUE(writeZipArchive(path, inputs, "T", options).ok());
            EXPECT_EQ(unzipTest(readFile(path), work, password.empty() ? "x" : password), 0);
            ZipArchive zip(kTestArchiveSignatures);
            zip.setPassword(password);
            ASSERT_TRUE(zip.open(path).ok());
            ASSERT_EQ(zip.entries().size(), inputs.size());
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                EXPECT_EQ(zip.entries()[i].name, inputs[i].name);
                auto got = zip.readEntryToString(i, 32 << 20);
                ASSERT_TRUE(got.ok()) << got.error().detail;
                EXPECT_TRUE(*got == (inputs[i].sourcePath.empty() ? inputs[i].data : big)) << inputs[i].name;
            }
            written.push_back(zip.entries());
            fs::remove(path);
        }
        for (std::size_t k = 1; k < written.size(); ++k) {
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                const ZipEntry &a = written[0][i], &b = written[k][i];
                EXPECT_EQ(a.name, b.name);
                EXPECT_EQ(a.crc, b.crc);
                EXPECT_EQ(a.uncompressedSize, b.uncompressedSize);
                EXPECT_EQ(a.compressedSize, b.compressedSize); // each entry is deflated alone
                EXPECT_EQ(a.method, b.method);
                EXPECT_EQ(a.flags, b.flags);
                EXPECT_EQ(a.localHeaderOffset, b.localHeaderOffset);
            }
        }
    }
    // Nothing but the archives was left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

// An input that cannot be read fails the whole write with its cause, wherever it stands and
// however many workers run: the other workers stop, no archive and no temporary file stays
// (an entry already kept beside the archive included), and the call returns.
TEST_F(ZipArchiveTest, PoolFailureLeavesNothing)
{
    const std::string big = randomBytes((17u << 20) + 1, 3);
    writeFile(work + "big.bin", big);
    fs::create_directory(work + "folder");
    for (const std::size_t bad : {std::size_t{0}, std::size_t{7}, std::size_t{20}}) {
        for (const std::string &source : {work + "missing.bin", work + "folder"}) {
            SCOPED_TRACE(std::to_string(bad) + " " + source);
            std::vector<ZipInput> inputs;
            for (std::size_t i = 0; i < 21; ++i)
                inputs.push_back({"E" + std::to_string(i), i == bad ? source : (i % 5 == 1 ? work + "big.bin" : ""),
                                  text(100000 + i)});
            const auto before = std::distance(fs::directory_iterator(work), fs::directory_iterator());
            ZipWriteOptions options;
            options.password = kPassword;
            options.threads = 3;
            auto st = writeZipArchive(work + "failed.arc", inputs, "", options);
            ASSERT_FALSE(st.ok());
            EXPECT_NE(st.error().detail.find(source), std::string::npos) << st.error().detail;
            EXPECT_FALSE(fs::exists(work + "failed.arc"));
            EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), before);
        }
    }
}

// Replacing one entry keeps every other entry's bytes and the comment; a repeated replacement
// reuses the dead room so the file stays small; Info-ZIP accepts the result every time.
TEST_F(ZipArchiveTest, ReplaceKeepsTheRestAndStaysCompact)
{
    std::map<std::string, std::string> files = {
        {"INDEX.SYS", "Q1.QST\r\n"}, {"INFO.SYS", "[MAIN]\r\nLastQuest=0\r\n"}, {"Q1.QST", randomBytes(5000, 5)},
        {"PIC.JPG", randomBytes(20000, 6)}};
    const std::string original = infoZip(work, files, "-P " + shellQuote(kPassword), "Comment stays");
    const std::string path = saveArchive(original);
    auto entryBytes = [](const std::string &bytes, const std::string &name) {
        const RecordOffsets rec = findRecords(bytes, kTestArchiveSignatures);
        for (std::size_t i = 0; i < rec.central.size(); ++i) {
            const std::size_t c = rec.central[i];
            if (bytes.substr(c + 46, le16(bytes, c + 28)) == name) {
                const std::size_t l = rec.local[i];
                return bytes.substr(l, 30 + le16(bytes, l + 26) + le16(bytes, l + 28) + le32(bytes, c + 20));
            }
        }
        return std::string();
    };

    auto zip = testArchive();
    ASSERT_TRUE(zip.open(path).ok());
    std::size_t largest = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Lengths change from round to round so both placements are met.
        const std::string info = "[MAIN]\r\nLastQuest=" + std::to_string(round * 37 % 1000) + "\r\n";
        ASSERT_TRUE(zip.replaceOrAdd({"info.sys", "", info}, round % 3 == 0 ? 0 : 6).ok());
        const std::string bytes = readFile(path);
        largest = std::max(largest, bytes.size());
        auto fresh = testArchive();
        ASSERT_TRUE(fresh.open(path).ok());
        EXPECT_EQ(fresh.comment(), "Comment stays");
        ASSERT_EQ(fresh.entries().size(), 4u);
        EXPECT_EQ(fresh.entries()[fresh.findEntry("INFO.SYS")].name, "info.sys");
        EXPECT_EQ(*fresh.readEntryToString(fresh.findEntry("INFO.SYS"), 1000), info);
        for (const char *name : {"INDEX.SYS", "Q1.QST", "PIC.JPG"})
            EXPECT_EQ(entryBytes(bytes, name), entryBytes(original, name)) << name;
        if (round % 10 == 0) {
            EXPECT_EQ(unzipTest(bytes, work, kPassword), 0);
        }
    }
    EXPECT_LT(largest, original.size() + 3 * 1024) << "the dead room is not reused";

    // A new name is added.
    ASSERT_TRUE(zip.replaceOrAdd({"NEW.TXT", "", "added"}, 9).ok());
    auto fresh = testArchive();
    ASSERT_TRUE(fresh.open(path).ok());
    ASSERT_EQ(fresh.entries().size(), 5u);
    EXPECT_EQ(*fresh.readEntryToString(4, 100), "added");
    EXPECT_EQ(unzipTest(readFile(path), work, kPassword), 0);
}

// A replacement stopped at any byte (as by SIGKILL) leaves an archive that opens with either the
// old or the new entry and all the others intact. Both placements of the new tail are covered:
// behind the end of the file, and in the dead room followed by the cut of the file.
TEST_F(ZipArchiveTest, ReplacementStoppedAtAnyByteLeavesAReadableArchive)
{
    const std::map<std::string, std::string> files = {
        {"INDEX.SYS", "Q1.QST\r\n"}, {"INFO.SYS", "[MAIN]\r\nLastQuest=1\r\n"}, {"Q1.QST", randomBytes(3000, 7)}};
    const std::string original = infoZip(work, files, "-P " + shellQuote(kPassword), "Name");
    const std::string path = work + "crash.arc";

    auto check = [&](const std::string &expectOld, const std::string &expectNew, bool &sawNew) {
        auto zip = testArchive();
        ASSERT_TRUE(zip.open(path).ok());
        ASSERT_EQ(zip.entries().size(), 3u);
        EXPECT_EQ(zip.comment(), "Name");
        const auto info = zip.readEntryToString(zip.findEntry("INFO.SYS"), 1000);
        ASSERT_TRUE(info.ok()) << info.error().detail;
        EXPECT_TRUE(*info == expectOld || *info == expectNew) << *info;
        sawNew = *info == expectNew;
        EXPECT_TRUE(*zip.readEntryToString(zip.findEntry("Q1.QST"), 10000) == files.at("Q1.QST"));
    };

    // Starting state, value before, value written. Two replacements leave dead room behind the
    // kept entries large enough for the third tail, which then goes there and cuts the file.
    const std::string second = "[MAIN]\r\nLastQuest=22\r\n";
    const std::string third = "[MAIN]\r\nLastQuest=3\r\n";
    std::string afterTwo;
    {
        writeFile(path, original);
        auto zip = testArchive();
        ASSERT_TRUE(zip.open(path).ok());
        ASSERT_TRUE(zip.replaceOrAdd({"INFO.SYS", "", "[MAIN]\r\nLastQuest=5\r\n"}, 6).ok());
        ASSERT_TRUE(zip.replaceOrAdd({"INFO.SYS", "", second}, 6).ok());
        afterTwo = readFile(path);
    }
    const struct
    {
        std::string start, before, after;
    } rounds[] = {{original, files.at("INFO.SYS"), second}, {afterTwo, second, third}};
    for (const auto &r : rounds) {
        bool finished = false;
        std::int64_t stop = 0;
        for (; !finished && stop < 100000; ++stop) {
            SCOPED_TRACE(stop);
            writeFile(path, r.start);
            auto zip = testArchive();
            ASSERT_TRUE(zip.open(path).ok());
            zip.setStopAfterBytesForTesting(stop);
            finished = zip.replaceOrAdd({"INFO.SYS", "", r.after}, 6).ok();
            bool sawNew = false;
            check(r.before, r.after, sawNew);
            EXPECT_EQ(sawNew, finished);
            if (::testing::Test::HasFailure())
                return;
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(stop, 100); // the whole tail was walked through byte by byte
    }
    // The second round went into the dead room and cut the file.
    EXPECT_LT(readFile(path).size(), afterTwo.size());
}
