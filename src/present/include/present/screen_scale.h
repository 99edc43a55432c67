#pragma once
// One factor for the whole interface on a large screen: the forms were drawn for 1024 x 768,
// and at 1920 x 1080 their 8 pt text and small dialogs would sit in a black sea. Qt-free.

#include <optional>
#include <string>

namespace quizrun {

struct ScreenFacts
{
    int width = 0;  // of the X screen, in pixels
    int height = 0;
    int xftDpi = 0; // the session's Xft.dpi; 0 when it sets none
};

// The environment that decides, read by the caller.
struct ScaleSettings
{
    std::optional<std::string> own;            // QUIZRUN_SCALE: "off" or "0" or "1" turn scaling off,
                                               // a number from 1 to 4 is the factor itself
    bool qtScalesAlready = false;              // QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS is set
};

// The factor: the largest quarter step (1, 1.25, 1.5, ...) at which the screen still holds a
// logical 1280 x 720, never below 1 (so 1366 x 768 and smaller screens keep 1, 1920 x 1080
// gets 1.5, 2560 x 1440 gets 2). 1 when the session already scales (Xft.dpi above 96, or Qt's
// own variables), when the screen is unknown, or when QUIZRUN_SCALE turns it off.
double interfaceScale(const ScreenFacts &screen, const ScaleSettings &settings);

// The Xft.dpi value in an X resource string ("Xft.dpi:\t120\n..."); 0 when it is not there.
int xftDpiFromResources(const std::string &resources);

} // namespace quizrun
