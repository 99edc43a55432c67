// Onset and share heard: a tone file (ten 0.15 s tones, one every 0.3 s) played by the shared
// player and by gst-launch-1.0 playbin (the peer) into the same PulseAudio null sink, whose
// monitor is recorded. Onset: from the request to the first 20 ms frame of the first tone.
// Share heard: the frames each tone led, against the 7.5 frames of a whole tone (capped at 100 %
// per tone). Rounds alternate ours and the peer. Run under tests/present/with_null_sink.sh:
//   tests/present/with_null_sink.sh media_onset_bench [ROUNDS]
// QT_QPA_PLATFORM=offscreen is enough; the peer renders no video (it gets a fakesink).

#include "../present/tone_check.h"

#include "present/media_player.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>

using namespace quizrun;

namespace {

struct Figures
{
    std::vector<double> onset, share;
};

void record(tones::Recorder &recorder, std::size_t from, double seconds)
{
    const auto target = from + static_cast<std::size_t>(seconds * tones::kRecordRate);
    QElapsedTimer t;
    t.start();
    while (recorder.mark() < target && t.elapsed() < 30000)
        QTest::qWait(20);
}

void add(Figures &f, const std::vector<std::int16_t> &rec, std::size_t from)
{
    std::vector<double> pitches;
    for (int k = 0; k < 10; ++k)
        pitches.push_back(tones::pitch(k));
    const tones::Heard h = tones::analyse(rec, from, pitches);
    double share = 0;
    for (int k = 0; k < 10; ++k)
        share += std::min(1.0, h.frames[std::size_t(k)] / 7.5);
    f.share.push_back(share * 10.0); // percent of the ten tones
    f.onset.push_back(h.firstFrame[0] < 0 ? 99.0 : h.firstFrame[0] * 0.02);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print(const char *what, const char *unit, const std::vector<double> &v)
{
    std::printf("  %-28s min %7.3f  median %7.3f  max %7.3f %s\n", what, *std::min_element(v.begin(), v.end()),
                median(v), *std::max_element(v.begin(), v.end()), unit);
}

} // namespace

int main(int argc, char **argv)
{
    selectMediaBackend();
    QApplication app(argc, argv);
    const int rounds = std::max(7, argc > 1 ? std::atoi(argv[1]) : 7);
    if (QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty()) {
        std::fprintf(stderr, "gst-launch-1.0 is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SND00001.WAV"));
    const std::string bytes = tones::pcmWav(tones::toneSamples(22050), 22050);
    std::ofstream(file.toStdString(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    MediaPlayer player;
    Figures ours, peer;
    for (int r = 0; r < rounds; ++r) {
        for (int who = 0; who < 2; ++who) {
            tones::Recorder recorder;
            if (!recorder.start(10000)) {
                std::fprintf(stderr, "parec could not record the null sink\n");
                return 1;
            }
            const std::size_t from = recorder.mark();
            if (who == 0) {
                QSignalSpy finished(&player, &MediaPlayer::finished);
                player.play(file.toStdString(), nullptr, nullptr);
                record(recorder, from, 3.6);
                player.stop();
                add(ours, recorder.stop(), from);
            } else {
                QProcess gst;
                gst.start(QStringLiteral("gst-launch-1.0"),
                          {QStringLiteral("-q"), QStringLiteral("playbin"),
                           QStringLiteral("uri=") + QUrl::fromLocalFile(file).toString(),
                           QStringLiteral("video-sink=fakesink")});
                record(recorder, from, 3.6);
                gst.waitForFinished(10000);
                add(peer, recorder.stop(), from);
            }
        }
    }
    std::printf("media onset: tone file of 2.85 s, %d rounds, ours and gst-launch-1.0 playbin alternating\n", rounds);
    print("ours onset", "s", ours.onset);
    print("peer onset", "s", peer.onset);
    print("ours heard", "%", ours.share);
    print("peer heard", "%", peer.share);
    std::printf("  onset ratio of medians (ours / peer): %.2f\n", median(ours.onset) / median(peer.onset));
    return 0;
}
