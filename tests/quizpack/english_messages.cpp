// The quizpack tests read quizpack's messages in English, whatever the language of the machine
// that runs them: every quizpack they start inherits this environment. The tests of the
// translations set the language of each command themselves.
#include <cstdlib>
#include <initializer_list>

namespace {

struct EnglishMessages
{
    EnglishMessages()
    {
        ::setenv("LANG", "C.UTF-8", 1);
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            ::unsetenv(name);
    }
} englishMessages;

} // namespace
