#include "import_cli.h"

#include "i18n.h"
#include "import_common.h"
#include "input_file.h"
#include "package_ops.h"

#include "package/question.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// The settings that hold a text: a --set value is taken as written.
bool isTextSetting(const std::string &key)
{
    return key == "TestInfo" || key == "OtherInfoCaption" || key == "PasswordSuffix";
}

// "KEY=VALUE" as the JSON member settings.KEY: numbers and true/false as JSON, texts as written
// (a line break becomes the "/n" a stored text holds).
std::optional<std::pair<std::string, nlohmann::ordered_json>> setting(const std::string &arg)
{
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        return std::nullopt;
    std::string key = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    if (key.rfind("settings.", 0) == 0)
        key = key.substr(9);
    if (isTextSetting(key)) {
        std::string text;
        for (char c : value)
            if (c == '\n')
                text += "/n";
            else if (c != '\r')
                text.push_back(c);
        return std::pair{key, nlohmann::ordered_json(text)};
    }
    // Anything that is not a JSON number or true/false stays a text, which the check then names.
    auto parsed = nlohmann::ordered_json::parse(value, nullptr, false);
    if (parsed.is_discarded() || parsed.is_structured() || parsed.is_string() || parsed.is_null())
        return std::pair{key, nlohmann::ordered_json(value)};
    return std::pair{key, std::move(parsed)};
}

} // namespace

int importCommand(const std::vector<std::string> &args, const std::function<void(const std::string &)> &print)
{
    constexpr int kOk = 0, kBad = 2;
    std::vector<std::string> files;
    std::string out, name;
    std::optional<SourceFormat> forced;
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--set") {
            if (i + 1 == args.size())
                return print(format(_("import: %s needs a value"), a.c_str())), kBad;
            const std::string &v = args[++i];
            auto member = setting(v);
            if (!member)
                return print(format(_("import: --set \"%s\": write KEY=VALUE, such as TimeLimit=30"), v.c_str())),
                       kBad;
            // Checked now as test.json is checked, before any file is read.
            nlohmann::ordered_json probe = {{"settings", {{member->first, member->second}}}};
            // A value that is not UTF-8 shows as U+FFFD, which the check refuses.
            const std::string text = probe.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            if (auto check = parseTestJson(text); !check)
                return print(format(_("import: --set %s: %s"), v.c_str(), check.error().detail.c_str())), kBad;
            settings[member->first] = member->second;
            continue;
        }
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
    // The settings given with --set, over those the import chose.
    if (!settings.empty()) {
        auto doc = nlohmann::ordered_json::parse(toJson(pkg.source));
        for (const auto &[key, value] : settings.items())
            doc["settings"][key] = value;
        auto changed = parseTestJson(doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        if (!changed)
            return print(format(_("import: --set: %s; nothing is written"), changed.error().detail.c_str())), kBad;
        pkg.source.settings = changed->settings;
        const auto &s = pkg.source.settings;
        const bool ordering = std::any_of(pkg.source.questions.begin(), pkg.source.questions.end(),
                                          [](const SourceQuestion &q) { return q.question.AnswerMode == quizrun::Ordering; });
        if (s.KeepAnswerOrder && ordering)
            print(_("warning: with KeepAnswerOrder the items of ordering questions are shown in their right order"));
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
