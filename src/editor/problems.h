#pragma once
// What is wrong with a test before it is saved or built: each problem names its place (a
// question, a variant, a field of the settings) so that the list can jump there. No widgets.

#include "editor_test.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quizedit {

// The budget of one attachment: a larger file is not taken into a package.
inline constexpr std::uint64_t kMaxAttachmentBytes = 256u << 20;
// The stored length fields.
inline constexpr std::size_t kMaxTextBytes = 65535;
inline constexpr std::size_t kMaxVariants = 255;
inline constexpr std::size_t kMaxCaptionBytes = 255;
inline constexpr std::size_t kMaxTestInfoBytes = 64 * 1024;

enum class ProblemKind : std::uint8_t {
    NoQuestions,
    NoVariants,
    NoRightAnswer,
    SameVariants,
    MissingAttachment,
    AttachmentTooLarge,
    NotInCp1251,
    TooLong,
    TooManyVariants,
    EmptyKeyword,
    CountAboveQuestions,
};

struct Problem
{
    ProblemKind kind = ProblemKind::NoQuestions;
    int question = -1; // -1: the settings
    int variant = -1;  // -1: the question itself
    std::string field; // the settings' field for question -1 ("TestInfo", ...); "Text" else
    std::string text;  // UTF-8, Russian, one line, for the list
};

std::vector<Problem> findProblems(const EditorTest &test);

} // namespace quizedit
