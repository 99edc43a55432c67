#include "present/midi_render.h"

namespace quizrun {

std::string generalMidiSoundfont() { return {}; }

Status renderMidiToWav(const std::string &, const std::string &, const std::atomic<bool> *)
{
    return makeError(MediaError::Unsupported, "MIDI is not rendered yet");
}

} // namespace quizrun
