/*
 * A sub-window widget that draws its own raised border and gradient caption, and hosts a client
 * widget above an optional status bar with a size grip. Dragging the caption moves it inside its
 * parent, and double-clicking the caption switches between its own box and the parent's full
 * rectangle. Resizes are undone when resizing is not allowed. Geometry changes made by the
 * window's own methods set m_placing so that event() lets them through. Close requests are always
 * ignored.
 */
#include "present/captioned_window.h"

#include "present/look.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>

#include <algorithm>

namespace quizrun {

CaptionedWindow::CaptionedWindow(const QString &title, QWidget *parent)
    : QWidget(parent, Qt::SubWindow), m_title(title), m_client(new QWidget(this)), m_status(new QWidget(this)),
      m_statusText(new QLabel(m_status)), m_grip(new QSizeGrip(m_status))
{
    setWindowTitle(title);
    // A sub-window's title is not its accessible name by itself.
    setAccessibleName(title);
    setPalette(ownPalette());
    setAutoFillBackground(true);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->setAutoFillBackground(true);
    m_status->setObjectName(QStringLiteral("stbMain"));
    m_status->setAutoFillBackground(true);
    m_statusText->move(4, 2);
    // The status bar starts hidden, so frameHeight and the layout leave it out until
    // setStatusBarVisible(true).
    m_status->hide();
    layoutChrome();
}

int CaptionedWindow::frameHeight() const
{
    // isVisibleTo(this) counts the status bar as shown once it is switched on, even before the
    // window itself is shown.
    return 2 * kBorder + kCaption + (m_status->isVisibleTo(this) ? kStatusBar : 0);
}

void CaptionedWindow::setStatusText(const QString &text)
{
    m_statusText->setText(text);
    m_statusText->adjustSize();
}

void CaptionedWindow::setStatusBarVisible(bool on)
{
    m_status->setVisible(on);
    layoutChrome();
}

bool CaptionedWindow::isStatusBarVisible() const
{
    return m_status->isVisibleTo(this);
}

void CaptionedWindow::setAllowResize(bool allow)
{
    m_allowResize = allow;
    layoutChrome();
}

void CaptionedWindow::setWindowBox(const QRect &box)
{
    // m_placing lets this set geometry through event() even when resizing is not allowed.
    m_placing = true;
    setGeometry(box);
    m_placing = false;
    // A new box ends any maximized state, so a later double-click maximizes from this box instead
    // of restoring an older one.
    m_restore = QRect();
}

void CaptionedWindow::resizeClient(QSize client)
{
    m_placing = true;
    resize(client.width() + frameWidth(), client.height() + frameHeight());
    m_placing = false;
}

QRect CaptionedWindow::captionRect() const
{
    return QRect(kBorder, kBorder, width() - 2 * kBorder, kCaption);
}

void CaptionedWindow::layoutChrome()
{
    const int statusHeight = m_status->isVisibleTo(this) ? kStatusBar : 0;
    // Clamped at zero so a window smaller than its chrome gives the client an empty area, not a
    // negative height.
    const int clientHeight = std::max(0, height() - 2 * kBorder - kCaption - statusHeight);
    m_client->setGeometry(kBorder, kBorder + kCaption, std::max(0, width() - 2 * kBorder), clientHeight);
    m_status->setGeometry(kBorder, height() - kBorder - statusHeight, std::max(0, width() - 2 * kBorder),
                          statusHeight);
    // The grip sits in the status bar's bottom-right 16 by 16 corner.
    m_grip->setGeometry(m_status->width() - 16, m_status->height() - 16, 16, 16);
    m_grip->setVisible(m_allowResize);
}

bool CaptionedWindow::event(QEvent *e)
{
    // A size change the window does not allow is undone at once (the user's grip or another caller).
    if (e->type() == QEvent::Resize && !m_allowResize && !m_placing) {
        auto *r = static_cast<QResizeEvent *>(e);
        // The first resize has an invalid old size and passes through, so a fixed window still
        // gets its initial size.
        if (r->oldSize().isValid() && r->oldSize() != r->size()) {
            const QSize old = r->oldSize();
            // Guarded so that resizing back to the old size is not itself refused and undone
            // again.
            m_placing = true;
            resize(old);
            m_placing = false;
            // Consuming the event keeps resizeEvent and layoutChrome from running for the refused
            // size.
            return true;
        }
    }
    return QWidget::event(e);
}

void CaptionedWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open whatever asks to close it.
    event->ignore();
}

void CaptionedWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
}

void CaptionedWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    // Raised border: light outside top-left, dark bottom-right.
    p.fillRect(r, look::buttonFace);
    p.setPen(QColor(227, 227, 227));
    p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    p.setPen(Qt::white);
    p.drawLine(r.left() + 1, r.top() + 1, r.right() - 2, r.top() + 1);
    p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 2);
    p.setPen(QColor(105, 105, 105));
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.setPen(QColor(160, 160, 160));
    p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    // The caption: navy fading to a lighter blue, the title in bold white.
    const QRect c = captionRect();
    QLinearGradient g(c.topLeft(), c.topRight());
    g.setColorAt(0, look::navy);
    g.setColorAt(1, QColor(16, 132, 208));
    p.fillRect(c, g);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(c.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

void CaptionedWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && captionRect().contains(event->position().toPoint())) {
        m_dragging = true;
        // The press point is kept in window coordinates so the window follows the cursor without
        // jumping.
        m_dragOffset = event->position().toPoint();
        raise();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CaptionedWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && parentWidget()) {
        // The cursor's position in the parent, minus the grab offset, gives the new top-left
        // before clamping.
        move(keptInside(parentWidget()->mapFromGlobal(event->globalPosition().toPoint()) - m_dragOffset,
                        parentWidget()->size()));
        return;
    }
    QWidget::mouseMoveEvent(event);
}

QPoint CaptionedWindow::keptInside(QPoint topLeft, QSize area) const
{
    // A window that fits stays whole inside the area; one larger than the area keeps its
    // caption's start (the title) at the area's left or top edge.
    const auto clampSide = [](int pos, int size, int room) { return size <= room ? std::clamp(pos, 0, room - size) : 0; };
    return QPoint(clampSide(topLeft.x(), width(), area.width()), clampSide(topLeft.y(), height(), area.height()));
}

void CaptionedWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing any button ends a drag.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CaptionedWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (captionRect().contains(event->position().toPoint()))
        toggleMaximized();
}

void CaptionedWindow::toggleMaximized()
{
    // A window that may not be resized cannot be maximized either.
    if (!parentWidget() || !m_allowResize)
        return;
    // A null m_restore means the window is not maximized. The current box is saved so the next
    // toggle can return to it.
    if (m_restore.isNull()) {
        m_restore = geometry();
        setGeometry(parentWidget()->rect());
    } else {
        setGeometry(m_restore);
        m_restore = QRect();
    }
    raise();
}

} // namespace quizrun
