#pragma once
// The container of an embedded document: draws the object's cached presentation stretched to
// the widget's rectangle, or, when the object has none, a placeholder naming the object's
// class. Takes no input (the object is never activated). A file that cannot be read leaves the
// view empty (loadFromFile returns the error; the caller decides whether to show a placeholder).
// A presentation that cannot be decoded is shown as the placeholder.

#include "present/embedded_document.h"
#include "present/picture_loader.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace quizrun {

// The document's presentation decoded (a DIB as an image, a metafile parsed and drawn into an
// image at its natural size, at most 4 Mpixels); null when it has none or it cannot be decoded.
// Safe on any thread: the run decodes it on its worker.
std::shared_ptr<const Picture> presentationPicture(const EmbeddedDocument &document);

class EmbeddedDocumentView : public QWidget
{
    Q_OBJECT
public:
    explicit EmbeddedDocumentView(QWidget *parent = nullptr);
    ~EmbeddedDocumentView() override;

    // Replaces the object by the one in the file; on failure the view is empty.
    Status loadFromFile(const std::string &path);
    // Replaces the object by one already read, decoding its presentation here.
    void setDocument(const EmbeddedDocument &document);
    // The same with the presentation already decoded (for example on a worker thread).
    void setDocument(const EmbeddedDocument &document, std::shared_ptr<const Picture> presentation);
    void clear();

    bool isEmpty() const { return !m_loaded; }
    bool hasPresentation() const { return m_presentation != nullptr; }
    QString className() const { return m_className; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &scaledImage(QSize deviceSize, qreal ratio);

    bool m_loaded = false;
    QString m_className;
    std::shared_ptr<const Picture> m_presentation;
    QImage m_scaled; // the presentation at the last painted size, so a repaint only blits
};

} // namespace quizrun
