#pragma once
// Files quizpack reads: regular files only. A FIFO, a device or a socket is refused before a
// byte is read (it could block forever or never end), and so is a file larger than the caller's
// cap. The check is made on the opened descriptor, so the file read is the file checked.

#include "package/result.h"

#include <cstdint>
#include <sys/types.h>
#include <string>

namespace quizpack {

// What a file that is not a regular file is, for messages: "a FIFO", "a folder", ...
const char *kindOfFile(mode_t mode);

class InputFile
{
public:
    // Opens path for reading. Fails with a one-line detail "PATH: why" when it cannot be
    // opened, is not a regular file or holds more than maxSize bytes (tooLarge then completes
    // "PATH: N bytes, " into the message).
    static quizrun::Result<InputFile> open(const std::string &path, std::uint64_t maxSize = UINT64_MAX,
                                           const std::string &tooLarge = {});

    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&other) noexcept;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();

    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    const std::string &path() const { return m_path; }
    // A name that opens this very file again (/proc/self/fd/N), for functions that take a path.
    std::string reopenPath() const;
    // The whole content (at most the size found at open plus nothing more: a file that grows
    // meanwhile is refused).
    quizrun::Result<std::string> readAll() const;

private:
    InputFile(int fd, std::uint64_t size, std::string path) : m_fd(fd), m_size(size), m_path(std::move(path)) {}

    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_path;
};

} // namespace quizpack
