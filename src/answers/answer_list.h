#pragma once
// The stack of answer rows of one question. The list lays its rows out on a content panel as
// high as its content; the form around it scrolls by moving that panel's top. It keeps the
// answer mode that decides what a click or a drag on a row does, reorders rows on a drop, and
// reads the answer back as a grade and as a journal text.
//
// Keyboard (while the list has the focus): Up/Down move the current row (focus frame) and keep
// it in view; Space clicks the current row; 1-9 click the row shown at that place; in ordering
// Ctrl+Up/Ctrl+Down move the current row one place; Ctrl+Space plays or stops the current row's
// sound; F2 shows the current row's whole text when the row shows it cut. Once the learner has
// moved the current row with the keys (or brought the focus with Tab), the current row acts as
// the hovered one: its popup or AutoPlay sound follows it. The focus the program gives the list
// when a question starts is no hover: the question's own sound keeps playing.
// Other keys go on to the form.
//
// Hover: the list decides which row's attachment is presented (presentedRow()). The last enter
// wins, of the pointer or of the keys; a leave ends only its own row's presentation. Leaves the
// window system did not report (rows moved under a still pointer by a drop or a scroll, the
// pointer gone while a popup slid) are found by recheckPointer(), which compares every row that
// shows the hover look with where the pointer is.

#include "package/grading.h"
#include "package/question.h"
#include "present/embedded_document.h"
#include "present/picture_loader.h"

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <span>
#include <string>
#include <vector>

namespace quizrun {

class AnswerRow;
class MediaPlayer;

class AnswerList : public QWidget
{
    Q_OBJECT
public:
    explicit AnswerList(QWidget *parent = nullptr);
    ~AnswerList() override;

    // The answer mode; keyword input shows no rows. A list nobody sets keeps single choice.
    void setMode(QuestionMode mode);
    QuestionMode mode() const { return m_mode; }

    // Rows ignore hover, clicks, drags and keys; reset by clear().
    void setDisplayOnly(bool on);
    bool isDisplayOnly() const { return m_displayOnly; }

    // Point size of the row texts ("Times New Roman"); 0 keeps the platform's default height.
    void setFontSize(int pointSize);
    int fontSize() const { return m_fontSize; }
    const QFont &rowFont() const { return m_rowFont; }

    // The program's player, for rows with sounds; none in lists that play nothing.
    void setMediaPlayer(MediaPlayer *player) { m_player = player; }
    MediaPlayer *mediaPlayer() const { return m_player; }
    // The attachment of the variant stored at variantIndex is ready (see AnswerRow).
    void setVariantContent(int variantIndex, const std::string &path, std::shared_ptr<const Picture> picture,
                           std::shared_ptr<const EmbeddedDocument> document, const QString &failedText = {});
    // The row whose attachment (popup, or sound played on hover) is to be presented now; none
    // when no row with such an attachment is hovered or has been reached with the keys.
    AnswerRow *presentedRow() const { return m_presented; }
    // Runs the leave handling of every row the pointer is no longer strictly inside.
    void recheckPointer();
    // Where the pointer is, in global coordinates (the cursor's position unless a test says).
    void setPointerSource(std::function<QPoint()> source) { m_pointer = std::move(source); }
    QPoint pointerPosition() const;

    void clear();
    // Appends a row at the next place and stacks the rows again.
    AnswerRow *addAnswer(const Variant &variant);
    // Appends rows for variants[order[0]], variants[order[1]], ... and stacks once. The rows are
    // made while the content panel is hidden and shown together, whatever the form's state.
    void addAnswers(std::span<const Variant> variants, std::span<const std::size_t> order);
    void arrangeRows();

    int count() const { return static_cast<int>(m_rows.size()); }
    AnswerRow *row(int position) const;
    // The row under a global point, or nullptr.
    AnswerRow *rowAt(QPoint globalPos) const;

    void unselectAll();
    bool hasSelection() const;
    // Moves the row at display place `from` to place `to`; the rows between shift one place.
    void moveAnswer(int from, int to);

    Grade grade() const;
    // The journal text of the answer (Windows-1251): " - [text]" per selected row (every row in
    // ordering), lines joined by CR LF.
    std::string answerText() const;
    // The answer as stored indices of the variants (rows may be shown shuffled): single and
    // multiple choice the selected ones in ascending order, ordering every row from top to bottom.
    std::vector<int> chosenVariants() const;

    QWidget *content() const { return m_content; }
    int contentHeight() const;
    void setContentTop(int top);

    // The row with the keyboard focus frame, -1 with no rows.
    int currentRow() const { return m_current; }
    void setCurrentRow(int position);
    // What a click of the left button on the row does, in this list's mode.
    void clickRow(int position);
    // The row's whole text in a window of its own that scrolls ("Текст ответа"), modal; for rows
    // that show their text cut (a double click or F2).
    void showFullText(int position);
    // Closes the window of showFullText() when it is open (the question ended under it).
    void closeFullText();

signals:
    // After a click in single or multiple choice: whether the answer can be confirmed.
    void selectionChanged(bool complete);
    // The order of the rows changed (ordering).
    void orderChanged();
    void contentHeightChanged(int height);
    // Content rows from top to bottom (content coordinates) should be scrolled into view.
    void ensureVisibleRequested(int top, int bottom);
    // presentedRow() changed.
    void presentedRowChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPointer<QDialog> m_fullText; // the open full-text window
    int rowsPerPage() const;
    friend class AnswerRow;
    AnswerRow *appendRow(const Variant &variant, int variantIndex);
    void updateKeyboardHover();
    // The learner moved the current row with a key: from now on the current row presents.
    void keyboardMoved();
    void present(AnswerRow *row, bool byKeyboard);
    void rowEntered(AnswerRow *row);
    void rowLeft(AnswerRow *row);
    void rowClicked(AnswerRow *row);
    void rowDropped(AnswerRow *dragged, QPoint globalPos);
    void updateFocusFrame();
    // Scrolls the current row into view; moved: the keys moved it (it presents from now on).
    void showCurrent(bool moved = true);

    QWidget *m_content;
    std::vector<AnswerRow *> m_rows; // in display order; row(p)->position() == p
    QuestionMode m_mode = QuestionMode::SingleChoice;
    bool m_displayOnly = false;
    int m_fontSize = 0;
    QFont m_rowFont;
    int m_current = -1;
    MediaPlayer *m_player = nullptr;
    AnswerRow *m_presented = nullptr;
    bool m_presentedByKeyboard = false;
    // The row the pointer entered last and has not left.
    AnswerRow *m_pointerRow = nullptr;
    // The learner has moved the current row with the keys since the rows were filled.
    bool m_keyboardHover = false;
    std::function<QPoint()> m_pointer;
    // The row last announced to accessibility as focused.
    AnswerRow *m_announced = nullptr;
};

} // namespace quizrun
