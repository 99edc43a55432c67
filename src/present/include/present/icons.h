#pragma once
// The program's own small pictures, drawn rather than shipped: outcome icons and button icons.

#include <QIcon>
#include <QPixmap>

namespace quizrun {

enum class OutcomeIcon {
    Right,   // a white tick on green
    Partly,  // a black "!" on a yellow triangle
    Wrong,   // a white cross on red
};

// An empty transparent square of `size` logical pixels, with as many device pixels as the
// screen has (device pixel ratio), so that what is drawn on it stays sharp on a scaled screen.
QPixmap blankPixmap(int size);

QPixmap outcomePixmap(OutcomeIcon icon, int size = 32);
QIcon okIcon();
QIcon closeIcon();

} // namespace quizrun
