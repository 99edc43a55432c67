#pragma once
// The machine's policy for the runner: /etc/quizrun/quizrun.conf, written by the administrator.
// Plain "key = value" lines; "#" or ";" begins a comment line; a "[section]" line and blank lines
// are allowed and ignored; keys and values are case-insensitive and trimmed. Every key is
// optional: a missing file, an unknown key or a value not understood keeps the default, and the
// reader says what it ignored (notes) so the runner can tell stderr. A test's own settings are
// not affected by the policy.
//
// Keys:
//   resume = ask | never   what a start does with an unfinished run of the same test
//                          (ask: offers to go on; never: records it as interrupted). Default: ask.
//   kiosk = true | false   every start runs as "quizrun --kiosk" does (the window keeps the
//                          screen, the keyboard and the pointer). Also yes/no, on/off, 1/0.
//                          Default: false.
//   kiosk_password = HASH  a teacher's password guards leaving the program in kiosk mode; HASH
//                          is what "quizrun --hash-password" prints (crypt(3): yescrypt or
//                          SHA-512). Kept as written (not lower-cased). A value that is not such
//                          a hash still guards leaving, and no password opens it (a note says
//                          so): a mistyped line never leaves an exam unguarded.

#include <string>
#include <vector>

namespace quizrun {

struct Policy
{
    enum class Resume : unsigned char { Ask, Never };
    Resume resume = Resume::Ask;
    bool kiosk = false;
    // The stored hash of the teacher's password; empty when leaving is not guarded.
    std::string kioskPassword;
    // One line per ignored line of the file ("line 3: unknown key \"foo\""), in English for stderr.
    std::vector<std::string> notes;
};

// The path of the policy file: $QUIZRUN_CONF when set and not empty (tests, a trial setup), else
// /etc/quizrun/quizrun.conf.
std::string policyPath();

// The policy in text (the file's bytes).
Policy parsePolicy(const std::string &text);

// The policy in the file at path; the defaults when it does not exist or cannot be read (a
// file that exists but cannot be read gets a note). Files above 64 KiB are not read.
Policy readPolicy(const std::string &path);

} // namespace quizrun
