#pragma once
// Where pictures, videos and documents go inside their views, without a screen. Sizes are
// logical pixels; "div" truncates toward zero; shares of a size are rounded halves to even.
// Every function that divides by a size refuses (nullopt, or visible = false) when that size
// is 0, so a damaged or empty attachment never divides by zero.

#include <cstdint>
#include <optional>

namespace quizrun {

struct Box
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Box &) const = default;
};

// The shared player's video rectangle inside its display panel (panel W x H, video b x c) by
// display mode: 0 natural size centred, 1 stretched, 2 fitted keeping proportions. Nothing
// (the rectangle stays as it was) when b*c*(W-4)*(H-4) = 0 or H < 4, or for another mode.
std::optional<Box> fitMediaDisplay(int mode, int panelWidth, int panelHeight, int videoWidth, int videoHeight);

// The question's picture in the attachment viewer's view (V width x V height, lowered bevel of
// 2) by FitMode, with its scroll bars (range 0..100).
struct ViewerPictureLayout
{
    bool visible = false; // false: the picture or the view has no area; nothing else is set
    bool placed = false;  // false: a FitMode other than 0/1/2, the image keeps its place
    Box image;
    bool horizontalBar = false; // the image is wider than the view
    bool verticalBar = false;   // the image is taller than the view
    int horizontalPage = 10, horizontalPosition = 0;
    int verticalPage = 10, verticalPosition = 0;
};
ViewerPictureLayout viewerPictureLayout(int fitMode, int viewWidth, int viewHeight, int pictureWidth,
                                        int pictureHeight);
// The image's left (or top) for a scroll bar position: -round(position / 100 * extent).
int scrolledOffset(int position, int imageExtent);

// A document in the attachment viewer's view, always fitted keeping the designed proportions
// (w x h); nothing when w*h*(V width-4)*(V height-4) = 0 or the view is lower than 4.
std::optional<Box> viewerDocumentBox(int viewWidth, int viewHeight, int designedWidth, int designedHeight);

// A picture in the answer popup's panel (PW x PH): natural size centred when it fits within the
// panel less 4, else scaled down (stretched = true) along the side that limits.
struct PopupPicture
{
    Box box;
    bool stretched = false;
};
std::optional<PopupPicture> popupPictureBox(int panelWidth, int panelHeight, int pictureWidth, int pictureHeight);
// A document in the popup's panel; a designed size of 0 counts as 200 x 100.
Box popupDocumentBox(int panelWidth, int panelHeight, int designedWidth, int designedHeight);

// A document of kind 5 with ReplaceText inside the question panel: margin m = border + 6; the
// available height ah is given by the caller (the screen below the panel's top less the
// information group). Nothing when the designed size or the available area is 0.
std::optional<Box> questionDocumentBox(int panelWidth, int margin, int availableHeight, int designedWidth,
                                       int designedHeight);

// The attachment window's size and place for its content: natural size p x q, bars s around the
// content (already including the window's frame and status bar for a resizable window),
// fixed-size content (a sound) or not; cx = nearest(main width * 50 / 100); available height
// H = main height - (panel top + panel height + group height + s + 20). A natural size of 0
// (a video that could not be opened, a document without a designed size) gives the window the
// width cx and the height of its bars plus three quarters of cx, never a division by zero.
struct AttachWindowInput
{
    int mainWidth = 0, mainHeight = 0;
    int panelTop = 0, panelHeight = 0; // the question panel
    int groupHeight = 0;               // the information group
    int naturalWidth = 0, naturalHeight = 0;
    int barsHeight = 0; // s
    bool fixedSize = false;
};
Box attachWindowBox(const AttachWindowInput &in);

} // namespace quizrun
