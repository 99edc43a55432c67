// Attachments written by real encoders (tests/present/data/real, README there says how each was
// made): every picture shows with its colours in place, at its own size and at an eighth of it;
// every WAV decodes to the number of frames its writer put in; every kind passes the checks of
// `quizrun --check`. Playing the sounds and videos is real_media_play_test.sh's part.
#include "present/attachment_check.h"
#include "present/picture_loader.h"
#include "present/wav_decoder.h"

#include "package/question.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The folder is built from the source-tree path the build passes in, so the test finds its files
// wherever the binary runs; the trailing slash lets file names be appended directly.
const std::string kDir = std::string(QUIZRUN_SOURCE_DIR) + "/tests/present/data/real/";

// Formats a colour as #rrggbb for failure messages, leaving out alpha; qRgb(255, 0, 0) gives
// "#ff0000", and the 16-byte buffer holds those seven characters plus the terminator.
std::string hex(QRgb c)
{
    char s[16];
    std::snprintf(s, sizeof s, "#%02x%02x%02x", qRed(c), qGreen(c), qBlue(c));
    return s;
}

// Each of red, green and blue must differ by at most the tolerance, and alpha is ignored; for
// example, (250, 10, 0) is near red at tolerance 24 but not at 5.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class RealFilesTest : public testing::Test
{
protected:
    // Loading pictures through Qt needs an application object, so one is made once for the suite,
    // and only if none exists yet. argc and argv are static because QGuiApplication keeps
    // references to them for as long as it lives. The object is never deleted.
    static void SetUpTestSuite()
    {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "real_files_test";
            static char *argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
    }
};

TEST_F(RealFilesTest, PicturesShowWithTheirColours)
{
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // the luma of red and blue, as a grey encoder keeps it
    const QRgb greyRed = qRgb(76, 76, 76), greyBlue = qRgb(29, 29, 29);
    // A case gives the expected natural size, the colours expected at the left and right quarters
    // of the middle row, and a per-channel tolerance; the lossy JPEG and metafile cases get slack.
    struct Case
    {
        const char *file;
        QSize natural;
        QRgb left, right;
        int tolerance;
    };
    const Case cases[] = {
        {"netpbm_24bit.bmp", {48, 32}, red, blue, 0},
        {"netpbm_8bit.bmp", {48, 32}, red, blue, 0},
        {"netpbm_os2.bmp", {48, 32}, red, blue, 0},
        {"netpbm_1bit.bmp", {48, 32}, black, white, 0},
        {"ffmpeg_rgb565.bmp", {48, 32}, red, blue, 0},
        {"ffmpeg_bgra.bmp", {48, 32}, red, blue, 0},
        {"cjpeg_baseline.jpg", {48, 32}, red, blue, 24},
        {"cjpeg_progressive.jpg", {48, 32}, red, blue, 24},
        {"cjpeg_grayscale.jpg", {48, 32}, greyRed, greyBlue, 6},
        {"cjpeg_444_restart.jpg", {48, 32}, red, blue, 24},
        {"pstoedit_boxes.emf", {}, red, blue, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kDir + c.file;
        EXPECT_FALSE(quizrun::checkAttachmentFile(path, quizrun::AttachPicture));
        // Each picture is loaded at full size and at an eighth: the callback receives the natural
        // size and returns the size to render, so 48x32 becomes 6x4 at an eighth.
        for (int eighth : {1, 8}) {
            QSize shown;
            auto pic = quizrun::loadPicture(path, [&](QSize natural) {
                shown = natural / eighth;
                return shown;
            });
            ASSERT_TRUE(pic) << pic.error().detail;
            // The metafile case leaves its size empty, so only its colours are checked and not its
            // natural size.
            if (!c.natural.isEmpty()) {
                EXPECT_EQ(pic->natural, c.natural);
            }
            const QImage &image = pic->image;
            ASSERT_FALSE(image.isNull());
            // The samples are taken at a quarter and three quarters of the width on the middle
            // row; at 6x4 these are x=1 and x=4 with y=2.
            const int y = image.height() / 2;
            const QRgb left = image.pixel(image.width() / 4, y), right = image.pixel(image.width() * 3 / 4, y);
            EXPECT_TRUE(near(left, c.left, c.tolerance)) << "at 1/" << eighth << ": " << hex(left);
            EXPECT_TRUE(near(right, c.right, c.tolerance)) << "at 1/" << eighth << ": " << hex(right);
        }
    }
    // The plotting program's metafiles of the folder above.
    for (const char *file : {"gnuplot_bars.emf", "gnuplot_russian.emf"})
        EXPECT_FALSE(quizrun::checkAttachmentFile(kDir + "../" + file, quizrun::AttachPicture)) << file;
}

TEST_F(RealFilesTest, WavKindsDecodeWhole)
{
    struct Case
    {
        const char *file;
        quizrun::WavCoding coding;
        std::uint64_t frames; // as the writer counts them
    };
    const Case cases[] = {
        {"sox_pcm16.wav", quizrun::WavCoding::Pcm, 4000},
        {"sox_pcm8_odd.wav", quizrun::WavCoding::Pcm, 667},
        {"sox_mulaw_odd.wav", quizrun::WavCoding::MuLaw, 667},
        {"sox_alaw_odd.wav", quizrun::WavCoding::ALaw, 667},
        {"sox_ima_adpcm.wav", quizrun::WavCoding::ImaAdpcm, 4000}, // its fact chunk: the blocks hold 4040
        {"sox_ms_adpcm.wav", quizrun::WavCoding::MsAdpcm, 4000},
        {"sox_float32.wav", quizrun::WavCoding::Float, 2000},
        {"sox_pcm24_stereo.wav", quizrun::WavCoding::Pcm, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kDir + c.file;
        EXPECT_FALSE(quizrun::checkAttachmentFile(path, quizrun::AttachSound));
        // The whole file is read into a string; readWavFormat parses the header from it and
        // reports where the data chunk starts and how many bytes it has.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto format = quizrun::readWavFormat(bytes);
        ASSERT_TRUE(format) << format.error().detail;
        EXPECT_EQ(format->coding, c.coding);
        quizrun::WavDecoder decoder(*format);
        std::vector<std::int16_t> samples;
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.data()) + format->dataOffset;
        // Only the data chunk is passed to the decoder, which appends 16-bit samples with the
        // channels interleaved, so the sample count is frames times channels; 2000 stereo frames
        // give 4000 samples.
        decoder.decode({data, static_cast<std::size_t>(format->dataBytes)}, samples);
        // The frame count must match what the writer put in, so for IMA ADPCM the expected figure
        // is 4000, not the 4040 that its blocks could hold.
        EXPECT_EQ(decoder.framesDone(), c.frames);
        EXPECT_EQ(samples.size(), c.frames * static_cast<std::uint64_t>(format->channels));
        // a sine of a good part of full scale: neither silence nor noise of a wrong decoder
        int peak = 0;
        for (std::int16_t s : samples)
            peak = std::max(peak, std::abs(int(s)));
        // A peak above 8000 out of 32767 shows that real signal came through.
        EXPECT_GT(peak, 8000);
    }
}

TEST_F(RealFilesTest, OtherSoundsAndVideosPassTheCheck)
{
    struct Case
    {
        const char *file;
        std::uint8_t kind;
    };
    const Case cases[] = {
        {"lame.mp3", quizrun::AttachSound},          {"ffmpeg_wmav2.wma", quizrun::AttachSound},
        {"abc2midi_scale.mid", quizrun::AttachSound}, {"ffmpeg_mpeg4_pcm.avi", quizrun::AttachVideo},
        {"ffmpeg_mpeg1.mpg", quizrun::AttachVideo},   {"ffmpeg_wmv_named.avi", quizrun::AttachVideo},
    };
    for (const Case &c : cases) {
        // The check returns a reason only when the file fails it, so the detail is printed only in
        // that case.
        auto why = quizrun::checkAttachmentFile(kDir + c.file, c.kind);
        EXPECT_FALSE(why) << c.file << ": " << (why ? why->detail : std::string());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // InitGoogleTest removes its own flags from argc and argv before the tests run.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
