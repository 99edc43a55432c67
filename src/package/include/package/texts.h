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

// Start-up: the application's name and the splash screen.
namespace startup {
inline constexpr char kApplicationName[] = "Тестирование";
inline constexpr char kSplash[] = "Подождите, идет подготовка к запуску ...";
// The window where a test file is chosen (quizrun --choose without a file, as the menu starts it).
inline constexpr char kChooseTestCaption[] = "Выберите файл теста";
inline constexpr char kChooseTestFilter[] = "Все файлы (*)";
} // namespace startup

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
inline constexpr char kEventFailed[] = "quizrun: ошибка при обработке события";
inline constexpr char kEventFailedWhy[] = "quizrun: ошибка при обработке события: %1";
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

// The standard buttons of Qt's message boxes and dialogs.
namespace standardButtons {
inline constexpr char kOk[] = "ОК";
inline constexpr char kCancel[] = "Отмена";
inline constexpr char kYes[] = "Да";
inline constexpr char kNo[] = "Нет";
inline constexpr char kYesToAll[] = "Да для всех";
inline constexpr char kNoToAll[] = "Нет для всех";
inline constexpr char kSave[] = "Сохранить";
inline constexpr char kSaveAll[] = "Сохранить все";
inline constexpr char kOpen[] = "Открыть";
inline constexpr char kClose[] = "Закрыть";
inline constexpr char kDiscard[] = "Не сохранять";
inline constexpr char kApply[] = "Применить";
inline constexpr char kReset[] = "Сбросить";
inline constexpr char kRestoreDefaults[] = "По умолчанию";
inline constexpr char kHelp[] = "Справка";
inline constexpr char kAbort[] = "Прервать";
inline constexpr char kRetry[] = "Повторить";
inline constexpr char kIgnore[] = "Пропустить";
} // namespace standardButtons

// The registration form.
namespace login {
inline constexpr char kTitle[] = "Регистрация нового пользователя";
inline constexpr char kNameCaption[] = "Фамилия Имя Отчество";
inline constexpr char kNameDescription[] = "Введите фамилию, имя и отчество";
inline constexpr char kOtherCaption[] = "Группа, Филиал и др.";
inline constexpr char kOtherDescription[] = "Введите дополнительные сведения о себе";
inline constexpr char kOk[] = "ОК";
inline constexpr char kOkTip[] = "Сохранить все внесенные изменения и закрыть окно";
inline constexpr char kCancel[] = "Отмена";
inline constexpr char kCancelTip[] = "Отменить редактирование";
inline constexpr char kEmptyCaption[] = "Заполнение некорректно";
inline constexpr char kEmptyField[] = "Поле ввода \"%1\" не заполнено!";
} // namespace login

// The main window: the question panel, the wait label and the keys help (F1).
namespace mainWindow {
inline constexpr char kTitle[] = "Проведение тестирования";
inline constexpr char kWait[] = "Подождите ...";
inline constexpr char kQuestionName[] = "Вопрос";
inline constexpr char kQuestionText[] = "Текст вопроса";
inline constexpr char kQuestionTextDescription[] = "PgUp и PgDn прокручивают текст вопроса";
inline constexpr char kQuestionDocument[] = "Документ вопроса";
inline constexpr char kKeysCaption[] = "Клавиши";
inline constexpr char kKeysHelp[] =
    "Во время вопроса:\n"
    "  \u2191 \u2193 \u2014 перейти к соседнему ответу\n"
    "  Home, End \u2014 к первому и последнему ответу; PgUp, PgDn \u2014 на страницу ответов\n"
    "  Пробел или цифры 1\u20139 \u2014 выбрать (отметить) ответ\n"
    "  Ctrl+\u2191, Ctrl+\u2193 \u2014 переместить ответ (упорядочение)\n"
    "  Ctrl+Enter \u2014 ОК, ответить\n"
    "  Ctrl+\u2192 \u2014 пропустить вопрос (когда это разрешено)\n"
    "  Escape \u2014 прервать тест (с подтверждением)\n"
    "  PgUp, PgDn \u2014 листать длинный текст вопроса\n"
    "  F2 \u2014 весь текст ответа, показанного не полностью\n"
    "  Ctrl+P \u2014 играть или остановить звук и видео вопроса\n"
    "  Ctrl+Пробел \u2014 играть или остановить звук ответа\n"
    "  Alt+стрелки \u2014 прокрутить большую картинку; Alt+Enter \u2014 развернуть вложение\n"
    "\n"
    "В окнах: Enter \u2014 основная кнопка, Escape \u2014 отмена или выход;\n"
    "в окне ответа на вопрос \u2191 \u2193 PgUp PgDn листают правильные ответы.";
} // namespace mainWindow

// The information group under the question: limit, registration, counter, mark, buttons.
namespace infoGroup {
inline constexpr char kTitle[] = "Информация текущего теста";
inline constexpr char kTimeLimit[] = "Ограничение по времени";
inline constexpr char kName[] = "ФИО:";
inline constexpr char kOther[] = "Группа:";
inline constexpr char kSkip[] = "Пропустить";
inline constexpr char kSkipTip[] = "Пропустить вопрос и вернуться к нему позже [CTRL+→]";
inline constexpr char kInterrupt[] = "Прервать";
inline constexpr char kInterruptTip[] = "Прервать тест [ESC]";
inline constexpr char kCounter[] = "Вопрос %1 из %2";
// The points and their word ("Оценка: 2 балла").
inline constexpr char kMark[] = "Оценка: %1 %2";
inline constexpr char kNoMark[] = "Оценка неопределена";
} // namespace infoGroup

// The answers form: its controls, the instruction band and the line of keys per question mode.
namespace answersForm {
inline constexpr char kTitle[] = "Ответы";
inline constexpr char kInputName[] = "Ответ";
inline constexpr char kInputDescription[] = "Введите ответ с клавиатуры; Ctrl+Enter подтверждает ответ";
inline constexpr char kOk[] = "ОК";
inline constexpr char kOkDescription[] = "Подтвердить ответ [CTRL+ENTER]";
inline constexpr char kSingleChoice[] =
    "Укажите единственно правильный ответ, щелкнув по нему мышью, а затем нажмите кнопку \"ОК\"";
inline constexpr char kKeywordInput[] =
    "Введите ответ в поле ввода с клавиатуры. Затем нажмите \"ОК\" или [CTRL+ENTER]";
inline constexpr char kMultipleChoice[] = "Выделите нужные ответы, щелкнув по ним мышью. Затем нажмите кнопку \"ОК\"";
inline constexpr char kOrdering[] = "Измените порядок следования ответов, перетаскивая их мышью. Затем нажмите \"ОК\"";
inline constexpr char kSingleChoiceKeys[] =
    "Клавиши: \u2191\u2193, PgUp, PgDn, Home, End \u2014 строка; Пробел или "
    "1\u20139 \u2014 выбрать; Ctrl+Enter \u2014 ответить; F1 \u2014 все клавиши";
inline constexpr char kMultipleChoiceKeys[] = "Клавиши: \u2191\u2193, PgUp, PgDn, Home, End \u2014 строка; Пробел или "
                                              "1\u20139 \u2014 отметить; Ctrl+Enter \u2014 ответить; F1 \u2014 все "
                                              "клавиши";
inline constexpr char kOrderingKeys[] = "Клавиши: \u2191\u2193 \u2014 строка; Ctrl+\u2191, Ctrl+\u2193 \u2014 "
                                        "переместить её; Ctrl+Enter \u2014 ответить; F1 \u2014 все клавиши";
inline constexpr char kKeywordInputKeys[] = "Клавиши: Ctrl+Enter \u2014 ответить; F1 \u2014 все клавиши";
} // namespace answersForm

// The rows of answers: their pictures and sound buttons, the hint of a cut text, the window of
// the whole text (F2), and what a screen reader announces for the list and each row.
namespace answerRows {
inline constexpr char kPicture[] = "Рисунок ответа";
inline constexpr char kPlay[] = "Играть";
inline constexpr char kStop[] = "Стоп";
inline constexpr char kPlayDescription[] = "Проиграть звук ответа [CTRL+ПРОБЕЛ]";
inline constexpr char kStopDescription[] = "Остановить звук ответа [CTRL+ПРОБЕЛ]";
inline constexpr char kCutText[] = "Текст ответа показан не полностью: двойной щелчок или F2 покажет его целиком";
inline constexpr char kFullTextTitle[] = "Текст ответа";
inline constexpr char kFullTextClose[] = "Закрыть";
inline constexpr char kListName[] = "Варианты ответа";
inline constexpr char kSingleChoiceList[] = "Выберите один ответ: стрелки вверх и вниз, пробел или цифра";
inline constexpr char kMultipleChoiceList[] = "Отметьте верные ответы: стрелки вверх и вниз, пробел или цифра";
inline constexpr char kOrderingList[] = "Расставьте ответы по порядку: Ctrl+стрелка вверх или вниз перемещает ответ";
// A row's name: its place, then ": " and its text (or what it carries), then its state.
inline constexpr char kRowName[] = "Ответ %1 из %2";
inline constexpr char kRowSelected[] = ", выбран";
inline constexpr char kRowPicture[] = "рисунок";
inline constexpr char kRowSound[] = "звук";
inline constexpr char kRowVideo[] = "видео";
inline constexpr char kRowDocument[] = "документ";
inline constexpr char kRowAttachment[] = "вложение";
// A row's description: its place, then what the keys do with it.
inline constexpr char kRowPlace[] = "Вариант %1 из %2";
inline constexpr char kRowSingleChoice[] = ". Пробел выбирает ответ";
inline constexpr char kRowMultipleChoice[] = ". Пробел ставит или снимает отметку";
inline constexpr char kRowOrdering[] = ". Ctrl+стрелка вверх или вниз перемещает ответ";
} // namespace answerRows

// The window "Вложение ответа" that slides down with a row's attachment.
namespace answerPopup {
inline constexpr char kTitle[] = "Вложение ответа";
inline constexpr char kPicture[] = "Рисунок ответа";
inline constexpr char kDocument[] = "Документ ответа";
} // namespace answerPopup

// The form with the right answer after a question.
namespace feedback {
inline constexpr char kTitle[] = "Ответ на вопрос";
inline constexpr char kClose[] = "Закрыть";
inline constexpr char kCloseDescription[] = "Закрыть окно и продолжить тест [ENTER]";
inline constexpr char kRight[] = "Правильно!";
inline constexpr char kRightDescription[] = "Вы верно ответили на вопрос!";
inline constexpr char kWrong[] = "Неверно!";
inline constexpr char kPartlyRight[] = "Ответ не до конца верный!";
inline constexpr char kKeywords[] = "Ключевые слова правильного ответа приведены ниже";
inline constexpr char kOrder[] = "Правильный порядок следования приведен ниже";
inline constexpr char kAllRight[] = "Ниже перечислены все правильные варианты";
inline constexpr char kOneRight[] = "Ниже приведен правильный ответ";
inline constexpr char kCloseToGoOn[] = "Для продолжения нажмите \"Закрыть\"";
inline constexpr char kAutoClose[] = "Автоматическое закрытие через %1 сек.";
} // namespace feedback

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

// The journal window opened from the result form.
namespace journalWindow {
inline constexpr char kTitle[] = "Журнал теста";
inline constexpr char kClose[] = "Закрыть";
inline constexpr char kCloseDescription[] = "Закрыть журнал [ESC]";
inline constexpr char kText[] = "Журнал теста";
inline constexpr char kTextDescription[] = "Вопросы и ответы теста; стрелки и PgUp, PgDn прокручивают текст";
} // namespace journalWindow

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

// Saving a result when Results.txt or Results.jsonl cannot be written.
namespace resultsSaving {
inline constexpr char kFailed[] = "Не удается записать результат тестирования в файл\n\"%1\"\n(%2).\n\n"
                                  "Результат не потерян:\n\n%3\n\nСохраните его в другой файл.";
inline constexpr char kSaveElsewhere[] = "Сохранить в другой файл...";
inline constexpr char kDecline[] = "Не сохранять";
inline constexpr char kChooseTitle[] = "Сохранить результат тестирования";
inline constexpr char kTextFilter[] = "Текстовые файлы (*.txt);;Все файлы (*)";
inline constexpr char kRecordsFilter[] = "Записи результатов (*.jsonl);;Все файлы (*)";
// Why the file could not be written.
inline constexpr char kDenied[] = "нет прав на запись";
inline constexpr char kNoSpace[] = "на диске нет места";
inline constexpr char kFileSizeLimit[] = "превышен предельный размер файла, заданный для программы (ulimit -f)";
inline constexpr char kNoFolder[] = "папка не найдена";
inline constexpr char kBusy[] = "файл занят другой программой";
inline constexpr char kSymlink[] = "на месте файла символическая ссылка, запись по ней не выполняется";
inline constexpr char kFolder[] = "на месте файла папка";
inline constexpr char kNotRegular[] = "это не обычный файл (канал или устройство)";
inline constexpr char kWriteError[] = "ошибка записи";
} // namespace resultsSaving

// The window "Вложение вопроса" beside the question, and the document shown in place of a text.
namespace attachmentViewer {
inline constexpr char kTitle[] = "Вложение вопроса";
inline constexpr char kResizeHint[] = "Размер окна можно менять мышью";
inline constexpr char kPicture[] = "Рисунок вопроса";
inline constexpr char kSound[] = "Звуковой фрагмент";
inline constexpr char kSoundPlay[] = "Проиграть";
inline constexpr char kSoundStop[] = "Остановить";
inline constexpr char kSoundPlayDescription[] = "Проиграть звуковой фрагмент вопроса [CTRL+P]";
inline constexpr char kSoundStopDescription[] = "Остановить звуковой фрагмент [CTRL+P]";
inline constexpr char kVideo[] = "Видео данные";
inline constexpr char kVideoPlay[] = "Старт";
inline constexpr char kVideoStop[] = "Стоп";
inline constexpr char kVideoPlayDescription[] = "Запустить видео вопроса [CTRL+P]";
inline constexpr char kVideoStopDescription[] = "Остановить видео [CTRL+P]";
inline constexpr char kDocument[] = "Документ вопроса";
// An embedded document without a picture of its own: a frame with its kind.
inline constexpr char kEmbeddedDocument[] = "Внедренный документ";
inline constexpr char kEmbeddedDocumentOf[] = "Документ «%1»";
} // namespace attachmentViewer

// What is shown in place of an attachment that cannot be shown or played, and why.
namespace media {
inline constexpr char kPictureFailed[] = "Не удается показать рисунок %1";
inline constexpr char kSoundFailed[] = "Не удается проиграть звук %1";
inline constexpr char kVideoFailed[] = "Не удается показать видео %1";
// A video that was opened but failed while it played.
inline constexpr char kVideoNotPlayed[] = "Не удается проиграть видео %1";
inline constexpr char kDocumentFailed[] = "Не удается показать документ %1";
inline constexpr char kAttachmentFailed[] = "Не удается показать вложение %1";
inline constexpr char kCannotOpen[] = "Не удается открыть файл";
inline constexpr char kFormatUnsupported[] = "Формат файла не поддерживается";
inline constexpr char kAccessDenied[] = "Нет доступа к файлу";
inline constexpr char kPlaybackError[] = "Ошибка воспроизведения";
inline constexpr char kNotMidi[] = "Файл не является файлом MIDI";
inline constexpr char kMidiDamaged[] = "Файл MIDI поврежден";
inline constexpr char kMidiTooLarge[] = "Файл MIDI слишком велик";
inline constexpr char kMidiUnsupported[] = "Формат файла MIDI не поддерживается";
inline constexpr char kMidiNoSpace[] = "Недостаточно места на диске для звука MIDI";
inline constexpr char kMidiFailed[] = "Не удается подготовить звук MIDI";
inline constexpr char kDamagedOrUnsupported[] = "Файл поврежден или его формат не поддерживается";
inline constexpr char kNotFound[] = "Файл не найден";
inline constexpr char kNoSoundFont[] = "Не найден звуковой шрифт General MIDI";
} // namespace media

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
