/*
 * Builds and paints one answer row and turns mouse input on it into actions of its AnswerList.
 * setup reads the variant, decides whether the attachment is shown on hover or inside the row, and
 * creates the in-row media widgets. Later, setAttachmentContent hands them the extracted file, or
 * swaps in a placeholder when it failed. Every change of media or size runs arrangeContent, which
 * asks rowGeometry for the boxes; labelHeight measures the word-wrapped label for it. HoverShape,
 * a child kept above the row's picture or document, forwards enter, leave, press and drag to the
 * row, which recolours itself and reports to the list. The label layout is cached per width in
 * mutable members, so const queries can measure.
 */
#include "answer_row.h"

#include "answer_accessible.h"

#include <QAccessible>

#include "present/look.h"

#include "answer_list.h"
#include "package/text_utils.h"
#include "present/embedded_document_view.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "present/picture_view.h"
#include "present/shown_text.h"
#include "answers_texts.h"

#include <QPushButton>

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace quizrun {

namespace {

// The fill of a row that is neither hovered nor selected, and the background painted under every
// row.
const QColor plainFill{240, 240, 240};

// Colours of one list mode; a selected row keeps a black outline, so only the hover look has an
// outline colour of its own.
struct ModeColours
{
    QColor hoverOutline;
    QColor hoverFill;
    QColor selectedFill;
};

// Colours of the list modes; keyword input has none (the look does not change).
const ModeColours *coloursOf(QuestionMode mode)
{
    // Single choice is red, multiple choice blue and ordering yellow; each hover fill is the same
    // hue with the other channels raised to 207.
    static const ModeColours single{QColor(255, 0, 0), QColor(255, 207, 207), QColor(255, 0, 0)};
    static const ModeColours multiple{QColor(0, 0, 255), QColor(207, 207, 255), QColor(0, 0, 255)};
    static const ModeColours ordering{QColor(255, 255, 0), QColor(255, 255, 207), QColor(255, 255, 0)};
    switch (mode) {
    case QuestionMode::SingleChoice:
        return &single;
    case QuestionMode::MultipleChoice:
        return &multiple;
    case QuestionMode::Ordering:
        return &ordering;
    case QuestionMode::KeywordInput:
        break;
    }
    // Keyword input has no colours, so callers leave the row's look as it is.
    return nullptr;
}

} // namespace

HoverShape::HoverShape(AnswerRow *row) : QWidget(row), m_row(row)
{
    setObjectName(QStringLiteral("SHAPEFORMOUSE"));
    // The surface paints nothing, so the row drawn beneath it shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    // Clicks on the surface never take the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

void HoverShape::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // An enter reported for a point off the surface is stale: after a drop the window system
    // reports one for the row that was under the pointer before the rows moved.
    if (!rect().contains(event->position().toPoint()))
        return;
    m_row->mouseEntered();
}

void HoverShape::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Leaves are forwarded without a position check, so the row always drops a hover look it had.
    m_row->mouseLeft();
}

void HoverShape::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored, so the event propagates on to the row and its parents.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The press selects in every mode; only afterwards is it decided whether this press also
    // starts a drag.
    m_row->leftPressed();
    // Ordering drags start at once, without a threshold; the press grabs the mouse until release.
    m_dragging = m_row->m_list->mode() == QuestionMode::Ordering && !m_row->m_list->isDisplayOnly();
    if (m_dragging)
        setCursor(Qt::DragMoveCursor);
}

void HoverShape::mouseDoubleClickEvent(QMouseEvent *event)
{
    // On a row whose text is cut the second click opens the whole text (the first one has
    // selected as a click does); elsewhere it is one more press.
    if (event->button() == Qt::LeftButton && m_row->labelVisible() && m_row->elided()) {
        // The double click is consumed here, so no second press reaches the row.
        m_row->m_list->showFullText(m_row->position());
        return;
    }
    // Elsewhere it counts as another press, so a quick second click still selects or starts a
    // drag.
    mousePressEvent(event);
}

void HoverShape::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // Over any row of the list the cursor shows a move; off every row it shows that a drop there
    // is refused.
    const bool overRow = m_row->m_list->rowAt(event->globalPosition().toPoint()) != nullptr;
    setCursor(overRow ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

void HoverShape::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a drag, or of another button, does nothing, since the press already made
    // the selection.
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    unsetCursor();
    // The list decides where the row lands from the global drop point.
    m_row->dragFinished(event->globalPosition().toPoint());
}

AnswerRow::AnswerRow(AnswerList *list, QWidget *content)
    : QWidget(content), m_list(list), m_fill(plainFill), m_outline(Qt::black)
{
    // paintEvent fills every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Created first, so that setMedia can raise it above later picture and document widgets.
    m_shape = new HoverShape(this);
}

AnswerRow::~AnswerRow() = default;

void AnswerRow::setup(const Variant &variant)
{
    m_attachKind = variant.AttachKind;
    m_attachInfo = variant.attachInfo;
    // A popup attachment never replaces the text, so the row always keeps its label.
    if (m_attachInfo.InPopup)
        m_attachInfo.ReplaceText = false;
    m_attachFile = variant.AttachFile;
    // m_storedText keeps the stored bytes for storedText; m_text is the displayed form of them.
    m_storedText = normalizeSpaces(variant.Text);
    m_text = shownText(m_storedText);
    // Line breaks become Unicode line separators, which QTextLayout breaks at inside a single
    // paragraph.
    m_text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_showOnHover = false;
    // Pictures and documents go on hover only when the package puts them in the popup, sounds only
    // with AutoPlay, and video always; any other kind shows nothing on hover.
    switch (m_attachKind) {
    case AttachPicture:
    case AttachDocumentFme:
    case AttachDocumentOle:
        m_showOnHover = m_attachInfo.InPopup;
        break;
    case AttachSound:
        m_showOnHover = m_attachInfo.AutoPlay;
        break;
    case AttachVideo:
        m_showOnHover = true;
        break;
    default:
        break;
    }
    // The text changed, so the next measure must lay it out again whatever the width.
    m_layoutWidth = -1;
    createMediaWidgets();
}

void AnswerRow::createMediaWidgets()
{
    // The widgets are made at once, sized by the designed size; the file follows when it has
    // been extracted and decoded (setAttachmentContent).
    if (m_showOnHover)
        return;
    switch (m_attachKind) {
    case AttachPicture: {
        auto *view = new PictureView(this);
        view->setObjectName(QStringLiteral("AIMAGE"));
        view->setAccessibleName(uiText(texts::answerRows::kPicture));
        // Sized by the designed size until setAttachmentContent passes the decoded picture's
        // natural size.
        setMedia(RowMedia::Picture, view, QSize(m_attachInfo.Width, m_attachInfo.Height));
        break;
    }
    case AttachSound: {
        auto *play = new QPushButton(uiText(texts::answerRows::kPlay), this);
        play->setObjectName(QStringLiteral("BTNSTART"));
        auto *stop = new QPushButton(uiText(texts::answerRows::kStop), this);
        stop->setObjectName(QStringLiteral("BTNSTOP"));
        play->setAccessibleDescription(uiText(texts::answerRows::kPlayDescription));
        stop->setAccessibleDescription(uiText(texts::answerRows::kStopDescription));
        // Stop starts disabled; playSound hands both buttons to the player.
        stop->setEnabled(false);
        for (QPushButton *b : {play, stop})
            b->setFocusPolicy(Qt::NoFocus); // Ctrl+Space plays the focused row's sound
        connect(play, &QPushButton::clicked, this, &AnswerRow::playSound);
        // Stop stops whatever the list's player is playing.
        connect(stop, &QPushButton::clicked, this, [this] {
            if (MediaPlayer *player = m_list->mediaPlayer())
                player->stop();
        });
        // Play is the main widget and Stop the second one; playButton and stopButton read them
        // back by these slots.
        setMedia(RowMedia::SoundButtons, play, QSize(), stop);
        break;
    }
    case AttachDocumentFme:
    case AttachDocumentOle: {
        auto *view = new EmbeddedDocumentView(this);
        view->setObjectName(QStringLiteral("AOLE"));
        // No natural size: geometryFor takes the document's size from the designed width and
        // height in m_attachInfo.
        setMedia(RowMedia::Document, view, QSize());
        break;
    }
    default:
        break;
    }
}

void AnswerRow::setAttachmentContent(const std::string &path, std::shared_ptr<const Picture> picture,
                                     std::shared_ptr<const EmbeddedDocument> document, const QString &failedText)
{
    // Stored even for hover attachments, since the popup and toggleSound read them from the row.
    m_attachPath = path;
    m_picture = std::move(picture);
    m_document = std::move(document);
    m_failure = failedText;
    if (m_showOnHover)
        return;
    switch (m_media) {
    case RowMedia::Picture:
        // A missing or null picture without a failure text still gets a placeholder, which names
        // the attachment file.
        if (!m_failure.isEmpty() || !m_picture || m_picture->isNull()) {
            const QString text =
                m_failure.isEmpty() ? placeholderText(m_attachKind, shownText(m_attachFile)) : m_failure;
            // The old view is deleted; m_mediaWidget is a QPointer, and setMedia then points it at
            // the placeholder.
            delete m_mediaWidget;
            auto *placeholder = new MediaPlaceholder(text, this);
            // Wide enough for its text, as high as two lines.
            setMedia(RowMedia::Picture, placeholder, QSize(240, 44));
        } else if (auto *view = qobject_cast<PictureView *>(m_mediaWidget.data())) {
            view->setPicture(m_picture);
            // The natural size replaces the designed one, so the row's geometry follows the real
            // picture.
            setMedia(RowMedia::Picture, view, m_picture->natural);
        }
        break;
    case RowMedia::Document:
        if (auto *view = qobject_cast<EmbeddedDocumentView *>(m_mediaWidget.data())) {
            // With no document and no failure text, the empty view is kept as it is.
            if (m_document)
                view->setDocument(*m_document, m_picture);
            else if (!m_failure.isEmpty()) {
                // The placeholder takes the view's slot with no natural size, so it is sized like
                // a document.
                delete view;
                setMedia(RowMedia::Document, new MediaPlaceholder(m_failure, this), QSize());
            }
        }
        break;
    case RowMedia::SoundButtons:
        // Play is enabled only once the sound has a file path; an empty path keeps it disabled.
        if (QAbstractButton *play = playButton())
            play->setEnabled(!path.empty());
        break;
    case RowMedia::None:
        break;
    }
}

QAbstractButton *AnswerRow::playButton() const
{
    // qobject_cast also yields null when the QPointer's widget has been deleted.
    return m_media == RowMedia::SoundButtons ? qobject_cast<QAbstractButton *>(m_mediaWidget.data()) : nullptr;
}

QAbstractButton *AnswerRow::stopButton() const
{
    return m_media == RowMedia::SoundButtons ? qobject_cast<QAbstractButton *>(m_secondWidget.data()) : nullptr;
}

void AnswerRow::playSound()
{
    // Nothing to play before the file has been extracted.
    if (m_attachPath.empty())
        return;
    if (MediaPlayer *player = m_list->mediaPlayer())
        player->play(m_attachPath, playButton(), stopButton());
}

bool AnswerRow::toggleSound()
{
    if (m_attachKind != AttachSound || m_attachPath.empty())
        return false;
    MediaPlayer *player = m_list->mediaPlayer();
    if (!player)
        return false;
    // The same file playing means this row's sound, so the key stops it. Otherwise a row with
    // buttons plays through them so they show the state, and a hover sound with no buttons plays
    // without them.
    if (player->isPlaying() && player->currentFile() == QString::fromStdString(m_attachPath))
        player->stop();
    else if (playButton())
        playSound();
    else
        player->play(m_attachPath, nullptr, nullptr);
    // True even when the call only stopped the sound.
    return true;
}

void AnswerRow::setMedia(RowMedia kind, QWidget *widget, QSize natural, QWidget *second)
{
    m_media = kind;
    m_mediaWidget = widget;
    m_secondWidget = second;
    m_natural = natural;
    // The label is hidden only when a picture or document replaces the text; a placeholder set as
    // Picture or Document follows the same rule.
    m_labelVisible = !((kind == RowMedia::Picture || kind == RowMedia::Document) && m_attachInfo.ReplaceText);
    for (QWidget *w : {widget, second}) {
        if (!w)
            continue;
        // Reparented so that widgets created elsewhere also become children of the row.
        w->setParent(this);
        w->show();
    }
    // The surface goes back above the new widget, so pictures and documents never take the mouse
    // themselves.
    m_shape->raise();
    // Buttons take their own clicks; pictures and documents lie under the hover surface.
    if (kind == RowMedia::SoundButtons) {
        for (QWidget *w : {widget, second}) {
            if (w)
                w->raise();
        }
    }
    // The new media is laid out at once for the current width.
    arrangeContent();
}

void AnswerRow::setPosition(int position)
{
    // Accessibility is told only of actual moves, not of repeated calls with the same position.
    const bool moved = m_position != position;
    m_position = position;
    // The object name carries the position, for example APANEL3 for position 3.
    setObjectName(QStringLiteral("APANEL%1").arg(position));
    if (moved && accessibilityListens()) {
        QAccessibleEvent name(this, QAccessible::NameChanged);
        announceAccessibly(name);
        QAccessibleEvent description(this, QAccessible::DescriptionChanged);
        announceAccessibly(description);
    }
}

void AnswerRow::setSelected(bool selected)
{
    // Announced only on an actual change and only while assistive tools listen; both the checked
    // and the selected state are reported as changed.
    if (m_selected != selected && accessibilityListens()) {
        m_selected = selected;
        QAccessible::State changed;
        changed.checked = true;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        announceAccessibly(event);
        QAccessibleEvent name(this, QAccessible::NameChanged);
        announceAccessibly(name);
    }
    m_selected = selected;
    // Any call ends the hover look, even while the pointer is still over the row.
    m_hoverLook = false;
    QColor colour = plainFill;
    if (selected) {
        const ModeColours *colours = coloursOf(m_list->mode());
        // In keyword input the row keeps its current colours and is not repainted.
        if (!colours)
            return;
        colour = colours->selectedFill;
    }
    // Plain and selected rows both have a black outline; only hover colours the outline.
    m_outline = Qt::black;
    m_fill = colour;
    update();
}

QColor AnswerRow::textColor() const
{
    // Black text, or white on a fill where black would not read.
    return readableTextOn(m_fill);
}

void AnswerRow::setFocusFrame(bool on)
{
    // No repaint when the frame is unchanged.
    if (m_focusFrame == on)
        return;
    m_focusFrame = on;
    update();
}

namespace {

// Lays text out with word wrap at width from y = 0, at most maxLines lines (0: all); returns
// the number of lines made, one more than maxLines when the text goes on.
int wrapLines(QTextLayout &layout, const QString &text, const QFont &font, int width, int maxLines)
{
    // The layout is reused for every measure, so it is cleared before the new text is set.
    layout.clearLayout();
    layout.setText(text);
    layout.setFont(font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // A word longer than the line is broken rather than cut off.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    int lines = 0;
    layout.beginLayout();
    // createLine returns an invalid line once the whole text is placed, which ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // With maxLines 3 the loop stops after the fourth line, so a return of 4 means more text
        // follows; with 0 every line is laid out.
        if (++lines > maxLines && maxLines > 0)
            break;
    }
    layout.endLayout();
    return lines;
}

} // namespace

void AnswerRow::layoutText(int width) const
{
    // The cache is keyed by width alone; setup and fontChanged set it to -1 to force a new layout.
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    m_elided = false;
    const QFont &font = m_list->rowFont();
    // Only a prefix of a long text is laid out and shaped: as many characters as one line more
    // than is shown holds at well under the font's average width (a line of narrow letters or of
    // spaces holds more: the prefix doubles until it covers the lines, or the whole text).
    const int narrow = std::max(1, QFontMetrics(font).averageCharWidth() / 2);
    // For a 200-pixel label and a narrow width of 3, each line is reckoned at 200 / 3 + 2 = 68
    // characters, times kMaxLabelLines + 1 lines, at most the whole text.
    qsizetype prefix =
        std::min<qsizetype>(m_text.size(), qsizetype(kMaxLabelLines + 1) * (width / narrow + 2));
    int lines = 0;
    while (true) {
        lines = wrapLines(m_layout, prefix < m_text.size() ? m_text.left(prefix) : m_text, font, width, kMaxLabelLines);
        // Stops once the prefix overflows the shown lines or is the whole text; either way the
        // lines are final.
        if (lines > kMaxLabelLines || prefix == m_text.size())
            break;
        // Too short for the shown lines, so the prefix doubles, up to the whole text.
        prefix = std::min(m_text.size(), prefix * 2);
    }
    if (lines > kMaxLabelLines) {
        // The last shown line ends in an ellipsis that fits the width.
        const QTextLine last = m_layout.lineAt(kMaxLabelLines - 1);
        // The tail starts at the last shown line; everything before it is kept unchanged.
        const qsizetype start = last.textStart();
        QString tail = m_text.mid(start, last.textLength());
        // Trailing spaces and line separators go, so the ellipsis follows the last word.
        while (!tail.isEmpty() && (tail.back().isSpace() || tail.back() == QChar::LineSeparator))
            tail.chop(1);
        const QString ellipsis(QChar(0x2026));
        const QFontMetricsF metrics(font);
        // Characters are chopped until the tail with the ellipsis fits one line's width.
        while (!tail.isEmpty() && metrics.horizontalAdvance(tail + ellipsis) > width)
            tail.chop(1);
        const QString head = m_text.left(start);
        // The shortened text is wrapped again in full, since it can still break into an extra
        // line; chopping goes on until it fits kMaxLabelLines lines. m_layout then holds the
        // elided text that labelText returns.
        while (wrapLines(m_layout, head + tail + ellipsis, font, width, 0) > kMaxLabelLines && !tail.isEmpty())
            tail.chop(1);
        m_elided = true;
    }
    // The height runs to the bottom of the last laid-out line.
    qreal y = 0;
    for (int i = 0; i < m_layout.lineCount(); ++i)
        y = m_layout.lineAt(i).y() + m_layout.lineAt(i).height();
    // An empty text still measures one line.
    const int oneLine = QFontMetrics(font).height();
    // Rounded up so a fractional line height is never cut off.
    m_layoutHeight = std::max(static_cast<int>(std::ceil(y)), oneLine);
}

QString AnswerRow::labelText() const
{
    // While the stored label width is not positive, before a real layout, it is computed for the
    // current width.
    layoutText(m_geometry.label.width > 0 ? m_geometry.label.width : geometryFor(width()).label.width);
    return m_layout.text();
}

bool AnswerRow::elided() const
{
    layoutText(m_geometry.label.width > 0 ? m_geometry.label.width : geometryFor(width()).label.width);
    return m_elided;
}

int AnswerRow::shownLineCount() const
{
    layoutText(m_geometry.label.width > 0 ? m_geometry.label.width : geometryFor(width()).label.width);
    return m_layout.lineCount();
}

int AnswerRow::labelHeight(int width) const
{
    layoutText(width);
    return m_layoutHeight;
}

RowGeometry AnswerRow::geometryFor(int width) const
{
    RowGeometryInput in;
    in.media = m_media;
    in.width = width;
    in.textEmpty = m_text.isEmpty();
    in.replaceText = m_attachInfo.ReplaceText;
    in.naturalWidth = m_natural.width();
    in.naturalHeight = m_natural.height();
    in.documentWidth = m_attachInfo.Width;
    in.documentHeight = m_attachInfo.Height;
    // rowGeometry calls back with the label width it chooses; the call lays the text out at that
    // width and so replaces the cache.
    return rowGeometry(in, [this](int w) { return labelHeight(w); });
}

int AnswerRow::heightForWidth(int width) const
{
    return geometryFor(width).height;
}

void AnswerRow::fontChanged()
{
    // Only invalidates; the next query lays the text out again at the new font.
    m_layoutWidth = -1;
}

void AnswerRow::arrangeContent()
{
    // Stored, since paintEvent and the label queries reuse the label box.
    m_geometry = geometryFor(width());
    auto place = [](QWidget *w, const Box &box, bool visible) {
        if (!w)
            return;
        w->setGeometry(box.left, box.top, box.width, box.height);
        w->setVisible(visible);
    };
    place(m_mediaWidget, m_geometry.media, m_geometry.mediaVisible);
    // Stop shares the visibility of Play.
    place(m_secondWidget, m_geometry.second, m_geometry.mediaVisible);
    // The mouse surface always covers the whole row.
    m_shape->setGeometry(rect());
    // Computed once, at the first arrangement of any row.
    static const QString cutHint = uiText(texts::answerRows::kCutText);
    // The tooltip appears only when a shown label is cut.
    m_shape->setToolTip(m_labelVisible && elided() ? cutHint : QString());
    update();
}

void AnswerRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeContent();
}

void AnswerRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    // The row promises to cover every pixel of its rectangle: on a scaled screen (1.25, 1.5)
    // one-pixel lines cover only part of the device pixels at the edges, so the whole rectangle
    // is filled first and nothing of what was there before shows through.
    p.fillRect(rect(), plainFill);
    // Lowered outer bevel.
    p.setPen(QColor(160, 160, 160));
    // Grey top and left edges with white bottom and right edges make the row look sunk.
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(Qt::white);
    p.drawLine(1, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 1, w - 1, h - 1);
    // The shape inside: a 1-pixel outline around the fill.
    const QRect shape(1, 1, w - 2, h - 2);
    p.fillRect(shape, m_outline);
    p.fillRect(shape.adjusted(1, 1, -1, -1), m_fill);
    if (m_labelVisible) {
        // The label width given here normally hits the cache filled by arrangeContent.
        layoutText(m_geometry.label.width);
        p.setPen(textColor());
        m_layout.draw(&p, QPointF(m_geometry.label.left, m_geometry.label.top));
    }
    if (m_focusFrame) {
        QPen pen(textColor(), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // For a 300 x 50 row, the shape is 298 x 48 at (1, 1) and the dotted frame is drawn from
        // (4, 4) at 291 x 41, inside the outline.
        p.drawRect(shape.adjusted(3, 3, -4, -4));
    }
}

void AnswerRow::mouseEntered()
{
    // A display-only list shows no hover and is not told of it.
    if (m_list->isDisplayOnly())
        return;
    // A selected row keeps its selected colours, but the list is still told of the enter.
    if (!m_selected) {
        if (const ModeColours *colours = coloursOf(m_list->mode())) {
            m_outline = colours->hoverOutline;
            m_fill = colours->hoverFill;
            m_hoverLook = true;
            update();
        }
    }
    // The list is told even in keyword input, where the look does not change.
    m_list->rowEntered(this);
}

void AnswerRow::mouseLeft()
{
    if (m_list->isDisplayOnly())
        return;
    // The look is restored only if this row applied a hover look.
    if (!m_selected && m_hoverLook) {
        m_outline = Qt::black;
        m_fill = plainFill;
        update();
    }
    m_hoverLook = false;
    m_list->rowLeft(this);
}

bool AnswerRow::pointerInside(QPoint globalPos) const
{
    // The global point is mapped into the surface, which covers the whole row.
    return m_shape->rect().contains(m_shape->mapFromGlobal(globalPos));
}

void AnswerRow::leftPressed()
{
    if (m_list->isDisplayOnly())
        return;
    // The row becomes current before the list handles the click.
    m_list->setCurrentRow(m_position);
    m_list->rowClicked(this);
}

void AnswerRow::dragFinished(QPoint globalPos)
{
    // The drop is reported even off every row; the list decides what it means.
    m_list->rowDropped(this, globalPos);
}

} // namespace quizrun
