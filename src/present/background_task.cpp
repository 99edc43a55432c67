#include "present/background_task.h"

#include <condition_variable>
#include <thread>
#include <vector>

namespace quizrun {

namespace {

struct Registry
{
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::weak_ptr<detail::TaskState>> live;
    int running = 0;

    // A thread still running when the process ends would read objects already destroyed:
    // whatever the program did not wait for is cancelled and waited for here, bounded.
    ~Registry() { wait(std::chrono::seconds(3), true); }

    bool wait(std::chrono::milliseconds timeout, bool cancelAll)
    {
        std::unique_lock lock(mutex);
        if (cancelAll)
            for (const auto &weak : live)
                if (auto state = weak.lock())
                    state->token.cancel();
        return idle.wait_for(lock, timeout, [this] { return running == 0; });
    }
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

namespace detail {

void taskStarted(const std::shared_ptr<TaskState> &state)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    ++r.running;
    std::erase_if(r.live, [](const std::weak_ptr<TaskState> &w) { return w.expired(); });
    r.live.push_back(state);
}

void taskFinished(const std::shared_ptr<TaskState> &state)
{
    {
        // A long-lived context does not collect one connection per task it ever ran.
        std::lock_guard lock(state->mutex);
        if (state->context)
            QObject::disconnect(state->destroyedConnection);
    }
    state->finished.store(true);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    --r.running;
    r.idle.notify_all();
}

void startThread(std::function<void()> body)
{
    std::thread(std::move(body)).detach();
}

} // namespace detail

TaskHandle startBackgroundTask(QObject *context, std::function<void(TaskControl &)> body)
{
    auto state = std::make_shared<detail::TaskState>();
    state->context = context;
    // The context's end is seen under the lock that post() holds, so a result is either posted
    // before (and dropped with the object's pending events) or not at all.
    state->destroyedConnection = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr(state)] {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            s->context = nullptr;
        }
    });
    detail::taskStarted(state);
    detail::startThread([state, body = std::move(body)]() mutable {
        {
            TaskControl control(state);
            if (!control.cancelled())
                body(control);
        }
        body = nullptr; // what the work captured ends on this thread, before the task counts as done
        detail::taskFinished(state);
    });
    return TaskHandle(state);
}

bool waitForBackgroundTasks(std::chrono::milliseconds timeout, bool cancelAll)
{
    return registry().wait(timeout, cancelAll);
}

int runningBackgroundTasks()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

} // namespace quizrun
