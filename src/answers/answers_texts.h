#pragma once
// The answer widgets' texts: the answers form, the rows, the popup of a row's attachment and the
// feedback form.
// UTF-8 patterns as in package/texts.h ("%1" ... filled by QString::arg() or texts::fill()); the
// texts are exact to the character: windows are found by their captions.

#include "package/texts.h"

namespace quizrun::texts {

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

} // namespace quizrun::texts
