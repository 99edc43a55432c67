// An exception escaping an event handler is reported and swallowed; the event loop goes on.

#include "run_application.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <string>
#include <vector>

using namespace quizrun;

namespace {

class Thrower : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("broken handler");
        return QObject::event(event);
    }
};

} // namespace

class RunApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    void escapedExceptionIsReportedAndTheLoopGoesOn()
    {
        auto *app = static_cast<RunApplication *>(QCoreApplication::instance());
        std::vector<std::string> reports;
        app->setReportSink([&](const std::string &what) { reports.push_back(what); });
        Thrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        bool after = false;
        QTimer::singleShot(20, [&] { after = true; });
        QTRY_VERIFY(after); // the loop went on past the throwing handler
        QCOMPARE(reports.size(), std::size_t{1});
        QVERIFY(reports[0].find("broken handler") != std::string::npos);
        app->setReportSink({});
    }
};

int main(int argc, char **argv)
{
    RunApplication app(argc, argv);
    RunApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "run_application_test.moc"
