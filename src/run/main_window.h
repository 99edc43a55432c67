#pragma once
// The black, borderless window that covers the screen while the program runs. It shows what
// the run controller decides: the question panel, the answers form, the information group and
// the wait label; it forwards the keys Escape ("Прервать") and Ctrl+Right ("Пропустить") and
// attempts to close it.

#include "package/package_settings.h"
#include "package/question.h"
#include "present/embedded_document.h"
#include "present/picture_loader.h"
#include "present/media_geometry.h"

#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>
#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;

namespace quizrun {

class AnswerPopup;
class AnswerRow;
class AnswersForm;
class AttachmentHover;
class AttachmentViewer;
class EmbeddedDocumentView;
class InfoGroup;
class MediaPlayer;
class RunController;
class SlideAnimator;

// Every key of a run, for the F1 window.
QString keysHelpText();

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // resultsPath: Results.txt beside the package file; tempRoot: the process's temporary folder.
    MainWindow(const PackageSettings &settings, const std::string &archiveCopy, const std::string &resultsPath,
               const std::string &tempRoot, QWidget *parent = nullptr);
    ~MainWindow() override;

    RunController &controller() { return *m_controller; }
    SlideAnimator &animator() { return *m_animator; }
    InfoGroup *infoGroup() const { return m_info; }
    AnswersForm *answersForm() const { return m_answers; }
    QFrame *questionPanel() const { return m_panel; }
    QLabel *questionLabel() const { return m_question; }
    // The question text when it is taller than the panel can grow (the label is hidden then):
    // read-only, scrolled with the wheel or its bar; it never takes the keyboard.
    QPlainTextEdit *questionTextView() const { return m_questionText; }
    // Scrolls a question text taller than its panel by a page up (< 0) or down; false when the
    // question has nothing to scroll.
    bool scrollQuestionText(int pages);
    MediaPlayer &mediaPlayer() { return *m_player; }
    AttachmentViewer *attachmentViewer() const { return m_viewer; }
    AnswerPopup *answerPopup() const { return m_popup; }
    EmbeddedDocumentView *questionDocument() const { return m_questionDocument; }
    // The row whose attachment the popup (or the player) presents now.
    AnswerRow *hoverRow() const;

    // Covers the screen (its geometry set here: without a window manager full screen is not
    // granted) and takes the keyboard.
    void showOnScreen();
    // Places the panel, the group and the labels for the window's size.
    void layoutForSize();

    // The question text (shown as the widget shows stored texts) in the panel. The panel grows
    // with the text down to the information group; a taller text scrolls inside it.
    void showQuestion(const QString &text);
    // A document in place of the question's text: the panel is sized for its designed
    // proportions at once; the document follows with setQuestionDocument().
    void showQuestionDocument(const AttachInfo &info);
    void setQuestionDocument(std::shared_ptr<const EmbeddedDocument> document,
                             std::shared_ptr<const Picture> presentation, const QString &failedText);
    // The question's attachment in the attachment window, sized and placed below the panel; it
    // takes part in the question's slides. fileName names it in placeholders.
    void showQuestionAttachment(std::uint8_t kind, const AttachInfo &info, const QString &fileName);
    // Sizes and places the attachment window for its content (again when its natural size changed).
    void placeAttachmentWindow();
    // What the window's size is computed from, for a natural size not yet known.
    AttachWindowInput attachWindowInput() const;
    // The row under the pointer or the focus got its attachment: what it presents is filled again.
    void refreshHover(AnswerRow *row);
    // The end of a question: the player stops and forgets its buttons, the popup goes.
    void endQuestionMedia();

    // Width, top and height of the answers form for its current content, left beyond the right edge.
    void placeAnswersForm();
    // The answers form's height for its content again (rows grew when their pictures came).
    void fitAnswersForm();
    void showWait();
    void hideWait();

    // The slides return at once and call done when the widgets stand in place.
    void slideInfoIn(std::function<void()> done);
    void slideInfoOut(std::function<void()> done);
    // The question's answer input gets the keyboard once it is in.
    void slideQuestionIn(std::function<void()> done);
    void slideQuestionOut(std::function<void()> done);
    // Windows opened over a question (the key list, an answer's full text) close when it ends.
    void closeQuestionWindows();

    // Lets the window close (the program ends).
    void allowClose() { m_closeAllowed = true; }
    // The exam mode (before the window is shown): the window asks to stay above all others, and
    // a request to close it (the window manager's Alt+F4, a taskbar) is ignored, in a run or not.
    void setKiosk(bool on);
    bool kiosk() const { return m_kiosk; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int availableAnswersHeight() const;

    std::unique_ptr<SlideAnimator> m_animator;
    std::unique_ptr<MediaPlayer> m_player;
    QFrame *m_panel;
    QLabel *m_question;
    QPlainTextEdit *m_questionText;
    InfoGroup *m_info;
    AnswersForm *m_answers;
    QLabel *m_wait;
    EmbeddedDocumentView *m_questionDocument;
    AttachmentViewer *m_viewer;
    AnswerPopup *m_popup;
    AttachmentHover *m_hover;
    QPointer<QWidget> m_keysBox; // F1's list while it is open
    std::unique_ptr<RunController> m_controller;
    bool m_closeAllowed = false;
    bool m_kiosk = false;
    // Keys typed while a question loads and slides in; they reach it once it waits.
    bool m_holdingKeys = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_heldKeys;
    void replayHeldKeys();
    // F1: the list of keys.
    void showKeysHelp();
};

} // namespace quizrun
