#pragma once
// A window drawn inside the main window: a 3-pixel raised border, a caption bar in the classic
// active-caption colours with the window's title, and an optional status bar with a size grip.
// The caption can be dragged to move the window within its parent (never so far that the
// caption or anything of the window leaves the parent) and double-clicked to maximise it there
// and back. Closing is not offered. The content goes into clientArea().

#include <QWidget>

class QLabel;
class QSizeGrip;

namespace quizrun {

class CaptionedWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBorder = 3;
    static constexpr int kCaption = 18;
    static constexpr int kStatusBar = 19;

    CaptionedWindow(const QString &title, QWidget *parent);

    // The area inside the border, below the caption and above the status bar.
    QWidget *clientArea() const { return m_client; }
    // Window height less client height, with the status bar as it is now.
    int frameHeight() const;
    int frameWidth() const { return 2 * kBorder; }

    void setStatusText(const QString &text);
    void setStatusBarVisible(bool on);
    bool isStatusBarVisible() const;

    // When false every change of size is refused (moving stays possible).
    void setAllowResize(bool allow);
    // Sets the size even while resizing is refused (the program places the window).
    void setWindowBox(const QRect &box);
    // The client area's size for the window's size.
    void resizeClient(QSize client);
    // Fills the parent, or goes back to the size it had (a double click on the caption); only
    // while resizing is allowed.
    void toggleMaximized();
    // Where a drag may put the window's top left when asked for topLeft, inside an area of the
    // parent's size.
    QPoint keptInside(QPoint topLeft, QSize area) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    // The window cannot be closed (it is hidden by the program).
    void closeEvent(QCloseEvent *event) override;

private:
    void layoutChrome();
    QRect captionRect() const;

    QString m_title;
    QWidget *m_client;
    QWidget *m_status;
    QLabel *m_statusText;
    QSizeGrip *m_grip;
    bool m_allowResize = true;
    bool m_placing = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    QRect m_restore; // the geometry before maximising; null when not maximised
};

} // namespace quizrun
