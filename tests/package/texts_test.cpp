#include "package/cp1251.h"
#include "package/run_model.h"
#include "package/text_utils.h"
#include "package/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace quizrun {
namespace {

TEST(Texts, FillReplacesEachNumberOnce)
{
    using texts::fill;
    const std::pair<std::string, std::string_view> cases[] = {
        {fill("Вопрос %1 из %2", {"3", "10"}), "Вопрос 3 из 10"},
        {fill("%2-%1", {"a", "b"}), "b-a"},
        {fill("%1%1", {"ab"}), "abab"},
        // A filled-in part is never scanned again, whatever it holds.
        {fill("%1 и %2", {"%2", "x"}), "%2 и x"},
        {fill("\"%1\"", {"100%"}), "\"100%\""},
        // A number without its argument, %0 and a lone % stay as they are.
        {fill("%1 и %3", {"a"}), "a и %3"},
        {fill("%0 % %", {"a"}), "%0 % %"},
        {fill("%", {}), "%"},
        {fill("%1", {""}), ""},
        {fill("", {}), ""},
    };
    for (const auto &[got, expected] : cases)
        EXPECT_EQ(got, expected);
}

// Question texts, answers and file names of a package go into the journal byte for byte, "%1"
// and the like included.
TEST(Texts, JournalLinesKeepWhatTheTestHolds)
{
    const std::string question = cp1251Text("Сколько будет 50%1 от %2?");
    EXPECT_EQ(cp1251ToUtf8(Journal::questionAsked(question)), "Задан вопрос \"Сколько будет 50%1 от %2?\"");
    EXPECT_EQ(cp1251ToUtf8(Journal::userAnswer(" - [%1]")), "Ответ пользователя:\r\n----\r\n - [%1]\r\n---");
    EXPECT_EQ(cp1251ToUtf8(Journal::questionUnreadable("Q%1.DAT")),
              "Не удается прочитать вопрос \"Q%1.DAT\", он пропущен");
    EXPECT_EQ(cp1251ToUtf8(Journal::attachmentNotShown("%2.BMP")), "Не удается показать вложение \"%2.BMP\"");
    EXPECT_EQ(cp1251ToUtf8(Journal::attachmentNotPlayed("%9.WAV")), "Не удается проиграть вложение \"%9.WAV\"");
}

} // namespace
} // namespace quizrun
