#pragma once
// Attachments of the question on screen are extracted and decoded on a background task, so the
// question appears at once and its pictures follow: the GUI thread never waits for a decoder.
// Results come back on the GUI thread, one per attachment, in the order asked.
//
// stop() returns at once for a decode (the decoder is told to stop and ends on its own; nothing
// of it is delivered). The archive is only read while the task holds the archive gate, and the
// task looks at its cancel flag under the gate before each extraction; stop() takes the gate
// once, so after it the archive may be written and the temporary folder emptied. That is the one
// wait: an extraction notices the flag between blocks of at most 64 KiB.

#include "package/test_archive.h"
#include "present/background_task.h"
#include "present/embedded_document.h"
#include "present/picture_loader.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

    // Starts a new task; a running one is stopped first.
    void start(const TestArchive &archive, std::vector<MediaRequest> requests);
    // Cancels the task without waiting for its decoder; results not yet delivered are dropped.
    // Returns once the task no longer reads the archive.
    void stop();
    // Waits in an event loop until every result was delivered or timeoutMs passed; true when done.
    bool waitForAll(int timeoutMs);
    bool isDone() const { return m_delivered == m_expected; }

signals:
    void ready(const quizrun::MediaResult &result);
    // A rough picture (a progressive JPEG's first pass) before its ready; not counted as delivered.
    void firstPass(const quizrun::MediaResult &result);

private:
    void deliver(MediaResult result);

    TaskHandle m_task;
    // Held by the task while it reads the archive (shared: a cancelled task may outlive us).
    std::shared_ptr<std::mutex> m_archiveGate = std::make_shared<std::mutex>();
    std::size_t m_expected = 0;
    std::size_t m_delivered = 0;
};

// Reads one attachment: extraction, then a picture or a document decoded. Used by the task.
MediaResult loadMedia(const TestArchive &archive, const MediaRequest &request, const std::atomic<bool> &cancel);
// The extraction alone, and the decoding of what was extracted (the latter needs no archive).
MediaResult extractMedia(const TestArchive &archive, const MediaRequest &request, const std::atomic<bool> &cancel);
// firstPass (may be empty) gets a rough picture before the decode ends, with the same slot and path.
void decodeMedia(MediaResult &result, const MediaRequest &request, const std::atomic<bool> &cancel,
                 const std::function<void(MediaResult)> &firstPass = {});

} // namespace quizrun
