/*
 * Lays out answer rows, stacks them into a list and converts between pixel offsets and 0–100
 * scroll positions. rowGeometry places the label and any media in one row, asking the caller's
 * measure function for the label height. stackRows turns those row heights into tops and a content
 * height. The scroll functions map that content height and a viewport onto the bar's page size and
 * positions.
 */
#include "row_geometry.h"

#include "package/grading.h"

#include <algorithm>

namespace quizrun {

int nearestShare(int value, int percent)
{
    // Long double keeps the product exact before rounding; e.g. nearestShare(5, 50) is 2.5, which
    // rounds to 2.
    return static_cast<int>(roundHalfEven(static_cast<long double>(value) * percent / 100));
}

RowGeometry rowGeometry(const RowGeometryInput &in, const std::function<int(int)> &labelHeight)
{
    const int w = in.width;
    RowGeometry g;
    auto fixLabel = [&](int left) {
        g.label.left = left;
        g.label.top = 10;
        // The width never drops below 1, so the measure function always gets a positive width.
        g.label.width = std::max(w - left - 10, 1);
        g.label.height = labelHeight(g.label.width);
    };
    switch (in.media) {
    case RowMedia::None:
        fixLabel(10);
        g.height = std::max(g.label.height, 20) + 20;
        break;
    case RowMedia::Picture: {
        // Clamped to 1 so the height division below cannot divide by zero.
        const int natural = std::max(in.naturalWidth, 1);
        g.media.top = 10;
        if (in.textEmpty || in.replaceText) {
            g.media.width = std::min(w * 60 / 100 - 20, in.naturalWidth);
            g.media.left = (w - g.media.width) / 2;
        } else {
            g.media.left = 10;
            g.media.width = std::min(w * 50 / 100 - 20, in.naturalWidth);
        }
        g.media.width = std::max(g.media.width, 0);
        // The height keeps the picture's proportions; e.g. width 500 with a 400x300 picture beside
        // text gives 230x172.
        g.media.height = in.naturalHeight * g.media.width / natural;
        g.mediaVisible = true;
        fixLabel(g.media.width + 20);
        g.height = std::max({g.label.height, 20, g.media.height}) + 20;
        break;
    }
    case RowMedia::SoundButtons:
        g.media = {10, 10, 50, 24};
        g.second = {70, 10, 50, 24};
        g.mediaVisible = true;
        fixLabel(130);
        g.height = std::max({g.label.height, 20, 24}) + 20;
        break;
    case RowMedia::Document: {
        const int dw = in.documentWidth == 0 ? 200 : in.documentWidth;
        const int dh = in.documentHeight == 0 ? 100 : in.documentHeight;
        fixLabel(nearestShare(w, 50));
        const bool labelShown = !in.replaceText;
        const int cw = (!in.textEmpty && !in.replaceText) ? nearestShare(w, 50) - 20 : w * 60 / 100 - 20;
        // The sizes are multiplied as long long so the product cannot overflow. After the defaults
        // above, dw and dh are never 0, so this is false only when cw is 0.
        g.mediaVisible = static_cast<long long>(cw) * dw * dh != 0;
        g.media.left = labelShown ? 10 : (w - cw) / 2;
        g.media.width = cw;
        g.media.height = dh * cw / dw;
        // Centres the document against the label's height, but never above the 10-pixel margin.
        g.media.top = std::max(0, (g.label.height - g.media.height) / 2) + 10;
        g.height = std::max({g.label.height, 20, g.media.height}) + 20;
        break;
    }
    }
    return g;
}

int stackRows(const int *heights, int count, int *tops)
{
    int total = 0;
    int y = 10;
    for (int p = 0; p < count; ++p) {
        total += heights[p];
        if (p + 1 < count)
            total += 10;
        tops[p] = y;
        y += heights[p] + 10;
    }
    if (count > 0)
        total += 20;
    return total;
}

int scrollPageSize(int viewport, int content)
{
    if (content <= 0)
        return 100;
    // Truncates and caps the result; e.g. a 300-pixel viewport over 1200 pixels gives 25, and
    // content smaller than the viewport gives 100.
    return static_cast<int>(std::min<long long>(100LL * viewport / content, 100));
}

int scrollPositionForTop(int top, int content)
{
    if (content <= 0)
        return 0;
    // the largest position whose offset is not below top
    int position = static_cast<int>(100LL * top / content);
    while (position > 0 && nearestShare(content, position) > top)
        --position;
    while (position < 100 && nearestShare(content, position + 1) <= top)
        ++position;
    return std::clamp(position, 0, 100);
}

int scrollPositionForBottom(int bottom, int viewport, int content)
{
    if (content <= 0)
        return 0;
    const int needed = bottom - viewport; // the offset must be at least this
    if (needed <= 0)
        return 0;
    int position = static_cast<int>(100LL * needed / content);
    // Finds the smallest position whose offset reaches needed, capped at 100; e.g. bottom 900,
    // viewport 300 and content 1000 give 60.
    while (position < 100 && nearestShare(content, position) < needed)
        ++position;
    while (position > 0 && nearestShare(content, position - 1) >= needed)
        --position;
    return position;
}

} // namespace quizrun
