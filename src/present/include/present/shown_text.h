#pragma once
// Stored Windows-1251 texts cross into Qt here, and typed texts back.

#include <QString>

#include <string>
#include <string_view>

namespace quizrun {

// A stored text as a widget shows it ("/n" becomes a line break).
QString shownText(std::string_view stored);

// Typed text as Windows-1251 bytes; a line break ("\n", "\r\n" or "\r") becomes CR. A character
// that Windows-1251 cannot hold becomes "?": it can match no stored keyword anyway.
std::string typedToCp1251(const QString &typed);

} // namespace quizrun
