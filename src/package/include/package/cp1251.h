#pragma once
// The one Windows-1251 <-> UTF-8 codec of the program. Every stored text is Windows-1251;
// conversion happens once, where text leaves or enters the package layer.
//
// All 256 bytes map to a code point: 0x00-0x7F are ASCII, 0x98 (which has no character in
// Windows-1251) maps to U+0098 so that every stored byte survives a round trip.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/utf8.h"

namespace quizrun {

char32_t cp1251ToCodePoint(unsigned char byte);
// The byte of a code point, or nothing when Windows-1251 has no byte for it.
std::optional<unsigned char> codePointToCp1251(char32_t cp);

std::string cp1251ToUtf8(std::string_view bytes);

// Characters of the Unicode category Cf (format characters: the bidirectional overrides and
// isolates such as U+202E, zero-width spaces and joiners, the byte-order mark, the soft hyphen,
// tags). They draw nothing, and a text that holds them may show in another order than it reads.
bool isFormatCharacter(char32_t cp);
// A UTF-8 text without its format characters; bytes that are not UTF-8 are kept as they are.
std::string withoutFormatCharacters(std::string_view utf8);

struct Utf8ToCp1251Error
{
    std::size_t offset = 0; // byte offset in the UTF-8 input
    char32_t codePoint = 0; // the character without a Windows-1251 byte; 0 for invalid UTF-8
};

// Converts UTF-8 text; fails on invalid UTF-8 or on a character Windows-1251 cannot hold.
std::optional<std::string> utf8ToCp1251(std::string_view utf8, Utf8ToCp1251Error *error = nullptr);

// Upper case by the Windows-1251 table (Latin and Cyrillic letters, Ё/ё and the other
// Cyrillic letters of the upper half included); independent of the process locale.
unsigned char upperCp1251(unsigned char byte);
std::string upperCp1251(std::string_view bytes);

} // namespace quizrun
