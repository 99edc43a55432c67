/*
 * Reads and rewrites INI text, with section and key names compared without regard to letter case
 * through upperCp1251. findValue and iniWrite both walk the lines of splitLines with sectionOf and
 * keyOf, so they agree on what a section or a key is. writeIniValue builds the new text with
 * iniWrite and moves it into place through a temporary file in the same folder, renamed over the
 * path only after it has been written and synced.
 */
#include "package/ini.h"

#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/limits.h"
#include "posix_io.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quizrun {

namespace {

std::string_view trim(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && upperCp1251(a) == upperCp1251(b);
}

// A final LF adds no empty line, so "a\r\nb\n" gives "a" and "b", and empty text gives no lines at
// all.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The section name of a "[name]" line.
bool sectionOf(std::string_view line, std::string_view &name)
{
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    // Without a closing bracket the name runs to the end of the line, so "[Main" names Main.
    const std::size_t close = line.find(']');
    name = trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

bool keyOf(std::string_view line, std::string_view &key, std::string_view &value)
{
    // Only the first "=" splits, so "a=b=c" has key a and value "b=c"; the value is trimmed by the
    // caller.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = trim(line.substr(0, eq));
    value = line.substr(eq + 1);
    return true;
}

// The whole file; nothing when it is missing, cannot be read or is larger than an INFO.SYS can
// reasonably be (a larger file is never read into memory, nor replaced by a shortened copy).
std::optional<std::string> readAll(const std::string &path)
{
    // Reading one byte past the cap tells a file of exactly kMaxInfoSize bytes from a longer one.
    const auto text = readFilePrefix(path, limits::kMaxInfoSize + 1);
    if (!text || text->size() > limits::kMaxInfoSize)
        return std::nullopt;
    return text;
}

} // namespace

namespace {

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key)
{
    // Lines before the first section header belong to no section. A section name that appears
    // again turns matching back on, and the first matching key wins.
    bool inSection = false;
    for (std::string_view line : splitLines(text)) {
        std::string_view name, k, v;
        if (sectionOf(line, name)) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection || !keyOf(line, k, v) || !sameName(k, key))
            continue;
        v = trim(v);
        // Outer quotes are dropped only when both ends carry the same kind: x = 'a b' gives a b,
        // while "a' keeps both quotes.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    return findValue(m_text, section, key);
}

std::string iniRead(std::string_view text, std::string_view section, std::string_view key, std::string_view def)
{
    auto v = findValue(text, section, key);
    return v ? std::move(*v) : std::string(trim(def));
}

std::string iniWrite(std::string_view text, std::string_view section, std::string_view key, std::string_view value)
{
    const std::vector<std::string_view> lines = splitLines(text);
    std::string entry(key);
    entry.append("=").append(value);
    std::vector<std::string> out(lines.begin(), lines.end());

    // lines.size() marks a missing section; only the first section of that name is written to.
    std::size_t sectionLine = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (sectionOf(lines[i], name) && sameName(name, section)) {
            sectionLine = i;
            break;
        }
    }
    if (sectionLine == lines.size()) {
        std::string header("[");
        header.append(section).append("]");
        out.push_back(std::move(header));
        out.push_back(entry);
    } else {
        // The search starts at the header, so an empty section gets the entry right after it, and
        // blank lines at the end of the section stay after the inserted entry.
        std::size_t lastContent = sectionLine;
        bool replaced = false;
        for (std::size_t i = sectionLine + 1; i < lines.size(); ++i) {
            std::string_view name, k, v;
            if (sectionOf(lines[i], name))
                break;
            if (keyOf(lines[i], k, v) && sameName(k, key)) {
                out[i] = entry;
                replaced = true;
                break;
            }
            if (!trim(lines[i]).empty())
                lastContent = i;
        }
        if (!replaced)
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), entry);
    }
    std::string result;
    // Every line, the last one included, ends in CR LF, whatever line ends the input used.
    for (const std::string &line : out)
        result.append(line).append("\r\n");
    return result;
}

std::string readIniValue(const std::string &path, std::string_view section, std::string_view key,
                         std::string_view def)
{
    return iniRead(readAll(path).value_or(std::string()), section, key, def);
}

bool writeIniValue(const std::string &path, std::string_view section, std::string_view key, std::string_view value)
{
    struct stat st;
    // A missing file is written from empty text. An existing file that cannot be read or is over
    // the cap gives false and stays untouched.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    std::optional<std::string> old = exists ? readAll(path) : std::optional<std::string>(std::string());
    if (!old)
        return false;
    const std::string text = iniWrite(*old, section, key, value);
    const std::size_t slash = path.rfind('/');
    // The temporary file is made in the target's own folder, so the rename stays within one file
    // system.
    auto created = createExclusiveFile(slash == std::string::npos ? "." : path.substr(0, slash + 1), ".ini");
    if (!created)
        return false;
    // The new file keeps the old one's permissions; a new file gets rw-r--r--.
    bool ok = ::fchmod(created->fd, exists ? (st.st_mode & 07777) : 0644) == 0;
    // fsync puts the new bytes on disk before they take the name. The descriptor is closed even
    // after a failed write, and the temporary file is removed on any failure.
    ok = ok && writeAll(created->fd, text.data(), text.size()) && ::fsync(created->fd) == 0;
    ok = ::close(created->fd) == 0 && ok;
    ok = ok && ::rename(created->path.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(created->path.c_str());
    return ok;
}

} // namespace quizrun
