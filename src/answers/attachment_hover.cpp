/*
 * Keeps the presented attachment in step with the row the answers list names. Each
 * presentedRowChanged notes the wished row and calls settle(), which loops: it takes down what is
 * shown once it is gone or no longer wished, then presents the wished row, until the two agree. A
 * slide runs events, so a settle() re-entered during one returns at once, and the outer loop picks
 * up the newest wish when the slide ends. Sound plays on the shared player with no popup; other
 * kinds fill the popup and slide it in over the area.
 */
#include "attachment_hover.h"

#include "answer_list.h"
#include "answer_popup.h"
#include "answer_row.h"
#include "package/question.h"
#include "present/media_geometry.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "present/shown_text.h"
#include "present/slide_animator.h"
#include "row_geometry.h"

#include <QWidget>

namespace quizrun {

AttachmentHover::AttachmentHover(AnswerList &list, AnswerPopup &popup, MediaPlayer &player, SlideAnimator &animator,
                                 QWidget &area, QObject *parent)
    : QObject(parent), m_list(list), m_popup(popup), m_player(player), m_animator(animator), m_area(area)
{
    connect(&m_list, &AnswerList::presentedRowChanged, this, &AttachmentHover::wanted);
}

AnswerRow *AttachmentHover::row() const
{
    // m_shown is a QPointer, so a row deleted with the list's rows reads as null here.
    return m_showing ? m_shown.data() : nullptr;
}

void AttachmentHover::wanted()
{
    m_wanted = m_list.presentedRow();
    settle();
}

void AttachmentHover::settle()
{
    // A slide under way picks the change up when it has ended.
    if (m_settling)
        return;
    m_settling = true;
    while (true) {
        // A shown row that has been destroyed counts as no longer wanted and is taken down as
        // well.
        if (m_showing && (m_shown.isNull() || m_shown != m_wanted)) {
            takeDown();
            // The wish is checked again, because the slide out may have run events that changed
            // m_wanted.
            continue;
        }
        if (!m_showing && m_wanted) {
            presentRow(m_wanted);
            continue;
        }
        break;
    }
    m_settling = false;
}

void AttachmentHover::takeDown()
{
    m_showing = false;
    m_shown = nullptr;
    // Sound and video stop the player; every kind but sound slides the popup out, and only while
    // it is visible.
    const std::uint8_t kind = m_shownKind;
    if (kind == AttachSound || kind == AttachVideo)
        m_player.stop();
    if (kind != AttachSound && m_popup.isVisible())
        m_animator.slidePopupOut(&m_popup, &m_area);
}

void AttachmentHover::presentRow(AnswerRow *row)
{
    m_showing = true;
    m_shown = row;
    m_shownKind = row->attachKind();
    // A sound row without a path plays nothing, yet it still counts as shown, so leaving it takes
    // it down.
    if (m_shownKind == AttachSound) {
        if (!row->attachPath().empty())
            m_player.play(row->attachPath(), nullptr, nullptr);
        return;
    }
    // Only the size is set anew, from the area's width and height less fixed margins; the position
    // is kept.
    m_popup.setWindowBox(QRect(m_popup.x(), m_popup.y(), nearestShare(m_area.width(), 50) - 30,
                               nearestShare(m_area.height(), 30) - 20));
    fillPopup(row);
    m_animator.slidePopupIn(&m_popup, &m_area);
    // A pointer that left the row while the popup slid in ends the presentation now.
    if (m_showing && m_shown == row)
        m_list.recheckPointer();
}

void AttachmentHover::fillPopup(AnswerRow *row)
{
    const std::uint8_t kind = row->attachKind();
    const bool document = kind == AttachDocumentFme || kind == AttachDocumentOle;
    QString failed = row->attachFailure();
    // A picture that has a path but no loaded image and no reported failure shows placeholder text
    // built from its file name.
    if (failed.isEmpty() && kind == AttachPicture && row->attachPicture() == nullptr && !row->attachPath().empty())
        failed = placeholderText(kind, shownText(row->attachFile()));
    m_popup.showAttachment(kind, row->attachPath(), row->attachPicture(), row->attachDocument(),
                           document ? row->attachInfo().Width : -1, document ? row->attachInfo().Height : -1,
                           failed);
}

void AttachmentHover::refresh(AnswerRow *row)
{
    if (!row || !m_showing || m_shown != row)
        return;
    if (m_shownKind == AttachSound) {
        // The sound restarts only when the player is not already playing this row's file, so a
        // repeated refresh does not restart it.
        if (!row->attachPath().empty() && !(m_player.isPlaying() && m_player.currentFile() ==
                                                                         QString::fromStdString(row->attachPath())))
            m_player.play(row->attachPath(), nullptr, nullptr);
        return;
    }
    // The popup stays where it is; only its content is made anew.
    fillPopup(row);
}

void AttachmentHover::end()
{
    // Clearing the wish too means a settle() that is still unwinding from a slide breaks out
    // instead of presenting the old row again.
    m_wanted = nullptr;
    m_showing = false;
    m_shown = nullptr;
    m_shownKind = 0;
    if (m_popup.isVisible())
        m_popup.hide();
}

} // namespace quizrun
