#pragma once
// The test archive copied out of the package into the temporary folder on a worker thread, so that
// the first forms (the test's information, registration) never wait for it: the copy is made
// while the learner reads and types, and the run waits for it only when it opens the test.
//
// When the copy fails the learner is told exactly what a failed copy at start-up tells (no room,
// the folder cannot be written, the test cannot be read) and the run does not start.

#include "package/result.h"
#include "package/trailer.h"
#include "present/background_task.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>


namespace quizrun {

class ArchiveCopy : public QObject
{
    Q_OBJECT
public:
    // Starts copying packageFile's archive into tempDir at once. observer (tests) is called on
    // the worker after each piece, before the cancellation is looked at.
    ArchiveCopy(std::string packageFile, std::string tempDir, Progress observer = {}, QObject *parent = nullptr);
    // A copy still being made is stopped without waiting; the worker removes what it wrote.
    ~ArchiveCopy() override;

    bool isDone() const { return m_result.has_value(); }
    // The copy (its path and settings) or why it failed; only once isDone().
    const Result<PackageRead> &result() const { return *m_result; }

    // Calls ready with the copy's path once it is done (at once when it is). While the copy goes
    // on, a progress window over parent shows how far it is after a moment. A failed copy is told
    // over parent (a message box, and a line on stderr) and ready gets nothing once the box closes.
    void waitFor(QWidget *parent, std::function<void(std::optional<std::string>)> ready);

    // How long a wait goes before the progress window appears (tests set 0).
    void setProgressDelay(int milliseconds) { m_progressDelay = milliseconds; }
    QProgressDialog *progressWindow() const { return m_progress; }

signals:
    void finished();

private:
    void copied(Result<PackageRead> result);
    void deliver();
    void showProgress();

    struct Shared
    {
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::uint64_t> total{0};
    };
    std::string m_packageFile;
    std::string m_tempDir;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::optional<Result<PackageRead>> m_result;
    TaskHandle m_task;
    QPointer<QWidget> m_parent;
    std::function<void(std::optional<std::string>)> m_ready;
    QPointer<QProgressDialog> m_progress;
    int m_progressDelay = 400;
};

} // namespace quizrun
