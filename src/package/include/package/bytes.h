#pragma once
// A read-only view of bytes, as every reader of the package library takes its input.

#include <cstddef>
#include <span>
#include <string_view>

namespace quizrun {

using Bytes = std::span<const std::byte>;

inline Bytes asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::byte *>(s.data()), s.size()};
}

} // namespace quizrun
