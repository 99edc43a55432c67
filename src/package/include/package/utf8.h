#pragma once
// UTF-8 as the whole program reads it: one decoder, one validator and one way to shorten a text
// without splitting a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace quizrun {

// Decodes the UTF-8 sequence at s[i] (i < s.size()) into cp and returns its length, 1...4; 0 when
// the bytes there are not valid UTF-8 (a stray byte, a cut sequence, an overlong form, a surrogate
// or a value above U+10FFFF).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t &cp);

// True when every byte of s belongs to a valid sequence, as decodeUtf8 reads them.
bool isUtf8(std::string_view s);

// Appends the UTF-8 form of a code point (up to U+10FFFF; the caller passes valid ones).
void appendUtf8(std::string &out, char32_t cp);

// The longest start of s of at most maxBytes bytes that does not end inside a character: the
// cut moves back over continuation bytes (10xxxxxx) only, so bytes that are not UTF-8 cut anywhere.
std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes);

// s itself when it has at most maxBytes bytes, else its utf8Prefix followed by "…".
std::string shortenedUtf8(std::string_view s, std::size_t maxBytes);

} // namespace quizrun
