#pragma once
// Every text the runner shows or writes for people: captions, labels, buttons, messages,
// tooltips, accessible names and descriptions, key hints, terminal lines and the wording of
// the journal and of Results.txt. UTF-8; the widgets take them through uiText()
// (present/shown_text.h), stored bytes through cp1251Text() (package/text_utils.h).
// A text with parts filled in is a pattern: "%1", "%2" ... are replaced by QString::arg() in
// widgets and by fill() below elsewhere. The texts are exact to the character: windows are
// found by their captions and Results.txt keeps its bytes.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quizrun::texts {

// The pattern with "%1" ... "%9" replaced by args in one pass (a replacement is never scanned
// again); a number without its argument is kept as it is.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// Lines the runner writes to the terminal (usage, --check, start-up failures).
namespace console {
inline constexpr char kUsage[] = "Использование: %1 [--check | --choose] [--kiosk] [файл теста]";
inline constexpr char kUsageCheck[] = "  --check  прочитать тест и все его вопросы, показать их и выйти (без окон)";
inline constexpr char kUsageChoose[] =
    "  --choose без файла теста: выбрать его в окне (так программу запускает пункт меню)";
inline constexpr char kUsageKiosk[] =
    "  --kiosk  режим экзамена: окно держит экран, клавиатуру и мышь; выход только через \"Выйти из программы\"";
inline constexpr char kUsageHashPassword[] =
    "  --hash-password  прочитать пароль учителя и напечатать строку kiosk_password для quizrun.conf";
inline constexpr char kNoTestAttached[] = "К программе не приложен тест: укажите файл теста.";
inline constexpr char kNoDisplay[] = "Нет графического сеанса: %1. Тест можно проверить без окон: quizrun --check";
inline constexpr char kDisplayNotSet[] = "программа запущена вне графического сеанса (не задан DISPLAY)";
inline constexpr char kDisplayNotAnswering[] = "X-сервер %1 не отвечает";
inline constexpr char kWaylandNotAnswering[] = "компоситор Wayland не отвечает (%1)";
inline constexpr char kDisplayLost[] = "Связь с графическим сеансом прервана, программа завершена";
inline constexpr char kTempFolderFailed[] = "Не удается создать временную папку: %1";
inline constexpr char kOutOfMemory[] = "Недостаточно памяти для чтения теста";
inline constexpr char kInternalError[] = "Внутренняя ошибка: %1";
inline constexpr char kUnknownError[] = "Внутренняя ошибка неизвестного рода";
inline constexpr char kUnlockedAppend[] =
    "Файловая система не поддерживает блокировки: результат дописан в \"%1\" без блокировки";
// --check: the package's settings and its questions.
inline constexpr char kCheckPackage[] = "Пакет теста: %1";
inline constexpr char kCheckArchive[] = "  архив: %1 байт (копия %2)";
inline constexpr char kCheckTestInfo[] = "  информация теста: %1";
inline constexpr char kCheckOtherCaption[] = "  подпись второй строки: %1";
// The test's name, the number of questions and its word ("4 вопроса"), LastQuest.
inline constexpr char kCheckTest[] = "Тест \"%1\": %2 %4, LastQuest %3";
inline constexpr char kCheckLastQuestUnread[] = "не прочитан";
inline constexpr char kCheckQuestionUnreadable[] = "  %1. не удается прочитать вопрос (код %2: %3)";
inline constexpr char kCheckQuestion[] = "  %1. [%2, вариантов %3] %4";
inline constexpr char kCheckAttachmentUnread[] = "     вложение не прочитано: %1";
// An attachment that was extracted but cannot be shown or played: question number, the
// attachment as "вопроса" or "ответа N", its stored name, why.
inline constexpr char kCheckAttachmentBroken[] = "     вопрос %1, вложение %2 \"%3\": не удается показать или проиграть (%4)";
inline constexpr char kCheckAttachmentOfQuestion[] = "вопроса";
inline constexpr char kCheckAttachmentOfAnswer[] = "ответа %1";
inline constexpr char kCheckAttachmentsSummary[] =
    "Вложений проверено: %1; не удается показать или проиграть: %2";
// The answer modes by their stored number.
inline constexpr const char *kCheckModes[] = {"одиночный выбор", "ввод ключевых слов", "множественный выбор",
                                              "упорядочение"};
// quizrun --hash-password: the teacher's password read from the terminal (or stdin) and its hash.
inline constexpr char kPasswordPrompt[] = "Пароль учителя: ";
inline constexpr char kPasswordRepeat[] = "Повторите пароль: ";
inline constexpr char kPasswordMismatch[] = "Пароли не совпадают.";
inline constexpr char kPasswordUnusable[] = "Пароль не может быть пустым или содержать нулевой байт.";
inline constexpr char kPasswordHashFailed[] = "Не удается вычислить хеш пароля (libcrypt).";
// The policy file's lines that were not understood: the file and the reason (English).
inline constexpr char kPolicyNote[] = "quizrun: %1: %2";
} // namespace console

// The exam (kiosk) mode: why the screen is not locked, and the teacher's password for leaving.
namespace kiosk {
inline constexpr char kGrabFailed[] =
    "Режим экзамена: не удается захватить клавиатуру и мышь, другие окна остаются доступны. Сообщите учителю.";
inline constexpr char kWayland[] =
    "Режим экзамена в сеансе Wayland: окно занимает весь экран, но клавиатура и мышь не захвачены. "
    "Для экзамена выберите сеанс X11 \"Экзамен (quizrun)\".";
inline constexpr char kNoX11[] =
    "Режим экзамена без X11: окно занимает весь экран, но клавиатура и мышь не захвачены.";
// The same on the terminal (and in the session's log).
inline constexpr char kGrabFailedLine[] = "quizrun: режим экзамена: не удается захватить клавиатуру и мышь (%1)";
inline constexpr char kNoGrabLine[] = "quizrun: режим экзамена: %1";
inline constexpr char kLeaveCaption[] = "Выход из программы";
inline constexpr char kLeavePrompt[] = "Выйти из программы может только учитель.\nПароль учителя:";
inline constexpr char kWrongPassword[] = "Неверный пароль.";
inline constexpr char kPasswordNotUsable[] =
    "Пароль учителя на этом компьютере задан с ошибкой (kiosk_password в %1), и выйти из программы нельзя. "
    "Обратитесь к администратору.";
} // namespace kiosk

// Message boxes of the run: failures that end it and the confirmation of an interruption.
namespace messages {
inline constexpr char kErrorCaption[] = "Ошибка!";
inline constexpr char kTempFolderFailed[] = "Не удается создать временную папку:\n%1";
// Also the terminal line and the package reader's failure text.
inline constexpr char kTestUnreadable[] = "Не удается прочитать тест \"%1\"";
inline constexpr char kNoQuestionReadable[] = "Не удается прочитать ни один вопрос теста: пройти тест нельзя.";
inline constexpr char kNoQuestions[] = "В тесте нет ни одного вопроса: пройти тест нельзя.";
inline constexpr char kQuestionCountZero[] = "По настройкам теста задается %1 %2: пройти тест нельзя.";
inline constexpr char kTestInfoCaption[] = "Информация теста ...";
inline constexpr char kInterruptCaption[] = "Внимание!";
inline constexpr char kInterruptQuestion[] = "Вы действительно хотите прервать текущий тест?";
// A run of this test that the program could not finish (it was ended, the machine went down).
inline constexpr char kResumeCaption[] = "Продолжить тестирование?";
inline constexpr char kResumeQuestion[] = "Тестирование не было завершено:\n\n%1, %2, вопрос %3 из %4\n\n"
                                          "Да \u2014 продолжить с того же места, "
                                          "Нет \u2014 записать его результат как прерванный и начать заново.";
inline constexpr char kRunFileSetAside[] = "Файл незавершенного тестирования поврежден или относится к другому тесту, "
                                           "он отложен:\n%1\n\nТестирование начнется заново.";
} // namespace messages

// Reading the package: the temporary copy of the test archive (terminal and message box).
namespace packageRead {
inline constexpr char kCopyWhat[] = "временной копии теста";
inline constexpr char kCopyFailed[] = "Не удается записать временную копию теста в %1";
// "<what>" is the thing that found no room, in the genitive ("временной копии теста").
inline constexpr char kNoSpace[] = "Недостаточно места для %1 в %2";
inline constexpr char kNoSpaceMiB[] = " (нужно %1 МБ)";
inline constexpr char kNoSpaceKiB[] = " (нужно %1 КБ)";
} // namespace packageRead

// The result form. Its captions also head the lines of a Results.txt block.
namespace result {
inline constexpr char kTitle[] = "Результат тестирования";
inline constexpr char kTestName[] = "Название теста:";
inline constexpr char kName[] = "ФИО тестируемого";
// The caption of the second registration line when the test names none.
inline constexpr char kOther[] = "Дополнительно";
inline constexpr char kDuration[] = "Время тестирования:";
inline constexpr char kPoints[] = "Результирующая оценка:";
inline constexpr char kInterrupted[] = "* Тест был\n  прерван";
inline constexpr char kTestAgain[] = "Тестировать снова";
inline constexpr char kTestAgainDescription[] = "Пройти тест ещё раз [ENTER]";
inline constexpr char kQuit[] = "Выйти из программы";
inline constexpr char kQuitDescription[] = "Закрыть программу [ESC]";
inline constexpr char kJournalLink[] = "Журнал теста";
inline constexpr char kJournalLinkDescription[] = "Открыть журнал ответов теста";
} // namespace result

// The lines of the run's journal (shown in the journal window, stored in Windows-1251).
namespace journal {
inline constexpr char kRunStarted[] = "Начало тестирования";
inline constexpr char kQuestionAsked[] = "Задан вопрос \"%1\"";
inline constexpr char kQuestionPriority[] = "Приоритет вопроса %1";
inline constexpr char kQuestionTimedOut[] = "Время, отпущенное на вопрос, истекло";
inline constexpr char kUserAnswer[] = "Ответ пользователя:\r\n----\r\n%1\r\n---";
inline constexpr char kProvisionalPoints[] = "Предварительная оценка %1";
inline constexpr char kQuestionSkipped[] = "Вопрос пропущен пользователем";
inline constexpr char kRunInterrupted[] = "Тест прерван пользователем";
inline constexpr char kTestTimedOut[] = "Время, отпущенное на тестирование, истекло";
inline constexpr char kRunResumed[] = "Тестирование продолжено после перерыва (%1)";
inline constexpr char kQuestionUnreadable[] = "Не удается прочитать вопрос \"%1\", он пропущен";
inline constexpr char kAttachmentNotShown[] = "Не удается показать вложение \"%1\"";
inline constexpr char kAttachmentNotPlayed[] = "Не удается проиграть вложение \"%1\"";
} // namespace journal

// Durations ("2 мин 5 сек") and points ("21 балл") on the result form and in Results.txt.
namespace units {
inline constexpr char kMinutes[] = " мин ";
inline constexpr char kSeconds[] = " сек";
} // namespace units

// Words by the plural form of the number before them: one (1, 21), few (2-4, 22) and many (5-20, 0).
inline constexpr const char *kPoints[3] = {"балл", "балла", "баллов"};
inline constexpr const char *kQuestions[3] = {"вопрос", "вопроса", "вопросов"};

// "балл", "балла" or "баллов" for the decimal text of a number of points, UTF-8.
std::string_view pointsWordOf(std::string_view digits);

// The word of words for count, UTF-8: plural(3, kQuestions) is "вопроса".
std::string_view plural(long long count, const char *const (&words)[3]);

} // namespace quizrun::texts
