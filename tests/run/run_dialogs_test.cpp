// The registration, result and journal windows, and the block of Results.txt behind the result.

#include "info_group.h"
#include "journal_dialog.h"
#include "login_dialog.h"
#include "modal_helper.h"
#include "package/cp1251.h"
#include "package/text_utils.h"
#include "result_dialog.h"
#include "results_saver.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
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

    const bool filled = !name.trimmed().isEmpty() && !other.trimmed().isEmpty();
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

void RunDialogsTest::resultAppendsBlockEitherWay()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Results.txt"));
    ResultDialog result;
    result.setOtherInfoCaption(cp1251Text("Группа"));
    result.setResultsPath(QFile::encodeName(path).toStdString());
    result.setTestName(cp1251Text("География"));
    result.setUserName(QStringLiteral("Иванов Иван"));
    result.setOtherInfo(QStringLiteral("7А"));
    result.setPoints(5);
    result.setTestTime(61);
    result.setInterrupted(true);
    QVERIFY(result.isInterruptedShown());

    QTimer::singleShot(0, &result, [&] { QTest::keyClick(&result, Qt::Key_Return); });
    QVERIFY(result.showResult()); // Enter: test again
    QTimer::singleShot(0, &result, [&] { result.close(); });
    QVERIFY(!result.showResult()); // the close box: leave
    QCOMPARE(result.savedTo(), QFile::encodeName(path).toStdString());

    const std::string block = cp1251Text("Название теста: - География\r\nФИО тестируемого - Иванов Иван\r\n"
                                         "Группа - 7А\r\nВремя тестирования: - 1 мин 1 сек\r\n"
                                         "Результирующая оценка: - 5 баллов\r\n\r\n");
    QCOMPARE(readFile(path), block + block);
}

void RunDialogsTest::resultKeepsBlockWhenFileCannotBeWritten()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no such folder/Results.txt"));
    const QString elsewhere = dir.filePath(QStringLiteral("saved.txt"));
    ResultDialog result;
    result.setResultsPath(QFile::encodeName(missing).toStdString());
    result.setUserName(QStringLiteral("Сидоров"));
    result.setPoints(3);
    int asked = 0;
    result.setChooseFile([&](QWidget *, const QString &) {
        ++asked;
        return elsewhere;
    });

    // The message names the path and shows the block; "save elsewhere" writes it there.
    auto message = std::make_shared<QString>();
    QTimer::singleShot(0, &result, [&] {
        onNextModal(
            [message](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                QVERIFY(box);
                *message = box->text();
                box->defaultButton()->click();
            },
            &result);
        QTest::keyClick(&result, Qt::Key_Escape);
    });
    QVERIFY(!result.showResult());
    QVERIFY2(message->contains(missing), qPrintable(*message));
    QVERIFY(message->contains(QStringLiteral("папка не найдена")));
    QVERIFY(message->contains(QStringLiteral("ФИО тестируемого - Сидоров")));
    QCOMPARE(asked, 1);
    QCOMPARE(result.savedTo(), QFile::encodeName(elsewhere).toStdString());
    QVERIFY(QString::fromStdString(cp1251ToUtf8(readFile(elsewhere))).contains(QStringLiteral("3 балла")));

    // Declining leaves nothing saved, and the caller knows.
    QTimer::singleShot(0, &result, [&] {
        onNextModal(
            [](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                QVERIFY(box);
                box->escapeButton()->click();
            },
            &result);
        QTest::keyClick(&result, Qt::Key_Escape);
    });
    QVERIFY(!result.showResult());
    QVERIFY(result.savedTo().empty());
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
    QTemporaryDir dir;
    result.setResultsPath(QFile::encodeName(dir.filePath(QStringLiteral("Results.txt"))).toStdString());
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

    ResultDialog result;
    result.setUserName(login.fullName());
    result.setOtherInfo(QStringLiteral("raw\r\nline"));
    const std::string block = resultsBlock(result.summary());
    std::size_t lines = 0;
    for (std::size_t at = block.find("\r\n"); at != std::string::npos; at = block.find("\r\n", at + 2))
        ++lines;
    QCOMPARE(lines, std::size_t(6));
    QCOMPARE(std::count(block.begin(), block.end(), '\r'), 6);
    QCOMPARE(std::count(block.begin(), block.end(), '\n'), 6);
    QVERIFY(block.find(cp1251Text(" - Иванов 5 баллов\r\n")) != std::string::npos);
}

void RunDialogsTest::saveNamesWhyTheFileCannotBeWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("locked by another program")
        << QStringLiteral("locked") << QStringLiteral("файл занят другой программой");
    QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("это не обычный файл (канал или устройство)");
    QTest::newRow("symbolic link") << QStringLiteral("link") << QStringLiteral("символическая ссылка");
}

// Each refusal says why in Russian, offers another file, and the block lands there.
void RunDialogsTest::saveNamesWhyTheFileCannotBeWritten()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("Results.txt"))).toStdString();
    const QString elsewhere = dir.filePath(QStringLiteral("saved.txt"));
    int holder = -1;
    if (kind == QStringLiteral("locked")) {
        { std::ofstream(path) << "old"; }
        holder = ::open(path.c_str(), O_RDONLY);
        QVERIFY(holder >= 0 && ::flock(holder, LOCK_SH) == 0);
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else {
        QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), path.c_str()), 0);
    }
    AppendOptions options;
    options.lockTimeout = std::chrono::milliseconds(100);
    options.pollInterval = std::chrono::milliseconds(10);
    const QString message = messageDuring(
        [&] {
            const std::string saved = saveResultsBlock(nullptr, path, "block\r\n",
                                                       [&](QWidget *, const QString &) { return elsewhere; }, options);
            QCOMPARE(saved, QFile::encodeName(elsewhere).toStdString());
        },
        QMessageBox::NoButton);
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(readFile(elsewhere), std::string("block\r\n"));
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
    const std::string path = resultsPathBeside(folder + "/" + cp1251Text("тест.exe"));
    ResultDialog result;
    result.setResultsPath(path);
    result.setUserName(QStringLiteral("Петров"));
    QTimer::singleShot(0, &result, [&] { result.close(); });
    QVERIFY(!result.showResult());
    QCOMPARE(result.savedTo(), folder + "/Results.txt");
    std::ifstream in(folder + "/Results.txt", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    QCOMPARE(got.str(), resultsBlock(result.summary()));
    // QTemporaryDir cannot remove a name that is not UTF-8.
    QCOMPARE(::unlink((folder + "/Results.txt").c_str()), 0);
    QCOMPARE(::rmdir(folder.c_str()), 0);
}

QTEST_MAIN(RunDialogsTest)
#include "run_dialogs_test.moc"
