#pragma once
// The application object of the runner. An exception that escapes an event handler ends the
// program as one that escapes main does: the pending records of a finished run are appended, the
// registered temporary paths removed, one line in Russian goes to stderr and the status is 1.
// Qt's event loop cannot go on past a handler that stopped half way, and a run left half updated
// could record a result that was never reached.

#include <QApplication>

#include <exception>
#include <string>

namespace quizrun {

class RunApplication : public QApplication
{
public:
    RunApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// The line that names an exception that ended the program: out of memory, an internal error with
// the exception's text, or an error of unknown kind.
std::string escapedExceptionLine(const std::exception_ptr &error);

// Appends the pending records, removes the registered paths, writes the line for error and ends
// the process with status 1 without running destructors (the event loop is in an unknown state).
[[noreturn]] void endOnEscapedException(const std::exception_ptr &error) noexcept;

} // namespace quizrun
