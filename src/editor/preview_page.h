#pragma once
// The selected question as the learner sees it: the question panel, the attachment window and
// the runner's own answers form at the designed proportions. The answer can be given, and the
// grade it would get is shown under it.

#include "editor_test.h"

#include "package/grading.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <random>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace quizrun {
class AnswersForm;
class AttachmentViewer;
class MediaPlayer;
} // namespace quizrun

namespace quizedit {

class PreviewPage : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewPage(QWidget *parent = nullptr);
    ~PreviewPage() override;

    // Shows question index of the test (nothing when there is none).
    void setQuestion(const EditorTest &test, int index);
    void focusAnswer();

    quizrun::AnswersForm *answersForm() const { return m_answers; }
    quizrun::AttachmentViewer *attachmentViewer() const { return m_viewer; }
    QLabel *gradeLabel() const { return m_grade; }
    QLabel *questionLabel() const { return m_question; }
    // The grade of the last confirmed answer.
    std::optional<quizrun::Grade> lastGrade() const { return m_lastGrade; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void answered();
    void layoutParts();
    void again();

    std::unique_ptr<quizrun::MediaPlayer> m_player;
    QWidget *m_stage = nullptr; // the learner's screen, drawn at its proportions
    QFrame *m_panel = nullptr;
    QLabel *m_question = nullptr;
    quizrun::AttachmentViewer *m_viewer = nullptr;
    quizrun::AnswersForm *m_answers = nullptr;
    QLabel *m_grade = nullptr;
    QCheckBox *m_shuffle = nullptr;
    QPushButton *m_again = nullptr;
    std::mt19937 m_engine{12345};
    std::optional<quizrun::Grade> m_lastGrade;
    quizrun::Question m_shown; // stored form
    bool m_hasQuestion = false;
    bool m_hasAttachment = false;
    std::string m_attachmentPath;
};

} // namespace quizedit
