#include "run_application.h"

#include "package/texts.h"

#include <cstdio>
#include <exception>

namespace quizrun {

RunApplication::RunApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool RunApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        report(texts::fill(texts::console::kEventFailedWhy, {e.what()}));
    } catch (...) {
        report(texts::console::kEventFailed);
    }
    return false;
}

void RunApplication::report(const std::string &what)
{
    if (m_sink) {
        m_sink(what);
        return;
    }
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
}

} // namespace quizrun
