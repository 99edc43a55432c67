// Embedded documents: the header and its refusals, compound files built here byte by byte (with
// a presentation stream, a class name stream, sub-storages), the DIB decoder, and the view
// drawn offscreen and checked pixel by pixel.
#include "present/dib_image.h"
#include "present/embedded_document.h"
#include "present/embedded_document_view.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

using namespace quizrun;

namespace {

using ByteVec = std::vector<std::byte>;

// Appends the low 16 bits of v in little-endian order. Every multi-byte field the builders below
// write (compound file, BDOC header, DIB, presentation and CompObj streams, metafile) uses this
// byte order.
void put16(ByteVec &out, std::uint32_t v)
{
    out.push_back(std::byte(v & 0xFF));
    out.push_back(std::byte((v >> 8) & 0xFF));
}
// Writes the low half and then the high half, giving four little-endian bytes, so 0x11223344
// becomes 44 33 22 11.
void put32(ByteVec &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Copies each char as one byte with no terminator. Callers that need a trailing zero or a length
// prefix add it themselves, as putAnsi does.
void putText(ByteVec &out, std::string_view s)
{
    for (char c : s)
        out.push_back(std::byte(static_cast<unsigned char>(c)));
}
// Overwrites four bytes in place at offset at, little-endian. The tests use it to corrupt header
// and directory fields after a file is built. The vector must already hold at + 4 bytes; nothing
// here grows it.
void set32(ByteVec &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = std::byte((v >> (8 * i)) & 0xFF);
}

// ---- a compound file writer (version 3, 512-byte sectors, small streams in the mini stream) ----

struct Entry
{
    // Written as one byte per UTF-16 code unit with a zero high byte. Only characters up to 0x7F
    // survive that, so names are limited to them.
    std::string name;      // bytes 0x01..0x7F as written ("\x02OlePres000")
    bool storage = false;
    // Streams of fewer than 4096 bytes go into the mini stream, and larger ones go into regular
    // 512-byte sectors. An empty stream gets no sectors and keeps the end-of-chain start.
    ByteVec data;          // streams
    // Used only when storage is true. Each child becomes a directory entry under this storage.
    std::vector<Entry> children;
};

// A stream entry. Its children stay empty, so compoundFile never queues it for a walk.
Entry stream(std::string name, ByteVec data) { return Entry{std::move(name), false, std::move(data), {}}; }
Entry storage(std::string name, std::vector<Entry> children)
{
    return Entry{std::move(name), true, {}, std::move(children)};
}

// Sector markers from the compound file format: a free sector, the end of a chain, a sector
// holding the FAT, and no sibling or child in a directory link. kFree and kNone share a value but
// are kept apart by where they are used.
constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kNone = 0xFFFFFFFF;

// Builds a whole version 3 compound file in memory. Layout: the 512-byte header, the FAT sectors,
// the directory, the mini FAT, the mini stream, then each large stream in its own sector run.
// rootClassId is copied into the root entry only when it holds exactly 16 bytes.
ByteVec compoundFile(const std::vector<Entry> &rootChildren, const ByteVec &rootClassId = {})
{
    // Flatten: entry 0 is the root; each storage's children follow as a right-leaning chain.
    struct Flat
    {
        // nullptr marks the root entry, which has no Entry of its own and is written as "Root
        // Entry".
        const Entry *entry;
        // Directory links by entry index. Only child and right are ever set here, so each sibling
        // list is a right-leaning chain.
        std::uint32_t left = kNone, right = kNone, child = kNone;
        // The first sector of the stream's data: a mini sector for small streams, a regular sector
        // for large ones.
        std::uint32_t start = kEnd;
        std::uint64_t size = 0;
    };
    // Entry 0 is the root, so the first child pushed gets index 1.
    std::vector<Flat> flat{{nullptr}};
    std::vector<std::pair<const std::vector<Entry> *, std::size_t>> todo{{&rootChildren, 0}};
    for (std::size_t t = 0; t < todo.size(); ++t) {
        const auto [children, parent] = todo[t];
        std::uint32_t previous = kNone;
        for (const Entry &e : *children) {
            const auto id = static_cast<std::uint32_t>(flat.size());
            flat.push_back({&e});
            // The first child hangs from the parent's child link, and each later one from its
            // elder sibling's right link. Children {A, B} of the root give root.child = 1 and
            // entry 1.right = 2.
            if (previous == kNone)
                flat[parent].child = id;
            else
                flat[previous].right = id;
            previous = id;
            // The storage's own index becomes the parent of its children when the work list
            // reaches them.
            if (e.storage)
                todo.emplace_back(&e.children, id);
        }
    }

    // Small streams are packed into one mini stream, each padded to whole 64-byte mini sectors.
    // Their chains are recorded in minifat.
    ByteVec ministream;
    std::vector<std::uint32_t> minifat;
    std::vector<Flat *> large;
    for (Flat &f : flat) {
        // Skips the root, which has no Entry, and storages, which hold no data.
        if (!f.entry || f.entry->storage)
            continue;
        f.size = f.entry->data.size();
        // An empty stream gets no sectors and keeps the end-of-chain start from Flat's default.
        // Its size of 0 is still recorded.
        if (f.entry->data.empty())
            continue;
        // 4096 is the mini stream cutoff this writer puts in the header at offset 56, so the
        // reader looks for streams of that size or larger in regular sectors.
        if (f.entry->data.size() >= 4096) {
            large.push_back(&f);
            continue;
        }
        // Worked example: a 10-byte stream takes one mini sector. It starts at the current end of
        // the mini stream, and its chain is just kEnd. A 100-byte stream takes two sectors,
        // chained start → start + 1 → kEnd.
        const std::size_t count = (f.entry->data.size() + 63) / 64;
        f.start = static_cast<std::uint32_t>(ministream.size() / 64);
        for (std::size_t k = 0; k + 1 < count; ++k)
            minifat.push_back(f.start + static_cast<std::uint32_t>(k) + 1);
        minifat.push_back(kEnd);
        ministream.insert(ministream.end(), f.entry->data.begin(), f.entry->data.end());
        // Pads to the end of the stream's last mini sector, so the next stream starts on a 64-byte
        // boundary.
        ministream.resize((f.start + count) * 64);
    }
    // Four 128-byte directory entries fit in each 512-byte sector. The root plus one stream gives
    // two entries and needs one sector.
    const std::size_t dirSectors = (flat.size() + 3) / 4;
    // The mini FAT is 4 bytes per entry, 128 per sector. The mini stream is stored in 512-byte
    // regular sectors, like any other stream.
    const std::size_t minifatSectors = (minifat.size() * 4 + 511) / 512;
    const std::size_t miniSectors = (ministream.size() + 511) / 512;
    // Counts every sector except the FAT's own, so the loop below can size the FAT to cover itself
    // too.
    std::size_t rest = dirSectors + minifatSectors + miniSectors;
    for (const Flat *f : large)
        rest += (f->size + 511) / 512;
    // Each FAT sector holds 128 entries, and the FAT must describe its own sectors as well as the
    // rest. With rest = 4, one FAT sector is enough, since 128 >= 1 + 4.
    std::size_t fatSectors = 1;
    while (fatSectors * 128 < fatSectors + rest)
        ++fatSectors;

    // The FAT sectors come first and are marked as FAT sectors. That is why sector i of the
    // header's FAT list below is simply i.
    std::vector<std::uint32_t> fat(fatSectors, kFatSect);
    // Appends a contiguous chain of count sectors at the current end of the FAT and returns its
    // first sector. It returns kEnd for zero sectors. The order of the calls below sets the order
    // in which the data is written after the FAT.
    auto chain = [&fat](std::size_t count) -> std::uint32_t {
        if (count == 0)
            return kEnd;
        const auto first = static_cast<std::uint32_t>(fat.size());
        for (std::size_t k = 0; k + 1 < count; ++k)
            fat.push_back(first + static_cast<std::uint32_t>(k) + 1);
        fat.push_back(kEnd);
        return first;
    };
    // These chains must be made in the same order that the sections are appended to out below:
    // directory, mini FAT, mini stream, then the large streams.
    const std::uint32_t dirStart = chain(dirSectors);
    const std::uint32_t minifatStart = chain(minifatSectors);
    const std::uint32_t miniStart = chain(miniSectors);
    for (Flat *f : large)
        f->start = chain((f->size + 511) / 512);
    // Fills the rest of the last FAT sector with free markers, so the FAT is written as whole
    // sectors.
    fat.resize(fatSectors * 128, kFree);

    ByteVec out;
    const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (unsigned char c : signature)
        out.push_back(std::byte(c));
    // Zero-fills the 16-byte class id after the signature.
    out.resize(24);
    // These are the header's minor version, major version 3, the byte order mark, a sector shift
    // of 9 (512-byte sectors) and a mini sector shift of 6 (64-byte mini sectors).
    put16(out, 0x3E);
    put16(out, 3);
    put16(out, 0xFFFE);
    put16(out, 9);
    put16(out, 6);
    // Leaves the reserved bytes and the directory sector count at zero. Version 3 files leave that
    // count zero.
    out.resize(44);
    put32(out, static_cast<std::uint32_t>(fatSectors));
    put32(out, dirStart);
    put32(out, 0);
    // The mini stream cutoff. Then come the mini FAT start and its sector count, and the DIFAT
    // start (none) and its count. This writer never needs more than the 109 FAT sectors listed in
    // the header.
    put32(out, 4096);
    put32(out, minifatStart);
    put32(out, static_cast<std::uint32_t>(minifatSectors));
    // No DIFAT sectors, so the chain start is end-of-chain and the count is zero.
    put32(out, kEnd);
    put32(out, 0);
    // The header's DIFAT array. The first fatSectors slots name sectors 0, 1, …, and the rest are
    // free.
    for (std::size_t i = 0; i < 109; ++i)
        put32(out, i < fatSectors ? static_cast<std::uint32_t>(i) : kFree);
    // The FAT sectors are written first, right after the header, which matches their numbering
    // from sector 0.
    for (std::uint32_t v : fat)
        put32(out, v);
    // Writes whole directory sectors. Entries past the last real one are padded with zero names
    // and no links.
    for (std::size_t i = 0; i < dirSectors * 4; ++i) {
        const std::size_t at = out.size();
        out.resize(at + 128);
        // Unused entries still get kNone links, because a zero link would name the root entry.
        if (i >= flat.size()) {
            set32(out, at + 68, kNone);
            set32(out, at + 72, kNone);
            set32(out, at + 76, kNone);
            continue;
        }
        const Flat &f = flat[i];
        const std::string name = f.entry ? f.entry->name : std::string("Root Entry");
        // Each name byte becomes the low byte of a UTF-16 code unit, and the high byte stays zero
        // from the resize.
        for (std::size_t k = 0; k < name.size(); ++k)
            out[at + 2 * k] = std::byte(static_cast<unsigned char>(name[k]));
        // The name length in bytes, counting the UTF-16 terminator. "CONTENTS" gives (8 + 1) * 2 =
        // 18.
        out[at + 64] = std::byte((name.size() + 1) * 2);
        // Object type: 5 for the root, 1 for a storage, 2 for a stream.
        out[at + 66] = std::byte(!f.entry ? 5 : f.entry->storage ? 1 : 2);
        out[at + 67] = std::byte(1); // black
        set32(out, at + 68, f.left);
        set32(out, at + 72, f.right);
        set32(out, at + 76, f.child);
        // Only the root carries a class id, and only when the caller passed exactly 16 bytes.
        if (!f.entry && rootClassId.size() == 16)
            std::copy(rootClassId.begin(), rootClassId.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 80));
        // For the root, the start sector and size describe the mini stream itself. For other
        // entries they describe the entry's own data.
        set32(out, at + 116, f.entry ? f.start : (ministream.empty() ? kEnd : miniStart));
        set32(out, at + 120, static_cast<std::uint32_t>(f.entry ? f.size : ministream.size()));
    }
    // Writes the mini FAT padded to whole sectors with free entries.
    for (std::size_t i = 0; i < minifatSectors * 128; ++i)
        put32(out, i < minifat.size() ? minifat[i] : kFree);
    // The mini stream is padded up to its sector count, so the large streams that follow start on
    // sector boundaries.
    out.insert(out.end(), ministream.begin(), ministream.end());
    out.resize(out.size() + (miniSectors * 512 - ministream.size()));
    // Each large stream is written in the order its chain was made and padded to a 512-byte
    // boundary, matching its start sector.
    for (const Flat *f : large) {
        out.insert(out.end(), f->entry->data.begin(), f->entry->data.end());
        out.resize((out.size() + 511) / 512 * 512);
    }
    return out;
}

// Wraps a compound file in the BDOC header: the signature, the aspect and a length. The length
// defaults to the compound file's size. A smaller or larger value lets tests check that the reader
// honours or refuses it.
ByteVec bdoc(const ByteVec &cfb, std::uint32_t aspect = 1, std::optional<std::uint32_t> length = {})
{
    ByteVec out;
    putText(out, "BDOC");
    put32(out, aspect);
    // An empty optional writes the real size. The tests pass a length to declare more or fewer
    // bytes than follow.
    put32(out, length.value_or(static_cast<std::uint32_t>(cfb.size())));
    out.insert(out.end(), cfb.begin(), cfb.end());
    return out;
}

// ---- presentations and class names ------------------------------------------------------------

// A 24-bit bottom-up DIB: left half red, right half blue, the top row green.
ByteVec dib24(int w, int h)
{
    ByteVec out;
    // Rows are padded to multiples of 4 bytes. A 6-pixel row needs 18 bytes and is stored in 20.
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) / 4 * 4;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(w));
    put32(out, static_cast<std::uint32_t>(h));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, stride * static_cast<std::uint32_t>(h));
    // The horizontal and vertical resolution fields. The decoder tests leave these at zero.
    put32(out, 3780);
    put32(out, 3780);
    put32(out, 0);
    put32(out, 0);
    // The bottom row is written first, so the last row written (row == h - 1) is the top of the
    // image and is the one made green.
    for (int row = 0; row < h; ++row) { // bottom row first
        const std::size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            const bool top = row == h - 1;
            const bool left = x < w / 2;
            // Bytes are in blue, green, red order. A left pixel below the top row writes 0, 0,
            // 255, which is red.
            const unsigned char b = top ? 0 : left ? 0 : 255, g = top ? 255 : 0, r = top ? 0 : left ? 255 : 0;
            out.push_back(std::byte(b));
            out.push_back(std::byte(g));
            out.push_back(std::byte(r));
        }
        // Pads the row with zeros up to the stride.
        out.resize(start + stride);
    }
    return out;
}

ByteVec presentationStream(std::uint32_t format, const ByteVec &data, std::uint32_t aspect = 1,
                           std::uint32_t width = 2540, std::uint32_t height = 1270)
{
    ByteVec out;
    // This layout puts the clipboard format at offset 4, the target device size at 8 and the data
    // size at 36. The damaged-stream test corrupts exactly those offsets.
    put32(out, 0xFFFFFFFF);
    put32(out, format);
    // A target device size of 4 counts only this field, so no device data follows.
    put32(out, 4); // no target device
    put32(out, aspect);
    put32(out, 0xFFFFFFFF);
    put32(out, 0);
    put32(out, 0);
    put32(out, width);
    put32(out, height);
    // The data size. The reader must check it against what the stream really holds; the cutData
    // case makes it one byte too large.
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void putAnsi(ByteVec &out, std::string_view s)
{
    // An empty string is written as a bare zero length with no terminator. That is how compObj
    // marks an empty user type or an absent program id.
    if (s.empty()) {
        put32(out, 0);
        return;
    }
    // The length counts the terminating zero, so "Pic" is written as length 4, the three bytes,
    // and then 0.
    put32(out, static_cast<std::uint32_t>(s.size() + 1));
    putText(out, s);
    out.push_back(std::byte(0));
}

ByteVec compObj(std::string_view userType, std::string_view programId = {})
{
    ByteVec out;
    // The fixed part of the header, zero-padded to 28 bytes. The length-prefixed user type follows
    // it.
    put32(out, 0xFFFE0001);
    put32(out, 0x00000A03);
    put32(out, 0xFFFFFFFF);
    // Zero-fills up to offset 28, where the user type starts.
    out.resize(28);
    putAnsi(out, userType);
    put32(out, 0); // no clipboard format
    putAnsi(out, programId);
    // A fixed trailing marker with nothing after it.
    put32(out, 0x71B239F4);
    return out;
}

// A tiny Windows metafile without the placeable header: header, one rectangle, the end record.
ByteVec smallWmf()
{
    ByteVec out;
    // The WMF header: type 1, a header size of 9 words, version 0x300, the whole file size of 9 +
    // 7 + 3 words, no objects, the largest record size of 7 words, and no parameters.
    put16(out, 1);
    put16(out, 9);
    put16(out, 0x300);
    // 19 words: the 9-word header, the 7-word rectangle record and the 3-word end record.
    put32(out, 9 + 7 + 3);
    put16(out, 0);
    // The largest record is the rectangle, at 7 words.
    put32(out, 7);
    put16(out, 0);
    put32(out, 7);
    // The rectangle record is 7 words: a 2-word size, a 1-word function and four coordinates.
    put16(out, 0x041B); // rectangle: bottom, right, top, left
    put16(out, 50);
    put16(out, 100);
    put16(out, 0);
    put16(out, 0);
    // The end record: 3 words with function 0.
    put32(out, 3);
    put16(out, 0);
    return out;
}

// Copies the first n bytes. n must not exceed the size.
ByteVec prefix(const ByteVec &bytes, std::size_t n) { return ByteVec(bytes.begin(), bytes.begin() + n); }

// Compares the channels within a tolerance of 8 each and ignores alpha, so small colour
// differences in drawing still match.
bool near(QRgb a, QRgb b, int tolerance = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// ---- reading ------------------------------------------------------------------------------------

TEST(EmbeddedDocument, RefusesWhatIsNotADocument)
{
    // The baseline. The table below damages a copy of this file one field at a time, and the first
    // check makes sure the untouched file reads.
    const ByteVec valid = compoundFile({stream("CONTENTS", ByteVec(10))});
    ASSERT_TRUE(readEmbeddedDocument(bdoc(valid)).ok());
    ByteVec garbage(1024, std::byte{0x5A});
    ByteVec wrongOrder = valid;
    // Offset 28 of the compound file header holds the byte order mark, written as 0xFFFE.
    wrongOrder[28] = std::byte{0xFF}; // byte order mark
    ByteVec hugeFat = valid;
    // Offset 44 holds the number of FAT sectors, here far more than the file could hold.
    set32(hugeFat, 44, 0x00FFFFFF); // FAT sectors
    ByteVec brokenDirectory = valid;
    set32(brokenDirectory, 48, 0x7FFFFFF0); // directory start sector far outside the file
    const ByteVec twoStreams = compoundFile({stream("A", ByteVec(10)), stream("B", ByteVec(10))});
    ASSERT_TRUE(readEmbeddedDocument(bdoc(twoStreams)).ok());
    ByteVec reachedTwice = twoStreams;
    // Directory entries start at 1024, after the header and the one FAT sector. Entry 2 (B) is at
    // 1024 + 256, and its left link sits at offset 68.
    set32(reachedTwice, 1024 + 2 * 128 + 68, 1); // B's left link names A, which the root already reaches
    ByteVec rootSibling = valid;
    set32(rootSibling, 1024 + 72, 2);       // the root's right sibling: the unused third entry,
    rootSibling[1024 + 2 * 128 + 66] = std::byte{2}; // made a stream
    ByteVec directoryLoop = valid;
    // The FAT starts at file offset 512, and entry 1 belongs to the directory's sector. Pointing
    // it at itself makes the directory chain endless.
    set32(directoryLoop, 512 + 4 * 1, 1); // the directory's sector is followed by itself

    struct Case
    {
        const char *what;
        ByteVec bytes;
        MediaError code;
    };
    // Changes the last signature byte, so the four bytes are no longer "BDOC".
    ByteVec notBdoc = bdoc(valid);
    notBdoc[3] = std::byte{'D'};
    // Only the signature and empty input count as BadFormat. Every structural fault past the
    // signature is Damaged, and a declared length over the reader's budget is TooLarge.
    const std::vector<Case> cases = {
        {"empty file", {}, MediaError::BadFormat},
        {"other signature", notBdoc, MediaError::BadFormat},
        {"only the signature", bdoc({}, 1, 0), MediaError::Damaged},
        {"header cut off", prefix(bdoc({}), 8), MediaError::Damaged},
        {"length beyond the file", bdoc(valid, 1, static_cast<std::uint32_t>(valid.size() + 1)),
         MediaError::Damaged},
        {"length beyond the budget", bdoc(valid, 1, 0xFFFFFFFF), MediaError::TooLarge},
        {"garbage compound file", bdoc(garbage), MediaError::Damaged},
        {"compound file cut to its header", bdoc(prefix(valid, 512)),
         MediaError::Damaged},
        {"wrong byte order", bdoc(wrongOrder), MediaError::Damaged},
        {"FAT larger than the file", bdoc(hugeFat), MediaError::Damaged},
        {"directory outside the file", bdoc(brokenDirectory), MediaError::Damaged},
        {"directory entry reached twice", bdoc(reachedTwice), MediaError::Damaged},
        {"directory chain loops", bdoc(directoryLoop), MediaError::Damaged},
        {"root with a sibling", bdoc(rootSibling), MediaError::Damaged},
    };
    // Every refusal must name its error class and carry a non-empty detail. Wrong signatures all
    // report the same fixed detail text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = readEmbeddedDocument(c.bytes);
        ASSERT_FALSE(doc.ok());
        EXPECT_TRUE(doc.error().is(c.code)) << doc.error().detail;
        EXPECT_FALSE(doc.error().detail.empty());
        // The same text is expected from EmbeddedDocumentView::loadFromFile when a file lacks the
        // signature.
        if (c.code == MediaError::BadFormat) {
            EXPECT_EQ(doc.error().detail, "Invalid stream format");
        }
    }
}

TEST(EmbeddedDocument, ReadsPresentationAndClassName)
{
    // A 6 x 4 bitmap, small enough that its presentation stays in the mini stream.
    const ByteVec dib = dib24(6, 4);
    const ByteVec wmf = smallWmf();
    ByteVec emf(100, std::byte{1});
    // A stream whose first field is not the 0xFFFFFFFF marker, so it does not start with a
    // standard clipboard format. The reader must pass over it.
    ByteVec registeredFormat;
    put32(registeredFormat, 5);
    putText(registeredFormat, "Odd");
    registeredFormat.push_back(std::byte{0});

    struct Case
    {
        const char *what;
        std::vector<Entry> root;
        std::uint32_t aspect;
        EmbeddedDocument::Presentation kind;
        std::string className;
        ByteVec data;
    };
    // Each case sets the root's entries and the header aspect. It then gives the presentation
    // kind, class name and data the reader must pick. Empty data means no presentation was chosen.
    const std::vector<Case> cases = {
        {"no presentation",
         {stream("\x01" "CompObj", compObj("Chart \xC4\xE8\xE0\xE3\xF0\xE0\xEC\xEC\xE0")),
          stream("CONTENTS", ByteVec(300))},
         1, EmbeddedDocument::Presentation::None, "Chart \xC4\xE8\xE0\xE3\xF0\xE0\xEC\xEC\xE0", {}},
        {"program id when the user type is empty", {stream("\x01" "CompObj", compObj("", "Paint.Picture"))}, 1,
         EmbeddedDocument::Presentation::None, "Paint.Picture", {}},
        {"DIB", {stream("\x02OlePres000", presentationStream(8, dib)), stream("\x01" "CompObj", compObj("Pic"))}, 1,
         EmbeddedDocument::Presentation::Dib, "Pic", dib},
        {"metafile picture", {stream("\x02OlePres000", presentationStream(3, wmf))}, 1,
         EmbeddedDocument::Presentation::Wmf, "", wmf},
        {"enhanced metafile", {stream("\x02OlePres000", presentationStream(14, emf))}, 1,
         EmbeddedDocument::Presentation::Emf, "", emf},
        {"first drawable format in numeric order",
         {stream("\x02OlePres002", presentationStream(3, wmf)), stream("\x02OlePres001", presentationStream(8, dib)),
          stream("\x02OlePres000", registeredFormat)},
         1, EmbeddedDocument::Presentation::Dib, "", dib},
        {"the header's icon aspect prefers the icon",
         {stream("\x02OlePres000", presentationStream(8, dib, 1)), stream("\x02OlePres001", presentationStream(3, wmf, 4))},
         4, EmbeddedDocument::Presentation::Wmf, "", wmf},
        {"thumbnail aspect skipped", {stream("\x02OlePres000", presentationStream(8, dib, 2))}, 1,
         EmbeddedDocument::Presentation::None, "", {}},
        {"presentation in a sub-storage",
         {stream("\x01" "CompObj", compObj("Outer")),
          storage("MBD0001", {storage("Inner", {stream("\x02OlePres000", presentationStream(8, dib))})})},
         1, EmbeddedDocument::Presentation::Dib, "Outer", dib},
        {"a stream larger than 4096 bytes (regular sectors)",
         {stream("\x02OlePres000", presentationStream(8, dib24(50, 40)))}, 1, EmbeddedDocument::Presentation::Dib,
         "", dib24(50, 40)},
    };
    // Without "\1CompObj" a well-known class id of the root names the object.
    const ByteVec packageId = ByteVec{std::byte{0x0C}, std::byte{0}, std::byte{3}, {}, {}, {}, {}, {},
                                      std::byte{0xC0}, {}, {}, {}, {}, {}, {}, std::byte{0x46}};
    // The root's class id stands in for a missing CompObj stream and names the object "Package".
    auto package = readEmbeddedDocument(bdoc(compoundFile({stream("\x01Ole10Native", ByteVec(20))}, packageId)));
    ASSERT_TRUE(package.ok()) << package.error().detail;
    EXPECT_EQ(package->className, "Package");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = readEmbeddedDocument(bdoc(compoundFile(c.root), c.aspect));
        ASSERT_TRUE(doc.ok()) << doc.error().detail;
        EXPECT_EQ(doc->aspect, c.aspect);
        EXPECT_EQ(doc->kind, c.kind);
        EXPECT_EQ(doc->className, c.className);
        EXPECT_EQ(doc->data, c.data);
        // The extent is checked only where a presentation was chosen at aspect 1, using
        // presentationStream's default width and height.
        if (c.kind != EmbeddedDocument::Presentation::None && c.aspect == 1) {
            EXPECT_EQ(doc->extentWidth, 2540);
            EXPECT_EQ(doc->extentHeight, 1270);
        }
    }
}

TEST(EmbeddedDocument, DamagedPresentationStreamsAreSkipped)
{
    const ByteVec dib = dib24(2, 2);
    ByteVec cutData = presentationStream(8, dib);
    // Cuts the last byte, so the declared data size overruns the stream by one.
    cutData.resize(cutData.size() - 1); // Size says one byte more than the stream holds
    ByteVec hugeTarget = presentationStream(8, dib);
    // Offset 8 is the target device size.
    set32(hugeTarget, 8, 0xFFFFFFF0); // target device larger than the stream
    ByteVec overBudget = presentationStream(8, dib);
    // Offset 36 is the data size, set one byte over the reader's presentation budget.
    set32(overBudget, 36, static_cast<std::uint32_t>(kMaxPresentationBytes + 1));
    // ByteVec(7) is shorter than any presentation header. Each bad stream alone yields no
    // presentation. Followed by a good one, the good one's data is used.
    for (const ByteVec &bad : {cutData, hugeTarget, overBudget, ByteVec(7)}) {
        auto alone = readEmbeddedDocument(bdoc(compoundFile({stream("\x02OlePres000", bad)})));
        ASSERT_TRUE(alone.ok()) << alone.error().detail;
        EXPECT_EQ(alone->kind, EmbeddedDocument::Presentation::None);
        // OlePres000 is bad and OlePres001 is good, so the reader must move on to the next number
        // instead of giving up.
        auto withGood = readEmbeddedDocument(bdoc(compoundFile(
            {stream("\x02OlePres000", bad), stream("\x02OlePres001", presentationStream(8, dib))})));
        ASSERT_TRUE(withGood.ok());
        EXPECT_EQ(withGood->data, dib);
    }
}

TEST(EmbeddedDocument, LibraryWarningsStayOffStderr)
{
    // A mini-stream chain that points outside the mini stream: libgsf warns while opening it.
    ByteVec cfb = compoundFile({stream("\x01" "CompObj", compObj("Chart")),
                                stream("\x02OlePres000", presentationStream(8, dib24(6, 4)))});
    // With one FAT sector and one directory sector, the mini FAT is sector 2, which sits at file
    // offset 512 * 3.
    const std::size_t miniFat = 512 * 3; // header, FAT, directory, then the mini FAT sector
    for (std::size_t i = 0; i < 8; ++i)
        set32(cfb, miniFat + 4 * i, 0x7FFFFFF0);
    // Everything written to stderr during the read is captured. The test expects nothing, while
    // the read still succeeds with no presentation.
    testing::internal::CaptureStderr();
    auto doc = readEmbeddedDocument(bdoc(cfb));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(doc.ok()) << doc.error().detail;
    EXPECT_EQ(doc->kind, EmbeddedDocument::Presentation::None);
}

TEST(EmbeddedDocument, ShorterLengthLimitsTheCompoundFile)
{
    const ByteVec cfb = compoundFile({stream("\x02OlePres000", presentationStream(8, dib24(2, 2)))});
    ByteVec bytes = bdoc(cfb);
    const ByteVec tail(700, std::byte{0xEE});
    // The length field still gives the compound file's real size, so the 700 trailing bytes must
    // be ignored and the DIB still found.
    bytes.insert(bytes.end(), tail.begin(), tail.end()); // bytes after D are not part of the object
    auto doc = readEmbeddedDocument(bytes);
    ASSERT_TRUE(doc.ok()) << doc.error().detail;
    EXPECT_EQ(doc->kind, EmbeddedDocument::Presentation::Dib);

    // D one sector short: the directory sector is missing from what the reader sees.
    auto cut = readEmbeddedDocument(bdoc(cfb, 1, static_cast<std::uint32_t>(cfb.size() - 512 * 3)));
    // The last three sectors are dropped: with two FAT-chained streams, the DIB is no longer
    // reachable whether the reader refuses the file or reads it partly.
    EXPECT_FALSE(cut.ok() && cut->kind == EmbeddedDocument::Presentation::Dib);
}

// ---- directory trees of any shape and size --------------------------------------------------------

enum class Shape { SiblingChain, NestedStorages, Balanced };

// A compound file of a root and n entries that hold no data, linked as shape says: a chain of
// right siblings under the root, storages each the only child of the one before, or a balanced
// tree of siblings. FAT sectors beyond the header's 109 are listed in DIFAT sectors.
ByteVec directoryOnly(std::size_t n, Shape shape)
{
    // Entry 0 is the root. Entries 1..n hold no data, so the file is just the header, the FAT, any
    // DIFAT sectors and the directory.
    const std::size_t entries = n + 1;
    const std::size_t dirSectors = (entries + 3) / 4;
    std::size_t fatSectors = 1, difatSectors = 0;
    while (true) {
        // Beyond the header's 109 FAT slots, each DIFAT sector lists 127 more plus a link to the
        // next. Worked example: n = 60000 needs 15001 directory sectors, 119 FAT sectors and 1
        // DIFAT sector, since 119 * 128 = 15232 >= 119 + 1 + 15001.
        difatSectors = fatSectors > 109 ? (fatSectors - 109 + 126) / 127 : 0;
        // The FAT must cover its own sectors, the DIFAT sectors and the directory sectors.
        if (fatSectors * 128 >= fatSectors + difatSectors + dirSectors)
            break;
        ++fatSectors;
    }
    // The sector order is the FAT, then the DIFAT, then the directory.
    const auto firstDifat = static_cast<std::uint32_t>(fatSectors);
    const auto firstDir = static_cast<std::uint32_t>(fatSectors + difatSectors);

    std::vector<std::uint32_t> left(entries, kNone), right(entries, kNone), child(entries, kNone);
    // Sibling chain: the root's child is entry 1, and each entry's right link is the next one. The
    // chain is n levels deep for a reader that follows links recursively.
    if (n > 0 && shape == Shape::SiblingChain) {
        child[0] = 1;
        for (std::size_t i = 1; i < n; ++i)
            right[i] = static_cast<std::uint32_t>(i + 1);
    } else if (n > 0 && shape == Shape::NestedStorages) {
        // Nested: entry i is the only child of entry i - 1, so storages are stacked n deep.
        for (std::size_t i = 0; i < n; ++i)
            child[i] = static_cast<std::uint32_t>(i + 1);
    } else if (n > 0) {
        // Entries 1..n in order; the middle of each range is the parent of both halves.
        std::vector<std::pair<std::size_t, std::size_t>> ranges{{1, n + 1}};
        // Stacks of ranges and the links that must point to each range's middle. For n = 3 the
        // root's child is 2, left[2] = 1 and right[2] = 3. The depth stays about log2 n.
        std::vector<std::uint32_t *> links{&child[0]};
        while (!ranges.empty()) {
            const auto [lo, hi] = ranges.back();
            std::uint32_t *link = links.back();
            ranges.pop_back();
            links.pop_back();
            if (lo >= hi)
                continue;
            // Empty ranges are skipped above, so mid always lies in [lo, hi).
            const std::size_t mid = lo + (hi - lo) / 2;
            *link = static_cast<std::uint32_t>(mid);
            ranges.push_back({lo, mid});
            links.push_back(&left[mid]);
            ranges.push_back({mid + 1, hi});
            links.push_back(&right[mid]);
        }
    }

    ByteVec out;
    const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (unsigned char c : signature)
        out.push_back(std::byte(c));
    out.resize(24);
    put16(out, 0x3E);
    put16(out, 3);
    put16(out, 0xFFFE);
    put16(out, 9);
    put16(out, 6);
    out.resize(44);
    put32(out, static_cast<std::uint32_t>(fatSectors));
    put32(out, firstDir);
    put32(out, 0);
    put32(out, 4096);
    // These files have no streams with data, so there is no mini FAT or mini stream. The root's
    // start sector is also end-of-chain.
    put32(out, kEnd); // no mini FAT
    put32(out, 0);
    // The DIFAT chain starts right after the FAT, and only when more than 109 FAT sectors are
    // needed.
    put32(out, difatSectors ? firstDifat : kEnd);
    put32(out, static_cast<std::uint32_t>(difatSectors));
    for (std::size_t i = 0; i < 109; ++i)
        put32(out, i < fatSectors ? static_cast<std::uint32_t>(i) : kFree);

    // Marks the FAT's own sectors first. The rest stays free unless it is a DIFAT or directory
    // sector.
    std::vector<std::uint32_t> fat(fatSectors * 128, kFree);
    for (std::size_t i = 0; i < fatSectors; ++i)
        fat[i] = kFatSect;
    for (std::size_t i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = 0xFFFFFFFC;
    // The directory is one contiguous chain, and its last sector ends it.
    for (std::size_t i = 0; i < dirSectors; ++i)
        fat[firstDir + i] = i + 1 < dirSectors ? static_cast<std::uint32_t>(firstDir + i + 1) : kEnd;
    for (std::uint32_t v : fat)
        put32(out, v);
    // Each DIFAT sector lists FAT sectors 109 + d * 127 onward, with free markers after the last
    // one. The sector closes with a link to the next DIFAT sector or end-of-chain.
    for (std::size_t d = 0; d < difatSectors; ++d) {
        for (std::size_t k = 0; k < 127; ++k) {
            const std::size_t id = 109 + d * 127 + k;
            put32(out, id < fatSectors ? static_cast<std::uint32_t>(id) : kFree);
        }
        put32(out, d + 1 < difatSectors ? static_cast<std::uint32_t>(firstDifat + d + 1) : kEnd);
    }
    for (std::size_t i = 0; i < dirSectors * 4; ++i) {
        const std::size_t at = out.size();
        out.resize(at + 128);
        // The links are written for padding entries too, so unused slots carry kNone rather than
        // zero.
        set32(out, at + 68, i < entries ? left[i] : kNone);
        set32(out, at + 72, i < entries ? right[i] : kNone);
        set32(out, at + 76, i < entries ? child[i] : kNone);
        set32(out, at + 116, kEnd);
        if (i >= entries)
            continue;
        char name[16];
        // Names are "E1", "E2", …, which stay within 16 bytes for every n used here.
        std::snprintf(name, sizeof name, i == 0 ? "Root Entry" : "E%zu", i);
        const std::string_view nameView(name);
        for (std::size_t k = 0; k < nameView.size(); ++k)
            out[at + 2 * k] = std::byte(static_cast<unsigned char>(nameView[k]));
        out[at + 64] = std::byte((nameView.size() + 1) * 2);
        // In the nested shape, every entry but the last is a storage. Entry n is a stream, so it
        // has no children.
        const bool storageEntry = i == 0 || (shape == Shape::NestedStorages && i < n);
        out[at + 66] = std::byte(i == 0 ? 5 : storageEntry ? 1 : 2);
        out[at + 67] = std::byte(1);
    }
    return out;
}

TEST(EmbeddedDocument, DirectoryDepthAndSizeAreBounded)
{
    // Trees within the bounds are read by libgsf, which follows every link recursively: on a
    // thread with an eighth of the usual stack, so a bound that lets its stack run out shows here.
    struct Case
    {
        const char *what;
        std::size_t entries;
        Shape shape;
        const char *refusal; // part of the detail, nullptr when the document reads
    };
    const std::vector<Case> cases = {
        {"chain of 500 siblings", 500, Shape::SiblingChain, nullptr},
        {"500 storages nested", 500, Shape::NestedStorages, nullptr},
        {"balanced tree of 16000 siblings", 16000, Shape::Balanced, nullptr},
        {"chain of 513 siblings", 513, Shape::SiblingChain, "deeper than 512"},
        {"513 storages nested", 513, Shape::NestedStorages, "deeper than 512"},
        {"balanced tree of 17000 siblings", 17000, Shape::Balanced, "more than 16384 entries"},
        {"chain of 60000 siblings", 60000, Shape::SiblingChain, "more than 16384 entries"},
        {"60000 storages nested", 60000, Shape::NestedStorages, "more than 16384 entries"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The tree is built and wrapped in the BDOC header on the test thread. Only the read
        // happens on the small-stack thread.
        const ByteVec bytes = bdoc(directoryOnly(c.entries, c.shape));
        std::optional<Result<EmbeddedDocument>> doc;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // Sets a stack of 1 MiB for the reading thread.
        pthread_attr_setstacksize(&attr, 1u << 20);
        pthread_t thread;
        struct Job
        {
            const ByteVec *bytes;
            std::optional<Result<EmbeddedDocument>> *doc;
        } job{&bytes, &doc};
        // A captureless lambda converts to the function pointer pthread_create takes. job and doc
        // live on this stack, which outlives the thread because of the join below.
        ASSERT_EQ(pthread_create(
                      &thread, &attr,
                      [](void *p) -> void * {
                          auto *j = static_cast<Job *>(p);
                          j->doc->emplace(readEmbeddedDocument(*j->bytes));
                          return nullptr;
                      },
                      &job),
                  0);
        // The join must come before doc is read. After it, the thread's write to doc is visible
        // here.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        // A reader that crashed the thread would take the process down. So an empty optional here
        // would mean the thread never ran the read.
        ASSERT_TRUE(doc.has_value());
        if (!c.refusal) {
            EXPECT_TRUE(doc->ok()) << doc->error().detail;
            continue;
        }
        ASSERT_FALSE(doc->ok());
        EXPECT_TRUE(doc->error().is(MediaError::Damaged));
        EXPECT_NE(doc->error().detail.find(c.refusal), std::string::npos) << doc->error().detail;
    }
}

TEST(EmbeddedDocument, DemoChartHasA320By200Bitmap)
{
    auto doc = readEmbeddedDocumentFile(QUIZRUN_SOURCE_DIR "/demo/media/chart.ole");
    ASSERT_TRUE(doc.ok()) << doc.error().detail;
    ASSERT_EQ(doc->kind, EmbeddedDocument::Presentation::Dib);
    auto image = decodeDib(doc->data);
    ASSERT_TRUE(image.ok()) << image.error().detail;
    EXPECT_EQ(image->size(), QSize(320, 200));
    // 320 pixels at 96 per inch, in units of 2540 per inch: 320 * 2540 / 96 = 8466 after integer
    // division.
    EXPECT_EQ(doc->extentWidth, 320 * 2540 / 96);

    auto missing = readEmbeddedDocumentFile(QUIZRUN_SOURCE_DIR "/demo/media/no-such.ole");
    ASSERT_FALSE(missing.ok());
    // A file that cannot be opened is Unreadable, as opposed to Damaged or BadFormat for bad
    // contents.
    EXPECT_TRUE(missing.error().is(MediaError::Unreadable));
}

// ---- the bitmap decoder -------------------------------------------------------------------------

ByteVec dibHeader(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression = 0,
                  std::uint32_t colorsUsed = 0)
{
    // A 40-byte info header with zero image size and resolution. A colorsUsed of 0 leaves the
    // palette size to the bit depth.
    ByteVec out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(w));
    put32(out, static_cast<std::uint32_t>(h));
    put16(out, 1);
    put16(out, bits);
    put32(out, compression);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // The number of palette entries. A value below the depth's maximum gives a short palette.
    put32(out, colorsUsed);
    put32(out, 0);
    return out;
}

// Appends each int as one byte, keeping only its low 8 bits, so pixel and palette bytes can be
// written inline after a header.
ByteVec operator+(ByteVec a, std::initializer_list<int> b)
{
    for (int v : b)
        a.push_back(std::byte(static_cast<unsigned char>(v)));
    return a;
}

TEST(DibImage, DecodesEachDepthAndRowOrder)
{
    struct Case
    {
        const char *what;
        ByteVec dib;
        std::vector<QRgb> pixels; // row by row from the top
    };
    // Palette entries are blue, green, red, reserved. Packed pixels are read from the high bits
    // first, and each row is padded to 4 bytes. In the 1-bit case, 0x40 is the pixel pair 0 1 and
    // 0x80 is 1 0. A negative height is top-down. In the 16-bit bit-fields case, three masks
    // precede the pixel.
    const std::vector<Case> cases = {
        {"1 bit, two palette entries, bottom-up", dibHeader(2, 2, 1) + std::initializer_list<int>{
             0, 0, 0, 0, 255, 255, 255, 0,   // palette: black, white
             0x40, 0, 0, 0,                   // bottom row: 0 1
             0x80, 0, 0, 0},                  // top row: 1 0
         {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(255, 255, 255)}},
        {"4 bits, short palette, top-down", dibHeader(3, -1, 4, 0, 2) + std::initializer_list<int>{
             0, 0, 255, 0, 0, 255, 0, 0,      // red, green
             0x01, 0x50, 0, 0},               // 0 1 5 (5 is past the palette: black)
         {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 0)}},
        {"8 bits", dibHeader(1, 1, 8, 0, 1) + std::initializer_list<int>{10, 20, 30, 0, 0, 0, 0, 0},
         {qRgb(30, 20, 10)}},
        {"16 bits, 5-5-5", dibHeader(2, 1, 16) + std::initializer_list<int>{0x00, 0x7C, 0x1F, 0x00},
         {qRgb(255, 0, 0), qRgb(0, 0, 255)}},
        {"16 bits, 5-6-5 bit fields", dibHeader(1, 1, 16, 3) + std::initializer_list<int>{
             0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0xE0, 0x07, 0, 0},
         {qRgb(0, 255, 0)}},
        {"24 bits", dibHeader(1, 2, 24) + std::initializer_list<int>{1, 2, 3, 0, 4, 5, 6, 0},
         {qRgb(6, 5, 4), qRgb(3, 2, 1)}},
        {"32 bits, alpha byte ignored", dibHeader(1, 1, 32) + std::initializer_list<int>{7, 8, 9, 0},
         {qRgb(9, 8, 7)}},
    };
    // Pixels are gathered from the top row down, so bottom-up and top-down inputs are compared in
    // the same order.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto image = decodeDib(c.dib);
        ASSERT_TRUE(image.ok()) << image.error().detail;
        std::vector<QRgb> got;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                got.push_back(image->pixel(x, y));
        EXPECT_EQ(got, c.pixels);
    }
}

TEST(DibImage, RefusesBadSizes)
{
    struct Case
    {
        const char *what;
        ByteVec dib;
        MediaError code;
    };
    // In the cut-off cases, 2 x 2 at 24 bits needs two 8-byte rows but gets 8 bytes. An 8-bit
    // image with colorsUsed 0 implies 256 palette entries. INT32_MIN has no positive counterpart
    // to flip to, and 65536 x 65536 is 2^32 pixels.
    const std::vector<Case> cases = {
        {"header cut off", prefix(dibHeader(1, 1, 24), 20),
         MediaError::Damaged},
        {"pixels cut off", dibHeader(2, 2, 24) + std::initializer_list<int>{1, 2, 3, 4, 5, 6, 7, 8},
         MediaError::Damaged},
        {"palette cut off", dibHeader(1, 1, 8) + std::initializer_list<int>{0, 0, 0, 0}, MediaError::Damaged},
        {"zero width", dibHeader(0, 1, 24), MediaError::Damaged},
        {"most negative height", dibHeader(1, INT32_MIN, 24), MediaError::TooLarge},
        {"beyond the pixel budget", dibHeader(65536, 65536, 1), MediaError::TooLarge},
        {"run-length compressed", dibHeader(1, 1, 8, 1) + std::initializer_list<int>{0, 0, 0, 0}, MediaError::Unsupported},
        {"bit count 7", dibHeader(1, 1, 7), MediaError::Unsupported},
        {"unknown header size", ByteVec{std::byte{20}, {}, {}, {}} + std::initializer_list<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         MediaError::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto image = decodeDib(c.dib);
        ASSERT_FALSE(image.ok());
        EXPECT_TRUE(image.error().is(c.code)) << image.error().detail;
    }
    // The budget is a parameter: exactly at it decodes, one pixel above does not.
    const ByteVec fourPixels = dibHeader(2, 2, 24) + std::initializer_list<int>{0, 0, 0, 0, 0, 0, 0, 0,
                                                                                0, 0, 0, 0, 0, 0, 0, 0};
    // The second argument is the pixel budget. The 2 x 2 image has 4 pixels, so a budget of 4
    // passes and 3 is TooLarge.
    EXPECT_TRUE(decodeDib(fourPixels, 4).ok());
    EXPECT_TRUE(decodeDib(fourPixels, 3).error().is(MediaError::TooLarge));
}

// ---- the view -----------------------------------------------------------------------------------

QImage renderView(EmbeddedDocumentView &view, QSize size)
{
    // The view is resized before the image is made, so it lays out and paints at the requested
    // size.
    view.resize(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3)); // what shows where the view paints nothing
    // Leaving out DrawWindowBackground means any pixel the view does not paint keeps the fill
    // colour, which the empty-state test relies on.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background

    return image;
}

TEST(EmbeddedDocumentView, DrawsTheBitmapStretched)
{
    EmbeddedDocumentView view;
    EXPECT_FALSE(view.isEnabled());
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
    const ByteVec file = bdoc(compoundFile({stream("\x02OlePres000", presentationStream(8, dib24(6, 4)))}));
    view.setDocument(*readEmbeddedDocument(file));
    ASSERT_TRUE(view.hasPresentation());

    // 6 x 4 stretched to 120 x 80: each source pixel is a 20 x 20 block.
    for (QSize size : {QSize(120, 80), QSize(60, 160)}) {
        const QImage shown = renderView(view, size);
        // The sizes of the blocks each source pixel should cover: 20 x 20 for 120 x 80, and 10 x
        // 40 for 60 x 160. Sampling block centres keeps the checks away from block edges.
        const int bw = size.width() / 6, bh = size.height() / 4;
        SCOPED_TRACE(size.width());
        EXPECT_TRUE(near(shown.pixel(bw / 2, bh / 2), qRgb(0, 255, 0))) << "top row green";
        EXPECT_TRUE(near(shown.pixel(bw / 2, size.height() - bh / 2), qRgb(255, 0, 0))) << "bottom left red";
        EXPECT_TRUE(near(shown.pixel(size.width() - bw / 2, size.height() - bh / 2), qRgb(0, 0, 255)))
            << "bottom right blue";
        EXPECT_TRUE(near(shown.pixel(size.width() - 1, size.height() - 1), qRgb(0, 0, 255))) << "to the last pixel";
        EXPECT_TRUE(near(shown.pixel(0, 0), qRgb(0, 255, 0))) << "from the first pixel";
        // Enlarged as the platform stretches bitmaps: blocks of the bitmap's own colours, with
        // no blend (halo) where two blocks meet.
        const QImage source = *decodeDib(dib24(6, 4));
        std::set<QRgb> own;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                own.insert(source.pixel(x, y) | 0xFF000000u);
        int foreign = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                foreign += own.count(shown.pixel(x, y) | 0xFF000000u) == 0;
        EXPECT_EQ(foreign, 0) << "pixels of colours the bitmap does not have";
    }
}

TEST(EmbeddedDocumentView, PlaceholderAndEmptyStates)
{
    EmbeddedDocumentView view;
    // Rendered before any document is set. This image is the reference the failed load must
    // restore.
    const QImage blank = renderView(view, QSize(200, 100));
    EXPECT_EQ(blank.pixel(100, 50), qRgb(1, 2, 3)) << "nothing is painted before a load";

    // A class name without a presentation: a framed placeholder on white naming the class.
    view.setDocument(*readEmbeddedDocument(bdoc(compoundFile({stream("\x01" "CompObj", compObj("\xC3\xF0\xE0\xF4\xE8\xEA"))}))));
    EXPECT_TRUE(view.className() == QStringLiteral("График"));
    EXPECT_FALSE(view.hasPresentation());
    const QImage placeholder = renderView(view, QSize(200, 100));
    // The corner pixel is the placeholder's frame colour and (5, 5) is its white inside. Text is
    // then looked for along two rows in the middle.
    EXPECT_EQ(placeholder.pixel(0, 0), qRgb(192, 192, 192));
    EXPECT_EQ(placeholder.pixel(5, 5), qRgb(255, 255, 255));
    bool text = false;
    for (int x = 10; x < 190 && !text; ++x)
        text = qGray(placeholder.pixel(x, 50)) < 160 || qGray(placeholder.pixel(x, 45)) < 160;
    EXPECT_TRUE(text) << "the class name is written in the middle";

    // A presentation that cannot be decoded is shown as the placeholder too.
    ByteVec badDib = dib24(2, 2);
    // Offset 14 of the info header is the bit count, and 7 is not a depth the decoder accepts.
    set32(badDib, 14, 7); // bit count
    view.setDocument(*readEmbeddedDocument(bdoc(compoundFile({stream("\x02OlePres000", presentationStream(8, badDib))}))));
    EXPECT_FALSE(view.hasPresentation());
    EXPECT_EQ(renderView(view, QSize(200, 100)).pixel(0, 0), qRgb(192, 192, 192));

    // A failed load empties the view.
    const std::string path = testing::TempDir() + "/not-a-document.ole";
    {
        std::ofstream out(path, std::ios::binary);
        // The first four bytes are not "BDOC", so the load fails with the signature error.
        out << "ODCB and more";
    }
    const Status failed = view.loadFromFile(path);
    std::remove(path.c_str());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().detail, "Invalid stream format");
    EXPECT_TRUE(view.isEmpty());
    // After a failed load, the view paints exactly as it did before any document was set.
    EXPECT_EQ(renderView(view, QSize(200, 100)), blank);
}

} // namespace

int main(int argc, char **argv)
{
    // The QApplication must exist before any test builds an EmbeddedDocumentView, because widgets
    // need it.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
