/*
 * Copies the test archive out of the package on a background task while the caller goes on. The
 * worker writes its progress into atomics held by a shared_ptr, and the object's own side reads
 * them for the progress window. copied stores the result, emits finished, and delivers the result
 * if waitFor has already registered a callback. waitFor either delivers at once or arms a timer
 * that shows the progress window after m_progressDelay. deliver closes that window and hands ready
 * the path, or reports the failure first.
 */
#include "archive_copy.h"

#include "package/texts.h"
#include "present/present_texts.h"
#include "run_texts.h"
#include "package/text_utils.h"
#include "present/shown_text.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <cstdio>

namespace quizrun {

ArchiveCopy::ArchiveCopy(std::string packageFile, std::string tempDir, Progress observer, QObject *parent)
    : QObject(parent), m_packageFile(std::move(packageFile)), m_tempDir(std::move(tempDir))
{
    // The worker captures copies of the paths and of the shared counters, not this. The counters
    // it writes therefore outlive the object.
    m_task = runInBackground(
        this,
        [file = m_packageFile, dir = m_tempDir, shared = m_shared,
         observer = std::move(observer)](const CancelToken &cancel) {
            return readPackage(file, dir, [&](std::uint64_t done, std::uint64_t total) {
                shared->done.store(done, std::memory_order_relaxed);
                shared->total.store(total, std::memory_order_relaxed);
                if (observer)
                    observer(done, total);
                // The callback answers false once cancellation is asked for, after the counters
                // and observer are updated.
                return !cancel.cancelled();
            });
        },
        [this](Result<PackageRead> result) { copied(std::move(result)); });
}

ArchiveCopy::~ArchiveCopy()
{
    m_task.cancel();
    // QPointer gives null when the window is already gone.
    delete m_progress.data();
}

void ArchiveCopy::copied(Result<PackageRead> result)
{
    m_result = std::move(result);
    emit finished();
    // Only when waitFor has already run; otherwise waitFor delivers later.
    if (m_ready)
        deliver();
}

void ArchiveCopy::waitFor(QWidget *parent, std::function<void(std::optional<std::string>)> ready)
{
    m_parent = parent;
    m_ready = std::move(ready);
    if (isDone()) {
        deliver();
        return;
    }
    // The window appears only if the copy is still running when the delay ends. deliver clears
    // m_ready, so a late timer does nothing.
    QTimer::singleShot(m_progressDelay, this, [this] {
        if (!isDone() && m_ready)
            showProgress();
    });
}

void ArchiveCopy::showProgress()
{
    // A 0..1000 range gives tenths of a percent. There is no cancel button, and auto-close and
    // auto-reset are off, so only deliver removes the window.
    auto *progress = new QProgressDialog(uiText(texts::mainWindow::kWait), QString(), 0, 1000, m_parent);
    progress->setWindowTitle(uiText(texts::startup::kApplicationName));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    m_progress = progress;
    auto *timer = new QTimer(progress);
    auto update = [this, progress] {
        const std::uint64_t total = m_shared->total.load(std::memory_order_relaxed);
        const std::uint64_t done = m_shared->done.load(std::memory_order_relaxed);
        // Example: 250 of 1000 bytes shows 250. A total of 0 shows 0.
        progress->setValue(total ? static_cast<int>(done * 1000 / total) : 0);
    };
    connect(timer, &QTimer::timeout, progress, update);
    timer->start(100);
    update();
    progress->show();
}

void ArchiveCopy::deliver()
{
    // Clearing m_ready makes delivery happen once and stops the pending timer from opening the
    // window.
    auto ready = std::exchange(m_ready, {});
    delete m_progress.data();
    const Result<PackageRead> &result = *m_result;
    if (result) {
        ready(result->archiveCopy);
        return;
    }
    // As a copy that fails before the first window: the same line and the same message.
    const std::string why = packageReadFailureText(result.error(), m_packageFile, m_tempDir);
    std::fprintf(stderr, "%s\n  (%s)\n", why.c_str(), result.error().detail.c_str());
    auto *box = new QMessageBox(QMessageBox::Critical, uiText(texts::messages::kErrorCaption),
                                QString::fromLocal8Bit(why.data(), static_cast<qsizetype>(why.size())), QMessageBox::Ok,
                                m_parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // The caller learns of the failure only after the box is closed.
    connect(box, &QDialog::finished, this, [ready = std::move(ready)] { ready(std::nullopt); });
    box->show();
}

} // namespace quizrun
