#pragma once
// Standard MIDI files rendered to 16-bit stereo WAV with FluidSynth and a General MIDI
// soundfont from the system (/usr/share/sounds/sf2/default-GM.sf2, which Debian points at the
// installed GM soundfont, else FluidR3_GM.sf2 or TimGM6mb.sf2).
//
// Budget per file (untrusted bytes): the .mid at most kMaxMidiBytes; the rendered sound at
// most kMaxMidiSeconds long (longer pieces are cut there), so at most about 106 MB of WAV on
// disk (44.1 kHz, 16-bit stereo); a render can be cancelled, and it is checked between blocks
// of 64 frames. FluidSynth's own messages never reach stderr: errors end up in the detail.

#include "present/media_error.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quizrun {

inline constexpr std::size_t kMaxMidiBytes = 4u << 20;
inline constexpr int kMaxMidiSeconds = 600;
inline constexpr int kMidiSampleRate = 44100;

// The soundfont used, or empty when none is installed. QUIZRUN_SOUNDFONT, when set, names the
// one file to use (empty result when it does not exist).
std::string generalMidiSoundfont();

// A name the player renders before it plays: ".mid", ".midi" or ".rmi", in any case.
bool isMidiFileName(std::string_view path);

// The standard MIDI file inside bytes: the bytes themselves, or the "data" chunk of a RIFF
// RMID wrapper. The header chunk ("MThd") and the framing of every chunk after it are checked
// against the bytes that exist: BadFormat when it is no MIDI file, Damaged when it is cut off
// or its header is inconsistent, Unsupported for SMPTE time division.
Result<std::string_view> standardMidiData(std::string_view bytes);

struct MidiRenderOptions
{
    std::string soundfont;          // empty: generalMidiSoundfont()
    int maxSeconds = kMaxMidiSeconds;
    const std::atomic<bool> *cancel = nullptr;
};

// Loads the General MIDI soundfont on a worker thread into the synth MIDI pieces share, so the
// first piece starts without waiting for it. Returns at once.
void preloadMidiSoundfont();

// A piece rendered while it plays: 16-bit stereo at kMidiSampleRate, a block at a time, so the
// first notes sound as soon as the soundfont is loaded, however long the piece. The MIDI data
// is checked as for a render to a file; the length cap holds the same.
class MidiStream
{
public:
    static Result<std::unique_ptr<MidiStream>> open(std::string_view bytes, const MidiRenderOptions &options = {});
    static Result<std::unique_ptr<MidiStream>> openFile(const std::string &midiPath,
                                                        const MidiRenderOptions &options = {});
    ~MidiStream();
    MidiStream(const MidiStream &) = delete;
    MidiStream &operator=(const MidiStream &) = delete;

    // Renders up to `frames` frames (2 * frames samples, left and right in turn) into out and
    // returns how many; 0 once the piece has ended or the cap is reached. When FluidSynth
    // could not read the data at all, 0 at once and error() says why.
    std::size_t render(std::int16_t *out, std::size_t frames);
    const std::string &error() const { return m_error; }

private:
    struct Fluid;
    MidiStream();
    std::unique_ptr<Fluid> m_fluid;
    std::int64_t m_frames = 0;
    std::int64_t m_maxFrames = 0;
    std::string m_error;
};

// Writes wavPath (created exclusively, 0600). On failure nothing is left at wavPath and no
// temporary file stays beside it; an existing wavPath is never replaced.
// cancel: checked between blocks; when it becomes true the render stops with Cancelled.
Status renderMidiToWav(const std::string &midiPath, const std::string &wavPath,
                       const std::atomic<bool> *cancel = nullptr);
// The same for bytes already in memory (at most kMaxMidiBytes).
Status renderMidiBytesToWav(std::string_view bytes, const std::string &wavPath, const MidiRenderOptions &options);

} // namespace quizrun
