#pragma once
// The window "Вложение ответа" that slides down from the top edge of the main window while the
// pointer (or the keyboard focus) is on an answer whose picture, document or video is shown on
// hover: the picture scaled to fit, the video playing in the panel, or the document fitted to
// its designed proportions. Its content is replaced by every fill and kept until the next one.

#include "present/captioned_window.h"
#include "present/embedded_document.h"
#include "present/picture_loader.h"

#include <memory>
#include <string>

class QFrame;

namespace quizrun {

class MediaPlayer;

class AnswerPopup : public CaptionedWindow
{
    Q_OBJECT
public:
    AnswerPopup(MediaPlayer &player, QWidget *parent);

    // kind 1 picture, 3 video, 4/5 document; path the extracted file; picture/document as
    // decoded; dw/dh the designed size of a document (0 for the default 200 x 100).
    // failedText: when not empty, a placeholder with it instead of the content.
    void showAttachment(std::uint8_t kind, const std::string &path, std::shared_ptr<const Picture> picture,
                        std::shared_ptr<const EmbeddedDocument> document, int dw, int dh,
                        const QString &failedText = {});
    // "POPUPPANEL"; null before the first fill.
    QFrame *panel() const { return m_panel; }
    QWidget *content() const { return m_content; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutContent();

    MediaPlayer &m_player;
    QFrame *m_panel = nullptr;
    QWidget *m_content = nullptr;
    std::uint8_t m_kind = 0;
    QSize m_natural;
    int m_dw = 0, m_dh = 0;
};

} // namespace quizrun
