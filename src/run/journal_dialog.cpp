/*
 * Shows a journal string in a read-only text view with one close button. The string is converted
 * from Windows-1251, and its CR LF pairs become line breaks. The dialog places both widgets by
 * hand on every resize and centres itself on its screen when shown. It keeps the keyboard focus on
 * the button, while an event filter on the button turns page, arrow, Home and End presses into
 * scrolling of the text. Other keys reach the button and the dialog as usual.
 */
#include "journal_dialog.h"
#include "present/shown_text.h"

#include "package/cp1251.h"
#include "present/icons.h"
#include "run_texts.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QScreen>

namespace quizrun {

namespace {

// Designed client size and places.
constexpr int kDesignWidth = 363;
constexpr int kDesignHeight = 295;
constexpr int kMemoMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonBottom = 7; // 295 - (263 + 25)
constexpr int kButtonLeft = 144;

} // namespace

QString journalText(const std::string &journal)
{
    // QString::fromStdString reads UTF-8, so the Windows-1251 bytes are converted before the
    // string is built.
    QString text = QString::fromStdString(cp1251ToUtf8(journal));
    // Only CR LF pairs are replaced; a lone CR or LF is left as it is.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

JournalDialog::JournalDialog(const std::string &journal, QWidget *parent)
    : QDialog(parent), m_memo(new QPlainTextEdit(this)),
      m_close(new QPushButton(uiText(texts::journalWindow::kClose), this))
{
    setWindowTitle(uiText(texts::journalWindow::kTitle));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(kDesignWidth, kDesignHeight);
    // The smallest width is the button plus both text margins (75 + 2 * 8 = 91), so the button
    // always fits; the smallest height is 120.
    setMinimumSize(kButtonWidth + 2 * kMemoMargin, 120);

    m_memo->setReadOnly(true);
    m_memo->setAccessibleName(uiText(texts::journalWindow::kText));
    m_memo->setAccessibleDescription(uiText(texts::journalWindow::kTextDescription));
    m_close->setAccessibleDescription(uiText(texts::journalWindow::kCloseDescription));
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setBackgroundRole(QPalette::Window);
    m_memo->viewport()->setBackgroundRole(QPalette::Window);
    m_memo->setPlainText(journalText(journal));

    m_close->setIcon(closeIcon());
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // The focus stays on "Закрыть" (Enter and Escape close); the scrolling keys move the text.
    m_close->installEventFilter(this);
}

bool JournalDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses aimed at the close button are handled here; returning true consumes them,
    // so the button never sees the scrolling keys.
    if (watched == m_close && event->type() == QEvent::KeyPress) {
        QScrollBar *bar = m_memo->verticalScrollBar();
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
        case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
        case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
        case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
        case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); return true;
        case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString JournalDialog::text() const
{
    return m_memo->toPlainText();
}

void JournalDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The text fills the width less both margins and stops above the button. At the designed 363 x
    // 295 it is 347 wide and 295 - 8 - 25 - 14 = 248 high, so it ends at 256, seven pixels above
    // the button's top at 263.
    m_memo->setGeometry(kMemoMargin, kMemoMargin, w - 2 * kMemoMargin, h - kMemoMargin - kButtonHeight - 2 * kButtonBottom);
    // The button keeps its relative place across the width.
    const int left = (kButtonLeft + kButtonWidth / 2) * w / kDesignWidth - kButtonWidth / 2;
    // The button's centre stays at the same fraction of the width. At 363 wide, left is 181 * 363
    // / 363 - 37 = 144; at 726 wide it is 181 * 726 / 363 - 37 = 325. Its bottom stays 7 pixels
    // above the dialog's bottom edge.
    m_close->setGeometry(left, h - kButtonBottom - kButtonHeight, kButtonWidth, kButtonHeight);
}

void JournalDialog::showEvent(QShowEvent *event)
{
    // The screen can be null before the window is placed; then the dialog keeps the position it
    // has. The available geometry leaves out panels, so the centring is within the usable area.
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    QDialog::showEvent(event);
    // The focus is set after the base show, so keys go to the button, and through the filter to
    // the text, from the start.
    m_close->setFocus(Qt::OtherFocusReason);
}

} // namespace quizrun
