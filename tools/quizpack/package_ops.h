#pragma once
// The operations of quizpack over the package library. Every failure comes back as an Error
// whose detail is one line naming the file and the field, entry or byte offset.

#include "package/file_utils.h"
#include "package/result.h"
#include "test_source.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quizpack {

// The largest test.json read: far above any real test, small enough to hold in memory.
inline constexpr std::uint64_t kMaxTestJsonSize = 64u << 20;
// An attachment's size is stored in 32 bits.
inline constexpr std::uint64_t kMaxAttachmentSize = 0xFFFFFFFFu;

// Called with bytes done and bytes in all while a long operation runs.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct BuildOptions
{
    // Packs attachments whose files lie outside DIR (an absolute path, "..", a symbolic link
    // leading out); without it they are refused.
    bool allowOutside = false;
    // Receives one line per attachment that no question or variant uses (still packed).
    std::vector<std::string> *warnings = nullptr;
    // Attachments deflated and encrypted at once: 0 = one per core.
    unsigned threads = 0;
};

// DIR/test.json and its attachments -> OUT. With a runner, OUT is the runner with the package
// block appended (mode 0755); without, OUT is the bare block. OUT appears only when complete.
// OUT must not exist or be a regular file: a symbolic link, a device, a FIFO or a folder is
// refused before anything is read (the same holds for graft and for the files unpack writes).
quizrun::Status buildPackage(const std::string &dir, const std::string &out, const std::optional<std::string> &runner,
                             const Progress &progress = {}, const BuildOptions &options = {});

struct AttachmentEntry
{
    std::string name; // Windows-1251
    std::uint64_t size = 0;
    std::uint8_t kind = 0;
    std::string sha256; // empty when it could not be read, or was handed to a writer
};

struct Inspection
{
    TestSource source; // attachments map entry -> "sha256:..."
    std::uint64_t archiveSize = 0;
    std::vector<AttachmentEntry> attachments;
    // What could not be read (the rest is in source), one line each in Windows-1251: entry
    // names appear as stored. Shown through quizrun::terminalText.
    std::vector<std::string> problems;
    // Values read as the runner reads them, differently from how they are stored; Windows-1251.
    std::vector<std::string> warnings;
};

// Receives the attachments of a package as they are read (unpack).
class EntryWriter
{
public:
    virtual ~EntryWriter() = default;
    // Before the first attachment: the bytes of all of them together.
    virtual void start(std::uint64_t totalBytes) = 0;
    // An attachment starts; entryName as stored (Windows-1251).
    virtual quizrun::Status begin(const std::string &entryName) = 0;
    // Its bytes, in order; false stops the reading.
    virtual bool write(const char *data, std::size_t size) = 0;
    // It ends; ok is false when it could not be read or written whole.
    virtual quizrun::Status end(bool ok) = 0;
};

// Reads everything a package holds; fails only when nothing can be read (no package block, a
// damaged trailer, an archive whose directory or INDEX.SYS cannot be read, a wrong password).
// Each attachment is read once: hashed, or handed to writer when one is given (its SHA-256
// then stays empty: the caller names the written files instead). A writer gets
// attachments only when nothing else is wrong, and nothing more after the first failure.
// With hashAttachments false (and no writer) attachments are listed from the directory only:
// names and sizes, no SHA-256, none of their bytes read (a summary).
// passwordSuffix, when given, opens the archive instead of the suffix the package stores (a
// package whose stored suffix does not fit); a wrong password keeps ArchiveError::BadPassword.
quizrun::Result<Inspection> inspectPackage(const std::string &file, EntryWriter *writer = nullptr,
                                           bool hashAttachments = true,
                                           const std::optional<std::string> &passwordSuffix = std::nullopt);

// A short human summary of an inspection, UTF-8.
std::string summary(const Inspection &inspection, const std::string &file);

// Writes DIR/test.json and DIR/files/<entry> for each attachment, named by the UTF-8 form of the
// entry name. Refused, with nothing written, when any part of the package cannot be read.
// warnings receives what was read as the runner reads it (values out of range).
quizrun::Status unpackPackage(const std::string &file, const std::string &dir,
                              std::vector<std::string> *warnings = nullptr, const Progress &progress = {},
                              const std::optional<std::string> &passwordSuffix = std::nullopt);

// The words writeTestFolder puts into its messages.
struct FolderTexts
{
    std::string emptyName;                                  // "unpack: the folder name is empty"
    std::function<std::string(const std::string &)> noSpace; // "not enough space for ... in FOLDER"
    std::string nothingDone;                                // appended to a refusal: "; nothing is unpacked"
};

// Writes DIR/test.json and DIR/files/<ENTRY> as unpack does: fill hands each attachment to the
// writer and returns the text of test.json. Everything goes into a fresh temporary folder first
// and is moved into place at the end; a refusal (of fill, or of an existing DIR/test.json or
// DIR/files/<ENTRY> that is not a regular file) or a signal leaves nothing behind.
quizrun::Status writeTestFolder(const std::string &dir,
                                const std::function<quizrun::Result<std::string>(EntryWriter &)> &fill,
                                const FolderTexts &texts, const Progress &progress = {});

// The package block of FILE, unchanged, appended to a copy of the runner -> OUT (mode 0755).
quizrun::Status graftPackage(const std::string &file, const std::string &runner, const std::string &out);

// The password of a test archive: the fixed prefix and the test's suffix.
std::string archivePassword(const std::string &suffix);

// Writes bytes to an output named by the user (a report, a table) as a whole or not at all. Like
// every output of quizpack, OUT must be a new name or a regular file.
quizrun::Status writeUserOutput(const std::string &path, std::string_view bytes);

} // namespace quizpack
