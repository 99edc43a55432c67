// The registration, result and journal windows, and the records of a run behind the result:
// the block of Results.txt and the line of Results.jsonl.

#include "../accessibility_tree.h"
#include "info_group.h"
#include "journal_dialog.h"
#include "login_dialog.h"
#include "modal_helper.h"
#include "package/cp1251.h"
#include "package/text_utils.h"
#include "result_dialog.h"
#include "results_saver.h"
#include "run_recorder.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quizrun;
using quizrun::testing::onNextModal;

namespace {

std::string readFile(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of the message box that opens during call, which the box's button `button` closes (its
// default button for NoButton).
QString messageDuring(const std::function<void()> &call, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    auto text = std::make_shared<QString>();
    onNextModal([text, button](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        *text = box->windowTitle() + QStringLiteral("|") + box->text();
        (button == QMessageBox::NoButton ? box->defaultButton() : box->button(button))->click();
    });
    call();
    return *text;
}

} // namespace

class RunDialogsTest : public QObject
{
    Q_OBJECT
private slots:
    void loginRefusesEmptyLines_data();
    void loginRefusesEmptyLines();
    void loginKeepsTypedTextAndClears();
    void loginEscapeCancels();
    void loginKeepsEachFieldOnOneLine();
    void resultTexts_data();
    void resultTexts();
    void resultAppendsBlockEitherWay();
    void resultKeepsBlockWhenFileCannotBeWritten();
    void saveNamesWhyTheFileCannotBeWritten_data();
    void saveNamesWhyTheFileCannotBeWritten();
    void saveWritesIntoAFolderNamedInWindows1251();
    void journalShowsEveryLineAndCloses();
    void journalScrollsFromTheKeyboardAndEnterMeansTestAgainAfterIt();
    void limitBarIsEmptyWithoutALimit();
};

void RunDialogsTest::loginRefusesEmptyLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("named"); // the caption the message names, empty when accepted

    const QString group = QStringLiteral("Дополнительно (группа, филиал и др)");
    QTest::newRow("both empty") << QString() << QString() << group << QStringLiteral("Фамилия Имя Отчество");
    QTest::newRow("name of spaces") << QStringLiteral("   ") << QStringLiteral("7А") << group
                                    << QStringLiteral("Фамилия Имя Отчество");
    QTest::newRow("name of format characters")
        << QStringLiteral("\u200B\u202E\uFEFF") << QStringLiteral("7А") << group << QStringLiteral("Фамилия Имя Отчество");
    QTest::newRow("second of spaces") << QStringLiteral("Иванов") << QStringLiteral("  ") << group << group;
    QTest::newRow("empty caption") << QStringLiteral("Иванов") << QString() << QString() << QString();
    QTest::newRow("filled") << QStringLiteral("  Иванов  Иван") << QStringLiteral("7А") << group << QString();
}

void RunDialogsTest::loginRefusesEmptyLines()
{
    QFETCH(QString, name);
    QFETCH(QString, other);
    QFETCH(QString, caption);
    QFETCH(QString, named);
    LoginDialog login;
    login.setOtherInfoCaption(caption);
    login.show();
    login.nameEdit()->setText(name);
    login.otherInfoEdit()->setText(other);

    // Format characters draw nothing: a line of them is as empty as one of spaces.
    const auto blank = [](QString text) {
        return text.remove(QRegularExpression(QStringLiteral("\\p{Cf}"))).trimmed().isEmpty();
    };
    const bool filled = !blank(name) && !blank(other);
    if (filled) {
        QTest::keyClick(login.nameEdit(), Qt::Key_Return);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QVERIFY(!login.isVisible());
        return;
    }
    const QString message = messageDuring([&] { QTest::keyClick(login.nameEdit(), Qt::Key_Return); });
    if (named.isEmpty() && !caption.isEmpty())
        QFAIL("expected a message");
    QCOMPARE(message, QStringLiteral("Заполнение некорректно|Поле ввода \"%1\" не заполнено!").arg(named));
    QVERIFY(login.isVisible()); // the form stays open
}

void RunDialogsTest::loginKeepsTypedTextAndClears()
{
    LoginDialog login;
    login.setOtherInfoCaption(QStringLiteral("Группа"));
    QWidget *firstFocus = nullptr;
    QTimer::singleShot(0, &login, [&] {
        firstFocus = login.focusWidget();
        QTest::keyClicks(login.nameEdit(), QStringLiteral("  Petrov P."));
        QTest::keyClick(login.nameEdit(), Qt::Key_Tab);
        QTest::keyClicks(login.focusWidget(), QStringLiteral("11B"));
        QTest::keyClick(login.focusWidget(), Qt::Key_Enter);
    });
    QVERIFY(login.showLogin());
    QCOMPARE(firstFocus, login.nameEdit());
    QCOMPARE(login.fullName(), QStringLiteral("  Petrov P.")); // not trimmed
    QCOMPARE(login.otherInfo(), QStringLiteral("11B"));
    QCOMPARE(login.otherInfoCaption(), QStringLiteral("Группа"));
    login.clearLogin();
    QVERIFY(login.fullName().isEmpty() && login.otherInfo().isEmpty());
}

void RunDialogsTest::loginEscapeCancels()
{
    LoginDialog login;
    QTimer::singleShot(0, &login, [&] {
        login.nameEdit()->setText(QStringLiteral("Иванов"));
        QTest::keyClick(login.nameEdit(), Qt::Key_Escape);
    });
    QVERIFY(!login.showLogin());
    QTimer::singleShot(0, &login, [&] { login.close(); });
    QVERIFY(!login.showLogin()); // the close box as well
}

void RunDialogsTest::resultTexts_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("mark");
    QTest::newRow("0") << 0 << QStringLiteral("0 баллов");
    QTest::newRow("1") << 1 << QStringLiteral("1 балл");
    QTest::newRow("4") << 4 << QStringLiteral("4 балла");
    QTest::newRow("11") << 11 << QStringLiteral("11 баллов");
    QTest::newRow("14") << 14 << QStringLiteral("14 баллов");
    QTest::newRow("21") << 21 << QStringLiteral("21 балл");
    QTest::newRow("22") << 22 << QStringLiteral("22 балла");
    QTest::newRow("111") << 111 << QStringLiteral("111 баллов");
    QTest::newRow("-1") << -1 << QStringLiteral("-1 балл");
    QTest::newRow("-3") << -3 << QStringLiteral("-3 балла");
}

void RunDialogsTest::resultTexts()
{
    QFETCH(int, points);
    QFETCH(QString, mark);
    ResultDialog result;
    result.setPoints(points);
    QCOMPARE(result.markText(), mark);
    result.setTestTime(60);
    QCOMPARE(result.timeText(), QStringLiteral("60 сек"));
    result.setTestTime(621);
    QCOMPARE(result.timeText(), QStringLiteral("10 мин 21 сек"));
}

// A recorder with a finished run of the registration and points given.
static void fillRun(RunRecorder &recorder, const QString &name, const QString &other, int points, int seconds)
{
    recorder.setOtherInfoCaption(cp1251Text("Группа"));
    recorder.setMaxPoints(5);
    recorder.begin(cp1251Text("География"), name, other);
    recorder.finish(points, seconds, true, false);
}

// The form only shows the result and says "again" (Enter) or "leave" (the close box); the
// recorder appends the block to Results.txt and the line to Results.jsonl each time.
void RunDialogsTest::resultAppendsBlockEitherWay()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Results.txt"));
    ResultDialog result;
    result.setInterrupted(true);
    QVERIFY(result.isInterruptedShown());
    QTimer::singleShot(0, &result, [&] { QTest::keyClick(&result, Qt::Key_Return); });
    QVERIFY(result.showResult()); // Enter: test again
    QTimer::singleShot(0, &result, [&] { result.close(); });
    QVERIFY(!result.showResult()); // the close box: leave

    RunRecorder recorder;
    recorder.setResultsPath(QFile::encodeName(path).toStdString());
    QCOMPARE(recorder.jsonlPath(), QFile::encodeName(dir.filePath(QStringLiteral("Results.jsonl"))).toStdString());
    std::vector<std::string> ids;
    for (int run = 0; run < 2; ++run) {
        fillRun(recorder, QStringLiteral("Иванов Иван"), QStringLiteral("7А"), 5, 61);
        ids.push_back(recorder.record().id);
        recorder.save(nullptr);
        QCOMPARE(recorder.txtSavedTo(), QFile::encodeName(path).toStdString());
        QCOMPARE(recorder.jsonlSavedTo(), recorder.jsonlPath());
    }
    QVERIFY(ids[0] != ids[1]);

    const std::string block = cp1251Text("Название теста: - География\r\nФИО тестируемого - Иванов Иван\r\n"
                                         "Группа - 7А\r\nВремя тестирования: - 1 мин 1 сек\r\n"
                                         "Результирующая оценка: - 5 баллов\r\n\r\n");
    QCOMPARE(readFile(path), block + block);
    const QList<QByteArray> lines = QByteArray::fromStdString(readFile(dir.filePath(QStringLiteral("Results.jsonl"))))
                                        .split('\n');
    QCOMPARE(lines.size(), 3); // two lines, each ended by LF
    QVERIFY(lines[2].isEmpty());
    for (int k = 0; k < 2; ++k) {
        const QJsonObject o = QJsonDocument::fromJson(lines[k]).object();
        QCOMPARE(o.value(QStringLiteral("id")).toString().toStdString(), ids[static_cast<std::size_t>(k)]);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Иванов Иван"));
        QCOMPARE(o.value(QStringLiteral("other_caption")).toString(), QStringLiteral("Группа"));
        QCOMPARE(o.value(QStringLiteral("duration_s")).toInt(), 61);
        QCOMPARE(o.value(QStringLiteral("points")).toInt(), 5);
        QCOMPARE(o.value(QStringLiteral("max_points")).toInt(), 5);
        QCOMPARE(o.value(QStringLiteral("interrupted")).toBool(), true);
    }
}

// Every box of a save is answered with its default button ("save elsewhere"); their texts.
static QStringList messagesDuring(const std::function<void()> &call)
{
    auto texts = std::make_shared<QStringList>();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [texts] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        *texts << box->text();
        box->defaultButton()->click();
    });
    poll.start();
    call();
    return *texts;
}

// The folder is gone: each file's message names it and shows its record, and each record is
// saved into the file the learner chooses for it; declining leaves nothing saved.
void RunDialogsTest::resultKeepsBlockWhenFileCannotBeWritten()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no such folder/Results.txt"));
    const QString elsewhereTxt = dir.filePath(QStringLiteral("saved.txt"));
    const QString elsewhereJsonl = dir.filePath(QStringLiteral("saved.jsonl"));
    RunRecorder recorder;
    recorder.setResultsPath(QFile::encodeName(missing).toStdString());
    fillRun(recorder, QStringLiteral("Сидоров"), QStringLiteral("9Б"), 3, 5);
    QStringList suggested;
    recorder.setChooseFile([&](QWidget *, const QString &name) {
        suggested << QFileInfo(name).fileName();
        return suggested.size() == 1 ? elsewhereTxt : elsewhereJsonl;
    });
    const QStringList messages = messagesDuring([&] { recorder.save(nullptr); });
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[0].contains(missing), qPrintable(messages[0]));
    QVERIFY(messages[0].contains(QStringLiteral("ФИО тестируемого - Сидоров")));
    QVERIFY2(messages[1].contains(dir.filePath(QStringLiteral("no such folder/Results.jsonl"))), qPrintable(messages[1]));
    QVERIFY(messages[1].contains(QStringLiteral("\"name\":\"Сидоров\"")));
    for (const QString &m : messages)
        QVERIFY(m.contains(QStringLiteral("папка не найдена")));
    QCOMPARE(suggested, (QStringList{QStringLiteral("Results.txt"), QStringLiteral("Results.jsonl")}));
    QCOMPARE(recorder.txtSavedTo(), QFile::encodeName(elsewhereTxt).toStdString());
    QCOMPARE(recorder.jsonlSavedTo(), QFile::encodeName(elsewhereJsonl).toStdString());
    QCOMPARE(readFile(elsewhereTxt), recorder.block());
    QCOMPARE(readFile(elsewhereJsonl), recorder.line());

    // Declining leaves nothing saved, and the caller knows.
    auto declined = std::make_shared<int>(0);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [declined] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); box && box->isVisible()) {
            ++*declined;
            box->escapeButton()->click();
        }
    });
    poll.start();
    recorder.save(nullptr);
    QCOMPARE(*declined, 2);
    QVERIFY(recorder.txtSavedTo().empty());
    QVERIFY(recorder.jsonlSavedTo().empty());
}

void RunDialogsTest::journalShowsEveryLineAndCloses()
{
    Journal journal;
    journal.add(Journal::runStarted(), "10:00:00");
    journal.add({});
    journal.add(Journal::questionAsked(cp1251Text("Первая строка/nвторая")), "10:00:01");
    JournalDialog dialog(journal.text());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Журнал теста"));
    QCOMPARE(dialog.text(), QStringLiteral("10:00:00 Начало тестирования\n\n"
                                           "10:00:01 Задан вопрос \"Первая строка\nвторая\"\n"));
    dialog.show();
    dialog.resize(600, 500);
    QVERIFY(dialog.memo()->width() > 500); // the memo follows the window
    // a screen reader reaches the journal's text and every control has a name and a description
    for (QAccessible::Text what : {QAccessible::Name, QAccessible::Description}) {
        const QStringList unnamed = testing::unnamedControls(&dialog, what);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    }
    QAccessibleInterface *memo = testing::findAccessibleText(&dialog, QStringLiteral("Начало тестирования"));
    QVERIFY(memo);
    QCOMPARE(memo->text(QAccessible::Name), QStringLiteral("Журнал теста"));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

// Tab reaches the link and Enter opens the journal; there the scrolling keys move the text at
// once while Enter and Escape still close it; back on the result form Enter is "Тестировать снова".
void RunDialogsTest::journalScrollsFromTheKeyboardAndEnterMeansTestAgainAfterIt()
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += cp1251Text("Задан вопрос ") + std::to_string(i) + "\r\n";
    ResultDialog result;
    result.setJournalSource([text] { return text; });
    struct Seen
    {
        bool opened = false, reopened = false;
        int atEnd = -1, max = -1, afterPageUp = -1, afterHome = -1, afterDown = -1;
    } seen;
    auto focused = [](QWidget *window) { return window->focusWidget() ? window->focusWidget() : window; };
    QTimer::singleShot(0, &result, [&] {
        QApplication::setActiveWindow(&result);
        QTest::keyClick(focused(&result), Qt::Key_Tab);
        testing::onNextModal(
            [&](QWidget *modal) {
                auto *journal = qobject_cast<JournalDialog *>(modal);
                if (!journal) {
                    modal->close();
                    return;
                }
                seen.opened = true;
                QScrollBar *bar = journal->memo()->verticalScrollBar();
                QApplication::setActiveWindow(journal);
                QWidget *focus = focused(journal);
                QTest::keyClick(focus, Qt::Key_End);
                seen.atEnd = bar->value();
                seen.max = bar->maximum();
                QTest::keyClick(focus, Qt::Key_PageUp);
                seen.afterPageUp = bar->value();
                QTest::keyClick(focus, Qt::Key_Home);
                seen.afterHome = bar->value();
                QTest::keyClick(focus, Qt::Key_Down);
                seen.afterDown = bar->value();
                QTest::keyClick(focus, Qt::Key_Escape);
                // Back on the result form: Enter means test again.
                QTimer::singleShot(0, &result, [&] {
                    // Had Enter opened the journal again, the test ends here instead of waiting.
                    QTimer::singleShot(100, &result, [&] {
                        if (auto *again = qobject_cast<JournalDialog *>(QApplication::activeModalWidget())) {
                            seen.reopened = true;
                            again->reject();
                            result.reject();
                        }
                    });
                    QApplication::setActiveWindow(&result);
                    QTest::keyClick(focused(&result), Qt::Key_Return);
                });
            },
            &result);
        QTest::keyClick(focused(&result), Qt::Key_Return);
    });
    const bool again = result.showResult();
    QVERIFY(seen.opened);
    QVERIFY(!seen.reopened);
    QVERIFY(again);
    QVERIFY(seen.max > 0);
    QCOMPARE(seen.atEnd, seen.max);
    QVERIFY(seen.afterPageUp < seen.atEnd);
    QCOMPARE(seen.afterHome, 0);
    QVERIFY(seen.afterDown > 0);
}

// Without a limit the bar is empty (not a "busy" animation), also after the tick that moves the
// countdown past 0; with one it fills as the seconds pass.
void RunDialogsTest::limitBarIsEmptyWithoutALimit()
{
    InfoGroup group;
    auto *bar = group.findChild<QProgressBar *>(QStringLiteral("prbTimeLimit"));
    QVERIFY(bar);
    group.setLimit(30);
    group.setLimitElapsed(10);
    QCOMPARE(group.limitMaximum(), 30);
    QCOMPARE(bar->value(), 10);
    QVERIFY(group.isLimitEnabled());
    for (int elapsed : {0, 1}) {
        group.setLimit(0);
        group.setLimitElapsed(elapsed);
        QCOMPARE(group.limitMaximum(), 0);
        QVERIFY(bar->maximum() > bar->minimum());
        QCOMPARE(bar->value(), 0);
        QVERIFY(!group.isLimitEnabled());
    }
}

// A name pasted with a line break in it (copied from a table) must not split the block: the
// field shows a space where the break was, and the block keeps its five lines.
void RunDialogsTest::loginKeepsEachFieldOnOneLine()
{
    LoginDialog login;
    QApplication::clipboard()->setText(QStringLiteral("Иванов\r5 баллов"));
    login.nameEdit()->paste();
    QApplication::clipboard()->setText(QStringLiteral("7\nА\tБ"));
    login.otherInfoEdit()->paste();
    QCOMPARE(login.nameEdit()->text(), QStringLiteral("Иванов 5 баллов"));
    QCOMPARE(login.fullName(), QStringLiteral("Иванов 5 баллов"));
    QCOMPARE(login.otherInfo(), QStringLiteral("7 А Б"));
    login.otherInfoEdit()->setText(QStringLiteral("8\u2028В\r\n"));
    QCOMPARE(login.otherInfo(), QStringLiteral("8 В  "));

    // Format characters draw nothing but reorder or hide what is shown (a right-to-left override
    // turns "Иванов" into "вонавИ"): typed, pasted or set, they never reach the records.
    QApplication::clipboard()->setText(QStringLiteral("\u202EИван\u200Bов\U000E0041"));
    login.nameEdit()->clear();
    login.nameEdit()->paste();
    QCOMPARE(login.nameEdit()->text(), QStringLiteral("Иванов"));
    QCOMPARE(login.nameEdit()->cursorPosition(), 6);
    login.nameEdit()->setCursorPosition(3);
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u2066")); // as an input method types it
    QApplication::sendEvent(login.nameEdit(), &typed);
    QCOMPARE(login.nameEdit()->text(), QStringLiteral("Иванов"));
    QCOMPARE(login.nameEdit()->cursorPosition(), 3);
    login.otherInfoEdit()->setText(QStringLiteral("7\u202EА\u00AD"));
    QCOMPARE(login.otherInfo(), QStringLiteral("7А"));
    {
        RunRecorder formatted;
        formatted.begin(cp1251Text("Тест"), login.fullName(), login.otherInfo());
        const std::string line = formatted.line();
        QVERIFY(line.find("\"name\":\"Иванов\"") != std::string::npos);
        QVERIFY(line.find("\"other\":\"7А\"") != std::string::npos);
    }
    login.nameEdit()->setText(QStringLiteral("Иванов\r5 баллов"));

    RunRecorder recorder;
    recorder.begin(cp1251Text("Тест"), login.fullName(), QStringLiteral("raw\r\nline"));
    const std::string block = recorder.block();
    std::size_t lines = 0;
    for (std::size_t at = block.find("\r\n"); at != std::string::npos; at = block.find("\r\n", at + 2))
        ++lines;
    QCOMPARE(lines, std::size_t(6));
    QCOMPARE(std::count(block.begin(), block.end(), '\r'), 6);
    QCOMPARE(std::count(block.begin(), block.end(), '\n'), 6);
    QVERIFY(block.find(cp1251Text(" - Иванов 5 баллов\r\n")) != std::string::npos);
    // The line of Results.jsonl keeps the break, escaped: still one line.
    const std::string line = recorder.line();
    QCOMPARE(std::count(line.begin(), line.end(), '\n'), 1);
    QVERIFY(line.find("\"other\":\"raw\\r\\nline\"") != std::string::npos);
}

void RunDialogsTest::saveNamesWhyTheFileCannotBeWritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    for (const QString &file : {QStringLiteral("Results.txt"), QStringLiteral("Results.jsonl")}) {
        const QByteArray tag = file.toLatin1() + ": ";
        QTest::newRow((tag + "locked by another program").constData())
            << file << QStringLiteral("locked") << QStringLiteral("файл занят другой программой");
        QTest::newRow((tag + "fifo").constData()) << file << QStringLiteral("fifo")
                                    << QStringLiteral("это не обычный файл (канал или устройство)");
        QTest::newRow((tag + "symbolic link").constData()) << file << QStringLiteral("link") << QStringLiteral("символическая ссылка");
        QTest::newRow((tag + "file size limit").constData())
            << file << QStringLiteral("size limit")
            << QStringLiteral("превышен предельный размер файла, заданный для программы (ulimit -f)");
    }
}

// In a shared folder one of the two files is held by another program, or is not a file: that
// file's message says why in Russian and offers another file, its record lands there, and the
// other file gets its record as usual.
void RunDialogsTest::saveNamesWhyTheFileCannotBeWritten()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(file)).toStdString();
    const QString other = dir.filePath(file == QStringLiteral("Results.txt") ? QStringLiteral("Results.jsonl")
                                                                             : QStringLiteral("Results.txt"));
    const QString elsewhere = dir.filePath(QStringLiteral("saved"));
    const QString target = dir.filePath(QStringLiteral("target"));
    int holder = -1;
    rlimit savedLimit{};
    bool limited = false;
    if (kind == QStringLiteral("locked")) {
        { std::ofstream(path) << "old"; }
        holder = ::open(path.c_str(), O_RDONLY);
        QVERIFY(holder >= 0 && ::flock(holder, LOCK_SH) == 0);
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == QStringLiteral("size limit")) {
        // The file is as large as the limit allows (ulimit -f; SIGXFSZ ignored, as the program
        // does): the append fails with EFBIG, the other file and the one chosen stay below it.
        { std::ofstream(path) << std::string(8191, 'x') << '\n'; }
        ::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &savedLimit) == 0);
        const rlimit limit{8192, savedLimit.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        limited = true;
    } else {
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), path.c_str()), 0);
    }
    RunRecorder recorder;
    recorder.setResultsPath(QFile::encodeName(dir.filePath(QStringLiteral("Results.txt"))).toStdString());
    AppendOptions options;
    options.lockTimeout = std::chrono::milliseconds(100);
    options.pollInterval = std::chrono::milliseconds(10);
    recorder.setAppendOptions(options);
    recorder.setChooseFile([&](QWidget *, const QString &) { return elsewhere; });
    fillRun(recorder, QStringLiteral("Петров"), QStringLiteral("8В"), 4, 30);
    const QStringList messages = messagesDuring([&] { recorder.save(nullptr); });
    if (limited) {
        ::setrlimit(RLIMIT_FSIZE, &savedLimit);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(QFile::decodeName(QByteArray::fromStdString(path))), qPrintable(messages[0]));
    QVERIFY2(messages[0].contains(reason), qPrintable(messages[0]));
    const bool txt = file == QStringLiteral("Results.txt");
    QCOMPARE(readFile(elsewhere), txt ? recorder.block() : recorder.line());
    QCOMPARE(readFile(other), txt ? recorder.line() : recorder.block());
    QVERIFY(!QFile::exists(target)); // nothing followed the link
    if (holder >= 0) {
        QCOMPARE(readFile(QFile::decodeName(QByteArray::fromStdString(path))), std::string("old"));
        ::close(holder);
    }
}

// The package's folder is named in Windows-1251 bytes, not valid UTF-8: the block is written there.
void RunDialogsTest::saveWritesIntoAFolderNamedInWindows1251()
{
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/" + cp1251Text("Тесты");
    QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
    const std::string package = folder + "/" + cp1251Text("тест.exe");
    RunRecorder recorder;
    recorder.setResultsPath(resultsPathBeside(package));
    recorder.setPackageFile(package);
    fillRun(recorder, QStringLiteral("Петров"), QStringLiteral("8В"), 2, 10);
    recorder.save(nullptr);
    QCOMPARE(recorder.txtSavedTo(), folder + "/Results.txt");
    QCOMPARE(recorder.jsonlSavedTo(), folder + "/Results.jsonl");
    const auto bytesOf = [](const std::string &name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream got;
        got << in.rdbuf();
        return got.str();
    };
    QCOMPARE(bytesOf(folder + "/Results.txt"), recorder.block());
    const std::string line = bytesOf(folder + "/Results.jsonl");
    QCOMPARE(line, recorder.line());
    // The package's name is read as Windows-1251, the line stays UTF-8.
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    QCOMPARE(o.value(QStringLiteral("package")).toString(), QStringLiteral("тест.exe"));
    // QTemporaryDir cannot remove a name that is not UTF-8.
    QCOMPARE(::unlink((folder + "/Results.txt").c_str()), 0);
    QCOMPARE(::unlink((folder + "/Results.jsonl").c_str()), 0);
    QCOMPARE(::rmdir(folder.c_str()), 0);
}

QTEST_MAIN(RunDialogsTest)
#include "run_dialogs_test.moc"
