#pragma once
// The JSON form of a test (test.json): parsing with precise errors, and printing.

#include "package/package_settings.h"
#include "package/question.h"
#include "package/result.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quizpack {

struct SourceQuestion
{
    std::string file; // entry name, capitals (Windows-1251)
    quizrun::Question question;
};

struct TestSource
{
    std::string name; // Windows-1251; the archive comment
    quizrun::PackageSettings settings;
    std::int32_t PackLevel = 6;
    std::int32_t LastQuest = -1;
    std::vector<SourceQuestion> questions;
    // Entry name (capitals) -> source path relative to the folder (build), or "sha256:..." (inspect).
    std::vector<std::pair<std::string, std::string>> attachments;
};


// test.json nests six levels deep (document, questions, question, Answers, variant,
// AttachInfo); a document nested deeper than this is refused before it is parsed.
inline constexpr std::size_t kMaxJsonDepth = 32;

// Parses and checks a test.json document. Error details name the field by its JSON path:
// "questions[3].Answers[1].Text: "π" has no Windows-1251 byte".
quizrun::Result<TestSource> parseTestJson(std::string_view json);

// The document as `inspect` prints it: every field, defaults included, in schema order.
std::string toJson(const TestSource &source);

// 8.3 entry name check: 1-8 characters, a dot, 1-3 characters, no path or special characters.
bool isEntryName(std::string_view name);

} // namespace quizpack
