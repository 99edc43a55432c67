// The interface's scale factor chosen from the screen, the session and the environment.

#include "present/screen_scale.h"

#include <gtest/gtest.h>

using namespace quizrun;

// Each row gives interfaceScale a screen and the scale settings and expects one factor; a new case
// is one more row in the table, and c.what names the row that fails.
TEST(ScreenScale, FactorForScreenAndSession)
{
    struct Case
    {
        const char *what;
        // Width, height and the session's Xft.dpi, with 0 where no dpi is set.
        ScreenFacts screen;
        // An optional QUIZRUN_SCALE text and whether Qt scales already; the empty braces mean
        // neither.
        ScaleSettings settings;
        double factor;
    };
    // The rows pin the factor's points, up to the cap of 4.0. Xft.dpi 96 leaves the screen rule
    // alone, but 144 or Qt's own scaling gives 1.0. An explicit QUIZRUN_SCALE overrides the screen
    // and is capped too, while text that does not parse counts as unset.
    const Case cases[] = {
        {"800 x 600", {800, 600, 0}, {}, 1.0},
        {"1024 x 768 (the designed size)", {1024, 768, 0}, {}, 1.0},
        {"1366 x 768", {1366, 768, 0}, {}, 1.0},
        {"1600 x 900", {1600, 900, 0}, {}, 1.25},
        {"1920 x 1080", {1920, 1080, 0}, {}, 1.5},
        {"1920 x 1200", {1920, 1200, 0}, {}, 1.5},
        {"2560 x 1440", {2560, 1440, 0}, {}, 2.0},
        {"3840 x 2160", {3840, 2160, 0}, {}, 3.0},
        {"7680 x 4320 is capped", {7680, 4320, 0}, {}, 4.0},
        {"portrait 1080 x 1920: the width decides", {1080, 1920, 0}, {}, 1.0},
        {"two screens side by side: the height decides", {3840, 1080, 0}, {}, 1.5},
        {"Xft.dpi 96 does not scale", {1920, 1080, 96}, {}, 1.5},
        {"the session scales (Xft.dpi 144)", {1920, 1080, 144}, {}, 1.0},
        {"Qt scales already", {1920, 1080, 0}, {std::nullopt, true}, 1.0},
        {"screen unknown", {0, 0, 0}, {}, 1.0},
        {"QUIZRUN_SCALE=off", {1920, 1080, 0}, {std::string("off"), false}, 1.0},
        {"QUIZRUN_SCALE=0", {1920, 1080, 0}, {std::string("0"), false}, 1.0},
        {"QUIZRUN_SCALE=1.75 wins over the screen", {1024, 768, 0}, {std::string("1.75"), false}, 1.75},
        {"QUIZRUN_SCALE=9 is capped", {1024, 768, 0}, {std::string("9"), false}, 4.0},
        {"QUIZRUN_SCALE unreadable: as if unset", {1920, 1080, 0}, {std::string("big"), false}, 1.5},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(interfaceScale(c.screen, c.settings), c.factor) << c.what;
}

TEST(ScreenScale, XftDpiFromResources)
{
    // The dpi is found among other resource lines, one per line, with a tab after the colon.
    EXPECT_EQ(xftDpiFromResources("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), 144);
    // A fractional value is cut to its whole part, so 120.4 gives 120.
    EXPECT_EQ(xftDpiFromResources("Xft.dpi: 120.4"), 120);
    // With no Xft.dpi line, or a value that is not a number, the result is 0, which the scale rule
    // treats as no dpi.
    EXPECT_EQ(xftDpiFromResources("Xcursor.size:\t24\n"), 0);
    EXPECT_EQ(xftDpiFromResources("Xft.dpi:\tlarge\n"), 0);
    EXPECT_EQ(xftDpiFromResources("*Xft.dpi:\t144\n"), 0); // a pattern, not the resource itself
    EXPECT_EQ(xftDpiFromResources(""), 0);
}
