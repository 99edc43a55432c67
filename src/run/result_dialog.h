#pragma once
// The result of a run: the test's name, the learner's registration, the duration, the points,
// a mark when the run was interrupted and the link to the journal. "Тестировать снова" (Enter)
// or "Выйти из программы" (Escape, the close box) closes it; either way the run's block is then
// appended to Results.txt (see results_saver.h for a file that cannot be written).

#include "package/run_model.h"
#include "results_saver.h"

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

    // Where the block goes (the path's bytes); the journal shown by the link (Windows-1251, CR LF).
    void setResultsPath(std::string path) { m_resultsPath = std::move(path); }
    void setJournalSource(std::function<std::string()> source) { m_journal = std::move(source); }
    // Tests: how another file is chosen when Results.txt cannot be written.
    void setChooseFile(ChooseResultsFile choose) { m_choose = std::move(choose); }

    // Shows the form modally, then appends the block. True when the learner chose to test again.
    bool showResult();
    // The file that got the last block; empty when it was not saved.
    const std::string &savedTo() const { return m_savedTo; }

    ResultSummary summary() const { return m_summary; }
    bool isInterruptedShown() const;
    QString markText() const;
    QString timeText() const;
    void showJournal();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::ResultDialog> m_ui;
    ResultSummary m_summary;
    std::string m_resultsPath;
    std::string m_savedTo;
    std::function<std::string()> m_journal;
    ChooseResultsFile m_choose;
    bool m_placed = false;
};

} // namespace quizrun
