/*
 * A fixed-size frameless splash window with one label covering all of it, centred, showing the
 * start-up text. showCentred puts it in the middle of the primary screen and forces it to paint
 * before returning.
 */
#include "present/splash_screen.h"

#include "present/shown_text.h"

#include "present/look.h"
#include "present/present_texts.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

namespace quizrun {

SplashScreen::SplashScreen(QWidget *parent)
    : QFrame(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_info(new QLabel(this))
{
    setPalette(ownPalette());
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFixedSize(kWidth, kHeight);
    m_info->setText(uiText(texts::startup::kSplash));
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setGeometry(0, 0, kWidth, kHeight);
}

QString SplashScreen::text() const
{
    return m_info->text();
}

void SplashScreen::showCentred()
{
    if (const QScreen *screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres the window within the screen's geometry, offset by the screen's origin so a
        // second monitor works too. With no primary screen the window keeps its default position.
        move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
    }
    show();
    raise();
    repaint();
    // Repaint alone may not reach the screen, so pending events are handled here; user input is
    // left queued. This lets the window appear even when the caller does long work before it
    // returns to the event loop.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace quizrun
