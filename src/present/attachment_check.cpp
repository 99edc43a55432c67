/*
 * Checks that an attachment file can be shown before it is used, returning an Error for the first
 * problem found or nothing when the file passes. Pictures are decoded at a bounded size and
 * embedded documents are read whole. Sounds and videos go through checkSoundOrVideo, which reads
 * the head of the file and sorts it into MIDI, playlist, WAVE or another known header. The WAVE
 * path walks the RIFF chunks itself, and MIDI data is parsed by standardMidiData under the
 * kMaxMidiBytes limit.
 */
#include "present/attachment_check.h"

#include "present/embedded_document.h"
#include "present/embedded_document_view.h"
#include "present/midi_render.h"
#include "present/picture_loader.h"

#include "package/question.h"
#include "package/bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

namespace quizrun {

namespace {

// True only when b holds all of magic starting at offset at; a buffer too short to hold it gives
// false rather than a shorter comparison.
bool has(std::string_view b, std::size_t at, std::string_view magic)
{
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
}

// A RIFF WAVE: a "fmt " chunk of a known coding with sane numbers, and a "data" chunk that
// starts inside the file.
std::optional<Error> checkWav(std::string_view b, std::uint64_t fileSize)
{
    // Records that a valid "fmt " chunk was seen, since a "data" chunk is accepted only after one.
    bool format = false;
    // Chunks begin after the 12-byte RIFF header; each has a 4-byte id and a 4-byte little-endian
    // size, then its body.
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string_view id = b.substr(at, 4);
        const std::uint64_t size = le32At(b, at + 4);
        if (id == "fmt ") {
            // The 16 bytes read below must lie inside both the declared chunk and the buffer.
            if (size < 16 || at + 8 + 16 > b.size())
                return makeError(MediaError::Damaged, "WAV format chunk cut off");
            // The body begins at at + 8, so the coding tag and the channels are its first two
            // 16-bit fields, the rate the next 32 bits and the block size sits at body offset 12.
            const unsigned tag = le16At(b, at + 8), channels = le16At(b, at + 10), blockAlign = le16At(b, at + 20);
            const std::uint32_t rate = le32At(b, at + 12);
            static constexpr unsigned kKnown[] = {1, 2, 3, 6, 7, 0x11, 0x31, 0x50, 0x55, 0xFFFE};
            if (std::find(std::begin(kKnown), std::end(kKnown), tag) == std::end(kKnown))
                return makeError(MediaError::Unsupported, "WAV coding " + std::to_string(tag) + " is not known");
            if (channels == 0 || rate == 0 || blockAlign == 0)
                return makeError(MediaError::Damaged, "WAV format chunk with zero channels, rate or block size");
            format = true;
        } else if (id == "data") {
            if (!format)
                return makeError(MediaError::Damaged, "WAV data before its format chunk");
            // The data chunk's header must end before fileSize, the real file length rather than
            // the possibly shorter buffer; a header ending exactly at the end of the file means no
            // samples.
            if (at + 8 >= fileSize)
                return makeError(MediaError::Damaged, "WAV without samples");
            return std::nullopt;
        }
        // A body of odd size carries one pad byte: a chunk of size 17 at offset 12 puts the next
        // one at 12 + 8 + 17 + 1 = 38.
        at += 8 + size + (size & 1);
    }
    // Reached when the buffer ends without a data chunk; the message names whichever chunk was
    // missing.
    return makeError(MediaError::Damaged, format ? "WAV without a data chunk" : "WAV without a format chunk");
}

bool isPlaylist(std::string_view b)
{
    // Only the first 512 bytes are compared, lowercased, so the markers match in any letter case.
    std::string head(b.substr(0, 512));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A fixed three-byte prefix is dropped before leading whitespace is skipped.
    if (head.rfind("\xEF\xBB\xBF", 0) == 0)
        head.erase(0, 3);
    const auto start = head.find_first_not_of(" \t\r\n");
    // A head of nothing but whitespace is not a playlist.
    if (start == std::string::npos)
        return false;
    head.erase(0, start);
    // Each marker must stand at the start of the trimmed head; an XML head counts only when one of
    // the two manifest tags appears anywhere in it.
    return head.rfind("#extm3u", 0) == 0 || head.rfind("[playlist]", 0) == 0 || head.rfind("<asx", 0) == 0 ||
           head.rfind("<smil", 0) == 0 || head.rfind("v=0", 0) == 0 ||
           (head.rfind("<?xml", 0) == 0 && (head.find("<mpd") != std::string::npos ||
                                           head.find("<smoothstreamingmedia") != std::string::npos));
}

// The headers of the sound and video formats the player takes.
bool knownMediaHeader(std::string_view b)
{
    // RIFF files count only with the AVI or WAVE form type at offset 8; other RIFF forms fall
    // through to the list below.
    if (has(b, 0, "RIFF") && (has(b, 8, "AVI ") || has(b, 8, "WAVE")))
        return true;
    static constexpr std::string_view kMagics[] = {
        std::string_view("ID3"), std::string_view("OggS"), std::string_view("fLaC"), std::string_view("FORM"),
        std::string_view(".snd"), std::string_view("\x1A\x45\xDF\xA3", 4),
        std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8), // ASF (WMA, WMV)
        std::string_view("\x00\x00\x01\xBA", 4),                 // MPEG program stream
        std::string_view("\x00\x00\x01\xB3", 4),                 // MPEG video sequence
    };
    for (std::string_view m : kMagics)
        if (has(b, 0, m))
            return true;
    // A box type at offset 4 is accepted whatever the brand that follows it.
    if (has(b, 4, "ftyp"))
        return true;
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0)
        return true; // an MPEG audio frame
    // The sync byte must appear at offset 0 and again 188 bytes later, so at least 189 bytes are
    // needed.
    if (b.size() >= 189 && b[0] == 0x47 && b[188] == 0x47)
        return true; // MPEG transport stream
    return false;
}

std::optional<Error> checkSoundOrVideo(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // errno from the failed open goes into the message.
    if (!in)
        return makeError(MediaError::Unreadable, "cannot open " + path + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    // A failed tellg (-1) is clamped to a size of 0.
    const auto fileSize = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(0);
    const bool midi = isMidiFileName(path);
    // a MIDI file is parsed whole; of the others the first 64 KiB say enough
    const std::uint64_t want = midi ? std::min<std::uint64_t>(fileSize, kMaxMidiBytes + 1) : std::min<std::uint64_t>(fileSize, 64 << 10);
    std::string bytes(static_cast<std::size_t>(want), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount shrinks the buffer to what was actually read, so a short read leaves no trailing
    // zeros.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    if (bytes.empty())
        return makeError(MediaError::Damaged, "empty file");
    // MIDI is chosen by file name or by either of two headers, so a misnamed MIDI file still
    // reaches the MIDI parser; the size limit applies to the whole file, not to the bytes read.
    if (midi || has(bytes, 0, "MThd") || (has(bytes, 0, "RIFF") && has(bytes, 8, "RMID"))) {
        if (fileSize > kMaxMidiBytes)
            return makeError(MediaError::TooLarge, "MIDI file over " + std::to_string(kMaxMidiBytes) + " bytes");
        // A parse failure becomes the error; the parsed data itself is not kept.
        auto data = standardMidiData(bytes);
        if (!data)
            return data.error();
        return std::nullopt;
    }
    // Playlists are tested before the WAVE and header tests, so a text manifest gets its own
    // Unsupported error instead of BadFormat.
    if (isPlaylist(bytes))
        return makeError(MediaError::Unsupported, "a playlist or streaming manifest, not a sound or a video");
    if (has(bytes, 0, "RIFF") && has(bytes, 8, "WAVE"))
        return checkWav(bytes, fileSize);
    if (!knownMediaHeader(bytes))
        return makeError(MediaError::BadFormat, "not a sound or video format the player knows");
    return std::nullopt;
}

} // namespace

std::optional<Error> checkAttachmentFile(const std::string &path, std::uint8_t kind)
{
    // Kinds outside the five handled cases pass without the file being read.
    switch (kind) {
    case AttachPicture: {
        auto picture = loadPicture(path, [](QSize natural) {
            // The decode is capped at kCheckShownSize with the aspect ratio kept, so a large
            // picture is checked without a full-size decode; a smaller picture keeps its own size.
            return natural.scaled(natural.boundedTo(kCheckShownSize), Qt::KeepAspectRatio);
        });
        if (!picture)
            return picture.error();
        return std::nullopt;
    }
    case AttachSound:
    case AttachVideo:
        return checkSoundOrVideo(path);
    case AttachDocumentFme:
    case AttachDocumentOle: {
        auto document = readEmbeddedDocumentFile(path);
        if (!document)
            return document.error();
        (void)presentationPicture(*document);
        // The presentation picture is thrown away; only a failure to read the document gives an
        // error.
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace quizrun
