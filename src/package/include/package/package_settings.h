#pragma once
// The test's settings as the package block stores them. Filled once at start-up and read-only
// afterwards. Texts are Windows-1251 bytes.

#include <cstdint>
#include <string>

namespace quizrun {

struct PackageSettings
{
    std::string TestInfo;         // "/n" line breaks; shown once before the first registration
    std::string OtherInfoCaption; // at most 255 bytes: its stored length is one byte
    std::int32_t MaxMark = 0;
    std::int32_t QuestionFontSize = 0;
    std::int32_t AnswerFontSize = 0;
    std::uint8_t AnimationSteps = 0;
    bool ShowMark = false;
    std::int32_t TimeLimit = 0; // -1 own limits, 0 none, > 0 seconds
    bool WholeTestLimit = false;
    bool NoLimitForInput = false;
    std::int32_t QuestionCount = 0;
    bool SequentialOrder = false;
    bool KeepAnswerOrder = false;
    std::int32_t RightAnswerTime = 0; // 0 no feedback, < 0 until closed, > 0 seconds
    std::int32_t SkipCount = 0;       // < 0 unlimited, 0 off
    std::string PasswordSuffix;

    bool operator==(const PackageSettings &) const = default;
};

} // namespace quizrun
