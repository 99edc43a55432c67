// MIDI files of untrusted bytes: the SMF found inside (plain or RMI-wrapped) lies within the input
// and starts with its header; a render either writes a WAV or fails leaving the folder empty; a
// piece rendered as it plays gives at most the frames of its cap.
// Budget per input: at most kMaxMidiBytes read, 2 s of sound rendered to a file (the real cap is
// kMaxMidiSeconds) and 1 s as it plays, one WAV of at most 2 s written and removed again.
#include "present/midi_render.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string &workFolder()
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/midi_fuzzer.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    static const bool removedAtExit = [] {
        std::atexit([] { ::rmdir(folder.c_str()); });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

bool folderIsEmpty(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent *e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            empty = false;
    ::closedir(dir);
    return empty;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > quizrun::kMaxMidiBytes)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto smf = quizrun::standardMidiData(bytes);
    if (smf) {
        if (smf->data() < bytes.data() || smf->data() + smf->size() > bytes.data() + bytes.size() ||
            smf->substr(0, 4) != "MThd")
            std::abort();
    } else if (smf.error().detail.empty()) {
        std::abort();
    }

    static const std::string soundfont = quizrun::generalMidiSoundfont();
    if (soundfont.empty())
        return 0;
    const std::string wav = workFolder() + "/out.wav";
    quizrun::MidiRenderOptions options;
    options.soundfont = soundfont;
    options.maxSeconds = 2;
    const quizrun::Status status = quizrun::renderMidiBytesToWav(bytes, wav, options);
    if (!smf && status.ok())
        std::abort(); // a refused file must not render
    if (status.ok()) {
        struct stat st;
        if (::stat(wav.c_str(), &st) != 0 || st.st_size <= 44 || st.st_size > 44 + 2 * 44100 * 4 + 4 * 64 * 4)
            std::abort();
        ::unlink(wav.c_str());
    }
    if (!folderIsEmpty(workFolder()))
        std::abort();

    quizrun::MidiRenderOptions streamed;
    streamed.soundfont = soundfont;
    streamed.maxSeconds = 1;
    auto stream = quizrun::MidiStream::open(bytes, streamed);
    if (!smf && stream)
        std::abort();
    if (stream) {
        std::vector<std::int16_t> block(2 * 4096);
        std::size_t frames = 0;
        while (std::size_t n = (*stream)->render(block.data(), 4096))
            frames += n;
        if (frames > std::size_t(quizrun::kMidiSampleRate))
            std::abort();
    }
    return 0;
}
