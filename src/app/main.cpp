// quizrun: start-up and exit of the test runner.
//
// Order: seed the random generator, read the package block of the program's own file (or of
// the package file named on the command line) into the settings, copy the archive into the
// private temporary folder, run the test, remove the copy and the folder.

#include "package/cleanup.h"
#include "package/cp1251.h"
#include "package/file_utils.h"
#include "package/package_settings.h"
#include "package/test_archive.h"
#include "package/text_utils.h"
#include "package/trailer.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::string ownExecutable()
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// A stored text for the terminal: line breaks indented under the first line, control bytes shown.
std::string forTerminal(const std::string &stored)
{
    return quizrun::terminalText(stored, "      ");
}

// Until the main window exists the runner shows what it found in the package.
void printQuestions(quizrun::TestArchive &test)
{
    static const char *modes[] = {"одиночный выбор", "ввод ключевых слов", "множественный выбор", "упорядочение"};
    const auto last = test.lastQuest();
    std::printf("Тест \"%s\": %d вопросов, LastQuest %s\n", forTerminal(test.testName()).c_str(), test.count(),
                last ? std::to_string(*last).c_str() : "не прочитан");
    test.setLoadAttachments(true);
    test.setClearTempBeforeLoad(true);
    for (int i = 0; i < test.count(); ++i) {
        auto loaded = test.loadQuestion(i);
        if (!loaded) {
            std::printf("  %d. не удается прочитать вопрос (код %d: %s)\n", i + 1,
                        quizrun::archiveLastError(loaded.error()), forTerminal(loaded.error().detail).c_str());
            continue;
        }
        const quizrun::Question &q = loaded->question;
        std::printf("  %d. [%s, вариантов %zu] %s\n", i + 1, q.AnswerMode < 4 ? modes[q.AnswerMode] : "?",
                    q.Answers.size(), forTerminal(q.Text).c_str());
        std::vector<const quizrun::Attachment *> attachments{&loaded->attachment};
        for (const auto &a : loaded->variantAttachments)
            attachments.push_back(&a);
        for (const quizrun::Attachment *a : attachments)
            if (a->failure)
                std::printf("     вложение не прочитано: %s\n", forTerminal(a->failure->detail).c_str());
    }
}

void printSettings(const std::string &file, const quizrun::PackageRead &pkg)
{
    const auto &s = pkg.settings;
    std::printf("Пакет теста: %s\n", file.c_str());
    std::printf("  архив: %llu байт (копия %s)\n", static_cast<unsigned long long>(pkg.layout.archiveSize),
                pkg.archiveCopy.c_str());
    std::printf("  информация теста: %s\n", forTerminal(s.TestInfo).c_str());
    std::printf("  подпись второй строки: %s\n", forTerminal(s.OtherInfoCaption).c_str());
    std::printf("  MaxMark %d, QuestionFontSize %d, AnswerFontSize %d, AnimationSteps %d, ShowMark %d\n", s.MaxMark,
                s.QuestionFontSize, s.AnswerFontSize, s.AnimationSteps, s.ShowMark);
    std::printf("  TimeLimit %d, WholeTestLimit %d, NoLimitForInput %d, QuestionCount %d\n", s.TimeLimit,
                s.WholeTestLimit, s.NoLimitForInput, s.QuestionCount);
    std::printf("  SequentialOrder %d, KeepAnswerOrder %d, RightAnswerTime %d, SkipCount %d\n", s.SequentialOrder,
                s.KeepAnswerOrder, s.RightAnswerTime, s.SkipCount);
}

int run(int argc, char **argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "Использование: %s [файл теста]\n", argv[0]);
        return 2;
    }
    const std::string packageFile = argc == 2 ? argv[1] : ownExecutable();

    auto temp = quizrun::TempFolder::create();
    if (!temp) {
        std::fprintf(stderr, "Не удается создать временную папку: %s\n", temp.error().detail.c_str());
        return 1;
    }
    auto pkg = quizrun::readPackage(packageFile, temp->path());
    if (!pkg) {
        std::fprintf(stderr, "Не удается прочитать тест \"%s\"\n", packageFile.c_str());
        std::fprintf(stderr, "  (%s)\n", pkg.error().detail.c_str());
        return 1;
    }
    printSettings(packageFile, *pkg);
    int status = 0;
    {
        quizrun::TestArchive test(temp->path());
        if (auto opened = test.openTest(pkg->archiveCopy, pkg->settings.PasswordSuffix)) {
            printQuestions(test);
        } else {
            std::fprintf(stderr, "Не удается прочитать тест \"%s\"\n", pkg->archiveCopy.c_str());
            std::fprintf(stderr, "  (%s)\n", opened.error().detail.c_str());
            status = 1;
        }
    }
    ::unlink(pkg->archiveCopy.c_str());
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    (void)quizrun::processRandom();
    // The temporary folder and the archive copy are removed on SIGINT, SIGTERM, SIGHUP and SIGPIPE.
    quizrun::installCleanupOnSignals();

    // Caught here so that the temporary folder and the archive copy are removed on the way out.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "Недостаточно памяти для чтения теста\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Внутренняя ошибка: %s\n", e.what());
    }
    return 1;
}
