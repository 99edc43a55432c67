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

// The application's palette with every role set explicitly, so that a form placed on the black
// main window keeps it instead of inheriting black.
QPalette ownPalette();

// Fusion, the light palette, and "MS Sans Serif" 8 pt as the application font.
void applyClassicLook(QApplication &app);

} // namespace quizrun
