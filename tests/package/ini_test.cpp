/*
 * Checks the INI helpers on fixed strings and the file helpers in a temporary folder. iniRead
 * looks up a section and key in text, and iniWrite returns the text with one key set. readIniValue
 * and writeIniValue do the same through a path, and IniFile parses once so it can tell a missing
 * key from an empty one. Every write case is read back with iniRead, so the two string functions
 * are checked as a pair. The file test runs in order: create, write, check bytes and permissions,
 * then overwrite with an oversized file.
 */
#include "package/ini.h"
#include "package/limits.h"

#include "package/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace quizrun;
namespace fs = std::filesystem;

TEST(Ini, ReadsLikeTheProfileFunctions)
{
    // The text mixes CR LF and a lone LF, a padded section header, quoted values and sections
    // before and after the main one. The expected values show several rules: section and key names
    // match regardless of case and surrounding spaces, one matching pair of quotes is stripped,
    // mismatched quotes are kept, and only the first '=' splits key from value.
    const std::string text = "; a comment\r\n[Other]\r\nLastQuest=99\r\n"
                             "  [ main ]  \r\n"
                             "PackLevel = 9 \r\n"
                             "\tQuoted=\"  spaced  \"\r\n"
                             "Single='x'\r\n"
                             "Unmatched=\"x'\r\n"
                             "Empty=\r\n"
                             "Equals=a=b\n" // LF alone ends a line too
                             "lastquest=7\r\n"
                             "[Next]\r\nLastQuest=5";
    struct Case
    {
        const char *key, *def, *expect;
    } cases[] = {
        {"PackLevel", "0", "9"},       {"packlevel", "0", "9"},      {"Quoted", "", "  spaced  "},
        {"Single", "", "x"},           {"Unmatched", "", "\"x'"},    {"Empty", "d", ""},
        {"Equals", "", "a=b"},         {"LASTQUEST", "0", "7"},      {"Missing", " def ", "def"},
    };
    // Every lookup asks for "MAIN", which matches "[ main ]". "LASTQUEST" gives 7 from that
    // section, not 99 from [Other] or 5 from [Next]. "Missing" returns its default trimmed to
    // "def".
    for (const auto &c : cases)
        EXPECT_EQ(iniRead(text, "MAIN", c.key, c.def), c.expect) << c.key;
    // A missing section and empty text both fall back to the default.
    EXPECT_EQ(iniRead(text, "Absent", "LastQuest", "0"), "0");
    EXPECT_EQ(iniRead("", "MAIN", "LastQuest", "0"), "0");
}

TEST(Ini, WritesInPlaceAndKeepsTheRest)
{
    struct Case
    {
        const char *what, *before, *after;
    } cases[] = {
        {"replaced, other lines kept", "; c\r\n[main]\r\nPackLevel=6\r\nlastquest=1\r\n\r\n[X]\r\nLastQuest=9\r\n",
         "; c\r\n[main]\r\nPackLevel=6\r\nLastQuest=3\r\n\r\n[X]\r\nLastQuest=9\r\n"},
        {"added after the section's last line", "[MAIN]\r\nPackLevel=6\r\n\r\n[X]\r\na=1\r\n",
         "[MAIN]\r\nPackLevel=6\r\nLastQuest=3\r\n\r\n[X]\r\na=1\r\n"},
        {"section added", "[X]\r\na=1", "[X]\r\na=1\r\n[MAIN]\r\nLastQuest=3\r\n"},
        {"file created", "", "[MAIN]\r\nLastQuest=3\r\n"},
        {"LF lines become CR LF", "[MAIN]\nLastQuest=1\n", "[MAIN]\r\nLastQuest=3\r\n"},
    };
    for (const auto &c : cases) {
        // Each case sets LastQuest=3 in MAIN. A key already there is replaced whatever its case
        // and takes the given spelling. A new key goes after the section's last non-empty line. A
        // missing section is appended after a CR LF. Every line comes out ending in CR LF.
        const std::string out = iniWrite(c.before, "MAIN", "LastQuest", "3");
        EXPECT_EQ(out, c.after) << c.what;
        // Reading the output back shows the written line parses to the value just set.
        EXPECT_EQ(iniRead(out, "MAIN", "LastQuest", ""), "3") << c.what;
    }
}

TEST(Ini, FileFunctions)
{
    auto tmp = TempFolder::create();
    ASSERT_TRUE(tmp.ok());
    // INFO.SYS does not exist yet, so the first read returns the default.
    const std::string path = tmp->path() + "INFO.SYS";
    EXPECT_EQ(readIniValue(path, "MAIN", "LastQuest", "0"), "0");
    ASSERT_TRUE(writeIniValue(path, "MAIN", "LastQuest", "12"));
    ASSERT_TRUE(writeIniValue(path, "MAIN", "PackLevel", "9"));
    EXPECT_EQ(readIniValue(path, "main", "lastquest", "0"), "12");
    std::ifstream in(path, std::ios::binary);
    // Both keys land in one [MAIN] section in write order, with CR LF endings and no blank line
    // after.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[MAIN]\r\nLastQuest=12\r\nPackLevel=9\r\n");
    // A path through a missing folder makes the write fail; no folders are created.
    EXPECT_FALSE(writeIniValue(tmp->path() + "no/such/INFO.SYS", "MAIN", "a", "b"));

    // A new file is rw-r--r--; a rewritten one keeps its permissions.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Permissions are narrowed before the rewrite, so the check after it shows they are carried
    // over rather than reset to the new-file mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(writeIniValue(path, "MAIN", "LastQuest", "13"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A file larger than any INFO.SYS is neither read nor replaced by a shortened copy.
    const std::string big = "[MAIN]\r\nLastQuest=5\r\n" + std::string(limits::kMaxInfoSize, ';');
    // The header plus kMaxInfoSize filler bytes is over the limit. After the refused write the
    // size is unchanged and the folder holds one entry, so no second file is left beside it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << big;
    EXPECT_EQ(readIniValue(path, "MAIN", "LastQuest", "0"), "0");
    EXPECT_FALSE(writeIniValue(path, "MAIN", "LastQuest", "6"));
    EXPECT_EQ(fs::file_size(path), big.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp->path()), fs::directory_iterator()), 1);
}

TEST(Ini, IniFileTellsMissingFromEmpty)
{
    // IniFile trims spaces and quotes as iniRead does. It returns std::nullopt for a missing key
    // or section, and an empty string for a key present with no value.
    const IniFile ini("[MAIN]\r\nPackLevel= \"9\" \r\nEmpty=\r\n");
    EXPECT_EQ(ini.value("main", "packlevel"), "9");
    EXPECT_EQ(ini.value("MAIN", "Empty"), "");
    EXPECT_EQ(ini.value("MAIN", "LastQuest"), std::nullopt);
    EXPECT_EQ(ini.value("OTHER", "PackLevel"), std::nullopt);
}
