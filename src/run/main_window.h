#pragma once
// The black, borderless window that covers the screen while the program runs. It shows what
// the run controller decides: the question panel, the answers form, the information group and
// the wait label; it forwards the keys Escape ("Прервать") and Ctrl+Right ("Пропустить") and
// attempts to close it.

#include "package/package_settings.h"

#include <QWidget>

#include <memory>
#include <string>

class QFrame;
class QLabel;

namespace quizrun {

class AnswersForm;
class InfoGroup;
class RunController;
class SlideAnimator;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // resultsPath: Results.txt beside the package file; tempRoot: the process's temporary folder.
    MainWindow(const PackageSettings &settings, const std::string &archiveCopy, const QString &resultsPath,
               const std::string &tempRoot, QWidget *parent = nullptr);
    ~MainWindow() override;

    RunController &controller() { return *m_controller; }
    SlideAnimator &animator() { return *m_animator; }
    InfoGroup *infoGroup() const { return m_info; }
    AnswersForm *answersForm() const { return m_answers; }
    QFrame *questionPanel() const { return m_panel; }
    QLabel *questionLabel() const { return m_question; }
    QLabel *waitLabel() const { return m_wait; }

    // Covers the screen (its geometry set here: without a window manager full screen is not
    // granted) and takes the keyboard.
    void showOnScreen();
    // Places the panel, the group and the labels for the window's size.
    void layoutForSize();

    // The question text (shown as the widget shows stored texts) in the panel.
    void showQuestion(const QString &text);
    // Width, top and height of the answers form for its current content, left beyond the right edge.
    void placeAnswersForm();
    void showWait();
    void hideWait();

    void slideInfoIn();
    void slideInfoOut();
    void slideQuestionIn();
    void slideQuestionOut();

    // Lets the window close (the program ends).
    void allowClose() { m_closeAllowed = true; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<SlideAnimator> m_animator;
    QFrame *m_panel;
    QLabel *m_question;
    InfoGroup *m_info;
    AnswersForm *m_answers;
    QLabel *m_wait;
    std::unique_ptr<RunController> m_controller;
    bool m_closeAllowed = false;
};

} // namespace quizrun
