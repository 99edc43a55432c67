/*
 * Reads and writes the binary question format: a fixed header of big-endian lengths, limits and
 * attachment flags, a fixed-size attachment name, the question text, and then one block per answer
 * variant, each with its own fixed header, name and text. parseQuestion and serializeQuestion walk
 * the fields in the same order, so a change to one needs the mirrored change in the other. Each
 * attachment name is classified by its extension. The same code also splits and builds the
 * plain-text index of names, one name per CRLF-terminated line.
 */
#include "package/question_file.h"
#include "byte_reader.h"

#include "package/file_utils.h"
#include "package/limits.h"

namespace quizrun {

namespace {

// Maps the flag byte onto the attachment's booleans. Bits 0x02 and 0x01 are not read, so flagsOf
// always writes them as zero.
void readFlags(std::uint8_t f, AttachInfo &a)
{
    a.Reserved7 = f & 0x80;
    a.Reserved6 = f & 0x40;
    a.AutoPlay = f & 0x20;
    a.Reserved4 = f & 0x10;
    a.ReplaceText = f & 0x08;
    a.InPopup = f & 0x04;
}

// Inverse of readFlags, bit for bit, so a parsed flag byte is written back unchanged except for
// its two low bits.
std::uint8_t flagsOf(const AttachInfo &a)
{
    return static_cast<std::uint8_t>((a.Reserved7 ? 0x80 : 0) | (a.Reserved6 ? 0x40 : 0) | (a.AutoPlay ? 0x20 : 0) |
                                     (a.Reserved4 ? 0x10 : 0) | (a.ReplaceText ? 0x08 : 0) | (a.InPopup ? 0x04 : 0));
}

} // namespace

// The extension is everything from the last dot, upper-cased in ASCII only, so "clip.mp3" gives
// ".MP3" and is looked up in the lists below. A name without a dot, or whose extension is in no
// list, gives AttachNone. Each space-separated list is searched for the extension as a substring,
// in table order.
std::uint8_t attachKindOf(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return AttachNone;
    std::string ext(fileName.substr(dot));
    for (char &c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    static constexpr struct
    {
        std::string_view list;
        std::uint8_t kind;
    } kinds[] = {
        {".AVI .MPG .MPEG", AttachVideo},
        {".WAV .MP1 .MP2 .MP3 .MID .MIDI .RMI .WMA", AttachSound},
        {".JPG .JPEG .BMP .EMF .WMF", AttachPicture},
        {".FME", AttachDocumentFme},
        {".OLE", AttachDocumentOle},
    };
    for (const auto &k : kinds)
        if (k.list.find(ext) != std::string_view::npos)
            return k.kind;
    return AttachNone;
}

// Returns false as soon as a header, a text or a variant runs past the data, and q is then left
// partly filled. The header is taken as one span first, so the field reads inside it stay within
// kQuestionHeaderSize bytes.
bool parseQuestion(Bytes data, Question &q)
{
    ByteReader r(data);
    Bytes header;
    if (!r.span(kQuestionHeaderSize, header))
        return false;
    ByteReader h(header);
    std::uint16_t textLen = 0, timeLimit = 0, width = 0, height = 0;
    std::uint8_t priority = 0, mode = 0, count = 0, flags = 0, fit = 0;
    h.be16(textLen);
    h.u8(priority);
    h.be16(timeLimit);
    h.u8(mode);
    h.u8(count);
    h.u8(flags);
    h.u8(fit);
    h.be16(width);
    h.be16(height);
    // The priority and each variant's value are signed bytes, so a stored 0xFF becomes -1.
    q.Priority = static_cast<std::int8_t>(priority);
    q.OwnTimeLimit = timeLimit;
    q.AnswerMode = mode;
    readFlags(flags, q.attachInfo);
    q.attachInfo.FitMode = fit;
    q.attachInfo.Width = width;
    q.attachInfo.Height = height;
    h.bytes(kAttachNameSize, q.AttachFile);
    q.AttachKind = attachKindOf(q.AttachFile);
    if (!r.bytes(textLen, q.Text))
        return false;

    // count comes from one header byte, so at most 255 variants are made, each reset to a default
    // Variant before its fields are read.
    q.Answers.assign(count, Variant{});
    for (Variant &v : q.Answers) {
        if (!r.span(kVariantHeaderSize, header))
            return false;
        ByteReader vh(header);
        std::uint16_t len = 0;
        std::uint8_t value = 0;
        vh.be16(len);
        vh.u8(value);
        // Reuses flags from the question header, whose value has already been applied to
        // q.attachInfo.
        vh.u8(flags);
        vh.skip(1); // not used
        vh.be16(width);
        vh.be16(height);
        v.Value = static_cast<std::int8_t>(value);
        readFlags(flags, v.attachInfo);
        v.attachInfo.Width = width;
        v.attachInfo.Height = height;
        vh.bytes(kAttachNameSize, v.AttachFile);
        v.AttachKind = attachKindOf(v.AttachFile);
        // Variant texts follow each other directly, so a wrong len shifts every later variant.
        if (!r.bytes(len, v.Text))
            return false;
    }
    return true;
}

// A false result covers both a file that cannot be read and one that does not parse.
bool readQuestionFile(const std::string &path, Question &question)
{
    // Nothing past the largest question file the fields can describe is read.
    const auto data = readFilePrefix(path, limits::kMaxQuestionFileSize);
    return data && parseQuestion(asBytes(*data), question);
}

Result<std::string> serializeQuestion(const Question &q)
{
    // These sizes are checked first because the header stores the text length in 16 bits and the
    // variant count in 8. A larger value would be truncated by the casts below.
    if (q.Text.size() > 65535)
        return makeError(InputError::Invalid, "the question text has " + std::to_string(q.Text.size()) + " bytes, at most 65535 fit");
    if (q.Answers.size() > 255)
        return makeError(InputError::Invalid, "the question has " + std::to_string(q.Answers.size()) + " variants, at most 255 fit");
    // A name of any other length would shift every later field, since parseQuestion reads exactly
    // kAttachNameSize bytes.
    if (q.AttachFile.size() != kAttachNameSize)
        return makeError(InputError::Invalid, "the attachment name \"" + q.AttachFile + "\" is not 12 bytes long");
    std::string out;
    putBe16(out, static_cast<std::uint16_t>(q.Text.size()));
    out.push_back(static_cast<char>(q.Priority));
    putBe16(out, q.OwnTimeLimit);
    out.push_back(static_cast<char>(q.AnswerMode));
    out.push_back(static_cast<char>(q.Answers.size()));
    out.push_back(static_cast<char>(flagsOf(q.attachInfo)));
    out.push_back(static_cast<char>(q.attachInfo.FitMode));
    putBe16(out, q.attachInfo.Width);
    putBe16(out, q.attachInfo.Height);
    out += q.AttachFile;
    out += q.Text;
    // Each variant is checked as it is written, and the first invalid one aborts the whole result.
    // Its number in the message counts from 1.
    for (std::size_t i = 0; i < q.Answers.size(); ++i) {
        const Variant &v = q.Answers[i];
        const std::string where = "variant " + std::to_string(i + 1);
        if (v.Text.size() > 65535)
            return makeError(InputError::Invalid, where + ": the text has " + std::to_string(v.Text.size()) + " bytes, at most 65535 fit");
        if (v.AttachFile.size() != kAttachNameSize)
            return makeError(InputError::Invalid, where + ": the attachment name \"" + v.AttachFile + "\" is not 12 bytes long");
        putBe16(out, static_cast<std::uint16_t>(v.Text.size()));
        out.push_back(static_cast<char>(v.Value));
        out.push_back(static_cast<char>(flagsOf(v.attachInfo)));
        // The byte that parseQuestion skips, written as zero.
        out.push_back('\0');
        putBe16(out, v.attachInfo.Width);
        putBe16(out, v.attachInfo.Height);
        out += v.AttachFile;
        out += v.Text;
    }
    return out;
}

// CR, LF and CRLF each end a line, and empty lines are kept, so "a\r\n\nb" gives "a", "", "b". A
// final terminator adds no empty line, while a last line without one is still kept.
std::vector<std::string> parseIndex(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

// Every name, the last one included, is followed by CRLF, which parseIndex reads back as the same
// list.
std::string serializeIndex(const std::vector<std::string> &names)
{
    std::string out;
    for (const auto &n : names)
        out += n + "\r\n";
    return out;
}

} // namespace quizrun
