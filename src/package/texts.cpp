/*
 * Builds display strings: fill replaces numbered placeholders with its arguments, and the plural
 * helpers pass three word forms to pluralWord, taking the count either as a number or from the
 * trailing digits of a number written as text.
 */
#include "package/texts.h"
#include "package/text_utils.h"

namespace quizrun::texts {

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // %1 takes args[0] and %9 takes args[8]; a placeholder past the argument count, such as %3
        // with two arguments, is copied literally, as are %0 and a % at the very end.
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string_view pointsWordOf(std::string_view digits)
{
    // The last two digits decide; a sign or anything before them does not.
    long long lastTwo = 0;
    // The loop starts two characters from the end: "1234" gives 34, "-5" gives 5 because the sign
    // is skipped, and a one-character string is read whole.
    for (std::size_t i = digits.size() >= 2 ? digits.size() - 2 : 0; i < digits.size(); ++i)
        if (digits[i] >= '0' && digits[i] <= '9')
            lastTwo = lastTwo * 10 + (digits[i] - '0');
    return pluralWord(lastTwo, kPoints[0], kPoints[1], kPoints[2]);
}

std::string_view plural(long long count, const char *const (&words)[3])
{
    return pluralWord(count, words[0], words[1], words[2]);
}

} // namespace quizrun::texts
