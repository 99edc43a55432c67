// Every tone of a tone file is heard, from the first: the sound of the shared player is recorded
// from a private PulseAudio null sink (run under with_null_sink.sh) while a question's AutoPlay,
// a replay, an answer's sound, a sound started while another plays, a MIDI piece, a video's
// sound track and a WMA file play.
//
// Tolerances (on two busy cores): a tone of 0.15 s counts as heard whole when it leads at least
// QUIZRUN_TONE_MIN_FRAMES 20-ms frames (default 6, 0.12 s: the frames at its edges are shared
// with silence); the first tone must begin within QUIZRUN_TONE_ONSET_MS of the request (default
// 800 ms); every wait ends after QUIZRUN_TONE_WAIT_MS (default 30 s).

#include "tone_check.h"

#include "present/attachment_viewer.h"
#include "present/media_player.h"
#include "present/midi_render.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace quizrun;

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

const int kWait = envInt("QUIZRUN_TONE_WAIT_MS", 30000);
const int kMinFrames = envInt("QUIZRUN_TONE_MIN_FRAMES", 6);
const int kOnsetMs = envInt("QUIZRUN_TONE_ONSET_MS", 800);

QString writeFile(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<double> wavPitches(int count = 10)
{
    std::vector<double> p;
    for (int k = 0; k < count; ++k)
        p.push_back(tones::pitch(k));
    return p;
}

// Runs gst-launch-1.0 with the arguments; false when it or an element is missing.
bool gstLaunch(const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
        return false;
    QProcess p;
    p.start(QStringLiteral("gst-launch-1.0"), QStringList{QStringLiteral("-q")} + arguments);
    return p.waitForFinished(kWait) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Records until the recording has passed `seconds` after `from`.
void recordUntil(tones::Recorder &recorder, std::size_t from, double seconds)
{
    const auto target = from + static_cast<std::size_t>(seconds * tones::kRecordRate);
    QElapsedTimer t;
    t.start();
    while (recorder.mark() < target && t.elapsed() < kWait)
        QTest::qWait(20);
}

// Every tone led enough frames, in order, and the first began in time.
void expectEveryTone(const std::vector<std::int16_t> &rec, std::size_t from, const std::vector<double> &pitches)
{
    const tones::Heard h = tones::analyse(rec, from, pitches);
    QString report;
    for (int k = 0; k < h.count(); ++k)
        report += QStringLiteral(" %1:%2@%3").arg(k).arg(h.frames[std::size_t(k)]).arg(h.firstFrame[std::size_t(k)]);
    const QByteArray what = report.toUtf8();
    for (int k = 0; k < h.count(); ++k)
        QVERIFY2(h.frames[std::size_t(k)] >= kMinFrames, what.constData());
    for (int k = 1; k < h.count(); ++k)
        QVERIFY2(h.firstFrame[std::size_t(k)] > h.firstFrame[std::size_t(k - 1)], what.constData());
    QVERIFY2(h.firstFrame[0] * 20 <= kOnsetMs, what.constData());
}

} // namespace

class MediaToneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_tones = writeFile(m_dir.filePath(QStringLiteral("SND00001.WAV")),
                            tones::pcmWav(tones::toneSamples(22050), 22050));
        // An answer's short sound: four tones, about one second.
        m_row = writeFile(m_dir.filePath(QStringLiteral("ROW00001.WAV")),
                          tones::pcmWav(tones::toneSamples(22050, 4), 22050));
        std::vector<std::int16_t> hum(22050 * 5);
        for (std::size_t i = 0; i < hum.size(); ++i)
            hum[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 200 * double(i) / 22050));
        m_hum = writeFile(m_dir.filePath(QStringLiteral("HUM00001.WAV")), tones::pcmWav(hum, 22050));
        QVERIFY2(m_recorder.start(kWait), "parec could not record the null sink's monitor");
    }

    // The question's sound with AutoPlay starts as the attachment is shown, then «Проиграть»
    // plays it again from its start.
    void autoPlayAndReplay()
    {
        MediaPlayer player;
        QWidget host;
        AttachmentViewer viewer(player, &host);
        AttachInfo info;
        info.AutoPlay = 1;
        QSignalSpy finished(&player, &MediaPlayer::finished);
        viewer.setAttachment(AttachSound, info, QStringLiteral("SND00001.WAV"), 512);
        const std::size_t first = m_recorder.mark();
        viewer.setContent(m_tones.toStdString(), nullptr, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
        recordUntil(m_recorder, first, 3.4);
        expectEveryTone(m_recorder.stop(), first, wavPitches());

        QVERIFY(m_recorder.start(kWait));
        QPushButton *play = nullptr;
        for (QPushButton *b : viewer.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Проиграть"))
                play = b;
        QVERIFY(play);
        QTRY_VERIFY_WITH_TIMEOUT(play->isEnabled(), kWait);
        const std::size_t again = m_recorder.mark();
        play->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWait);
        recordUntil(m_recorder, again, 3.4);
        expectEveryTone(m_recorder.stop(), again, wavPitches());
        QVERIFY(m_recorder.start(kWait));
    }

    // An answer's sound of about a second, played without buttons, and a sound started while
    // another one plays: each is heard from its first tone.
    void rowSoundAndSoundOverSound()
    {
        MediaPlayer player;
        QSignalSpy finished(&player, &MediaPlayer::finished);
        std::size_t from = m_recorder.mark();
        player.play(m_row.toStdString(), nullptr, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
        recordUntil(m_recorder, from, 1.6);
        expectEveryTone(m_recorder.stop(), from, wavPitches(4));

        QVERIFY(m_recorder.start(kWait));
        QSignalSpy started(&player, &MediaPlayer::started);
        player.play(m_hum.toStdString(), nullptr, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
        QTest::qWait(400);
        from = m_recorder.mark();
        player.play(m_tones.toStdString(), nullptr, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWait);
        recordUntil(m_recorder, from, 3.4);
        expectEveryTone(m_recorder.stop(), from, wavPitches());
        QVERIFY(m_recorder.start(kWait));
    }

    // A MIDI piece of ten flute notes: every note sounds its length, the first one too.
    void midiNotes()
    {
        if (generalMidiSoundfont().empty())
            QSKIP("no General MIDI soundfont installed");
        const QString midi = writeFile(m_dir.filePath(QStringLiteral("TONES.MID")), tones::toneMidi());
        MediaPlayer player;
        QSignalSpy started(&player, &MediaPlayer::started);
        const std::size_t from = m_recorder.mark();
        player.play(midi.toStdString(), nullptr, nullptr);
        recordUntil(m_recorder, from, 3.6);
        player.stop();
        std::vector<double> pitches;
        for (int k = 0; k < 10; ++k)
            pitches.push_back(tones::midiPitch(k));
        expectEveryTone(m_recorder.stop(), from, pitches);
        QCOMPARE(started.count(), 1);
        QVERIFY(m_recorder.start(kWait));
    }

    // Sound tracks of a video (MPEG-4 with PCM in AVI) and of a WMA file, both made here with
    // GStreamer's encoders when they are installed.
    void videoAndWmaTracks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encode"); // after the tone file's decoding
        QTest::addColumn<bool>("video");
        QTest::newRow("video") << QStringLiteral("VID00001.AVI")
                               << QStringList{QStringLiteral("audioconvert"), QStringLiteral("!"),
                                              QStringLiteral("audio/x-raw,format=S16LE"), QStringLiteral("!"),
                                              QStringLiteral("queue"), QStringLiteral("!"), QStringLiteral("mux."),
                                              QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=70"),
                                              QStringLiteral("!"),
                                              QStringLiteral("video/x-raw,width=160,height=120,framerate=20/1"),
                                              QStringLiteral("!"), QStringLiteral("avenc_mpeg4"), QStringLiteral("!"),
                                              QStringLiteral("queue"), QStringLiteral("!"),
                                              QStringLiteral("avimux"), QStringLiteral("name=mux")}
                               << true;
        QTest::newRow("wma") << QStringLiteral("SND00002.WMA")
                             << QStringList{QStringLiteral("audioconvert"), QStringLiteral("!"),
                                            QStringLiteral("avenc_wmav2"), QStringLiteral("bitrate=128000"),
                                            QStringLiteral("!"), QStringLiteral("asfmux")}
                             << false;
    }
    void videoAndWmaTracks()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encode);
        QFETCH(bool, video);
        const QString out = m_dir.filePath(name);
        if (!gstLaunch(QStringList{QStringLiteral("filesrc"), QStringLiteral("location=") + m_tones,
                                   QStringLiteral("!"), QStringLiteral("wavparse"), QStringLiteral("!")} +
                       encode + QStringList{QStringLiteral("!"), QStringLiteral("filesink"),
                                            QStringLiteral("location=") + out}))
            QSKIP("gst-launch-1.0 or an encoder is not installed (scripts/setup.sh installs them)");
        // The recording went on unread while the encoder ran: it starts afresh.
        m_recorder.stop();
        QVERIFY(m_recorder.start(kWait));
        MediaPlayer player;
        QFrame panel;
        panel.resize(200, 160);
        panel.show();
        QSignalSpy finished(&player, &MediaPlayer::finished);
        QSignalSpy failed(&player, &MediaPlayer::failed);
        const std::size_t from = m_recorder.mark();
        player.play(out.toStdString(), nullptr, nullptr, video ? &panel : nullptr, 2);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), 1, kWait);
        QCOMPARE(failed.count(), 0);
        recordUntil(m_recorder, from, 3.6);
        expectEveryTone(m_recorder.stop(), from, wavPitches());
        if (video)
            QCOMPARE(player.naturalSize(), QSize(160, 120));
        QVERIFY(m_recorder.start(kWait));
    }

private:
    QTemporaryDir m_dir;
    QString m_tones, m_row, m_hum;
    tones::Recorder m_recorder;
};

int main(int argc, char **argv)
{
    selectMediaBackend();
    QApplication app(argc, argv);
    MediaToneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "media_tone_test.moc"
