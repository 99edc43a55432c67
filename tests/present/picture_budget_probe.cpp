// Loads one picture file at a shown size and says how it went, for tests that measure the
// loader's memory and time from outside (getrusage of this child).
//   picture_budget_probe FILE WIDTH HEIGHT [first]
// Prints "ok WxH" or "refused CODE DETAIL"; exit status 0 either way, 2 on bad usage.
#include "present/picture_loader.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const QSize shown(std::atoi(argv[2]), std::atoi(argv[3]));
    // a fifth argument: a rough first picture is asked for too, and said when it comes
    quizrun::PictureSink firstPass;
    if (argc == 5)
        firstPass = [](quizrun::Picture rough) {
            std::printf("first %dx%d\n", rough.image.width(), rough.image.height());
        };
    auto picture = quizrun::loadPicture(
        argv[1], [shown](QSize natural) { return natural.scaled(natural.boundedTo(shown), Qt::KeepAspectRatio); },
        nullptr, firstPass);
    if (picture)
        std::printf("ok %dx%d\n", picture->image.width(), picture->image.height());
    else
        std::printf("refused %d %s\n", picture.error().code, picture.error().detail.c_str());
    return 0;
}
