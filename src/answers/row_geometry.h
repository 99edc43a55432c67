#pragma once
// Geometry of answer rows, lists and their scroll bars, without a screen. Sizes are logical
// pixels; "div" truncates toward zero and shares of a size are rounded halves to even.

#include "present/media_geometry.h"

#include <cstdint>
#include <functional>

namespace quizrun {

// A row shows at most this many lines of its text; a longer text ends its last shown line with
// an ellipsis ("…"), and the whole text is shown on request (AnswerList::showFullText). Ordinary
// variants take a few lines; the bound keeps a row within the visible list and its layout
// small however long the text is (a variant may hold 65535 bytes).
inline constexpr int kMaxLabelLines = 20;

// nearest(value * percent / 100), halves to the even neighbour.
int nearestShare(int value, int percent);

// What a row shows beside its text.
enum class RowMedia : std::uint8_t {
    None,         // text only
    Picture,      // a picture, never enlarged
    SoundButtons, // Play and Stop
    Document,     // an embedded document with its designed proportions
};

struct RowGeometryInput
{
    RowMedia media = RowMedia::None;
    int width = 0;            // the row's width
    bool textEmpty = false;   // the label's text is empty
    bool replaceText = false; // the variant's text is hidden behind its picture or document
    int naturalWidth = 0;     // picture: its natural size
    int naturalHeight = 0;
    int documentWidth = 0; // document: its designed size, 0 for the default 200 x 100
    int documentHeight = 0;
};

struct RowGeometry
{
    Box label;           // the label's height comes from the measure function
    Box media;           // picture, Play button or document
    Box second;          // Stop button
    bool mediaVisible = false;
    int height = 0; // the row's height
    bool operator==(const RowGeometry &) const = default;
};

// Lays a row out. labelHeight(width) measures the word-wrapped text for a label width; the
// label's height counts for the row even when the label is hidden.
RowGeometry rowGeometry(const RowGeometryInput &in, const std::function<int(int)> &labelHeight);

// Rows stacked with 10 pixels of margin above, below and between them; returns the content
// height and writes each row's top into tops (same size as heights).
int stackRows(const int *heights, int count, int *tops);

// Scroll bars of the forms run from 0 to 100; the page is the visible share of the content.
int scrollPageSize(int viewport, int content);
// The lowest position that shows content from `top` down and the one that shows content up to
// `bottom`, for a viewport over content scrolled as top = -nearest(content * position / 100).
int scrollPositionForTop(int top, int content);
int scrollPositionForBottom(int bottom, int viewport, int content);

} // namespace quizrun
