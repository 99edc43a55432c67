/*
 * Turns key = value configuration text into a Policy, recording each problem as a note with its
 * line number instead of failing. A key with a bad value keeps its earlier value. readPolicy
 * checks the file before reading it, and every failure there yields the default Policy with a
 * note.
 */
#include "package/policy.h"

#include "package/password_hash.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quizrun {

namespace {

constexpr std::size_t kMaxPolicyBytes = 64 * 1024;

std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

} // namespace

std::string policyPath()
{
    const char *own = std::getenv("QUIZRUN_CONF");
    // An empty QUIZRUN_CONF counts as unset.
    return own && *own ? std::string(own) : std::string("/etc/quizrun/quizrun.conf");
}

Policy parsePolicy(const std::string &text)
{
    Policy policy;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // The count includes every line, skipped ones too, so notes point at the real line.
        ++number;
        const std::string line = trimmed(raw);
        // Lines starting with "#" or ";" and "[...]" header lines are skipped.
        if (line.empty() || line[0] == '#' || line[0] == ';' || (line.front() == '[' && line.back() == ']'))
            continue;
        const auto eq = line.find('=');
        const std::string where = "line " + std::to_string(number) + ": ";
        if (eq == std::string::npos) {
            policy.notes.push_back(where + "not \"key = value\"");
            continue;
        }
        const std::string key = lower(trimmed(line.substr(0, eq)));
        // Keys and the resume and kiosk values are matched without regard to ASCII letter case,
        // while raw keeps the case that the password hash needs.
        const std::string raw = trimmed(line.substr(eq + 1));
        const std::string value = lower(raw);
        // A later line with the same key overrides an earlier one.
        if (key == "resume") {
            if (value == "ask")
                policy.resume = Policy::Resume::Ask;
            else if (value == "never")
                policy.resume = Policy::Resume::Never;
            else
                policy.notes.push_back(where + "resume is ask or never, not \"" + value + "\"");
            continue;
        }
        if (key == "kiosk") {
            if (value == "true" || value == "yes" || value == "on" || value == "1")
                policy.kiosk = true;
            else if (value == "false" || value == "no" || value == "off" || value == "0")
                policy.kiosk = false;
            else
                policy.notes.push_back(where + "kiosk is true or false, not \"" + value + "\"");
            continue;
        }
        if (key == "kiosk_password") {
            policy.kioskPassword = raw;
            // An empty kiosk_password is accepted without a note.
            if (!raw.empty() && !isPasswordHash(raw))
                policy.notes.push_back(where + "kiosk_password is not a hash made by quizrun --hash-password; "
                                               "no password will open the program");
            continue;
        }
        policy.notes.push_back(where + "unknown key \"" + key + "\"");
    }
    return policy;
}

Policy readPolicy(const std::string &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        Policy policy;
        // A missing file, or a path through something that is not a folder, gives the defaults
        // silently.
        if (errno != ENOENT && errno != ENOTDIR)
            policy.notes.push_back(path + ": " + std::strerror(errno));
        return policy;
    }
    // The size is checked before reading, so a file reported larger than 64 KiB is never read into
    // memory.
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxPolicyBytes) {
        Policy policy;
        policy.notes.push_back(path + ": not a regular file of at most 64 KiB; ignored");
        return policy;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Policy policy;
        policy.notes.push_back(path + ": cannot be read; ignored");
        return policy;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parsePolicy(text.str());
}

} // namespace quizrun
