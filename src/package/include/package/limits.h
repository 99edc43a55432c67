#pragma once
// Size limits of what the runner reads from a test archive into memory, stated once. Each is
// the most the format can produce, with the slack named beside it; anything larger is refused
// before a byte of it is allocated.

#include <cstddef>
#include <cstdint>

namespace quizrun::limits {

// A question file: the 25-byte header, a text whose length is a 16-bit field (at most 65535
// bytes), and at most 255 variants (an 8-bit count), each a 21-byte header and a text of at
// most 65535 bytes:
//   25 + 65535 + 255 * (21 + 65535) = 65560 + 255 * 65556 = 65560 + 16716780 = 16782340 bytes
// (about 16.8 MB). A larger entry cannot be a question file.
inline constexpr std::size_t kMaxQuestionFileSize = 25 + 65535 + 255 * (21 + 65535);
static_assert(kMaxQuestionFileSize == 16782340);

// INDEX.SYS lines: the authoring tool writes 8.3 names of 12 bytes. A line of up to 32 bytes is
// accepted (room for a longer hand-made name); a longer line names no question file.
inline constexpr std::size_t kMaxIndexLine = 32;
// INDEX.SYS: a zip archive holds at most 65535 entries, so a test has fewer question files;
// 65535 lines of the longest accepted name and CR LF: 65535 * 34 = 2228190 bytes (about 2.2 MB).
inline constexpr std::size_t kMaxIndexSize = std::size_t{65535} * (kMaxIndexLine + 2);

// INFO.SYS: the authoring tool writes two short keys (under 100 bytes); 64 KiB leaves ample room
// for hand-edited files with comments.
inline constexpr std::size_t kMaxInfoSize = 64 * 1024;

// TestInfo, the information text shown once before the first registration: the authoring tool
// stores a short text (a few lines), but its length field is 32 bits, so a package may announce
// up to 2 GB. 64 KiB is some thirty pages of text, far beyond any information a learner reads
// before a test, and small enough to show at once. A longer text is cut to this size when the
// package is read (at a character boundary, with a visible mark, see cutTestInfo); the bytes
// past it are skipped, never read into memory.
inline constexpr std::size_t kMaxTestInfoSize = 64 * 1024;

} // namespace quizrun::limits
