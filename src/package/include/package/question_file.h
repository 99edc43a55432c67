#pragma once
// Question files (.QST) and the question list INDEX.SYS.
//
// A question file: a 25-byte header, the question text, then per variant a 21-byte header and
// the variant text. Numbers are big-endian; bytes after the last variant are ignored.

#include <string>
#include <string_view>
#include <vector>

#include "package/bytes.h"
#include "package/question.h"
#include "package/result.h"

namespace quizrun {

inline constexpr std::size_t kQuestionHeaderSize = 25;
inline constexpr std::size_t kVariantHeaderSize = 21;
inline constexpr std::size_t kAttachNameSize = 12;

// Fills question from the bytes of a question file. False when a header or text is cut off;
// the fields read before stay filled, and Answers already has the announced number of
// elements (those not reached stay empty).
bool parseQuestion(Bytes data, Question &question);

// Reads a question file from disk; false when it does not exist or is cut off. A missing file
// leaves the record untouched.
bool readQuestionFile(const std::string &path, Question &question);

// The bytes of a question file. Fails when a text exceeds 65535 bytes, there are more than 255
// variants, or an attachment name is not exactly 12 bytes.
Result<std::string> serializeQuestion(const Question &question);

// INDEX.SYS: one entry name per line. Lines end in CR LF (LF alone and CR alone also end a
// line); every line counts, an empty one too; a last line without an ending counts when it is
// not empty.
std::vector<std::string> parseIndex(std::string_view text);
std::string serializeIndex(const std::vector<std::string> &names);

} // namespace quizrun
