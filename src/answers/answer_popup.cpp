/*
 * Fills and lays out the popup that shows an answer's attachment. showAttachment deletes the
 * previous panel with its content, builds a fresh sunken panel inset 10 pixels in the client area,
 * and puts into it a placeholder, a picture view or a document view, or has the shared MediaPlayer
 * play a video in it. layoutContent then sizes the content by its kind. The filter installed in
 * the constructor catches client-area resizes and keeps the panel and its content fitted. m_kind,
 * m_natural, m_dw and m_dh are what a fill leaves for these later layouts.
 */
#include "answer_popup.h"
#include "present/shown_text.h"

#include "package/question.h"
#include "present/embedded_document_view.h"
#include "present/media_geometry.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "present/picture_view.h"
#include "answers_texts.h"

#include <QEvent>
#include <QFrame>

namespace quizrun {

AnswerPopup::AnswerPopup(MediaPlayer &player, QWidget *parent)
    : CaptionedWindow(uiText(texts::answerPopup::kTitle), parent), m_player(player)
{
    setObjectName(QStringLiteral("fAnswersPopup"));
    setAllowResize(false);
    resize(223, 179);
    // With this filter, eventFilter refits the panel whenever the client area changes size.
    clientArea()->installEventFilter(this);
    // The popup starts hidden, and showAttachment only fills it without showing the window.
    hide();
}

void AnswerPopup::showAttachment(std::uint8_t kind, const std::string &path, std::shared_ptr<const Picture> picture,
                                 std::shared_ptr<const EmbeddedDocument> document, int dw, int dh,
                                 const QString &failedText)
{
    // Deleting the panel also deletes its child content under Qt's parent ownership, so m_content
    // is cleared next rather than left pointing at a deleted widget.
    delete m_panel;
    m_content = nullptr;
    m_kind = kind;
    m_dw = dw;
    m_dh = dh;
    // Reset so that a later fill without a picture is not laid out with the previous picture's
    // size.
    m_natural = QSize();
    m_panel = new QFrame(clientArea());
    m_panel->setObjectName(QStringLiteral("POPUPPANEL"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel->setLineWidth(2);
    m_panel->setAutoFillBackground(true);
    m_panel->setGeometry(clientArea()->rect().adjusted(10, 10, -10, -10));
    m_panel->show();

    if (!failedText.isEmpty()) {
        // A failure text overrides the requested kind: as AttachNone, layoutContent gives the
        // placeholder the whole panel inside its frame.
        m_kind = AttachNone;
        auto *placeholder = new MediaPlaceholder(failedText, m_panel);
        m_content = placeholder;
    } else if (kind == AttachPicture && picture && !picture->isNull()) {
        auto *view = new PictureView(m_panel);
        view->setAccessibleName(uiText(texts::answerPopup::kPicture));
        m_natural = picture->natural;
        view->setPicture(std::move(picture));
        m_content = view;
    } else if (kind == AttachVideo) {
        // The video is fitted into the panel; the rest of the panel keeps its own colour.
        m_player.play(path, nullptr, nullptr, m_panel, 2);
    } else if ((kind == AttachDocumentFme || kind == AttachDocumentOle) && document) {
        auto *view = new EmbeddedDocumentView(m_panel);
        view->setObjectName(QStringLiteral("OLECONTAIN"));
        view->setAccessibleName(uiText(texts::answerPopup::kDocument));
        view->setDocument(*document, std::move(picture));
        m_content = view;
    }
    if (m_content)
        m_content->show();
    layoutContent();
}

bool AnswerPopup::eventFilter(QObject *watched, QEvent *event)
{
    // m_panel is null before the first fill, so resizes until then are only passed on.
    if (watched == clientArea() && event->type() == QEvent::Resize && m_panel) {
        m_panel->setGeometry(clientArea()->rect().adjusted(10, 10, -10, -10));
        layoutContent();
    }
    return CaptionedWindow::eventFilter(watched, event);
}

void AnswerPopup::layoutContent()
{
    // A video leaves m_content null, so there is nothing to place here; the player draws into the
    // panel itself.
    if (!m_panel || !m_content)
        return;
    const int pw = m_panel->width();
    const int ph = m_panel->height();
    if (m_kind == AttachPicture) {
        // When popupPictureBox yields no box, the picture is hidden instead of being placed.
        if (const auto box = popupPictureBox(pw, ph, m_natural.width(), m_natural.height())) {
            m_content->setGeometry(box->box.left, box->box.top, box->box.width, box->box.height);
            m_content->show();
        } else {
            m_content->hide();
        }
    } else if (m_kind == AttachDocumentFme || m_kind == AttachDocumentOle) {
        // The document box is derived by popupDocumentBox from the panel size and the designed
        // size m_dw x m_dh.
        const Box b = popupDocumentBox(pw, ph, m_dw, m_dh);
        m_content->setGeometry(b.left, b.top, b.width, b.height);
    } else {
        // Placeholders fill the panel inside its 2-pixel sunken frame.
        m_content->setGeometry(m_panel->rect().adjusted(2, 2, -2, -2));
    }
}

} // namespace quizrun
