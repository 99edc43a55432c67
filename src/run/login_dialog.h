#pragma once
// Registration before every run: the learner's full name and a second line whose caption the
// test sets. Both are required (a text of spaces only counts as empty). Enter confirms, Escape
// and the close box cancel. Line breaks, tabs and other control characters, typed or pasted, become
// spaces at once, so each line stays one line of Results.txt.

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;

namespace Ui {
class LoginDialog;
}

namespace quizrun {

class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    // The caption of the second line (the test's OtherInfoCaption).
    void setOtherInfoCaption(const QString &caption);
    // Shows the form modally; true when it closed with OK and both lines filled.
    bool showLogin();
    // Shows the form modally and returns at once; finished() tells how it closed.
    void openLogin();
    // Empties both lines (after a finished run).
    void clearLogin();
    // A note under the buttons (the exam mode tells here that the screen is not locked); the form
    // grows to hold it. Empty: no note, the designed size.
    void setNote(const QString &text);
    QLabel *noteLabel() const { return m_note; }

    // As typed, not trimmed; control characters replaced by spaces.
    QString fullName() const;
    QString otherInfo() const;
    QString nameCaption() const;
    QString otherInfoCaption() const;

    // The first line's edit and the second's, for tests.
    QLineEdit *nameEdit() const;
    QLineEdit *otherInfoEdit() const;

    // Checks both lines, naming the first empty one in a message box; true when both are filled.
    bool checkInput();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void okClicked();

    std::unique_ptr<Ui::LoginDialog> m_ui;
    QLabel *m_note = nullptr;
    QSize m_designed;
};

} // namespace quizrun
