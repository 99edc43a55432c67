// INFO.SYS of untrusted bytes: reading any key never fails, and after a key of section MAIN is
// written it reads back as written while the other keys keep their values.
#include "package/ini.h"
#include "package/limits.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > quizrun::limits::kMaxInfoSize)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const quizrun::IniFile ini(text);
    const auto packLevel = ini.value("MAIN", "PackLevel");
    (void)ini.value("main", "lastquest");
    const std::string written = quizrun::iniWrite(text, "MAIN", "LastQuest", "123");
    if (quizrun::iniRead(written, "MAIN", "LastQuest", "") != "123")
        std::abort();
    if (quizrun::IniFile(written).value("MAIN", "PackLevel") != packLevel)
        std::abort();
    return 0;
}
