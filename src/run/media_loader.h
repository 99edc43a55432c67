#pragma once
// Attachments of the question on screen are extracted and decoded on a worker thread, so the
// question appears at once and its pictures follow: the GUI thread never waits for an
// extraction or a decoder. Results come back on the GUI thread, one per attachment, in the
// order asked. A loader is stopped (the worker told to stop and joined) before the archive
// is touched again or its temporary folder emptied.

#include "package/test_archive.h"
#include "present/embedded_document.h"
#include "present/picture_loader.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quizrun {

struct MediaRequest
{
    int slot = -1; // -1 the question's attachment, k the k-th variant in stored order
    std::string stored;
    std::uint8_t kind = AttachNone;
    ShownSizeFor shownSize; // pictures: the size they will be drawn at, from their natural size
};

struct MediaResult
{
    int slot = -1;
    std::string stored;
    std::uint8_t kind = AttachNone;
    std::string path;             // the extracted file; empty when it failed
    std::optional<Error> failure; // extraction or decoding failed
    std::shared_ptr<const Picture> picture; // a picture, or a document's presentation
    std::shared_ptr<const EmbeddedDocument> document;
};

class MediaLoader : public QObject
{
    Q_OBJECT
public:
    explicit MediaLoader(QObject *parent = nullptr);
    ~MediaLoader() override;

    // Starts on a new worker; a running one is stopped first.
    void start(const TestArchive &archive, std::vector<MediaRequest> requests);
    // Tells the worker to stop and waits for it; results not yet delivered are dropped.
    void stop();
    // Waits in an event loop until every result was delivered or timeoutMs passed; true when done.
    bool waitForAll(int timeoutMs);
    bool isDone() const { return m_delivered == m_expected; }

signals:
    void ready(const quizrun::MediaResult &result);

private:
    void deliver(std::uint64_t generation, MediaResult result);

    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::uint64_t m_generation = 0;
    std::size_t m_expected = 0;
    std::size_t m_delivered = 0;
};

// Reads one attachment: extraction, then a picture or a document decoded. Used by the worker.
MediaResult loadMedia(const TestArchive &archive, const MediaRequest &request, const std::atomic<bool> &cancel);

} // namespace quizrun
