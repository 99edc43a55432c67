#pragma once
// quizpack import FILE... -o DIR [--name NAME] [--from gift|aiken|moodle-xml]

#include <functional>
#include <string>
#include <vector>

namespace quizpack {

// Runs the command; print receives each message for stderr (UTF-8, one line, without the
// program's name). Returns the exit status: 0, or 2 when the command line or the input is refused.
int importCommand(const std::vector<std::string> &args, const std::function<void(const std::string &)> &print);

} // namespace quizpack
