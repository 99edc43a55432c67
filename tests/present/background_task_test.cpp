// The background task helper: results come back on the context's thread; cancelling returns at
// once and drops the result; a context destroyed first gets nothing; the end-of-process wait
// cancels and waits for what still runs.
#include "present/background_task.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace quizrun;
using namespace std::chrono_literals;

namespace {

// Work that runs until its token is cancelled (or `limit` passes), then says how it ended.
int waitForCancel(const CancelToken &token, std::atomic<bool> &started, std::chrono::milliseconds limit = 10s)
{
    started = true;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!token.cancelled() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return token.cancelled() ? 1 : 2;
}

} // namespace

class BackgroundTaskTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(waitForBackgroundTasks(5s)); }

    void deliversOnTheContextThread()
    {
        QObject context;
        Qt::HANDLE workThread = nullptr;
        Qt::HANDLE doneThread = nullptr;
        int value = 0;
        TaskHandle task = runInBackground(
            &context,
            [&workThread](const CancelToken &) {
                workThread = QThread::currentThreadId();
                return 42;
            },
            [&](int v) {
                doneThread = QThread::currentThreadId();
                value = v;
            });
        QTRY_COMPARE(value, 42);
        QCOMPARE(doneThread, QThread::currentThreadId());
        QVERIFY(workThread != QThread::currentThreadId());
        QTRY_VERIFY(!task.running());

        // partial results in order, then the end
        QList<int> got;
        TaskHandle steps = startBackgroundTask(&context, [&got](TaskControl &control) {
            for (int i = 0; i < 3; ++i)
                control.post([&got, i] { got.append(i); });
        });
        QTRY_COMPARE(got, (QList<int>{0, 1, 2}));
    }

    void cancelReturnsAtOnceAndDropsTheResult()
    {
        // work that does not look at its token for a while: cancelling still returns at once
        QObject context;
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
        bool delivered = false;
        auto task = std::make_unique<TaskHandle>(runInBackground(
            &context,
            [&](const CancelToken &) {
                started = true;
                while (!release)
                    std::this_thread::sleep_for(1ms);
                return 1;
            },
            [&delivered](int) { delivered = true; }));
        QTRY_VERIFY(started.load());
        QElapsedTimer clock;
        clock.start();
        task.reset(); // the handle's end cancels
        QVERIFY2(clock.elapsed() < 50, "cancelling waited for the work");
        QCOMPARE(runningBackgroundTasks(), 1);
        release = true;
        QVERIFY(waitForBackgroundTasks(5s, false));
        QTest::qWait(20);
        QVERIFY(!delivered);

        // a result already queued when the task is cancelled is dropped too
        bool queuedDelivered = false;
        TaskHandle quick =
            runInBackground(&context, [](const CancelToken &) { return 1; }, [&](int) { queuedDelivered = true; });
        QVERIFY(waitForBackgroundTasks(5s, false)); // finished and posted, not yet delivered
        quick.cancel();
        QTest::qWait(20);
        QVERIFY(!queuedDelivered);
    }

    void contextDestroyedFirstGetsNothing()
    {
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
        bool delivered = false;
        TaskHandle task;
        {
            auto context = std::make_unique<QObject>();
            task = runInBackground(
                context.get(),
                [&](const CancelToken &) {
                    started = true;
                    while (!release)
                        std::this_thread::sleep_for(1ms);
                    return 7;
                },
                [&delivered](int) { delivered = true; });
            QTRY_VERIFY(started.load());
        }
        release = true;
        QVERIFY(waitForBackgroundTasks(5s, false));
        QTest::qWait(20);
        QVERIFY(!delivered);
    }

    void processEndCancelsWhatRuns()
    {
        QObject context;
        std::atomic<bool> started{false};
        TaskHandle task = runInBackground(
            &context, [&started](const CancelToken &token) { return waitForCancel(token, started); }, [](int) {});
        QTRY_VERIFY(started.load());
        QCOMPARE(runningBackgroundTasks(), 1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitForBackgroundTasks(5s));
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(runningBackgroundTasks(), 0);
        QVERIFY(!task.running());
    }
};

QTEST_GUILESS_MAIN(BackgroundTaskTest)
#include "background_task_test.moc"
