#pragma once
// One medium played through a GStreamer pipeline the program builds itself, so that it knows
// every element in it:
// - a file: filesrc, decodebin (network sources and playlist or adaptive-streaming demuxers
//   refused), audio to the sound server, video to frames drawn by the program;
// - sound the program makes itself (a decoded WAV, a MIDI piece rendered as it plays): appsrc.
// The pipeline goes to PLAYING in one step: the audio sink prerolls the first samples before
// the clock runs, so the sound is heard from its first sample.
//
// A pipeline lives for one medium. Its messages reach the GUI thread through a relay that the
// destructor cuts first, so nothing about a medium arrives after it was stopped.

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace quizrun {

// Sound made by the program, pulled on GStreamer's streaming thread.
class PcmSource
{
public:
    virtual ~PcmSource() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    // Up to `frames` frames of interleaved 16-bit samples; 0 at the end (or on failure: error()).
    virtual std::size_t read(std::int16_t *out, std::size_t frames) = 0;
    virtual std::string error() const { return {}; }
};

// Sets what GStreamer reads from the environment when it starts (the sinks tried without a sound
// card); cheap, for the start of the program while it has one thread.
void prepareMediaEnvironment();

// Starts GStreamer once and takes out of automatic use every element that could reach past the
// attachment file: sources for any protocol but file, network elements, and the demuxers that
// follow playlists (HLS, DASH, Smooth Streaming, SDP). Safe to call more than once, from any thread:
// the first media use (or its preparation on a worker) pays for it, not the program's start.
void initMediaFramework();

// True when the element factory may be used for an attachment (a name and its class string).
bool mediaElementAllowed(std::string_view factoryName, std::string_view klass);

enum class PipelineFailure { CannotOpen, Unsupported, Playback };

class MediaPipeline : public QObject
{
    Q_OBJECT
public:
    // A file decoded by GStreamer; video frames are delivered when `video` is true.
    MediaPipeline(const QString &file, bool video, QObject *parent = nullptr);
    MediaPipeline(std::unique_ptr<PcmSource> source, QObject *parent = nullptr);
    ~MediaPipeline() override;

    void play();
    // Cuts the relay, stops the pipeline and closes the file; nothing is sent after it.
    void stop();

signals:
    void playing();
    void finished();
    void failed(quizrun::PipelineFailure failure, const QString &detail);
    void frame(const QImage &image);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quizrun
