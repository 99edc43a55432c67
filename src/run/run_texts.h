#pragma once
// The run's widget texts: registration, the main window, the information group, the journal
// window and the saving of a result that could not be written.
// UTF-8 patterns as in package/texts.h ("%1" ... filled by QString::arg() or texts::fill()); the
// texts are exact to the character: windows are found by their captions.

#include "package/texts.h"

namespace quizrun::texts {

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

// The journal window opened from the result form.
namespace journalWindow {
inline constexpr char kTitle[] = "Журнал теста";
inline constexpr char kClose[] = "Закрыть";
inline constexpr char kCloseDescription[] = "Закрыть журнал [ESC]";
inline constexpr char kText[] = "Журнал теста";
inline constexpr char kTextDescription[] = "Вопросы и ответы теста; стрелки и PgUp, PgDn прокручивают текст";
} // namespace journalWindow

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

} // namespace quizrun::texts
