#pragma once
// Tone files and what a recording of one shows: ten short tones of different pitch, one every
// 0.3 s, are played into a PulseAudio null sink whose monitor is recorded; every 20 ms frame of
// the recording is given to the tone whose Goertzel power leads, when that tone carries most of
// the frame's energy. A tone heard whole spans its 0.15 s; a start that is lost shows as missing
// or shortened early tones and a late first tone.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tones {

inline constexpr int kRecordRate = 16000;
inline constexpr int kFrame = kRecordRate / 50; // 20 ms
inline constexpr double kToneSeconds = 0.15;
inline constexpr double kToneEvery = 0.3;

inline double pitch(int k) { return 500.0 + 150.0 * k; }

inline void put16(std::string &out, int v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// 16-bit samples at `rate`: `count` tones of kToneSeconds, tone k at pitch(k), one every
// kToneEvery, the first at 0; silence between them; the file ends with the last tone.
inline std::vector<std::int16_t> toneSamples(int rate, int count = 10)
{
    const auto total = static_cast<std::size_t>(((count - 1) * kToneEvery + kToneSeconds) * rate);
    std::vector<std::int16_t> s(total, 0);
    for (int k = 0; k < count; ++k) {
        const auto start = static_cast<std::size_t>(k * kToneEvery * rate);
        const auto length = static_cast<std::size_t>(kToneSeconds * rate);
        for (std::size_t i = 0; i < length && start + i < total; ++i) {
            // 2 ms fades keep the edges from splashing into other pitches.
            const double fade = std::min({1.0, static_cast<double>(i) / (0.002 * rate), static_cast<double>(length - i) / (0.002 * rate)});
            s[start + i] = static_cast<std::int16_t>(12000 * fade * std::sin(2 * M_PI * pitch(k) * double(i) / rate));
        }
    }
    return s;
}

// A canonical mono 16-bit PCM WAV of samples.
inline std::string pcmWav(const std::vector<std::int16_t> &samples, int rate)
{
    std::string out = "RIFF";
    put32(out, static_cast<std::uint32_t>(36 + samples.size() * 2));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(rate));
    put32(out, static_cast<std::uint32_t>(rate * 2));
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, static_cast<std::uint32_t>(samples.size() * 2));
    for (std::int16_t v : samples)
        put16(out, v);
    return out;
}

inline std::string be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The MIDI notes of the tone piece, with their fundamentals; a flute, whose fundamental leads.
inline constexpr int kMidiNotes[10] = {67, 71, 74, 78, 81, 84, 88, 91, 95, 98};
inline double midiPitch(int k) { return 440.0 * std::pow(2.0, (kMidiNotes[k] - 69) / 12.0); }

// Format 0, 480 ticks a quarter at 120 bpm (1 ms a tick): note k from 300k ms for 150 ms.
inline std::string toneMidi()
{
    auto var = [](std::uint32_t v) {
        std::string out(1, static_cast<char>(v & 0x7f));
        while (v >>= 7)
            out.insert(out.begin(), static_cast<char>((v & 0x7f) | 0x80));
        return out;
    };
    std::string track = var(0) + std::string("\xC0\x49", 2); // program 74: flute
    for (int k = 0; k < 10; ++k) {
        const char key = static_cast<char>(kMidiNotes[k]);
        track += var(k == 0 ? 0 : 150) + std::string{'\x90', key, '\x70'};
        track += var(150) + std::string{'\x80', key, '\x40'};
    }
    track += var(0) + std::string("\xFF\x2F\x00", 3);
    return std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk" + be32(static_cast<std::uint32_t>(track.size())) +
           track;
}

inline double goertzel(const std::int16_t *x, int n, double frequency)
{
    const double w = 2 * M_PI * frequency / kRecordRate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

struct Heard
{
    std::vector<int> frames;      // per tone: frames it led
    std::vector<int> firstFrame;  // per tone: its first frame, -1 when never heard
    int firstSoundFrame = -1;     // first frame above the noise floor, any pitch
    double seconds(int k) const { return frames[static_cast<std::size_t>(k)] * 0.02; }
    int count() const { return static_cast<int>(frames.size()); }
};

// Frames from `from` on. pitches: the frequencies looked for.
inline Heard analyse(const std::vector<std::int16_t> &rec, std::size_t from, const std::vector<double> &pitches)
{
    Heard h;
    h.frames.assign(pitches.size(), 0);
    h.firstFrame.assign(pitches.size(), -1);
    for (std::size_t at = from, f = 0; at + kFrame <= rec.size(); at += kFrame, ++f) {
        const std::int16_t *x = rec.data() + at;
        double energy = 0;
        for (int i = 0; i < kFrame; ++i)
            energy += double(x[i]) * x[i];
        // About -50 dBFS: below it a frame is silence.
        if (energy / kFrame < 100.0 * 100.0)
            continue;
        if (h.firstSoundFrame < 0)
            h.firstSoundFrame = static_cast<int>(f);
        int best = -1;
        double bestPower = 0;
        for (std::size_t k = 0; k < pitches.size(); ++k) {
            const double p = goertzel(x, kFrame, pitches[k]);
            if (p > bestPower)
                bestPower = p, best = static_cast<int>(k);
        }
        // A pure tone of amplitude A gives a power of (A N / 2)^2 and an energy of A^2 N / 2:
        // the share below is 1 for it, and falls for a mixture or noise.
        const double share = bestPower / (energy * kFrame / 2.0);
        if (best >= 0 && share > 0.3) {
            ++h.frames[static_cast<std::size_t>(best)];
            if (h.firstFrame[static_cast<std::size_t>(best)] < 0)
                h.firstFrame[static_cast<std::size_t>(best)] = static_cast<int>(f);
        }
    }
    return h;
}

// parec on the default sink's monitor: mono 16-bit at kRecordRate, read as it comes.
class Recorder
{
public:
    bool start(int timeoutMs)
    {
        m_bytes.clear();
        m_process.setProgram(QStringLiteral("parec"));
        m_process.setArguments({QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--format=s16le"),
                                QStringLiteral("--rate=%1").arg(kRecordRate), QStringLiteral("--channels=1"),
                                QStringLiteral("--latency-msec=10"), QStringLiteral("--raw")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        // Recording has begun once the first samples arrive.
        QElapsedTimer t;
        t.start();
        while (m_bytes.size() < 2 * kFrame && t.elapsed() < timeoutMs) {
            m_process.waitForReadyRead(50);
            m_bytes += m_process.readAllStandardOutput();
        }
        return m_bytes.size() >= 2 * kFrame;
    }
    // The sample the recording has reached now (what waits in the pipe counts).
    std::size_t mark()
    {
        while (m_process.waitForReadyRead(0))
            m_bytes += m_process.readAllStandardOutput();
        m_bytes += m_process.readAllStandardOutput();
        return static_cast<std::size_t>(m_bytes.size() / 2);
    }
    std::vector<std::int16_t> stop()
    {
        m_bytes += m_process.readAllStandardOutput();
        m_process.terminate();
        m_process.waitForFinished(5000);
        m_bytes += m_process.readAllStandardOutput();
        std::vector<std::int16_t> out(static_cast<std::size_t>(m_bytes.size() / 2));
        std::memcpy(out.data(), m_bytes.constData(), out.size() * 2);
        return out;
    }
    ~Recorder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

} // namespace tones
