#pragma once
// Presents the attachment of the answer row the answers list names (AnswerList::presentedRow()):
// a picture, video or document in the popup that slides down from the top of the main window,
// or a sound played on the shared player. Slides take time and handle events while they run, so
// the row to present may change in the middle of one; the change is noted and, once the slide has
// ended, what is shown is brought to the latest wish: the row entered last is the one presented,
// rows entered and left meanwhile are skipped, and every leave is carried out. At the end of each
// slide in, the rows are compared with the pointer, so a pointer that left during the slide ends
// the presentation at once.

#include <QObject>
#include <QPointer>

#include <cstdint>

class QWidget;

namespace quizrun {

class AnswerList;
class AnswerPopup;
class AnswerRow;
class MediaPlayer;
class SlideAnimator;

class AttachmentHover : public QObject
{
    Q_OBJECT
public:
    // area: the main window, inside which the popup slides.
    AttachmentHover(AnswerList &list, AnswerPopup &popup, MediaPlayer &player, SlideAnimator &animator,
                    QWidget &area, QObject *parent = nullptr);

    // The row whose attachment is shown (or sliding in, or playing) now.
    AnswerRow *row() const;
    // The row's attachment became ready: what it presents is filled again.
    void refresh(AnswerRow *row);
    // The end of a question: the popup goes at once; nothing is presented until the list asks
    // again. The caller stops the player.
    void end();

private:
    void wanted();
    void settle();
    void takeDown();
    void presentRow(AnswerRow *row);
    void fillPopup(AnswerRow *row);

    AnswerList &m_list;
    AnswerPopup &m_popup;
    MediaPlayer &m_player;
    SlideAnimator &m_animator;
    QWidget &m_area;

    QPointer<AnswerRow> m_wanted;
    // What is shown: a row (it may have gone since, with the list's rows) and its kind.
    bool m_showing = false;
    QPointer<AnswerRow> m_shown;
    std::uint8_t m_shownKind = 0;
    // settle() runs (a slide of it is under way).
    bool m_settling = false;
};

} // namespace quizrun
