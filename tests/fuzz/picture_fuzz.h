#pragma once
// The body shared by the picture fuzz targets: one input through loadPictureBytes with a shown
// size, and a metafile drawn into a small image so that its replay runs too.
//
// Budget per input (run.sh): 5 s and 512 MiB. The loader's own limits keep within it: files up
// to kMaxPictureFileBytes; JPEG within jpeg_decoder.h's limits (2 s, 128 MiB of decoder memory);
// BMP read by bmp_reader.h within 2 s, an output of kMaxPicturePixels and one row of sums (run-
// length ones by Qt within kMaxPictureAllocationMiB); metafiles within
// metafile_limits (1 Mi records, 1 Mi points in a record and 4 Mi in all, 4096 live objects,
// 32 Mi bitmap pixels, 64 MiB; a drawing within 2 s and its work budget).
#include "present/picture_loader.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

// Fontconfig keeps the patterns it matched for a family name until the process ends; LeakSanitizer
// reports them as leaks of every input that names a new font. They are not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace picture_fuzz {

inline void ensureApplication()
{
    static QGuiApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "picture_fuzzer";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

inline int run(const std::uint8_t *data, std::size_t size, quizrun::PictureFormat format)
{
    ensureApplication();
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
    // A rough first picture (a progressive JPEG's DC scans) comes at the shown size, with the
    // picture's own size.
    QSize roughNatural;
    auto firstPass = [&roughNatural](quizrun::Picture rough) {
        if (rough.image.isNull() || rough.natural.isEmpty() || rough.image.width() > rough.natural.width() ||
            rough.image.height() > rough.natural.height())
            std::abort();
        roughNatural = rough.natural;
    };
    auto picture = quizrun::loadPictureBytes(
        bytes, format, [](QSize natural) { return natural.scaled(64, 48, Qt::KeepAspectRatio); }, nullptr, firstPass);
    if (picture && !roughNatural.isEmpty() && roughNatural != picture->natural)
        std::abort();
    // A small raster picture is read at its own size too (the readers' unscaled paths).
    if (picture && !picture->vector && std::uint64_t(picture->natural.width()) * picture->natural.height() <= 1u << 20) {
        auto whole = quizrun::loadPictureBytes(bytes, format);
        // (a progressive file read scaled leaves its AC scans unread: read whole, they may be damaged)
        if (whole && (whole->image.size() != whole->natural || whole->natural != picture->natural))
            std::abort();
    }
    if (!picture) {
        if (picture.error().detail.empty())
            std::abort(); // every refusal carries a detail for the log
        return 0;
    }
    if (picture->natural.isEmpty())
        std::abort(); // a picture that loaded has a size
    if (picture->vector) {
        const QImage image = picture->vector->toImage(QSize(64, 48));
        if (image.size() != QSize(64, 48))
            std::abort();
    } else if (picture->image.isNull() || picture->image.width() > picture->natural.width() ||
               picture->image.height() > picture->natural.height()) {
        std::abort(); // decoded at the shown size, never larger than the picture
    }
    return 0;
}

} // namespace picture_fuzz
