#pragma once
// Whether a program file carries debug information: an ELF file with a .debug_info (or compressed
// .zdebug_info) section. Reads the ELF header and the section headers only, every offset and count
// checked against the file's size; a file that is not ELF, or whose headers do not fit, has none.

#include <cstdint>
#include <functional>
#include <string>

namespace quizpack {

// read(offset, size, out) fills out with exactly size bytes at offset, or returns false.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, std::string &out)>;

bool elfHasDebugInfo(std::uint64_t fileSize, const ReadAt &read);

// The same for a file; false when it cannot be read.
bool fileHasDebugInfo(const std::string &path);

} // namespace quizpack
