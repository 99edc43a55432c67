#pragma once
// The window "Вложение вопроса" beside the question: a picture (placed by the question's
// FitMode, with scroll bars when it is larger than its view), a sound with "Проиграть" and
// "Остановить", a video with "Старт" and "Стоп" in its display, or an embedded document fitted
// to its designed proportions. The window is built for each question before its file is ready
// (setAttachment), and filled when the file has been extracted and decoded (setContent) or
// could not be (setFailed: a placeholder naming the file). The learner may move it, resize it
// unless it holds a sound, and maximise it; it cannot be closed.

#include "package/question.h"
#include "present/background_task.h"
#include "present/captioned_window.h"
#include "present/embedded_document.h"
#include "present/picture_loader.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>

#include <QFrame>
class QLabel;
class QPushButton;
class QScrollBar;

namespace quizrun {

class EmbeddedDocumentView;
class MediaPlaceholder;
class MediaPlayer;
class PictureView;

class AttachmentViewer : public CaptionedWindow
{
    Q_OBJECT
public:
    AttachmentViewer(MediaPlayer &player, QWidget *parent);
    ~AttachmentViewer() override;

    // A new frame for one question's attachment (kind 1, 2, 3, 4 or 5). fileName names the
    // attachment in placeholders; questionPanelWidth is a sound window's width.
    void setAttachment(std::uint8_t kind, const AttachInfo &info, const QString &fileName, int questionPanelWidth);
    void setContent(const std::string &path, std::shared_ptr<const Picture> picture,
                    std::shared_ptr<const EmbeddedDocument> document);
    void setFailed(const QString &text);

    std::uint8_t kind() const { return m_kind; }
    int naturalWidth() const { return m_naturalWidth; }
    int naturalHeight() const { return m_naturalHeight; }
    int controlsHeight() const { return m_controlsHeight; }
    bool fixedSize() const { return m_fixedSize; }
    QWidget *frame() const { return m_frame; }

    // Ctrl+P: plays or stops the sound or the video; false when the attachment has neither.
    bool togglePlay();
    void play();
    // Alt+arrows: scrolls a picture larger than its view by steps of its scroll bars; false when
    // there is nothing to scroll that way.
    bool scrollPicture(int dx, int dy);

    QPushButton *playButton() const { return m_play; }
    QPushButton *stopButton() const { return m_stop; }
    QScrollBar *horizontalBar() const { return m_hBar; }
    QScrollBar *verticalBar() const { return m_vBar; }
    PictureView *pictureView() const { return m_picture; }
    QWidget *pictureArea() const { return m_view; }
    EmbeddedDocumentView *documentView() const { return m_document; }
    QWidget *videoDisplay() const { return m_videoOut; }
    MediaPlaceholder *placeholder() const { return m_placeholder; }
    // A picture decoded smaller than the window now shows it is decoded again at the new size, on a
    // worker, a moment after the last change of size (the interval; tests shorten it).
    void setRedecodeDelay(int milliseconds) { m_redecode.setInterval(milliseconds); }
    bool isRedecoding() const { return m_decoding; }

signals:
    // The content's natural size changed (a picture decoded, a video's size known): the window
    // is to be sized again.
    void naturalSizeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPicture();
    void buildSound();
    void buildVideo();
    void buildDocument();
    void layoutFrame();
    void layoutPicture();
    void layoutDocument();
    void scrolled();
    void redecodeIfSmall();
    void stopDecoder();

    MediaPlayer &m_player;
    QPointer<QWidget> m_frame;
    std::uint8_t m_kind = 0;
    AttachInfo m_info;
    QString m_fileName;
    std::string m_path;
    int m_naturalWidth = 0;
    int m_naturalHeight = 0;
    int m_controlsHeight = 0;
    bool m_fixedSize = false;

    QFrame *m_view = nullptr; // the lowered view of a picture or a document
    PictureView *m_picture = nullptr;
    QScrollBar *m_hBar = nullptr;
    QScrollBar *m_vBar = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_soundHint = nullptr;
    QFrame *m_videoOut = nullptr;
    EmbeddedDocumentView *m_document = nullptr;
    MediaPlaceholder *m_placeholder = nullptr;
    bool m_layingOut = false;

    QTimer m_redecode;
    TaskHandle m_decoder; // a sharper decode of the picture for a window made larger
    bool m_decoding = false;
};

} // namespace quizrun
