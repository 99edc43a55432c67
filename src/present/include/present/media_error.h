#pragma once
// Errors of the readers of pictures, metafiles, documents and sounds.

#include "package/result.h"

namespace quizrun {

enum class MediaError : int {
    BadFormat = 1,   // not the format the name promises ("Invalid stream format")
    Damaged = 2,     // cut off, inconsistent, or a decoder refused it
    TooLarge = 3,    // beyond the reader's budget
    Unreadable = 4,  // the file could not be opened or read
    Unsupported = 5, // a valid file of a kind nothing here can show or play
};
constexpr ErrorDomain errorDomain(MediaError) { return ErrorDomain::Media; }

} // namespace quizrun
