/*
 * Turns an embedded document's presentation data into a Picture and shows it in a widget that
 * takes no input. A DIB is decoded as is, while a WMF or EMF is read and drawn once into an image
 * of bounded size within a time budget. The view keeps the document's shown class name and the
 * picture, and paints the picture scaled to its device pixels, caching that scaled image until the
 * size, ratio or document changes. Without a usable picture it paints a grey frame naming the
 * document.
 */
#include "present/embedded_document_view.h"

#include "present/dib_image.h"
#include "present/shown_text.h"
#include "present/present_texts.h"

#include <QElapsedTimer>
#include <QPainter>

namespace quizrun {

namespace {
// A metafile presentation is drawn into at most this many pixels, proportions kept.
constexpr double kMaxPresentationPixels = 4.0 * 1024 * 1024;
} // namespace

std::shared_ptr<const Picture> presentationPicture(const EmbeddedDocument &document)
{
    // The picture is allocated before the switch; the None case and every decoding failure return
    // null instead.
    auto picture = std::make_shared<Picture>();
    switch (document.kind) {
    case EmbeddedDocument::Presentation::None:
        return nullptr;
    case EmbeddedDocument::Presentation::Dib: {
        auto image = decodeDib(document.data);
        if (!image)
            return nullptr;
        picture->image = std::move(*image);
        picture->natural = picture->image.size();
        break;
    }
    case EmbeddedDocument::Presentation::Wmf:
    case EmbeddedDocument::Presentation::Emf: {
        QElapsedTimer clock;
        clock.start();
        auto metafile = document.kind == EmbeddedDocument::Presentation::Wmf ? Metafile::fromWmf(document.data)
                                                                              : Metafile::fromEmf(document.data);
        if (!metafile)
            return nullptr;
        picture->natural = metafile->naturalSize();
        // Drawn once here (the run calls this on its worker), so a paint only scales an image.
        QSize size = picture->natural;
        // The size is capped only by area. For example, 4096×2048 is 8,388,608 pixels, above the
        // 4,194,304 limit, so it becomes 2048×1024; expandedTo keeps each side at least 1 when a
        // very thin picture rounds a side to zero.
        if (static_cast<double>(size.width()) * size.height() > kMaxPresentationPixels)
            size = size.scaled(2048, 2048, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        RenderBudget budget; // reading and drawing together keep within the time budget
        // The time already spent reading the metafile is taken from the budget, clamped so it
        // never goes negative.
        budget.milliseconds = std::max<qint64>(0, budget.milliseconds - clock.elapsed());
        picture->image = metafile->toImage(size, budget);
        // The metafile is kept beside its image so that scaledImage can draw from it whenever the
        // image is null.
        picture->vector = std::move(*metafile);
        break;
    }
    }
    return picture;
}

EmbeddedDocumentView::EmbeddedDocumentView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OLECONTAIN"));
    // Disabled and without focus, the view takes no mouse or keyboard input.
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
}

EmbeddedDocumentView::~EmbeddedDocumentView() = default;

Status EmbeddedDocumentView::loadFromFile(const std::string &path)
{
    auto doc = readEmbeddedDocumentFile(path);
    // On failure the previous document is cleared, so it is not left showing beside the returned
    // error.
    if (!doc) {
        clear();
        return doc.error();
    }
    setDocument(*doc);
    return Ok{};
}

void EmbeddedDocumentView::setDocument(const EmbeddedDocument &document)
{
    setDocument(document, presentationPicture(document));
}

void EmbeddedDocumentView::setDocument(const EmbeddedDocument &document, std::shared_ptr<const Picture> presentation)
{
    // Loaded stays true even with a null presentation; paintEvent then draws the named frame.
    m_loaded = true;
    m_className = shownText(document.className);
    m_presentation = std::move(presentation);
    // Dropping the cached image makes the next paint rebuild it for the new presentation.
    m_scaled = QImage();
    update();
}

void EmbeddedDocumentView::clear()
{
    m_loaded = false;
    m_className.clear();
    m_presentation.reset();
    m_scaled = QImage();
    update();
}

// Only called from paintEvent after m_presentation was checked, so it is never null here. The
// cache is keyed on device size and pixel ratio together.
const QImage &EmbeddedDocumentView::scaledImage(QSize deviceSize, qreal ratio)
{
    if (m_scaled.size() != deviceSize || m_scaled.devicePixelRatio() != ratio) {
        if (m_presentation->image.isNull() && m_presentation->vector) {
            // A presentation handed over without its image is drawn once per size, not per paint.
            m_scaled = m_presentation->vector->toImage(Metafile::imageSizeFor(deviceSize));
            // A metafile image whose size differs from the device size is rescaled to fit; a null
            // one is kept.
            if (m_scaled.size() != deviceSize && !m_scaled.isNull())
                m_scaled = scaledForDrawing(m_scaled, deviceSize);
        } else {
            m_scaled = scaledForDrawing(m_presentation->image, deviceSize);
        }
        // Setting the ratio makes the image cover the widget in logical pixels; a 200×100 widget
        // at ratio 1.5 gets a 300×150 image.
        m_scaled.setDevicePixelRatio(ratio);
    }
    return m_scaled;
}

void EmbeddedDocumentView::paintEvent(QPaintEvent *)
{
    // An unloaded or zero-sized view paints nothing at all, not even the white fill.
    if (!m_loaded || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, Qt::white);
    if (m_presentation && (!m_presentation->image.isNull() || m_presentation->vector)) {
        const qreal ratio = devicePixelRatioF();
        const QSize deviceSize(qRound(area.width() * ratio), qRound(area.height() * ratio));
        painter.drawImage(QPointF(0, 0), scaledImage(deviceSize, ratio));
        return;
    }
    // Shrinking by one pixel keeps the right and bottom edges of the 1-pixel outline inside the
    // widget.
    const QRect frame = area.adjusted(0, 0, -1, -1);
    painter.setPen(QColor(192, 192, 192));
    painter.drawRect(frame);
    const QString text = m_className.isEmpty() ? uiText(texts::attachmentViewer::kEmbeddedDocument)
                                               : uiText(texts::attachmentViewer::kEmbeddedDocumentOf).arg(m_className);
    painter.setPen(QColor(64, 64, 64));
    painter.drawText(frame.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
}

} // namespace quizrun
