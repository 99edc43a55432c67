#pragma once
// The package block behind the program image:
//
//   [Z:be32][archive: Z bytes][settings ...][ignored bytes][L:be32]["QR"]
//
// L is the length of the block (everything before the length field, back to Z). Numbers are
// big-endian and signed; the settings follow the archive directly in a fixed order.
//
// Reading never trusts a length: L, Z and every string length are checked against the bytes
// that exist before anything is allocated or copied. A block that does not fit gives no
// settings at all and no archive copy.

#include <cstdint>
#include <string>
#include <string_view>

#include "package/bytes.h"
#include "package/package_settings.h"
#include "package/result.h"

namespace quizrun {

enum class TrailerError {
    NoPackage = 1, // the file does not end in "QR": no test is appended
    Damaged,       // a length points outside the file or the block
    CopyFailed,    // the archive copy could not be written into the temporary folder (not for want of
                   // space, which is SystemError::NoSpace); errnoValue tells why
};
constexpr ErrorDomain errorDomain(TrailerError) { return ErrorDomain::Trailer; }

struct TrailerLayout
{
    std::uint64_t blockOffset = 0;   // offset of Z in the file
    std::uint64_t archiveOffset = 0; // offset of the archive's first byte
    std::uint64_t archiveSize = 0;
    std::uint64_t settingsOffset = 0;
    std::uint64_t settingsEnd = 0; // where the length field starts: nothing at or after it is read
};

// Locates the block from the last bytes of a file of size fileSize. tail holds the file's last
// tail.size() bytes (at least 6 are needed).
Result<TrailerLayout> locateBlock(Bytes tail, std::uint64_t fileSize);

struct ParsedSettings
{
    PackageSettings settings;
    std::size_t bytesUsed = 0; // how far into the settings region the fields reached
};

// Parses the settings fields from the start of the settings region. A string whose length
// runs past the region's end is an error; negative lengths give empty strings. TestInfo comes
// back through cutTestInfo.
Result<ParsedSettings> parseSettings(Bytes region);

// The mark that ends a cut text: the ellipsis in Windows-1251.
inline constexpr char kCutMark = '\x85';

// TestInfo as the runner keeps it: a text of at most limits::kMaxTestInfoSize bytes unchanged; a
// longer one cut to that size, its last byte the cut mark. The cut never splits the "/n" line
// break marker or a CR LF pair (the mark then comes one byte earlier). Packages made elsewhere
// may carry any length: they still run, with the information shortened.
std::string cutTestInfo(std::string_view text);

// The whole file in memory (tests and fuzzing): layout and settings.
struct PackageView
{
    TrailerLayout layout;
    PackageSettings settings;
};
Result<PackageView> parsePackage(Bytes file);

struct PackageRead
{
    PackageSettings settings;
    std::string archiveCopy; // full path of the archive copy
    // Where the archive starts inside the copy: the archive's offset in the package modulo 4096,
    // so that source and copy share their page offset; 0 when the archive's directory cannot be
    // found (the copy is then byte for byte). The bytes before it are a hole.
    std::uint64_t archiveBase = 0;
    TrailerLayout layout;
};

// Reads the trailer of the file at path (opened read-only) and copies the archive into a new
// file "<8 random chars>.tmp" created exclusively (mode 0600) in tempDir. With a leading gap
// (archiveBase) the directory offsets of the copy are moved by the gap, so that the copy is an
// archive file whose offsets count from its own first byte. progress gets the bytes copied; a
// false from it stops with SystemError::Cancelled. On any failure no copy is left behind and no
// settings are returned. A copy that finds no room in tempDir (ENOSPC, EDQUOT, EFBIG) fails with
// SystemError::NoSpace, any other failure to write it with TrailerError::CopyFailed; both details
// name the folder. Every other failure is about reading the package file.
Result<PackageRead> readPackage(const std::string &path, const std::string &tempDir, const Progress &progress = {});

// What the learner is told when readPackage(packageFile, tempDir) failed with error, one line in
// UTF-8: a copy without room names the folder and the space the copy needs ("Недостаточно места
// для временной копии теста в /tmp/quizrun-Ab3dEf (нужно 12 МБ)"), a copy that cannot be written
// names the folder, anything else is a test that cannot be read.
std::string packageReadFailureText(const Error &error, const std::string &packageFile, const std::string &tempDir);

// Reads only the settings and the layout; nothing is copied. Of a TestInfo longer than the cap
// only the kept bytes are read (here and in readPackage).
Result<PackageView> readPackageSettings(const std::string &path);

// The settings fields as stored. Fails when a text does not fit its length field.
Result<std::string> serializeSettings(const PackageSettings &settings);

// A whole block in memory: Z, archive, settings, L, "QR".
Result<std::string> buildPackageBlock(std::string_view archive, const PackageSettings &settings);

// Appends a block to the open file outFd at its current end, streaming the archive from
// archiveFd (archiveSize bytes from its offset 0).
Status appendPackageBlock(int outFd, int archiveFd, std::uint64_t archiveSize, const PackageSettings &settings);

// Copies len bytes from inFd at inOffset to outFd at its current position (copy_file_range
// with a large-buffer fallback). Fails unless all bytes were copied. progress is called after
// each piece (at most 64 MiB); a false from it stops with SystemError::Cancelled.
Status copyFileRange(int inFd, std::uint64_t inOffset, int outFd, std::uint64_t len, const Progress &progress = {});

// Tests: false makes copyFileRange use its buffer copy only, as on file systems or kernels
// where copy_file_range fails.
void setCopyFileRangeEnabledForTesting(bool enabled);

} // namespace quizrun
