// Where videos, pictures and documents go inside their views, as tables of cases worked out by
// hand; every function is also fed sizes of 0 and views too small to hold anything.
#include "present/media_geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace quizrun {
void PrintTo(const Box &b, std::ostream *os)
{
    *os << "{" << b.left << ", " << b.top << ", " << b.width << "x" << b.height << "}";
}
} // namespace quizrun

namespace {

using quizrun::Box;
using Opt = std::optional<Box>;

TEST(MediaGeometry, FitMediaDisplay)
{
    struct Case
    {
        int mode, w, h, b, c;
        Opt want;
    };
    const Case cases[] = {
        // mode 2, the height limits: width = 200 * 320 div 240 = 266, left = (400 - 266) div 2
        {2, 404, 204, 320, 240, Box{67, 2, 266, 200}},
        // mode 2, the width limits: height = 400 * 100 div 400, top = (400 - 100) div 2
        {2, 404, 404, 400, 100, Box{2, 150, 400, 100}},
        // mode 2 on a tie of the ratios takes the height branch
        {2, 204, 104, 400, 200, Box{0, 2, 200, 100}},
        {0, 404, 204, 320, 240, Box{44, -16, 320, 240}},
        {1, 404, 204, 320, 240, Box{2, 2, 400, 200}},
        {3, 404, 204, 320, 240, std::nullopt},
        {2, 4, 204, 320, 240, std::nullopt},  // no width inside the bevel
        {2, 404, 4, 320, 240, std::nullopt},  // no height inside the bevel
        {1, 404, 3, 320, 240, std::nullopt},  // lower than the bevel
        {1, 3, 404, 320, 240, std::nullopt},  // narrower than the bevel: no negative width
        {2, 404, 204, 0, 240, std::nullopt},  // no natural size
        {2, 404, 204, 320, 0, std::nullopt},
        {2, 404, 204, -320, 240, std::nullopt},
        // large sizes stay exact (the products do not fit in 32 bits)
        {2, 100004, 50004, 100000, 100000, Box{25000, 2, 50000, 50000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " panel " << c.w << "x" << c.h << " video " << c.b
                                        << "x" << c.c);
        EXPECT_EQ(quizrun::fitMediaDisplay(c.mode, c.w, c.h, c.b, c.c), c.want);
    }
}

TEST(MediaGeometry, ViewerPictureLayout)
{
    struct Case
    {
        int fit, vw, vh, pw, ph;
        bool visible, placed;
        Box image;
        bool hBar, vBar;
        int hPage, hPos, vPage, vPos;
    };
    const Case cases[] = {
        // fitted: the width limits; left 2, width 400, height 200, top (400 - 200) div 2
        {2, 404, 404, 200, 100, true, true, {2, 100, 400, 200}, false, false, 100, 0, 100, -50},
        // fitted: the height limits; width 100 * 400 div 300 = 133, left (400 - 133) div 2
        {2, 404, 404, 100, 300, true, true, {133, 2, 133, 400}, false, false, 100, -100, 100, 0},
        // natural size, centred, no bars
        {0, 404, 404, 200, 100, true, true, {102, 152, 200, 100}, false, false, 100, -51, 100, -152},
        // natural size larger than the view: cut on both sides, both bars; the horizontal page
        // is 396 / 800 * 100 = 49.5 -> 50 (halves to even), the vertical 296 / 600 * 100 -> 49
        {0, 400, 300, 800, 600, true, true, {-200, -150, 800, 600}, true, true, 50, 25, 49, 25},
        // stretched: the left 2 of a 400 wide image is position -round(0.5) = 0
        {1, 404, 304, 10, 10, true, true, {2, 2, 400, 300}, false, false, 100, 0, 100, -1},
        // another FitMode: shown where it was, nothing placed
        {7, 404, 304, 10, 10, true, false, {}, false, false, 10, 0, 10, 0},
        {2, 404, 404, 0, 100, false, false, {}, false, false, 10, 0, 10, 0},
        {2, 404, 404, 200, 0, false, false, {}, false, false, 10, 0, 10, 0},
        {2, 4, 404, 200, 100, false, false, {}, false, false, 10, 0, 10, 0},
        {2, 404, 4, 200, 100, false, false, {}, false, false, 10, 0, 10, 0},
        {0, 404, 2, 200, 100, false, false, {}, false, false, 10, 0, 10, 0},
        {0, 2, 404, 200, 100, false, false, {}, false, false, 10, 0, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fit " << c.fit << " view " << c.vw << "x" << c.vh << " picture " << c.pw
                                        << "x" << c.ph);
        const auto l = quizrun::viewerPictureLayout(c.fit, c.vw, c.vh, c.pw, c.ph);
        EXPECT_EQ(l.visible, c.visible);
        EXPECT_EQ(l.placed, c.placed);
        EXPECT_EQ(l.image, c.image);
        EXPECT_EQ(l.horizontalBar, c.hBar);
        EXPECT_EQ(l.verticalBar, c.vBar);
        EXPECT_EQ(l.horizontalPage, c.hPage);
        EXPECT_EQ(l.horizontalPosition, c.hPos);
        EXPECT_EQ(l.verticalPage, c.vPage);
        EXPECT_EQ(l.verticalPosition, c.vPos);
    }
}

TEST(MediaGeometry, ScrolledOffset)
{
    EXPECT_EQ(quizrun::scrolledOffset(10, 800), -80);
    EXPECT_EQ(quizrun::scrolledOffset(25, 800), -200);
    EXPECT_EQ(quizrun::scrolledOffset(0, 800), 0);
    EXPECT_EQ(quizrun::scrolledOffset(50, 5), -2);  // 2.5 -> 2
    EXPECT_EQ(quizrun::scrolledOffset(30, 5), -2);  // 1.5 -> 2
    EXPECT_EQ(quizrun::scrolledOffset(100, 0), 0);
}

TEST(MediaGeometry, DocumentBoxes)
{
    // In the viewer: always fitted, nothing for a designed size of 0.
    EXPECT_EQ(quizrun::viewerDocumentBox(404, 304, 400, 100), (Box{2, 100, 400, 100}));
    EXPECT_EQ(quizrun::viewerDocumentBox(404, 304, 100, 300), (Box{150, 2, 100, 300}));
    EXPECT_EQ(quizrun::viewerDocumentBox(404, 304, 0, 0), std::nullopt);
    EXPECT_EQ(quizrun::viewerDocumentBox(404, 304, 100, 0), std::nullopt);
    EXPECT_EQ(quizrun::viewerDocumentBox(4, 304, 100, 100), std::nullopt);
    EXPECT_EQ(quizrun::viewerDocumentBox(404, 3, 100, 100), std::nullopt);

    // In the popup (300 x 200 panel): 0 x 0 counts as 200 x 100, which the width limits:
    // height 100 * 300 div 200 = 150, top (200 - 150) div 2.
    EXPECT_EQ(quizrun::popupDocumentBox(300, 200, 0, 0), (Box{2, 25, 296, 150}));
    // The height limits: width nearest(100 * 200 / 200), left (300 - 100) div 2; height PH - 4.
    EXPECT_EQ(quizrun::popupDocumentBox(300, 200, 100, 200), (Box{100, 2, 100, 196}));
    // width nearest(3 * 100 / 8) = nearest(37.5) = 38 (halves to even), left (300 - 38) div 2
    EXPECT_EQ(quizrun::popupDocumentBox(300, 100, 3, 8), (Box{131, 2, 38, 96}));
    EXPECT_EQ(quizrun::popupDocumentBox(0, 0, 100, 100), (Box{2, 2, 0, 0}));

    // In the question panel (600 wide, margin 8 so 584 available, 300 high available).
    EXPECT_EQ(quizrun::questionDocumentBox(600, 8, 300, 400, 300), (Box{100, 8, 400, 300}));
    EXPECT_EQ(quizrun::questionDocumentBox(600, 8, 300, 800, 100), (Box{8, 8, 584, 73}));
    EXPECT_EQ(quizrun::questionDocumentBox(600, 8, 300, 0, 100), std::nullopt);
    EXPECT_EQ(quizrun::questionDocumentBox(600, 8, 0, 100, 100), std::nullopt);
    EXPECT_EQ(quizrun::questionDocumentBox(16, 8, 300, 100, 100), std::nullopt);
}

TEST(MediaGeometry, PopupPicture)
{
    struct Case
    {
        int pw, ph, w, h;
        std::optional<quizrun::PopupPicture> want;
    };
    using P = quizrun::PopupPicture;
    const Case cases[] = {
        {300, 200, 100, 50, P{{100, 75, 100, 50}, false}},   // smaller: natural size, centred
        {300, 200, 296, 196, P{{2, 2, 296, 196}, false}},    // exactly the panel less 4
        {300, 200, 592, 100, P{{2, 73, 296, 50}, true}},     // wide: top (200 - 50 - 4) div 2
        {300, 200, 100, 392, P{{123, 2, 50, 196}, true}},    // tall: left (300 - 50 - 4) div 2
        {300, 200, 592, 392, P{{0, 2, 296, 196}, true}},     // a tie: the height limits
        {300, 200, 0, 100, std::nullopt},
        {300, 200, 100, 0, std::nullopt},
        {4, 4, 100, 100, std::nullopt},                      // no room inside the bevel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "panel " << c.pw << "x" << c.ph << " picture " << c.w << "x" << c.h);
        const auto got = quizrun::popupPictureBox(c.pw, c.ph, c.w, c.h);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->box, c.want->box);
            EXPECT_EQ(got->stretched, c.want->stretched);
        }
    }
}

TEST(MediaGeometry, AttachWindowBox)
{
    // Main form 1024 x 768, question panel at 40 and 100 high, information group 60: the window
    // goes to top 150; cx = 512.
    auto input = [](int p, int q, int s, bool fixed) {
        quizrun::AttachWindowInput in;
        in.mainWidth = 1024;
        in.mainHeight = 768;
        in.panelTop = 40;
        in.panelHeight = 100;
        in.groupHeight = 60;
        in.naturalWidth = p;
        in.naturalHeight = q;
        in.barsHeight = s;
        in.fixedSize = fixed;
        return in;
    };
    struct Case
    {
        const char *what;
        quizrun::AttachWindowInput in;
        Box want;
    };
    quizrun::AttachWindowInput odd = input(320, 240, 50, false);
    odd.mainWidth = 1021; // cx = nearest(510.5) = 510; height nearest(240 * 510 / 320) = 382.5 -> 382
    quizrun::AttachWindowInput low = input(320, 240, 50, false);
    low.mainHeight = 200; // H = 200 - 270 < 0
    const Case cases[] = {
        // H = 768 - (40 + 100 + 60 + 50 + 20) = 498; 240 / 498 < 320 / 512: width cx,
        // height nearest(240 * 512 / 320) + 50
        {"wide", input(320, 240, 50, false), {0, 150, 512, 434}},
        // 600 / 498 >= 200 / 512: width nearest(498 * 200 / 600) = 166, height H + s
        {"tall", input(200, 600, 50, false), {0, 150, 166, 548}},
        // 4 / 498 >= 3 / 512: width nearest(498 * 3 / 4) = nearest(373.5) = 374 (halves to even)
        {"rounded to even", input(3, 4, 50, false), {0, 150, 374, 548}},
        {"odd main width", odd, {0, 150, 510, 432}},
        {"sound", input(600, 34, 0, true), {0, 150, 600, 34}},
        // nothing to keep the proportions of: width cx, three quarters of it high, plus bars
        {"natural 0 x 0", input(0, 0, 50, false), {0, 150, 512, 434}},
        {"natural width 0", input(0, 240, 67, false), {0, 150, 512, 451}},
        {"no height below the question", low, {0, 150, 512, 434}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quizrun::attachWindowBox(c.in), c.want);
    }
}

} // namespace
