#pragma once
// What the programs ask of the X server before Qt starts: the screen's size and the session's
// Xft.dpi, and from them the one scale factor of the interface (QT_SCALE_FACTOR).

#include "present/screen_scale.h"

#include <functional>

struct xcb_connection_t;

namespace quizrun {

// The size of screen number `screen` of an open connection and the Xft.dpi in its root window's
// resources; nothing is known of a screen the connection does not have.
ScreenFacts screenFactsOf(xcb_connection_t *connection, int screen);

// On a large X screen sets QT_SCALE_FACTOR to the factor interfaceScale() gives (QUIZRUN_SCALE=off
// keeps 1). Under another platform, under Wayland (the compositor scales) or when Qt's own
// variables scale already, nothing is set; `query` is asked for the screen only when needed.
void scaleForLargeScreen(const std::function<ScreenFacts()> &query);

} // namespace quizrun
