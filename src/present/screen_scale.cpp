/*
 * Chooses the interface's scale factor. A factor the user set wins when it is readable; otherwise
 * the screen size, measured against a 1280x720 logical area, gives a factor in whole quarters from
 * 1 to 4, unless Qt already scales or the Xft DPI is above 96. xftDpiFromResources reads that DPI
 * out of X resource text, or gives 0.
 */
#include "present/screen_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace quizrun {

namespace {

constexpr int kLogicalWidth = 1280;
constexpr int kLogicalHeight = 720;
constexpr double kMaxScale = 4.0;

// "off" and "no" mean 1; a number at or below 1 gives 1 and one above 4 gives 4, so "2.5" gives
// 2.5 and "8" gives 4, while "1.5x" is unreadable because of its trailing character.
std::optional<double> ownFactor(const std::string &value)
{
    if (value == "off" || value == "no")
        return 1.0;
    char *end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !std::isfinite(v))
        return std::nullopt; // unreadable: as if not set
    if (v <= 1.0)
        return 1.0;
    return std::min(v, kMaxScale);
}

} // namespace

double interfaceScale(const ScreenFacts &screen, const ScaleSettings &settings)
{
    if (settings.own)
        if (const auto factor = ownFactor(*settings.own))
            return *factor;
    // A screen of unknown size falls back to 1.0, and so do Qt's own scaling and an Xft DPI above
    // 96.
    if (settings.qtScalesAlready || screen.xftDpi > 96 || screen.width <= 0 || screen.height <= 0)
        return 1.0;
    // Integer quarters: 4 * size / logical size, rounded down.
    const int quarters = std::min(4 * screen.width / kLogicalWidth, 4 * screen.height / kLogicalHeight);
    // For example, 1920x1080 gives min(6, 6) quarters, so 1.5; 2560x1440 gives 2.0; 1366x768 gives
    // min(4, 4), so 1.0.
    return std::clamp(quarters / 4.0, 1.0, kMaxScale);
}

int xftDpiFromResources(const std::string &resources)
{
    std::istringstream in(resources);
    std::string line;
    while (std::getline(in, line)) {
        static const std::string key = "Xft.dpi:";
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const char *p = line.c_str() + key.size();
        char *end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod skips the spaces after the key, so "Xft.dpi:\t144" gives 144; 96.5 rounds to 97.
        // The first line with a usable value wins, and lines with values out of range are passed
        // over.
        if (end != p && std::isfinite(v) && v > 0 && v < 10000)
            return static_cast<int>(std::lround(v));
    }
    return 0;
}

} // namespace quizrun
