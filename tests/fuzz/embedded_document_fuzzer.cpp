// An untrusted embedded-document file: the header, the compound file (through libgsf), the
// presentation and class name inside it, and a DIB presentation decoded into an image.
// A document that reads must keep every budget of the reader.
#include "present/dib_image.h"
#include "present/embedded_document.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using quizrun::EmbeddedDocument;
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
    auto doc = quizrun::readEmbeddedDocument(bytes);
    if (!doc) {
        if (doc.error().detail.empty())
            std::abort();
        return 0;
    }
    if (doc->data.size() > quizrun::kMaxPresentationBytes || doc->data.size() > size)
        std::abort();
    if ((doc->kind == EmbeddedDocument::Presentation::None) != doc->data.empty())
        std::abort();
    if (doc->kind == EmbeddedDocument::Presentation::Dib) {
        auto image = quizrun::decodeDib(doc->data);
        if (image && static_cast<std::size_t>(image->width()) * static_cast<std::size_t>(image->height()) >
                         quizrun::kMaxDibPixels)
            std::abort();
    }
    return 0;
}
