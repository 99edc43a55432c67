#pragma once
// Pictures of the run's forms, drawn rather than shipped.

#include <QIcon>
#include <QPixmap>

namespace quizrun {

QPixmap loginPixmap(int size = 96); // a person at a desk, for the registration form
QPixmap logoPixmap(int size = 72);  // the program's logo: a sheet with ticks
QIcon skipIcon();                   // an arrow to the right; greyed when disabled
QIcon interruptIcon();              // a stop sign
QIcon testAgainIcon();              // a circular arrow

} // namespace quizrun
