// quizpack import: what GIFT, Aiken and Moodle XML sources become, and the command around it.
#include "import_common.h"
#include "test_source.h"

#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/text_utils.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <filesystem>

#include "../present/hostile_pictures.h"
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "command_run.h"
#include "folder_test.h"

using namespace quizpack;
namespace fs = std::filesystem;

namespace {

using quizpack::testing::readAll;
using quizpack::testing::run;
using quizpack::testing::writeAll;

// A question as one line: "[P<priority> ]mode|text|value:variant|...", texts in UTF-8 as stored ("/n" breaks);
// an attachment follows its text as "@ENTRY".
std::string shown(const SourceQuestion &sq)
{
    // `sq.question` is the stored question: its texts are Windows-1251 bytes, so each text is
    // turned back into UTF-8 before it is compared with the UTF-8 expectations of the table.
    const auto &q = sq.question;
    // Maps an attachment entry to "@ENTRY", and the no-attachment marker to nothing, so a question
    // without a file shows no "@" at all.
    auto attached = [](const std::string &file) {
        return file == quizrun::kNoAttachment ? std::string() : "@" + file;
    };
    // The priority shows only when it differs from 1, e.g. Priority 2 and mode 0 give "P2 0|Что —
    // металл?"; the mode number is 0 for single choice, 1 for a keyword, 2 for multiple choice and
    // 3 for ordering, as the table's cases show.
    std::string s = (q.Priority != 1 ? "P" + std::to_string(q.Priority) + " " : std::string()) +
                    std::to_string(q.AnswerMode) + "|" + quizrun::cp1251ToUtf8(q.Text) + attached(q.AttachFile);
    // Each answer adds "|VALUE:TEXT" in stored order, so the table also checks the order and the
    // values the import gave, e.g. "|1:a|0:b" for a right "a" and a wrong "b".
    for (const auto &v : q.Answers)
        s += "|" + std::to_string(v.Value) + ":" + quizrun::cp1251ToUtf8(v.Text) + attached(v.AttachFile);
    return s;
}

// Ends every line with "\n", so no lines give an empty string; the checks treat that as "no
// notes".
std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

// One row of the import table: a source text in a given format, and what the package made of it
// must look like.
struct Case
{
    // Passed to SCOPED_TRACE, so a failing check names the case it came from.
    const char *what;
    SourceFormat format;
    // The raw bytes of the source file; they may be UTF-8, Windows-1251 or UTF-16 with a
    // byte-order mark.
    std::string input;
    // Compared as a whole with the shown() lines of the imported questions, so a missing, extra or
    // reordered question fails.
    std::vector<std::string> questions; // as shown()
    // Each entry is a substring that must occur somewhere in the joined notes; several entries may
    // come from one note.
    std::vector<std::string> notes;     // each must appear in the notes ("in.txt:LINE: ..."); none: no notes
    // Reasons for left-out questions mapped to their counts; compared for equality with the
    // package's map, so the default empty map means nothing may be left out.
    std::map<std::string, std::size_t> leftOut = {};
    // Checked only when not empty; the package's name is converted from Windows-1251 before the
    // comparison.
    std::string name = {}; // the test's name, when the case checks it
    // Always compared with the package's KeepAnswerOrder setting, so the default false is asserted
    // for every case that does not set it.
    bool keepOrder = false; // KeepAnswerOrder of the test
};

// A small picture in base64: PNG (converted to BMP by the import) or JPEG (kept as it is).
std::string pictureBase64(const char *format)
{
    // An 8 x 6 picture filled with one colour; its size and colour matter only so that the import
    // has real bytes of the given format to read.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    // A QBuffer over the QByteArray lets QImage::save write the encoded file into memory instead
    // of onto disk.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toBase64().toStdString();
}

// The first bytes of sounds, in base64: an MP3 with its ID3 tag and one frame header, a WAV.
std::string mp3Base64()
{
    // The std::string length constructors are needed because these literals hold NUL bytes: built
    // from the literal alone, the string would stop at its first NUL; the 400 zero bytes pad the
    // sound out to a plausible size.
    const std::string bytes = std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + "\xFF\xFB\x90\x64" +
                              std::string(400, '\0');
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

std::string wavBase64()
{
    std::string bytes = "RIFF";
    // Each piece that holds NUL bytes is built with an explicit length, for the same reason as in
    // the MP3 bytes.
    bytes += std::string("\x24\x00\x00\x00", 4) + "WAVEfmt " + std::string("\x10\x00\x00\x00\x01\x00\x01\x00", 8) +
             std::string("\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00", 12) + "data" +
             std::string("\x00\x00\x00\x00", 4);
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// "=" inside GIFT answers starts a right answer unless it is escaped.
std::string giftEscaped(std::string text)
{
    // Searching again from two past the found "=" skips both the inserted backslash and the "="
    // itself. For example "a=b=" becomes "a\=b=", then "a\=b\=". Base64 padding ends in "=", which
    // GIFT would otherwise read as the start of a right answer.
    for (std::size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 2))
        text.insert(at, 1, '\\');
    return text;
}

std::string xmlFile(const std::string &name, const std::string &base64)
{
    return "<file name=\"" + name + "\" path=\"/\" encoding=\"base64\">" + base64 + "</file>";
}

// A Moodle multichoice question: its HTML text and files, then its answers as given.
std::string multichoice(const std::string &name, const std::string &html, const std::string &files,
                        const std::string &answers, const std::string &extra = {})
{
    // `extra` sits between the question text and the answers, which is where the cases put
    // elements such as <shuffleanswers>.
    return "<question type=\"multichoice\"><name><text>" + name +
           "</text></name><questiontext format=\"html\"><text><![CDATA[" + html + "]]></text>" + files +
           "</questiontext>" + extra + answers + "</question>\n";
}

// A right answer "a" at 100% and a wrong "b" at 0%, which a single-choice import shows as
// "1:a|0:b".
const std::string kTwoAnswers = "<answer fraction=\"100\"><text>a</text></answer><answer fraction=\"0\"><text>b</text></answer>";

// Wraps question elements in the XML declaration and the <quiz> root element that a Moodle export
// has.
std::string xml(const std::string &questions)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n" + questions + "</quiz>\n";
}

// A UTF-8 text as UTF-16 with its byte-order mark.
std::string utf16(const std::string &utf8, bool bigEndian)
{
    // Each QChar of a QString is one UTF-16 code unit, so a character outside the Basic
    // Multilingual Plane comes out as its two surrogates, each written in the chosen byte order.
    const QString text = QString::fromUtf8(utf8);
    // The byte-order mark comes first: FE FF for big endian, FF FE for little endian.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (QChar c : text) {
        const auto u = c.unicode();
        // `hi` and `lo` are the two bytes of the code unit; the byte order decides which one is
        // written first.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// One GIFT question with n answers: "v0" right and the rest wrong. For example n = 3 gives "Много
// {=v0 ~v1 ~v2}".
std::string longVariants(std::size_t n)
{
    std::string s = "Много {=v0";
    for (std::size_t i = 1; i < n; ++i)
        s += " ~v" + std::to_string(i);
    return s + "}";
}

// The shown() form of the first `kept` answers of longVariants, e.g. kept = 2 gives
// "0|Много|1:v0|0:v1"; with 255 it matches the cut a 300-answer question must get.
std::string expectedLong(std::size_t kept)
{
    std::string s = "0|Много|1:v0";
    for (std::size_t i = 1; i < kept; ++i)
        s += "|0:v" + std::to_string(i);
    return s;
}

// Runs each case through parseSource and assemblePackage, then compares the questions, notes,
// left-out counts, name and answer order. Every case also checks the magic bytes of each written
// attachment and that the package's JSON reads back with the same number of questions.
TEST(ImportTable, SourcesGiveTheQuestionsTheyHold)
{
    // The table's Russian texts and expected notes are compared byte for byte, so a change in the
    // wording of a note or in the Windows-1251 replacements shows up here.
    const std::vector<Case> cases = {
        // GIFT
        {"single choice, comments, title, feedback",
         SourceFormat::Gift,
         "// a comment\n::Сложение:: 2+2? {=4 ~3 ~5#нет}\n",
         {"0|2+2?|1:4|0:3|0:5"},
         {"in.txt: 1 feedback text was not kept"}},
        {"weights without a full answer: multiple choice with the weights as values",
         SourceFormat::Gift,
         "Простые {~%50%2 ~%50%3 ~%-100%4 ~9}",
         {"2|Простые|50:2|50:3|-100:4|0:9"},
         {}},
        {"weights beside a right answer: single choice with partial credit",
         SourceFormat::Gift,
         "Q {=a ~%50%b ~c =%100%d}",
         {"0|Q|100:a|50:b|0:c|100:d"},
         {}},
        {"true and false",
         SourceFormat::Gift,
         "Земля круглая {T}\n\nЛёд тонет {FALSE#нет}\n\nx {TRUE}",
         {"0|Земля круглая|1:Верно|0:Неверно", "0|Лёд тонет|0:Верно|1:Неверно", "0|x|1:Верно|0:Неверно"},
         {"in.txt: 1 feedback text"}},
        {"short answer: one keyword whose alternatives are the answers",
         SourceFormat::Gift,
         "Столица? {=Париж =Paris =%50%Парижск}",
         {"1|Столица?|1:Париж¦Paris"},
         {"in.txt:1: \"Столица?\": the answer \"Парижск\" gives 50% of the credit"}},
        {"matching, numeric and essay are left out with their lines",
         SourceFormat::Gift,
         "Пары {=a -> 1 =b -> 2}\n\nПи {#3.14:0.01}\n\n\nЭссе {}\n\n::Q:: ok {=y ~n}",
         {"0|ok|1:y|0:n"},
         {"in.txt:1: \"Пары\" is a matching question", "in.txt:3: \"Пи\" is a numeric question",
          "in.txt:6: \"Эссе\" is an essay question"},
         {{"matching", 1}, {"numerical", 1}, {"essay", 1}}},
        {"escapes and a question over several lines",
         SourceFormat::Gift,
         "Multi\nline \\{x\\} \\: \\= \\~ \\# a\\\\b \\n!\n{\n  =a \\= b\n  ~c\n}",
         {"0|Multi/nline {x} : = ~ # a\\b/n!|1:a = b|0:c"},
         {}},
        {"[html] becomes plain text",
         SourceFormat::Gift,
         "::T::[html]<p>a <b>b</b> &amp; &lt; &#1046;&#x416;</p><p>c<br>d</p><script>x</script>{=<i>x</i> ~y}",
         {"0|a b & < ЖЖ/nc/nd|1:x|0:y"},
         {}},
        {"[moodle]: HTML whose line breaks count",
         SourceFormat::Gift,
         "[moodle]<b>a</b>\nb &amp; c {=x ~y}",
         {"0|a/nb & c|1:x|0:y"},
         {}},
        {"[markdown] is read as Markdown and [plain] as written",
         SourceFormat::Gift,
         "[markdown]**Жирный** и _курсив_, `код`, [ссылка](http://x.ru) и snake_case, 2*3*4 {=a ~b}\n\n"
         "[plain]<b> {=c ~d}",
         {"0|Жирный и курсив, код, ссылка и snake_case, 2*3*4|1:a|0:b", "0|<b>|1:c|0:d"},
         {}},
        {"format markers before answers apply to each answer",
         SourceFormat::Gift,
         "::M:: [html]<p>Цвет?</p> {=[plain]<b>синий ~[html]<i>красный</i> ~%50%[markdown]**зелёный** ~ [moodle]a\nb}\n\n"
         "Ключ {=[html]<b>Париж</b> =[plain]Paris}",
         {"0|Цвет?|100:<b>синий|0:красный|50:зелёный|0:a/nb", "1|Ключ|1:Париж¦Paris"},
         {}},
        {"a superscript keeps its meaning: ^, never a bare run of digits",
         SourceFormat::Gift,
         "[html]10<sup>2</sup> = ?, x<sup>n+1</sup>, e<sup> -x </sup>, a<sup>b<sup>c</sup></sup> {=100 ~102}",
         {"0|10^2 = ?, x^(n+1), e^(-x), a^(b^c)|1:100|0:102"},
         {}},
        {"maths characters Windows-1251 lacks are written so that they keep their meaning",
         SourceFormat::Gift,
         "::Мат:: x² + y³ = √16 и ∛x, 1½ и ½, 10¹² м, ударе\u0301ние, и\u0306од и е\u0308ж {=√2,5 ~2²}",
         {"0|x^2 + y^3 = sqrt(16) и cbrt(x), 1 1/2 и 1/2, 10^12 м, ударение, йод и ёж|1:sqrt(2,5)|0:2^2"},
         {"in.txt:1: question \"Мат\": U+00B2 \"²\" has no Windows-1251 character; written as \"^2\"",
          "U+00B3 \"³\" has no Windows-1251 character; written as \"^3\"",
          "U+221A \"√\" has no Windows-1251 character; written as \"sqrt\"",
          "U+00BD \"½\" has no Windows-1251 character; written as \"1/2\"",
          "U+00B9 \"¹\" has no Windows-1251 character; written as \"^1\"",
          "in.txt:1: question \"Мат\": the combining mark U+0301 (an accent over the letter before it) was dropped"}},
        {"missing word: a blank where the answers stand",
         SourceFormat::Gift,
         "Мы живём на {=Земле ~Марсе}, третьей планете.",
         {"0|Мы живём на _____, третьей планете.|1:Земле|0:Марсе"},
         {}},
        {"category names the test; general feedback is dropped",
         SourceFormat::Gift,
         "$CATEGORY: $course$/top/Физика\n\n::a::Q {=x ~y ####общий отзыв}",
         {"0|Q|1:x|0:y"},
         {"1 feedback text"},
         {},
         "Физика"},
        {"damaged questions are reported with their lines",
         SourceFormat::Gift,
         "ok {=a ~b}\n\nНе закрыт {=a ~b\n\n::Без конца заголовка {=a}\n\nВес {~%abc%a ~b}\n\nТекст {a =b}",
         {"0|ok|1:a|0:b"},
         {"in.txt:3: the answers have no closing \"}\"", "in.txt:5: the title has no closing \"::\"",
          "in.txt:7: \"Вес\": the weight \"%abc%\" is not a percentage",
          "in.txt:9: \"Текст\": the answers must start with \"=\" or \"~\""},
         {{"not readable", 4}}},
        {"a description is skipped",
         SourceFormat::Gift,
         "Раздел 2: механика\n\nQ {=a ~b}",
         {"0|Q|1:a|0:b"},
         {"in.txt:1: \"Раздел 2: механика\" has no answers"},
         {{"description", 1}}},
        {"characters Windows-1251 lacks are replaced and named",
         SourceFormat::Gift,
         "::Знаки:: x ≤ 2, y ≥ 3, 2 × 3, a − b, a → b, a ≠ b, π {=π ~2}",
         {"0|x <= 2, y >= 3, 2 x 3, a - b, a -> b, a != b, ?|1:?|0:2"},
         {"in.txt:1: question \"Знаки\": U+2264 \"≤\" has no Windows-1251 character; written as \"<=\"", "U+2265 \"≥\"",
          "U+00D7 \"×\"", "U+2212 \"−\"", "U+2192 \"→\"", "U+2260 \"≠\"",
          "in.txt:1: question \"Знаки\": U+03C0 \"π\" has no Windows-1251 character; written as \"?\""}},
        {"a keyword holds no separator and no empty answer",
         SourceFormat::Gift,
         "::K:: Q {=a¦b =  =c}",
         {"1|Q|1:a|b¦c"},
         {"\"¦\" in the answer \"a¦b\" separates alternatives", "an empty answer would accept any input"}},
        {"no right answer: left out",
         SourceFormat::Gift,
         "::N:: Q {~a ~b}",
         {},
         {"in.txt:1: question \"N\": no right answer; left out"},
         {{"no right answer", 1}}},
        {"more than 255 variants: the first 255 are kept",
         SourceFormat::Gift,
         longVariants(300),
         {expectedLong(255)},
         {"300 answers; the first 255 are kept"}},
        {"a text in Windows-1251 is read as such",
         SourceFormat::Gift,
         quizrun::cp1251Text("Вопрос {=да ~нет}"),
         {"0|Вопрос|1:да|0:нет"},
         {"in.txt: the file is not UTF-8; it was read as Windows-1251"}},
        // Aiken
        {"Aiken: one right answer",
         SourceFormat::Aiken,
         "Какой газ?\nA) Кислород\nB. Азот\nANSWER: B\n\nВторой\nA) x\nB) y\nANSWER: A\n",
         {"0|Какой газ?|0:Кислород|1:Азот", "0|Второй|1:x|0:y"},
         {}},
        {"Aiken: damaged questions are reported and the next ones read",
         SourceFormat::Aiken,
         "Q1\nA) a\nB) b\nANSWER: E\n\nQ2\nA) a\nB) b\n\nQ3\nA) a\nwhat?\nB) b\nANSWER: A\n\nQ4\nA) a\nA) b\nANSWER: "
         "A\n"
         "Q5\nA) a\nB) b\nANSWER: B\nQ6\n",
         {"0|Q5|0:a|1:b"},
         {"in.txt:4: \"ANSWER: E\" names no option of the question (the question on line 1); left out",
          "in.txt:9: the options are not followed by an \"ANSWER:\" line (the question on line 6)",
          "in.txt:12: neither an option", "in.txt:18: the option A is given twice",
          "in.txt:24: a question without options at the end of the file"},
         {{"not readable", 5}}},
        {"Aiken: options without a space, and a question of one option is left out",
         SourceFormat::Aiken,
         "Первый?\nA)Неверно\nB)Верно\nANSWER: B\n\nВторой?\nA.x\nB.y\nANSWER: A\n\nОдин вариант\nA) только\nANSWER: A\n",
         {"0|Первый?|0:Неверно|1:Верно", "0|Второй?|1:x|0:y"},
         {"in.txt:11: \"Один вариант\" has one option only; a choice needs at least two; left out"},
         {{"fewer than two options", 1}}},
        {"GIFT: a picture written into an HTML text is kept; one it only names is reported",
         SourceFormat::Gift,
         "[html]<p>Что на рисунке?</p><img src=\"data:image/png;base64," + pictureBase64("PNG") +
             "\"> {=[html]<img src\\='data:image/jpeg;base64," + giftEscaped(pictureBase64("JPEG")) + "'> ~b}\n\n"
             "[html]<img src=\"https://example.org/x.png\">Второй <img src=\"data:image/png;base64,@@@\"> {=a ~b}",
         {"0|Что на рисунке?@PIC00001.BMP|1:@PIC00002.JPG|0:b", "0|Второй|1:a|0:b"},
         {"in.txt:3: \"Второй\": the picture \"https://example.org/x.png\" is not in the file; it is not kept",
          "in.txt:3: \"Второй\": a picture written into the text (a data: URI) is damaged or larger than 16 MiB"}},
        // Moodle XML
        {"Moodle XML: pictures of older exports, data: URIs, pictures of answers",
         SourceFormat::MoodleXml,
         xml("<question type=\"multichoice\"><name><text>Старый</text></name><questiontext format=\"html\">"
             "<text>Рисунок</text></questiontext><image>old.png</image><image_base64>" + pictureBase64("PNG") +
             "</image_base64>" + kTwoAnswers + "</question>\n" +
             multichoice("Встроенный", "<p>Текст</p><img src=\"data:image/jpeg;base64," + pictureBase64("JPEG") + "\">", "",
                         kTwoAnswers) +
             multichoice("Ответы", "Какой?", "",
                         "<answer fraction=\"100\" format=\"html\"><text><![CDATA[<img src=\"@@PLUGINFILE@@/r%20a.png\">]]>"
                         "</text>" + xmlFile("r a.png", pictureBase64("PNG")) + "</answer>"
                         "<answer fraction=\"0\" format=\"html\"><text><![CDATA[Синий <img src=\"@@PLUGINFILE@@/gone.png\">]]>"
                         "</text></answer>") +
             multichoice("Нет файла", "<img src=\"@@PLUGINFILE@@/lost.png\">Где?", "", kTwoAnswers) +
             "<question type=\"multichoice\"><name><text>Нет данных</text></name><questiontext><text>Q</text>"
             "</questiontext><image>web.png</image>" + kTwoAnswers + "</question>\n"),
         {"0|Рисунок@PIC00001.BMP|1:a|0:b", "0|Текст@PIC00002.JPG|1:a|0:b", "0|Какой?|1:@PIC00003.BMP|0:Синий",
          "0|Где?|1:a|0:b", "0|Q|1:a|0:b"},
         {"\"Ответы\": the picture \"gone.png\" is not in the file; it is not kept",
          "in.txt:6: \"Нет файла\": the picture \"lost.png\" is not in the file; it is not kept",
          "in.txt:7: \"Нет данных\": the picture \"web.png\" is not in the file; it is not kept"}},
        {"Moodle XML: a linked or embedded sound becomes the question's sound",
         SourceFormat::MoodleXml,
         xml(multichoice("Ссылка", "<p>Послушайте <a href=\"@@PLUGINFILE@@/bell.mp3\">звук</a></p>",
                         xmlFile("bell.mp3", mp3Base64()), kTwoAnswers) +
             multichoice("Плеер", "<audio controls><source src=\"@@PLUGINFILE@@/w.wav\" type=\"audio/wav\"></audio>Что?",
                         xmlFile("w.wav", wavBase64()), kTwoAnswers) +
             multichoice("Нет звука", "<a href=\"@@PLUGINFILE@@/lost.mp3\">звук</a>", "", kTwoAnswers) +
             multichoice("Оба", "<img src=\"@@PLUGINFILE@@/p.png\"><a href=\"@@PLUGINFILE@@/s.mp3\">звук</a>",
                         xmlFile("p.png", pictureBase64("PNG")) + xmlFile("s.mp3", mp3Base64()), kTwoAnswers)),
         {"0|Послушайте звук@SND00001.MP3|1:a|0:b", "0|Что?@SND00002.WAV|1:a|0:b", "0|звук|1:a|0:b",
          "0|звук@PIC00001.BMP|1:a|0:b"},
         {"in.txt:5: \"Нет звука\": the sound \"lost.mp3\" is not in the file; it is not kept",
          "in.txt:6: \"Оба\": the sound is not kept: a question holds one attachment, the picture \"p.png\""}},
        {"Moodle XML: a file of a typed answer has nowhere to be shown, and is said so",
         SourceFormat::MoodleXml,
         xml("<question type=\"shortanswer\"><name><text>Ввод</text></name><questiontext><text>Слово?</text>"
             "</questiontext><answer fraction=\"100\"><text>да</text>" + xmlFile("k.png", pictureBase64("PNG")) +
             "</answer></question>\n"),
         {"1|Слово?|1:да"},
         {"in.txt:3: \"Ввод\": the file \"k.png\" of an answer is not kept"}},
        {"Moodle XML: questions that all ask not to shuffle keep the answer order",
         SourceFormat::MoodleXml,
         xml(multichoice("1", "Q1", "", kTwoAnswers, "<shuffleanswers>0</shuffleanswers>") +
             multichoice("2", "Q2", "", kTwoAnswers, "<shuffleanswers>false</shuffleanswers>") +
             multichoice("3", "Q3", "", kTwoAnswers)),
         {"0|Q1|1:a|0:b", "0|Q2|1:a|0:b", "0|Q3|1:a|0:b"},
         {},
         {},
         {},
         true},
        {"Moodle XML: a mix of shuffled and kept answers is shuffled, with a note",
         SourceFormat::MoodleXml,
         xml(multichoice("1", "Q1", "", kTwoAnswers, "<shuffleanswers>1</shuffleanswers>") +
             multichoice("2", "Q2", "", kTwoAnswers, "<shuffleanswers>0</shuffleanswers>")),
         {"0|Q1|1:a|0:b", "0|Q2|1:a|0:b"},
         {"1 question asks to show its answers in order (2), the others to shuffle them"}},
        {"Moodle XML: answers kept in order would give away ordering questions",
         SourceFormat::MoodleXml,
         xml(multichoice("1", "Q1", "", kTwoAnswers, "<shuffleanswers>0</shuffleanswers>") +
             "<question type=\"ordering\"><questiontext><text>По порядку</text></questiontext>"
             "<answer fraction=\"1\"><text>x</text></answer><answer fraction=\"1\"><text>y</text></answer></question>"),
         {"0|Q1|1:a|0:b", "3|По порядку|1:x|2:y"},
         {"1 question asks to show its answers in order (1), but the test also has ordering questions"}},
        {"Moodle XML: multichoice, truefalse, shortanswer, ordering",
         SourceFormat::MoodleXml,
         xml(R"(<question type="category"><category><text>$course$/top/Химия</text></category></question>
<question type="multichoice"><name><text>Один</text></name>
<questiontext format="html"><text><![CDATA[<p>Что&nbsp;&mdash; <b>металл</b>?</p><img src="https://example.org/a.png">]]></text></questiontext>
<single>true</single><defaultgrade>2.0000000</defaultgrade>
<answer fraction="100" format="html"><text><![CDATA[<p>Fe</p>]]></text><feedback><text>да</text></feedback></answer>
<answer fraction="0"><text>S</text></answer></question>
<question type="multichoice"><questiontext format="html"><text>Металлы</text></questiontext>
<single>false</single>
<answer fraction="33.33333"><text>Fe</text></answer><answer fraction="33.33333"><text>Cu</text></answer>
<answer fraction="33.33333"><text>Na</text></answer><answer fraction="-100"><text>S</text></answer></question>
<question type="truefalse"><questiontext format="moodle_auto_format"><text>Лёд тонет</text></questiontext>
<answer fraction="0"><text>true</text></answer><answer fraction="100"><text>false</text></answer></question>
<question type="shortanswer"><questiontext format="plain_text"><text>a &lt;b&gt;</text></questiontext>
<answer fraction="100"><text>H2O</text></answer><answer fraction="50"><text>HOH</text></answer></question>
<question type="ordering"><questiontext><text>По порядку</text></questiontext>
<answer fraction="1"><text>К</text></answer><answer fraction="1"><text>Mg</text></answer>
<answer fraction="1"><text>Cu</text></answer></question>
)"),
         {"P2 0|Что — металл?|1:Fe|0:S", "2|Металлы|33:Fe|33:Cu|33:Na|-100:S", "0|Лёд тонет|0:Верно|1:Неверно",
          "1|a <b>|1:H2O", "3|По порядку|1:К|2:Mg|3:Cu"},
         {"in.txt:16: \"a <b>\": the answer \"HOH\" gives 50% of the credit", "1 feedback text was not kept",
          "in.txt:4: \"Один\": the picture \"https://example.org/a.png\" is not in the file; it is not kept"},
         {},
         "Химия"},
        {"Moodle XML: what a test cannot hold is reported with its line",
         SourceFormat::MoodleXml,
         xml("<question type=\"description\"><name><text>Раздел</text></name></question>\n"
             "<question type=\"essay\"><name><text>Э</text></name></question>\n"
             "<question type=\"matching\"><name><text>М</text></name></question>\n"
             "<question type=\"calculated\"><name><text>В</text></name></question>\n"
             "<question type=\"ddwtos\"><name><text>D</text></name></question>\n"),
         {},
         {"in.txt:3: \"Раздел\" is a description; skipped",
          "in.txt:4: \"Э\" is of the type \"essay\", which a test cannot hold",
          "in.txt:5: \"М\" is of the type \"matching\"", "in.txt:6: \"В\" is of the type \"calculated\"",
          "in.txt:7: \"D\" is of the type \"ddwtos\""},
         {{"description", 1}, {"essay", 1}, {"matching", 1}, {"calculated", 1}, {"ddwtos", 1}}},
        {"Moodle XML: a damaged file keeps what came before the damage",
         SourceFormat::MoodleXml,
         "<quiz>\n<question type=\"truefalse\"><questiontext><text>Да</text></questiontext>"
         "<answer fraction=\"100\"><text>true</text></answer></question>\n"
         "<question type=\"truefalse\"><questiontext><text>Нет</text>\n</wrong></quiz>",
         {"0|Да|1:Верно|0:Неверно"},
         {"in.txt:3: the question is cut short by the XML error on line 4", "in.txt:4: XML error: "},
         {{"not readable", 1}}},
        {"Moodle XML: entities cannot expand without bound",
         SourceFormat::MoodleXml,
         "<?xml version=\"1.0\"?><!DOCTYPE quiz [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<quiz><question type=\"truefalse\"><questiontext><text>&d;</text></questiontext></question></quiz>",
         {},
         {"XML error: "},
         {{"not readable", 1}}},
        {"Moodle XML: nesting is limited",
         SourceFormat::MoodleXml,
         "<quiz><question type=\"truefalse\">" +
             [] {
                 // A hundred unclosed "<x>" elements inside a question, well past the 64 levels
                 // the expected note names.
                 std::string s;
                 for (int i = 0; i < 100; ++i)
                     s += "<x>";
                 return s;
             }(),
         {},
         {"in.txt:1: XML error: elements nest deeper than 64 levels"},
         {{"not readable", 1}}},
        {"GIFT: NUL and other control characters are dropped and said so",
         SourceFormat::Gift,
         std::string("Во") + '\0' + "прос\x01 {=да" + '\0' + " ~нет}",
         {"0|Вопрос|1:да|0:нет"},
         {"in.txt:1: question \"Вопрос\": the control character U+0000 was removed",
          "in.txt:1: question \"Вопрос\": the control character U+0001 was removed"}},
        {"GIFT in UTF-16 with its byte-order mark, little endian",
         SourceFormat::Gift,
         utf16("Вопрос {=да ~нет}\r\n\r\n::Т:: Второй {=1 ~2}", false),
         {"0|Вопрос|1:да|0:нет", "0|Второй|1:1|0:2"},
         {}},
        {"Aiken in UTF-16, big endian, with a lone surrogate",
         SourceFormat::Aiken,
         utf16("Q?\nA) a\nB) b\nANSWER: B\n", true) + std::string("\xD8\x00", 2),
         {"0|Q?|0:a|1:b"},
         {"in.txt: the file is UTF-16; 1 character that is not UTF-16 was replaced by U+FFFD"},
         {{"not readable", 1}}}, // the replacement is a line of its own, outside any question
        {"a title of 200,000 characters is cut in the messages",
         SourceFormat::Gift,
         "::" + std::string(200000, 'x') + ":: Эссе {}",
         {},
         {"in.txt:1: \"" + std::string(60, 'x') + "…\" is an essay question"},
         {{"essay", 1}}},
        {"Moodle XML: an element with 300,000 attributes ends the reading there",
         SourceFormat::MoodleXml,
         xml("<question type=\"truefalse\"><questiontext><text>Да?</text></questiontext>"
             "<answer fraction=\"100\"><text>true</text></answer><answer fraction=\"0\"><text>false</text></answer>"
             "</question>\n<question type=\"truefalse\"" +
             [] {
                 // 300,000 empty attributes on one element, far over the 256 the expected note
                 // names. The question before it must still be imported, since the reading stops
                 // only at this element.
                 std::string s;
                 for (int i = 0; i < 300000; ++i)
                     s += " a" + std::to_string(i) + "=\"\"";
                 return s;
             }() + "/>"),
         {"0|Да?|1:Верно|0:Неверно"},
         {"in.txt:4: XML error: an element has more than 256 attributes; the file is read up to here"}},
        {"Moodle XML with a document type and an internal subset",
         SourceFormat::MoodleXml,
         "<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [\n<!ENTITY yes \"Да\">\n<!-- a > in a comment -->\n]>\n"
         "<quiz><question type=\"truefalse\"><questiontext><text>&yes;?</text></questiontext>"
         "<answer fraction=\"100\"><text>true</text></answer><answer fraction=\"0\"><text>false</text></answer>"
         "</question></quiz>",
         {"0|Да?|1:Верно|0:Неверно"},
         {}},
        {"Moodle XML: another root element",
         SourceFormat::MoodleXml,
         "<questions><question/></questions>",
         {},
         {"XML error: the root element is <questions>, not <quiz>"}},
    };
    // Each case starts from nothing: its own budget, a single source and a fresh package.
    for (const auto &c : cases) {
        // Every failure below is labelled with the case's `what`.
        SCOPED_TRACE(c.what);
        // A new ImportBudget for each case, so nothing parseSource records in it carries over from
        // one case to the next.
        ImportBudget budget;
        std::vector<ImportSource> sources;
        // The source is named "in.txt", which is why the expected notes begin with "in.txt:" and,
        // where one is given, the line number.
        sources.push_back({"in.txt", parseSource(c.input, c.format, budget)});
        // assemblePackage takes ownership of the sources and makes the questions, the notes, the
        // left-out counts and the attachment files that the checks below read.
        const ImportedPackage pkg = assemblePackage(std::move(sources), {});
        std::vector<std::string> got;
        for (const auto &sq : pkg.source.questions)
            got.push_back(shown(sq));
        EXPECT_EQ(got, c.questions);
        // All notes joined with line breaks, so one expected fragment may be matched anywhere,
        // even across the start of a note.
        const std::string notes = joined(pkg.notes);
        // Only a case that expects no notes at all demands an empty text; the other cases allow
        // notes beyond the fragments they list.
        if (c.notes.empty()) {
            EXPECT_EQ(notes, "");
        }
        for (const auto &n : c.notes)
            EXPECT_NE(notes.find(n), std::string::npos) << "missing: " << n << "\nnotes:\n" << notes;
        // An exact comparison: a reason that is not expected, or a wrong count, fails even when
        // the questions are right.
        EXPECT_EQ(pkg.leftOut, c.leftOut);
        if (!c.name.empty()) {
            EXPECT_EQ(quizrun::cp1251ToUtf8(pkg.source.name), c.name);
        }
        // KeepAnswerOrder follows from the sources; for Moodle XML, only when every question asks
        // not to shuffle and no ordering question is present.
        EXPECT_EQ(pkg.source.settings.KeepAnswerOrder, c.keepOrder);
        // Every attachment named is written, with bytes of its kind.
        for (const auto &[entry, bytes] : pkg.files) {
            // The last three characters of the entry name, e.g. "PIC00001.BMP" gives "BMP"; an
            // entry of any other kind fails the check below.
            const std::string kind = entry.substr(entry.size() - 3);
            const std::string head = bytes.substr(0, 4);
            // The signature of each kind: "BM" for BMP, FF D8 FF for JPEG, "ID3" for this MP3 and
            // "RIFF" for WAV; `head` is at most four bytes, so a shorter file fails rather than
            // reading past its end.
            EXPECT_TRUE((kind == "BMP" && head.substr(0, 2) == "BM") || (kind == "JPG" && head.substr(0, 3) == "\xFF\xD8\xFF") ||
                        (kind == "MP3" && head.substr(0, 3) == "ID3") || (kind == "WAV" && head == "RIFF"))
                << entry;
        }
        // Whatever a source holds, build takes what import writes.
        auto back = parseTestJson(toJson(pkg.source));
        // On failure, the parse error's detail is printed.
        ASSERT_TRUE(back) << back.error().detail;
        EXPECT_EQ(back->questions.size(), pkg.source.questions.size());
    }
}

// detectFormat must tell the format from the bytes alone: a BOM and spaces before <quiz> still
// mean XML, and "<quizzes/>" does not. GIFT braces beside Aiken lines mean GIFT, and an empty text
// gives GIFT. A ">" inside the DOCTYPE does not end it, and UTF-16 text is detected too.
TEST(ImportTable, FormatIsToldFromTheContent)
{
    const std::vector<std::pair<std::string, SourceFormat>> cases = {
        {"<?xml version=\"1.0\"?>\n<!-- export -->\n<quiz><question/></quiz>", SourceFormat::MoodleXml},
        {"\xEF\xBB\xBF  <quiz>\n</quiz>", SourceFormat::MoodleXml},
        {"<quizzes/>", SourceFormat::Gift},
        {"Q?\nA) a\nB) b\nANSWER: A\n", SourceFormat::Aiken},
        {"Q?\nA. a\nB. b\nANSWER: B\n", SourceFormat::Aiken},
        {"Q?\nA)a\nB)b\nANSWER: B\n", SourceFormat::Aiken},
        {"Q?\nA.a\nB.b\nANSWER: A\n", SourceFormat::Aiken},
        {"Q? {=a ~b}\nA) a\nANSWER: A\n", SourceFormat::Gift},
        {"::T:: Q? {=a ~b}\n", SourceFormat::Gift},
        {"", SourceFormat::Gift},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [ <!ENTITY a \"x>y\"> <!ELEMENT quiz ANY> ]>\n<quiz/>",
         SourceFormat::MoodleXml},
        {"<!DOCTYPE quiz SYSTEM \"q>.dtd\"><quiz/>", SourceFormat::MoodleXml},
        {utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><quiz/>", false), SourceFormat::MoodleXml},
        {utf16("Q?\nA) a\nB) b\nANSWER: A\n", true), SourceFormat::Aiken},
    };
    // The text is printed with a failure so that the row can be found.
    for (const auto &[text, format] : cases)
        EXPECT_EQ(detectFormat(text), format) << text;
}

// Runs the built quizpack command in a private folder; `root` holds the files each test writes and
// reads.
class ImportCommandTest : public quizpack::testing::FolderTest
{
protected:
    // QUIZPACK_EXE is the path of the command under test; the arguments are joined with a space
    // and later go through the shell, so quoting inside `args` is shell quoting.
    std::string quizpack(const std::string &args) const { return std::string(QUIZPACK_EXE) + " " + args; }
};

// The same in-memory encoding as pictureBase64, but for any picture the test draws.
std::string encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toBase64().toStdString();
}

// The HTML of each question always names "a.png", whatever files are passed. The expectations
// below still show a picture kept for a question whose only file has another name, and a second
// file reported as not kept.
std::string pictureQuestion(const std::string &name, const std::string &files)
{
    return "<question type=\"multichoice\"><name><text>" + name +
           "</text></name><questiontext format=\"html\"><text><![CDATA[<p>Рисунок</p><img "
           "src=\"@@PLUGINFILE@@/a.png\">]]></text>" +
           files +
           "</questiontext><answer fraction=\"100\"><text>a</text></answer>"
           "<answer fraction=\"0\"><text>b</text></answer></question>\n";
}

std::string file(const std::string &name, const std::string &base64)
{
    return "<file name=\"" + name + "\" path=\"/\" encoding=\"base64\">" + base64 + "</file>";
}

// Pictures of several kinds and states go through import, build and unpack. Small PNG and GIF
// pictures must come back as BMP, the large PNG as JPEG and a JPEG unchanged. SVG, bad base64 and
// a damaged PNG are reported and left without a file.
TEST_F(ImportCommandTest, MoodlePicturesBecomeBmpOrJpegInThePackage)
{
    // An ARGB picture, so the import must flatten transparency; the two pixels set below check how
    // that is done.
    QImage small(40, 30, QImage::Format_ARGB32);
    small.fill(QColor(0, 0, 255));
    small.setPixel(0, 0, qRgba(255, 0, 0, 128));   // half transparent red: pink on white
    small.setPixel(1, 0, qRgba(0, 0, 0, 0));       // transparent: white
    QImage large(1200, 800, QImage::Format_RGB32); // 2.9 MB as a 24-bit BMP
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255));
    // A 1 x 1 GIF whose one pixel is red (Qt reads GIF but does not write it).
    const unsigned char gifBytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                      0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                      0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    // `sizeof gifBytes` is the number of bytes in the array, since its elements are unsigned char.
    const QByteArray gif(reinterpret_cast<const char *>(gifBytes), sizeof gifBytes);
    // A PNG whose compressed pixels are damaged (the decoder's library complains on stderr).
    QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(encoded(small, "PNG")));
    // The chunk type "IDAT" is followed by the compressed pixels; the ASSERT stops the test if the
    // chunk is not found, since indexOf then returns -1.
    const qsizetype idat = png.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    // XORs up to the eight bytes after the chunk type with a non-zero mask, so every one of them
    // changes. The bound on png.size() keeps the loop inside a short file.
    for (qsizetype i = idat + 4; i < idat + 12 && i < png.size(); ++i)
        png[i] = static_cast<char>(png[i] ^ 0x5A);
    const std::string damagedPng = png.toBase64().toStdString();
    // A minimal SVG drawing; the import is expected to reject it as a drawing it cannot show.
    const std::string svg = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>").toBase64().toStdString();

    // Six questions, in the order the unpacked JSON is checked: PNG with two files, Large, JPEG,
    // SVG, Broken and Damaged.
    const std::string doc =
        xml(pictureQuestion("PNG", file("a.png", encoded(small, "PNG")) + file("b.png", encoded(small, "PNG"))) +
            pictureQuestion("Large", file("l.png", encoded(large, "PNG"))) +
            pictureQuestion("JPEG", file("j.jpg", encoded(small, "JPEG"))) +
            pictureQuestion("SVG", file("s.svg", svg)) + pictureQuestion("Broken", file("x.png", "@@not base64@@")) +
            pictureQuestion("Damaged", file("d.png", damagedPng)));
    writeAll(root + "/in.xml", doc);
    const auto r = run(quizpack("import " + root + "/in.xml -o " + root + "/dir"), root);
    // Dropped pictures do not make the import fail; they only add notes.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *note : {"\"PNG\": the picture \"b.png\" is not kept: a question shows one picture",
                             "\"SVG\": the picture \"s.svg\" is not kept: an SVG drawing cannot be shown",
                             "\"Broken\": the picture \"x.png\" is not kept: its base64 data is damaged",
                             "\"Damaged\": the picture \"d.png\" is not kept", "imported 6 questions; none left out"})
        EXPECT_NE(r.err.find(note), std::string::npos) << note << "\n" << r.err;
    // Only quizpack's own lines: the picture libraries' complaints about damaged data are not shown.
    std::istringstream lines(r.err);
    // Each line of stderr must start with "quizpack: "; rfind with position 0 only looks for a
    // match at the very start.
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("quizpack: ", 0), 0u) << line;

    // --block-only builds a package without a runner; unpack then gives back test.json and files/
    // for checking what the build stored.
    const auto build = run(quizpack("build " + root + "/dir --block-only -o " + root + "/t.qrb"), root);
    ASSERT_EQ(build.status, 0) << build.err;
    const auto unpack = run(quizpack("unpack " + root + "/t.qrb " + root + "/back"), root);
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    const auto json = nlohmann::json::parse(readAll(root + "/back/test.json"));
    const auto &qs = json["questions"];
    // All six questions are kept, including those whose pictures were dropped.
    ASSERT_EQ(qs.size(), 6u);
    EXPECT_EQ(qs[0]["AttachFile"], "PIC00001.BMP");
    // AttachKind 1 goes with the picture kept for the first question.
    EXPECT_EQ(qs[0]["AttachKind"], 1);
    EXPECT_EQ(qs[1]["AttachFile"], "PIC00002.JPG");
    // Pictures are numbered in the order they are kept, so the JPEG question, third here, gets
    // PIC00003.
    EXPECT_EQ(qs[2]["AttachFile"], "PIC00003.JPG");
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(qs[i]["AttachFile"], "NONONONO.NON");

    const std::string bmp = readAll(root + "/back/files/PIC00001.BMP");
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    const QImage fromBmp = QImage::fromData(QByteArray::fromStdString(bmp), "BMP");
    ASSERT_EQ(fromBmp.size(), QSize(40, 30));
    // Red at alpha 128 over white keeps red at 255 and brings green to about 255 × 127 / 255 =
    // 127, with 1 allowed for rounding.
    EXPECT_NEAR(qRed(fromBmp.pixel(0, 0)), 255, 1);
    EXPECT_NEAR(qGreen(fromBmp.pixel(0, 0)), 127, 1);
    // A fully transparent pixel must turn into pure white, not black.
    EXPECT_EQ(fromBmp.pixel(1, 0), qRgb(255, 255, 255));
    // A pixel that was never changed keeps the blue fill.
    EXPECT_EQ(fromBmp.pixel(5, 5), qRgb(0, 0, 255));
    const std::string jpeg = readAll(root + "/back/files/PIC00002.JPG");
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    // The large picture keeps its 1200 x 800 size as a JPEG, so it was not scaled down.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(jpeg)).size(), QSize(1200, 800));
    // A JPEG goes in byte for byte.
    EXPECT_EQ(QByteArray::fromStdString(readAll(root + "/back/files/PIC00003.JPG")).toBase64().toStdString(),
              encoded(small, "JPEG"));

    // The GIF question is imported on its own, so its picture is the first one kept and is named
    // PIC00001.BMP.
    writeAll(root + "/gif.xml", xml(pictureQuestion("GIF", file("g.gif", gif.toBase64().toStdString()))));
    const auto g = run(quizpack("import " + root + "/gif.xml -o " + root + "/gifdir"), root);
    ASSERT_EQ(g.status, 0) << g.err;
    const std::string gifBmp = readAll(root + "/gifdir/files/PIC00001.BMP");
    ASSERT_EQ(gifBmp.substr(0, 2), "BM");
    // The one pixel of the GIF must come through the conversion to BMP as pure red.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(gifBmp)).pixel(0, 0), qRgb(255, 0, 0));
}

// Pictures whose headers promise a huge frame are left out before anything is decoded, and a
// picture wider than 4096 pixels is kept scaled down to that width.
TEST_F(ImportCommandTest, MoodlePictureBombsAreLeftOutAndWidePicturesScaled)
{
    // Turns a hostile::Bytes buffer into base64 through its data() and size().
    auto base64 = [](const hostile::Bytes &b) {
        return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size())).toBase64().toStdString();
    };
    // 6000 x 30 pixels, wider than the 4096 limit; keeping the aspect ratio gives 30 × 4096 / 6000
    // = 20.48, so the expected height is 20.
    QImage wide(6000, 30, QImage::Format_RGB32);
    wide.fill(QColor(0, 128, 0));
    // The two bomb pictures are expected to be left out with notes giving their frame sizes; the
    // wide one is expected to be kept after scaling.
    const std::string doc = xml(pictureQuestion("JpegBomb", file("b.jpg", base64(hostile::jpegHeaderBomb(false)))) +
                                pictureQuestion("BmpBomb", file("r.bmp", base64(hostile::bmpRleBomb(8192, 8192, 600000)))) +
                                pictureQuestion("Wide", file("w.png", encoded(wide, "PNG"))));
    writeAll(root + "/bombs.xml", doc);
    const auto r = run(quizpack("import " + root + "/bombs.xml -o " + root + "/dir"), root);
    // Refused pictures do not make the import fail.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *note : {"\"JpegBomb\": the picture \"b.jpg\" is not kept: 65500 x 65500 pixels, more than 40 million",
                             "\"BmpBomb\": the picture \"r.bmp\" is not kept: 8192 x 8192 pixels, more than 40 million"})
        EXPECT_NE(r.err.find(note), std::string::npos) << note << "\n" << r.err;
    // Read straight from the import folder, with no build step.
    const auto json = nlohmann::json::parse(readAll(root + "/dir/test.json"));
    const auto &qs = json["questions"];
    ASSERT_EQ(qs.size(), 3u);
    EXPECT_EQ(qs[0]["AttachFile"], "NONONONO.NON");
    EXPECT_EQ(qs[1]["AttachFile"], "NONONONO.NON");
    // The kept file's name comes from the JSON, so the check does not depend on the format the
    // scaled picture was stored in.
    const std::string kept = readAll(root + "/dir/files/" + qs[2]["AttachFile"].get<std::string>());
    const QImage image = QImage::fromData(QByteArray::fromStdString(kept));
    EXPECT_EQ(image.size(), QSize(4096, 20));
    // A pixel in the middle must still be the green fill after scaling, within 2.
    EXPECT_NEAR(qGreen(image.pixel(2000, 10)), 128, 2);
}

// Imports the test data fixtures in GIFT, Moodle XML and Aiken into one test, builds it with the
// runner, and checks the runner's --check listing and the test's name.
TEST_F(ImportCommandTest, ImportedFixturesBuildAndTheRunnerListsTheirQuestions)
{
    // QUIZPACK_TEST_DATA is the folder that holds the three fixture files.
    const std::string data = QUIZPACK_TEST_DATA;
    const auto r = run(quizpack("import " + data + "/physics.gift " + data + "/chemistry.xml " + data +
                                "/biology.txt -o " + root + "/t"),
                       root);
    ASSERT_EQ(r.status, 0) << r.err;
    // From the last "quizpack: " in stderr to the end: the summary line, including its line break.
    const std::string summary = r.err.substr(r.err.rfind("quizpack: "));
    // 16 questions are imported and 8 left out: 1 + 2 + 2 + 1 + 2 = 8 across the listed reasons.
    EXPECT_EQ(summary, "quizpack: imported 16 questions; left out 8 (description: 1, essay: 2, matching: 2, not "
                       "readable: 1, numerical: 2)\n");
    for (const char *note :
         {"physics.gift:30: \"Плотность\" is a numeric question",
          "chemistry.xml:198: \"Эссе о Менделееве\" is of the type \"essay\"",
          "biology.txt:17: \"ANSWER: E\" names no option", "physics.gift:40: question \"Формула\": U+2248 \"≈\""})
        EXPECT_NE(r.err.find(note), std::string::npos) << note;

    // The build joins the package to the runner given by --runner and writes t.exe.
    const auto build = run(quizpack("build " + root + "/t -o " + root + "/t.exe --runner " + QUIZRUN_EXE), root);
    ASSERT_EQ(build.status, 0) << build.err;
    // The offscreen Qt platform lets the runner's --check work without a display.
    const auto check =
        run("QT_QPA_PLATFORM=offscreen " + std::string(QUIZRUN_EXE) + " --check " + root + "/t.exe", root);
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    // Both streams are searched, so the check does not depend on which one the runner lists on.
    const std::string listed = check.out + check.err;
    EXPECT_NE(listed.find("Тест \"Физика 8 класс\": 16 вопросов"), std::string::npos) << listed;
    EXPECT_NE(listed.find("[ввод ключевых слов, вариантов 1] Как называется закон"), std::string::npos) << listed;
    EXPECT_NE(listed.find("[множественный выбор, вариантов 4] Какие из величин векторные?"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("[упорядочение, вариантов 3] Расположите металлы"), std::string::npos) << listed;
    for (const char *text :
         {"В каких единицах измеряют силу?", "Скорость света в вакууме примерно равна _____.",
          "Какая частица на рисунке обозначена красным цветом?", "Расположите металлы", "Кто открыл пенициллин?"})
        EXPECT_NE(listed.find(text), std::string::npos) << text << "\n" << listed;
    EXPECT_EQ(nlohmann::json::parse(readAll(root + "/t/test.json"))["name"], "Физика 8 класс");
}

// --set gives settings by their test.json names; the others keep what the import chose.
TEST_F(ImportCommandTest, SetGivesTheTestsSettings)
{
    writeAll(root + "/q.gift", "Q {=a ~b}\n\nR {=c ~d}\n\nS {=e ~f}\n");
    // TimeLimit is given twice, with 45 last, and SkipCount is given with the "settings." prefix.
    // TestInfo holds a real line break, percent signs and double quotes inside shell single
    // quotes.
    const auto r = run(quizpack("import " + root + "/q.gift -o " + root + "/t --set SequentialOrder=true "
                                "--set KeepAnswerOrder=true --set TimeLimit=30 --set WholeTestLimit=true "
                                "--set QuestionCount=2 --set RightAnswerTime=-1 --set ShowMark=true "
                                "--set 'TestInfo=Первая строка\nвторая, 50% и \"кавычки\"' --set OtherInfoCaption=Класс "
                                "--set settings.SkipCount=1 --set TimeLimit=45"),
                       root);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto s = nlohmann::json::parse(readAll(root + "/t/test.json"))["settings"];
    EXPECT_EQ(s["SequentialOrder"], true);
    EXPECT_EQ(s["KeepAnswerOrder"], true);
    // The last --set of a key counts: 45 and not 30.
    EXPECT_EQ(s["TimeLimit"], 45); // the last one given counts
    EXPECT_EQ(s["WholeTestLimit"], true);
    EXPECT_EQ(s["QuestionCount"], 2);
    EXPECT_EQ(s["RightAnswerTime"], -1);
    EXPECT_EQ(s["ShowMark"], true);
    EXPECT_EQ(s["SkipCount"], 1);
    // The line break given in TestInfo is stored as "/n", the form texts use for line breaks.
    EXPECT_EQ(s["TestInfo"], "Первая строка/nвторая, 50% и \"кавычки\"");
    EXPECT_EQ(s["OtherInfoCaption"], "Класс");
    EXPECT_EQ(s["MaxMark"], 5); // not given: as the import writes it
    // The build must accept every setting the import wrote.
    const auto build = run(quizpack("build " + root + "/t --block-only -o " + root + "/t.qrb"), root);
    EXPECT_EQ(build.status, 0) << build.err;

    // Answers kept in order would show ordering questions solved: said so.
    writeAll(root + "/o.xml", xml("<question type=\"ordering\"><questiontext><text>По порядку</text></questiontext>"
                                  "<answer><text>x</text></answer><answer><text>y</text></answer></question>"));
    // The import still succeeds: the conflict between KeepAnswerOrder and an ordering question
    // only gives a warning.
    const auto o = run(quizpack("import " + root + "/o.xml -o " + root + "/o --set KeepAnswerOrder=true"), root);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("warning: with KeepAnswerOrder the items of ordering questions are shown in their right order"),
              std::string::npos)
        << o.err;
}

// Each refused import must exit with status 2, print its message and not create its output folder.
// A symbolic link standing for test.json must be left as it is. After that, importing twice into
// one folder and --name are checked.
TEST_F(ImportCommandTest, RefusalsWriteNothing)
{
    writeAll(root + "/ok.gift", "Q {=a ~b}\n");
    // A source whose only question is an essay, so nothing can be imported from it.
    writeAll(root + "/none.gift", "Эссе {}\n");
    {
        // The inner scope closes the empty file before its size is changed.
        std::ofstream big(root + "/big.gift");
    }
    // 64 << 20 is 67108864, and one byte more is 67108865, the size in the expected refusal.
    fs::resize_file(root + "/big.gift", (64u << 20) + 1);
    fs::create_directories(root + "/linked");
    // The link points to a file that does not exist; the checks after the loop make sure no import
    // wrote through it.
    fs::create_symlink(root + "/elsewhere.json", root + "/linked/test.json");
    struct Refusal
    {
        std::string args, message;
        // The folder that must not exist after the refusal; when it is empty, nothing is checked.
        std::string dir; // must not appear
    };
    // The d17 row names a missing file and also gives a bad MaxMark, and the message expected is
    // the one about the setting.
    const std::vector<Refusal> refusals = {
        {"ok.gift", "import: -o DIR is needed", ""},
        {"-o d1", "import: no file given", "d1"},
        {"ok.gift -o d2 --from csv", "import: unknown format \"csv\"", "d2"},
        {"ok.gift -o d3 --bogus", "import: unknown option --bogus", "d3"},
        {"missing.gift -o d4", "missing.gift: ", "d4"},
        {"big.gift -o d5", "big.gift: 67108865 bytes, more than the 64 MiB an import reads", "d5"},
        {"none.gift -o d6", "import: no question could be imported; nothing is written", "d6"},
        {"ok.gift -o d7 --from aiken", "import: no question could be imported", "d7"},
        {"ok.gift -o linked", "linked/test.json: is a symbolic link", ""},
        {"ok.gift -o nowhere/d8", "nowhere/d8: the folder nowhere does not exist; create it first", "nowhere"},
        {"ok.gift -o d9 --set TimeLimit=abc",
         "import: --set TimeLimit=abc: settings.TimeLimit: must be a whole number, not \"abc\"", "d9"},
        {"ok.gift -o d10 --set TimeLimit=-2", "settings.TimeLimit: -2 is out of range -1…2147483647", "d10"},
        {"ok.gift -o d11 --set TimeLimt=30", "settings.TimeLimt: unknown field (did you mean \"TimeLimit\"?)", "d11"},
        {"ok.gift -o d12 --set ShowMark=yes", "settings.ShowMark: must be true or false, not \"yes\"", "d12"},
        {"ok.gift -o d13 --set OtherInfoCaption=" + std::string(256, 'x'), "settings.OtherInfoCaption: has 256 bytes",
         "d13"},
        {"ok.gift -o d14 --set TestInfo=π", "settings.TestInfo: \"π\" has no Windows-1251 byte", "d14"},
        {"ok.gift -o d15 --set TimeLimit", "import: --set \"TimeLimit\": write KEY=VALUE", "d15"},
        {"ok.gift -o d16 --set", "import: --set needs a value", "d16"},
        {"missing.gift -o d17 --set MaxMark=1.5", "settings.MaxMark: must be a whole number, not 1.5", "d17"},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.args);
        // `cd` makes the relative paths of each row resolve inside root; the messages are matched
        // in those relative forms.
        const auto r = run("cd " + root + " && " + quizpack("import " + c.args), root);
        // Every refusal exits with status 2.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!c.dir.empty()) {
            // The refused import must not have created its output folder, not even an empty one.
            EXPECT_FALSE(fs::exists(root + "/" + c.dir));
        }
    }
    // Nothing was written through the symbolic link to the file it points to.
    EXPECT_FALSE(fs::exists(root + "/elsewhere.json"));
    // Counts the entries of the folder: only the link itself may be there.
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/linked"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(root + "/linked/test.json"));

    // A second import into the same folder replaces test.json; --name names the test.
    ASSERT_EQ(run(quizpack("import " + root + "/ok.gift -o " + root + "/again"), root).status, 0);
    // The second import into the same folder must succeed, and its test.json, with the name given
    // by --name, replaces the first.
    ASSERT_EQ(run(quizpack("import " + root + "/ok.gift -o " + root + "/again --name Повтор"), root).status, 0);
    EXPECT_EQ(nlohmann::json::parse(readAll(root + "/again/test.json"))["name"], "Повтор");
}

} // namespace
