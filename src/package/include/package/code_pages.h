#pragma once
// Single-byte Windows code pages of the character sets a font may name (texts drawn from bytes in
// pictures made on Windows). Windows-1251 is the package's own code page (cp1251.h); the others
// are read only, never written.

#include <cstdint>
#include <string>
#include <string_view>

namespace quizrun {

// The code page of a font's character set as stored in a LOGFONT: 1252 for ANSI_CHARSET (0) and
// SYMBOL_CHARSET (2), 1251 for RUSSIAN_CHARSET (204) and for DEFAULT_CHARSET (1) and every set
// without a single-byte code page here (the system code page of the machines packages are made
// on), 1250 Central European (238), 1253 Greek (161), 1254 Turkish (162), 1257 Baltic (186),
// 866 for OEM_CHARSET (255).
unsigned codePageOfCharset(std::uint8_t charset);

// Every byte maps to a code point: bytes a code page leaves undefined map to U+0080 + (byte - 0x80)
// so nothing is lost.
char32_t codePageToCodePoint(unsigned codePage, unsigned char byte);
std::string codePageToUtf8(unsigned codePage, std::string_view bytes);

} // namespace quizrun
