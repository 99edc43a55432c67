#pragma once
// A value or an error. An error carries a domain and a code for logic and a detail for people;
// callers test codes with is(), never numbers, and map them to their own texts.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace quizrun {

// Which enum an error's code belongs to.
enum class ErrorDomain : std::uint8_t {
    System,   // SystemError: the operating system refused, or the work was stopped
    Trailer,  // TrailerError (trailer.h)
    Zip,      // ZipError (zip_archive.h)
    Archive,  // ArchiveError (test_archive.h)
    Question, // QuestionError (question_file.h)
    Input,    // InputError: a value given by the user or a file to be built is invalid
    Media,    // MediaError (present/media_error.h): pictures, documents, sounds
};

// Failures that are not about the bytes of a format.
enum class SystemError : int {
    Failed = 1,     // another I/O failure; errnoValue and detail tell
    NotFound = 2,   // ENOENT
    Denied = 3,     // EACCES, EPERM, EROFS
    NoSpace = 4,    // ENOSPC, EDQUOT, EFBIG
    NotRegular = 5, // a FIFO, a device, a folder where a regular file is needed
    Cancelled = 6,  // a progress callback asked to stop
    Busy = 7,       // another program keeps the file locked
};
constexpr ErrorDomain errorDomain(SystemError) { return ErrorDomain::System; }

enum class InputError : int {
    Invalid = 1, // out of range, too long, not representable
};
constexpr ErrorDomain errorDomain(InputError) { return ErrorDomain::Input; }

struct Error
{
    ErrorDomain domain = ErrorDomain::System;
    int code = static_cast<int>(SystemError::Failed);
    std::string detail;
    int errnoValue = 0; // the errno behind a System error, 0 when none

    template <class E> bool is(E e) const
    {
        return domain == errorDomain(e) && code == static_cast<int>(e);
    }
};

template <class E> Error makeError(E code, std::string detail)
{
    return Error{errorDomain(code), static_cast<int>(code), std::move(detail), 0};
}

// A System error for errnoValue (NotFound, Denied, NoSpace or Failed), the strerror text appended
// to what: "cannot open x: No such file or directory".
Error systemError(int errnoValue, const std::string &what);
// The same for the current errno.
Error lastSystemError(const std::string &what);
Error cancelledError();

template <class T> class [[nodiscard]] Result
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

// Progress of long work: bytes done of total; returning false stops the work, which then
// fails with SystemError::Cancelled and leaves nothing half-written behind.
// An empty function never stops. It may be called from the thread doing the work.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

} // namespace quizrun
