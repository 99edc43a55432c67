#include "package/test_archive.h"

#include "package/limits.h"
#include "package/question_file.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quizrun;
using namespace quizrun::testing;
namespace fs = std::filesystem;

namespace {

// An encrypted entry's header is random and holds one check byte, so a wrong password gets through
// it once in 256 times; the entry then fails its CRC and is "not extracted" instead. Both mean the
// password does not open the archive, and the tests accept both so that they never fail by chance.
bool refusedForThePassword(const Error &e)
{
    return e.is(ArchiveError::BadPassword) || e.is(ArchiveError::NotExtracted);
}

const std::string kSuffix = "\x01\xE9suffix";
const std::string kPassword = "DontTellMe" + kSuffix;

Question makeQuestion(const std::string &text, const std::string &attach, std::vector<std::string> variantAttach)
{
    Question q;
    q.Text = text;
    q.AttachFile = attach;
    q.AttachKind = attachKindOf(attach);
    for (std::size_t i = 0; i < variantAttach.size(); ++i) {
        Variant v;
        v.Text = "variant " + std::to_string(i);
        v.Value = static_cast<std::int8_t>(i);
        v.AttachFile = variantAttach[i];
        v.AttachKind = attachKindOf(v.AttachFile);
        q.Answers.push_back(v);
    }
    return q;
}

std::string bytesOf(const Question &q)
{
    auto s = serializeQuestion(q);
    if (!s)
        throw std::runtime_error(s.error().detail);
    return *s;
}

// Archives with sizes and directories no authoring tool writes.
inline std::string writtenArchive(const std::vector<ZipInput> &inputs, const std::string &work,
                                  const std::string &password, int level = 9)
{
    ZipWriteOptions o;
    o.password = password;
    o.level = level;
    o.signatures = kTestArchiveSignatures;
    const std::string path = work + "crafted.arc";
    if (!writeZipArchive(path, inputs, "Crafted", o))
        throw std::runtime_error("cannot write " + path);
    std::string bytes = readFile(path);
    std::remove(path.c_str());
    return bytes;
}

// Sets the uncompressed size that the central and the local header of entry name declare.
inline void declareSize(std::string &bytes, const std::string &name, std::uint32_t size)
{
    const RecordOffsets rec = findRecords(bytes, kTestArchiveSignatures);
    for (std::size_t i = 0; i < rec.central.size(); ++i)
        if (bytes.compare(rec.central[i] + 46, le16(bytes, rec.central[i] + 28), name) == 0) {
            setLe32(bytes, rec.central[i] + 24, size);
            setLe32(bytes, rec.local[i] + 22, size);
        }
}

// Adds directory entries named aliases that all point at the data of entry target.
inline std::string addAliases(const std::string &bytes, const std::string &target, const std::vector<std::string> &aliases)
{
    const RecordOffsets rec = findRecords(bytes, kTestArchiveSignatures);
    const std::size_t cdStart = rec.central.front();
    std::string cd = bytes.substr(cdStart, rec.end - cdStart);
    std::string header;
    for (std::size_t c : rec.central) {
        const std::size_t len = 46 + le16(bytes, c + 28) + le16(bytes, c + 30) + le16(bytes, c + 32);
        if (bytes.compare(c + 46, le16(bytes, c + 28), target) == 0)
            header = bytes.substr(c, len);
    }
    for (const std::string &a : aliases) {
        std::string h = header.substr(0, 46) + a + header.substr(46 + target.size());
        setLe16(h, 28, static_cast<std::uint16_t>(a.size()));
        cd += h;
    }
    std::string end = bytes.substr(rec.end);
    const auto count = static_cast<std::uint16_t>(rec.central.size() + aliases.size());
    setLe16(end, 8, count);
    setLe16(end, 10, count);
    setLe32(end, 12, static_cast<std::uint32_t>(cd.size()));
    return bytes.substr(0, cdStart) + cd + end;
}

// The largest question file: a text of 65535 bytes and 255 variants of 65535 bytes each; the
// question and its variants name the attachments given (NONONONO.NON for the rest).
inline std::string largestQuestion(const std::vector<std::string> &attachments)
{
    Question q;
    q.Text.assign(65535, 'q');
    q.AttachFile = attachments.empty() ? "NONONONO.NON" : attachments[0];
    q.Answers.resize(255);
    for (std::size_t i = 0; i < q.Answers.size(); ++i) {
        q.Answers[i].Text.assign(65535, 'v');
        q.Answers[i].AttachFile = i + 1 < attachments.size() ? attachments[i + 1] : "NONONONO.NON";
    }
    return *serializeQuestion(q);
}

class TestArchiveTest : public ZipFixture
{
protected:
    void SetUp() override
    {
        ZipFixture::SetUp();
        q1 = makeQuestion("First?", "PICTURE1.JPG", {"NONONONO.NON", "SOUND001.WAV", "pic00002.JPG"});
        q2 = makeQuestion("Second?", "NONONONO.NON", {"NONONONO.NON"});
    }

    std::map<std::string, std::string> standardFiles(const std::string &info = "[MAIN]\r\nPackLevel=9\r\nLastQuest=1\r\n")
    {
        std::map<std::string, std::string> files = {
            {"INDEX.SYS", "Q1.QST\r\nQ2.QST\r\n"},
            {"Q1.QST", bytesOf(q1)},
            {"q2.qst", bytesOf(q2)}, // stored in small letters, listed in capitals
            {"picture1.jpg", "JPEG bytes"},
            {"PIC00002.JPG", "second picture"},
        };
        if (!info.empty())
            files["INFO.SYS"] = info;
        return files;
    }

    std::string save(const std::string &bytes, const std::string &name = "test.arc")
    {
        writeFile(work + name, bytes);
        return work + name;
    }

    std::string makeArchive(const std::map<std::string, std::string> &files, const std::string &password = kPassword)
    {
        return save(infoZip(work, files, "-P " + shellQuote(password), "Test of the week"));
    }

    std::vector<std::string> filesIn(const std::string &dir) const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Question q1, q2;
};

} // namespace

TEST_F(TestArchiveTest, OpensAndLoadsQuestionsWithAttachments)
{
    const std::string path = makeArchive(standardFiles());
    TestArchive test(m_tmp->path());
    const std::string temp = test.tempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_EQ(temp.rfind(m_tmp->path(), 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const Status opened = test.openTest(path, kSuffix);
    ASSERT_TRUE(opened) << opened.error().detail;
    EXPECT_EQ(test.count(), 2);
    EXPECT_EQ(test.testName(), "Test of the week");
    EXPECT_EQ(test.packLevel(), 9);
    EXPECT_TRUE(filesIn(temp).empty()); // INDEX.SYS and INFO.SYS are read in memory

    // Without attachments nothing is extracted and no attachment is reported.
    auto plain = test.loadQuestion(0);
    ASSERT_TRUE(plain) << plain.error().detail;
    EXPECT_EQ(plain->question, q1);
    EXPECT_TRUE(plain->attachment.path.empty());
    EXPECT_FALSE(plain->attachment.failure);
    ASSERT_EQ(plain->variantAttachments.size(), 3u);
    for (const Attachment &a : plain->variantAttachments)
        EXPECT_TRUE(a.path.empty() && !a.failure);
    EXPECT_TRUE(filesIn(temp).empty());

    test.setLoadAttachments(true);
    test.setClearTempBeforeLoad(true);
    auto loaded = test.loadQuestion(0);
    ASSERT_TRUE(loaded) << loaded.error().detail;
    // The question stays as stored; the paths come beside it.
    EXPECT_EQ(loaded->question, q1);
    // Found whatever the letter case of the entry, and named as it was written.
    EXPECT_EQ(loaded->attachment.path, temp + "picture1.jpg");
    EXPECT_FALSE(loaded->attachment.failure);
    EXPECT_EQ(readFile(loaded->attachment.path), "JPEG bytes");
    const auto &v = loaded->variantAttachments;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_TRUE(v[0].path.empty() && !v[0].failure); // NONONONO.NON: none
    EXPECT_TRUE(v[1].path.empty());                  // no such entry: a failure, never a path to nothing
    ASSERT_TRUE(v[1].failure);
    EXPECT_TRUE(v[1].failure->is(ArchiveError::NotExtracted));
    EXPECT_NE(v[1].failure->detail.find("SOUND001.WAV"), std::string::npos);
    EXPECT_EQ(v[2].path, temp + "PIC00002.JPG");
    EXPECT_EQ(filesIn(temp), (std::vector<std::string>{"PIC00002.JPG", "picture1.jpg"}));

    auto second = test.loadQuestion(1);
    ASSERT_TRUE(second) << second.error().detail;
    EXPECT_EQ(second->question, q2);
    EXPECT_TRUE(second->attachment.path.empty() && !second->attachment.failure);
    EXPECT_TRUE(filesIn(temp).empty()); // emptied before the load

    // A second open starts again from an empty list.
    ASSERT_TRUE(test.openTest(path, kSuffix));
    EXPECT_EQ(test.count(), 2);
}

// Attachments that are missing, fail their CRC check or name something outside the folder are
// failures with their reason; a name given twice is extracted once and shared.
TEST_F(TestArchiveTest, AttachmentFailuresCarryTheirReason)
{
    q1 = makeQuestion("Escape?", "../../xx.jpg",
                      {"/etc/passwd1", "C:\\WINDO.INI", std::string("A\0BCDEFG.JPG", 12), "PICTURE1.JPG",
                       "picture1.JPG", "DAMAGED1.JPG"});
    auto files = standardFiles();
    files["DAMAGED1.JPG"] = std::string(300, 'D');
    std::string bytes = readFile(makeArchive(files));
    // The low byte of DAMAGED1.JPG's CRC-32 changed: the password check (high byte) passes, the
    // CRC-32 check of the data fails.
    const RecordOffsets rec = findRecords(bytes, kTestArchiveSignatures);
    for (std::size_t i = 0; i < rec.central.size(); ++i)
        if (bytes.compare(rec.central[i] + 46, 12, "DAMAGED1.JPG") == 0)
            bytes[rec.central[i] + 16] ^= 0x01;
    const std::string path = save(bytes);
    TestArchive test(m_tmp->path());
    ASSERT_TRUE(test.openTest(path, kSuffix));
    test.setLoadAttachments(true);
    auto loaded = test.loadQuestion(0);
    ASSERT_TRUE(loaded) << loaded.error().detail;
    EXPECT_EQ(loaded->question.AttachFile, "../../xx.jpg");
    const auto &a = loaded->attachment;
    const auto &v = loaded->variantAttachments;
    ASSERT_EQ(v.size(), 6u);
    for (const Attachment *bad : {&a, &v[0], &v[1], &v[2]}) {
        EXPECT_TRUE(bad->path.empty()) << bad->path;
        ASSERT_TRUE(bad->failure);
        EXPECT_TRUE(bad->failure->is(ArchiveError::NotExtracted)) << bad->failure->detail;
    }
    EXPECT_EQ(v[3].path, test.tempDir() + "picture1.jpg");
    EXPECT_EQ(v[4].path, v[3].path);
    EXPECT_TRUE(v[5].path.empty());
    ASSERT_TRUE(v[5].failure);
    EXPECT_NE(v[5].failure->detail.find("CRC"), std::string::npos) << v[5].failure->detail;
    EXPECT_EQ(filesIn(test.tempDir()), std::vector<std::string>{"picture1.jpg"});
}

TEST_F(TestArchiveTest, IndexInSmallLettersIsFound)
{
    auto files = standardFiles();
    files.erase("INDEX.SYS");
    files["index.sys"] = "Q2.QST";
    const std::string path = makeArchive(files);
    TestArchive test(m_tmp->path());
    ASSERT_TRUE(test.openTest(path, kSuffix));
    EXPECT_EQ(test.questFiles(), std::vector<std::string>{"Q2.QST"});
}

// A question file listed again (in any letter case) is one question, at its first place.
TEST_F(TestArchiveTest, QuestionListedAgainCountsOnce)
{
    auto files = standardFiles();
    files["INDEX.SYS"] = "Q2.QST\r\nq1.qst\r\nQ2.QST\r\nQ1.QST\r\nq2.Qst\r\n";
    TestArchive test(m_tmp->path());
    ASSERT_TRUE(test.openTest(makeArchive(files), kSuffix));
    EXPECT_EQ(test.questFiles(), (std::vector<std::string>{"Q2.QST", "q1.qst"}));
    EXPECT_EQ(test.count(), 2);
}

// Opened on a source (an archive read in place, here bytes in memory), a test archive reads what
// it reads from a file: the question list with and without repeats, PackLevel, LastQuest and
// INFO.SYS values, questions. Without a temporary folder attachments fail instead of landing
// anywhere, and INFO.SYS cannot be written back into bytes that are not a file.
TEST_F(TestArchiveTest, OpensOnASourceAsOnAFile)
{
    auto files = standardFiles("[MAIN]\r\nPackLevel=15\r\nLastQuest=next\r\n");
    files["INDEX.SYS"] = "Q1.QST\r\nq2.qst\r\nQ1.QST\r\n";
    const std::string path = makeArchive(files);
    const std::string bytes = readFile(path);
    TestArchive fromFile(m_tmp->path());
    ASSERT_TRUE(fromFile.openTest(path, kSuffix));
    TestArchive fromSource{TestArchive::NoTempFolder{}};
    EXPECT_TRUE(fromSource.tempDir().empty());
    const Status opened = fromSource.openTest(makeMemorySource(asBytes(bytes)), kSuffix);
    ASSERT_TRUE(opened) << opened.error().detail;
    for (TestArchive *test : {&fromFile, &fromSource}) {
        EXPECT_EQ(test->questFiles(), (std::vector<std::string>{"Q1.QST", "q2.qst"}));
        EXPECT_EQ(test->indexLines(), (std::vector<std::string>{"Q1.QST", "q2.qst", "Q1.QST"}));
        EXPECT_EQ(test->packLevel(), 9);
        EXPECT_EQ(*test->lastQuest(), -1);
        EXPECT_EQ(*test->readInfo("LastQuest"), std::optional<std::string>("next"));
        EXPECT_EQ(*test->readInfo("Missing"), std::nullopt);
        auto loaded = test->loadQuestion(1);
        ASSERT_TRUE(loaded) << loaded.error().detail;
        EXPECT_EQ(loaded->question, q2);
    }
    fromSource.setLoadAttachments(true);
    auto withAttachments = fromSource.loadQuestion(0);
    ASSERT_TRUE(withAttachments);
    ASSERT_TRUE(withAttachments->attachment.failure);
    EXPECT_TRUE(withAttachments->attachment.failure->is(ArchiveError::NotExtracted));
    const Status written = fromSource.setLastQuest(1);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is(ArchiveError::WriteFailed)) << written.error().detail;

    // No INFO.SYS: every key is missing.
    auto noInfo = standardFiles("");
    const std::string noInfoBytes = readFile(makeArchive(noInfo, kPassword));
    TestArchive bare{TestArchive::NoTempFolder{}};
    ASSERT_TRUE(bare.openTest(makeMemorySource(asBytes(noInfoBytes)), kSuffix));
    EXPECT_EQ(*bare.readInfo("PackLevel"), std::nullopt);
    EXPECT_EQ(bare.packLevel(), 0);
    EXPECT_EQ(*bare.lastQuest(), 0);

    // A wrong password is told as such, and the archive is closed.
    TestArchive wrong{TestArchive::NoTempFolder{}};
    const Status refused = wrong.openTest(makeMemorySource(asBytes(bytes)), "other");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refusedForThePassword(refused.error())) << refused.error().detail;
    EXPECT_FALSE(wrong.archive().isOpen());
    EXPECT_TRUE(wrong.indexLines().empty());
}

TEST_F(TestArchiveTest, OpenErrors)
{
    auto noIndex = standardFiles();
    noIndex.erase("INDEX.SYS");
    const std::string good = readFile(makeArchive(standardFiles()));
    const std::string noIndexArchive = readFile(makeArchive(noIndex));
    struct Case
    {
        const char *what;
        std::string bytes;
        std::string suffix;
        ArchiveError error;
        std::uint8_t lastError;
    } cases[] = {
        {"wrong password", good, "other", ArchiveError::BadPassword, 5},
        {"ordinary zip file", toOrdinaryZip(good), kSuffix, ArchiveError::BadDirectory, 3},
        {"not an archive", "just some text, no archive here", kSuffix, ArchiveError::BadDirectory, 3},
        {"empty file", "", kSuffix, ArchiveError::BadDirectory, 3},
        {"cut off", good.substr(0, good.size() - 30), kSuffix, ArchiveError::BadDirectory, 3},
        {"no INDEX.SYS", noIndexArchive, kSuffix, ArchiveError::NotExtracted, 2},
    };
    for (const auto &c : cases) {
        TestArchive test(m_tmp->path());
        const Status st = test.openTest(save(c.bytes), c.suffix);
        ASSERT_FALSE(st) << c.what;
        const bool passedTheCheckByte =
            c.error == ArchiveError::BadPassword && st.error().is(ArchiveError::NotExtracted);
        EXPECT_TRUE(st.error().is(c.error) || passedTheCheckByte) << c.what << ": " << st.error().detail;
        EXPECT_FALSE(st.error().detail.empty()) << c.what;
        EXPECT_EQ(archiveLastError(st), passedTheCheckByte ? 2 : c.lastError) << c.what;
        EXPECT_EQ(test.count(), 0) << c.what;
    }
    TestArchive missing(m_tmp->path());
    const Status st = missing.openTest(work + "no-such-file", kSuffix);
    ASSERT_FALSE(st);
    EXPECT_EQ(archiveLastError(st), 3);
    EXPECT_EQ(archiveLastError(Status(Ok{})), 0);
}

TEST_F(TestArchiveTest, QuestionErrors)
{
    auto files = standardFiles();
    files["INDEX.SYS"] = "Q1.QST\r\nSHORT.QST\r\nMISSING.QST\r\n\r\nQ*.QST\r\n";
    files["SHORT.QST"] = bytesOf(q1).substr(0, 30); // header complete, text cut off
    TestArchive test(m_tmp->path());
    ASSERT_TRUE(test.openTest(makeArchive(files), kSuffix));
    ASSERT_EQ(test.count(), 5);
    struct Case
    {
        int index;
        std::optional<ArchiveError> error;
        std::uint8_t lastError;
    } cases[] = {{0, std::nullopt, 0},
                 {1, ArchiveError::BadQuestionFile, 7},
                 {2, ArchiveError::NotExtracted, 2},
                 {3, ArchiveError::NotExtracted, 2},
                 {4, ArchiveError::NotExtracted, 2}, // a name, not a pattern
                 {5, ArchiveError::IndexOutOfRange, 4},
                 {-1, ArchiveError::IndexOutOfRange, 4}};
    for (const auto &c : cases) {
        auto loaded = test.loadQuestion(c.index);
        ASSERT_EQ(loaded.ok(), !c.error) << c.index;
        if (c.error) {
            EXPECT_TRUE(loaded.error().is(*c.error)) << c.index << ": " << loaded.error().detail;
            EXPECT_EQ(archiveLastError(loaded.error()), c.lastError) << c.index;
        }
    }
    EXPECT_TRUE(filesIn(test.tempDir()).empty());
}

TEST_F(TestArchiveTest, LastQuestValues)
{
    struct Case
    {
        std::string info;
        int expect;
    } cases[] = {
        {"[MAIN]\r\nLastQuest=7\r\n", 7}, {"[MAIN]\r\nLastQuest= 12 \r\n", 12}, {"[MAIN]\r\nLastQuest=abc\r\n", -1},
        {"[MAIN]\r\nLastQuest=7x\r\n", -1}, {"[MAIN]\r\nLastQuest=\r\n", -1}, {"[MAIN]\r\nPackLevel=1\r\n", 0},
        {"", 0}, // no INFO.SYS at all
    };
    for (const auto &c : cases) {
        TestArchive test(m_tmp->path());
        ASSERT_TRUE(test.openTest(makeArchive(standardFiles(c.info)), kSuffix));
        auto last = test.lastQuest();
        ASSERT_TRUE(last) << last.error().detail;
        EXPECT_EQ(*last, c.expect) << c.info;
    }
    TestArchive closed(m_tmp->path());
    EXPECT_FALSE(closed.lastQuest());
    EXPECT_FALSE(closed.setLastQuest(1));
}

// setLastQuest rewrites INFO.SYS only: encrypted with the same password, at the archive's pack
// level, the other lines of INFO.SYS kept, every other entry's bytes and the comment unchanged.
TEST_F(TestArchiveTest, SetLastQuestRewritesOnlyInfo)
{
    struct Case
    {
        std::string info;
        int method;
        std::string after;
    } cases[] = {
        {"[MAIN]\r\nLastQuest=1\r\n", 0, "[MAIN]\r\nLastQuest=3\r\n"},
        {"[MAIN]\r\nPackLevel=9\r\nLastQuest=1\r\n", 8, "[MAIN]\r\nPackLevel=9\r\nLastQuest=3\r\n"},
        {"[MAIN]\r\nPackLevel=fast\r\n", 0, "[MAIN]\r\nPackLevel=fast\r\nLastQuest=3\r\n"},
        {"", 0, "[MAIN]\r\nLastQuest=3\r\n"}, // INFO.SYS added
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.info);
        const std::string path = makeArchive(standardFiles(c.info));
        const std::string before = readFile(path);
        TestArchive test(m_tmp->path());
        ASSERT_TRUE(test.openTest(path, kSuffix));
        const Status written = test.setLastQuest(3);
        ASSERT_TRUE(written) << written.error().detail;
        EXPECT_EQ(*test.lastQuest(), 3);

        const std::string after = readFile(path);
        EXPECT_EQ(unzipTest(after, work, kPassword), 0);
        ZipArchive oldZip(kTestArchiveSignatures), newZip(kTestArchiveSignatures);
        ASSERT_TRUE(oldZip.openMemory(asBytes(before)).ok());
        ASSERT_TRUE(newZip.openMemory(asBytes(after)).ok());
        EXPECT_EQ(newZip.comment(), "Test of the week");
        const int info = newZip.findEntry("INFO.SYS");
        ASSERT_GE(info, 0);
        const ZipEntry &e = newZip.entries()[static_cast<std::size_t>(info)];
        EXPECT_TRUE(e.encrypted());
        EXPECT_EQ(e.method, c.method);
        newZip.setPassword(kPassword);
        EXPECT_EQ(*newZip.readEntryToString(static_cast<std::size_t>(info), 1000), c.after);
        for (const ZipEntry &o : oldZip.entries()) {
            if (o.name == "INFO.SYS")
                continue;
            const ZipEntry &n = newZip.entries()[static_cast<std::size_t>(newZip.findEntry(o.name))];
            const std::size_t len = 30 + o.name.size() + o.compressedSize;
            EXPECT_EQ(after.substr(n.localHeaderOffset, len), before.substr(o.localHeaderOffset, len)) << o.name;
        }
        EXPECT_TRUE(filesIn(test.tempDir()).empty());
        EXPECT_EQ(filesIn(work), std::vector<std::string>{"test.arc"}); // no temporary file beside it
    }
}

// A write that does not reach the archive file is reported, and the value read stays the old one.
TEST_F(TestArchiveTest, SetLastQuestReportsAFailedWrite)
{
    const std::string path = makeArchive(standardFiles());
    TestArchive test(m_tmp->path());
    ASSERT_TRUE(test.openTest(path, kSuffix));
    ASSERT_EQ(::unlink(path.c_str()), 0); // the open archive stays readable, but cannot be written
    fs::create_directory(path);
    const Status st = test.setLastQuest(5);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ArchiveError::WriteFailed)) << st.error().detail;
    EXPECT_FALSE(st.error().detail.empty());
}

// An INFO.SYS that the password does not open is reported and left as it is, never replaced by
// a new one holding only the written key.
TEST_F(TestArchiveTest, UnreadableInfoIsNotOverwritten)
{
    auto files = standardFiles();
    files.erase("INFO.SYS");
    const std::string path = makeArchive(files);
    writeFile(work + "INFO.SYS", "[MAIN]\r\nLastQuest=4\r\n");
    const std::string zip = work + "peer.zip";
    writeFile(zip, toOrdinaryZip(readFile(path)));
    ASSERT_EQ(run("cd " + work + " && zip -q -P other peer.zip INFO.SYS"), 0);
    writeFile(path, toTestArchive(readFile(zip)));
    const std::string before = readFile(path);

    TestArchive test(m_tmp->path());
    ASSERT_TRUE(test.openTest(path, kSuffix));
    EXPECT_EQ(test.packLevel(), 0);
    auto last = test.lastQuest();
    ASSERT_FALSE(last);
    EXPECT_TRUE(refusedForThePassword(last.error())) << last.error().detail;
    EXPECT_FALSE(test.writeInfo("LastQuest", "9"));
    EXPECT_EQ(readFile(path), before);
}

// INFO.SYS, INDEX.SYS and question files larger than their formats allow are refused before
// anything of their size is allocated; the run goes on with the other questions.
TEST_F(TestArchiveTest, SizeLimitsRefuseWhatTheFormatCannotHold)
{
    const std::string small = bytesOf(q2);
    std::string bytes = writtenArchive({{"INDEX.SYS", "", "BIG.QST\r\n" + std::string(limits::kMaxIndexLine + 1, 'A') +
                                                              "\r\n" + std::string(limits::kMaxIndexLine, 'B') + "\r\nQ2.QST\r\n"},
                                        {"Q2.QST", "", small},
                                        // A complete question followed by ignored bytes, one more than the largest
                                        // question file the fields can describe.
                                        {"BIG.QST", "", small + std::string(limits::kMaxQuestionFileSize - small.size() + 1, '\0')},
                                        {"INFO.SYS", "", "[MAIN]\r\nPackLevel=9\r\nLastQuest=2\r\n"}},
                                       work, kPassword);
    declareSize(bytes, "INFO.SYS", 0xFFFFFFFFu); // 4 GiB
    const std::string path = save(bytes);
    TestArchive test(m_tmp->path());
    const Status opened = test.openTest(path, kSuffix);
    ASSERT_TRUE(opened) << opened.error().detail;
    EXPECT_EQ(test.packLevel(), 0);
    ASSERT_EQ(test.count(), 4);
    struct Case
    {
        int index;
        std::optional<ArchiveError> error;
    } cases[] = {{0, ArchiveError::TooLarge}, {1, ArchiveError::TooLarge}, {2, ArchiveError::NotExtracted}, {3, {}}};
    for (const auto &c : cases) {
        auto loaded = test.loadQuestion(c.index);
        ASSERT_EQ(loaded.ok(), !c.error) << c.index;
        if (c.error) {
            EXPECT_TRUE(loaded.error().is(*c.error)) << c.index << ": " << loaded.error().detail;
            EXPECT_EQ(archiveLastError(loaded.error()), 2) << c.index;
        } else {
            EXPECT_EQ(loaded->question, q2);
        }
    }
    auto last = test.lastQuest();
    ASSERT_FALSE(last);
    EXPECT_TRUE(last.error().is(ArchiveError::TooLarge)) << last.error().detail;
    EXPECT_FALSE(test.setLastQuest(1));
    EXPECT_EQ(readFile(path), bytes);

    // An INDEX.SYS longer than the longest list of names the format can hold.
    std::string index = writtenArchive({{"INDEX.SYS", "", std::string(limits::kMaxIndexSize + 1, '\n')}}, work, kPassword);
    TestArchive other(m_tmp->path());
    const Status refused = other.openTest(save(index), kSuffix);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(ArchiveError::TooLarge)) << refused.error().detail;
    EXPECT_EQ(other.count(), 0);
}

// A small archive whose directory names the data of one largest question file 300 times, listed
// 300 times in INDEX.SYS, and whose question names those aliases as attachments.
TEST_F(TestArchiveTest, EntriesSharingBytesAreRefusedWithTheDirectory)
{
    std::vector<std::string> aliases;
    for (int i = 1; i <= 300; ++i) {
        char name[13];
        std::snprintf(name, sizeof name, "A%07d.JPG", i);
        aliases.push_back(name);
    }
    std::string index;
    for (int i = 0; i < 300; ++i)
        index += "Q0000000.QST\r\n";
    const std::string question = largestQuestion(aliases);
    ASSERT_EQ(question.size(), limits::kMaxQuestionFileSize);
    const std::string bytes = addAliases(
        writtenArchive({{"INDEX.SYS", "", index}, {"Q0000000.QST", "", question}, {"PIC00001.JPG", "", "picture"}}, work,
                       kPassword),
        "Q0000000.QST", aliases);
    ASSERT_LT(bytes.size(), 64u * 1024);
    // Entries sharing bytes are refused with the directory: the archive does not open and nothing
    // is extracted.
    TestArchive test(m_tmp->path());
    const Status opened = test.openTest(save(bytes), kSuffix);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is(ArchiveError::BadDirectory)) << opened.error().detail;
    EXPECT_EQ(test.count(), 0);
    EXPECT_TRUE(filesIn(test.tempDir()).empty());
}

// A process killed in the middle of setLastQuest leaves an archive that opens with the old or
// the new value.
TEST_F(TestArchiveTest, KilledWhileWritingLeavesAReadableArchive)
{
    const std::string path = makeArchive(standardFiles());
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TestArchive test(m_tmp->path());
            if (!test.openTest(path, kSuffix))
                ::_exit(2);
            for (int i = 0;; ++i)
                if (!test.setLastQuest(i % 1000))
                    ::_exit(3);
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 1500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        TestArchive test(m_tmp->path());
        ASSERT_TRUE(test.openTest(path, kSuffix));
        EXPECT_EQ(test.count(), 2);
        auto last = test.lastQuest();
        ASSERT_TRUE(last) << last.error().detail;
        EXPECT_GE(*last, 0);
        EXPECT_TRUE(test.loadQuestion(0));
    }
    EXPECT_EQ(unzipTest(readFile(path), work, kPassword), 0);
    EXPECT_LT(fs::file_size(path), 16u * 1024) << "the archive keeps growing";
}

TEST(WholeNumber, Parse)
{
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"0", 0},          {"7", 7},         {" -12 ", -12},   {"+5", 5},          {"", std::nullopt},
        {"-", std::nullopt}, {"1.5", std::nullopt}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"-2147483648", INT_MIN}, {"99999999999999999999", std::nullopt}, {"$1F", std::nullopt},
    };
    for (const auto &[text, expect] : cases)
        EXPECT_EQ(parseWholeNumber(text), expect) << text;
}
