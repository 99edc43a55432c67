#include "media_loader.h"

#include "present/embedded_document_view.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace quizrun {

MediaResult loadMedia(const TestArchive &archive, const MediaRequest &request, const std::atomic<bool> &cancel)
{
    MediaResult r;
    r.slot = request.slot;
    r.stored = request.stored;
    r.kind = request.kind;
    const Attachment a =
        archive.extractAttachment(request.stored, [&cancel](std::uint64_t, std::uint64_t) { return !cancel.load(); });
    if (a.failure) {
        r.failure = a.failure;
        return r;
    }
    r.path = a.path;
    if (r.path.empty() || cancel.load())
        return r;
    if (request.kind == AttachPicture) {
        auto picture = loadPicture(r.path, request.shownSize);
        if (picture)
            r.picture = std::make_shared<const Picture>(std::move(*picture));
        else
            r.failure = picture.error();
    } else if (request.kind == AttachDocumentFme || request.kind == AttachDocumentOle) {
        auto document = readEmbeddedDocumentFile(r.path);
        if (document) {
            // The presentation is decoded here too, so no widget decodes it on the GUI thread.
            r.picture = presentationPicture(*document);
            r.document = std::make_shared<const EmbeddedDocument>(std::move(*document));
        }
        else
            r.failure = document.error();
    }
    return r;
}

MediaLoader::MediaLoader(QObject *parent) : QObject(parent) {}

MediaLoader::~MediaLoader()
{
    stop();
}

void MediaLoader::start(const TestArchive &archive, std::vector<MediaRequest> requests)
{
    stop();
    const std::uint64_t generation = ++m_generation;
    m_expected = requests.size();
    m_delivered = 0;
    if (requests.empty())
        return;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<MediaLoader> self(this);
    m_worker = std::thread([self, generation, cancel = m_cancel, &archive, requests = std::move(requests)] {
        for (const MediaRequest &request : requests) {
            if (cancel->load())
                return;
            MediaResult result = loadMedia(archive, request, *cancel);
            if (cancel->load())
                return;
            // Delivered on the GUI thread; the generation drops results of a stopped loader.
            QMetaObject::invokeMethod(
                self.data(), [self, generation, result = std::move(result)]() mutable {
                    if (self)
                        self->deliver(generation, std::move(result));
                },
                Qt::QueuedConnection);
        }
    });
}

void MediaLoader::deliver(std::uint64_t generation, MediaResult result)
{
    if (generation != m_generation)
        return;
    ++m_delivered;
    emit ready(result);
}

void MediaLoader::stop()
{
    ++m_generation;
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
    m_cancel.reset();
    m_expected = 0;
    m_delivered = 0;
}

bool MediaLoader::waitForAll(int timeoutMs)
{
    if (isDone())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto connection = connect(this, &MediaLoader::ready, &loop, [this, &loop] {
        if (isDone())
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    disconnect(connection);
    return isDone();
}

} // namespace quizrun
