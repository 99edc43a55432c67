#pragma once
// The run file: while a run goes on, every event that changes it is appended to a per-user file,
// so that a run cut short by a crash, a kill, a power cut or the end of the X session can go on
// at the next start of the same test.
//
// Where: $XDG_STATE_HOME/quizrun/ (else ~/.local/state/quizrun/), folder 0700, one file per
// package identity "<identity>.run", mode 0600, created exclusively, never followed through a link.
//
// Format: lines of text ended by LF, each "<crc32 of the rest, 8 hex digits> <record>". The first
// record is "quizrun-run 1 <identity>"; then one run: "B" (begin) and its events. Every record is
// written whole and synced (fdatasync) before the program goes on. Byte strings are hex.
//
//   B <wall> <ms> <id> <name> <other> <started> <n> <q1> ... <qn>   the run and its questions in order
//   S <wall> <ms> <q>                            question q is on screen (a visit begins)
//   U <wall> <ms> <q> <mode|-1>                  question q could not be read
//   E <wall> <ms> <q> <a|t|s|n> <visit ms> <typed> <k> <c1> ... <ck>   a visit ended: answered,
//                                                timed out, skipped, not answered; the answer
//   O <wall> <ms> <i|x>                          the run ends: interrupted, whole-test time out
//   J <wall> <ms> <bytes>                        journal text appended (Windows-1251)
//   T <wall> <ms> <visit ms|-1>                  the clocks, every few seconds
//   R <wall> <ms> <gap s> <at>                   the run went on after a gap
//   D <wall> <ms> <points> <duration s> <interrupted 0|1> <timed out 0|1> <finished>   result known
//   W <wall> <ms> <t|j>                          Results.txt / Results.jsonl got the run's record
//
// <wall> is the wall clock (seconds since the epoch), <ms> the run's own time so far (time while
// the program was down does not count). A last line cut short (no LF, or a checksum that fails on
// the very last line) is a write the machine did not finish and is left out; anything else that
// does not read is a damaged file. The reader reads untrusted bytes: at most kMaxRunFileBytes.

#include "package/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizrun {

enum class RunFileError : int {
    Damaged = 1, // a record that does not read
    Foreign,     // another test's run, or another format
    TooLarge,    // above kMaxRunFileBytes
};
constexpr ErrorDomain errorDomain(RunFileError) { return ErrorDomain::Input; }

inline constexpr std::size_t kMaxRunFileBytes = 16u << 20;
inline constexpr int kMaxRunQuestions = 65535;
inline constexpr std::size_t kMaxRunChosen = 1024;

struct RunEvent
{
    enum class Kind : char {
        Shown = 'S',
        Unreadable = 'U',
        Ended = 'E',
        Outcome = 'O',
        Journal = 'J',
        Tick = 'T',
        Resumed = 'R',
        Done = 'D',
        Written = 'W',
    };
    Kind kind = Kind::Tick;
    std::int64_t wall = 0;    // seconds since the epoch
    std::int64_t runMs = 0;   // the run's own time
    int question = -1;        // S, U, E
    char code = 0;            // E: a t s n; O: i x; W: t j
    std::int64_t visitMs = -1; // E, T (-1: no question on screen)
    int mode = -1;            // U
    std::string text;         // E: typed (UTF-8); J: journal bytes; R, D: an ISO time
    std::vector<int> chosen;  // E
    std::int64_t number = 0;  // R: gap seconds; D: points
    std::int64_t duration = 0; // D
    bool interrupted = false, timedOut = false; // D
};

struct SavedRun
{
    std::string identity;
    std::string id;        // the run's id in Results.jsonl
    std::string name, other; // UTF-8, as typed
    std::string started;   // ISO time of the start
    std::int64_t beganWall = 0;
    std::vector<int> order;
    std::vector<RunEvent> events;
    std::uint64_t goodBytes = 0; // the whole lines read; a cut last line lies beyond
};

// The folder of the run files: $XDG_STATE_HOME/quizrun, else $HOME/.local/state/quizrun; empty
// when neither is set to an absolute path.
std::string runFileFolder();
// The identity of the package in the file at path: 16 hex digits over its settings, its archive's
// size and the archive's last 64 KiB (its directory, with every entry's name and checksum). The
// same test copied elsewhere has the same identity. Fails when the package cannot be read.
Result<std::string> packageIdentity(const std::string &packageFile);

// The run file's bytes read back. identity: what the file must belong to.
Result<SavedRun> parseRunFile(std::string_view bytes, std::string_view identity);
// The file at path read (no link followed, at most kMaxRunFileBytes); NotFound when there is none.
Result<SavedRun> readRunFile(const std::string &path, std::string_view identity);
// Moves a damaged or foreign run file aside ("<path>.damaged-<seconds>"); the new path, or empty.
std::string setRunFileAside(const std::string &path);

// Appends the records of one run. Each append is one write of whole lines followed by fdatasync;
// a file that would grow past kMaxRunFileBytes gets nothing more (full()).
class RunFileWriter
{
public:
    RunFileWriter() = default;
    ~RunFileWriter();
    RunFileWriter(const RunFileWriter &) = delete;
    RunFileWriter &operator=(const RunFileWriter &) = delete;

    // A new file at path (an old one is replaced) with its header and the begin record.
    Status create(const std::string &path, std::string_view identity, const SavedRun &begin, std::int64_t wall);
    // Goes on appending to the existing file at path (after a resumption); what lies past
    // goodBytes (a last line cut short) is cut off first.
    Status reopen(const std::string &path, std::uint64_t goodBytes);
    bool isOpen() const { return m_fd >= 0; }
    bool full() const { return m_full; }
    const std::string &path() const { return m_path; }

    Status append(const RunEvent &event);
    // Closes and removes the file: the run is recorded.
    void remove();
    void close();

    // Tests: called after every record is in the file (a test ends the process here).
    void setAfterAppend(std::function<void()> hook) { m_afterAppend = std::move(hook); }

private:
    Status writeLine(const std::string &body);

    int m_fd = -1;
    std::string m_path;
    std::uint64_t m_size = 0;
    bool m_full = false;
    std::function<void()> m_afterAppend;
};

// The text of one record (without its checksum), as the writer stores it.
std::string runEventRecord(const RunEvent &event);
// "<crc> <body>\n".
std::string runFileLine(std::string_view body);

} // namespace quizrun
