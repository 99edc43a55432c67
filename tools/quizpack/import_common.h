#pragma once
// Questions brought in from other formats (GIFT, Aiken, Moodle XML): the model the readers fill,
// and its conversion into a test (test.json and its attachment files).
//
// The readers are pure functions of the bytes they are given: no file is opened, nothing is
// printed. What they could not take goes into notes, each with the line of the source it is on.
//
// Budgets (the input is untrusted):
//   - time: every reader is linear in its input; pictures cost their decoding, at most
//     kMaxTotalPicturePixels pixels in all (a few seconds per hundred million pixels);
//   - memory: a source file is at most kMaxImportFileSize bytes (64 MiB) and is held whole, with the
//     model (a few times its size); one picture is at most kMaxPictureBytes (16 MiB) encoded and
//     kMaxPicturePixels pixels (40 million: about 300 MB while it is converted); the converted
//     pictures are held until they are written, at most kMaxTotalPictureBytes (256 MiB);
//   - disk: test.json (a few times the texts) and the pictures, at most kMaxTotalPictureBytes;
//   - at most kMaxImportedQuestions questions go into one test (a zip archive holds at most 65535
//     entries: one question file and at most one picture per question, INDEX.SYS and INFO.SYS);
//   - XML elements nest at most kMaxXmlDepth deep and entities expand to at most 4096 characters
//     (import_moodle.cpp).

#include "test_source.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizpack {

inline constexpr std::uint64_t kMaxImportFileSize = 64u << 20;
inline constexpr std::size_t kMaxImportedQuestions = 30000;
inline constexpr std::size_t kMaxPictureBytes = 16u << 20;
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;
inline constexpr std::uint64_t kMaxTotalPicturePixels = 400'000'000;
inline constexpr std::uint64_t kMaxTotalPictureBytes = 256u << 20;
// A picture converted to BMP larger than this is written as JPEG instead.
inline constexpr std::size_t kMaxBmpBytes = 2u << 20;
inline constexpr int kMaxXmlDepth = 64;

enum class SourceFormat { Gift, Aiken, MoodleXml };

// A text that starts with the byte-order mark of UTF-16 (little or big endian) in UTF-8, the mark
// dropped; nothing for other texts. Lone surrogates and an odd last byte become U+FFFD, counted
// in replaced.
std::optional<std::string> fromUtf16(std::string_view bytes, std::size_t *replaced = nullptr);

// The format of a source, told from its content (UTF-16 with its mark too): an XML document whose root is <quiz>; Aiken
// (question lines, "A) " or "A. " options and "ANSWER: X" lines, no braces); else GIFT.
SourceFormat detectFormat(std::string_view bytes);

struct ImportNote
{
    std::size_t line = 0; // 1-based line of the source; 0 when it has none
    std::string text;     // UTF-8, for people
};

struct ImportedVariant
{
    std::string text; // UTF-8, "\n" between lines
    int value = 0;
    // The variant's attachment: a picture (BMP or JPEG) or a sound (MP3 or WAV); empty when none.
    std::string attachment = {};
    std::string attachmentExt = {}; // "BMP", "JPG", "MP3", "WAV" or "MID"
};

struct ImportedQuestion
{
    std::size_t line = 0;
    std::string title; // for messages: the source's name of the question, or its first words
    // AnswerMode: 0 single choice, 1 keywords (each variant one accepted answer: they become the
    // alternatives of one keyword), 2 multiple choice, 3 ordering (variants in the right order)
    std::uint8_t mode = 0;
    int priority = 1; // the question's weight in the mark
    std::string text; // UTF-8, "\n" between lines
    std::vector<ImportedVariant> variants;
    std::string picture;    // the attachment's bytes, BMP or JPEG; empty when none
    std::string pictureExt; // "BMP" or "JPG"
    std::string sound;      // a sound attachment (MP3 or WAV), kept when the question has no picture
    std::string soundExt;   // "MP3" or "WAV"
    // Whether the source asks for the answers to be shown shuffled; nothing when it does not say.
    std::optional<bool> shuffle;
};

struct ImportedTest
{
    std::string category; // the first category named, UTF-8; empty when none
    std::vector<ImportedQuestion> questions;
    std::vector<ImportNote> notes;
    // Questions left out, by reason (a short English text, shown in the summary).
    std::map<std::string, std::size_t> leftOut;

    void leaveOut(std::size_t line, const std::string &reason, const std::string &detail);
    void note(std::size_t line, std::string text) { notes.push_back({line, std::move(text)}); }
};

// Budgets shared by the readers of one import (pictures are counted across files).
struct ImportBudget
{
    std::uint64_t picturePixels = 0;
    std::uint64_t pictureBytes = 0;
};

ImportedTest parseGift(std::string_view bytes);
ImportedTest parseGift(std::string_view bytes, ImportBudget &budget);
ImportedTest parseAiken(std::string_view bytes);
ImportedTest parseMoodleXml(std::string_view bytes, ImportBudget &budget);
ImportedTest parseSource(std::string_view bytes, SourceFormat format, ImportBudget &budget);

// A picture of a question: JPEG and BMP as they are, PNG and GIF (and other raster formats Qt
// reads) converted to BMP (alpha laid over white), or to JPEG when the BMP would exceed
// kMaxBmpBytes. Sets picture/pictureExt, or returns why the picture cannot be kept.
std::optional<std::string> keepPicture(const std::string &bytes, ImportBudget &budget, ImportedQuestion &q);

// The kind of a sound file from its first bytes: "MP3" (an ID3 tag or an MPEG audio frame) or "WAV"
// (RIFF/WAVE); nothing for other bytes.
std::optional<std::string> soundKind(std::string_view bytes);

// A sound for a question or a variant: MP3 or WAV of at most kMaxPictureBytes, counted in the
// budget's bytes. Sets bytes/ext, or returns why the sound cannot be kept.
std::optional<std::string> keepSound(const std::string &data, ImportBudget &budget, std::string &bytes,
                                     std::string &ext);

// Where an HTML text refers to a file: the src of <img>, <audio>, <source>, <embed> and the href
// of <a>, in the order they stand, entities decoded.
struct HtmlReference
{
    std::string url;
    bool image = false; // an <img>: shown in the text
};
std::vector<HtmlReference> htmlReferences(std::string_view html);

// The bytes of a "data:" URI with base64 or percent-encoded content, at most maxBytes; nothing
// when the URI is not one or its data is damaged or larger.
std::optional<std::string> dataUriBytes(std::string_view uri, std::size_t maxBytes);

// A file name of a URL as an export names its files: the part after the last '/', percent escapes
// decoded, without a query.
std::string urlFileName(std::string_view url);

// Whether a file name or URL names a sound by its extension (.mp3, .wav, .ogg, ...).
bool soundName(std::string_view name);

// A file a source carries beside a text (Moodle XML's <file>): its name and its decoded bytes, or
// why they cannot be read.
struct CarriedFile
{
    std::size_t line = 0;
    std::string name; // UTF-8
    std::optional<std::string> bytes;
    std::string damage; // why bytes are missing ("its base64 data is damaged")
};

// The attachments of a question or a variant, found from what its HTML text shows or links to
// (pictures and sounds, by data: URI or by the name of a carried file) and from the carried files
// no reference names. One picture is kept, else one sound; what is not kept is noted at its line,
// with named (the question, quoted) and whose ("question" or "answer") in the message.
struct FoundAttachment
{
    std::string bytes, ext; // empty when none
};
FoundAttachment collectAttachments(std::string_view html, const std::vector<CarriedFile> &files, ImportBudget &budget,
                                   const std::string &named, std::size_t line, bool ofAnswer, ImportedTest &test);

// Markdown to plain text: emphasis marks, code marks, heading marks and link targets dropped
// ("[text](url)" becomes "text"), list items kept as lines.
std::string markdownToText(std::string_view markdown);

// Values of variants from credit percentages: 1 and 0 when every variant is fully right or
// wrong, else the percentage itself (rounded), so that partial credit keeps its proportions.
void setValuesFromPercents(ImportedQuestion &q, const std::vector<double> &percents);

// HTML to plain text: paragraphs, headings, list items and <br> end lines, other tags vanish,
// script and style are dropped with their content, entities are decoded, runs of spaces shrink.
// With keepLineBreaks (text in an LMS's auto-format) a line break of the source stays one too.
std::string htmlToText(std::string_view html, bool keepLineBreaks = false);

// A line of plain text with its runs of spaces and tabs turned into one space, trimmed; blank
// lines at both ends dropped and inner runs of blank lines made one.
std::string tidyText(std::string_view text);

struct ImportSource
{
    std::string file; // as named on the command line, for messages
    ImportedTest test;
};

struct ImportedPackage
{
    TestSource source;                                      // attachments: entry -> "files/ENTRY"
    std::vector<std::pair<std::string, std::string>> files; // entry name -> bytes
    std::vector<std::string> notes;                         // "FILE:LINE: text", UTF-8
    std::size_t imported = 0;
    std::map<std::string, std::size_t> leftOut; // reason -> count, over all sources
};

// The questions of the sources, in order, as one test named name (UTF-8; empty: the first
// category, else the first file's base name). Texts are converted to Windows-1251; a character
// it cannot hold is replaced (a few by ASCII look-alikes, others by "?") and noted, and so is
// everything cut to fit the package's limits. The result is accepted by parseTestJson.
ImportedPackage assemblePackage(std::vector<ImportSource> sources, const std::string &name);

// The ASCII stand-in the import writes for a character Windows-1251 lacks ("<=" for U+2264);
// nullptr when it writes "?".
const char *asciiLookAlike(char32_t cp);

// A text for a message: its first line without control characters, at most maxChars characters,
// "…" where it was cut.
std::string clipped(std::string_view utf8, std::size_t maxChars = 60);

// The summary line: questions imported, left out, by reason.
std::string importSummary(const ImportedPackage &package);

} // namespace quizpack
