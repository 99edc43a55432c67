/*
 * Reads one X screen's pixel size and its Xft DPI resource through XCB. On X11 sessions it sets
 * QT_SCALE_FACTOR from interfaceScale, unless Qt scaling is already set in the environment and no
 * own setting asks for it.
 */
#include "present/x_screen.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace quizrun {

ScreenFacts screenFactsOf(xcb_connection_t *c, int number)
{
    ScreenFacts facts;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // A screen number past the last leaves the default facts.
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem || !it.data)
        return facts;
    facts.width = it.data->width_in_pixels;
    facts.height = it.data->height_in_pixels;
    static const char name[] = "RESOURCE_MANAGER";
    // The atom is only looked up and never created. Without it the DPI stays unset.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (atom && atom->atom != XCB_NONE) {
        xcb_get_property_reply_t *prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, it.data->root, atom->atom, XCB_ATOM_STRING, 0, 64 * 1024), nullptr);
        if (prop) {
            const auto *value = static_cast<const char *>(xcb_get_property_value(prop));
            const int length = xcb_get_property_value_length(prop);
            if (value && length > 0)
                facts.xftDpi = xftDpiFromResources(std::string(value, static_cast<std::size_t>(length)));
            // XCB replies are malloc-allocated and released with free.
            std::free(prop);
        }
    }
    std::free(atom);
    return facts;
}

void scaleForLargeScreen(const std::function<ScreenFacts()> &query)
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platform ? platform : "";
    // Any platform other than one starting with "xcb" is left alone.
    if (!chosen.empty() && chosen.substr(0, 3) != "xcb")
        return;
    if (chosen.empty() && std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"))
        return; // the compositor scales
    ScaleSettings settings;
    if (const char *own = std::getenv("QUIZRUN_SCALE"))
        settings.own = own;
    settings.qtScalesAlready = std::getenv("QT_SCALE_FACTOR") || std::getenv("QT_SCREEN_SCALE_FACTORS");
    // When Qt scaling variables are already set, only QUIZRUN_SCALE lets this go on, and then the
    // screen query is skipped.
    if (settings.qtScalesAlready && !settings.own)
        return;
    const double factor = interfaceScale(settings.qtScalesAlready ? ScreenFacts{} : query(), settings);
    // Only factors above 1 are written, overwriting any existing value.
    if (factor > 1.0)
        ::setenv("QT_SCALE_FACTOR", std::to_string(factor).c_str(), 1);
}

} // namespace quizrun
