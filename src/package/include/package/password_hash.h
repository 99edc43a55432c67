#pragma once
// A teacher's password stored as a salted hash (crypt(3) of libxcrypt: yescrypt, else
// SHA-512-crypt), as the policy file keeps it. The password itself is never stored.

#include <optional>
#include <string>
#include <string_view>

namespace quizrun {

// The hash of password with a fresh random salt; nothing when the password is empty, holds a NUL
// byte, or no hashing method is available.
std::optional<std::string> hashPassword(std::string_view password);

// True when text is a hash that crypt(3) can check a password against (begins with "$", names a
// method this system knows, and is well formed).
bool isPasswordHash(const std::string &text);

// True when password gives hash. False for anything that is not a usable hash, for an empty
// password and for one holding a NUL byte. The comparison takes the same time wherever the
// strings differ.
bool verifyPassword(std::string_view password, const std::string &hash);

} // namespace quizrun
