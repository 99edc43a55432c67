// The shared player and the MIDI renderer. Sounds are WAV
// files written by the test; the video is the demo's MPEG-1 clip (160 x 120). Runs with and
// without an audio device (see CMakeLists.txt): both must pass.

#include "present/media_geometry.h"
#include "present/media_player.h"
#include "present/midi_render.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoWidget>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace quizrun;

namespace {

// Waits are generous: CI shares two busy cores.
constexpr int kWait = 30000;

void put16(std::string &out, int v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A mono 16-bit 22.05 kHz WAV: a 440 Hz sine of the given length.
std::string sineWav(double seconds)
{
    const int rate = 22050;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string out = "RIFF";
    put32(out, 36 + frames * 2);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        put16(out, static_cast<int>(std::lround(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    return out;
}

std::string be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string varLength(std::uint32_t v)
{
    std::string out(1, static_cast<char>(v & 0x7f));
    while (v >>= 7)
        out.insert(out.begin(), static_cast<char>((v & 0x7f) | 0x80));
    return out;
}
// A format-0 SMF, 96 ticks a quarter at 120 bpm: piano, `notes` notes of `ticks` each.
std::string tinyMidi(int notes = 4, std::uint32_t ticks = 96, std::uint16_t division = 96)
{
    std::string track = varLength(0) + std::string("\xC0\x00", 2);
    for (int n = 0; n < notes; ++n) {
        const char key = static_cast<char>(60 + 4 * n);
        track += varLength(0) + std::string{'\x90', key, '\x64'};
        track += varLength(ticks) + std::string{'\x80', key, '\x40'};
    }
    track += varLength(0) + std::string("\xFF\x2F\x00", 3);
    return std::string("MThd\0\0\0\6\0\0\0\1", 12) + std::string{static_cast<char>(division >> 8),
                                                                  static_cast<char>(division & 0xff)} +
           "MTrk" + be32(static_cast<std::uint32_t>(track.size())) + track;
}
std::string rmiWrapped(const std::string &smf)
{
    std::string data = "data";
    put32(data, static_cast<std::uint32_t>(smf.size()));
    data += smf;
    if (smf.size() % 2)
        data.push_back('\0');
    std::string info = "LIST";
    put32(info, 4);
    info += "INFO";
    std::string out = "RIFF";
    put32(out, static_cast<std::uint32_t>(4 + info.size() + data.size()));
    return out + "RMID" + info + data;
}

QString writeFile(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The file is open in this process.
bool isOpen(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical)
            return true;
    return false;
}

struct WavInfo
{
    int channels = 0, rate = 0, bits = 0;
    double seconds = 0;
    int peak = 0;
};
// Reads a canonical PCM WAV as written by the renderer (fmt and data chunks, other chunks skipped).
WavInfo readWav(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    auto le = [&](qsizetype at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    WavInfo info;
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return info;
    qsizetype at = 12;
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = le(at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            info.channels = static_cast<int>(le(body + 2, 2));
            info.rate = static_cast<int>(le(body + 4, 4));
            info.bits = static_cast<int>(le(body + 14, 2));
        } else if (id == "data" && info.channels > 0 && info.bits == 16) {
            const qsizetype end = std::min(b.size(), body + size);
            info.seconds = double(end - body) / (2.0 * info.channels * info.rate);
            for (qsizetype i = body; i + 1 < end; i += 2)
                info.peak = std::max(info.peak, std::abs(static_cast<int>(static_cast<std::int16_t>(le(i, 2)))));
        }
        at = body + size + (size & 1);
    }
    return info;
}

QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct Buttons
{
    QPushButton play{QStringLiteral("Проиграть")};
    QPushButton stop{QStringLiteral("Остановить")};
    Buttons() { stop.setEnabled(false); }
    bool playing() const { return !play.isEnabled() && stop.isEnabled(); }
    bool idle() const { return play.isEnabled() && !stop.isEnabled(); }
};

} // namespace

class MediaPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_long = writeFile(m_dir.filePath(QStringLiteral("long.wav")), sineWav(60));
        m_long2 = writeFile(m_dir.filePath(QStringLiteral("long2.wav")), sineWav(60));
        m_short = writeFile(m_dir.filePath(QStringLiteral("short.wav")), sineWav(0.3));
    }

    // Play disables Play and enables Stop once the sound plays; stop puts both back at once and
    // closes the file.
    void buttonsFollowPlayback()
    {
        MediaPlayer player;
        Buttons b;
        QSignalSpy started(&player, &MediaPlayer::started);
        QSignalSpy stopped(&player, &MediaPlayer::stopped);
        QSignalSpy failed(&player, &MediaPlayer::failed);
        player.play(m_long.toStdString(), &b.play, &b.stop);
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(b.playing(), kWait);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toString(), m_long);
        QVERIFY(isOpen(m_long));

        player.stop();
        QVERIFY(b.idle());
        QVERIFY(!player.isPlaying());
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!isOpen(m_long));
        QCOMPARE(failed.count(), 0);
    }

    // A second medium stops the first and puts its buttons back before it starts itself.
    void secondMediumStopsFirst()
    {
        MediaPlayer player;
        Buttons first, second;
        QSignalSpy stopped(&player, &MediaPlayer::stopped);
        QSignalSpy failed(&player, &MediaPlayer::failed);
        QSignalSpy finished(&player, &MediaPlayer::finished);
        player.play(m_long.toStdString(), &first.play, &first.stop);
        QTRY_VERIFY_WITH_TIMEOUT(first.playing(), kWait);

        player.play(m_long2.toStdString(), &second.play, &second.stop);
        QVERIFY(first.idle());
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.at(0).at(0).toString(), m_long);
        QTRY_VERIFY2_WITH_TIMEOUT(second.playing(), qPrintable(QStringLiteral("failed %1, finished %2").arg(failed.count()).arg(finished.count())), kWait);
        QVERIFY(first.idle());
        QVERIFY(!isOpen(m_long));
        QCOMPARE(player.currentFile(), m_long2);

        // The same file again starts it anew; a medium without buttons still resets the last ones.
        player.play(m_long2.toStdString(), &second.play, &second.stop);
        QTRY_VERIFY_WITH_TIMEOUT(second.playing(), kWait);
        player.play(m_long.toStdString(), nullptr, nullptr);
        QVERIFY(second.idle());
        QTRY_VERIFY_WITH_TIMEOUT(isOpen(m_long), kWait);
        player.stop();
        QVERIFY(!isOpen(m_long));
    }

    void endOfMediaRestoresButtons()
    {
        MediaPlayer player;
        Buttons b;
        QSignalSpy finished(&player, &MediaPlayer::finished);
        QSignalSpy stopped(&player, &MediaPlayer::stopped);
        player.play(m_short.toStdString(), &b.play, &b.stop);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
        QCOMPARE(finished.at(0).at(0).toString(), m_short);
        QVERIFY(b.idle());
        QVERIFY(!player.isPlaying());
        QCOMPARE(stopped.count(), 0);
        player.stop();
        QVERIFY(!isOpen(m_short));
    }

    // The end of a question: the player stops, the file is released, the buttons (about to be
    // destroyed with their question) are not touched and are not touched later either.
    void stopAndForgetLeavesButtons()
    {
        MediaPlayer player;
        Buttons b;
        player.play(m_long.toStdString(), &b.play, &b.stop);
        QTRY_VERIFY_WITH_TIMEOUT(b.playing(), kWait);
        player.stopAndForget();
        QVERIFY(b.playing());
        QVERIFY(!player.isPlaying());
        QVERIFY(!isOpen(m_long));
        player.play(m_short.toStdString(), nullptr, nullptr);
        player.stop();
        QVERIFY(b.playing());
    }

    // Whatever cannot be played leaves the buttons as they were and says why.
    void unplayableFileKeepsButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty: the file does not exist
        QTest::addColumn<bool>("playEnabled");
        QTest::newRow("missing") << QStringLiteral("missing.wav") << QByteArray() << true;
        QTest::newRow("garbage named .wav") << QStringLiteral("garbage.wav")
                                            << QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunkjunk", 24) << true;
        QTest::newRow("text named .mpg") << QStringLiteral("text.mpg") << QByteArray(4096, 'x') << false;
        QTest::newRow("garbage named .mid") << QStringLiteral("garbage.mid") << QByteArray("MTrk\0\0\0\0", 8) << true;
    }
    void unplayableFileKeepsButtons()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, playEnabled);
        const QString path = m_dir.filePath(name);
        if (!bytes.isEmpty())
            writeFile(path, bytes.toStdString());
        MediaPlayer player;
        Buttons b;
        b.play.setEnabled(playEnabled); // not the usual state: "as they were" is checked literally
        QSignalSpy failed(&player, &MediaPlayer::failed);
        QSignalSpy started(&player, &MediaPlayer::started);
        player.play(path.toStdString(), &b.play, &b.stop);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWait);
        QCOMPARE(failed.at(0).at(0).toString(), path);
        QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QCOMPARE(b.play.isEnabled(), playEnabled);
        QVERIFY(!b.stop.isEnabled());
        QVERIFY(!player.isPlaying());
        QVERIFY(!isOpen(path));
        QCOMPARE(started.count(), 0);
        // Another medium plays normally after a failure.
        player.play(m_long.toStdString(), &b.play, &b.stop);
        QTRY_VERIFY_WITH_TIMEOUT(b.playing(), kWait);
        player.stop();
    }

    // The natural size comes from the first frame; the video widget is placed in its panel by the
    // display mode, again on every resize, and the panel's bevel stays visible around it.
    void videoIsMeasuredAndPlaced()
    {
        const QString clip = QStringLiteral(QUIZRUN_SOURCE_DIR "/demo/media/ball.mpg");
        QVERIFY(QFileInfo::exists(clip));
        QFrame panel;
        panel.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel.setLineWidth(2);
        panel.resize(404, 204);
        panel.show();
        MediaPlayer player;
        Buttons b;
        QSignalSpy sized(&player, &MediaPlayer::naturalSizeChanged);
        QSignalSpy started(&player, &MediaPlayer::started);
        QCOMPARE(player.play(clip.toStdString(), &b.play, &b.stop, &panel, 2), QSize(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(sized.count(), 1, kWait);
        QCOMPARE(sized.at(0).at(0).toSize(), QSize(160, 120));
        QCOMPARE(player.naturalSize(), QSize(160, 120));
        QVERIFY(player.videoWidget());
        QCOMPARE(player.videoWidget()->parentWidget(), &panel);
        QCOMPARE(player.display(), &panel);
        // a = 400, d = 200: the height limits, width 200 * 160 div 120 = 266, left (400 - 266) div 2.
        QCOMPARE(player.videoWidget()->geometry(), QRect(67, 2, 266, 200));
        QVERIFY(player.videoWidget()->isVisible());
        // The clip is short: on a loaded machine it may have played to its end before this looks.
        QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 1, kWait);

        panel.resize(204, 404); // a = 200, d = 400: the width limits, height 200 * 120 div 160 = 150
        QCOMPARE(player.videoWidget()->geometry(), QRect(2, 125, 200, 150));

        // Playing it again returns the size now known at once.
        QCOMPARE(player.play(clip.toStdString(), &b.play, &b.stop, &panel, 1), QSize(160, 120));
        QTRY_VERIFY_WITH_TIMEOUT(player.videoWidget() && player.videoWidget()->isVisible(), kWait);
        QCOMPARE(player.videoWidget()->geometry(), QRect(2, 2, 200, 400));
        player.stop();
        QVERIFY(!player.videoWidget());
        QVERIFY(!isOpen(clip));
    }

    // A display panel destroyed while its video plays (its question ended first) stops the video.
    void displayDestroyedWhilePlaying()
    {
        const QString clip = QStringLiteral(QUIZRUN_SOURCE_DIR "/demo/media/ball.mpg");
        MediaPlayer player;
        auto *panel = new QFrame;
        panel->resize(200, 150);
        panel->show();
        QSignalSpy sized(&player, &MediaPlayer::naturalSizeChanged);
        player.play(clip.toStdString(), nullptr, nullptr, panel, 0);
        QTRY_COMPARE_WITH_TIMEOUT(sized.count(), 1, kWait);
        QVERIFY(player.videoWidget());
        delete panel;
        QVERIFY(!player.display());
        QVERIFY(!player.videoWidget());
        // Frames still in flight must find nothing to draw on while the next medium starts.
        player.play(m_short.toStdString(), nullptr, nullptr);
        QSignalSpy finished(&player, &MediaPlayer::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
    }

    // A MIDI file is rendered while it plays: a piece of many minutes starts about as soon as a
    // short one (the start is measured against QUIZRUN_MIDI_START_MS, 1500 ms by default for
    // busy machines; an idle one takes well under 0.3 s) and nothing is written beside it.
    void midiIsRenderedAndPlayed()
    {
        if (generalMidiSoundfont().empty())
            QSKIP("no General MIDI soundfont installed");
        bool ok = false;
        const int limit = qEnvironmentVariableIntValue("QUIZRUN_MIDI_START_MS", &ok);
        QTemporaryDir dir;
        const QString midi = writeFile(dir.filePath(QStringLiteral("tune.MID")), tinyMidi(8, 96 * 600));
        MediaPlayer player;
        Buttons b;
        QSignalSpy started(&player, &MediaPlayer::started);
        QElapsedTimer clock;
        clock.start();
        player.play(midi.toStdString(), &b.play, &b.stop);
        QVERIFY(b.playing()); // Stop can end it while the soundfont loads
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kWait);
        QVERIFY2(clock.elapsed() <= (ok && limit > 0 ? limit : 1500), QByteArray::number(clock.elapsed()).constData());
        QCOMPARE(started.at(0).at(0).toString(), midi);
        player.stop();
        QVERIFY(b.idle());
        QVERIFY(!isOpen(midi));
        QCOMPARE(entries(dir), QStringList({QStringLiteral("tune.MID")}));
    }

    // Stop while a long piece is still being rendered: the render is cancelled and leaves nothing.
    void stopCancelsRendering()
    {
        if (generalMidiSoundfont().empty())
            QSKIP("no General MIDI soundfont installed");
        QTemporaryDir dir;
        const QString midi = writeFile(dir.filePath(QStringLiteral("long.mid")), tinyMidi(8, 96 * 600));
        {
            MediaPlayer player;
            Buttons b;
            QSignalSpy started(&player, &MediaPlayer::started);
            QSignalSpy failed(&player, &MediaPlayer::failed);
            player.play(midi.toStdString(), &b.play, &b.stop);
            player.stop();
            QVERIFY(b.idle());
            QCoreApplication::processEvents();
            QCOMPARE(started.count(), 0);
            QCOMPARE(failed.count(), 0);
        } // joins the cancelled worker
        QCOMPARE(entries(dir), QStringList{QStringLiteral("long.mid")});
    }

    void midiWithoutSoundfontFails()
    {
        QTemporaryDir dir;
        const QString midi = writeFile(dir.filePath(QStringLiteral("tune.mid")), tinyMidi());
        qputenv("QUIZRUN_SOUNDFONT", "/nonexistent/none.sf2");
        MediaPlayer player;
        Buttons b;
        QSignalSpy failed(&player, &MediaPlayer::failed);
        player.play(midi.toStdString(), &b.play, &b.stop);
        qunsetenv("QUIZRUN_SOUNDFONT");
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWait);
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("Не найден звуковой шрифт General MIDI"));
        QVERIFY(b.idle());
        QCOMPARE(entries(dir), QStringList{QStringLiteral("tune.mid")});
    }

    // The rendered WAV: CD-rate 16-bit stereo, as long as the notes plus the release, audible,
    // private to the user; an RMI file renders the SMF it wraps; the length cap cuts.
    void midiRenderWritesWav_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxSeconds");
        QTest::addColumn<double>("minSeconds");
        QTest::addColumn<double>("maxLength");
        const std::string smf = tinyMidi(); // four half-second notes
        QTest::newRow("smf") << QByteArray::fromStdString(smf) << kMaxMidiSeconds << 2.0 << 8.0;
        QTest::newRow("rmi") << QByteArray::fromStdString(rmiWrapped(smf)) << kMaxMidiSeconds << 2.0 << 8.0;
        QTest::newRow("cut at the cap") << QByteArray::fromStdString(tinyMidi(2, 96 * 20)) << 1 << 0.99 << 1.01;
    }
    void midiRenderWritesWav()
    {
        if (generalMidiSoundfont().empty())
            QSKIP("no General MIDI soundfont installed");
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxSeconds);
        QFETCH(double, minSeconds);
        QFETCH(double, maxLength);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("out.wav"));
        MidiRenderOptions options;
        options.maxSeconds = maxSeconds;
        const Status status = renderMidiBytesToWav(bytes.toStdString(), wav.toStdString(), options);
        QVERIFY2(status.ok(), status.ok() ? "" : status.error().detail.c_str());
        const WavInfo info = readWav(wav);
        QCOMPARE(info.channels, 2);
        QCOMPARE(info.rate, 44100);
        QCOMPARE(info.bits, 16);
        QVERIFY2(info.seconds >= minSeconds && info.seconds <= maxLength, QByteArray::number(info.seconds).constData());
        QVERIFY2(info.peak > 1000, QByteArray::number(info.peak).constData());
        QCOMPARE(QFileInfo(wav).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(entries(dir), QStringList{QStringLiteral("out.wav")});
    }

    // What is refused, and that a refusal leaves nothing behind.
    void midiRenderRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        const std::string smf = tinyMidi();
        auto bytes = [](const std::string &s) { return QByteArray::fromStdString(s); };
        QTest::newRow("garbage") << QByteArray("garbage, not a MIDI file at all") << int(MediaError::BadFormat);
        QTest::newRow("empty") << QByteArray() << int(MediaError::BadFormat);
        QTest::newRow("track cut off") << bytes(smf.substr(0, smf.size() - 3)) << int(MediaError::Damaged);
        QTest::newRow("header length past the end")
            << bytes(std::string("MThd\xff\xff\xff\xf0\0\0\0\1\0\x60", 14)) << int(MediaError::Damaged);
        std::string twoTracks = smf;
        twoTracks[11] = 2;
        QTest::newRow("second track missing") << bytes(twoTracks) << int(MediaError::Damaged);
        std::string smpte = smf;
        smpte[12] = '\xE7';
        QTest::newRow("SMPTE division") << bytes(smpte) << int(MediaError::Unsupported);
        std::string noData = rmiWrapped(smf);
        noData.replace(noData.find("data"), 4, "dat_");
        QTest::newRow("RMI without data") << bytes(noData) << int(MediaError::Damaged);
        QTest::newRow("too large") << bytes(smf + std::string(kMaxMidiBytes, '\0')) << int(MediaError::TooLarge);
    }
    void midiRenderRefuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString mid = writeFile(dir.filePath(QStringLiteral("in.mid")), bytes.toStdString());
        const QString wav = dir.filePath(QStringLiteral("out.wav"));
        const Status status = renderMidiToWav(mid.toStdString(), wav.toStdString());
        QVERIFY(!status.ok());
        QCOMPARE(int(status.error().domain), int(ErrorDomain::Media));
        QCOMPARE(status.error().code, code);
        QVERIFY(!status.error().detail.empty());
        QCOMPARE(entries(dir), QStringList{QStringLiteral("in.mid")});
    }

    // A cancelled render and an existing destination leave the folder as it was.
    void midiRenderCancelledOrBlocked()
    {
        if (generalMidiSoundfont().empty())
            QSKIP("no General MIDI soundfont installed");
        QTemporaryDir dir;
        const std::string wav = dir.filePath(QStringLiteral("out.wav")).toStdString();
        std::atomic<bool> cancel{true};
        MidiRenderOptions options;
        options.cancel = &cancel;
        const Status cancelled = renderMidiBytesToWav(tinyMidi(), wav, options);
        QVERIFY(!cancelled.ok() && cancelled.error().is(SystemError::Cancelled));
        QVERIFY(entries(dir).isEmpty());

        writeFile(QString::fromStdString(wav), "mine");
        const Status blocked = renderMidiBytesToWav(tinyMidi(), wav, {});
        QVERIFY(!blocked.ok());
        QCOMPARE(entries(dir), QStringList{QStringLiteral("out.wav")});
        QCOMPARE(QFileInfo(QString::fromStdString(wav)).size(), 4);
    }

    void midiNames()
    {
        for (const char *yes : {"a.mid", "/t/B.MID", "c.Midi", "d.rmi", "e.RMI"})
            QVERIFY2(isMidiFileName(yes), yes);
        for (const char *no : {"a.mid.wav", "mid", "a.mi", "/t.mid/x", "a.midx", ""})
            QVERIFY2(!isMidiFileName(no), no);
    }

private:
    QTemporaryDir m_dir;
    QString m_long, m_long2, m_short;
};

int main(int argc, char **argv)
{
    selectMediaBackend();
    QApplication app(argc, argv);
    MediaPlayerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "media_player_test.moc"
