#pragma once
// Messages for people. The source holds the English text; the "quizpack" catalogue translates it
// into the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as GNU tools do.
//   _("text")          a message, translated where it is used
//   N_("text")         marks a text in a static table; translate it with _() where it is shown
//   P_("one", "many", n)  the plural form that fits n
//   format(_("cannot read %s"), name.c_str())  printf-style; a translation may reorder its
//                      arguments with %1$s, %2$s, and msgfmt checks it against the English
#include <libintl.h>
#include <string>

#define _(text) ::gettext(text)
#define N_(text) text
#define P_(one, many, n) ::ngettext(one, many, static_cast<unsigned long>(n))

namespace quizpack {

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

} // namespace quizpack
