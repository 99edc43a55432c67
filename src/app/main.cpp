// quizrun: start-up and exit of the test runner.
//
// Order: seed the random generator, read the package block of the program's own file (or of
// the package file named on the command line) into the settings while the splash is shown, copy
// the archive into the private temporary folder, show the main window and run the tests until
// the learner leaves, then remove the copy and the folder (also on SIGINT, SIGTERM, SIGHUP).

#include "main_window.h"
#include "package/cleanup.h"
#include "present/attachment_check.h"
#include "present/background_task.h"
#include "package/file_utils.h"
#include "package/run_model.h"
#include "package/test_archive.h"
#include "package/text_utils.h"
#include "package/texts.h"
#include "present/present_texts.h"
#include "package/trailer.h"
#include "present/look.h"
#include "present/russian_ui.h"
#include "present/screen_scale.h"
#include "present/x_screen.h"
#include "present/shown_text.h"
#include "present/media_player.h"
#include "present/splash_screen.h"
#include "run_application.h"
#include "run_controller.h"
#include "window_activator.h"

#include <csignal>
#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

namespace texts = quizrun::texts;

// One line of the runner's texts on a terminal, its parts filled in.
void say(std::FILE *to, std::string_view pattern, std::initializer_list<std::string_view> args = {})
{
    std::fprintf(to, "%s\n", texts::fill(pattern, args).c_str());
}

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
    say(stderr, texts::console::kUsage, {program});
    say(stderr, texts::console::kUsageCheck);
    say(stderr, texts::console::kUsageChoose);
}

// A stored text for the terminal: line breaks indented under the first line, control bytes shown.
std::string forTerminal(const std::string &stored)
{
    return quizrun::terminalText(stored, "      ");
}

struct AttachmentTally
{
    int checked = 0;
    int broken = 0;
};

// Every attachment the question names is decoded (or its header read) as the run would, and
// each that cannot be shown or played is named with the question's number.
void checkAttachments(const quizrun::LoadedQuestion &loaded, int number, AttachmentTally &tally)
{
    const quizrun::Question &q = loaded.question;
    auto one = [&](const quizrun::Attachment &a, std::uint8_t kind, const std::string &stored, const std::string &whose) {
        if (a.path.empty() && !a.failure)
            return;
        ++tally.checked;
        std::optional<quizrun::Error> failure = a.failure;
        if (!failure)
            failure = quizrun::checkAttachmentFile(a.path, kind);
        if (!failure)
            return;
        ++tally.broken;
        say(stdout, texts::console::kCheckAttachmentBroken,
            {std::to_string(number), whose, forTerminal(stored), forTerminal(failure->detail)});
    };
    if (q.AttachKind != quizrun::AttachNone)
        one(loaded.attachment, q.AttachKind, q.AttachFile, texts::console::kCheckAttachmentOfQuestion);
    for (std::size_t k = 0; k < q.Answers.size() && k < loaded.variantAttachments.size(); ++k) {
        const quizrun::Variant &v = q.Answers[k];
        if (v.AttachKind != quizrun::AttachNone)
            one(loaded.variantAttachments[k], v.AttachKind, v.AttachFile,
                texts::fill(texts::console::kCheckAttachmentOfAnswer, {std::to_string(k + 1)}));
    }
}

// Until the main window exists the runner shows what it found in the package.
void printQuestions(quizrun::TestArchive &test)
{
    AttachmentTally tally;
    const auto last = test.lastQuest();
    const std::string lastText = last ? std::to_string(*last) : std::string(texts::console::kCheckLastQuestUnread);
    say(stdout, texts::console::kCheckTest, {forTerminal(test.testName()), std::to_string(test.count()), lastText});
    test.setLoadAttachments(true);
    test.setClearTempBeforeLoad(true);
    for (int i = 0; i < test.count(); ++i) {
        auto loaded = test.loadQuestion(i);
        if (!loaded) {
            say(stdout, texts::console::kCheckQuestionUnreadable,
                {std::to_string(i + 1), std::to_string(quizrun::archiveLastError(loaded.error())),
                 forTerminal(loaded.error().detail)});
            continue;
        }
        const quizrun::Question &q = loaded->question;
        say(stdout, texts::console::kCheckQuestion,
            {std::to_string(i + 1), q.AnswerMode < 4 ? texts::console::kCheckModes[q.AnswerMode] : "?",
             std::to_string(q.Answers.size()), forTerminal(q.Text)});
        checkAttachments(*loaded, i + 1, tally);
    }
    say(stdout, texts::console::kCheckAttachmentsSummary, {std::to_string(tally.checked), std::to_string(tally.broken)});
}

void printSettings(const std::string &file, const quizrun::PackageRead &pkg)
{
    const auto &s = pkg.settings;
    say(stdout, texts::console::kCheckPackage, {file});
    say(stdout, texts::console::kCheckArchive, {std::to_string(pkg.layout.archiveSize), pkg.archiveCopy});
    say(stdout, texts::console::kCheckTestInfo, {forTerminal(s.TestInfo)});
    say(stdout, texts::console::kCheckOtherCaption, {forTerminal(s.OtherInfoCaption)});
    std::printf("  MaxMark %d, QuestionFontSize %d, AnswerFontSize %d, AnimationSteps %d, ShowMark %d\n", s.MaxMark,
                s.QuestionFontSize, s.AnswerFontSize, s.AnimationSteps, s.ShowMark);
    std::printf("  TimeLimit %d, WholeTestLimit %d, NoLimitForInput %d, QuestionCount %d\n", s.TimeLimit,
                s.WholeTestLimit, s.NoLimitForInput, s.QuestionCount);
    std::printf("  SequentialOrder %d, KeepAnswerOrder %d, RightAnswerTime %d, SkipCount %d\n", s.SequentialOrder,
                s.KeepAnswerOrder, s.RightAnswerTime, s.SkipCount);
}

// --check: the package read and every question loaded and its attachments tried without a window;
// 0 when the test opens, broken attachments or not (they are named).
bool usePrivateRuntimeFolder(const std::string &temp);

int check(const std::string &packageFile, int argc, char **argv)
{
    quizrun::removeAbandonedTempFolders(quizrun::temporaryBase());
    auto temp = quizrun::TempFolder::create();
    if (!temp) {
        say(stderr, texts::console::kTempFolderFailed, {temp.error().detail});
        return 1;
    }
    // Metafile text needs a GUI application; nothing is shown, so no display is needed, and Qt's
    // runtime folder (when the session has none) goes into our temporary folder.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    usePrivateRuntimeFolder(temp->path());
    QGuiApplication app(argc, argv);
    auto pkg = quizrun::readPackage(packageFile, temp->path());
    if (!pkg) {
        const std::string why = quizrun::packageReadFailureText(pkg.error(), packageFile, temp->path());
        std::fprintf(stderr, "%s\n  (%s)\n", why.c_str(), pkg.error().detail.c_str());
        return 1;
    }
    printSettings(packageFile, *pkg);
    int status = 0;
    {
        quizrun::TestArchive test(temp->path());
        if (auto opened = test.openTest(pkg->archiveCopy, pkg->settings.PasswordSuffix)) {
            printQuestions(test);
        } else {
            std::fprintf(stderr, "%s\n  (%s)\n", texts::fill(texts::messages::kTestUnreadable, {packageFile}).c_str(),
                         opened.error().detail.c_str());
            status = 1;
        }
    }
    ::unlink(pkg->archiveCopy.c_str());
    return status;
}

QString fromLocal(const std::string &path)
{
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

// Our own connection to the X server stays open until Qt has made its own: an X server whose last
// client leaves resets itself and refuses connections meanwhile (Xvfb, or `xinit quizrun` with
// nothing else on the display), and Qt aborts when its connection is refused.
xcb_connection_t *g_xConnection = nullptr;

void keepXConnection(xcb_connection_t *c)
{
    if (g_xConnection && g_xConnection != c)
        xcb_disconnect(g_xConnection);
    g_xConnection = c;
}

void releaseXConnection()
{
    if (g_xConnection)
        xcb_disconnect(g_xConnection);
    g_xConnection = nullptr;
}

// A connection to the X server, or nothing. A server whose last client has just left resets and
// refuses connections for a moment: a few tries, 20 ms apart.
xcb_connection_t *connectX(const char *display, int *screen)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        xcb_connection_t *c = xcb_connect(display, screen);
        if (c && !xcb_connection_has_error(c))
            return c;
        if (c)
            xcb_disconnect(c);
        ::usleep(20000);
    }
    return nullptr;
}

// Why no window can be shown, or nothing when a display is there (or another Qt platform is
// chosen): Qt itself aborts without one, after a page of text.
std::optional<std::string> missingDisplay()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platform ? platform : "";
    if (!chosen.empty() && chosen.substr(0, 3) != "xcb" && chosen.substr(0, 7) != "wayland")
        return std::nullopt; // offscreen, vnc, eglfs ...: Qt's own business
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (chosen.substr(0, 3) != "xcb" && wayland && *wayland)
        return std::nullopt;
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return std::string(texts::console::kDisplayNotSet);
    // A local X display (":0", ":1.0", "unix:0") answers on its socket; a remote one is not tried here.
    std::string_view d(display);
    if (d.substr(0, 5) == "unix:")
        d.remove_prefix(4);
    if (d.empty() || d[0] != ':')
        return std::nullopt;
    const std::string number(d.substr(1, d.find('.') == std::string_view::npos ? std::string_view::npos : d.find('.') - 1));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // A whole X handshake, as Qt will do it.
    if (xcb_connection_t *c = connectX(display, nullptr)) {
        keepXConnection(c);
        return std::nullopt;
    }
    return texts::fill(texts::console::kDisplayNotAnswering, {display});
}

// When the X server goes away (a logout at the result form, a crash of the session) Qt prints
// this warning and ends the process with exit(1): the pending result block is written and the
// temporary folder removed first, as on SIGTERM.
QtMessageHandler g_nextMessageHandler = nullptr;

[[noreturn]] void displayLost() noexcept
{
    quizrun::appendPendingNow();
    quizrun::removeRegisteredPaths();
    (void)!::write(STDERR_FILENO, texts::console::kDisplayLost, sizeof texts::console::kDisplayLost - 1);
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(1);
}

void watchDisplayLoss(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("The X11 connection broke")))
        displayLost();
    if (g_nextMessageHandler)
        g_nextMessageHandler(type, context, message);
}

// The X screen's size and the session's Xft.dpi, asked before Qt starts (the scale factor
// must be set before then). Nothing is known when the connection fails.
quizrun::ScreenFacts queryXScreen()
{
    int number = 0;
    xcb_connection_t *c = connectX(nullptr, &number);
    if (!c)
        return {};
    keepXConnection(c);
    return quizrun::screenFactsOf(c, number);
}

// Without a usable XDG_RUNTIME_DIR (unset, not a private folder of this user) Qt makes
// runtime-<user> in $TMPDIR and leaves it there: while Qt starts, the variable names a folder
// inside the program's own temporary folder instead, removed with it. True when it was set.
bool usePrivateRuntimeFolder(const std::string &temp)
{
    const char *current = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (current && *current && ::stat(current, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0777) == 0700)
        return false;
    const std::string runtime = temp + "runtime";
    if (::mkdir(runtime.c_str(), 0700) != 0)
        return false;
    return ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1) == 0;
}

// QUIZRUN_TEST_EVENTS names a file the end-to-end tests read: a line "question N" is appended
// each time a question is on screen and takes keys, so that they wait for it, not for a time.
void announceQuestionsForTests(quizrun::RunController &controller)
{
    const char *path = std::getenv("QUIZRUN_TEST_EVENTS");
    if (!path || !*path)
        return;
    QObject::connect(&controller, &quizrun::RunController::questionWaiting, [file = std::string(path)](int question) {
        if (std::FILE *f = std::fopen(file.c_str(), "a")) {
            std::fprintf(f, "question %d\n", question);
            std::fclose(f);
        }
    });
}

int run(int argc, char **argv)
{
    const bool checkOnly = argc >= 2 && std::string_view(argv[1]) == "--check";
    // --choose: as the menu starts the runner; with a file it is opened, without one the learner
    // chooses it in a window.
    const bool choose = argc >= 2 && std::string_view(argv[1]) == "--choose";
    const int first = checkOnly || choose ? 2 : 1;
    if (argc > first + 1 || (argc == first + 1 && argv[first][0] == '-' && argv[first][1] == '-')) {
        printUsage(argv[0]);
        return 2;
    }
    const bool named = argc == first + 1;
    const bool chooseInWindow = choose && !named;
    std::string packageFile = named ? argv[first] : ownExecutable();
    if (!named && !chooseInWindow) {
        // The runner alone, without a test appended: tell how it is used, before any window.
        const auto view = quizrun::readPackageSettings(packageFile);
        if (!view && view.error().is(quizrun::TrailerError::NoPackage)) {
            say(stderr, texts::console::kNoTestAttached);
            printUsage(argv[0]);
            return 2;
        }
    }
    if (checkOnly)
        return check(packageFile, argc, argv);
    if (const auto why = missingDisplay()) {
        say(stderr, texts::console::kNoDisplay, {*why});
        return 1;
    }

    quizrun::scaleForLargeScreen(queryXScreen);
    g_nextMessageHandler = qInstallMessageHandler(watchDisplayLoss);
    // Should another way out call exit() in the middle of a run, the same is done on the way.
    std::atexit([] {
        quizrun::appendPendingNow();
        quizrun::removeRegisteredPaths();
    });
    // What killed or crashed runs of this user left behind goes first.
    quizrun::removeAbandonedTempFolders(quizrun::temporaryBase());
    auto temp = quizrun::TempFolder::create();
    const char *runtimeWas = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> runtimeBefore =
        runtimeWas ? std::optional<std::string>(runtimeWas) : std::nullopt;
    const bool privateRuntime = temp && usePrivateRuntimeFolder(temp->path());
    quizrun::RunApplication app(argc, argv);
    releaseXConnection();
    // Sound servers find their sockets through the variable: they get it as it was.
    if (privateRuntime) {
        if (runtimeBefore)
            ::setenv("XDG_RUNTIME_DIR", runtimeBefore->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    QApplication::setApplicationName(quizrun::uiText(texts::startup::kApplicationName));
    quizrun::applyClassicLook(app);
    quizrun::showTextsAsPlainText(app);
    quizrun::loadQtRussianTranslations(app);
    quizrun::nameStandardButtonsInRussian(app);
    quizrun::WindowActivator activator;
    app.installEventFilter(&activator);

    if (chooseInWindow) {
        const QString chosen = QFileDialog::getOpenFileName(
            nullptr, quizrun::uiText(texts::startup::kChooseTestCaption), QDir::homePath(),
            quizrun::uiText(texts::startup::kChooseTestFilter));
        if (chosen.isEmpty())
            return 0;
        packageFile = QFile::encodeName(chosen).toStdString();
    }

    quizrun::SplashScreen splash;
    splash.showCentred();

    if (!temp) {
        splash.hide();
        say(stderr, texts::console::kTempFolderFailed, {temp.error().detail});
        QMessageBox::critical(
            nullptr, quizrun::uiText(texts::messages::kErrorCaption),
            quizrun::uiText(texts::messages::kTempFolderFailed).arg(QString::fromStdString(temp.error().detail)));
        return 1;
    }
    auto pkg = quizrun::readPackage(packageFile, temp->path());
    if (!pkg) {
        splash.hide();
        const std::string why = quizrun::packageReadFailureText(pkg.error(), packageFile, temp->path());
        std::fprintf(stderr, "%s\n  (%s)\n", why.c_str(), pkg.error().detail.c_str());
        QMessageBox::critical(nullptr, quizrun::uiText(texts::messages::kErrorCaption), fromLocal(why));
        return 1;
    }
    // Results.txt and Results.jsonl lie beside the package file; the path keeps the bytes given on the
    // command line.
    const std::string resultsPath = quizrun::resultsPathBeside(packageFile);
    {
        quizrun::MainWindow window(pkg->settings, pkg->archiveCopy, resultsPath, temp->path());
        window.controller().setPackageFile(packageFile);
        announceQuestionsForTests(window.controller());
        window.showOnScreen();
        splash.close();
        window.controller().startTesting();
        window.allowClose();
        window.close();
    }
    // Decoders and renders still running were cancelled with their windows; they end before the
    // temporary folder they read and write is removed.
    quizrun::waitForBackgroundTasks(std::chrono::seconds(3));
    ::unlink(pkg->archiveCopy.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any Qt Multimedia object exists: the GStreamer backend, quiet about harmless things.
    quizrun::selectMediaBackend();
    (void)quizrun::processRandom();
    // The temporary folder and the archive copy are removed on SIGINT, SIGTERM, SIGHUP and SIGPIPE.
    quizrun::installCleanupOnSignals();
    // Under a file size limit (ulimit -f) a write past it would end the program at once, with no
    // word and the temporary folder left behind; ignored, it fails with EFBIG instead, which the
    // writer reports (a library that sizes a shared-memory file falls back on its own).
    ::signal(SIGXFSZ, SIG_IGN);

    // Caught here so that the temporary folder and the archive copy are removed on the way out.
    try {
        return run(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "%s\n", quizrun::escapedExceptionLine(std::current_exception()).c_str());
    }
    return 1;
}
