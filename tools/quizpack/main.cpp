// quizpack: builds, inspects, unpacks and grafts quizrun test packages.
#include "i18n.h"
#ifdef QUIZPACK_WITH_IMPORT
#include "import_cli.h"
#endif
#include "item_analysis.h"
#include "package_ops.h"
#include "report_input.h"
#include "results_log.h"

#include "test_source.h"

#include "package/cleanup.h"
#include "package/text_utils.h"
#include "package/utf8.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quizpack;

namespace {

// 2: the input or the command line is refused; 1: quizpack itself could not finish (no memory).
constexpr int kOk = 0, kFailed = 1, kBad = 2;

// Translated only when printed, by _(kUsage) in run(): with no command it goes to stderr and the
// status is 2; for --help, -h or help it goes to stdout and the status is 0.
const char *kUsage = N_(R"(Usage: quizpack COMMAND [ARGS]
       quizpack --help | --version

Commands:
  build DIR [-o OUT] [--runner EXE | --block-only] [--allow-outside]
                      DIR/test.json and its attachments -> a test package
  inspect FILE [--json | --summary]
                      what a package holds, as test.json (default) or a summary
  unpack FILE DIR     writes DIR/test.json and DIR/files/* (builds back into the same test)
  graft FILE --runner EXE -o OUT
                      the package block of FILE, unchanged, behind the runner EXE
  results FILE|DIR... [--csv | --json] [-o OUT]
                      one table of the runs in Results.jsonl and Results.txt files
  report FILE|DIR... [-o OUT] [--json] [--include-interrupted]
                      item analysis of the tests in Results.jsonl files, as an HTML page
  import FILE... -o DIR [--name NAME] [--from gift|aiken|moodle-xml] [--set KEY=VALUE]...
                      questions in GIFT, Aiken or Moodle XML -> DIR/test.json and DIR/files/
  new DIR             a small starter test in DIR/test.json, with every setting written out

'quizpack COMMAND --help' tells more. Refused input exits with status 2; status 1 means
quizpack could not finish (not enough memory) and removed what it had begun to write.
)");

// Printed by cmdBuild when --help or -h appears anywhere among its arguments; the other help texts
// below are printed the same way by their own commands.
const char *kBuildHelp = N_(R"(Usage: quizpack build DIR [-o OUT] [--runner EXE | --block-only] [--allow-outside]

Reads DIR/test.json (see the test.json format) and the attachment files it names, and writes
OUT (default: DIR.exe): the runner with the package block appended, mode 0755 - a test that
starts by itself. --runner names the runner (default: the quizrun beside quizpack);
--block-only writes the bare package block instead. OUT is written under a temporary name and
appears only when complete. OUT must be a new name or a regular file: a symbolic link, a
device, a FIFO or a folder there is refused and left as it is.

Use the installed runner (/usr/bin/quizrun) or a stripped one ('strip -o quizrun.small
build/bin/quizrun'): the runner of a build tree carries its debug information and makes every
test some 30 MB larger. build warns when the runner has debug information.

Attachments must be files inside DIR: a path that leads out of it (an absolute path, "..", a
symbolic link pointing outside) is refused, naming the attachment, unless --allow-outside is
given. An attachment that no question or variant uses is packed, with a warning.
)");

const char *kInspectHelp = N_(R"(Usage: quizpack inspect FILE [--json | --summary]

FILE is any file with a package block at its end: a quizrun test, a test made for Windows, a
bare block. Prints the test as test.json (attachments as their SHA-256) or, with --summary, a
short description (attachments by name and size from the archive's directory, their contents
not read). Opens nothing for writing. What cannot be read is reported on stderr and
the status is then 2.
)");

const char *kUnpackHelp = N_(R"(Usage: quizpack unpack FILE DIR

Writes DIR/test.json and the attachments as DIR/files/<ENTRY>. 'quizpack build DIR' makes a
package with the same content again. The package is checked whole first: when any part of it
cannot be read, or an entry name is unsafe, nothing is written and the status is 2. Files that
exist already are replaced only when they are regular files: a symbolic link, a device or a
FIFO at DIR/test.json or DIR/files/<ENTRY> is refused and nothing is unpacked.
)");

const char *kGraftHelp = N_(R"(Usage: quizpack graft FILE --runner EXE -o OUT

Takes the package block at the end of FILE byte for byte (for example from a test made for
Windows) and appends it to a copy of the runner EXE, so the test runs here. OUT gets mode 0755.
OUT must be a new name or a regular file: a symbolic link, a device, a FIFO or a folder there is
refused and left as it is.
)");

const char *kResultsHelp = N_(R"(Usage: quizpack results FILE|DIR... [--csv | --json] [-o OUT] [--wide] [--keys]
                       [--marks LIST] [--test PACKAGE|DIR] [--group TEXT] [--from DATE] [--to DATE]

Reads Results.jsonl and Results.txt files (a folder means its Results.jsonl, else its
Results.txt; when a folder holds both, the blocks of Results.txt that Results.jsonl does not
hold - runs from before it was kept - are read too) and writes one row per run, in the order
of their start (runs without a start time, from Results.txt, first, in the order read).

--csv (default): CSV (RFC 4180), UTF-8 with a byte-order mark. The header names the columns in
  the user's language; --keys names them
  test,name,other_caption,other,started,duration_s,points,max_points,interrupted,timed_out,host,source
  (then mark, q1, q2, ... when asked for) for programs.
A field a Results.txt block does not hold stays empty; source is FILE:LINE. A text starting
with = + - or @ gets an apostrophe in front, so that a spreadsheet does not take it for a formula.
--json: the same rows as a JSON array of objects with those keys (null where unknown).
--wide: a column per question with its grade (0 when asked and not answered, empty when not
  asked), numbered from 1 as the report and 'inspect --summary' number them (with --test the
  package's order, else the order of the file names). In JSON: "grades", a list.
--marks LIST: a column with the school mark, from the percent of the highest possible points,
  e.g. 2:0,3:50,4:70,5:85 (the lowest mark also takes what is below its threshold).
--test PACKAGE|DIR: the test the runs are of (a package or a test folder): numbers the questions
  and gives the highest possible points to runs that do not record them.
--group TEXT: only runs whose second registration line is TEXT (letter case and outer blanks
  aside); --from DATE, --to DATE: only runs started on these days (YYYY-MM-DD, inclusive).
  The number of runs selected is told on stderr.
-o OUT: writes OUT (a new name or a regular file) instead of the standard output.

A damaged line or block is reported on stderr with its file and line, and the status is then 1;
every readable run is still written. Lines longer than 1 MiB are not read.
)");

const char *kReportHelp = N_(R"(Usage: quizpack report FILE|DIR... [-o OUT] [--json] [--include-interrupted]
                      [--test PACKAGE|DIR] [--marks LIST] [--group TEXT] [--from DATE] [--to DATE]

Item analysis of each test in the Results.jsonl files (a folder means its Results.jsonl):
runs, points (histogram, mean, median, standard deviation, Cronbach's alpha) and per question
how often it was asked, its facility (mean grade; a question asked but not answered counts 0),
its discrimination (correlation of its grade with the rest of the run's grades), the mean time
on screen, how often each variant was chosen and, for typed answers, what was typed, grouped
and counted. Questions with facility < 0.2 or > 0.9 or discrimination < 0.2 are flagged. A
table of learners and questions (a grade per cell) can be sorted by name, group or points.
Interrupted runs are left out unless --include-interrupted.

--test PACKAGE|DIR: the test the runs are of (a package or a test folder): questions are shown
  by their text and numbered as in the package, variants by their text with the right ones
  marked, typed answers beside the accepted keywords.
--marks LIST: school marks from the percent of the highest possible points, e.g.
  2:0,3:50,4:70,5:85; their distribution is shown and each learner's mark.
--group TEXT, --from DATE, --to DATE: select runs as 'quizpack results' does; the page says
  which were selected.

Writes one self-contained HTML page (nothing loaded from elsewhere, a small script of its own
for sorting, printable on A4) to OUT (default: report.html); --json prints the same figures as
JSON to the standard output, or to OUT when -o is given. Damaged lines are reported as by
'quizpack results' (status 1).
)");

const char *kImportHelp = N_(R"(Usage: quizpack import FILE... -o DIR [--name NAME] [--from gift|aiken|moodle-xml]
                      [--set KEY=VALUE]...

Reads questions kept in GIFT, Aiken or Moodle XML files and writes DIR/test.json and DIR/files/
(the pictures), which 'quizpack build DIR' takes as they are. The format of each FILE is told
from its content (an XML document with the root <quiz>; Aiken's "ANSWER: X" lines; else GIFT);
--from names it for all files. Several files go into one test, in the order given. The test is
named NAME, else after the first category of the files, else after the first file.

Multiple choice becomes single choice (one right answer) or multiple choice (several answers
with partial credit; the percentages become the variants' values), true/false a choice between
"Верно" and "Неверно", short answer a keyword whose alternatives are the right answers, ordering
an ordering question. Essay, matching, numeric, calculated and other questions a test cannot
hold are left out, each reported with its line. Texts in HTML become plain text. A question's
first embedded picture becomes its attachment: JPEG and BMP as they are, PNG and GIF converted
to BMP (to JPEG when the BMP would exceed 2 MiB). A character Windows-1251 has no byte for is
replaced and reported. The last line tells how many questions were imported and left out.

Format markers ([html], [moodle], [plain], [markdown]) before a GIFT text or answer are applied.
Pictures are kept as attachments of questions and of answers: Moodle XML files (<file>, and
<image_base64> of older exports) and pictures written into a text as data: URIs. A linked or
embedded MP3, WAV or MIDI sound becomes the attachment of a question without a picture. What
is not in the file (a web address, a missing file) is reported. Superscripts and characters
Windows-1251 lacks keep their meaning: 10<sup>2</sup> and 10² become 10^2, √ sqrt, ½ 1/2.
When every Moodle question that says so asks not to shuffle its answers, the test keeps
answer order (KeepAnswerOrder).

--set KEY=VALUE sets a setting of the test, named as in test.json, and can be given many times:
  --set SequentialOrder=true --set KeepAnswerOrder=true --set TimeLimit=30
  --set WholeTestLimit=true --set QuestionCount=20 --set RightAnswerTime=5 --set ShowMark=true
  --set TestInfo="Прочтите вопросы внимательно" --set OtherInfoCaption="Класс"
Each value is checked as test.json is checked. 'man quizpack' lists every setting.

Files larger than 64 MiB are refused. DIR is written as 'quizpack unpack' writes it: all or
nothing, regular files only; its parent folder must exist.
)");

const char *kNewHelp = N_(R"(Usage: quizpack new DIR

Writes DIR/test.json: a small test of four questions, one of each kind (single choice, typed
keywords, multiple choice, ordering), with every setting written out with its default, ready
for 'quizpack build DIR'. Edit it with any text editor or with quizedit. DIR must be new or
hold no test.json; its parent folder must exist. 'man quizpack' explains every setting.
)");

// A UTF-8 message made safe for a terminal: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 become visible escapes; everything else stays as it is.
std::string forTerminal(std::string_view s)
{
    // Reserved at the input's size because most text is copied unchanged; each escape adds a few
    // bytes on top.
    std::string out;
    out.reserve(s.size());
    auto escape = [&](unsigned value, bool codePoint) {
        char hex[12];
        std::snprintf(hex, sizeof hex, codePoint ? "\\u%04X" : "\\x%02X", value);
        out += hex;
    };
    // i moves forward by one byte for an escaped byte, two for a C1 control, and by the whole
    // sequence length for text that is copied.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        // A length of 0 means the bytes at i do not start a valid UTF-8 sequence; only that single
        // byte is then escaped, and the scan goes on from the next byte, so one bad byte does not
        // swallow the text after it.
        const std::size_t len = quizrun::decodeUtf8(s, i, cp);
        if (len == 0) {
            escape(c, false);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            escape(c, false);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            escape(static_cast<unsigned char>(s[i + 1]), true);
            i += 2;
        } else {
            // Any other valid sequence, for example Cyrillic letters, is copied whole, with all of
            // its bytes.
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Prints the message, made terminal-safe, and returns kBad, so that callers can write `return
// fail(...)`; any message reported this way means exit status 2.
int fail(const std::string &message)
{
    std::fprintf(stderr, "quizpack: %s\n", forTerminal(message).c_str());
    return kBad;
}

// A problem line of a package: Windows-1251, shown escaped.
void report(const std::string &file, const std::string &problem)
{
    // Only the file name goes through forTerminal; the problem text goes through
    // quizrun::terminalText instead, because per the comment above it is Windows-1251 and not
    // UTF-8.
    std::fprintf(stderr, "quizpack: %s: %s\n", forTerminal(file).c_str(), quizrun::terminalText(problem, "  ").c_str());
}

// Prefers a quizrun in the same folder as the running quizpack, found through /proc/self/exe. It
// falls back to the configured QUIZPACK_RUNNER, or else to a bare "quizrun".
std::string defaultRunner()
{
    std::string self(4096, '\0');
    // readlink does not null-terminate its result, so the string is resized to the returned
    // length. If no '/' is found, rfind gives npos, npos + 1 is 0, and the result is the bare name
    // "quizrun".
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        self.resize(static_cast<std::size_t>(n));
        const std::string beside = self.substr(0, self.rfind('/') + 1) + "quizrun";
        // R_OK only tests that the file is readable; its contents are read when it is copied in
        // front of the package.
        if (::access(beside.c_str(), R_OK) == 0)
            return beside;
    }
#ifdef QUIZPACK_RUNNER
    return QUIZPACK_RUNNER;
#else
    return "quizrun";
#endif
}

// Matches --help or -h at any position, so "build DIR --help" shows the help and builds nothing.
bool wantsHelp(const std::vector<std::string> &args)
{
    for (const auto &a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

// A progress line on a terminal, once the work has taken more than a second.
class ProgressLine
{
public:
    // The start time is taken here, so the one-second grace period counts from the moment the line
    // object is created.
    explicit ProgressLine(const char *what) : m_what(what), m_start(std::chrono::steady_clock::now()) {}
    // Finishes the line only when progress was ever shown. \r goes back to the start of the line,
    // and the 30 padded blanks cover what is left of the longer percentage text before the
    // newline.
    ~ProgressLine()
    {
        if (m_shown)
            std::fprintf(stderr, "\r%s%30s\n", format(_("%s: done"), m_what).c_str(), "");
    }
    void operator()(std::uint64_t done, std::uint64_t total)
    {
        // Only when stderr is a terminal, so a redirected log never receives \r-rewritten lines.
        if (!::isatty(2))
            return;
        const auto now = std::chrono::steady_clock::now();
        // Nothing is shown in the first second; after that the line is redrawn at most once every
        // 100 ms.
        if (now - m_start < std::chrono::seconds(1) || (m_shown && now - m_last < std::chrono::milliseconds(100)))
            return;
        m_shown = true;
        m_last = now;
        // A total of 0 is shown as 100%. For example, 3 MiB done of 12 MiB gives 25.0%. The MiB
        // figures are shifted right by 20 bits, which truncates them: 1.9 MiB shows as 1.
        const double pct = total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
        std::fprintf(stderr, "\r%s",
                     format(_("%s: %5.1f%% (%llu of %llu MiB)"), m_what, pct,
                            static_cast<unsigned long long>(done >> 20), static_cast<unsigned long long>(total >> 20))
                         .c_str());
    }

private:
    const char *m_what;
    std::chrono::steady_clock::time_point m_start, m_last;
    bool m_shown = false;
};

// The arguments of build and graft: one operand, "-o OUT", "--runner EXE" and, for build,
// "--block-only". An error message when they do not fit.
struct OutputArgs
{
    std::string operand, out;
    // Empty when --runner is not given, so that cmdBuild can tell the two cases apart and apply
    // --block-only's exclusion only when a runner was named.
    std::optional<std::string> runner;
    // These two flags are set only when allowBlockOnly is true, that is, for build; graft refuses
    // both options as unknown.
    bool blockOnly = false;
    bool allowOutside = false;
};

// Returns nothing on success and the error message otherwise. A repeated -o or --runner keeps the
// last value given.
std::optional<std::string> parseOutputArgs(const std::string &cmd, const std::vector<std::string> &args,
                                           bool allowBlockOnly, OutputArgs &parsed)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Checked before args[i + 1] is read, so the index never runs past the end of the list.
        if ((args[i] == "-o" || args[i] == "--runner") && i + 1 == args.size())
            return format(_("%s needs a value"), args[i].c_str());
        if ((args[i] == "-o" || args[i] == "--runner") && args[i + 1].empty())
            return format(_("%s needs a file name, not an empty one"), args[i].c_str());
        // The value is consumed with ++i, so a value that starts with '-' (for example "-o -x") is
        // taken as the file name and not as an option.
        if (args[i] == "-o")
            parsed.out = args[++i];
        else if (args[i] == "--runner")
            parsed.runner = args[++i];
        else if (allowBlockOnly && args[i] == "--block-only")
            parsed.blockOnly = true;
        else if (allowBlockOnly && args[i] == "--allow-outside")
            parsed.allowOutside = true;
        else if (!args[i].empty() && args[i][0] == '-')
            return format(_("%s: unknown option %s"), cmd.c_str(), args[i].c_str());
        else if (parsed.operand.empty())
            parsed.operand = args[i];
        else
            return format(allowBlockOnly ? _("%s: one folder only") : _("%s: one file only"), cmd.c_str());
    }
    return std::nullopt;
}

int cmdBuild(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kBuildHelp), stdout), kOk;
    OutputArgs a;
    if (auto error = parseOutputArgs("build", args, true, a))
        return fail(*error);
    std::string dir = a.operand, out = a.out;
    std::optional<std::string> runner = a.runner;
    const bool blockOnly = a.blockOnly;
    if (dir.empty())
        return fail(_("build: no folder given (quizpack build --help)"));
    if (blockOnly && runner)
        return fail(_("build: --runner and --block-only exclude each other"));
    // Trailing slashes are stripped so that "tests/quiz/" gives the default tests/quiz.exe and not
    // tests/quiz/.exe. The size > 1 test keeps a bare "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (out.empty())
        out = dir + (blockOnly ? ".qrb" : ".exe");
    // A runner is looked up only when the package goes behind one; with --block-only, runner stays
    // empty.
    if (!blockOnly && !runner)
        runner = defaultRunner();
    std::vector<std::string> warnings;
    BuildOptions options;
    options.allowOutside = a.allowOutside;
    options.warnings = &warnings;
    quizrun::Status s = quizrun::Ok{};
    {
        // The inner block ends the ProgressLine, printing its "done" line, before any error or
        // warning is printed, so those messages do not land in the middle of the progress line.
        ProgressLine line(_("Packing"));
        // std::ref passes this object itself rather than a copy, so the m_shown and m_last it
        // updates are the ones the destructor reads.
        s = buildPackage(dir, out, runner, std::ref(line), options);
    }
    // On failure only the error is printed; any warnings collected so far are dropped.
    if (!s)
        return fail(s.error().detail);
    for (const auto &w : warnings)
        std::fprintf(stderr, "quizpack: %s\n", format(_("warning: %s"), forTerminal(w).c_str()).c_str());
    return kOk;
}

int cmdInspect(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kInspectHelp), stdout), kOk;
    std::string file;
    bool asSummary = false;
    for (const auto &a : args) {
        // When both --json and --summary are given, the last one wins.
        if (a == "--json")
            asSummary = false;
        else if (a == "--summary")
            asSummary = true;
        else if (!a.empty() && a[0] == '-')
            return fail(format(_("%s: unknown option %s"), "inspect", a.c_str()));
        else if (file.empty())
            file = a;
        else
            return fail(format(_("%s: one file only"), "inspect"));
    }
    if (file.empty())
        return fail(_("inspect: no file given (quizpack inspect --help)"));
    // The summary names attachments and sizes from the directory; only the JSON form hashes them.
    auto ins = inspectPackage(file, nullptr, !asSummary);
    if (!ins)
        return fail(ins.error().detail);
    // The text is written before the warnings and problems; even when problems follow and the
    // status is 2, the readable part has already gone to stdout.
    const std::string text = asSummary ? summary(*ins, file) : toJson(ins->source);
    std::fwrite(text.data(), 1, text.size(), stdout);
    for (const auto &w : ins->warnings)
        report(file, format(_("warning: %s"), w.c_str()));
    for (const auto &p : ins->problems)
        report(file, p);
    return ins->problems.empty() ? kOk : kBad;
}

int cmdUnpack(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kUnpackHelp), stdout), kOk;
    // No option parsing is done here: exactly two operands, taken as they are.
    if (args.size() != 2)
        return fail(_("unpack: FILE and DIR are needed (quizpack unpack --help)"));
    std::vector<std::string> warnings;
    quizrun::Status s = quizrun::Ok{};
    {
        ProgressLine line(_("Unpacking"));
        s = unpackPackage(args[0], args[1], &warnings, std::ref(line));
    }
    if (!s)
        return fail(s.error().detail);
    // Unpack warnings go through report(), the Windows-1251-aware printer, unlike build's
    // warnings, which go through forTerminal.
    for (const auto &w : warnings)
        report(args[0], format(_("warning: %s"), w.c_str()));
    return kOk;
}

int cmdGraft(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kGraftHelp), stdout), kOk;
    OutputArgs a;
    if (auto error = parseOutputArgs("graft", args, false, a))
        return fail(*error);
    const std::string &file = a.operand, &out = a.out;
    // An empty --runner is refused by parseOutputArgs, so an empty string here means the option
    // was not given at all.
    std::string runner = a.runner.value_or("");
    // Unlike build, graft has no default output name, so -o is required.
    if (file.empty() || out.empty())
        return fail(_("graft: FILE and -o OUT are needed (quizpack graft --help)"));
    if (runner.empty())
        runner = defaultRunner();
    auto s = graftPackage(file, runner, out);
    if (!s)
        return fail(s.error().detail);
    return kOk;
}

// Problems of reading results: the first ones on stderr, then a count, so that a damaged file of
// a million lines does not flood the terminal.
class ProblemReport
{
public:
    void operator()(const std::string &problem)
    {
        // Every problem is counted, but only the first kShown are printed.
        if (++m_count <= kShown)
            std::fprintf(stderr, "quizpack: %s\n", forTerminal(problem).c_str());
    }
    ~ProblemReport()
    {
        // Runs when the object leaves the scope of cmdResults or cmdReport, after the output is
        // written. For 73 problems, 50 are printed, then "… and 23 more (73 places skipped in
        // all)"; P_ chooses the plural form by m_count.
        if (m_count > kShown)
            std::fprintf(stderr, "quizpack: %s\n",
                         format(P_("… and %llu more (%llu place skipped in all)",
                                   "… and %llu more (%llu places skipped in all)", m_count),
                                static_cast<unsigned long long>(m_count - kShown),
                                static_cast<unsigned long long>(m_count))
                             .c_str());
    }
    // The commands read this before the destructor runs, to choose status 1.
    std::uint64_t count() const { return m_count; }

private:
    static constexpr std::uint64_t kShown = 50;
    std::uint64_t m_count = 0;
};

// Shared by results and report; parseResultsArgs sets only the fields whose options the command
// accepts.
struct ResultsArgs
{
    std::vector<std::string> paths;
    std::string out;
    bool json = false, includeInterrupted = false, wide = false, keys = false;
    std::optional<std::string> test;
    Marks marks;
    RunFilter filter;
};

std::optional<std::string> parseResultsArgs(const std::string &cmd, const std::vector<std::string> &args,
                                            ResultsArgs &parsed)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            // -o needs a value that is not empty; a lone "-" as its value later means stdout (see
            // emit).
            if (i + 1 == args.size() || args[i + 1].empty())
                return format(_("%s needs a file name"), "-o");
            parsed.out = args[++i];
        } else if (args[i] == "--json") {
            parsed.json = true;
        } else if (args[i] == "--csv" && cmd == "results") {
            parsed.json = false;
        } else if (args[i] == "--include-interrupted" && cmd == "report") {
            parsed.includeInterrupted = true;
        } else if ((args[i] == "--wide" || args[i] == "--keys") && cmd == "results") {
            (args[i] == "--wide" ? parsed.wide : parsed.keys) = true;
        } else if (args[i] == "--test" || args[i] == "--marks" || args[i] == "--group" || args[i] == "--from" ||
                   args[i] == "--to") {
            // For these options the next argument is always consumed as the value, even one that
            // starts with '-'. An empty value is refused only for --test; --group "" and --marks
            // "" are passed on.
            if (i + 1 == args.size())
                return format(_("%s needs a value"), args[i].c_str());
            const std::string &option = args[i], &value = args[++i];
            if (option == "--test") {
                if (value.empty())
                    return format(_("%s needs a file name, not an empty one"), option.c_str());
                parsed.test = value;
            } else if (option == "--marks") {
                if (auto error = parseMarks(value, parsed.marks))
                    return *error;
            } else if (option == "--group") {
                parsed.filter.group = value;
            } else {
                // The date's error message is prefixed with the option name, so the user sees
                // which of the two dates is wrong.
                if (auto error = checkDate(value))
                    return option + ": " + *error;
                (option == "--from" ? parsed.filter.from : parsed.filter.to) = value;
            }
        } else if (args[i] == "--") {
            // After "--" every remaining argument is a path, even one that starts with '-'.
            parsed.paths.insert(parsed.paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return format(_("%s: unknown option %s"), cmd.c_str(), args[i].c_str());
        } else {
            parsed.paths.push_back(args[i]);
        }
    }
    if (parsed.paths.empty())
        return format(_("%s: no file or folder given (quizpack %s --help)"), cmd.c_str(), cmd.c_str());
    // The dates are compared as strings; for dates of the YYYY-MM-DD form the help asks for,
    // string order is calendar order, and equal dates select a single day.
    if (parsed.filter.from && parsed.filter.to && *parsed.filter.to < *parsed.filter.from)
        return format(_("--from %s is after --to %s"), parsed.filter.from->c_str(), parsed.filter.to->c_str());
    return std::nullopt;
}

// Writes text to OUT, or to the standard output when OUT is empty or "-".
bool emit(const std::string &out, const std::string &text)
{
    // Both the empty name and "-" mean stdout. The fflush result is checked so that a full disk or
    // a closed pipe is reported here and not lost.
    if (out.empty() || out == "-") {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            fail(_("cannot write the standard output"));
            return false;
        }
        return true;
    }
    // The message is printed here and false is returned, so callers only need to return kBad.
    if (auto s = writeUserOutput(out, text); !s) {
        fail(s.error().detail);
        return false;
    }
    return true;
}

// The test's texts of --test, and the test of the runs they are for: the one of the same name, or
// the only test read (with a warning when the names differ). Nothing when no test fits.
struct TestTextsFor
{
    // Reset by matchTexts when no test of the runs fits, so later code only checks whether texts
    // is present.
    std::optional<TestTexts> texts;
    // The name of the test the texts are applied to; it can differ from texts->name, as matchTexts
    // explains.
    std::string test;
};

// Returns true with nothing loaded when --test is not given. Problems that do not stop the loading
// are printed as warnings; only a failure to load returns false.
bool loadTexts(const ResultsArgs &a, TestTextsFor &out)
{
    if (!a.test)
        return true;
    std::vector<std::string> problems;
    auto texts = loadTestTexts(*a.test, &problems);
    if (!texts) {
        fail(format(_("--test: %s"), texts.error().detail.c_str()));
        return false;
    }
    for (const std::string &p : problems)
        std::fprintf(stderr, "quizpack: %s\n", format(_("warning: %s"), forTerminal(p).c_str()).c_str());
    out.texts = std::move(*texts);
    return true;
}

// Must run after the results are read, because tests lists the test names the runs contain.
void matchTexts(TestTextsFor &t, const std::vector<std::string> &tests, const std::string &package)
{
    if (!t.texts)
        return;
    // An exact name match is used silently; otherwise a single test of the runs takes the texts,
    // with a warning.
    if (std::find(tests.begin(), tests.end(), t.texts->name) != tests.end()) {
        t.test = t.texts->name;
    } else if (tests.size() == 1) {
        t.test = tests[0];
        std::fprintf(stderr, "quizpack: %s\n",
                     format(_("warning: the runs are of the test “%s”, %s holds the test “%s”; its texts are used"),
                            forTerminal(tests[0]).c_str(), forTerminal(package).c_str(),
                            forTerminal(t.texts->name).c_str())
                         .c_str());
    } else {
        // Reached with several tests and none of the right name, and also when no run was read at
        // all (tests is empty): the texts are then dropped.
        std::fprintf(stderr, "quizpack: %s\n",
                     format(_("warning: no run is of the test “%s” of %s; its texts are not used"),
                            forTerminal(t.texts->name).c_str(), forTerminal(package).c_str())
                         .c_str());
        t.texts.reset();
    }
}

// Says on stderr which runs were selected, when a selection was asked for.
void tellSelection(const RunFilter &filter)
{
    // Must run after loadResults, so that the filter's taken and leftOut counts are final.
    if (!filter.active())
        return;
    std::fprintf(stderr, "quizpack: %s\n",
                 format(_("runs selected (%s): %llu; left out: %llu"), forTerminal(filter.describe()).c_str(),
                        static_cast<unsigned long long>(filter.taken), static_cast<unsigned long long>(filter.leftOut))
                     .c_str());
}

int cmdResults(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kResultsHelp), stdout), kOk;
    ResultsArgs a;
    if (auto error = parseResultsArgs("results", args, a))
        return fail(*error);
    TestTextsFor texts;
    // --test is loaded before any results are read, so a bad package stops the command before the
    // reading starts.
    if (!loadTexts(a, texts))
        return kBad;
    std::vector<RunRecord> runs;
    ProblemReport problems;
    LoadOptions load;
    // The per-question grades are loaded only when the --wide columns need them.
    load.withQuestions = a.wide;
    loadResults(
        a.paths, load,
        [&](RunRecord &run) {
            // The filter is applied as each run is read, so the runs it rejects are never kept in
            // memory.
            if (!a.filter.active() || a.filter.accepts(run))
                runs.push_back(std::move(run));
        },
        std::ref(problems));
    tellSelection(a.filter);
    // The rows are sorted by start time before the list of tests is made, so tests follows the
    // order in which each test first appears in time.
    sortByStart(runs);
    std::vector<std::string> tests;
    for (const RunRecord &r : runs)
        if (std::find(tests.begin(), tests.end(), r.test) == tests.end())
            tests.push_back(r.test);
    matchTexts(texts, tests, a.test.value_or(""));
    TableOptions options;
    options.wide = a.wide;
    options.keys = a.keys;
    // These pointers point into a and texts, which live until the end of the function, past their
    // last use in emit.
    options.marks = a.marks.empty() ? nullptr : &a.marks;
    options.texts = texts.texts ? &*texts.texts : nullptr;
    options.textsFor = texts.test;
    if (a.wide && tests.size() > 1)
        std::fprintf(stderr, "quizpack: %s\n",
                     _("warning: the runs are of several tests; the question columns are numbered within each test"));
    if (!emit(a.out, a.json ? resultsJson(runs, options) : resultsCsv(runs, options)))
        return kBad;
    // Even when damaged lines were met, the readable runs have been written; the status is then 1.
    return problems.count() ? kFailed : kOk;
}

int cmdReport(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kReportHelp), stdout), kOk;
    ResultsArgs a;
    if (auto error = parseResultsArgs("report", args, a))
        return fail(*error);
    TestTextsFor texts;
    if (!loadTexts(a, texts))
        return kBad;
    AnalysisOptions analysisOptions;
    analysisOptions.includeInterrupted = a.includeInterrupted;
    analysisOptions.marks = a.marks.empty() ? nullptr : &a.marks;
    ItemAnalysis analysis(analysisOptions);
    ProblemReport problems;
    LoadOptions options;
    // The per-question grades are needed for every item figure. Results.txt is not read, as the
    // help says (a folder means its Results.jsonl).
    options.withQuestions = true;
    options.readTxt = false;
    loadResults(
        a.paths, options,
        [&](const RunRecord &run) {
            if (!a.filter.active() || a.filter.accepts(run))
                analysis.add(run);
        },
        std::ref(problems));
    tellSelection(a.filter);
    matchTexts(texts, analysis.testNames(), a.test.value_or(""));
    // Only the test named texts.test receives the texts; the other tests are reported without
    // them.
    const auto figures = analysis.figures(texts.texts ? &*texts.texts : nullptr, texts.test);
    if (a.json) {
        // With --json and no -o, out is empty and emit writes to stdout; only the HTML page
        // defaults to report.html.
        if (!emit(a.out, reportJson(figures, analysisOptions.marks)))
            return kBad;
    } else {
        ReportPage page;
        page.selection = a.filter.describe();
        page.selectedOut = a.filter.leftOut;
        page.marks = analysisOptions.marks;
        const std::string out = a.out.empty() ? std::string("report.html") : a.out;
        if (!emit(out, reportHtml(figures, page)))
            return kBad;
        // out is never empty here, so the message is left out only when the page went to stdout.
        if (out != "-")
            std::fprintf(stderr, "quizpack: %s\n", format(_("report written to %s"), forTerminal(out).c_str()).c_str());
    }
    return problems.count() ? kFailed : kOk;
}

int cmdImport(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kImportHelp), stdout), kOk;
#ifdef QUIZPACK_WITH_IMPORT
    // The import runs in this process, with fail as its message printer.
    return importCommand(args, [](const std::string &message) { fail(message); });
#else
    // The import reads pictures with Qt; it runs as its own program, so that quizpack does not
    // load Qt for its other commands.
    // It lies beside quizpack (the build tree), in the libexec folder of quizpack's prefix (an
    // installed or unpacked package), or where quizpack was configured to install it.
    std::string helper = QUIZPACK_IMPORT_HELPER;
    std::string self(4096, '\0');
    if (const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1); n > 0) {
        self.resize(static_cast<std::size_t>(n));
        const std::string folder = self.substr(0, self.rfind('/') + 1);
        // The first executable candidate wins: "quizpack-import" beside quizpack, then the prefix
        // path under the parent folder. When neither exists, the configured helper is used.
        for (const std::string &candidate :
             {folder + "quizpack-import", folder + "../" + QUIZPACK_IMPORT_HELPER_IN_PREFIX})
            if (::access(candidate.c_str(), X_OK) == 0) {
                helper = candidate;
                break;
            }
    }
    // argv[0] and argv[1] make the helper see the same command line as "quizpack import ...";
    // execv does not write to the strings, so the const_casts only satisfy its signature.
    std::vector<char *> argv = {const_cast<char *>("quizpack"), const_cast<char *>("import")};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // execv needs a null pointer to end argv.
    argv.push_back(nullptr);
    // Flushes every stream, because execv replaces the process and would discard any output still
    // buffered.
    std::fflush(nullptr);
    ::execv(helper.c_str(), argv.data());
    // Reached only when execv failed; errno still holds its reason.
    return fail(format(_("import: cannot start %s: %s"), helper.c_str(), std::strerror(errno)));
#endif
}

// The starter test of 'quizpack new': one question of each kind and every setting with the value a
// new test starts from. Texts are in the user's language (Russian or English).
std::string starterTest()
{
    using Json = nlohmann::ordered_json;
    // Each answer is written with Value before Text; ordered_json keeps the keys in the order they
    // are inserted.
    auto variant = [](const char *text, int value) { return Json{{"Value", value}, {"Text", text}}; };
    Json doc;
    doc["name"] = _("My first test");
    doc["settings"] = {
        {"TestInfo", _("Read each question carefully. Ctrl+Enter answers.")},
        {"OtherInfoCaption", _("Class")},
        {"MaxMark", 5},
        {"QuestionFontSize", 14},
        {"AnswerFontSize", 12},
        {"AnimationSteps", 20},
        {"ShowMark", true},
        {"PasswordSuffix", ""},
        {"TimeLimit", -1},
        {"WholeTestLimit", false},
        {"NoLimitForInput", false},
        {"QuestionCount", 4},
        {"SequentialOrder", false},
        {"KeepAnswerOrder", false},
        {"RightAnswerTime", 5},
        {"SkipCount", 1},
    };
    doc["info"] = {{"PackLevel", 6}, {"LastQuest", -1}};
    doc["questions"] = Json::array({
        Json{{"AnswerMode", 0}, {"Priority", 1}, {"OwnTimeLimit", 60},
             {"Text", _("Which planet is the third from the Sun?")},
             {"Answers", Json::array({variant(_("Venus"), 0), variant(_("Earth"), 1), variant(_("Mars"), 0)})}},
        Json{{"AnswerMode", 1}, {"Priority", 1}, {"OwnTimeLimit", 90},
             {"Text", _("Name the capital of France.")},
             {"Answers", Json::array({variant(_("Paris"), 1)})}},
        Json{{"AnswerMode", 2}, {"Priority", 2}, {"OwnTimeLimit", 90},
             {"Text", _("Which of these are prime numbers?")},
             {"Answers", Json::array({variant("2", 1), variant("9", -1), variant("7", 1), variant("15", -1)})}},
        Json{{"AnswerMode", 3}, {"Priority", 1}, {"OwnTimeLimit", 120},
             {"Text", _("Put the numbers in increasing order.")},
             {"Answers", Json::array({variant("0.5", 1), variant("3/4", 2), variant("1.2", 3)})}},
    });
    doc["attachments"] = Json::object();
    // Through the reader and back: every field in its place, as inspect prints it.
    auto source = parseTestJson(doc.dump());
    // A refusal throws logic_error, which main reports as an internal error with status 1; nothing
    // has been written by then.
    if (!source)
        throw std::logic_error("the starter test is refused: " + source.error().detail);
    return toJson(*source);
}

int cmdNew(const std::vector<std::string> &args)
{
    if (wantsHelp(args))
        return std::fputs(_(kNewHelp), stdout), kOk;
    // Exactly one operand, neither empty nor starting with '-', so an option cannot be taken for
    // the folder name.
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return fail(_("new: one folder is needed (quizpack new --help)"));
    const std::string &dir = args[0];
    // A test that is there already is never overwritten.
    struct stat st;
    // lstat finds any entry at that name, even a dangling symbolic link, and then nothing is
    // written.
    if (::lstat((dir + "/test.json").c_str(), &st) == 0)
        return fail(format(_("new: %s/test.json exists already; nothing is written"), dir.c_str()));
    // The test is made before anything is written, so an exception here leaves the disk untouched.
    const std::string json = starterTest();
    // The messages writeTestFolder reports with: an empty folder name, no space in a folder, and
    // the suffix added to its errors.
    const FolderTexts texts{_("new: the folder name is empty"),
                            [](const std::string &folder) {
                                return format(_("not enough space for the new test in %s"), folder.c_str());
                            },
                            _("; nothing is written")};
    const quizrun::Status written = writeTestFolder(
        dir,
        [&](EntryWriter &writer) -> quizrun::Result<std::string> {
            writer.start(0);
            return json;
        },
        texts);
    if (!written)
        return fail(written.error().detail);
    std::fprintf(stderr, "quizpack: %s\n",
                 format(_("a starter test was written to %s/test.json; build it with: quizpack build %s"),
                        forTerminal(dir).c_str(), forTerminal(dir).c_str())
                     .c_str());
    return kOk;
}

int run(int argc, char **argv)
{
    // Without a command, the usage goes to stderr and the status is 2.
    if (argc < 2)
        return std::fputs(_(kUsage), stderr), kBad;
    const std::string cmd = argv[1];
    // The command's own arguments, without the program name and the command word.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "--help" || cmd == "-h" || cmd == "help")
        return std::fputs(_(kUsage), stdout), kOk;
    if (cmd == "--version")
        return std::printf("quizpack %s\n", QUIZRUN_VERSION), kOk;
    if (cmd == "build")
        return cmdBuild(args);
    if (cmd == "inspect")
        return cmdInspect(args);
    if (cmd == "unpack")
        return cmdUnpack(args);
    if (cmd == "graft")
        return cmdGraft(args);
    if (cmd == "results")
        return cmdResults(args);
    if (cmd == "report")
        return cmdReport(args);
    if (cmd == "import")
        return cmdImport(args);
    if (cmd == "new")
        return cmdNew(args);
    // A command name that matches none of the above is refused with status 2.
    return fail(format(_("unknown command \"%s\" (quizpack --help)"), cmd.c_str()));
}

// The folder of the message catalogues: share/locale beside the folder of the running quizpack
// when it holds a quizpack catalogue (the build tree, the installed prefix, an unpacked .deb),
// else the one quizpack was configured to install into.
std::string localeDir()
{
    std::error_code error;
    // The error_code overloads never throw, so a missing /proc makes the code use the configured
    // folder instead of failing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // bin/quizpack gives <prefix>/share/locale: the parent of the binary's own folder.
        const std::filesystem::path dir = self.parent_path().parent_path() / "share" / "locale";
        // If the folder is missing, the error is set and the loop does not run; any one language
        // subfolder holding quizpack.mo is enough.
        for (const auto &lang : std::filesystem::directory_iterator(dir, error))
            if (std::filesystem::is_regular_file(lang.path() / "LC_MESSAGES" / "quizpack.mo", error))
                return dir.string();
    }
    // The folder configured at build time is used when none of the language folders hold a
    // quizpack catalogue.
    return QUIZPACK_LOCALEDIR;
}

} // namespace

int main(int argc, char **argv)
{
    // Messages in the user's language, chosen by LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
    std::setlocale(LC_ALL, "");
    // Numbers in the outputs (JSON, CSV, the SVG of the report) keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    ::bindtextdomain("quizpack", localeDir().c_str());
    ::bind_textdomain_codeset("quizpack", "UTF-8");
    ::textdomain("quizpack");
    // Looked up now: when memory runs out, printing them must not need any.
    const char *noMemory = _("not enough memory; stopped, temporary files removed");
    // The format is passed to fprintf as it is, with e.what() filling its %s.
    const char *internalError = _("internal error (%s); stopped, temporary files removed");
    const char *unknownError = _("internal error; stopped, temporary files removed");
    // Half-written outputs and temporary folders are removed when quizpack is stopped by
    // SIGINT, SIGTERM, SIGHUP or SIGPIPE (a closed pipe: quizpack inspect FILE | head -1).
    quizrun::installCleanupOnSignals();
    // A write past a file size limit (ulimit -f) fails with EFBIG and is reported, rather than
    // ending quizpack at once with the half-written output left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    // An exception is caught here, after the objects that own temporary folders and half-written
    // outputs have removed them on the way out; the messages allocate nothing.
    try {
        // Every exception ends in a handler below, and each handler's path exits with kFailed,
        // that is, status 1.
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "quizpack: %s\n", noMemory);
    } catch (const std::exception &e) {
        std::fputs("quizpack: ", stderr);
        // fprintf formats the pre-translated message directly, so no std::string has to be built
        // while reporting the error.
        std::fprintf(stderr, internalError, e.what());
        std::fputc('\n', stderr);
    } catch (...) {
        std::fprintf(stderr, "quizpack: %s\n", unknownError);
    }
    // Reached only after one of the handlers above has printed its message.
    return kFailed;
}
