#pragma once
// Files and command lines for the quizpack tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace quizpack::testing {

inline std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct CommandRun
{
    int status = -1;
    std::string out, err;
};

// Runs a command line through the shell, capturing both streams (in files inside dir).
inline CommandRun run(const std::string &cmd, const std::string &dir)
{
    const std::string outFile = dir + "/.stdout", errFile = dir + "/.stderr";
    const int raw = std::system((cmd + " >" + outFile + " 2>" + errFile).c_str());
    CommandRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readAll(outFile);
    r.err = readAll(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return r;
}

} // namespace quizpack::testing
