#pragma once
// A value or an error with a code for logic and a detail for people.

#include <string>
#include <utility>
#include <variant>

namespace quizrun {

struct Error
{
    int code = 0;
    std::string detail;
};

template <class T> class Result
{
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<0>(m_v); }
    const T &value() const { return std::get<0>(m_v); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const Error &error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

// For operations that only succeed or fail.
struct Ok
{
};
using Status = Result<Ok>;

} // namespace quizrun
