#include "present/media_player.h"

#include "present/background_task.h"

#include "present/shown_text.h"

#include "present/media_geometry.h"
#include "present/midi_render.h"

#include <QAbstractButton>
#include <QAudioOutput>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QPainter>
#include <QVideoFrameFormat>

#include <atomic>
#include <map>
#include <vector>

namespace quizrun {

namespace {

QtMessageHandler g_previousHandler = nullptr;

// A harmless warning of Qt Multimedia that no logging category covers: the PulseAudio device list
// on every start without a sound server.
void quietMediaMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

bool hasAlsaPlaybackDevice()
{
    const QDir snd(QStringLiteral("/dev/snd"));
    return !snd.entryList({QStringLiteral("pcmC*D*p")}, QDir::System | QDir::Files).isEmpty();
}

} // namespace

void selectMediaBackend()
{
    const QByteArray chosen = qgetenv("QUIZRUN_MEDIA_BACKEND");
    qputenv("QT_MEDIA_BACKEND", chosen.isEmpty() ? QByteArrayLiteral("gstreamer") : chosen);
    // Without a sound card GStreamer would try its ALSA and OpenAL sinks on every medium, and both
    // print pages of complaints; PulseAudio (or PipeWire) still comes first when it runs.
    if (!qEnvironmentVariableIsSet("GST_PLUGIN_FEATURE_RANK") && !hasAlsaPlaybackDevice())
        qputenv("GST_PLUGIN_FEATURE_RANK", QByteArrayLiteral("alsasink:NONE,openalsink:NONE"));
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {
        qputenv("QT_LOGGING_RULES", QByteArrayLiteral("qt.multimedia.*=false"));
        static bool installed = false;
        if (!installed) {
            installed = true;
            g_previousHandler = qInstallMessageHandler(quietMediaMessages);
        }
    }
}

namespace {

QString reasonFor(QMediaPlayer::Error error)
{
    switch (error) {
    case QMediaPlayer::ResourceError:
        return uiText(texts::media::kCannotOpen);
    case QMediaPlayer::FormatError:
        return uiText(texts::media::kFormatUnsupported);
    case QMediaPlayer::AccessDeniedError:
        return uiText(texts::media::kAccessDenied);
    default:
        return uiText(texts::media::kPlaybackError);
    }
}

QString reasonFor(const Error &error)
{
    if (error.is(MediaError::BadFormat))
        return uiText(texts::media::kNotMidi);
    if (error.is(MediaError::Damaged))
        return uiText(texts::media::kMidiDamaged);
    if (error.is(MediaError::TooLarge))
        return uiText(texts::media::kMidiTooLarge);
    if (error.is(MediaError::Unsupported))
        return uiText(texts::media::kMidiUnsupported);
    if (error.is(SystemError::NoSpace))
        return uiText(texts::media::kMidiNoSpace);
    return uiText(texts::media::kMidiFailed);
}

} // namespace

struct MediaPlayer::Impl
{
    QMediaPlayer *player = nullptr;
    QAudioOutput *audio = nullptr;
    QPointer<VideoSurface> video;
    QPointer<QAbstractButton> playButton;
    QPointer<QAbstractButton> stopButton;
    bool playWasEnabled = true;  // the buttons before play(): a failure puts them back so
    bool stopWasEnabled = false;
    int mode = 0;
    QString file;            // what the caller asked to play
    bool active = false;     // rendering, opening or playing file
    bool started = false;    // started() was sent for file
    bool sizeKnown = false;  // the natural size of the current video has been measured

    struct Render
    {
        std::uint64_t id = 0;
        TaskHandle task; // cancelled when the entry goes
    };
    std::vector<Render> renders;
    std::uint64_t lastRenderId = 0;
    std::uint64_t currentRender = 0;   // 0: none runs for the current file
    std::map<QString, QString> rendered; // MIDI file -> its WAV

    void setButtons(bool playing) const
    {
        if (playButton)
            playButton->setEnabled(!playing);
        if (stopButton)
            stopButton->setEnabled(playing);
    }
    void restoreButtons() const
    {
        if (playButton)
            playButton->setEnabled(playWasEnabled);
        if (stopButton)
            stopButton->setEnabled(stopWasEnabled);
    }
    void cancelRender()
    {
        std::erase_if(renders, [this](const Render &r) { return r.id == currentRender; });
        currentRender = 0;
    }
};

MediaPlayer::MediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    resetPlayer();
}

// A fresh QMediaPlayer. The backend reuses its pipeline for the next source, and late messages
// about the last file (a bogus end of media after a failure, a state change after a stop on a busy
// machine) would be taken for the next one: every medium gets a player of its own.
void MediaPlayer::resetPlayer()
{
    if (d->player) {
        d->player->disconnect(this);
        d->player->stop();
        d->player->setVideoOutput(nullptr);
        d->player->setSource(QUrl());
        d->player->deleteLater();
        d->audio->deleteLater();
    }
    d->player = new QMediaPlayer(this);
    d->audio = new QAudioOutput(this);
    d->player->setAudioOutput(d->audio);

    connect(d->player, &QMediaPlayer::playbackStateChanged, this, &MediaPlayer::refreshPlaying);
    connect(d->player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (!d->active)
            return;
        if (status == QMediaPlayer::EndOfMedia) {
            d->active = false;
            d->setButtons(false);
            emit finished(d->file);
        } else if (status == QMediaPlayer::InvalidMedia) {
            fail(uiText(texts::media::kDamagedOrUnsupported));
        } else {
            refreshPlaying();
        }
    });
    connect(d->player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (d->active && error != QMediaPlayer::NoError)
            fail(reasonFor(error));
    });
    connect(d->player, &QMediaPlayer::metaDataChanged, this, [this] {
        const QSize size = d->player->metaData().value(QMediaMetaData::Resolution).toSize();
        if (!d->sizeKnown && size.isValid() && !size.isEmpty())
            setNaturalSize(size);
    });
}

MediaPlayer::~MediaPlayer()
{
    d->renders.clear(); // cancels them; a render stops on its own and delivers nothing
    d->active = false;
    d->player->stop();
    d->player->setVideoOutput(nullptr);
    d->player->setSource(QUrl());
    delete d->video.data();
}

void MediaPlayer::releaseMedium(bool restoreButtons)
{
    const bool was = d->active;
    d->active = false;
    d->cancelRender();
    if (!d->player->source().isEmpty())
        resetPlayer();
    else if (d->video)
        d->player->setVideoOutput(nullptr);
    if (restoreButtons)
        d->setButtons(false);
    if (d->video) {
        d->video->hide();
        d->video->deleteLater();
        d->video = nullptr;
    }
    if (was)
        emit stopped(d->file);
}

QSize MediaPlayer::play(const std::string &path, QAbstractButton *playButton, QAbstractButton *stopButton,
                        QWidget *display, int displayMode)
{
    // What plays now stops, and its buttons go back to the not-playing state.
    releaseMedium(true);
    if (m_display && m_display != display)
        m_display->removeEventFilter(this);

    d->playButton = playButton;
    d->stopButton = stopButton;
    d->playWasEnabled = playButton ? playButton->isEnabled() : true;
    d->stopWasEnabled = stopButton ? stopButton->isEnabled() : false;
    d->mode = displayMode;
    d->file = QString::fromStdString(path);
    d->started = false;
    d->sizeKnown = false;
    m_display = display;
    d->active = true;

    if (display) {
        display->installEventFilter(this);
        auto *video = new VideoSurface(display);
        video->hide();
        d->video = video;
        connect(video->videoSink(), &QVideoSink::videoFrameChanged, this, [this, video](const QVideoFrame &frame) {
            if (d->video == video && !d->sizeKnown && frame.isValid() && !frame.size().isEmpty())
                setNaturalSize(frame.size());
        });
        d->player->setVideoOutput(video->videoSink());
    }

    const QFileInfo info(d->file);
    if (!info.exists() || !info.isFile()) {
        fail(uiText(texts::media::kNotFound));
        return m_natural;
    }
    if (!info.isReadable()) {
        fail(uiText(texts::media::kAccessDenied));
        return m_natural;
    }

    if (isMidiFileName(path)) {
        const auto cached = d->rendered.find(d->file);
        if (cached != d->rendered.end() && QFileInfo::exists(cached->second)) {
            openAndPlay(cached->second);
            return m_natural;
        }
        if (generalMidiSoundfont().empty()) {
            fail(uiText(texts::media::kNoSoundFont));
            return m_natural;
        }
        // A fresh name beside the MIDI file: file.wav, else file.1.wav, ...
        QString wav = d->file + QStringLiteral(".wav");
        for (int n = 1; QFileInfo::exists(wav) && n < 100; ++n)
            wav = d->file + QStringLiteral(".%1.wav").arg(n);
        startRender(wav);
        return m_natural;
    }
    openAndPlay(d->file);
    return m_natural;
}

void MediaPlayer::startRender(const QString &wav)
{
    Impl::Render job;
    job.id = ++d->lastRenderId;
    d->currentRender = job.id;
    d->setButtons(true); // Stop cancels the rendering
    job.task = startBackgroundTask(this, [this, id = job.id, midi = d->file, wav](TaskControl &task) {
        const Status status = renderMidiToWav(midi.toStdString(), wav.toStdString(), task.flag());
        const QString reason = status.ok() ? QString() : reasonFor(status.error());
        task.post([this, id, midi, wav, reason] { renderDone(id, midi, wav, reason); });
    });
    d->renders.push_back(std::move(job));
}

void MediaPlayer::renderDone(std::uint64_t id, const QString &midi, const QString &wav, const QString &failure)
{
    for (auto it = d->renders.begin(); it != d->renders.end(); ++it) {
        if (it->id == id) {
            d->renders.erase(it);
            break;
        }
    }
    if (failure.isEmpty())
        d->rendered[midi] = wav;
    if (id != d->currentRender || !d->active)
        return;
    d->currentRender = 0;
    if (!failure.isEmpty())
        fail(failure);
    else
        openAndPlay(wav);
}

void MediaPlayer::openAndPlay(const QString &source)
{
    d->player->setSource(QUrl::fromLocalFile(source));
    d->player->play();
}

// The player reports Playing as soon as it is asked to play; the medium really plays once it
// has also been loaded.
void MediaPlayer::refreshPlaying()
{
    if (!d->active || d->started || d->player->playbackState() != QMediaPlayer::PlayingState)
        return;
    const auto status = d->player->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferingMedia &&
        status != QMediaPlayer::BufferedMedia)
        return;
    d->started = true;
    d->setButtons(true);
    emit started(d->file);
}

void MediaPlayer::fail(const QString &reason)
{
    if (!d->active)
        return;
    d->active = false;
    d->cancelRender();
    if (d->video)
        d->video->hide();
    if (!d->player->source().isEmpty())
        resetPlayer();
    d->restoreButtons();
    emit failed(d->file, reason);
}

void MediaPlayer::setNaturalSize(QSize size)
{
    d->sizeKnown = true;
    const bool changed = size != m_natural;
    m_natural = size;
    placeVideo();
    if (changed)
        emit naturalSizeChanged(size);
}

void MediaPlayer::placeVideo()
{
    if (!d->video || !m_display || !d->sizeKnown)
        return;
    const auto box = fitMediaDisplay(d->mode, m_display->width(), m_display->height(), m_natural.width(),
                                     m_natural.height());
    if (!box)
        return;
    d->video->setGeometry(box->left, box->top, box->width, box->height);
    if (d->active)
        d->video->show();
}

void MediaPlayer::stop()
{
    releaseMedium(true);
}

void MediaPlayer::stopAndForget()
{
    releaseMedium(false);
    d->playButton = nullptr;
    d->stopButton = nullptr;
}

bool MediaPlayer::isPlaying() const
{
    return d->active;
}

QString MediaPlayer::currentFile() const
{
    return d->file;
}

namespace {

inline uchar clamp255(int v)
{
    return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One pixel from limited-range BT.601 Y'CbCr, in integers (the factors times 256).
inline QRgb yuvToRgb(int y, int u, int v)
{
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    return qRgb(clamp255((c + 409 * e + 128) >> 8), clamp255((c - 100 * d - 208 * e + 128) >> 8),
                clamp255((c + 516 * d + 128) >> 8));
}

} // namespace

QImage videoFrameImage(const QVideoFrame &source)
{
    QVideoFrame frame(source);
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly))
        return {};
    const int w = frame.width();
    const int h = frame.height();
    const auto format = frame.pixelFormat();
    QImage out;
    const QImage::Format direct = QVideoFrameFormat::imageFormatFromPixelFormat(format);
    if (direct != QImage::Format_Invalid) {
        out = QImage(frame.bits(0), w, h, frame.bytesPerLine(0), direct).convertToFormat(QImage::Format_RGB32);
    } else if (format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12 ||
               format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21) {
        out = QImage(w, h, QImage::Format_RGB32);
        const bool planar = format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12;
        const int uPlane = format == QVideoFrameFormat::Format_YV12 ? 2 : 1;
        const int vPlane = format == QVideoFrameFormat::Format_YV12 ? 1 : 2;
        const int uOffset = format == QVideoFrameFormat::Format_NV21 ? 1 : 0;
        for (int yy = 0; yy < h; ++yy) {
            const uchar *yRow = frame.bits(0) + yy * frame.bytesPerLine(0);
            auto *dst = reinterpret_cast<QRgb *>(out.scanLine(yy));
            if (planar) {
                const uchar *uRow = frame.bits(uPlane) + (yy / 2) * frame.bytesPerLine(uPlane);
                const uchar *vRow = frame.bits(vPlane) + (yy / 2) * frame.bytesPerLine(vPlane);
                for (int x = 0; x < w; ++x)
                    dst[x] = yuvToRgb(yRow[x], uRow[x / 2], vRow[x / 2]);
            } else {
                const uchar *uv = frame.bits(1) + (yy / 2) * frame.bytesPerLine(1);
                for (int x = 0; x < w; ++x) {
                    const uchar *pair = uv + (x / 2) * 2;
                    dst[x] = yuvToRgb(yRow[x], pair[uOffset], pair[1 - uOffset]);
                }
            }
        }
    } else if (int r = -1, g = -1, b = -1; [&] {
                   // 32-bit pixels whose byte order has no image format on this machine.
                   switch (format) {
                   case QVideoFrameFormat::Format_ARGB8888:
                   case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
                   case QVideoFrameFormat::Format_XRGB8888:
                       r = 1, g = 2, b = 3;
                       return true;
                   case QVideoFrameFormat::Format_BGRA8888:
                   case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
                   case QVideoFrameFormat::Format_BGRX8888:
                       r = 2, g = 1, b = 0;
                       return true;
                   case QVideoFrameFormat::Format_ABGR8888:
                   case QVideoFrameFormat::Format_XBGR8888:
                       r = 3, g = 2, b = 1;
                       return true;
                   case QVideoFrameFormat::Format_RGBA8888:
                   case QVideoFrameFormat::Format_RGBX8888:
                       r = 0, g = 1, b = 2;
                       return true;
                   default:
                       return false;
                   }
               }()) {
        out = QImage(w, h, QImage::Format_RGB32);
        for (int yy = 0; yy < h; ++yy) {
            const uchar *row = frame.bits(0) + yy * frame.bytesPerLine(0);
            auto *dst = reinterpret_cast<QRgb *>(out.scanLine(yy));
            for (int x = 0; x < w; ++x)
                dst[x] = qRgb(row[x * 4 + r], row[x * 4 + g], row[x * 4 + b]);
        }
    } else if (format == QVideoFrameFormat::Format_YUYV || format == QVideoFrameFormat::Format_UYVY) {
        out = QImage(w, h, QImage::Format_RGB32);
        const bool yuyv = format == QVideoFrameFormat::Format_YUYV;
        for (int yy = 0; yy < h; ++yy) {
            const uchar *row = frame.bits(0) + yy * frame.bytesPerLine(0);
            auto *dst = reinterpret_cast<QRgb *>(out.scanLine(yy));
            for (int x = 0; x < w; ++x) {
                const uchar *quad = row + (x / 2) * 4;
                const int y = yuyv ? quad[(x % 2) * 2] : quad[1 + (x % 2) * 2];
                const int u = yuyv ? quad[1] : quad[0];
                const int v = yuyv ? quad[3] : quad[2];
                dst[x] = yuvToRgb(y, u, v);
            }
        }
    }
    frame.unmap();
    return out;
}

VideoSurface::VideoSurface(QWidget *parent) : QWidget(parent), m_sink(new QVideoSink(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // Converted here on the CPU: QVideoFrame::toImage() would create an OpenGL context for
        // the conversion, and on machines without a GPU load a software renderer of 60 MB and more.
        QImage image = videoFrameImage(frame);
        if (image.isNull())
            return;
        m_image = std::move(image);
        update();
    });
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), m_image);
}

VideoSurface *MediaPlayer::videoWidget() const
{
    return d->video;
}

bool MediaPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_display)
        placeVideo();
    return QObject::eventFilter(watched, event);
}

} // namespace quizrun
