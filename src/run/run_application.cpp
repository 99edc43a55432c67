#include "run_application.h"

#include "package/cleanup.h"
#include "package/texts.h"

#include <cstdio>
#include <new>
#include <unistd.h>

namespace quizrun {

RunApplication::RunApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool RunApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        endOnEscapedException(std::current_exception());
    }
}

std::string escapedExceptionLine(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return texts::console::kOutOfMemory;
    } catch (const std::exception &e) {
        return texts::fill(texts::console::kInternalError, {e.what()});
    } catch (...) {
        return texts::console::kUnknownError;
    }
}

void endOnEscapedException(const std::exception_ptr &error) noexcept
{
    // What the learner has finished is kept before anything that could fail again.
    appendPendingNow();
    removeRegisteredPaths();
    try {
        const std::string line = escapedExceptionLine(error) + "\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    } catch (...) {
        // No memory left even for the line: the status says it.
    }
    ::_exit(1);
}

} // namespace quizrun
