#pragma once
// A decoded picture drawn stretched to the widget's rectangle. Its image (a raster, or a
// metafile drawn by the loader) is scaled once per size (enlarged without smoothing, reduced
// smoothly) and the scaled copy is kept, so repainting a large picture stays cheap. Takes no
// input: the widgets around it see the mouse.

#include "present/picture_loader.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace quizrun {

class PictureView : public QWidget
{
    Q_OBJECT
public:
    explicit PictureView(QWidget *parent = nullptr);

    void setPicture(std::shared_ptr<const Picture> picture);
    const Picture *picture() const { return m_picture.get(); }
    // The picture's own size; empty when there is none.
    QSize naturalSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<const Picture> m_picture;
    QImage m_scaled; // the picture at the widget's size and device pixel ratio
};

} // namespace quizrun
