#include "present/media_placeholder.h"

#include <QPainter>

namespace quizrun {

QString placeholderText(std::uint8_t attachKind, const QString &fileName)
{
    switch (attachKind) {
    case 1:
        return QStringLiteral("Не удается показать рисунок %1").arg(fileName);
    case 2:
        return QStringLiteral("Не удается проиграть звук %1").arg(fileName);
    case 3:
        return QStringLiteral("Не удается показать видео %1").arg(fileName);
    case 4:
    case 5:
        return QStringLiteral("Не удается показать документ %1").arg(fileName);
    default:
        return QStringLiteral("Не удается показать вложение %1").arg(fileName);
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
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(240, 240, 240));
    p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DashLine));
    p.drawRect(r);
    p.setPen(Qt::black);
    p.drawText(r.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

} // namespace quizrun
