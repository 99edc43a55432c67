#pragma once
// After an answer (or the end of a question's time): whether it was right, partly right or
// wrong and, unless it was right, the right answer: the right variant, all right variants, the
// right order, or the keywords of a typed answer. It may close itself after some seconds.
// Enter, Escape, "Закрыть" and the close box close it.

#include "package/grading.h"
#include "package/question.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <span>

namespace Ui {
class FeedbackDialog;
}

namespace quizrun {

class AnswerList;

class FeedbackDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FeedbackDialog(QWidget *parent = nullptr);
    ~FeedbackDialog() override;

    // Fills and lays the dialog out for one answer. autoCloseSeconds: the test's feedback time
    // (1 or more closes the dialog after that many seconds; otherwise it waits for the user).
    void fill(std::span<const Variant> variants, int autoCloseSeconds, std::uint8_t storedMode, Grade grade);
    // fill(), centre on the screen, and show modally; returns when the dialog has closed.
    void showRightAnswer(std::span<const Variant> variants, int autoCloseSeconds, std::uint8_t storedMode,
                         Grade grade);
    // The same, returning at once; finished() tells when it has closed.
    void openRightAnswer(std::span<const Variant> variants, int autoCloseSeconds, std::uint8_t storedMode,
                         Grade grade);

    Judgement judgement() const { return m_judgement; }
    QString heading() const;
    QString description() const;
    QString autoCloseText() const;
    QString keywordsText() const;
    bool isAnswerShown() const;
    bool isKeywordView() const;
    int viewportHeight() const;
    bool isScrollEnabled() const;
    AnswerList *answersList() const;
    // Called with the list once its rows are made, to give them their pictures and sounds.
    void setMediaFiller(std::function<void(AnswerList &)> filler) { m_mediaFiller = std::move(filler); }
    bool isCountingDown() const { return m_countdown.isActive(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void done(int result) override;

private:
    void layoutDialog();
    void updateScrollBar();
    void scrollChanged(int position);
    void tick();

    std::unique_ptr<Ui::FeedbackDialog> m_ui;
    QTimer m_countdown;
    int m_secondsLeft = 0;
    int m_page = 100;
    Judgement m_judgement = Judgement::Wrong;
    std::function<void(AnswerList &)> m_mediaFiller;
};

} // namespace quizrun
