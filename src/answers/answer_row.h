#pragma once
// One answer variant as a row of the answers list: its text (and, by the variant's attachment,
// a picture, Play and Stop buttons or a document) inside a filled, outlined rectangle whose
// colours show hover and selection. A transparent HoverShape over the whole row turns the
// mouse into hover, selection and drags; media widgets that take their own clicks (buttons)
// are raised above it.

#include "package/question.h"
#include "present/embedded_document.h"
#include "present/picture_loader.h"
#include "row_geometry.h"

#include <QColor>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <string>

class QAbstractButton;

namespace quizrun {

class AnswerList;
class AnswerRow;

// The surface over a row that sees the mouse.
class HoverShape : public QWidget
{
    Q_OBJECT
public:
    explicit HoverShape(AnswerRow *row);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AnswerRow *m_row;
    bool m_dragging = false;
};

class AnswerRow : public QWidget
{
    Q_OBJECT
public:
    AnswerRow(AnswerList *list, QWidget *content);
    ~AnswerRow() override;

    // Fills the row for one variant. Called once, right after construction.
    void setup(const Variant &variant);

    // A media widget inside the row (picture, document, or Play with Stop as `second`), laid
    // out by the row's geometry. natural: a picture's natural size or a document's designed size.
    void setMedia(RowMedia kind, QWidget *widget, QSize natural, QWidget *second = nullptr);
    RowMedia media() const { return m_media; }

    // The variant's place in the question as stored (rows may be shown shuffled).
    int variantIndex() const { return m_variantIndex; }
    void setVariantIndex(int index) { m_variantIndex = index; }
    // The attachment's file is ready: its path and, for a picture or a document, what was
    // decoded (null when it could not be); failedText, when not empty, is shown instead (a
    // placeholder inside the row, or in the popup).
    void setAttachmentContent(const std::string &path, std::shared_ptr<const Picture> picture,
                              std::shared_ptr<const EmbeddedDocument> document, const QString &failedText = {});
    const std::string &attachPath() const { return m_attachPath; }
    const std::shared_ptr<const Picture> &attachPicture() const { return m_picture; }
    const std::shared_ptr<const EmbeddedDocument> &attachDocument() const { return m_document; }
    QString attachFailure() const { return m_failure; }
    // Play and Stop of a sound shown with buttons (the row's media widgets); null otherwise.
    QAbstractButton *playButton() const;
    QAbstractButton *stopButton() const;
    QWidget *mediaWidget() const { return m_mediaWidget; }
    // Play, or stop when this row's sound plays (Ctrl+Space); false when the row has no sound.
    bool toggleSound();

    std::int32_t value() const { return m_value; }
    void setValue(std::int32_t value) { m_value = value; }
    int position() const { return m_position; }
    void setPosition(int position);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The keyboard focus frame (drawn while the list has the focus and this row is current).
    void setFocusFrame(bool on);
    bool hasFocusFrame() const { return m_focusFrame; }

    // The row shows the hover colours of its list's mode (the pointer entered it and it is not
    // selected). A change of selection ends it: the hover look comes back with the next enter.
    bool hasHoverLook() const { return m_hoverLook; }
    // Whether a global point lies on the row's mouse surface.
    bool pointerInside(QPoint globalPos) const;

    // The label's text: the variant's text with spaces normalized, as stored (Windows-1251).
    const std::string &storedText() const { return m_storedText; }
    QString text() const { return m_text; }
    bool labelVisible() const { return m_labelVisible; }
    // What the label shows at the current label width: the text, or its first kMaxLabelLines
    // lines with the last one ending in "…" when the text is longer (then elided() is true).
    QString labelText() const;
    bool elided() const;
    int shownLineCount() const;

    // Attachment shown while the mouse is over the row instead of inside it.
    bool showOnHover() const { return m_showOnHover; }
    std::uint8_t attachKind() const { return m_attachKind; }
    const AttachInfo &attachInfo() const { return m_attachInfo; }
    const std::string &attachFile() const { return m_attachFile; }

    QColor fillColor() const { return m_fill; }
    // The text and the focus frame: black, or white on a fill where black would not read.
    QColor textColor() const;
    QColor outlineColor() const { return m_outline; }

    // The row's height for a width (the label measured with word wrap at the list's font).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // Lays the content out for the current width; called on every resize.
    void arrangeContent();
    // The font changed (the list's font size): measure again.
    void fontChanged();

    AnswerList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class HoverShape;
    friend class AnswerList;
    void mouseEntered();
    void mouseLeft();
    void leftPressed();
    void dragFinished(QPoint globalPos);

    RowGeometry geometryFor(int width) const;
    int labelHeight(int width) const;
    void layoutText(int width) const;

    AnswerList *m_list;
    HoverShape *m_shape = nullptr;
    std::int32_t m_value = 0;
    int m_position = 0;
    bool m_selected = false;
    bool m_focusFrame = false;
    bool m_hoverLook = false;
    bool m_showOnHover = false;
    bool m_labelVisible = true;
    std::uint8_t m_attachKind = AttachNone;
    AttachInfo m_attachInfo;
    std::string m_attachFile;
    std::string m_storedText;
    QString m_text;
    QColor m_fill;
    QColor m_outline;

    void createMediaWidgets();
    void playSound();

    int m_variantIndex = -1;
    std::string m_attachPath;
    std::shared_ptr<const Picture> m_picture;
    std::shared_ptr<const EmbeddedDocument> m_document;
    QString m_failure;

    RowMedia m_media = RowMedia::None;
    QPointer<QWidget> m_mediaWidget;
    QPointer<QWidget> m_secondWidget;
    QSize m_natural;
    RowGeometry m_geometry;

    // The word-wrapped shown text for the last measured width.
    mutable QTextLayout m_layout;
    mutable int m_layoutWidth = -1;
    mutable int m_layoutHeight = 0;
    mutable bool m_elided = false;
};

} // namespace quizrun
