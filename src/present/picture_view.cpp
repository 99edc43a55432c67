#include "present/picture_view.h"

#include "present/dib_image.h"

#include <QPainter>

namespace quizrun {

PictureView::PictureView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void PictureView::setPicture(std::shared_ptr<const Picture> picture)
{
    m_picture = std::move(picture);
    m_scaled = QImage();
    update();
}

QSize PictureView::naturalSize() const
{
    return m_picture ? m_picture->natural : QSize();
}

void PictureView::paintEvent(QPaintEvent *)
{
    if (!m_picture || width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    if (m_scaled.size() != pixels) {
        // A metafile comes drawn by the loader (on its thread) and is scaled like a raster; only
        // one loaded without a shown size is drawn here, once per size.
        if (m_picture->image.isNull() && m_picture->vector) {
            m_scaled = m_picture->vector->toImage(Metafile::imageSizeFor(pixels));
            if (m_scaled.size() != pixels && !m_scaled.isNull())
                m_scaled = m_scaled.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else if (!m_picture->image.isNull()) {
            m_scaled = scaledForDrawing(m_picture->image, pixels);
        }
        m_scaled.setDevicePixelRatio(ratio);
    }
    p.drawImage(QPointF(0, 0), m_scaled);
}

} // namespace quizrun
