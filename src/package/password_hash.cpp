/*
 * Makes and checks crypt(3)-style password hashes through libxcrypt's reentrant crypt_rn and
 * crypt_gensalt_rn, preferring yescrypt ("$y$") and falling back to SHA-512 ("$6$").
 */
#include "package/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace quizrun {

namespace {

bool usablePassword(std::string_view password)
{
    // A NUL would cut the password short, because it is passed as a C string.
    return !password.empty() && password.find('\0') == std::string_view::npos && password.size() <= 1024;
}

// crypt_rn() of password with setting; nothing when it fails (it returns a "*" failure token then).
std::optional<std::string> cryptWith(const std::string &password, const std::string &setting)
{
    // crypt_data is zeroed before use and allocated on the heap, because the structure is large.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char *out = ::crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    if (!out || out[0] == '*' || out[0] == '\0')
        return std::nullopt;
    return std::string(out);
}

} // namespace

std::optional<std::string> hashPassword(std::string_view password)
{
    if (!usablePassword(password))
        return std::nullopt;
    for (const char *prefix : {"$y$", "$6$"}) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        // Random bytes from the system (rbytes null), the method's default cost.
        if (!::crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting))
            continue;
        // The first method whose salt and hash both succeed is used; the result is nothing when
        // neither does.
        if (auto hash = cryptWith(std::string(password), setting))
            return hash;
    }
    return std::nullopt;
}

bool isPasswordHash(const std::string &text)
{
    if (text.size() < 4 || text[0] != '$' || text.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    // Rehashing with text as the setting reproduces its method, parameters and salt. A real hash
    // gives output of the same length that matches text up to its last "$".
    const auto again = cryptWith("x", text);
    return again && again->size() == text.size() && again->compare(0, again->rfind('$'), text, 0, text.rfind('$')) == 0;
}

bool verifyPassword(std::string_view password, const std::string &hash)
{
    if (!usablePassword(password) || !isPasswordHash(hash))
        return false;
    const auto computed = cryptWith(std::string(password), hash);
    if (!computed || computed->size() != hash.size())
        return false;
    // Every byte is compared without stopping at the first difference, so the time taken does not
    // depend on where the hashes differ.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < hash.size(); ++i)
        differ |= static_cast<unsigned char>((*computed)[i] ^ hash[i]);
    return differ == 0;
}

} // namespace quizrun
