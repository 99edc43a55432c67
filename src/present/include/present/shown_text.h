#pragma once
// Stored Windows-1251 texts cross into Qt here, and typed texts back.

#include "package/texts.h"

#include <QString>

class QCoreApplication;
class QWidget;

#include <string>
#include <string_view>

namespace quizrun {

// One of the program's own texts (package/texts.h) as a widget shows it.
QString uiText(std::string_view text);

// A stored text as a widget shows it ("/n" becomes a line break).
QString shownText(std::string_view stored);

// Package texts and typed texts are never markup: every label and message box whose text format
// was left to Qt's guess shows its text as plain text. Installed once on the application (it
// acts when a widget is polished, before it is first shown); labels that are meant to hold
// a link set Qt::RichText themselves and are left alone.
void showTextsAsPlainText(QCoreApplication &app);
// The same at once for root and the labels inside it (for texts measured before showing).
void makeTextsPlain(QWidget *root);

// Typed text as Windows-1251 bytes; a line break ("\n", "\r\n" or "\r") becomes CR. A character
// that Windows-1251 cannot hold becomes "?": it can match no stored keyword anyway.
std::string typedToCp1251(const QString &typed);

} // namespace quizrun
