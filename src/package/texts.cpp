#include "package/texts.h"

namespace quizrun::texts {

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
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
    static constexpr std::string_view one = "балл", few = "балла", many = "баллов";
    if (digits.size() >= 2 && digits[digits.size() - 2] == '1')
        return many;
    switch (digits.empty() ? '\0' : digits.back()) {
    case '1':
        return one;
    case '2':
    case '3':
    case '4':
        return few;
    default:
        return many;
    }
}

} // namespace quizrun::texts
