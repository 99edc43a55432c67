#include "present/media_player.h"

#include <QAbstractButton>
#include <QEvent>

namespace quizrun {

struct MediaPlayer::Impl
{
};

MediaPlayer::MediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}
MediaPlayer::~MediaPlayer() = default;

QSize MediaPlayer::play(const std::string &, QAbstractButton *, QAbstractButton *, QWidget *, int)
{
    return m_natural;
}
void MediaPlayer::stop() {}
void MediaPlayer::stopAndForget() {}
bool MediaPlayer::isPlaying() const { return false; }
QString MediaPlayer::currentFile() const { return {}; }
QVideoWidget *MediaPlayer::videoWidget() const { return nullptr; }
bool MediaPlayer::eventFilter(QObject *watched, QEvent *event) { return QObject::eventFilter(watched, event); }

} // namespace quizrun
