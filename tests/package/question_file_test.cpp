/*
 * Tests the question-file reader and writer, attachment-kind lookup and the index format on byte
 * strings built by hand. The helpers header and variant lay out the fixed fields in the order the
 * reader expects, 16-bit values big-endian, followed by a 12-byte attachment name. header leaves
 * the question text for the caller to append, while variant appends its own text after the name. A
 * whole file is header, question text, then as many variant records as the header's count says.
 * The tests cut, pad and round-trip such files.
 */
#include "package/question_file.h"
#include "byte_reader.h"

#include "package/cp1251.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quizrun;

namespace {

// The fixed fields take 13 bytes; with the 12-byte name the header is 25 bytes, the size the
// short-file test counts from.
std::string header(std::uint16_t textLen, std::uint8_t priority, std::uint16_t limit, std::uint8_t mode,
                   std::uint8_t count, std::uint8_t flags, std::uint8_t fit, std::uint16_t w, std::uint16_t h,
                   const std::string &attach)
{
    std::string s;
    putBe16(s, textLen);
    s += static_cast<char>(priority);
    putBe16(s, limit);
    s += static_cast<char>(mode);
    s += static_cast<char>(count);
    s += static_cast<char>(flags);
    s += static_cast<char>(fit);
    putBe16(s, w);
    putBe16(s, h);
    return s + attach;
}

// A variant is 21 bytes before its text: length, value, flags, one byte the reader does not use, a
// fixed 640 by 480 size, and the name. The length field counts only the text after the name.
std::string variant(const std::string &text, std::uint8_t value, std::uint8_t flags, std::uint8_t unused,
                    const std::string &attach = "NONONONO.NON")
{
    std::string s;
    putBe16(s, static_cast<std::uint16_t>(text.size()));
    s += static_cast<char>(value);
    s += static_cast<char>(flags);
    s += static_cast<char>(unused);
    putBe16(s, 640);
    putBe16(s, 480);
    return s + attach + text;
}

} // namespace

TEST(QuestionFile, ReadsAFileWrittenByHand)
{
    const std::string text = *utf8ToCp1251("Сколько будет/n2+2?");
    // Priority 0xFF reads as -1 and answer values 0x80 and 0x7F as -128 and 127, so these
    // single-byte fields are signed. Limit 0x012C reads as 300. The trailing junk after the last
    // variant does not stop the parse from succeeding.
    const std::string file = header(static_cast<std::uint16_t>(text.size()), 0xFF, 0x012C, 3, 3, 0xA4, 2, 320, 240,
                                    "PIC00001.jpg") +
                             text + variant("4", 0x80, 0x08, 0x00) + variant("", 0x7F, 0x00, 0xFF, "SND00001.MP3") +
                             variant(*utf8ToCp1251("кот¦кошка"), 1, 0xFF, 0x55, "DOC00001.OLE") + "trailing junk";
    Question q;
    ASSERT_TRUE(parseQuestion(asBytes(file), q));
    EXPECT_EQ(q.Priority, -1);
    EXPECT_EQ(q.OwnTimeLimit, 300);
    EXPECT_EQ(q.AnswerMode, Ordering);
    EXPECT_EQ(q.Text, text);
    EXPECT_EQ(q.AttachFile, "PIC00001.jpg");
    EXPECT_EQ(q.AttachKind, AttachPicture);
    // Flags A4: bits 7, 5 and 2.
    EXPECT_EQ(q.attachInfo, (AttachInfo{true, false, true, false, false, true, 2, 320, 240}));
    ASSERT_EQ(q.Answers.size(), 3u);
    EXPECT_EQ(q.Answers[0].Value, -128);
    EXPECT_EQ(q.Answers[0].Text, "4");
    EXPECT_TRUE(q.Answers[0].attachInfo.ReplaceText);
    EXPECT_EQ(q.Answers[0].AttachKind, AttachNone);
    EXPECT_EQ(q.Answers[1].Value, 127);
    EXPECT_EQ(q.Answers[1].Text, "");
    EXPECT_EQ(q.Answers[1].AttachKind, AttachSound);
    // Flags FF: bits 1 and 0 are ignored; the unused header byte changes nothing; no FitMode.
    EXPECT_EQ(q.Answers[2].attachInfo, (AttachInfo{true, true, true, true, true, true, 0, 640, 480}));
    EXPECT_EQ(q.Answers[2].AttachKind, AttachDocumentOle);
}

TEST(QuestionFile, ShortFilesFailKeepingWhatWasRead)
{
    // 25 bytes with no text and no variants: complete.
    Question empty;
    // A header announcing no text and no variants is a whole file at exactly 25 bytes.
    ASSERT_TRUE(parseQuestion(asBytes(header(0, 1, 0, 0, 0, 0, 0, 0, 0, "NONONONO.NON")), empty));
    EXPECT_TRUE(empty.Answers.empty());
    EXPECT_EQ(empty.AttachFile, "NONONONO.NON");

    const std::string full = header(2, 1, 0, 2, 3, 0, 0, 0, 0, "NONONONO.NON") + "Q?" + variant("a", 1, 0, 0) +
                             variant("bb", 2, 0, 0) + variant("c", 3, 0, 0);
    // The header is 25 bytes and the text 2, so the first variant starts at 27. The first variant
    // is 21 + 1 = 22 bytes and the second 21 + 2 = 23, so the second ends at byte 72.
    const std::size_t secondEnds = 25 + 2 + 22 + 23;
    struct Case
    {
        std::size_t length;
        std::size_t headersRead; // variant headers that arrived whole
    } cases[] = {{24, 0}, {26, 0}, {27 + 20, 0}, {27 + 21, 1}, {secondEnds, 2}, {secondEnds + 21, 3}, {full.size() - 1, 3}};
    for (const auto &c : cases) {
        Question q;
        EXPECT_FALSE(parseQuestion(asBytes(full.substr(0, c.length)), q)) << c.length;
        // Cuts below 27 bytes end before the question text is whole, and q is not inspected for
        // them.
        if (c.length < 27)
            continue;
        EXPECT_EQ(q.Text, "Q?");
        // Answers is sized from the header's count before any variant is read. A cut file still
        // has three entries, and those not reached keep value 0 and an empty name.
        ASSERT_EQ(q.Answers.size(), 3u) << "the announced count is allocated";
        for (std::size_t i = 0; i < 3; ++i) {
            const Variant &v = q.Answers[i];
            EXPECT_EQ(v.Value, i < c.headersRead ? static_cast<int>(i) + 1 : 0) << c.length << " variant " << i;
            EXPECT_EQ(v.AttachFile, i < c.headersRead ? "NONONONO.NON" : "") << c.length << " variant " << i;
        }
        // The third variant's text is empty in every cut case, even when only its last byte is
        // missing.
        EXPECT_EQ(q.Answers[2].Text, "");
    }
    Question all;
    EXPECT_TRUE(parseQuestion(asBytes(full), all));
}

TEST(QuestionFile, WriterRoundTripsThroughDisk)
{
    Question q;
    q.AnswerMode = KeywordInput;
    q.Priority = -128;
    q.OwnTimeLimit = 65535;
    // Fields are pushed to their limits so the writer and reader meet there: 65535 text bytes, 255
    // variants with texts up to 254 bytes, 16-bit fields at 65535, and Priority at -128.
    q.Text = std::string(65535, '\xE0');
    q.AttachFile = "VID00001.MPG";
    q.AttachKind = AttachVideo;
    q.attachInfo = {false, true, false, true, true, false, 255, 65535, 1};
    for (int i = 0; i < 255; ++i) {
        Variant v;
        v.Value = static_cast<std::int8_t>(i - 128);
        v.Text = std::string(static_cast<std::size_t>(i), 'a');
        v.AttachFile = i % 2 ? "NONONONO.NON" : "PIC00001.BMP";
        v.AttachKind = attachKindOf(v.AttachFile);
        v.attachInfo.InPopup = i % 3 == 0;
        q.Answers.push_back(v);
    }
    auto bytes = serializeQuestion(q);
    ASSERT_TRUE(bytes) << bytes.error().detail;
    const auto path = std::filesystem::temp_directory_path() / ("q" + std::to_string(::getpid()) + ".qst");
    std::ofstream(path, std::ios::binary) << *bytes;
    Question back;
    // Comparing the whole Question afterwards checks that every field survived the trip through
    // the file.
    EXPECT_TRUE(readQuestionFile(path.string(), back));
    std::filesystem::remove(path);
    EXPECT_EQ(back, q);

    Question untouched;
    untouched.Text = "keep";
    // The file has been removed, so the read fails and the existing Text is left as it was.
    EXPECT_FALSE(readQuestionFile(path.string(), untouched));
    EXPECT_EQ(untouched.Text, "keep");
}

TEST(QuestionFile, WriterRefusesWhatTheFormatCannotHold)
{
    Question base;
    base.AttachFile = "NONONONO.NON";
    auto longText = base;
    longText.Text.assign(65536, 'x');
    auto tooMany = base;
    tooMany.Answers.assign(256, Variant{0, "", {}, 0, "NONONONO.NON"});
    auto shortName = base;
    shortName.AttachFile = "A.JPG";
    auto variantName = base;
    variantName.Answers.push_back(Variant{0, "", {}, 0, "LONGNAME0.JPEG"});
    // Each copy breaks one limit: text over 65535 bytes, more than 255 variants, or an attachment
    // name other than 12 characters on the question or a variant. Every refusal carries a
    // non-empty detail.
    for (const Question &q : {longText, tooMany, shortName, variantName}) {
        auto r = serializeQuestion(q);
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().detail.empty());
    }
}

TEST(QuestionFile, AttachmentKinds)
{
    // The kind follows the extension after the last dot, in any letter case. Short forms match
    // too: "x.MP" and a bare "x." give video, and "x.JP" gives picture. No dot, an unknown
    // extension or an empty name give AttachNone.
    const std::pair<const char *, std::uint8_t> cases[] = {
        {"PIC00001.JPG", AttachPicture}, {"DOC.OLE", AttachDocumentOle}, {"song.mp3", AttachSound},
        {"X.FME", AttachDocumentFme},     {"NONONONO.NON", AttachNone},   {"CLIP.AVI", AttachVideo},
        {"a.MPEG", AttachVideo},          {"a.midi", AttachSound},        {"a.Wmf", AttachPicture},
        {"x.MP", AttachVideo},            {"x.JP", AttachPicture},        {"x.", AttachVideo},
        {"noext", AttachNone},            {"x.TXT", AttachNone},          {"a.b.WAV", AttachSound},
        {"", AttachNone},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(attachKindOf(name), kind) << name;
}

TEST(QuestionFile, IndexLines)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"Q1.QST\r\nQ2.QST\r\n", {"Q1.QST", "Q2.QST"}},
        {"Q1.QST\r\n\r\nQ3.QST", {"Q1.QST", "", "Q3.QST"}},
        {"A\nB\rC", {"A", "B", "C"}},
        {"", {}},
        {"\r\n", {""}},
    };
    // parseIndex splits on CR LF, lone LF or lone CR and keeps empty lines. A final line ending
    // adds no empty name, so "\r\n" yields one empty entry.
    for (const auto &c : cases)
        EXPECT_EQ(parseIndex(c.text), c.names) << c.text;
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("Q5JWIN_" + std::to_string(i) + ".QST");
    // Each name is 12 bytes, so 140 bytes for ten means every line is followed by a two-byte
    // ending.
    EXPECT_EQ(serializeIndex(ten).size(), 140u);
    EXPECT_EQ(parseIndex(serializeIndex(ten)), ten);
}
