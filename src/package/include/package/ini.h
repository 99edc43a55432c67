#pragma once
// Ini files as the Windows profile functions read and write them: "[section]" lines, then
// "key=value" lines. Section and key names compare without regard to letter case; values are
// read with surrounding spaces and tabs and one matching pair of quotes removed. Writing keeps
// every other line as it is, ends lines with CR LF, and adds the section or key when missing.

#include <optional>
#include <string>
#include <string_view>

namespace quizrun {

// The text of an ini file, for reading several values.
class IniFile
{
public:
    explicit IniFile(std::string_view text) : m_text(text) {}
    // The value as iniRead gives it; nothing when the section or key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

private:
    std::string m_text;
};

std::string iniRead(std::string_view text, std::string_view section, std::string_view key, std::string_view def);
std::string iniWrite(std::string_view text, std::string_view section, std::string_view key, std::string_view value);

// The same on a file; a missing file reads as empty. Writing replaces the file only when the
// new one is complete (a temporary file renamed over it), and creates it when missing.
std::string readIniValue(const std::string &path, std::string_view section, std::string_view key,
                         std::string_view def);
bool writeIniValue(const std::string &path, std::string_view section, std::string_view key, std::string_view value);

} // namespace quizrun
