#include "import_cli.h"

#include "i18n.h"
#include "import_common.h"
#include "input_file.h"
#include "package_ops.h"

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace quizpack {

namespace {

// While it lives, the standard error goes nowhere. The readers print nothing themselves; a damaged
// picture is reported in their notes, and the picture libraries' own lines ("libpng error: ...")
// would only stand beside that note.
class QuietStderr
{
public:
    QuietStderr() : m_saved(::dup(2))
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, 2);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStderr()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);
            ::close(m_saved);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int m_saved;
};

} // namespace

int importCommand(const std::vector<std::string> &args, const std::function<void(const std::string &)> &print)
{
    constexpr int kOk = 0, kBad = 2;
    std::vector<std::string> files;
    std::string out, name;
    std::optional<SourceFormat> forced;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-o" || a == "--name" || a == "--from") {
            if (i + 1 == args.size() || (a != "--name" && args[i + 1].empty()))
                return print(format(_("import: %s needs a value"), a.c_str())), kBad;
            const std::string &v = args[++i];
            if (a == "-o") {
                out = v;
            } else if (a == "--name") {
                name = v;
            } else if (v == "gift") {
                forced = SourceFormat::Gift;
            } else if (v == "aiken") {
                forced = SourceFormat::Aiken;
            } else if (v == "moodle-xml") {
                forced = SourceFormat::MoodleXml;
            } else {
                return print(format(_("import: unknown format \"%s\" (gift, aiken or moodle-xml)"), v.c_str())), kBad;
            }
        } else if (a == "--") {
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (!a.empty() && a[0] == '-') {
            return print(format(_("import: unknown option %s"), a.c_str())), kBad;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty())
        return print(_("import: no file given (quizpack import --help)")), kBad;
    if (out.empty())
        return print(_("import: -o DIR is needed (quizpack import --help)")), kBad;

    std::vector<ImportSource> sources;
    ImportBudget budget;
    for (const auto &file : files) {
        auto input = InputFile::open(file, kMaxImportFileSize,
                                     format(_("more than the %llu MiB an import reads"),
                                            static_cast<unsigned long long>(kMaxImportFileSize >> 20)));
        if (!input)
            return print(input.error().detail), kBad;
        auto bytes = input->readAll();
        if (!bytes)
            return print(bytes.error().detail), kBad;
        const SourceFormat fmt = forced ? *forced : detectFormat(*bytes);
        QuietStderr quiet;
        sources.push_back({file, parseSource(*bytes, fmt, budget)});
    }
    ImportedPackage pkg = assemblePackage(std::move(sources), name);
    // A file of thousands of damaged questions does not flood the terminal: the first notes, then
    // their count.
    constexpr std::size_t kShownNotes = 500;
    for (std::size_t i = 0; i < pkg.notes.size() && i < kShownNotes; ++i)
        print(pkg.notes[i]);
    if (pkg.notes.size() > kShownNotes)
        print(format(_("... and %zu more notes"), pkg.notes.size() - kShownNotes));
    if (pkg.imported == 0) {
        print(importSummary(pkg));
        return print(_("import: no question could be imported; nothing is written")), kBad;
    }
    // What is written must be what build takes: checked here, so that a fault shows at once.
    const std::string json = toJson(pkg.source);
    if (auto check = parseTestJson(json); !check)
        return print(format(_("import: internal error: the test would be refused (%s); nothing is written"),
                            check.error().detail.c_str())),
               kBad;
    const FolderTexts texts{_("import: the folder name is empty"),
                            [](const std::string &folder) {
                                return format(_("not enough space for the imported test in %s"), folder.c_str());
                            },
                            _("; nothing is written")};
    const quizrun::Status written = writeTestFolder(
        out,
        [&](EntryWriter &writer) -> quizrun::Result<std::string> {
            std::uint64_t total = 0;
            for (const auto &[entry, bytes] : pkg.files)
                total += bytes.size();
            writer.start(total);
            for (const auto &[entry, bytes] : pkg.files) {
                if (auto s = writer.begin(entry); !s)
                    return s.error();
                const bool ok = writer.write(bytes.data(), bytes.size());
                if (auto s = writer.end(ok); !s)
                    return s.error();
            }
            return json;
        },
        texts);
    if (!written)
        return print(written.error().detail), kBad;
    print(importSummary(pkg));
    return kOk;
}

} // namespace quizpack
