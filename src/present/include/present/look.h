#pragma once
// The look the forms were drawn for: Fusion with a light classic palette, and the designed
// font families mapped to metric-compatible Liberation fonts when they are missing.

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace quizrun {

namespace look {
inline const QColor buttonFace{0xF0, 0xF0, 0xF0};
inline const QColor window{0xFF, 0xFF, 0xFF};
inline const QColor navy{0x00, 0x00, 0x80};
inline const QColor infoBackground{0xFF, 0xFF, 0xE1}; // tooltip band behind hints
inline const QColor grayText{0x6D, 0x6D, 0x6D};
} // namespace look

enum class DesignedFamily {
    SansSerif, // "MS Sans Serif": the forms' default font
    Serif,     // "Times New Roman": questions, answers, typed answers
};

// The family, or its Liberation replacement when the designed one is not installed; the
// replacement is also used when the designed family is only an alias of something else.
QString designedFamily(DesignedFamily family);

// A font of the family in points. pointSize <= 0 means the platform's default text height.
QFont designedFont(DesignedFamily family, int pointSize);

// The contrast ratio of two colours as the Web Content Accessibility Guidelines define it
// (relative luminance of sRGB), from 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);
// Black or white, whichever reads better on the fill (black on the designed light, red and
// yellow fills; white on the blue of a chosen row, where black gives only 2.4:1).
QColor readableTextOn(const QColor &fill);

// The application's palette with every role set explicitly, so that a form placed on the black
// main window keeps it instead of inheriting black.
QPalette ownPalette();

// Fusion, the light palette, and "MS Sans Serif" 8 pt as the application font.
void applyClassicLook(QApplication &app);

} // namespace quizrun
