// quizedit [FILE|FOLDER]: the test editor.

#include "editor_texts.h"
#include "editor_window.h"

#include "package/cleanup.h"
#include "present/look.h"
#include "present/russian_ui.h"
#include "present/screen_scale.h"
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
    quizrun::ScreenFacts facts;
    int number = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &number);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return facts;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem && it.data) {
        facts.width = it.data->width_in_pixels;
        facts.height = it.data->height_in_pixels;
        static const char name[] = "RESOURCE_MANAGER";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_NONE) {
            xcb_get_property_reply_t *prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, it.data->root, atom->atom, XCB_ATOM_STRING, 0, 64 * 1024), nullptr);
            if (prop) {
                const auto *value = static_cast<const char *>(xcb_get_property_value(prop));
                const int length = xcb_get_property_value_length(prop);
                if (value && length > 0)
                    facts.xftDpi = quizrun::xftDpiFromResources(std::string(value, static_cast<std::size_t>(length)));
                std::free(prop);
            }
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return facts;
}

// On a large X screen the whole interface is scaled by one factor, as the runner does
// (QUIZRUN_SCALE=off keeps 1).
void scaleForLargeScreen()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platform ? platform : "";
    if (!chosen.empty() && chosen.substr(0, 3) != "xcb")
        return;
    if (chosen.empty() && std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"))
        return;
    quizrun::ScaleSettings settings;
    if (const char *own = std::getenv("QUIZRUN_SCALE"))
        settings.own = own;
    settings.qtScalesAlready = std::getenv("QT_SCALE_FACTOR") || std::getenv("QT_SCREEN_SCALE_FACTORS");
    if (settings.qtScalesAlready && !settings.own)
        return;
    const double factor =
        quizrun::interfaceScale(settings.qtScalesAlready ? quizrun::ScreenFacts{} : queryXScreen(), settings);
    if (factor > 1.0)
        ::setenv("QT_SCALE_FACTOR", std::to_string(factor).c_str(), 1);
}

// share/locale beside the folder of the running program when it holds the catalogue (the build
// tree, an unpacked .deb), else the installed one.
std::string localeDir()
{
    std::error_code error;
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
    if (!std::setlocale(LC_MESSAGES, "ru_RU.UTF-8") && !std::setlocale(LC_MESSAGES, "ru_RU.utf8"))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    ::bindtextdomain("quizpack", localeDir().c_str());
    ::bind_textdomain_codeset("quizpack", "UTF-8");
    ::textdomain("quizpack");
}

} // namespace

int main(int argc, char **argv)
{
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
    scaleForLargeScreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quizedit"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(quizedit::texts::kAppName));
    quizrun::applyClassicLook(app);
    quizrun::loadQtRussianTranslations(app);
    quizrun::nameStandardButtonsInRussian(app);

    quizedit::EditorWindow window;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.setGeometry(area.adjusted(area.width() / 20, area.height() / 20, -area.width() / 20, -area.height() / 20));
    }
    window.show();
    window.activateWindow();
    const bool recovered = window.offerRecovery();
    const QStringList args = QApplication::arguments();
    if (!recovered && args.size() > 1)
        window.openPath(args.at(1));
    return app.exec();
}
