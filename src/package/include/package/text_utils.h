#pragma once
// Text and time functions shared by the whole program. All strings are Windows-1251 byte
// strings; a "space" is the byte 0x20 only (tabs and line breaks are ordinary characters).

#include <cstdint>
#include <string>
#include <string_view>

namespace quizrun {

// Leading spaces vanish, every inner run of spaces becomes one, a single trailing space
// vanishes; of a trailing run of two or more spaces one space remains.
std::string normalizeSpaces(std::string_view s);

// CR becomes the two characters "/n", LF is dropped.
std::string encodeLineBreaks(std::string_view s);

// Each "/n", scanned from the left without overlap, becomes CR LF.
std::string decodeLineBreaks(std::string_view s);

// The separator of keyword alternatives: the byte A6 ("¦").
inline constexpr char kKeywordSeparator = '\xA6';

// True when one of the keyword's alternatives starts a word of the text (case-insensitive by
// the Windows-1251 table). An empty alternative matches every text.
bool matchKeyword(std::string_view text, std::string_view keyword);

// The Russian plural form a count takes: One for 1, 21, 101 (балл), Few for 2-4, 22-24 (балла),
// Many for 0, 5-20, 11-14, 111, 25 (баллов). A negative count takes the form of its absolute value.
enum class PluralForm { One, Few, Many };
PluralForm pluralFormOf(long long count);

// One of three words by the plural form of count ("вопрос", "вопроса", "вопросов").
std::string_view pluralWord(long long count, std::string_view one, std::string_view few, std::string_view many);

// "%d мин %d сек" when alwaysMinutes or seconds > 60, else "%d сек"; Windows-1251 bytes.
std::string formatDuration(std::int32_t seconds, bool alwaysMinutes);

// A stored text as a widget shows it: UTF-8 with "/n" turned into line breaks ("\n").
std::string displayText(std::string_view stored);

// A stored text for a terminal or a log line: UTF-8, "/n" shown as a line break followed by
// indent, and every other control character (ESC, BEL, CR, ...) written as a visible escape
// such as "\x1B", so that a package cannot drive the terminal.
std::string terminalText(std::string_view stored, std::string_view indent = {});

// A literal of the program's own UTF-8 source as Windows-1251 bytes (the literal must be
// representable; a character that is not is a programming error and stops the program).
std::string cp1251Text(std::string_view utf8);

} // namespace quizrun
