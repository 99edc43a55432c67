// Appends a package block with the demo settings to a copy of the runner:
//   demo_package RUNNER OUT
#include "text_utils.h"
#include "trailer.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // A wrong argument count exits with 2; any failure below exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo_package RUNNER OUT\n");
        return 2;
    }
    quizrun::PackageSettings s;
    s.TestInfo = quizrun::cp1251Text("Демонстрационный тест quizrun./nОтветьте на вопросы.");
    s.OtherInfoCaption = quizrun::cp1251Text("Дополнительно (группа, филиал и др)");
    s.MaxMark = 5;
    s.QuestionFontSize = 14;
    s.AnswerFontSize = 12;
    s.AnimationSteps = 20;
    s.ShowMark = true;
    s.TimeLimit = -1;
    s.QuestionCount = 10;
    s.RightAnswerTime = 5;
    s.SkipCount = -1;

    // Output goes to OUT.part and is renamed to OUT only after the block is appended and the file
    // closed; on failure the partial file is unlinked.
    const std::string tmp = std::string(argv[2]) + ".part";
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    // Mode 0755 keeps the copy executable like the runner.
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    struct stat st;
    if (in < 0 || out < 0 || ::fstat(in, &st) != 0) {
        std::perror("demo_package");
        return 1;
    }
    const auto copied = quizrun::copyFileRange(in, 0, out, static_cast<std::uint64_t>(st.st_size));
    const int noArchive = ::open("/dev/null", O_RDONLY);
    // An empty /dev/null descriptor with length 0 appends a block holding the settings and no
    // archive bytes; a failed copy passes its own error on.
    const auto appended = copied ? quizrun::appendPackageBlock(out, noArchive, 0, s) : copied;
    if (!appended || ::close(out) != 0 || ::rename(tmp.c_str(), argv[2]) != 0) {
        // A failure of close or rename leaves appended holding success, hence the generic message
        // in that case.
        std::fprintf(stderr, "demo_package: %s\n", appended ? "cannot write the output" : appended.error().detail.c_str());
        ::unlink(tmp.c_str());
        return 1;
    }
    return 0;
}
