// quizrun: start-up and exit of the test runner.
//
// Order: seed the random generator, read the package block of the program's own file (or of
// the package file named on the command line) into the settings while the splash is shown, start
// copying the archive into the private temporary folder on a worker, show the main window and run
// the tests until the learner leaves (the first run waits for the copy), then remove the copy and
// the folder (also on SIGINT, SIGTERM, SIGHUP).

#include "archive_copy.h"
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
#include "kiosk_guard.h"
#include "leave_password.h"
#include "login_dialog.h"
#include "package/password_hash.h"
#include "package/policy.h"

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
#include <iostream>
#include <memory>
#include <termios.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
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
    say(stderr, texts::console::kUsageKiosk);
    say(stderr, texts::console::kUsageHashPassword);
}

// One line of the terminal (or stdin), without its line end; on a terminal it is not echoed.
std::optional<std::string> readSecretLine(bool terminal, std::string_view prompt)
{
    struct termios saved{};
    bool quieted = false;
    if (terminal) {
        std::fputs(std::string(prompt).c_str(), stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            quieted = true;
            struct termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (quieted)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (terminal)
        std::fputs("\n", stderr);
    if (!got)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// --hash-password: the teacher's password (asked twice on a terminal, else the first line of
// stdin) as the line of quizrun.conf that keeps its salted hash.
int hashPasswordCommand()
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    const auto password = readSecretLine(terminal, texts::console::kPasswordPrompt);
    if (terminal && password) {
        const auto again = readSecretLine(true, texts::console::kPasswordRepeat);
        if (!again || *again != *password) {
            say(stderr, texts::console::kPasswordMismatch);
            return 1;
        }
    }
    if (!password || password->empty() || password->find('\0') != std::string::npos) {
        say(stderr, texts::console::kPasswordUnusable);
        return 1;
    }
    const auto hash = quizrun::hashPassword(*password);
    if (!hash) {
        say(stderr, texts::console::kPasswordHashFailed);
        return 1;
    }
    std::printf("kiosk_password = %s\n", hash->c_str());
    return 0;
}

// The machine's policy; what it ignored is told on stderr.
quizrun::Policy readMachinePolicy()
{
    const std::string path = quizrun::policyPath();
    quizrun::Policy policy = quizrun::readPolicy(path);
    for (const std::string &note : policy.notes) {
        if (note.compare(0, path.size(), path) == 0)
            std::fprintf(stderr, "quizrun: %s\n", note.c_str());
        else
            say(stderr, texts::console::kPolicyNote, {path, note});
    }
    return policy;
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
    say(stdout, texts::console::kCheckTest,
        {forTerminal(test.testName()), std::to_string(test.count()), lastText,
         texts::plural(test.count(), texts::kQuestions)});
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

// True when a Wayland compositor accepts a connection on its socket at path.
bool waylandAnswers(const std::string &path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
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
    // Wayland alone (no fallback after ";"): its compositor must answer, or Qt aborts.
    if (chosen.substr(0, 7) == "wayland" && chosen.find(';') == std::string_view::npos) {
        const std::string socketName = wayland && *wayland ? wayland : "wayland-0";
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string path =
            socketName[0] == '/' ? socketName : std::string(runtime ? runtime : "") + "/" + socketName;
        if (waylandAnswers(path))
            return std::nullopt;
        return texts::fill(texts::console::kWaylandNotAnswering, {path});
    }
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
    bool checkOnly = false;
    // --choose: as the menu starts the runner; with a file it is opened, without one the learner
    // chooses it in a window.
    bool choose = false;
    // --kiosk: the exam mode (also "kiosk = true" in the policy file).
    bool kiosk = false;
    bool hashPassword = false;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--check") {
            checkOnly = true;
        } else if (arg == "--choose") {
            choose = true;
        } else if (arg == "--kiosk") {
            kiosk = true;
        } else if (arg == "--hash-password") {
            hashPassword = true;
        } else if (arg.substr(0, 2) == "--" || file) {
            printUsage(argv[0]);
            return 2;
        } else {
            file = argv[i];
        }
    }
    if (hashPassword) {
        if (argc != 2) {
            printUsage(argv[0]);
            return 2;
        }
        return hashPasswordCommand();
    }
    if (checkOnly && choose) {
        printUsage(argv[0]);
        return 2;
    }
    const bool named = file != nullptr;
    // --choose with a folder: the learner chooses the test in that folder (the exam session).
    struct stat folderStat{};
    const bool namedFolder = named && ::stat(file, &folderStat) == 0 && S_ISDIR(folderStat.st_mode);
    const bool chooseInWindow = choose && (!named || namedFolder);
    const QString chooseFrom = namedFolder ? fromLocal(file) : QString();
    std::string packageFile = named ? std::string(file) : ownExecutable();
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
    const quizrun::Policy policy = readMachinePolicy();
    kiosk = kiosk || policy.kiosk;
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
            nullptr, quizrun::uiText(texts::startup::kChooseTestCaption),
            chooseFrom.isEmpty() ? QDir::homePath() : chooseFrom,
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
    // The settings now; the archive is copied while the first forms are shown and opened when
    // the run starts (a copy that fails is told then, as it would be here).
    auto pkg = quizrun::readPackageSettings(packageFile);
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
    int status = 0;
    {
        quizrun::ArchiveCopy archive(packageFile, temp->path());
        quizrun::MainWindow window(pkg->settings, std::string(), resultsPath, temp->path());
        window.controller().setPackageFile(packageFile);
        window.controller().setArchiveWait([&](std::function<void(std::optional<std::string>)> ready) {
            archive.waitFor(&window, [&, ready = std::move(ready)](std::optional<std::string> path) {
                if (!path)
                    status = 1;
                ready(std::move(path));
            });
        });
        std::unique_ptr<quizrun::KioskGuard> guard;
        if (kiosk) {
            window.setKiosk(true);
            if (!policy.kioskPassword.empty())
                window.controller().setLeaveGuard(
                    quizrun::teacherPasswordGuard(policy.kioskPassword, quizrun::policyPath()));
            guard = std::make_unique<quizrun::KioskGuard>(window);
            quizrun::LoginDialog &login = window.controller().loginDialog();
            QObject::connect(guard.get(), &quizrun::KioskGuard::stateChanged, &login,
                             [&login, g = guard.get()] { login.setNote(g->note()); });
        }
        window.controller().setPolicy(policy);
        announceQuestionsForTests(window.controller());
        window.showOnScreen();
        splash.close();
        if (guard)
            guard->start();
        window.controller().startTesting();
        guard.reset();
        window.allowClose();
        window.close();
        if (archive.isDone() && archive.result())
            ::unlink(archive.result()->archiveCopy.c_str());
    }
    // Decoders and renders still running were cancelled with their windows; they end before the
    // temporary folder they read and write is removed.
    quizrun::waitForBackgroundTasks(std::chrono::seconds(3));
    return status;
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
