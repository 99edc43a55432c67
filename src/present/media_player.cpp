/*
 * Plays one attachment at a time: it checks the file, then picks the decoder (MIDI rendered by the
 * program, a plain WAV decoded by the program when no display is given, anything else left to
 * GStreamer) and hands the medium to a MediaPipeline whose signals become started, finished,
 * failed and stopped, each naming the file. Impl holds the current pipeline, the video widget and
 * the buttons. Its active flag gates every report, so only the current medium is heard from. Video
 * frames arrive as images painted on a VideoSurface, placed inside the display from the display
 * mode and the first frame's size, and placed again when the display is resized.
 */
#include "present/media_player.h"

#include "media_pipeline.h"

#include "package/file_utils.h"
#include "present/media_geometry.h"
#include "present/midi_render.h"
#include "present/shown_text.h"
#include "present/wav_decoder.h"
#include "present/present_texts.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

namespace {

// The handler that was installed before ours; null means Qt's default output gets the messages we
// let through.
QtMessageHandler g_previousHandler = nullptr;

// A harmless warning of Qt Multimedia that no logging category covers: the PulseAudio device list
// on every start without a sound server.
void quietMediaMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only this warning is dropped; every other message is passed on unchanged.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

} // namespace

// QUIZRUN_MEDIA_BACKEND, when set and not empty, picks the backend; otherwise gstreamer. The
// logging rule and the handler are added only when the user has set no QT_LOGGING_RULES. The
// static flag matters because a second install would return our own handler as the previous one,
// and it would then call itself without end.
void selectMediaBackend()
{
    const QByteArray chosen = qgetenv("QUIZRUN_MEDIA_BACKEND");
    qputenv("QT_MEDIA_BACKEND", chosen.isEmpty() ? QByteArrayLiteral("gstreamer") : chosen);
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {
        qputenv("QT_LOGGING_RULES", QByteArrayLiteral("qt.multimedia.*=false"));
        static bool installed = false;
        if (!installed) {
            installed = true;
            g_previousHandler = qInstallMessageHandler(quietMediaMessages);
        }
    }
    prepareMediaEnvironment();
}

// Lets the slow setup happen here rather than in play(): the soundfont is loaded only for MIDI
// names, and GStreamer is started in every case.
void prepareForMedia(const std::string &path)
{
    if (isMidiFileName(path))
        preloadMidiSoundfont();
    initMediaFramework();
}

namespace {

// Playback, and any value not named here, gets the general playback error text.
QString reasonFor(PipelineFailure failure)
{
    switch (failure) {
    case PipelineFailure::CannotOpen:
        return uiText(texts::media::kCannotOpen);
    case PipelineFailure::Unsupported:
        return uiText(texts::media::kDamagedOrUnsupported);
    default:
        return uiText(texts::media::kPlaybackError);
    }
}

// The first matching error kind wins; anything unrecognised gets the general MIDI failure text.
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

// A WAV file decoded by the program a few blocks at a time, straight from the file.
class WavSource : public PcmSource
{
public:
    // Takes ownership of fd and closes it on destruction; reads use pread with explicit offsets,
    // so the descriptor's file position never matters.
    WavSource(int fd, WavFormat format) : m_fd(fd), m_decoder(std::move(format)) {}
    ~WavSource() override { ::close(m_fd); }
    int channels() const override { return m_decoder.format().channels; }
    int sampleRate() const override { return static_cast<int>(m_decoder.format().sampleRate); }
    std::size_t read(std::int16_t *out, std::size_t frames) override
    {
        const WavFormat &f = m_decoder.format();
        const auto ch = static_cast<std::size_t>(f.channels);
        // Keeps decoding until m_pending holds enough samples for the request, the decoder reports
        // its end, or the data chunk is used up. For example, with 2 channels and 1024 frames
        // asked, it stops once 2048 samples are pending. Each read is capped by the data bytes
        // still left.
        while (m_pending.size() / ch < frames && !m_decoder.atEnd() && m_offset < f.dataBytes) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(m_decoder.bytesFor(frames), f.dataBytes - m_offset));
            m_bytes.resize(want);
            const ssize_t got = ::pread(m_fd, m_bytes.data(), want, static_cast<off_t>(f.dataOffset + m_offset));
            // A 0 means the file ended before dataBytes: the loop stops and no error is set. A
            // negative result records an error, which the pipeline can fetch once read returns 0.
            if (got <= 0) {
                if (got < 0)
                    m_error = "the sound could not be read";
                break;
            }
            m_offset += static_cast<std::uint64_t>(got);
            // A block that decodes to nothing ends the loop, so it cannot spin on the same data.
            if (m_decoder.decode({m_bytes.data(), static_cast<std::size_t>(got)}, m_pending) == 0)
                break;
        }
        // At most `frames` are returned, and the rest stay pending for the next call. Example:
        // 3000 samples pending in stereo and 1024 frames asked give n = 1024; 2048 samples are
        // copied and 952 are kept.
        const std::size_t n = std::min(frames, m_pending.size() / ch);
        std::copy_n(m_pending.begin(), n * ch, out);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n * ch));
        return n;
    }
    std::string error() const override { return m_error; }

private:
    int m_fd;
    WavDecoder m_decoder;
    std::uint64_t m_offset = 0;
    std::vector<unsigned char> m_bytes;
    std::vector<std::int16_t> m_pending;
    std::string m_error;
};

// A MIDI piece rendered as it plays. The soundfont is loaded on the streaming thread, on the
// first request for sound, so the window never waits for it.
class MidiSource : public PcmSource
{
public:
    explicit MidiSource(std::string smf) : m_smf(std::move(smf)) {}
    int channels() const override { return 2; }
    int sampleRate() const override { return kMidiSampleRate; }
    std::size_t read(std::int16_t *out, std::size_t frames) override
    {
        // The stream is opened on the first read. After a failed open m_error is set, so it is
        // never tried again and every later read returns 0.
        if (!m_stream && m_error.empty()) {
            auto stream = MidiStream::open(m_smf);
            if (!stream) {
                m_error = stream.error().detail;
                return 0;
            }
            m_stream = std::move(*stream);
        }
        if (!m_stream)
            return 0;
        const std::size_t n = m_stream->render(out, frames);
        // A 0 from render is the end or a failure, and the stream's error tells which (empty at a
        // normal end).
        if (n == 0)
            m_error = m_stream->error();
        return n;
    }
    std::string error() const override { return m_error; }

private:
    std::string m_smf;
    std::unique_ptr<MidiStream> m_stream;
    std::string m_error;
};

} // namespace

struct MediaPlayer::Impl
{
    // Created with the player as parent; null when no medium is loaded.
    MediaPipeline *pipeline = nullptr;
    // Guarded pointers, because the widget and the buttons belong to other parents and may be
    // deleted first.
    QPointer<VideoSurface> video;
    QPointer<QAbstractButton> playButton;
    QPointer<QAbstractButton> stopButton;
    bool playWasEnabled = true;  // the buttons before play(): a failure puts them back so
    bool stopWasEnabled = false;
    // Passed to fitMediaDisplay to decide where the video goes within the display.
    int mode = 0;
    QString file;            // what the caller asked to play
    bool active = false;     // opening or playing file
    bool started = false;    // started() was sent for file
    bool sizeKnown = false;  // the natural size of the current video has been measured

    // With playing true, Play is disabled and Stop enabled; with false, the reverse.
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
    // Every medium gets a pipeline of its own, and the last one is cut off from the player
    // before it stops: a late message about it (an end of media after a failure, a state change
    // after a stop on a busy machine) can never be taken for the next medium. Stopping
    // releases the file at once.
    void dropPipeline()
    {
        if (!pipeline)
            return;
        // The member is cleared and the pipeline disconnected before stop(), so nothing stop()
        // sends reaches the player. deleteLater is used because this can run inside a slot for the
        // pipeline's own signal, and deleting it there would destroy the sender while it is still
        // emitting.
        MediaPipeline *old = pipeline;
        pipeline = nullptr;
        old->disconnect();
        old->stop();
        old->deleteLater();
    }
};

MediaPlayer::MediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

// Deleted at once, since the player itself is going. It is disconnected first so that nothing sent
// during the deletion reaches a half-destroyed player. No stopped signal is sent. The video widget
// is a child of the display, not of the player, so it is deleted here explicitly.
MediaPlayer::~MediaPlayer()
{
    d->active = false;
    if (d->pipeline) {
        d->pipeline->disconnect();
        delete d->pipeline;
        d->pipeline = nullptr;
    }
    delete d->video.data();
}

// stopped is emitted only when something was active, so a second stop, or a stop after finish or
// failure, sends nothing. With restoreButtons false the buttons are left as they are.
void MediaPlayer::releaseMedium(bool restoreButtons)
{
    const bool was = d->active;
    d->active = false;
    d->dropPipeline();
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

// Returns m_natural as it stands at this point. A video's size is measured only when its first
// frame arrives, and naturalSizeChanged reports it then.
QSize MediaPlayer::play(const std::string &path, QAbstractButton *playButton, QAbstractButton *stopButton,
                        QWidget *display, int displayMode)
{
    // What plays now stops, and its buttons go back to the not-playing state.
    releaseMedium(true);
    // Only the current display is watched for resizes.
    if (m_display && m_display != display)
        m_display->removeEventFilter(this);

    d->playButton = playButton;
    d->stopButton = stopButton;
    // The buttons' states before this play are saved so that fail() can put them back.
    d->playWasEnabled = playButton ? playButton->isEnabled() : true;
    d->stopWasEnabled = stopButton ? stopButton->isEnabled() : false;
    d->mode = displayMode;
    d->file = QString::fromStdString(path);
    d->started = false;
    d->sizeKnown = false;
    m_display = display;
    // Set before the checks below, because fail() reports nothing unless a medium is active.
    d->active = true;

    if (display) {
        display->installEventFilter(this);
        // Created hidden, as a child of the display; placeVideo shows it only once a frame size is
        // known and the medium is still active.
        auto *video = new VideoSurface(display);
        video->hide();
        d->video = video;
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
        // An empty soundfont path means no MIDI sound can be made.
        if (generalMidiSoundfont().empty()) {
            fail(uiText(texts::media::kNoSoundFont));
            return m_natural;
        }
        // One byte beyond kMaxMidiBytes is read, so a longer file arrives with more bytes than the
        // limit allows.
        auto bytes = readFilePrefix(path, kMaxMidiBytes + 1);
        if (!bytes) {
            fail(uiText(texts::media::kCannotOpen));
            return m_natural;
        }
        auto smf = standardMidiData(*bytes);
        if (!smf) {
            fail(reasonFor(smf.error()));
            return m_natural;
        }
        d->setButtons(true); // Stop ends the piece while it is still being prepared
        startPipeline(new MediaPipeline(std::make_unique<MidiSource>(std::string(*smf)), this));
        return m_natural;
    }
    // The program decodes a WAV itself only when no display is given; with a display, the WAV goes
    // to GStreamer.
    if (isWavFileName(path) && !display) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fail(uiText(texts::media::kCannotOpen));
            return m_natural;
        }
        struct stat st;
        // A failed fstat becomes an Unreadable error, so it falls into the damaged branch below.
        // The reader returns 0 on error as well as at the end.
        auto format = ::fstat(fd, &st) == 0
                          ? readWavFormat(
                                [fd](std::uint64_t offset, std::size_t n, char *out) -> std::size_t {
                                    const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
                                    return got > 0 ? static_cast<std::size_t>(got) : 0;
                                },
                                static_cast<std::uint64_t>(st.st_size))
                          : Result<WavFormat>(makeError(MediaError::Unreadable, "cannot read " + path));
        if (format) {
            // The descriptor passes to WavSource, which closes it; on every other path it is
            // closed just below.
            startPipeline(new MediaPipeline(std::make_unique<WavSource>(fd, std::move(*format)), this));
            return m_natural;
        }
        ::close(fd);
        // A RIFF WAVE that is damaged fails here; other codings inside a WAV (MP3, GSM) and files
        // that are no RIFF at all go to the general decoders.
        if (format.error().is(MediaError::Damaged) || format.error().is(MediaError::Unreadable)) {
            fail(uiText(texts::media::kDamagedOrUnsupported));
            return m_natural;
        }
    }
    // Video frames are asked for only when there is a display to show them in.
    startPipeline(new MediaPipeline(d->file, display != nullptr, this));
    return m_natural;
}

// The signals are connected before play(), so none sent during play() is lost.
void MediaPlayer::startPipeline(MediaPipeline *pipeline)
{
    d->pipeline = pipeline;
    connect(pipeline, &MediaPipeline::playing, this, &MediaPlayer::refreshPlaying);
    // Runs inside the pipeline's own signal, which is why dropPipeline only schedules its
    // deletion. The buttons return to the not-playing state instead of their saved states.
    connect(pipeline, &MediaPipeline::finished, this, [this] {
        if (!d->active)
            return;
        d->active = false;
        d->dropPipeline();
        d->setButtons(false);
        emit finished(d->file);
    });
    // The pipeline's detail text is dropped; the user sees only the reason for the failure kind.
    connect(pipeline, &MediaPipeline::failed, this, [this](PipelineFailure failure, const QString &) {
        fail(reasonFor(failure));
    });
    connect(pipeline, &MediaPipeline::frame, this, [this](const QImage &image) {
        if (!d->video)
            return;
        // sizeKnown is reset by each play(), so only the first frame of a medium measures its
        // size.
        if (!d->sizeKnown)
            setNaturalSize(image.size());
        d->video->setImage(image);
    });
    pipeline->play();
}

// started is sent once per medium; any repeated playing signal is ignored.
void MediaPlayer::refreshPlaying()
{
    if (!d->active || d->started)
        return;
    d->started = true;
    d->setButtons(true);
    emit started(d->file);
}

// Only the first failure of an active medium is reported. The buttons go back to how they were
// before play(). The video is hidden but kept until the next release.
void MediaPlayer::fail(const QString &reason)
{
    if (!d->active)
        return;
    d->active = false;
    if (d->video)
        d->video->hide();
    d->dropPipeline();
    d->restoreButtons();
    emit failed(d->file, reason);
}

// naturalSizeChanged is sent only when the size differs: a second video of the same size sends
// none, though it is still placed.
void MediaPlayer::setNaturalSize(QSize size)
{
    d->sizeKnown = true;
    const bool changed = size != m_natural;
    m_natural = size;
    placeVideo();
    if (changed)
        emit naturalSizeChanged(size);
}

// Does nothing until a display, a video widget and a measured size all exist, or when
// fitMediaDisplay returns nothing. The widget is shown only while the medium is active, so after a
// failure it stays hidden.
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

// Releases without touching the buttons and forgets them, so no later play, stop or finish changes
// them.
void MediaPlayer::stopAndForget()
{
    releaseMedium(false);
    d->playButton = nullptr;
    d->stopButton = nullptr;
}

// True from play() until the medium finishes, fails or is stopped, including while it is still
// opening.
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
    // Worked example: y=16 and u=v=128 give c=0, so every channel is (0+128)>>8 = 0, black. y=235
    // gives c=65262, and (65262+128)>>8 = 255, white.
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    return qRgb(clamp255((c + 409 * e + 128) >> 8), clamp255((c - 100 * d - 208 * e + 128) >> 8),
                clamp255((c + 516 * d + 128) >> 8));
}

} // namespace

// Returns a null image when the frame is invalid, cannot be mapped, or has a format handled by no
// branch. VideoSurface::setImage ignores a null image, so the last frame stays on screen.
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
    // Formats Qt can describe as a QImage are wrapped over plane 0 and converted to RGB32.
    if (direct != QImage::Format_Invalid) {
        out = QImage(frame.bits(0), w, h, frame.bytesPerLine(0), direct).convertToFormat(QImage::Format_RGB32);
    } else if (format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12 ||
               format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21) {
        out = QImage(w, h, QImage::Format_RGB32);
        // 4:2:0, with one U and one V sample for each 2x2 block of pixels. YUV420P and YV12 keep U
        // and V in separate planes, swapped in YV12. NV12 and NV21 interleave them in plane 1,
        // with V first in NV21. Example: NV12 pixel x=5 on row 3 reads chroma row 1, pair at byte
        // 4.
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
                   // r, g and b are byte indices within each 4-byte pixel; the remaining byte
                   // (alpha or padding) is skipped.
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
        // 4:2:2 packed: each 4 bytes hold two pixels that share U and V, ordered Y0 U Y1 V in YUYV
        // and U Y0 V Y1 in UYVY. Example: YUYV x=3 reads its quad at byte 4 and takes Y from
        // quad[2].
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
    // Reached on every path after a successful map, including formats that were not converted.
    frame.unmap();
    return out;
}

VideoSurface::VideoSurface(QWidget *parent) : QWidget(parent)
{
    // Paint always covers the whole widget, either black or the image, so Qt need not clear it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

// Null images are ignored, so a failed conversion keeps the previous frame.
void VideoSurface::setImage(QImage image)
{
    if (image.isNull())
        return;
    m_image = std::move(image);
    update();
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is scaled to the widget's rect; the widget's size is set by placeVideo.
    p.drawImage(rect(), m_image);
}

VideoSurface *MediaPlayer::videoWidget() const
{
    return d->video;
}

bool MediaPlayer::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the current display move the video; the event is still passed on.
    if (event->type() == QEvent::Resize && watched == m_display)
        placeVideo();
    return QObject::eventFilter(watched, event);
}

} // namespace quizrun
