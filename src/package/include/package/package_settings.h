#pragma once
// The test's settings as the package block stores them. Filled once at start-up and read-only
// afterwards. Texts are Windows-1251 bytes.

#include <cstdint>
#include <string>

namespace quizrun {

// How TimeLimit and WholeTestLimit limit the time of a run.
enum class LimitKind : std::uint8_t {
    None,            // TimeLimit 0 (and any value below -1)
    OwnPerQuestion,  // TimeLimit -1: each question's OwnTimeLimit
    SamePerQuestion, // TimeLimit > 0 for every question
    WholeTest,       // TimeLimit > 0 once for the whole run
};

// SkipCount: how many times questions may be skipped.
enum class SkipKind : std::uint8_t {
    Off,       // 0
    Limited,   // > 0 times
    Unlimited, // < 0
};

// RightAnswerTime: whether and how long the right answer is shown after each question.
enum class FeedbackKind : std::uint8_t {
    None,        // 0
    UntilClosed, // < 0
    Timed,       // > 0 seconds
};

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

    LimitKind limitKind() const
    {
        if (TimeLimit == -1)
            return LimitKind::OwnPerQuestion;
        if (TimeLimit <= 0)
            return LimitKind::None;
        return WholeTestLimit ? LimitKind::WholeTest : LimitKind::SamePerQuestion;
    }
    SkipKind skipKind() const
    {
        return SkipCount == 0 ? SkipKind::Off : SkipCount < 0 ? SkipKind::Unlimited : SkipKind::Limited;
    }
    FeedbackKind feedbackKind() const
    {
        return RightAnswerTime == 0 ? FeedbackKind::None
               : RightAnswerTime < 0 ? FeedbackKind::UntilClosed
                                     : FeedbackKind::Timed;
    }

    bool operator==(const PackageSettings &) const = default;
};

} // namespace quizrun
