/*
 * Builds the message shown in place of an attachment that could not be presented, and draws it as
 * a light grey box with a dashed grey border and the message centred and wrapped inside.
 */
#include "present/media_placeholder.h"

#include "present/shown_text.h"
#include "present/present_texts.h"

#include <QPainter>

namespace quizrun {

QString placeholderText(std::uint8_t attachKind, const QString &fileName)
{
    // Kinds 4 and 5 share the document text; any kind outside 1 to 5 gets the general attachment
    // text, with the file name filled in.
    switch (attachKind) {
    case 1:
        return uiText(texts::media::kPictureFailed).arg(fileName);
    case 2:
        return uiText(texts::media::kSoundFailed).arg(fileName);
    case 3:
        return uiText(texts::media::kVideoFailed).arg(fileName);
    case 4:
    case 5:
        return uiText(texts::media::kDocumentFailed).arg(fileName);
    default:
        return uiText(texts::media::kAttachmentFailed).arg(fileName);
    }
}

MediaPlaceholder::MediaPlaceholder(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("PLACEHOLDER"));
    setFocusPolicy(Qt::NoFocus);
}

void MediaPlaceholder::setText(const QString &text)
{
    m_text = text;
    update();
}

void MediaPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Shrunk by one pixel because a one-pixel pen at the full rect would draw the right and bottom
    // edges just outside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(240, 240, 240));
    p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DashLine));
    p.drawRect(r);
    p.setPen(Qt::black);
    p.drawText(r.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

} // namespace quizrun
