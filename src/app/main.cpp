// quizrun: start-up and exit of the test runner.
//
// Order: seed the random generator, read the package block of the program's own file (or of
// the package file named on the command line) into the settings while the splash is shown, copy
// the archive into the private temporary folder, show the main window and run the tests until
// the learner leaves, then remove the copy and the folder (also on SIGINT, SIGTERM, SIGHUP).

#include "main_window.h"
#include "package/cleanup.h"
#include "package/file_utils.h"
#include "package/trailer.h"
#include "present/look.h"
#include "present/splash_screen.h"
#include "run_controller.h"
#include "window_activator.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>

namespace {

std::string ownExecutable()
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

void printUsage(const char *program)
{
    std::fprintf(stderr, "Использование: %s [файл теста]\n", program);
}

// An exception that escapes an event handler is reported and the program goes on.
class QuizrunApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "quizrun: ошибка при обработке события: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "quizrun: ошибка при обработке события\n");
        }
        return false;
    }
};

QString fromLocal(const std::string &path)
{
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

int run(int argc, char **argv)
{
    if (argc > 2) {
        printUsage(argv[0]);
        return 2;
    }
    const std::string packageFile = argc == 2 ? argv[1] : ownExecutable();
    if (argc == 1) {
        // The runner alone, without a test appended: tell how it is used, before any window.
        const auto view = quizrun::readPackageSettings(packageFile);
        if (!view && view.error().is(quizrun::TrailerError::NoPackage)) {
            std::fprintf(stderr, "К программе не приложен тест: укажите файл теста.\n");
            printUsage(argv[0]);
            return 2;
        }
    }

    QuizrunApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Тестирование"));
    quizrun::applyClassicLook(app);
    quizrun::WindowActivator activator;
    app.installEventFilter(&activator);

    quizrun::SplashScreen splash;
    splash.showCentred();

    auto temp = quizrun::TempFolder::create();
    if (!temp) {
        splash.hide();
        std::fprintf(stderr, "Не удается создать временную папку: %s\n", temp.error().detail.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка!"),
                              QStringLiteral("Не удается создать временную папку:\n%1")
                                  .arg(QString::fromStdString(temp.error().detail)));
        return 1;
    }
    auto pkg = quizrun::readPackage(packageFile, temp->path());
    if (!pkg) {
        splash.hide();
        std::fprintf(stderr, "Не удается прочитать тест \"%s\"\n  (%s)\n", packageFile.c_str(),
                     pkg.error().detail.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка!"),
                              QStringLiteral("Не удается прочитать тест \"%1\"").arg(fromLocal(packageFile)));
        return 1;
    }
    // Results.txt lies beside the package file.
    const QString resultsPath = QFileInfo(fromLocal(packageFile)).absoluteDir().filePath(QStringLiteral("Results.txt"));
    {
        quizrun::MainWindow window(pkg->settings, pkg->archiveCopy, resultsPath, temp->path());
        window.showOnScreen();
        splash.close();
        window.controller().startTesting();
        window.allowClose();
        window.close();
    }
    ::unlink(pkg->archiveCopy.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    (void)quizrun::processRandom();
    // The temporary folder and the archive copy are removed on SIGINT, SIGTERM, SIGHUP and SIGPIPE.
    quizrun::installCleanupOnSignals();

    // Caught here so that the temporary folder and the archive copy are removed on the way out.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "Недостаточно памяти для чтения теста\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Внутренняя ошибка: %s\n", e.what());
    }
    return 1;
}
