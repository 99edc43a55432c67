// An exception escaping an event handler ends the program as main does: the pending records are
// appended, the registered temporary paths removed, one line on stderr, status 1.

#include "run_application.h"

#include "package/cleanup.h"
#include "package/texts.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace quizrun;

namespace {

// Throws what it is told when it receives a User event.
class Thrower : public QObject
{
public:
    explicit Thrower(std::string kind) : m_kind(std::move(kind)) {}
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            if (m_kind == "runtime")
                throw std::runtime_error("broken handler");
            if (m_kind == "memory")
                throw std::bad_alloc();
            throw 42;
        }
        return QObject::event(event);
    }

private:
    std::string m_kind;
};

// The child: a temporary file registered, a record pending, a handler that throws.
int throwingChild(int argc, char **argv)
{
    RunApplication app(argc, argv);
    const std::string kind = argv[2], temporary = argv[3], results = argv[4];
    std::ofstream(temporary) << "copy";
    CleanupGuard guard = registerForCleanup(temporary, CleanupKind::File);
    setPendingAppend(results, "record\n");
    Thrower thrower(kind);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    app.exec();
    return 0; // the loop must never come back here
}

std::string readFile(const QString &path)
{
    std::ifstream in(path.toStdString());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

class RunApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    void escapedExceptionEndsTheProgramAsMainDoes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("std::exception") << "runtime"
                                        << QString::fromStdString(texts::fill(texts::console::kInternalError,
                                                                              {"broken handler"}));
        QTest::newRow("out of memory") << "memory" << QString::fromUtf8(texts::console::kOutOfMemory);
        QTest::newRow("not an std::exception") << "other" << QString::fromUtf8(texts::console::kUnknownError);
    }
    void escapedExceptionEndsTheProgramAsMainDoes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temporary = dir.filePath(QStringLiteral("copy.zip"));
        const QString results = dir.filePath(QStringLiteral("Results.txt"));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--throwing-child"), kind, temporary, results});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        // The last line: Qt may warn about its environment before.
        QCOMPARE(QString::fromUtf8(child.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last(), line);
        QVERIFY2(!QFile::exists(temporary), "the registered temporary file is left behind");
        QCOMPARE(readFile(results), std::string("record\n"));
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--throwing-child")
        return throwingChild(argc, argv);
    RunApplication app(argc, argv);
    RunApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "run_application_test.moc"
