#include "package/policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace quizrun;

// What a policy file's lines give, and what is ignored with a note.
TEST(Policy, LinesGiveTheKeysAndIgnoreTheRest)
{
    struct Case
    {
        const char *text;
        Policy::Resume resume;
        std::size_t notes;
    } cases[] = {
        {"", Policy::Resume::Ask, 0},
        {"resume = never\n", Policy::Resume::Never, 0},
        {"  RESUME=Never  \r\n", Policy::Resume::Never, 0},
        {"# a comment\n; another\n[runner]\n\nresume = ask\n", Policy::Resume::Ask, 0},
        {"resume = never\nresume = ask\n", Policy::Resume::Ask, 0},    // the last one counts
        {"resume = sometimes\n", Policy::Resume::Ask, 1},               // not understood: default
        {"resume = never\ncolour = red\n", Policy::Resume::Never, 1}, // unknown key
        {"just words\nresume = never", Policy::Resume::Never, 1},       // no "=", no final newline
    };
    for (const Case &c : cases) {
        const Policy p = parsePolicy(c.text);
        EXPECT_EQ(p.resume, c.resume) << c.text;
        EXPECT_EQ(p.notes.size(), c.notes) << c.text;
    }
}

// The file: missing is the default without a note; a folder or a huge file is ignored with a
// note; the environment names another file.
TEST(Policy, FileIsOptionalAndItsPathCanBeGiven)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("quizrun-policy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string conf = (dir / "quizrun.conf").string();

    Policy missing = readPolicy(conf);
    EXPECT_EQ(missing.resume, Policy::Resume::Ask);
    EXPECT_TRUE(missing.notes.empty());

    std::ofstream(conf) << "resume = never\n";
    EXPECT_EQ(readPolicy(conf).resume, Policy::Resume::Never);

    EXPECT_EQ(readPolicy(dir.string()).notes.size(), 1u);
    {
        std::ofstream big(conf, std::ios::trunc);
        big << "resume = never\n" << std::string(70 * 1024, '#');
    }
    const Policy huge = readPolicy(conf);
    EXPECT_EQ(huge.resume, Policy::Resume::Ask);
    EXPECT_EQ(huge.notes.size(), 1u);

    ::setenv("QUIZRUN_CONF", conf.c_str(), 1);
    EXPECT_EQ(policyPath(), conf);
    ::setenv("QUIZRUN_CONF", "", 1);
    EXPECT_EQ(policyPath(), "/etc/quizrun/quizrun.conf");
    ::unsetenv("QUIZRUN_CONF");
    EXPECT_EQ(policyPath(), "/etc/quizrun/quizrun.conf");
    fs::remove_all(dir);
}
