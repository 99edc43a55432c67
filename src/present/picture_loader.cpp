#include "present/picture_loader.h"

#include <QImageReader>
#include <QPainter>

namespace quizrun {

PictureFormat pictureFormatOf(std::string_view) { return PictureFormat::Unknown; }

void Picture::draw(QPainter &painter, const QRectF &target) const
{
    if (vector)
        vector->render(painter, target);
    else if (!image.isNull())
        painter.drawImage(target, image);
}

Result<Picture> loadPicture(const std::string &, const ShownSizeFor &)
{
    return makeError(MediaError::Unsupported, "pictures are not read yet");
}

Result<Picture> loadPictureBytes(std::span<const std::byte>, PictureFormat, const ShownSizeFor &)
{
    return makeError(MediaError::Unsupported, "pictures are not read yet");
}

} // namespace quizrun
