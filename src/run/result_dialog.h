#pragma once
// The result of a run: the test's name, the learner's registration, the duration, the points,
// a mark when the run was interrupted and the link to the journal. "Тестировать снова" (Enter)
// or "Выйти из программы" (Escape, the close box) closes it. The form only shows the result: the
// run's records are written by the run controller's recorder (run_recorder.h).

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class ResultDialog;
}

namespace quizrun {

class ResultDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ResultDialog(QWidget *parent = nullptr);
    ~ResultDialog() override;

    // The caption of the second registration line (Windows-1251, the test's OtherInfoCaption).
    void setOtherInfoCaption(const std::string &stored);
    void setUserName(const QString &name);
    void setOtherInfo(const QString &otherInfo);
    void setTestName(const std::string &stored);
    void setInterrupted(bool interrupted);
    void setPoints(int points);
    void setTestTime(int seconds);

    // The journal shown by the link (Windows-1251, CR LF).
    void setJournalSource(std::function<std::string()> source) { m_journal = std::move(source); }

    // Shows the form modally. True when the learner chose to test again, false to leave.
    bool showResult();
    // Shows the form modally and returns at once; finished() tells the choice (Accepted: again).
    void openResult();

    bool isInterruptedShown() const;
    QString markText() const;
    QString timeText() const;
    void showJournal();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::ResultDialog> m_ui;
    std::function<std::string()> m_journal;
    bool m_placed = false;
};

} // namespace quizrun
