/*
 * Sets up the application's classic appearance: the Fusion style, a fixed palette built from the
 * look colours, and an 8-point sans-serif font. Fonts use the designed face when it is installed
 * and a Liberation face otherwise. The contrast helpers compute sRGB relative luminance so that
 * black or white text can be chosen for any fill.
 */
#include "present/look.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace quizrun {

QString designedFamily(DesignedFamily family)
{
    const bool serif = family == DesignedFamily::Serif;
    const QString designed = serif ? QStringLiteral("Times New Roman") : QStringLiteral("MS Sans Serif");
    // families() lists installed fonts only; a fontconfig alias does not appear there.
    if (QFontDatabase::families().contains(designed))
        return designed;
    // The Liberation faces are returned without checking whether they are installed.
    return serif ? QStringLiteral("Liberation Serif") : QStringLiteral("Liberation Sans");
}

QFont designedFont(DesignedFamily family, int pointSize)
{
    QFont font(designedFamily(family));
    // The default height of a font asked for without one: about 12 pixels at 96 DPI.
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    return font;
}

QPalette ownPalette()
{
    QPalette palette = QApplication::palette();
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = static_cast<QPalette::ColorRole>(r);
            // Writing each brush back onto itself marks every role as set, so the palette carries
            // all its roles rather than taking unset ones from the palette it is resolved against.
            // NoRole names no colour and is skipped.
            if (role != QPalette::NoRole)
                palette.setBrush(group, role, palette.brush(group, role));
        }
    }
    return palette;
}

void applyClassicLook(QApplication &app)
{
    // Fusion draws with the palette's colours, so the roles set below decide the look.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    palette.setColor(QPalette::Window, look::buttonFace);
    palette.setColor(QPalette::Button, look::buttonFace);
    palette.setColor(QPalette::Base, look::window);
    palette.setColor(QPalette::AlternateBase, look::buttonFace);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, look::navy);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, look::infoBackground);
    palette.setColor(QPalette::ToolTipText, Qt::black);
    // Only the disabled group differs from the calls above, which set all groups: its text roles
    // turn gray.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, look::grayText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, look::grayText);
    palette.setColor(QPalette::Disabled, QPalette::Text, look::grayText);
    app.setPalette(palette);
    app.setFont(designedFont(DesignedFamily::SansSerif, 8));
}

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    // Converts an sRGB channel to linear light. Values up to 0.04045 lie on the straight segment
    // (channel 10 → 0.039 → 0.0030); brighter ones follow the 2.4 power curve.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the ratio finite for black. The result runs from 1 for equal colours to 21
    // for black on white (1.05 / 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextOn(const QColor &fill)
{
    const QColor black(Qt::black), white(Qt::white);
    // Ties go to black.
    return contrastRatio(black, fill) >= contrastRatio(white, fill) ? black : white;
}

} // namespace quizrun
