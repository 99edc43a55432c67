#pragma once
// Work that must not hold up the window (decoding a picture, rendering a metafile or a MIDI file,
// extracting an attachment) runs on a thread of its own and hands its result back to a context
// QObject on that object's thread:
//
//     m_task = runInBackground(this,
//         [path](const CancelToken &cancel) { return loadPicture(path, {}, cancel.flag()); },
//         [this](Result<Picture> picture) { show(std::move(picture)); });
//
// Contract:
// - Nothing is delivered after the task was cancelled (TaskHandle::cancel, or the handle's end)
//   or after the context object is gone; a delivery already queued is dropped then.
// - Cancelling never waits: the thread is told through its CancelToken and ends on its own.
//   Threads are never joined on the caller's thread; work checks the token between steps
//   (scans, rows, records, blocks) and returns early when it is set.
// - At process end waitForBackgroundTasks() cancels what still runs and waits a bounded time for
//   it, so no task outlives the objects it reads (called before the temporary folder goes).

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace quizrun {

class CancelToken
{
public:
    CancelToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    bool cancelled() const { return m_flag->load(std::memory_order_relaxed); }
    void cancel() const { m_flag->store(true); }
    // For callees that take a plain flag (may outlive nothing: valid while the token lives).
    const std::atomic<bool> *flag() const { return m_flag.get(); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

namespace detail {

// Shared between the task's thread and the context's thread.
struct TaskState
{
    CancelToken token;
    std::mutex mutex;         // guards context against its destruction while a result is posted
    QObject *context = nullptr;
    QMetaObject::Connection destroyedConnection;
    std::atomic<bool> finished{false};
};

// Counts the living task threads; waitForBackgroundTasks() uses it.
void taskStarted(const std::shared_ptr<TaskState> &state);
void taskFinished(const std::shared_ptr<TaskState> &state);
void startThread(std::function<void()> body);

} // namespace detail

// Held by the side that started the task; cancels it when it ends.
class TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : m_state(std::move(state)) {}
    TaskHandle(TaskHandle &&other) noexcept = default;
    TaskHandle &operator=(TaskHandle &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    TaskHandle(const TaskHandle &) = delete;
    TaskHandle &operator=(const TaskHandle &) = delete;
    ~TaskHandle() { cancel(); }

    // Returns at once; no delivery of this task runs afterwards.
    void cancel()
    {
        if (m_state)
            m_state->token.cancel();
        m_state.reset();
    }
    // The thread still works (cancelled tasks may run on for a moment: they deliver nothing).
    bool running() const { return m_state && !m_state->finished.load(); }
    bool isActive() const { return static_cast<bool>(m_state); }

private:
    std::shared_ptr<detail::TaskState> m_state;
};

// What the work gets: its token, and a way to hand partial results back while it runs.
class TaskControl
{
public:
    explicit TaskControl(std::shared_ptr<detail::TaskState> state) : m_state(std::move(state)) {}
    const CancelToken &token() const { return m_state->token; }
    bool cancelled() const { return m_state->token.cancelled(); }
    const std::atomic<bool> *flag() const { return m_state->token.flag(); }

    // Runs f on the context's thread, unless the task is cancelled or the context gone by then.
    template <typename F>
    void post(F &&f) const
    {
        const std::shared_ptr<detail::TaskState> state = m_state;
        std::lock_guard lock(state->mutex);
        if (!state->context || state->token.cancelled())
            return;
        QMetaObject::invokeMethod(
            state->context,
            [state, f = std::forward<F>(f)]() mutable {
                if (!state->token.cancelled())
                    f();
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<detail::TaskState> m_state;
};

// Starts body(TaskControl&) on a new thread; body posts what it has to the context itself.
TaskHandle startBackgroundTask(QObject *context, std::function<void(TaskControl &)> body);

// The common shape: work(const CancelToken&) returns a value, done(value) gets it on the
// context's thread. A cancelled task's value is dropped.
template <typename Work, typename Done>
TaskHandle runInBackground(QObject *context, Work work, Done done)
{
    return startBackgroundTask(context, [work = std::move(work), done = std::move(done)](TaskControl &control) mutable {
        using Value = std::invoke_result_t<Work &, const CancelToken &>;
        if constexpr (std::is_void_v<Value>) {
            work(control.token());
            if (!control.cancelled())
                control.post([done = std::move(done)]() mutable { done(); });
        } else {
            auto value = std::make_shared<Value>(work(control.token()));
            if (!control.cancelled())
                control.post([done = std::move(done), value]() mutable { done(std::move(*value)); });
        }
    });
}

// Cancels every task that still runs and waits up to timeout for their threads to end; true
// when none is left. For the end of the process and for tests.
bool waitForBackgroundTasks(std::chrono::milliseconds timeout, bool cancelAll = true);
// Threads of tasks still running (cancelled ones included).
int runningBackgroundTasks();

} // namespace quizrun
