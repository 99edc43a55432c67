#pragma once
// The journal of the test runs since the program started, read-only. "Закрыть", Enter, Escape
// and the close box close it; it can be resized and maximised.

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;

namespace quizrun {

class JournalDialog : public QDialog
{
    Q_OBJECT
public:
    // journal: Windows-1251 text with CR LF line ends.
    explicit JournalDialog(const std::string &journal, QWidget *parent = nullptr);

    QString text() const;
    QPlainTextEdit *memo() const { return m_memo; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_memo;
    QPushButton *m_close;
};

// The journal as a widget shows it: CR LF become line breaks.
QString journalText(const std::string &journal);

} // namespace quizrun
