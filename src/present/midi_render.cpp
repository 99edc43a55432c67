/*
 * Converts MIDI data into 16-bit PCM audio with FluidSynth, either as a whole WAV file or as
 * stereo frames pulled on demand. Input bytes first pass standardMidiData, which unwraps a RIFF
 * RMID container and checks the MThd header and track chunks. Both paths then pick a soundfont,
 * build a synth and a player, and feed the player the checked slice. File rendering writes to an
 * exclusive ".wav.part" file in the target's directory and moves it into place without replacing
 * anything. Streaming borrows one process-wide preloaded synth when it is free and otherwise
 * builds its own. FluidSynth's error log lines are gathered per thread and appended to the
 * returned error messages.
 */
#include "present/midi_render.h"

#include "package/cleanup.h"
#include "package/bytes.h"
#include "package/file_utils.h"

#include <fluidsynth.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizrun {

namespace {

// FluidSynth reports through process-wide log functions. They are pointed once at a sink that
// keeps the errors of the render running on the calling thread and drops everything else.
thread_local std::string *t_fluidErrors = nullptr;

// Keeps only panic and error messages, and only while an ErrorCapture is active on this thread;
// two errors "a" and "b" become "a; b". The 1024 check comes before appending, so the last message
// may push the text past it.
void fluidLog(int level, const char *message, void *)
{
    if (!t_fluidErrors || (level != FLUID_PANIC && level != FLUID_ERR) || !message)
        return;
    if (t_fluidErrors->size() < 1024) {
        if (!t_fluidErrors->empty())
            t_fluidErrors->append("; ");
        t_fluidErrors->append(message);
    }
}

void quietFluidSynth()
{
    static std::once_flag once;
    // call_once installs the hooks once, even when several threads render at the same time; every
    // level is routed here so warnings, info and debug lines are dropped instead of printed.
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, fluidLog, nullptr);
    });
}

// Points this thread's sink at its own text for as long as it lives; copying is deleted because
// the thread-local pointer refers to this object's member.
struct ErrorCapture
{
    std::string text;
    ErrorCapture() { t_fluidErrors = &text; }
    ~ErrorCapture() { t_fluidErrors = nullptr; }
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;
};

bool isRegularReadable(const std::string &path)
{
    struct stat st;
    // stat follows symlinks, so a link to a readable regular file qualifies.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// Renames from to to unless to exists (then EEXIST).
int renameNoReplace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the kernel or filesystem lacks RENAME_NOREPLACE; any other error,
    // including EEXIST, is returned as is.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // link fails with EEXIST when the target exists, which keeps the no-replace rule; the source
    // name is then dropped and the unlink result is ignored.
    if (::link(from.c_str(), to.c_str()) != 0)
        return -1;
    ::unlink(from.c_str());
    return 0;
}

// Turns a C delete function into a stateless deleter type, so each unique_ptr below frees its
// object with the matching FluidSynth call.
template <class T, void (*Delete)(T *)> struct FluidDeleter
{
    void operator()(T *p) const { Delete(p); }
};
using SettingsPtr = std::unique_ptr<fluid_settings_t, FluidDeleter<fluid_settings_t, delete_fluid_settings>>;
using SynthPtr = std::unique_ptr<fluid_synth_t, FluidDeleter<fluid_synth_t, delete_fluid_synth>>;
void deletePlayer(fluid_player_t *p) { delete_fluid_player(p); }
using PlayerPtr = std::unique_ptr<fluid_player_t, FluidDeleter<fluid_player_t, deletePlayer>>;
using RendererPtr = std::unique_ptr<fluid_file_renderer_t, FluidDeleter<fluid_file_renderer_t, delete_fluid_file_renderer>>;

// The captured FluidSynth text, if there is any, follows the caller's message after ": ".
Error fluidError(MediaError code, const std::string &what, const std::string &captured)
{
    return makeError(code, captured.empty() ? what : what + ": " + captured);
}

} // namespace

std::string generalMidiSoundfont()
{
    // A set environment variable wins outright: if it does not name a readable regular file, the
    // result is empty and the fixed candidates are not tried.
    if (const char *chosen = std::getenv("QUIZRUN_SOUNDFONT"))
        return isRegularReadable(chosen) ? std::string(chosen) : std::string();
    for (const char *candidate :
         {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
        if (isRegularReadable(candidate))
            return candidate;
    }
    return {};
}

bool isMidiFileName(std::string_view path)
{
    const auto dot = path.rfind('.');
    // Only a dot in the last path component counts, so "dir.v2/song" has no extension; "Song.MID"
    // folds to "mid" and matches, while "a.mid.bak" does not.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return false;
    std::string ext(path.substr(dot + 1));
    for (char &c : ext)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return ext == "mid" || ext == "midi" || ext == "rmi";
}

// The result is a view into bytes and is only valid while the caller's buffer lives.
Result<std::string_view> standardMidiData(std::string_view bytes)
{
    if (bytes.size() > kMaxMidiBytes)
        return makeError(MediaError::TooLarge, "MIDI file larger than " + std::to_string(kMaxMidiBytes) + " bytes");
    std::string_view smf = bytes;
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "RMID") {
        // RIFF chunks: id, little-endian size, data padded to an even length.
        std::string_view riff = bytes.substr(12, std::min<std::size_t>(le32At(bytes, 4), bytes.size() - 8) - 4);
        bool found = false;
        while (riff.size() >= 8) {
            const std::uint32_t size = le32At(riff, 4);
            // Comparing against size - 8 rather than adding to size avoids overflow from a huge
            // declared length.
            if (size > riff.size() - 8)
                return makeError(MediaError::Damaged, "RMID chunk runs past the end of the file");
            if (riff.substr(0, 4) == "data") {
                smf = riff.substr(8, size);
                found = true;
                break;
            }
            // Odd-sized chunks carry a pad byte: size 5 skips 14 bytes; the min keeps a missing
            // final pad byte from overrunning.
            const std::size_t skip = 8 + std::size_t(size) + (size & 1u);
            riff.remove_prefix(std::min(skip, riff.size()));
        }
        if (!found)
            return makeError(MediaError::Damaged, "RMID file without a data chunk");
    }
    // 14 bytes hold "MThd", the 4-byte length and the three 16-bit header fields read below.
    if (smf.size() < 14 || smf.substr(0, 4) != "MThd")
        return makeError(MediaError::BadFormat, "not a standard MIDI file (no MThd header)");
    const std::uint32_t headerLength = be32At(smf, 4);
    // A header longer than 6 bytes is allowed, and its extra bytes are skipped by the substr
    // below.
    if (headerLength < 6 || headerLength > smf.size() - 8)
        return makeError(MediaError::Damaged, "MIDI header length " + std::to_string(headerLength) + " is wrong");
    const std::uint16_t format = be16At(smf, 8);
    const std::uint16_t tracks = be16At(smf, 10);
    const std::uint16_t division = be16At(smf, 12);
    if (format > 2 || tracks == 0 || division == 0)
        return makeError(MediaError::Damaged, "MIDI header: format " + std::to_string(format) + ", " +
                                                  std::to_string(tracks) + " tracks, division " +
                                                  std::to_string(division));
    // With the top bit set, the division gives SMPTE frames and ticks per frame instead of ticks
    // per quarter note.
    if (division & 0x8000u)
        return makeError(MediaError::Unsupported, "MIDI file with SMPTE time division");
    std::string_view rest = smf.substr(8 + headerLength);
    int found = 0;
    // Non-MTrk chunks are stepped over without counting, and the walk stops once the declared
    // number of tracks has been seen; unlike RIFF, SMF chunks have no padding.
    while (rest.size() >= 8 && found < tracks) {
        const std::uint32_t size = be32At(rest, 4);
        if (size > rest.size() - 8)
            return makeError(MediaError::Damaged, "MIDI chunk runs past the end of the file");
        if (rest.substr(0, 4) == "MTrk")
            ++found;
        rest.remove_prefix(8 + std::size_t(size));
    }
    if (found < tracks)
        return makeError(MediaError::Damaged, "MIDI file has " + std::to_string(found) + " of " +
                                                  std::to_string(tracks) + " tracks");
    // Trailing bytes after the last counted track are cut off: a 14-byte header plus two 28-byte
    // track chunks followed by 30 stray bytes gives the first 70 bytes.
    return smf.substr(0, smf.size() - rest.size());
}

Status renderMidiBytesToWav(std::string_view bytes, const std::string &wavPath, const MidiRenderOptions &options)
{
    auto smf = standardMidiData(bytes);
    if (!smf)
        return smf.error();
    const std::string soundfont = options.soundfont.empty() ? generalMidiSoundfont() : options.soundfont;
    if (soundfont.empty() || !isRegularReadable(soundfont))
        return makeError(MediaError::Unsupported, "no General MIDI soundfont is installed");
    struct stat st;
    // lstat also catches a dangling symlink at the target; renameNoReplace remains the final guard
    // if something appears there later.
    if (::lstat(wavPath.c_str(), &st) == 0)
        return systemError(EEXIST, "cannot create " + wavPath);

    const auto slash = wavPath.rfind('/');
    // The part file sits in the target's directory, with a trailing slash kept, so the final
    // rename or link stays on one filesystem.
    const std::string dir = slash == std::string::npos ? std::string(".") : wavPath.substr(0, slash + 1);
    auto created = createExclusiveFile(dir, ".wav.part");
    if (!created)
        return created.error();
    ::close(created->fd);
    const std::string part = created->path;
    CleanupGuard onSignal = registerForCleanup(part, CleanupKind::File);
    // Declared after part, so it is destroyed first while its reference is still valid; every
    // early return below deletes the partial file.
    struct RemoveUnlessKept
    {
        const std::string &path;
        bool keep = false;
        ~RemoveUnlessKept()
        {
            if (!keep)
                ::unlink(path.c_str());
        }
    } removePart{part};

    quietFluidSynth();
    // Declared outside the block so FluidSynth's teardown errors are still captured and the text
    // is still there for the size check after the block.
    ErrorCapture captured;
    {
        SettingsPtr settings(new_fluid_settings());
        if (!settings)
            return makeError(MediaError::Unsupported, "FluidSynth settings could not be created");
        fluid_settings_setstr(settings.get(), "audio.file.name", part.c_str());
        fluid_settings_setstr(settings.get(), "audio.file.type", "wav");
        fluid_settings_setstr(settings.get(), "audio.file.format", "s16");
        // Sample timing makes the player advance by rendered samples rather than wall-clock time,
        // so offline rendering runs as fast as the CPU allows.
        fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
        fluid_settings_setnum(settings.get(), "synth.sample-rate", kMidiSampleRate);
        fluid_settings_setnum(settings.get(), "synth.gain", 0.7);
        fluid_settings_setint(settings.get(), "synth.lock-memory", 0);
        fluid_settings_setint(settings.get(), "synth.cpu-cores", 1);
        // The file renderer writes audio.period-size frames per block, and that value is used to
        // count rendered frames; 64 is used if it cannot be read or is not positive.
        int period = 64;
        fluid_settings_getint(settings.get(), "audio.period-size", &period);
        if (period <= 0)
            period = 64;

        // The synth is built from the settings, and the player and renderer from the synth;
        // declaring them in that order destroys them in reverse.
        SynthPtr synth(new_fluid_synth(settings.get()));
        if (!synth)
            return fluidError(MediaError::Unsupported, "FluidSynth could not start", captured.text);
        if (fluid_synth_sfload(synth.get(), soundfont.c_str(), 1) == FLUID_FAILED)
            return fluidError(MediaError::Unsupported, "soundfont " + soundfont + " could not be loaded", captured.text);
        PlayerPtr player(new_fluid_player(synth.get()));
        if (!player || fluid_player_add_mem(player.get(), smf->data(), smf->size()) != FLUID_OK)
            return fluidError(MediaError::Damaged, "FluidSynth refused the MIDI data", captured.text);
        RendererPtr renderer(new_fluid_file_renderer(synth.get()));
        if (!renderer)
            return fluidError(MediaError::Unreadable, "cannot write " + part, captured.text);
        if (fluid_player_play(player.get()) != FLUID_OK)
            return fluidError(MediaError::Damaged, "FluidSynth could not play the MIDI data", captured.text);

        // maxSeconds is clamped at zero, so zero or a negative value renders nothing; because
        // whole blocks are counted, up to period - 1 extra frames may be written past the limit.
        const std::int64_t maxFrames = std::int64_t(std::max(options.maxSeconds, 0)) * kMidiSampleRate;
        std::int64_t frames = 0;
        while (fluid_player_get_status(player.get()) == FLUID_PLAYER_PLAYING && frames < maxFrames) {
            // Checked before each block; a relaxed load is enough for a standalone stop flag.
            if (options.cancel && options.cancel->load(std::memory_order_relaxed))
                return cancelledError();
            if (fluid_file_renderer_process_block(renderer.get()) != FLUID_OK)
                return fluidError(MediaError::Unreadable, "cannot write " + part, captured.text);
            frames += period;
        }
        fluid_player_stop(player.get());
        // A file that FluidSynth could not parse ends the player at once, with an error logged.
        if (fluid_player_get_total_ticks(player.get()) <= 0 && !captured.text.empty())
            return fluidError(MediaError::Damaged, "MIDI data could not be read", captured.text);
        // Closing the renderer completes the WAV header.
    }
    // A canonical WAV header is 44 bytes, so a file of that size or less contains no samples.
    if (::stat(part.c_str(), &st) != 0 || st.st_size <= 44)
        return fluidError(MediaError::Unreadable, "the rendered WAV is empty", captured.text);
    if (renameNoReplace(part, wavPath) != 0)
        return lastSystemError("cannot create " + wavPath);
    // keep is set only after a successful rename, so a failed rename still removes the part file.
    removePart.keep = true;
    onSignal.release();
    return Ok{};
}

// synth points either at the shared synth or at ownSynth; shared records which one, and whether
// the destructor must clear the busy flag.
struct MidiStream::Fluid
{
    SettingsPtr settings; // a synth of its own, when the shared one is busy
    SynthPtr ownSynth;
    fluid_synth_t *synth = nullptr;
    bool shared = false;
    PlayerPtr player;
    std::string smf; // the player reads from here
};

namespace {

// The same synth settings as the file path, without the audio.file ones, since streaming writes
// through fluid_synth_write_s16.
void configureSynth(fluid_settings_t *settings)
{
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setnum(settings, "synth.sample-rate", kMidiSampleRate);
    fluid_settings_setnum(settings, "synth.gain", 0.7);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
}

// Loading a soundfont takes about half a second: one synth with it loaded is kept for the
// process and lent to one piece at a time.
struct SharedSynth
{
    std::mutex mutex; // held while loading
    // Claimed with exchange(true); whoever sees false owns the synth until it stores false again.
    std::atomic<bool> busy{false};
    SettingsPtr settings;
    SynthPtr synth;
    std::string soundfont;
};
SharedSynth &sharedSynth()
{
    static SharedSynth *s = new SharedSynth; // never destroyed: threads may still use it at exit
    return *s;
}

// The shared synth with `soundfont` loaded, or null (the error in `error`). Caller holds busy.
fluid_synth_t *loadShared(const std::string &soundfont, std::string &error)
{
    SharedSynth &s = sharedSynth();
    std::lock_guard lock(s.mutex);
    if (s.synth && s.soundfont == soundfont)
        return s.synth.get();
    s.synth.reset();
    s.settings.reset(new_fluid_settings());
    if (!s.settings)
        return nullptr;
    configureSynth(s.settings.get());
    s.synth.reset(new_fluid_synth(s.settings.get()));
    // On failure, settings stay but synth is null, so the next call rebuilds from scratch.
    if (!s.synth || fluid_synth_sfload(s.synth.get(), soundfont.c_str(), 1) == FLUID_FAILED) {
        error = "soundfont " + soundfont + " could not be loaded";
        s.synth.reset();
        return nullptr;
    }
    s.soundfont = soundfont;
    return s.synth.get();
}

} // namespace

void preloadMidiSoundfont()
{
    const std::string soundfont = generalMidiSoundfont();
    if (soundfont.empty())
        return;
    // Detached, so the caller never waits for the load; it holds busy while loading so no stream
    // borrows a half-built synth, and any error is discarded.
    std::thread([soundfont] {
        SharedSynth &s = sharedSynth();
        if (s.busy.exchange(true))
            return;
        quietFluidSynth();
        ErrorCapture captured;
        std::string error;
        loadShared(soundfont, error);
        s.busy = false;
    }).detach();
}

MidiStream::MidiStream() : m_fluid(std::make_unique<Fluid>()) {}
// Stops and frees the player first; the shared synth is reset to clear its notes and controller
// state before busy is released, so the next borrower starts clean.
MidiStream::~MidiStream()
{
    if (m_fluid->player)
        fluid_player_stop(m_fluid->player.get());
    // The player goes before the synth it plays on, the synth before its settings.
    m_fluid->player.reset();
    if (m_fluid->shared) {
        fluid_synth_system_reset(m_fluid->synth);
        sharedSynth().busy = false;
    }
    m_fluid->ownSynth.reset();
}

Result<std::unique_ptr<MidiStream>> MidiStream::open(std::string_view bytes, const MidiRenderOptions &options)
{
    auto smf = standardMidiData(bytes);
    if (!smf)
        return smf.error();
    const std::string soundfont = options.soundfont.empty() ? generalMidiSoundfont() : options.soundfont;
    if (soundfont.empty() || !isRegularReadable(soundfont))
        return makeError(MediaError::Unsupported, "no General MIDI soundfont is installed");
    quietFluidSynth();
    ErrorCapture captured;
    std::unique_ptr<MidiStream> stream(new MidiStream());
    Fluid &f = *stream->m_fluid;
    f.smf.assign(smf->data(), smf->size());
    // If the shared synth is free it is claimed; otherwise this stream loads its own copy of the
    // soundfont, which is the slow path.
    if (!sharedSynth().busy.exchange(true)) {
        std::string error;
        f.synth = loadShared(soundfont, error);
        if (!f.synth) {
            // shared is not set yet, so the destructor would not release busy; it has to be
            // cleared here.
            sharedSynth().busy = false;
            return fluidError(MediaError::Unsupported, error, captured.text);
        }
        // From here on, any early return destroys the stream, whose destructor gives the shared
        // synth back.
        f.shared = true;
    } else {
        f.settings.reset(new_fluid_settings());
        if (!f.settings)
            return makeError(MediaError::Unsupported, "FluidSynth settings could not be created");
        configureSynth(f.settings.get());
        f.ownSynth.reset(new_fluid_synth(f.settings.get()));
        f.synth = f.ownSynth.get();
        if (!f.synth)
            return fluidError(MediaError::Unsupported, "FluidSynth could not start", captured.text);
        if (fluid_synth_sfload(f.synth, soundfont.c_str(), 1) == FLUID_FAILED)
            return fluidError(MediaError::Unsupported, "soundfont " + soundfont + " could not be loaded", captured.text);
    }
    f.player.reset(new_fluid_player(f.synth));
    if (!f.player || fluid_player_add_mem(f.player.get(), f.smf.data(), f.smf.size()) != FLUID_OK)
        return fluidError(MediaError::Damaged, "FluidSynth refused the MIDI data", captured.text);
    if (fluid_player_play(f.player.get()) != FLUID_OK)
        return fluidError(MediaError::Damaged, "FluidSynth could not play the MIDI data", captured.text);
    // A limit of zero makes render return 0 on its first call.
    stream->m_maxFrames = std::int64_t(std::max(options.maxSeconds, 0)) * kMidiSampleRate;
    return stream;
}

namespace {

// The bytes of a MIDI file: a regular file of at most kMaxMidiBytes.
Result<std::string> readMidiFile(const std::string &midiPath)
{
    struct stat st;
    if (::stat(midiPath.c_str(), &st) != 0)
        return lastSystemError("cannot open " + midiPath);
    if (!S_ISREG(st.st_mode))
        return makeError(MediaError::Unreadable, midiPath + " is not a regular file");
    // Too-large files are rejected before any content is read.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxMidiBytes)
        return makeError(MediaError::TooLarge, "MIDI file larger than " + std::to_string(kMaxMidiBytes) + " bytes");
    // The limit passed is one above kMaxMidiBytes, so content longer than the stat showed can
    // still reach standardMidiData's size check.
    auto bytes = readFilePrefix(midiPath, kMaxMidiBytes + 1);
    if (!bytes)
        return makeError(MediaError::Unreadable, "cannot read " + midiPath);
    return std::move(*bytes);
}

} // namespace

Result<std::unique_ptr<MidiStream>> MidiStream::openFile(const std::string &midiPath, const MidiRenderOptions &options)
{
    auto bytes = readMidiFile(midiPath);
    if (!bytes)
        return bytes.error();
    return open(*bytes, options);
}

// out receives interleaved stereo: left at even and right at odd indexes, so it must hold 2 *
// frames values. Returns 0 at the end of the piece, at the limit, or on error, with only the error
// case setting m_error.
std::size_t MidiStream::render(std::int16_t *out, std::size_t frames)
{
    Fluid &f = *m_fluid;
    if (!f.player || fluid_player_get_status(f.player.get()) != FLUID_PLAYER_PLAYING || m_frames >= m_maxFrames)
        return 0;
    ErrorCapture captured;
    // Capped by the request, the remaining budget and 65536: asking for 100000 frames with 30000
    // left renders 30000.
    const auto n = static_cast<int>(std::min<std::int64_t>({std::int64_t(frames), m_maxFrames - m_frames, 1 << 16}));
    if (fluid_synth_write_s16(f.synth, n, out, 0, 2, out, 1, 2) != FLUID_OK) {
        m_error = captured.text.empty() ? std::string("FluidSynth could not render") : captured.text;
        return 0;
    }
    // Data FluidSynth could not parse ends the player in the first block, with an error logged.
    if (m_frames == 0 && fluid_player_get_status(f.player.get()) != FLUID_PLAYER_PLAYING &&
        fluid_player_get_total_ticks(f.player.get()) <= 0 && !captured.text.empty()) {
        m_error = "MIDI data could not be read: " + captured.text;
        return 0;
    }
    // Frames are counted only after a successful write, so the limit check at the top sees what
    // was really produced.
    m_frames += n;
    return static_cast<std::size_t>(n);
}

Status renderMidiToWav(const std::string &midiPath, const std::string &wavPath, const std::atomic<bool> *cancel)
{
    auto bytes = readMidiFile(midiPath);
    if (!bytes)
        return bytes.error();
    // Apart from cancel, the defaults apply, so the soundfont is found by generalMidiSoundfont.
    MidiRenderOptions options;
    options.cancel = cancel;
    return renderMidiBytesToWav(*bytes, wavPath, options);
}

} // namespace quizrun
