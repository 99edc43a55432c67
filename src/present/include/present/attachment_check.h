#pragma once
// Whether an extracted attachment can be shown or played, found without a window and without
// playing it: pictures and metafiles are decoded (within the picture budget, at most
// kCheckShownSize), documents read with their presentation, MIDI files parsed, and other sounds
// and videos recognised by their header (a WAV's chunks are walked). A playlist or a manifest of
// streaming media is not a medium: it is named as one that cannot be played.
// A QGuiApplication must exist (metafile text).

#include "present/media_error.h"

#include <QSize>

#include <cstdint>
#include <optional>
#include <string>

namespace quizrun {

inline constexpr QSize kCheckShownSize{1920, 1080};

// Nothing when the file looks fine; otherwise why it cannot be shown or played.
std::optional<Error> checkAttachmentFile(const std::string &path, std::uint8_t kind);

} // namespace quizrun
