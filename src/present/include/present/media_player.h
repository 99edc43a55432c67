#pragma once
// The one player of the program for sounds and videos, on GStreamer pipelines it builds
// itself: WAV files are decoded by the program and MIDI pieces rendered as they play (FluidSynth
// with a General MIDI soundfont); other files go through GStreamer's decoders, from the file
// alone (no network source, no playlist followed). Only one medium plays at a time: playing another stops the first and puts its
// Play and Stop buttons back (Play enabled, Stop disabled). While a medium plays its Play
// button is disabled and its Stop button enabled. A video is drawn in a display panel,
// placed by display mode (0 natural size centred, 1 stretched, 2 fitted) and again on every
// resize of the panel. Errors never reach the caller: nothing plays and the
// buttons stay as they were; failed() tells why, for the journal.
//
// The player opens its file only while it plays: stop() releases it, so the temporary folder
// can be emptied after a question.

#include <QImage>
#include <QObject>
#include <QWidget>
#include <QPointer>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QAbstractButton;
class QVideoFrame;
class QWidget;

namespace quizrun {

class MediaPipeline;

// Starts GStreamer with every network source and playlist demuxer ranked out. Keeps harmless
// sound-system chatter off stderr: without an ALSA playback device GStreamer's ALSA and OpenAL
// sinks are not tried (unless the user set GST_PLUGIN_FEATURE_RANK); unless the user set
// QT_LOGGING_RULES, qt.multimedia.* is off and a message handler (chained to the previous one)
// drops Qt's "PulseAudioService:" warnings. Call first in main, before the QApplication exists.
void selectMediaBackend();

// A video frame as an RGB32 image, converted on the CPU (packed RGB, planar and semi-planar 4:2:0
// and packed 4:2:2 Y'CbCr); null for other formats.
QImage videoFrameImage(const QVideoFrame &frame);

// A video drawn by the widget itself from the frames the player hands it. Unlike a video window
// it needs no OpenGL: on machines without a GPU no software renderer is loaded, and the frames
// are plain images scaled into the widget's rectangle.
class VideoSurface : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSurface(QWidget *parent);
    void setImage(QImage image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    explicit MediaPlayer(QObject *parent = nullptr);
    ~MediaPlayer() override;

    // Plays path. playButton/stopButton may be null; display null for a sound. Returns the
    // video's natural size (the last video's when display is null or the size is not yet
    // known; 0 x 0 when none was opened). A second call with the same file starts it again.
    // The Play button is disabled and the Stop button enabled once the medium really plays (a
    // MIDI file: at once, while its soundfont loads); when it cannot be played they keep the
    // state they had before the call.
    QSize play(const std::string &path, QAbstractButton *playButton, QAbstractButton *stopButton,
               QWidget *display = nullptr, int displayMode = 0);
    // Stops and closes; the file is released. Buttons go back to the not-playing state.
    void stop();
    // Stops and forgets the buttons (end of a question).
    void stopAndForget();

    // A medium is being opened or played.
    bool isPlaying() const;
    QString currentFile() const;
    QWidget *display() const { return m_display; }
    QSize naturalSize() const { return m_natural; }

    // The video surface inside the current display, for tests.
    VideoSurface *videoWidget() const;

signals:
    // A medium began to play, reached its end, or was stopped.
    void started(const QString &file);
    void stopped(const QString &file);
    void finished(const QString &file);
    // The medium could not be played: why, in Russian, for the journal and the placeholder.
    void failed(const QString &file, const QString &reason);
    // The natural size of the video became known (after play() returned).
    void naturalSizeChanged(QSize size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void releaseMedium(bool restoreButtons);
    void startPipeline(MediaPipeline *pipeline);
    void fail(const QString &reason);
    void setNaturalSize(QSize size);
    void placeVideo();
    void refreshPlaying();

    struct Impl;
    std::unique_ptr<Impl> d;
    QPointer<QWidget> m_display;
    QSize m_natural{0, 0};
};

} // namespace quizrun
