/*
 * Formats printf-style into a std::string: vsnprintf measures first, then writes through a va_copy
 * into a string sized to fit.
 */
#include "i18n.h"

#include <cstdarg>
#include <cstdio>

namespace quizpack {

std::string format(const char *pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string out;
    if (size > 0) {
        out.resize(static_cast<std::size_t>(size));
        // size + 1 lets the closing NUL land in the byte std::string keeps after its end.
        std::vsnprintf(out.data(), out.size() + 1, pattern, again);
    }
    va_end(again);
    return out;
}

} // namespace quizpack
