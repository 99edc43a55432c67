/*
 * Extracts each requested attachment from the test archive and decodes it into a picture, a
 * document with its presentation picture, or a file made ready for playback. The work is split
 * into an extraction that needs the archive and a decode that does not. MediaLoader runs the
 * requests in order on a background task: each extraction holds the shared archive gate and checks
 * the cancel flag first, the decode runs outside the gate, and each result is posted to the GUI
 * thread, along with any rough first-pass picture. deliver counts results against the number
 * requested, and isDone and waitForAll compare the two; stop cancels, takes the gate once and
 * resets both counts.
 */
#include "media_loader.h"

#include "present/embedded_document_view.h"
#include "present/media_player.h"

#include <QEventLoop>
#include <QTimer>

namespace quizrun {

MediaResult extractMedia(const TestArchive &archive, const MediaRequest &request, const std::atomic<bool> &cancel)
{
    // Slot, stored name and kind are copied before anything can fail, so a failed or cancelled
    // result still tells which request it answers.
    MediaResult r;
    r.slot = request.slot;
    r.stored = request.stored;
    r.kind = request.kind;
    // The progress callback returns false once cancel is set, which is how a long extraction stops
    // between blocks.
    const Attachment a =
        archive.extractAttachment(request.stored, [&cancel](std::uint64_t, std::uint64_t) { return !cancel.load(); });
    if (a.failure)
        r.failure = a.failure;
    else
        r.path = a.path;
    return r;
}

void decodeMedia(MediaResult &r, const MediaRequest &request, const std::atomic<bool> &cancel,
                 const std::function<void(MediaResult)> &firstPass)
{
    // A failed extraction, an empty path or a set cancel flag leaves the result as it is: nothing
    // is decoded, and the caller gets the failure or the bare path.
    if (r.failure || r.path.empty() || cancel.load())
        return;
    if (request.kind == AttachSound || request.kind == AttachVideo) {
        // Sounds and videos are only made ready for playback; their result carries the path and no
        // picture.
        prepareForMedia(r.path);
    } else if (request.kind == AttachPicture) {
        PictureSink sink;
        if (firstPass)
            sink = [&r, &firstPass](Picture rough) {
                MediaResult early;
                early.slot = r.slot;
                early.stored = r.stored;
                early.kind = r.kind;
                early.path = r.path;
                early.picture = std::make_shared<const Picture>(std::move(rough));
                firstPass(std::move(early));
            };
        // The decoder gets the shown-size function to choose its target size and the cancel flag;
        // an error it returns becomes the result's failure.
        auto picture = loadPicture(r.path, request.shownSize, &cancel, sink);
        if (picture)
            r.picture = std::make_shared<const Picture>(std::move(*picture));
        else
            r.failure = picture.error();
    } else if (request.kind == AttachDocumentFme || request.kind == AttachDocumentOle) {
        // A document result carries both the decoded document and its presentation picture; any
        // other kind is left undecoded.
        auto document = readEmbeddedDocumentFile(r.path);
        if (document) {
            // The presentation is decoded here too, so no widget decodes it on the GUI thread.
            r.picture = presentationPicture(*document);
            r.document = std::make_shared<const EmbeddedDocument>(std::move(*document));
        }
        else
            r.failure = document.error();
    }
}

MediaResult loadMedia(const TestArchive &archive, const MediaRequest &request, const std::atomic<bool> &cancel)
{
    // No first-pass callback is passed here, so this path never reports a rough picture.
    MediaResult r = extractMedia(archive, request, cancel);
    decodeMedia(r, request, cancel);
    return r;
}

MediaLoader::MediaLoader(QObject *parent) : QObject(parent) {}

MediaLoader::~MediaLoader()
{
    stop();
}

void MediaLoader::start(const TestArchive &archive, std::vector<MediaRequest> requests)
{
    // A running task is stopped first, so results it has not yet delivered cannot be counted
    // against the new list.
    stop();
    // The count is set even for an empty list, so isDone is true at once when nothing is asked (0
    // delivered of 0).
    m_expected = requests.size();
    m_delivered = 0;
    if (requests.empty())
        return;
    m_task = startBackgroundTask(
        this, [gate = m_archiveGate, &archive, requests = std::move(requests), self = this](TaskControl &task) {
            for (const MediaRequest &request : requests) {
                MediaResult result;
                {
                    std::lock_guard lock(*gate);
                    // Checked under the gate: once stop() has passed it, the archive is not read.
                    if (task.cancelled())
                        return;
                    result = extractMedia(archive, request, *task.flag());
                }
                // The decode runs outside the gate, so stop never waits for it; a rough picture is
                // posted only while the task is not cancelled.
                decodeMedia(result, request, *task.flag(), [&task, self](MediaResult early) {
                    if (task.cancelled())
                        return;
                    // The rough picture goes to the GUI thread as a firstPass signal and does not
                    // go through deliver, so it never counts towards isDone.
                    task.post([self, early = std::make_shared<MediaResult>(std::move(early))] {
                        emit self->firstPass(*early);
                    });
                });
                if (task.cancelled())
                    return;
                // The cancelled check just before posting keeps a stopped task from handing this
                // result to deliver.
                task.post([self, result = std::make_shared<MediaResult>(std::move(result))] {
                    self->deliver(std::move(*result));
                });
            }
        });
}

void MediaLoader::deliver(MediaResult result)
{
    // The result is counted before the signal, so a ready handler that asks isDone already
    // includes it.
    ++m_delivered;
    emit ready(result);
}

void MediaLoader::stop()
{
    // The gate is taken only for an active task: locking it waits out an extraction under way, and
    // the task's next check under the gate then sees the cancel and returns.
    if (m_task.isActive()) {
        m_task.cancel();
        // An extraction under way notices the cancel within one block; a decode is not waited for.
        std::lock_guard lock(*m_archiveGate);
    }
    m_expected = 0;
    m_delivered = 0;
}

bool MediaLoader::waitForAll(int timeoutMs)
{
    // Returns at once when nothing is outstanding, without starting an event loop.
    if (isDone())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Each ready rechecks isDone and quits the loop when done; otherwise the single-shot timer
    // quits it, and the call returns false if results are still missing after timeoutMs.
    const auto connection = connect(this, &MediaLoader::ready, &loop, [this, &loop] {
        if (isDone())
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    // The connection is removed before the local loop goes out of scope, so a later ready cannot
    // touch it.
    disconnect(connection);
    return isDone();
}

} // namespace quizrun
