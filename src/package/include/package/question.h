#pragma once
// The test model: a question with its variants and attachment descriptors. Texts are
// Windows-1251 bytes with "/n" line breaks, as stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizrun {

// The name stored for "no attachment".
inline constexpr std::string_view kNoAttachment = "NONONONO.NON";

enum AnswerMode : std::uint8_t {
    SingleChoice = 0,
    KeywordInput = 1,
    MultipleChoice = 2,
    Ordering = 3,
};

// The answer mode as a type; stored bytes above 3 have none (they do not occur in packages).
enum class QuestionMode : std::uint8_t {
    SingleChoice = 0,
    KeywordInput = 1,
    MultipleChoice = 2,
    Ordering = 3,
};

inline std::optional<QuestionMode> questionModeOf(std::uint8_t stored)
{
    if (stored > 3)
        return std::nullopt;
    return static_cast<QuestionMode>(stored);
}

enum AttachKind : std::uint8_t {
    AttachNone = 0,
    AttachPicture = 1,
    AttachSound = 2,
    AttachVideo = 3,
    AttachDocumentFme = 4,
    AttachDocumentOle = 5,
};

struct AttachInfo
{
    bool Reserved7 = false;
    bool Reserved6 = false;
    bool AutoPlay = false;
    bool Reserved4 = false;
    bool ReplaceText = false;
    bool InPopup = false;
    std::uint8_t FitMode = 0; // question only: 0 natural size, 1 stretched, 2 fitted
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;

    bool operator==(const AttachInfo &) const = default;
};

struct Variant
{
    std::int8_t Value = 0;
    std::string Text; // keyword input: alternatives separated by the byte A6
    AttachInfo attachInfo;
    std::uint8_t AttachKind = AttachNone;
    std::string AttachFile;

    bool operator==(const Variant &) const = default;
};

struct Question
{
    std::uint8_t AnswerMode = SingleChoice; // kept as stored, values above 3 included
    std::int8_t Priority = 0;
    std::uint16_t OwnTimeLimit = 0; // seconds, 0 = none
    std::string Text;
    std::vector<Variant> Answers;
    AttachInfo attachInfo;
    std::uint8_t AttachKind = AttachNone;
    std::string AttachFile;

    std::optional<QuestionMode> mode() const { return questionModeOf(AnswerMode); }
    bool hasAttachment() const { return AttachFile != kNoAttachment; }

    bool operator==(const Question &) const = default;
};

// The attachment kind of a file name, from its extension (the text from the last "." on,
// ASCII upper case) found as a substring of the kinds' extension lists, in the order video,
// sound, picture, .FME, .OLE. A partial extension such as ".MP" also finds a kind.
std::uint8_t attachKindOf(std::string_view fileName);

} // namespace quizrun
