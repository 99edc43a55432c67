#include "present/embedded_document.h"

namespace quizrun {

Result<EmbeddedDocument> readEmbeddedDocument(std::span<const std::byte>)
{
    return makeError(MediaError::Unsupported, "documents are not read yet");
}

Result<EmbeddedDocument> readEmbeddedDocumentFile(const std::string &)
{
    return makeError(MediaError::Unsupported, "documents are not read yet");
}

} // namespace quizrun
