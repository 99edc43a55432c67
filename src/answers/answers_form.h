#pragma once
// The window in which the learner answers the current question: the variants as rows of an
// answers list (single choice, multiple choice, ordering) or a field for typed keywords, with
// the mode's instruction and OK at the bottom. The form does not judge: it gives the grade and
// the journal text of the answer as the learner left it.
//
// The form is a captioned window inside the main window, titled with the form's caption; its
// controls lie in the client area below the caption. Keyboard: Ctrl+Enter acts as OK in every
// mode while OK is enabled; the list or the typed answer field has the focus once the form is
// shown (focusAnswerInput()).

#include "package/grading.h"
#include "package/question.h"
#include "present/captioned_window.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Ui {
class AnswersForm;
}

class QLabel;

namespace quizrun {

class AnswerList;

// The line of keys shown under the instruction band for a mode.
QString keyHintOf(QuestionMode mode);

class AnswersForm : public CaptionedWindow
{
    Q_OBJECT
public:
    explicit AnswersForm(QWidget *parent = nullptr);
    ~AnswersForm() override;

    // The point size of the rows and of the typed answer (the test's answer font size).
    void setAnswerFontSize(int pointSize);

    // Fills the form for one question: `storedMode` is the question's answer mode byte. With
    // shuffle on, the rows are shown in a uniformly random order. A mode byte above 3 leaves
    // the mode, instruction and OK as they were and grades 0. Re-arms answered().
    void showAnswers(std::span<const Variant> variants, std::uint8_t storedMode, bool shuffle);

    // The engine of the shuffle (the program's one generator, seeded at start-up); tests seed it.
    void setRandomEngine(std::mt19937 *engine) { m_engine = engine; }

    std::optional<QuestionMode> mode() const { return m_mode; }
    Grade grade() const;
    // The answer as the journal records it (Windows-1251): the list's text, or the typed
    // answer in square brackets with its line breaks as CR LF.
    std::string answerText() const;
    // The answer for the run's record: stored variant indices (see AnswerList::chosenVariants()),
    // and the typed text in keyword input (empty otherwise).
    std::vector<int> chosenVariants() const;
    QString typedAnswer() const;

    // The height of the scrollable part: 100 for the typed answer, else the rows' content.
    int contentHeight() const;
    // The height of the band with the instruction and OK.
    int controlHeight() const;
    // The window's height for a client area of contentHeight() + controlHeight(), within
    // `available` (the room for the whole window, caption and border included).
    int fittedHeight(int available) const;
    // Gives the keyboard focus to the rows or to the typed answer field.
    void focusAnswerInput();
    // Stops answered() from firing until the next showAnswers() (the wait ended otherwise).
    void endAnswering() { m_answering = false; }

    bool isOkEnabled() const;
    AnswerList *answersList() const;

    // Scroll bar of the rows: position 0 ... 100.
    int scrollPosition() const;
    void setScrollPosition(int position);
    bool isScrollEnabled() const;

signals:
    // OK or Ctrl+Enter confirmed the answer; fires once per showAnswers().
    void answered();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setMode(QuestionMode mode);
    void setHint(const QString &text);
    void setOkEnabled(bool enabled);
    void okClicked();
    void layoutControls();
    void updateScrollBar();
    void scrollChanged(int position);
    void ensureVisible(int top, int bottom);

    std::unique_ptr<Ui::AnswersForm> m_ui;
    std::optional<QuestionMode> m_mode;
    std::vector<SavedAnswer> m_keywords;
    std::mt19937 m_ownEngine;
    std::mt19937 *m_engine = &m_ownEngine;
    int m_page = 100;
    bool m_answering = false;
    QLabel *m_keys = nullptr; // the key hint under the instruction band
};

} // namespace quizrun
