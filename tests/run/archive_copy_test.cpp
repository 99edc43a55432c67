// The archive copy made on a worker while the first forms are shown: what a run gets from it, what
// the learner is told when it fails, and that nothing is left behind when the program ends first.

#include "archive_copy.h"
#include "login_dialog.h"
#include "main_window.h"
#include "package/file_utils.h"
#include "package/test_archive.h"
#include "package/texts.h"
#include "run_texts.h"
#include "present/background_task.h"
#include "present/shown_text.h"
#include "run_controller.h"
#include "test_package.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace quizrun;

namespace {

const QString kJson = QStringLiteral(R"({"name": "Тест", "settings": {"OtherInfoCaption": "Группа",
    "AnimationSteps": 1, "KeepAnswerOrder": true, "SequentialOrder": true},
    "questions": [{"AnswerMode": 0, "Text": "Вопрос", "Answers": [{"Value": 1, "Text": "да"}]}]})");

std::string packagePath(testing::Package &p)
{
    return p.dir.filePath(QStringLiteral("test.pkg")).toStdString();
}

int filesIn(const std::string &dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// The text of the message box open now, and closes it.
QString takeMessage()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return {};
    const QString text = box->text();
    box->accept();
    return text;
}

// A gate the worker waits at after its first piece, until the test opens it.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
    Progress observer()
    {
        return [this](std::uint64_t, std::uint64_t) {
            std::unique_lock lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            return true;
        };
    }
    void waitReached()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return reached; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

class ArchiveCopyTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(waitForBackgroundTasks(std::chrono::seconds(5))); }

    // What the wait hands on: the copy's path, or nothing after the same message a failed copy
    // gave before the first window.
    void outcomes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("copied") << QStringLiteral("ok");
        QTest::newRow("folder gone") << QStringLiteral("no folder");
        QTest::newRow("package gone") << QStringLiteral("no package");
    }
    void outcomes()
    {
        QFETCH(QString, how);
        auto p = testing::makePackage(kJson);
        const std::string package = packagePath(*p);
        std::string dir = p->temp->path() + "copies/";
        if (how != QStringLiteral("no folder"))
            QVERIFY(QDir().mkpath(QString::fromStdString(dir)));
        if (how == QStringLiteral("no package"))
            QVERIFY(QFile::remove(QString::fromStdString(package)));

        ArchiveCopy copy(package, dir);
        QSignalSpy finished(&copy, &ArchiveCopy::finished);
        QVERIFY(finished.wait(5000));
        std::optional<std::optional<std::string>> got;
        QString message;
        QTimer::singleShot(0, [&] { message = takeMessage(); });
        copy.waitFor(nullptr, [&](std::optional<std::string> path) { got = std::move(path); });
        QTRY_VERIFY(got.has_value());
        if (how == QStringLiteral("ok")) {
            QVERIFY(got->has_value());
            QVERIFY(message.isEmpty());
            TestArchive test(p->temp->path());
            QVERIFY(test.openTest(**got, p->read.settings.PasswordSuffix));
            QCOMPARE(test.count(), 1);
            return;
        }
        QVERIFY(!got->has_value());
        const QString expected = how == QStringLiteral("no folder")
                                     ? uiText(texts::packageRead::kCopyFailed)
                                           .replace(QStringLiteral("%1"), QString::fromStdString(p->temp->path() + "copies"))
                                     : uiText(texts::messages::kTestUnreadable)
                                           .replace(QStringLiteral("%1"), QString::fromStdString(package));
        QCOMPARE(message, expected);
        if (how != QStringLiteral("no folder"))
            QCOMPARE(filesIn(dir), 0);
    }

    // A wait that begins before the copy ends shows its progress and goes on when the copy is
    // made; a copy stopped by the end of the program leaves no file behind.
    void waitingAndStopping()
    {
        auto p = testing::makePackage(kJson);
        const std::string package = packagePath(*p);
        const std::string dir = p->temp->path() + "copies/";
        QVERIFY(QDir().mkpath(QString::fromStdString(dir)));
        {
            Gate gate;
            ArchiveCopy copy(package, dir, gate.observer());
            copy.setProgressDelay(0);
            gate.waitReached();
            std::optional<std::optional<std::string>> got;
            copy.waitFor(nullptr, [&](std::optional<std::string> path) { got = std::move(path); });
            QTRY_VERIFY(copy.progressWindow() && copy.progressWindow()->isVisible());
            QCOMPARE(copy.progressWindow()->labelText(), uiText(texts::mainWindow::kWait));
            QVERIFY(!got);
            gate.release();
            QTRY_VERIFY(got.has_value());
            QVERIFY(got->has_value());
            QVERIFY(!copy.progressWindow());
            QCOMPARE(filesIn(dir), 1);
            ::unlink((*got)->c_str());
        }
        {
            Gate gate;
            auto copy = std::make_unique<ArchiveCopy>(package, dir, gate.observer());
            gate.waitReached();
            copy.reset();
            gate.release();
            QVERIFY(waitForBackgroundTasks(std::chrono::seconds(5), false));
            QCOMPARE(filesIn(dir), 0);
        }
    }

    // The run waits for the copy after registration: no question before it is there, the first
    // question once it is; without a copy the program ends and records nothing.
    void runWaitsForTheCopy_data()
    {
        QTest::addColumn<bool>("copied");
        QTest::newRow("copy ready") << true;
        QTest::newRow("copy failed") << false;
    }
    void runWaitsForTheCopy()
    {
        QFETCH(bool, copied);
        auto p = testing::makePackage(kJson);
        const QString results = p->dir.filePath(QStringLiteral("Results.txt"));
        MainWindow window(p->read.settings, std::string(), results.toStdString(), p->temp->path());
        window.resize(1024, 768);
        window.show();
        RunController &controller = window.controller();
        std::function<void(std::optional<std::string>)> ready;
        controller.setArchiveWait([&](std::function<void(std::optional<std::string>)> r) { ready = std::move(r); });
        QSignalSpy waiting(&controller, &RunController::questionWaiting);
        QSignalSpy left(&controller, &RunController::left);
        controller.start();
        QTRY_VERIFY(controller.loginDialog().isVisible());
        controller.loginDialog().nameEdit()->setText(QStringLiteral("Иванов"));
        controller.loginDialog().otherInfoEdit()->setText(QStringLiteral("7А"));
        controller.loginDialog().accept();
        QTRY_VERIFY(ready);
        QTest::qWait(50);
        QVERIFY(!controller.isRunning());
        QCOMPARE(waiting.count(), 0);
        if (copied) {
            ready(p->read.archiveCopy);
            QTRY_COMPARE(waiting.count(), 1);
            QVERIFY(controller.isRunning());
        } else {
            ready(std::nullopt);
            QTRY_COMPARE(left.count(), 1);
            QVERIFY(!controller.isRunning());
            QVERIFY(!QFile::exists(results));
        }
    }
};

QTEST_MAIN(ArchiveCopyTest)
#include "archive_copy_test.moc"
