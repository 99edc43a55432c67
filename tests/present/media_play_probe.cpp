// Plays one file through the shared player, as a video in a panel (or as a sound, the way a
// sound attachment is played), and prints how it ended: "finished", "failed: <reason>" or
// "still playing" after the given milliseconds.
//   media_play_probe FILE [MS [sound]]
// Used by the tests that watch the player from outside (strace) and by the onset bench.

#include "present/media_player.h"

#include <QApplication>
#include <QFrame>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace quizrun;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [MS]\n", argv[0]);
        return 2;
    }
    selectMediaBackend();
    QApplication app(argc, argv);
    const int ms = argc > 2 ? std::atoi(argv[2]) : 5000;
    QFrame panel;
    panel.resize(320, 240);
    panel.show();
    MediaPlayer player;
    int status = 3;
    QObject::connect(&player, &MediaPlayer::finished, &app, [&] {
        std::printf("finished\n");
        status = 0;
        app.quit();
    });
    QObject::connect(&player, &MediaPlayer::failed, &app, [&](const QString &, const QString &reason) {
        std::printf("failed: %s\n", reason.toUtf8().constData());
        status = 1;
        app.quit();
    });
    QTimer::singleShot(ms, &app, [&] {
        std::printf("still playing\n");
        app.quit();
    });
    const bool sound = argc > 3 && std::strcmp(argv[3], "sound") == 0;
    player.play(argv[1], nullptr, nullptr, sound ? nullptr : &panel, 2);
    app.exec();
    player.stop();
    std::fflush(stdout);
    return status;
}
