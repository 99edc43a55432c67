#pragma once
// Standard MIDI files rendered to 16-bit stereo WAV with FluidSynth and a General MIDI
// soundfont from the system (/usr/share/sounds/sf2/default-GM.sf2, which Debian points at the
// installed GM soundfont, else FluidR3_GM.sf2 or TimGM6mb.sf2).
//
// Budget per file (untrusted bytes): the .mid at most kMaxMidiBytes; the rendered sound at
// most kMaxMidiSeconds long (longer pieces are cut there); a render can be cancelled.

#include "present/media_error.h"

#include <atomic>
#include <string>

namespace quizrun {

inline constexpr std::size_t kMaxMidiBytes = 4u << 20;
inline constexpr int kMaxMidiSeconds = 600;

// The soundfont used, or empty when none is installed.
std::string generalMidiSoundfont();

// Writes wavPath (created exclusively, 0600). On failure nothing is left at wavPath.
// cancel: checked between blocks; when it becomes true the render stops with Cancelled.
Status renderMidiToWav(const std::string &midiPath, const std::string &wavPath,
                       const std::atomic<bool> *cancel = nullptr);

} // namespace quizrun
