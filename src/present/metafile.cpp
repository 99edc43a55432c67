#include "present/metafile.h"

#include <QImage>
#include <QPainter>

namespace quizrun {

struct Metafile::Data
{
};

Metafile::Metafile() = default;
Metafile::~Metafile() = default;
Metafile::Metafile(Metafile &&) noexcept = default;
Metafile &Metafile::operator=(Metafile &&) noexcept = default;
Metafile::Metafile(const Metafile &) = default;
Metafile &Metafile::operator=(const Metafile &) = default;

Result<Metafile> Metafile::fromWmf(std::span<const std::byte>)
{
    return makeError(MediaError::Unsupported, "metafiles are not drawn yet");
}
Result<Metafile> Metafile::fromEmf(std::span<const std::byte>)
{
    return makeError(MediaError::Unsupported, "metafiles are not drawn yet");
}
Result<Metafile> Metafile::fromBytes(std::span<const std::byte>)
{
    return makeError(MediaError::Unsupported, "metafiles are not drawn yet");
}
QSize Metafile::naturalSize() const { return {}; }
void Metafile::render(QPainter &, const QRectF &) const {}
QImage Metafile::toImage(QSize size) const
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace quizrun
