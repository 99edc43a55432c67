#pragma once
// The caps the zip layer applies to archives it reads. An archive made by the authoring tool stays
// far inside every one of them; they exist so that hostile bytes cost bounded time, memory and disk.

#include <cstddef>
#include <cstdint>

namespace quizrun {

// Archive bytes are read through buffers of at most this size; an entry of any size is streamed
// through them, never held whole.
inline constexpr std::size_t kZipBufferSize = 256 * 1024;

// How far back from the end of the archive the end record is searched: the largest comment
// (65535 bytes) and the record itself, with room for the dead tail an interrupted in-place
// replacement can leave behind the last valid end record.
inline constexpr std::uint64_t kMaxEndRecordSearch = 8u * 1024 * 1024;

// The largest central directory read: 65535 entries with names of kMaxEntryNameLength bytes and
// modest extra fields need a few MiB.
inline constexpr std::uint64_t kMaxDirectorySize = 64u * 1024 * 1024;

// All candidates of the end-record search together may make the reader walk at most this many
// bytes of central headers. A real archive needs one walk of its directory; an archive full of
// forged end records pointing at long forged directories is refused once this is spent.
inline constexpr std::uint64_t kMaxDirectoryWalk = 2 * kMaxDirectorySize;

// Entry names are bare file names. The authoring tool runs on a system whose file names have at
// most 255 bytes (and its own entries are 8.3 names of at most 12); a longer name is refused when
// the directory is read.
inline constexpr std::size_t kMaxEntryNameLength = 255;

// A pattern for matchesPattern longer than this (after runs of "*" are merged) matches nothing.
// With names capped at kMaxEntryNameLength this bounds one match to 255 x 255 steps.
inline constexpr std::size_t kMaxPatternLength = 255;

// Declared sizes against compressed sizes, checked before anything is written.
// Deflate cannot expand by more than 1032:1 (a run of one byte: 258 bytes per 2-bit code in the
// best case); a larger claim is a lie. Real content stays far below: text deflates 2-10:1,
// JPEG, MP3 and MPEG about 1:1, uncompressed pictures (BMP) and sounds (WAV) with large flat or
// silent stretches reach a few hundred to one. So an entry may claim any size up to deflate's
// limit while it stays small (kRatioFreeSize: a flat 8 MiB picture is plausible and harmless),
// and above that at most kMaxCompressionRatio times its compressed size; a 4 MiB stream
// claiming 4 GiB is refused rather than written.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;
inline constexpr std::uint64_t kMaxCompressionRatio = 200;
inline constexpr std::uint64_t kRatioFreeSize = 8u * 1024 * 1024;

} // namespace quizrun
