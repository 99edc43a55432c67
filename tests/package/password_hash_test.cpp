#include "package/password_hash.h"
#include "package/policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace quizrun;

// The published SHA-512-crypt example (the method's own description): the stored form of
// "Hello world!" with the salt "saltstring".
constexpr char kSha512Example[] =
    "$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcbYEdFCoEOfaS35inz1";

TEST(PasswordHash, ChecksAPasswordAgainstItsHash)
{
    const auto made = hashPassword("Учитель 7а!");
    ASSERT_TRUE(made);
    const std::string cyrillic = *made;
    struct Case
    {
        std::string password;
        std::string hash;
        bool opens;
    } cases[] = {
        {"Hello world!", kSha512Example, true},
        {"Hello world", kSha512Example, false},
        {"hello world!", kSha512Example, false},
        {"Учитель 7а!", cyrillic, true},
        {"Учитель 7а", cyrillic, false},
        {"", cyrillic, false},
        {std::string("Учитель 7а!\0x", 21), cyrillic, false}, // a NUL never cuts a password short
        {"Hello world!", std::string(kSha512Example).substr(0, 40), false}, // cut hash
        {"Hello world!", std::string(kSha512Example) + "x", false},
        {"1234", "1234", false}, // a password written in plain text is no hash
        {"", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(verifyPassword(c.password, c.hash), c.opens) << c.password << " / " << c.hash;
}

TEST(PasswordHash, HashesAreSaltedAndRefuseUnusablePasswords)
{
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const auto h = hashPassword("secret");
        ASSERT_TRUE(h);
        EXPECT_TRUE(isPasswordHash(*h)) << *h;
        EXPECT_EQ(h->find("secret"), std::string::npos);
        seen.insert(*h);
    }
    EXPECT_EQ(seen.size(), 3u) << "each hash has a salt of its own";
    EXPECT_FALSE(hashPassword(""));
    EXPECT_FALSE(hashPassword(std::string_view("a\0b", 3)));

    for (const char *notHash : {"", "$", "$y$", "secret", "$6$saltstring$short", "$zz$abc$def",
                                "$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFd "})
        EXPECT_FALSE(isPasswordHash(notHash)) << notHash;
}

// The kiosk keys of the policy file; the password's hash keeps its case.
TEST(PasswordHash, PolicyKioskKeys)
{
    struct Case
    {
        std::string text;
        bool kiosk;
        std::string password;
        std::size_t notes;
    } cases[] = {
        {"", false, "", 0},
        {"kiosk = true\n", true, "", 0},
        {"KIOSK = Yes\n", true, "", 0},
        {"kiosk = on\nkiosk = 0\n", false, "", 0},
        {"kiosk = maybe\n", false, "", 1},
        {"kiosk_password = " + std::string(kSha512Example) + "\n", false, kSha512Example, 0},
        // Written as a password, not a hash: kept (leaving stays guarded), with a note.
        {"kiosk = 1\nkiosk_password = Secret\n", true, "Secret", 1},
        {"kiosk_password =\n", false, "", 0},
    };
    for (const Case &c : cases) {
        const Policy p = parsePolicy(c.text);
        EXPECT_EQ(p.kiosk, c.kiosk) << c.text;
        EXPECT_EQ(p.kioskPassword, c.password) << c.text;
        EXPECT_EQ(p.notes.size(), c.notes) << c.text;
    }
}
