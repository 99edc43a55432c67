#pragma once
// Embedded documents (.FME and .OLE entries): a 12-byte header ("BDOC", the drawing aspect,
// the length D of what follows) and a compound file holding one embedded object. We never run
// the object's application: we read its cached presentation from the storage (the
// "\2OlePres000"..."\2OlePres999" streams: a DIB, a Windows metafile or an enhanced metafile)
// and its class name (the "\1CompObj" stream), and draw the presentation scaled to its box.
//
// Which presentation: the streams of the root storage in their numeric order, then those of its
// sub-storages breadth-first (at most 4 levels down); the first DIB, metafile picture or enhanced
// metafile of the header's aspect (icon when the header says icon, else content) wins, else the
// first of the other of the two. Streams of other formats or aspects, and damaged or over-large
// ones, are passed over: an object without a usable presentation still reads (kind None).
// Class name: the first "\1CompObj" found (user type, else program id, else clipboard format
// name), else a few well-known class ids of the root.
//
// Budget per file (untrusted bytes): at most kMaxDocumentBytes in all, D checked against the
// bytes present before anything is read, bytes after D ignored; the compound file's header,
// allocation table and directory tree (at most 16384 entries, at most 512 links from the root to
// any entry) are checked before libgsf reads it from memory (no copy);
// a presentation stream of at most kMaxPresentationBytes; DIBs of at most kMaxDibPixels
// (dib_image.h). Time is linear in the file; memory is about the file, the presentation and the
// decoded image. libgsf's warnings about damaged files never reach stderr.

#include "present/media_error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quizrun {

inline constexpr std::size_t kMaxDocumentBytes = 64u << 20;
inline constexpr std::size_t kMaxPresentationBytes = 32u << 20;
inline constexpr std::size_t kMaxDibPixels = 16u << 20;

struct EmbeddedDocument
{
    enum class Presentation : std::uint8_t { None, Dib, Wmf, Emf };
    std::uint32_t aspect = 0;   // the header's drawing aspect
    std::string className;      // CompObj's user type or program id; may be empty
    Presentation kind = Presentation::None;
    std::vector<std::byte> data; // DIB (BITMAPINFOHEADER + bits), WMF records (no placeable
                                 // header) or EMF bytes
    int extentWidth = 0;        // the presentation's extent in HIMETRIC (0.01 mm), 0 when unknown
    int extentHeight = 0;
};

// A file that does not begin with "BDOC" gives MediaError::BadFormat, detail "Invalid stream format".
Result<EmbeddedDocument> readEmbeddedDocument(std::span<const std::byte> bytes);
Result<EmbeddedDocument> readEmbeddedDocumentFile(const std::string &path);

} // namespace quizrun
