// quizedit [FILE|FOLDER]: the test editor.

#include "editor_texts.h"
#include "editor_window.h"

#include "package/cleanup.h"
#include "present/look.h"
#include "present/russian_ui.h"
#include "present/screen_scale.h"
#include "present/x_screen.h"
#include "present/shown_text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <libintl.h>
#include <string>
#include <string_view>

namespace {

// The X screen's size and the session's Xft.dpi, asked before Qt starts.
quizrun::ScreenFacts queryXScreen()
{
    int number = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &number);
    // When xcb_connect hands back a connection in an error state, it is still disconnected, and
    // default-constructed facts are returned instead of facts read from the screen.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return {};
    }
    const quizrun::ScreenFacts facts = quizrun::screenFactsOf(c, number);
    xcb_disconnect(c);
    return facts;
}

// share/locale beside the folder of the running program when it holds the catalogue (the build
// tree, an unpacked .deb), else the installed one.
std::string localeDir()
{
    std::error_code error;
    // The program's own path comes from /proc/self/exe, so for /opt/q/bin/quizedit the candidate
    // is /opt/q/share/locale; a failed read, or a failed file check reusing the same error code,
    // falls back to the built-in folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path dir = self.parent_path().parent_path() / "share" / "locale";
        if (std::filesystem::is_regular_file(dir / "ru" / "LC_MESSAGES" / "quizpack.mo", error))
            return dir.string();
    }
    return QUIZEDIT_LOCALEDIR;
}

// The messages of the package tools it uses are read in Russian, whatever the session's language.
void russianToolMessages()
{
    ::setenv("LANGUAGE", "ru", 1);
    // Both common spellings of the Russian UTF-8 locale are tried, and C.UTF-8 is the last
    // fallback.
    if (!std::setlocale(LC_MESSAGES, "ru_RU.UTF-8") && !std::setlocale(LC_MESSAGES, "ru_RU.utf8"))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    // Numbers are kept in the C locale, so decimals use a point rather than a comma.
    std::setlocale(LC_NUMERIC, "C");
    ::bindtextdomain("quizpack", localeDir().c_str());
    ::bind_textdomain_codeset("quizpack", "UTF-8");
    ::textdomain("quizpack");
}

} // namespace

int main(int argc, char **argv)
{
    // Help and version are answered before any signal handling, X connection or Qt setup, and any
    // argument position counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s\n", quizedit::texts::kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quizedit %s\n", QUIZRUN_VERSION);
            return 0;
        }
    }
    quizrun::installCleanupOnSignals();
    russianToolMessages();
    // Screen scaling runs before QApplication is built and gets queryXScreen itself, not its
    // result.
    quizrun::scaleForLargeScreen(queryXScreen);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quizedit"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(quizedit::texts::kAppName));
    quizrun::applyClassicLook(app);
    quizrun::loadQtRussianTranslations(app);
    quizrun::nameStandardButtonsInRussian(app);

    quizedit::EditorWindow window;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window is inset by a twentieth of the free area on each side: 1920×1040 gives
        // margins of 96 and 52 and a 1728×936 window.
        window.setGeometry(area.adjusted(area.width() / 20, area.height() / 20, -area.width() / 20, -area.height() / 20));
    }
    window.show();
    window.activateWindow();
    // A taken recovery wins over the command line; otherwise only the first argument is opened,
    // and a failure is shown in a message box.
    const bool recovered = window.offerRecovery();
    const QStringList args = QApplication::arguments();
    if (!recovered && args.size() > 1)
        window.openPath(args.at(1));
    return app.exec();
}
