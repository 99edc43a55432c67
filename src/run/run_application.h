#pragma once
// The application object of the runner: an exception that escapes an event handler is written
// to stderr (or the sink set for tests) and swallowed, and the program goes on where its event
// loop was.

#include <QApplication>

#include <functional>
#include <string>

namespace quizrun {

class RunApplication : public QApplication
{
public:
    RunApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Where the report of an escaped exception goes; stderr when empty.
    void setReportSink(std::function<void(const std::string &)> sink) { m_sink = std::move(sink); }

private:
    void report(const std::string &what);

    std::function<void(const std::string &)> m_sink;
};

} // namespace quizrun
