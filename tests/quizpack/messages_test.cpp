// quizpack's messages in the user's language: English by default, Russian from its catalogue.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "command_run.h"

namespace fs = std::filesystem;
using quizpack::testing::CommandRun;
using quizpack::testing::readAll;
using quizpack::testing::run;
using quizpack::testing::writeAll;

namespace {

// Wraps a path in single quotes so that a path with spaces stays one word of the command line that
// run receives as a single string.
std::string q(const std::string &s)
{
    return "'" + s + "'";
}

// The environment of one command: LANG alone decides, as on a freshly installed machine.
std::string inLanguage(const std::string &lang)
{
    // Unsets the three variables that rank above LANG in choosing the language, so LANG alone
    // decides. The trailing space lets the program be appended directly, e.g.
    // inLanguage("C.UTF-8") + exe + " frob".
    return "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=" + lang + " ";
}

bool russianLocaleGenerated()
{
    // newlocale returns null when the locale is not generated. Only whether it exists matters
    // here, so a locale that was created is freed at once.
    locale_t ru = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", nullptr);
    if (ru)
        ::freelocale(ru);
    // Compares the pointer value only, so the test still works after freeing.
    return ru != nullptr;
}

class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fails the test rather than going on, since without this locale each Russian half of a
        // case cannot get Russian output.
        ASSERT_TRUE(russianLocaleGenerated())
            << "the locale ru_RU.UTF-8 is not generated on this machine, so quizpack cannot be run in Russian; "
               "scripts/setup.sh generates it (locale-gen)";
        // The process id keeps test processes running at the same time out of each other's
        // folders. The remove_all below clears a leftover from an earlier run that had the same
        // id.
        root = fs::temp_directory_path() / ("quizpack-messages-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Kept as std::string so paths are built by plain concatenation with "/..." literals.
    std::string root;
};

// A test whose questions have 1, 2 and 5 variants: the three plural forms of Russian.
const char *kPluralTest = R"({"name": "Дроби", "questions": [
  {"AnswerMode": 0, "Text": "a", "Answers": [{"Value": 1, "Text": "x"}]},
  {"AnswerMode": 0, "Text": "b", "Answers": [{"Value": 1, "Text": "x"}, {"Value": 0, "Text": "y"}]},
  {"AnswerMode": 2, "Text": "c", "Answers": [{"Value": 1, "Text": "1"}, {"Value": 0, "Text": "2"},
    {"Value": 0, "Text": "3"}, {"Value": 0, "Text": "4"}, {"Value": 0, "Text": "5"}]}]})";

} // namespace

TEST_F(MessagesTest, HelpAndErrorsInEnglishAndInRussian)
{
    // The package built from this source is what the summary case inspects, so the build must
    // succeed first.
    writeAll(root + "/src/test.json", kPluralTest);
    const std::string exe = QUIZPACK_EXE, pkg = root + "/test.qrb";
    // ASSERT stops the test here, because several cases below would otherwise fail for an
    // unrelated reason.
    ASSERT_EQ(run(exe + " build " + q(root + "/src") + " --block-only -o " + q(pkg), root).status, 0);
    // The misspelt top-level key "question" is what draws the did-you-mean message in the refused
    // test.json case.
    writeAll(root + "/typo/test.json", R"({"question": []})");
    writeAll(root + "/plain.txt", "not a package\n");
    // One run worth 2.5 of 5 points serves both the report and the table cases. Its decimal point
    // shows as "2.5" in English and "2,5" in Russian.
    writeAll(root + "/results/Results.jsonl",
             R"({"format": 1, "test": "Дроби", "started": "2026-12-01T09:00:00+03:00", "points": 2.5,)"
             R"( "max_points": 5, "questions": [{"file": "Q1.QST", "mode": "single", "outcome": "answered",)"
             R"( "grade": 0.5, "seconds": 10, "answer": [0]}]})"
             "\n");
    // An essay in each format: the summary counts both under one name in the language of the messages.
    writeAll(root + "/bank.xml", "<?xml version=\"1.0\"?>\n<quiz>\n"
                                 "<question type=\"essay\"><name><text>Э</text></name></question>\n</quiz>\n");
    // The first GIFT question has empty braces, so it is the second essay. With the XML one, the
    // import gives "imported 1 question; left out 2 (essay: 2)", counting only the water question
    // as imported.
    writeAll(root + "/bank.gift", "::Эссе:: Расскажите о воде. {}\n\n::Вода:: H2O — это {=вода ~лёд}\n");

    struct Case
    {
        const char *what;
        std::string args;
        int status;
        std::string output; // "out", "err", or the file the command writes
        // Substrings that must each appear in output in their own language. None of them may
        // appear in output in the other language.
        std::vector<std::string> english, russian;
    };
    // The summary's second question is matched from the colon on, so only its description and
    // plural form are checked.
    const std::vector<Case> cases = {
        {"--help", "--help", 0, "out", {"Usage: quizpack COMMAND [ARGS]", "  inspect FILE [--json | --summary]"},
         {"Использование: quizpack КОМАНДА [АРГУМЕНТЫ]", "  inspect ФАЙЛ [--json | --summary]"}},
        {"a command's help", "inspect --help", 0, "out", {"Usage: quizpack inspect FILE", "the status is then 2"},
         {"Использование: quizpack inspect ФАЙЛ", "код выхода 2"}},
        {"an unknown command", "frob", 2, "err", {"quizpack: unknown command \"frob\" (quizpack --help)"},
         {"quizpack: неизвестная команда \"frob\" (quizpack --help)"}},
        {"an unknown option", "inspect --frob", 2, "err", {"quizpack: inspect: unknown option --frob"},
         {"quizpack: inspect: неизвестный параметр --frob"}},
        {"a missing file (the system's words too)", "inspect " + q(root + "/missing.qrb"), 2, "err",
         {root + "/missing.qrb: No such file or directory"}, {root + "/missing.qrb: Нет такого файла или каталога"}},
        {"a refused package", "inspect " + q(root + "/plain.txt"), 2, "err",
         {root + "/plain.txt: no package block at the end of the file"},
         {root + "/plain.txt: в конце файла нет блока пакета"}},
        {"a refused test.json", "build " + q(root + "/typo") + " --block-only -o " + q(root + "/typo.qrb"), 2, "err",
         {"question: unknown field (did you mean \"questions\"?)"},
         {"question: неизвестное поле (может быть, \"questions\"?)"}},
        {"the summary, with plural forms", "inspect --summary " + q(pkg), 0, "out",
         {"Test: Дроби\n", "Questions (3):\n", "  1. Q0000001.QST: single choice, 1 variant\n",
          ": single choice, 2 variants\n", "  3. Q0000003.QST: multiple choice, 5 variants\n"},
         {"Тест: Дроби\n", "Вопросы (3):\n", "  1. Q0000001.QST: одиночный выбор, 1 вариант\n",
          ": одиночный выбор, 2 варианта\n", "  3. Q0000003.QST: множественный выбор, 5 вариантов\n"}},
        {"the report page", "report " + q(root + "/results") + " -o " + q(root + "/report.html"), 0,
         root + "/report.html",
         {"<html lang=\"en\">", "<h1>Item analysis of the test “Дроби”</h1>", "Date: 2026-12-01. 1 run.",
          "<td class=\"num\">2.5</td>", "<th>Facility</th>", "<td>one answer</td>"},
         {"<html lang=\"ru\">", "<h1>Разбор теста «Дроби»</h1>", "Дата: 01.12.2026. 1 прохождение.",
          "<td class=\"num\">2,5</td>", "<th>Решаемость</th>", "<td>один ответ</td>"}},
        {"the table's header", "results --wide --marks 2:0,5:85 " + q(root + "/results"), 0, "out",
         {"\xEF\xBB\xBFTest,Name,Second line's caption,Second line,Started,\"Duration, s\"", ",Mark,Question 1\r\n"},
         {"\xEF\xBB\xBFТест,ФИО,Подпись второй строки,Вторая строка,Начало,\"Длительность, с\"", ",Оценка,Вопрос 1\r\n"}},
        {"an import's notes and summary",
         "import " + q(root + "/bank.xml") + " " + q(root + "/bank.gift") + " -o " + q(root + "/imported"), 0, "err",
         {"bank.gift:1: \"Эссе\" is an essay question; left out", "imported 1 question; left out 2 (essay: 2)\n"},
         {"bank.gift:1: \"Эссе\" — вопрос-эссе; пропущен", "импортирован 1 вопрос; пропущено 2 (эссе: 2)\n"}},
    };
    for (const auto &c : cases) {
        // Every case runs twice, once in C.UTF-8 for English and once in ru_RU.UTF-8 for Russian.
        for (const bool russian : {false, true}) {
            // Names the case and language in any failure message, since one loop body checks them
            // all.
            SCOPED_TRACE(std::string(c.what) + (russian ? " in Russian" : " in English"));
            const CommandRun r = run(inLanguage(russian ? "ru_RU.UTF-8" : "C.UTF-8") + exe + " " + c.args, root);
            // Prints stderr on a wrong status, as that is where the program explains itself.
            EXPECT_EQ(r.status, c.status) << r.err;
            // "out" and "err" choose a stream. Any other value is a path the command wrote, read
            // only after the command has finished.
            const std::string text = c.output == "out" ? r.out : c.output == "err" ? r.err : readAll(c.output);
            for (const auto &expected : russian ? c.russian : c.english)
                EXPECT_NE(text.find(expected), std::string::npos) << "no \"" << expected << "\" in:\n" << text;
            // Catches mixed output, such as a Russian heading over English table columns, which
            // the presence checks alone would pass.
            for (const auto &other : russian ? c.english : c.russian)
                EXPECT_EQ(text.find(other), std::string::npos) << "\"" << other << "\" in the other language";
        }
    }
}

// The language comes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext chooses; the catalogue
// is found beside the folder quizpack runs from (an unpacked package, an installed prefix).
TEST_F(MessagesTest, LanguageIsChosenByTheEnvironmentAndTheCatalogueFoundBesideQuizpack)
{
    // The "quizpack: " prefix is left out, so only the translated part is compared.
    const std::string english = "unknown command \"frob\"", russian = "неизвестная команда \"frob\"";
    // A copy of quizpack in a scratch root, as an unpacked package puts it, with the catalogue or without.
    for (const char *where : {"with", "without"}) {
        // Both copies sit under usr/bin in their own folder, so the catalogue under
        // usr/share/locale is the only difference between them.
        const std::string bin = root + "/" + where + "/usr/bin";
        fs::create_directories(bin);
        // Both copies are the same binary, so any difference in language comes only from where the
        // catalogue is found.
        fs::copy_file(QUIZPACK_EXE, bin + "/quizpack");
    }
    fs::create_directories(root + "/with/usr/share/locale/ru/LC_MESSAGES");
    // Puts the catalogue where it is looked for relative to the binary's folder: up from usr/bin,
    // then share/locale/ru/LC_MESSAGES.
    fs::copy_file(std::string(QUIZPACK_CATALOGUES) + "/ru/LC_MESSAGES/quizpack.mo",
                  root + "/with/usr/share/locale/ru/LC_MESSAGES/quizpack.mo");
    const std::string exe = QUIZPACK_EXE;
    // Whether the installed prefix has a Russian catalogue. It decides what the copy without a
    // catalogue beside it should print.
    const bool installed = fs::exists(std::string(QUIZPACK_INSTALLED_CATALOGUES) + "/ru/LC_MESSAGES/quizpack.mo");
    struct Case
    {
        const char *what;
        std::string command;
        // Refers to one of the two strings above, which live until the end of the test.
        const std::string &expected;
    };
    // The first two cases together show that LC_MESSAGES outranks LANG but is itself outranked by
    // LC_ALL.
    const std::vector<Case> cases = {
        {"LC_MESSAGES over LANG", "env -u LANGUAGE -u LC_ALL LANG=C.UTF-8 LC_MESSAGES=ru_RU.UTF-8 " + exe, russian},
        {"LC_ALL over LC_MESSAGES", "env -u LANGUAGE LC_ALL=C.UTF-8 LC_MESSAGES=ru_RU.UTF-8 " + exe, english},
        {"LANGUAGE first", "env -u LC_ALL LANGUAGE=ru LANG=C.UTF-8 " + exe, russian},
        {"LANGUAGE is ignored in the C locale", "env -u LC_ALL LANGUAGE=ru LANG=C " + exe, english},
        {"an unknown language falls back to English", inLanguage("de_DE.UTF-8") + exe, english},
        {"the catalogue in the scratch root", inLanguage("ru_RU.UTF-8") + root + "/with/usr/bin/quizpack", russian},
        {"no catalogue beside it: the installed one, if any",
         inLanguage("ru_RU.UTF-8") + root + "/without/usr/bin/quizpack", installed ? russian : english},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each command gets the unknown command "frob", so the status and message match the
        // English and Russian pair above.
        const CommandRun r = run(c.command + " frob", root);
        // Status 2 is what an unknown command gives in either language, as in the first test.
        EXPECT_EQ(r.status, 2);
        // Prints stderr on failure so the language actually used can be seen.
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
}
