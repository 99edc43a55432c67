/*
 * Computes where pictures, videos and documents go inside bevelled panels, in whole pixels. Each
 * fitter keeps the natural size, stretches to the room inside a 2-pixel border, or scales into
 * that room keeping the aspect ratio. The limiting side is chosen by an exact cross-multiplied
 * comparison, and the scaled size comes from a truncating 64-bit multiply-divide. The viewer
 * layout also yields scroll bar pages and positions on a 0–100 range, and scrolledOffset turns a
 * bar position back into an image offset.
 */
#include "present/media_geometry.h"

#include "package/grading.h"

#include <algorithm>
#include <cstdint>

namespace quizrun {

namespace {

using i64 = std::int64_t;

int nearest(long double x)
{
    return static_cast<int>(roundHalfEven(x));
}

// a * b div c, truncating toward zero, in 64 bits; c is never 0 here.
int mulDiv(i64 a, i64 b, i64 c)
{
    return static_cast<int>(a * b / c);
}

// a / b >= c / d for positive b and d, by cross-multiplication.
bool ratioAtLeast(i64 a, i64 b, i64 c, i64 d)
{
    return a * d >= c * b;
}

// nearest(num / den) with halves to even, exact in integers; den > 0.
i64 nearestRatio(i64 num, i64 den)
{
    i64 q = num / den;
    i64 r = num % den;
    if (r < 0) {
        --q;
        r += den;
    }
    const i64 twice = 2 * r;
    if (twice > den || (twice == den && (q % 2 != 0)))
        ++q;
    return q;
}

// The page size and position of one scroll bar over an image extent (range 0..100).
void barFor(int available, int imageOffset, int imageExtent, int &page, int &position)
{
    constexpr int range = 100;
    // A zero or negative extent leaves page and position as they were.
    if (imageExtent <= 0)
        return;
    const long double extent = imageExtent;
    // Available 396 over extent 792 gives page 50; an image left edge at -198 gives position 25.
    page = std::min(nearest(static_cast<long double>(available) / extent * range), range);
    position = -nearest(static_cast<long double>(imageOffset) / extent * range);
}

} // namespace

std::optional<Box> fitMediaDisplay(int mode, int panelWidth, int panelHeight, int videoWidth, int videoHeight)
{
    // a and d are the room inside a 2-pixel bevel on each side; b and c are the video size.
    const int a = panelWidth - 4;
    const int d = panelHeight - 4;
    const int b = videoWidth;
    const int c = videoHeight;
    // A panel narrower than 4 would give negative sizes: it is refused like a lower one.
    if (a <= 0 || d <= 0 || b <= 0 || c <= 0)
        return std::nullopt;
    switch (mode) {
    case 0:
        return Box{(panelWidth - b) / 2 + 2, (panelHeight - c) / 2 + 2, b, c};
    case 1:
        return Box{2, 2, a, d};
    case 2:
        // The box is height-limited when c/d >= b/a. For a 400×300 room and a 640×360 video,
        // 360·400 < 640·300, so width limits: height = 400·360/640 = 225 and top = (300 − 225)/2 =
        // 37.
        if (ratioAtLeast(c, d, b, a)) {
            const int width = mulDiv(d, b, c);
            return Box{(a - width) / 2, 2, width, d};
        } else {
            const int height = mulDiv(a, c, b);
            return Box{2, (d - height) / 2, a, height};
        }
    default:
        return std::nullopt;
    }
}

ViewerPictureLayout viewerPictureLayout(int fitMode, int viewWidth, int viewHeight, int pictureWidth, int pictureHeight)
{
    ViewerPictureLayout out;
    const int aw = viewWidth - 4;
    const int ah = viewHeight - 4;
    const int pw = pictureWidth;
    const int ph = pictureHeight;
    if (aw <= 0 || ah <= 0 || pw <= 0 || ph <= 0)
        return out;
    // visible is set before the mode is checked, so an unknown mode returns visible but not
    // placed.
    out.visible = true;
    Box &img = out.image;
    switch (fitMode) {
    case 0:
        img = Box{(viewWidth - pw) / 2, (viewHeight - ph) / 2, pw, ph};
        break;
    case 1:
        img = Box{2, 2, aw, ah};
        break;
    case 2:
        if (ratioAtLeast(ph, ah, pw, aw)) {
            img.top = 2;
            img.height = ah;
            img.width = mulDiv(pw, ah, ph);
            img.left = (aw - img.width) / 2;
        } else {
            img.left = 2;
            img.width = aw;
            img.height = mulDiv(ph, aw, pw);
            img.top = (ah - img.height) / 2;
        }
        break;
    default:
        return out;
    }
    out.placed = true;
    // Bars appear only when the image exceeds the whole view, but page sizes are measured against
    // the inner room.
    out.horizontalBar = img.width > viewWidth;
    out.verticalBar = img.height > viewHeight;
    barFor(aw, img.left, img.width, out.horizontalPage, out.horizontalPosition);
    barFor(ah, img.top, img.height, out.verticalPage, out.verticalPosition);
    return out;
}

int scrolledOffset(int position, int imageExtent)
{
    // Inverts barFor's position: 25 on a 792-pixel extent gives offset -198.
    return -nearest(static_cast<long double>(position) / 100 * imageExtent);
}

std::optional<Box> viewerDocumentBox(int viewWidth, int viewHeight, int designedWidth, int designedHeight)
{
    const int aw = viewWidth - 4;
    const int ah = viewHeight - 4;
    const int w = designedWidth;
    const int h = designedHeight;
    if (aw <= 0 || ah <= 0 || w <= 0 || h <= 0)
        return std::nullopt;
    if (ratioAtLeast(h, ah, w, aw)) {
        const int width = mulDiv(ah, w, h);
        return Box{(aw - width) / 2, 2, width, ah};
    }
    const int height = mulDiv(aw, h, w);
    return Box{2, (ah - height) / 2, aw, height};
}

std::optional<PopupPicture> popupPictureBox(int panelWidth, int panelHeight, int pictureWidth, int pictureHeight)
{
    const int aw = panelWidth - 4;
    const int ah = panelHeight - 4;
    const int pw = pictureWidth;
    const int ph = pictureHeight;
    if (pw <= 0 || ph <= 0)
        return std::nullopt;
    // A picture that fits inside the bevel is centred at its own size and not stretched. This is
    // checked before the room itself, so only a larger picture needs a positive room.
    if (pw <= aw && ph <= ah)
        return PopupPicture{Box{(panelWidth - pw) / 2, (panelHeight - ph) / 2, pw, ph}, false};
    // A panel with no room left inside its bevel shows nothing rather than dividing by 0.
    if (aw <= 0 || ah <= 0)
        return std::nullopt;
    const long double rw = static_cast<long double>(pw) / aw;
    const long double rh = static_cast<long double>(ph) / ah;
    PopupPicture out;
    out.stretched = true;
    // Scales by the larger overflow ratio. A 400×100 picture in a 200×100 room gives rw 2 and rh
    // 1, so width 200, height 50, and top (104 − 50 − 4)/2 = 25 in a 104-high panel.
    if (rw > rh) {
        out.box.left = 2;
        out.box.width = aw;
        out.box.height = mulDiv(ph, aw, pw);
        out.box.top = (panelHeight - out.box.height - 4) / 2;
    } else {
        out.box.top = 2;
        out.box.height = ah;
        out.box.width = mulDiv(pw, ah, ph);
        out.box.left = (panelWidth - out.box.width - 4) / 2;
    }
    return out;
}

Box popupDocumentBox(int panelWidth, int panelHeight, int designedWidth, int designedHeight)
{
    // A document without a designed size is fitted as 200×100.
    const int dw = designedWidth <= 0 ? 200 : designedWidth;
    const int dh = designedHeight <= 0 ? 100 : designedHeight;
    const int pw = panelWidth;
    const int ph = panelHeight;
    // A panel without area has nothing to fit into: the document gets an empty box there.
    if (pw <= 0 || ph <= 0)
        return Box{2, 2, 0, 0};
    const long double byHeight = static_cast<long double>(dh) / ph;
    const long double byWidth = static_cast<long double>(dw) / pw;
    // The ratios here use the whole panel, not the inner room. The width rounds halves to even,
    // while the height truncates.
    if (byHeight >= byWidth) {
        const int width = nearest(static_cast<long double>(dw) * ph / dh);
        return Box{(pw - width) / 2, 2, width, ph - 4};
    }
    const int height = mulDiv(dh, pw, dw);
    return Box{2, (ph - height) / 2, pw - 4, height};
}

std::optional<Box> questionDocumentBox(int panelWidth, int margin, int availableHeight, int designedWidth,
                                       int designedHeight)
{
    // The margin is taken off both sides, and the box's top is always the margin.
    const int aw = panelWidth - 2 * margin;
    const int ah = availableHeight;
    const int w = designedWidth;
    const int h = designedHeight;
    if (aw <= 0 || ah <= 0 || w <= 0 || h <= 0)
        return std::nullopt;
    if (ratioAtLeast(h, ah, w, aw)) {
        const int width = mulDiv(w, ah, h);
        return Box{(panelWidth - width) / 2, margin, width, ah};
    }
    return Box{margin, margin, aw, mulDiv(h, aw, w)};
}

Box attachWindowBox(const AttachWindowInput &in)
{
    // Half the main width, rounding halves to even: 801 → 400.5 → 400.
    const int cx = static_cast<int>(nearestRatio(static_cast<i64>(in.mainWidth) * 50, 100));
    const int p = in.naturalWidth;
    const int q = in.naturalHeight;
    const int s = in.barsHeight;
    Box box;
    box.left = 0;
    box.top = in.panelTop + in.panelHeight + 10;
    if (in.fixedSize) {
        box.width = p;
        box.height = q + s;
        return box;
    }
    // Without a natural size the window is cx wide and three quarters as high, plus the bars.
    if (p <= 0 || q <= 0 || cx <= 0) {
        box.width = std::max(cx, 0);
        box.height = s + static_cast<int>(nearestRatio(static_cast<i64>(box.width) * 3, 4));
        return box;
    }
    // For a main window 600 high, a panel at 100 with height 200, a group of 60 and bars of 20,
    // this leaves 200. A 640×480 natural size with cx 400 is height-limited (480·400 ≥ 640·200),
    // so width = 200·640/480 → 267 and height = 220.
    const i64 available =
        static_cast<i64>(in.mainHeight) - (static_cast<i64>(in.panelTop) + in.panelHeight + in.groupHeight + s + 20);
    // No height left below the question: the content gets the width cx (the window may be
    // resized) rather than a width from a zero or negative height.
    if (available > 0 && ratioAtLeast(q, available, p, cx)) {
        box.width = static_cast<int>(nearestRatio(available * p, q));
        box.height = static_cast<int>(available) + s;
    } else {
        box.width = cx;
        box.height = static_cast<int>(nearestRatio(static_cast<i64>(q) * cx, p)) + s;
    }
    return box;
}

} // namespace quizrun
