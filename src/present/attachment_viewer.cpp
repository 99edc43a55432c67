/*
 * A captioned window shows one question attachment: a picture, sound, video or embedded document.
 * setAttachment tears down the previous content and builds the widgets for the kind in a fresh
 * frame; setContent then supplies the loaded file, or setFailed a note, and layoutFrame places the
 * widgets whenever the client area or frame is resized. Pictures scroll with two scroll bars on a
 * 0–100 scale and, once the window settles clearly larger than the decoded image, are decoded
 * again in the background at the shown size. Sounds and videos play through the shared
 * MediaPlayer, whose failure and natural-size signals are filtered to this viewer's file.
 */
#include "present/attachment_viewer.h"

#include "present/shown_text.h"

#include "present/embedded_document_view.h"
#include "present/look.h"
#include "present/media_geometry.h"
#include "present/media_placeholder.h"
#include "present/media_player.h"
#include "present/picture_view.h"
#include "present/present_texts.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace quizrun {

namespace {

// Heights in pixels of the video's hint strip above and its button strip below; the video panel
// gets the rest.
constexpr int kVideoHint = 25;
constexpr int kVideoOptions = 42;
// Height given to a sound's panel as its natural size.
constexpr int kSoundHeight = 34;
// A picture or document whose size is unknown (nothing decoded, no designed size) is given this.
constexpr int kFallbackWidth = 320;
constexpr int kFallbackHeight = 120;

// A sunken panel that paints its own background; the picture, sound and document views and the
// video output each sit in one.
QFrame *loweredPanel(QWidget *parent, int lineWidth = 2)
{
    auto *f = new QFrame(parent);
    f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f->setLineWidth(lineWidth);
    f->setAutoFillBackground(true);
    return f;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    // Every button starts at 75 x 25; the sound buttons are resized to 78 x 25 afterwards.
    b->resize(75, 25);
    // The keys reach media through Ctrl+P; the buttons never take the question's focus.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

AttachmentViewer::AttachmentViewer(MediaPlayer &player, QWidget *parent)
    : CaptionedWindow(uiText(texts::attachmentViewer::kTitle), parent), m_player(player)
{
    setObjectName(QStringLiteral("fQuestAttach"));
    setStatusText(uiText(texts::attachmentViewer::kResizeHint));
    resize(359, 308);
    // Resizes of the client area reach eventFilter, which keeps the frame filling it.
    clientArea()->installEventFilter(this);
    // layoutPicture restarts this single-shot 250 ms timer on each layout, so redecodeIfSmall runs
    // only once the size has stopped changing for that long.
    m_redecode.setSingleShot(true);
    m_redecode.setInterval(250);
    connect(&m_redecode, &QTimer::timeout, this, &AttachmentViewer::redecodeIfSmall);
    connect(&m_player, &MediaPlayer::naturalSizeChanged, this, [this](QSize size) {
        // Only a video playing into this viewer's own panel updates the natural size; empty and
        // unchanged sizes emit nothing.
        if (m_kind != AttachVideo || !m_videoOut || m_player.display() != m_videoOut || size.isEmpty())
            return;
        if (size.width() == m_naturalWidth && size.height() == m_naturalHeight)
            return;
        m_naturalWidth = size.width();
        m_naturalHeight = size.height();
        emit naturalSizeChanged();
    });
    // A sound or video that fails when played gets the note where a picture's would be; its
    // buttons stay as the player left them, so it can be tried again.
    connect(&m_player, &MediaPlayer::failed, this, [this](const QString &file) {
        if ((m_kind != AttachSound && m_kind != AttachVideo) || m_path.empty() ||
            file != QString::fromStdString(m_path))
            return;
        // setFailed disables the play button, so its earlier state is saved here and put back
        // afterwards.
        const bool playEnabled = m_play && m_play->isEnabled();
        setFailed(m_kind == AttachSound ? placeholderText(m_kind, m_fileName)
                                        : uiText(texts::media::kVideoNotPlayed).arg(m_fileName));
        if (m_play)
            m_play->setEnabled(playEnabled);
    });
    hide();
}

AttachmentViewer::~AttachmentViewer()
{
    // Cancels a pending redecode so that no result is delivered to the viewer being destroyed.
    stopDecoder();
}

void AttachmentViewer::stopDecoder()
{
    m_redecode.stop();
    m_decoder.cancel(); // returns at once: the decoder ends on its own and delivers nothing
    // Clearing the flag lets redecodeIfSmall start a new decode later.
    m_decoding = false;
}

void AttachmentViewer::redecodeIfSmall()
{
    // Skipped while m_decoding marks a decode as pending, and for anything but a shown picture
    // with a file.
    if (m_kind != AttachPicture || !m_picture || !m_picture->picture() || m_path.empty() || m_decoding)
        return;
    const Picture &shown = *m_picture->picture();
    if (shown.image.isNull())
        return;
    // A metafile is drawn again (on the worker) at any larger size; a raster up to its own size.
    const QSize target = shown.vector ? Metafile::imageSizeFor(m_picture->size())
                                      : m_picture->size().boundedTo(shown.natural);
    // Worth it only when the window shows the picture clearly larger than it was decoded.
    if (target.width() <= shown.image.width() * 5 / 4 && target.height() <= shown.image.height() * 5 / 4)
        return;
    m_decoding = true;
    m_decoder = runInBackground(
        this,
        [path = m_path, target](const CancelToken &cancel) -> std::shared_ptr<const Picture> {
            // The size callback ignores the natural size and asks for target directly; the cancel
            // flag lets stopDecoder end the decode early.
            auto picture = loadPicture(path, [target](QSize) { return target; }, cancel.flag());
            if (!picture)
                return nullptr;
            return std::make_shared<const Picture>(std::move(*picture));
        },
        [this](std::shared_ptr<const Picture> result) {
            m_decoding = false;
            // A file gone or changed meanwhile keeps what is shown.
            if (result && !result->isNull() && m_picture && result->natural == m_picture->naturalSize())
                m_picture->setPicture(result);
        });
}

void AttachmentViewer::setAttachment(std::uint8_t kind, const AttachInfo &info, const QString &fileName,
                                     int questionPanelWidth)
{
    // The decoder is stopped before the frame is deleted, so no pending result reaches the picture
    // view deleted with it.
    stopDecoder();
    // Deleting the frame deletes every widget built under it, so each raw pointer to them is
    // cleared next; m_placeholder must be null for setFailed to build a new note.
    delete m_frame;
    m_view = nullptr;
    m_picture = nullptr;
    m_hBar = m_vBar = nullptr;
    m_play = m_stop = nullptr;
    m_soundHint = nullptr;
    m_videoOut = nullptr;
    m_document = nullptr;
    m_placeholder = nullptr;
    m_path.clear();

    m_kind = kind;
    m_info = info;
    m_fileName = fileName;
    // The stored designed size is the first guess at the natural size; setContent and the player's
    // signal replace it with the real one.
    m_naturalWidth = info.Width;
    m_naturalHeight = info.Height;
    m_controlsHeight = 0;
    m_fixedSize = false;

    m_frame = new QWidget(clientArea());
    m_frame->setObjectName(QStringLiteral("QUEST_ATTACH_FRAME"));
    m_frame->installEventFilter(this);
    switch (kind) {
    case AttachPicture:
        buildPicture();
        break;
    case AttachSound:
        buildSound();
        // A sound is as wide as the question panel and kSoundHeight high, and is marked fixed in
        // size.
        m_naturalWidth = questionPanelWidth;
        m_naturalHeight = kSoundHeight;
        m_fixedSize = true;
        break;
    case AttachVideo:
        buildVideo();
        // Video controls take kVideoHint + kVideoOptions = 67 pixels beyond the video itself.
        m_controlsHeight = kVideoHint + kVideoOptions;
        break;
    default:
        buildDocument();
        break;
    }
    // Documents without a designed size fall back to 200 x 100 and pictures to kFallbackWidth x
    // kFallbackHeight; sounds and videos keep the sizes set above.
    if ((kind == AttachDocumentFme || kind == AttachDocumentOle) && (m_naturalWidth == 0 || m_naturalHeight == 0)) {
        m_naturalWidth = 200;
        m_naturalHeight = 100;
    } else if (kind == AttachPicture && (m_naturalWidth == 0 || m_naturalHeight == 0)) {
        m_naturalWidth = kFallbackWidth;
        m_naturalHeight = kFallbackHeight;
    }
    m_frame->setGeometry(clientArea()->rect());
    m_frame->show();
    layoutFrame();
}

void AttachmentViewer::buildPicture()
{
    m_view = loweredPanel(m_frame);
    m_view->setObjectName(QStringLiteral("pnlPictureView"));
    m_picture = new PictureView(m_view);
    m_picture->setObjectName(QStringLiteral("imgPicture"));
    m_picture->setAccessibleName(uiText(texts::attachmentViewer::kPicture));
    m_picture->hide();
    m_hBar = new QScrollBar(Qt::Horizontal, m_view);
    m_vBar = new QScrollBar(Qt::Vertical, m_view);
    // The bars start hidden at 0–100 with a page of 10; layoutPicture sets their real ranges, and
    // moving one calls scrolled to shift the picture.
    for (QScrollBar *bar : {m_hBar, m_vBar}) {
        bar->setRange(0, 100);
        bar->setPageStep(10);
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, &AttachmentViewer::scrolled);
    }
    m_hBar->setObjectName(QStringLiteral("scbPictureViewH"));
    m_vBar->setObjectName(QStringLiteral("scbPictureViewV"));
}

void AttachmentViewer::buildSound()
{
    auto *panel = loweredPanel(m_frame, 1);
    panel->setObjectName(QStringLiteral("pnlSound"));
    m_view = panel;
    m_soundHint = new QLabel(uiText(texts::attachmentViewer::kSound), panel);
    m_soundHint->setAlignment(Qt::AlignCenter);
    m_play = button(uiText(texts::attachmentViewer::kSoundPlay), panel);
    m_play->setObjectName(QStringLiteral("btnPlaySound"));
    m_play->resize(78, 25);
    m_stop = button(uiText(texts::attachmentViewer::kSoundStop), panel);
    m_stop->setObjectName(QStringLiteral("btnStopSound"));
    m_play->setAccessibleDescription(uiText(texts::attachmentViewer::kSoundPlayDescription));
    m_stop->setAccessibleDescription(uiText(texts::attachmentViewer::kSoundStopDescription));
    m_stop->resize(78, 25);
    m_stop->setEnabled(false);
    m_play->setEnabled(false); // until the file is there
    connect(m_play, &QPushButton::clicked, this, &AttachmentViewer::play);
    // Stop goes straight to the player; Play goes through play(), which passes the path and the
    // buttons.
    connect(m_stop, &QPushButton::clicked, &m_player, &MediaPlayer::stop);
}

void AttachmentViewer::buildVideo()
{
    auto *hint = new QLabel(uiText(texts::attachmentViewer::kVideo), m_frame);
    hint->setObjectName(QStringLiteral("pnlVideoHint"));
    QFont f = designedFont(DesignedFamily::Serif, 0);
    f.setPixelSize(21);
    hint->setFont(f);
    hint->setAlignment(Qt::AlignCenter);
    hint->setAutoFillBackground(true);
    // play hands this panel to the player as the display, and naturalSizeChanged is taken only
    // while the player's display is this panel.
    m_videoOut = loweredPanel(m_frame);
    m_videoOut->setObjectName(QStringLiteral("pnlVideoOut"));
    // Around a video smaller than the panel the panel's own colour shows, as around a picture.
    auto *options = new QWidget(m_frame);
    options->setObjectName(QStringLiteral("pnlVideoOptions"));
    m_play = button(uiText(texts::attachmentViewer::kVideoPlay), options);
    m_play->setObjectName(QStringLiteral("btnStartVideo"));
    m_stop = button(uiText(texts::attachmentViewer::kVideoStop), options);
    m_stop->setObjectName(QStringLiteral("btnStopVideo"));
    m_play->setAccessibleDescription(uiText(texts::attachmentViewer::kVideoPlayDescription));
    m_stop->setAccessibleDescription(uiText(texts::attachmentViewer::kVideoStopDescription));
    m_stop->setEnabled(false);
    m_play->setEnabled(false);
    connect(m_play, &QPushButton::clicked, this, &AttachmentViewer::play);
    connect(m_stop, &QPushButton::clicked, &m_player, &MediaPlayer::stop);
}

void AttachmentViewer::buildDocument()
{
    m_view = loweredPanel(m_frame);
    m_view->setObjectName(QStringLiteral("pnlOleView"));
    // Documents sit on a white panel rather than the default window colour.
    QPalette white = m_view->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_view->setPalette(white);
    m_document = new EmbeddedDocumentView(m_view);
    m_document->setObjectName(QStringLiteral("ocMain"));
    m_document->setAccessibleName(uiText(texts::attachmentViewer::kDocument));
    m_document->hide();
}

void AttachmentViewer::setContent(const std::string &path, std::shared_ptr<const Picture> picture,
                                  std::shared_ptr<const EmbeddedDocument> document)
{
    // Without a frame from setAttachment there is nothing to fill.
    if (!m_frame)
        return;
    // The path is kept for play, togglePlay and the picture redecode; while it is empty those do
    // nothing.
    m_path = path;
    switch (m_kind) {
    case AttachPicture:
        // A missing or null picture shows the placeholder note instead.
        if (!picture || picture->isNull()) {
            setFailed(placeholderText(m_kind, m_fileName));
            return;
        }
        m_picture->setPicture(std::move(picture));
        // When the decoded natural size differs from the designed one, the real size is taken and
        // naturalSizeChanged is emitted after the relayout.
        if (m_picture->naturalSize() != QSize(m_naturalWidth, m_naturalHeight)) {
            m_naturalWidth = m_picture->naturalSize().width();
            m_naturalHeight = m_picture->naturalSize().height();
            layoutFrame();
            emit naturalSizeChanged();
        } else {
            layoutFrame();
        }
        break;
    case AttachSound:
        // Play is enabled only now that the file is there; a sound starts by itself only with
        // AutoPlay set.
        m_play->setEnabled(true);
        if (m_info.AutoPlay)
            play();
        break;
    case AttachVideo:
        m_play->setEnabled(true);
        // A video always starts when it is shown.
        play();
        break;
    default:
        // Without a document nothing is set, and layoutDocument then hides the empty view.
        if (document)
            m_document->setDocument(*document, std::move(picture));
        layoutFrame();
        break;
    }
}

void AttachmentViewer::setFailed(const QString &text)
{
    if (!m_frame)
        return;
    // A sound has no view to cover: its hint label takes the text and Play is disabled.
    if (m_kind == AttachSound) {
        m_soundHint->setText(text);
        m_play->setEnabled(false);
        return;
    }
    // A video's note covers its output panel; a picture's or document's note covers the whole
    // view.
    QWidget *host = m_kind == AttachVideo ? static_cast<QWidget *>(m_videoOut) : static_cast<QWidget *>(m_view);
    if (m_picture)
        m_picture->hide();
    if (m_document)
        m_document->hide();
    if (m_play)
        m_play->setEnabled(false);
    // The placeholder is built once per attachment, and later failures change only its text.
    if (!m_placeholder)
        m_placeholder = new MediaPlaceholder(text, host);
    m_placeholder->setText(text);
    m_placeholder->show();
    layoutFrame();
}

void AttachmentViewer::play()
{
    // Does nothing without a path, or for pictures and documents.
    if (m_path.empty() || (m_kind != AttachSound && m_kind != AttachVideo))
        return;
    if (m_kind == AttachSound) {
        m_player.play(m_path, m_play, m_stop);
        return;
    }
    // The video's real size follows with the player's naturalSizeChanged.
    m_player.play(m_path, m_play, m_stop, m_videoOut, m_info.FitMode);
}

bool AttachmentViewer::togglePlay()
{
    // Returns false when there is nothing to play, so the caller can treat the key as unhandled;
    // otherwise it stops a playing player whose stop button here is enabled, or starts playing.
    if (!m_frame || (m_kind != AttachSound && m_kind != AttachVideo) || m_path.empty())
        return false;
    if (m_player.isPlaying() && m_stop && m_stop->isEnabled())
        m_player.stop();
    else
        play();
    return true;
}

bool AttachmentViewer::scrollPicture(int dx, int dy)
{
    // Only a shown picture can scroll; while a placeholder is up, no bars are in use.
    if (!m_picture || m_placeholder)
        return false;
    bool moved = false;
    for (auto [bar, d] : {std::pair{m_hBar, dx}, std::pair{m_vBar, dy}}) {
        if (d == 0 || !bar->isVisible())
            continue;
        // Each step moves half a page, at least 1: with a page of 30, one step moves the bar by
        // 15. Only visible bars move, and the return value says whether any did.
        bar->setValue(bar->value() + d * std::max(1, bar->pageStep() / 2));
        moved = true;
    }
    return moved;
}

bool AttachmentViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // A client-area resize resizes the frame, whose own resize event then lays out its
        // children.
        if (watched == clientArea() && m_frame)
            m_frame->setGeometry(clientArea()->rect());
        else if (watched == m_frame)
            layoutFrame();
    }
    return CaptionedWindow::eventFilter(watched, event);
}

void AttachmentViewer::layoutFrame()
{
    // m_layingOut keeps a layout from starting while one is already running.
    if (!m_frame || m_layingOut)
        return;
    m_layingOut = true;
    const int w = m_frame->width();
    const int h = m_frame->height();
    switch (m_kind) {
    case AttachPicture:
        m_view->setGeometry(0, 0, w, h);
        layoutPicture();
        break;
    case AttachSound: {
        m_view->setGeometry(0, 0, w, h);
        const int middle = h / 2;
        // The hint leaves 8 pixels on the left and 208 on the right for the buttons: for w = 400
        // it is 184 wide, Play starts at 400 - 95 - 78 = 227 and Stop at 400 - 11 - 78 = 311, both
        // centred vertically.
        m_soundHint->setGeometry(8, 0, std::max(0, w - 8 - 208), h);
        m_play->move(w - 95 - m_play->width(), middle - m_play->height() / 2);
        m_stop->move(w - 11 - m_stop->width(), middle - m_stop->height() / 2);
        break;
    }
    case AttachVideo: {
        // The hint and options strips have no members and are found by the object names given in
        // buildVideo.
        QWidget *hint = m_frame->findChild<QWidget *>(QStringLiteral("pnlVideoHint"));
        QWidget *options = m_frame->findChild<QWidget *>(QStringLiteral("pnlVideoOptions"));
        hint->setGeometry(0, 0, w, kVideoHint);
        // The output panel takes what the two strips leave, never a negative height.
        m_videoOut->setGeometry(0, kVideoHint, w, std::max(0, h - kVideoHint - kVideoOptions));
        options->setGeometry(0, h - kVideoOptions, w, kVideoOptions);
        m_play->move(8, 8);
        m_stop->move(w - 10 - m_stop->width(), 8);
        if (m_placeholder)
            m_placeholder->setGeometry(m_videoOut->rect().adjusted(2, 2, -2, -2));
        break;
    }
    default:
        m_view->setGeometry(0, 0, w, h);
        layoutDocument();
        break;
    }
    m_layingOut = false;
}

void AttachmentViewer::layoutPicture()
{
    if (m_placeholder) {
        // While a note is shown it fills the view inside the border, and both bars are hidden.
        m_placeholder->setGeometry(m_view->rect().adjusted(2, 2, -2, -2));
        m_hBar->hide();
        m_vBar->hide();
        return;
    }
    const QSize natural = m_picture->naturalSize();
    // With nothing decoded yet, the picture stays hidden.
    if (natural.isEmpty()) {
        m_picture->hide();
        return;
    }
    const ViewerPictureLayout l =
        viewerPictureLayout(m_info.FitMode, m_view->width(), m_view->height(), natural.width(), natural.height());
    if (!l.visible) {
        m_picture->hide();
        return;
    }
    // When the layout gives no placement, the picture keeps its current geometry.
    if (l.placed)
        m_picture->setGeometry(l.image.left, l.image.top, l.image.width, l.image.height);
    m_picture->show();
    // Each layout of a picture with a file restarts the redecode timer.
    if (!m_path.empty())
        m_redecode.start();
    // Lowered beneath the scroll bars, which are its siblings in the view.
    m_picture->lower();
    // Blocking the bars' signals keeps scrolled from moving the picture while the bars' geometry,
    // ranges and values change below.
    const QSignalBlocker hb(m_hBar), vb(m_vBar);
    // Bars are 16 pixels thick, and each is shortened by 16 when the other is shown so they do not
    // overlap in the corner.
    m_hBar->setGeometry(0, m_view->height() - 16, m_view->width() - (l.verticalBar ? 16 : 0), 16);
    m_vBar->setGeometry(m_view->width() - 16, 0, 16, m_view->height() - (l.horizontalBar ? 16 : 0));
    m_hBar->setVisible(l.horizontalBar);
    m_vBar->setVisible(l.verticalBar);
    // A bar's positions run over its range (0 ... 100) less the page: at the end the picture's far
    // edge meets the view's, and no position scrolls it out of sight.
    if (m_picture->width() > 0) {
        // A page of 40 gives positions 0 to 60.
        m_hBar->setRange(0, 100 - l.horizontalPage);
        m_hBar->setPageStep(l.horizontalPage);
        m_hBar->setValue(l.horizontalPosition);
    }
    if (m_picture->height() > 0) {
        m_vBar->setRange(0, 100 - l.verticalPage);
        m_vBar->setPageStep(l.verticalPage);
        m_vBar->setValue(l.verticalPosition);
    }
}

void AttachmentViewer::scrolled()
{
    if (!m_picture)
        return;
    // The offset of a position is rounded on a scale of 100, which near the end of a large
    // picture may fall a few pixels short of its far edge or pass it. The bar's end shows the
    // far edge at the view's edge (at the other bar, when that one is shown), and no position
    // passes it.
    const auto offset = [](const QScrollBar *bar, int extent, int room) {
        // end is the farthest the picture may move: a picture 1000 wide in 300 of room gives -700,
        // and a picture that fits gives 0.
        const int end = std::min(0, room - extent);
        // At the bar's maximum the far edge is placed exactly, whatever the rounding; below it the
        // computed offset is clamped so it never passes end.
        if (bar->value() >= bar->maximum())
            return end;
        return std::max(scrolledOffset(bar->value(), extent), end);
    };
    if (m_hBar->isVisible()) {
        // The room leaves out the other bar when that bar is shown.
        const int room = m_view->width() - (m_vBar->isVisible() ? m_vBar->width() : 0);
        m_picture->move(offset(m_hBar, m_picture->width(), room), m_picture->y());
    }
    if (m_vBar->isVisible()) {
        const int room = m_view->height() - (m_hBar->isVisible() ? m_hBar->height() : 0);
        m_picture->move(m_picture->x(), offset(m_vBar, m_picture->height(), room));
    }
}

void AttachmentViewer::layoutDocument()
{
    if (m_placeholder) {
        m_placeholder->setGeometry(m_view->rect().adjusted(2, 2, -2, -2));
        return;
    }
    // A document stored without a designed size is laid out as 200 x 100, as rows and the popup do.
    const int dw = m_info.Width == 0 ? 200 : m_info.Width;
    const int dh = m_info.Height == 0 ? 100 : m_info.Height;
    // viewerDocumentBox gives no box when nothing fits; an empty document is hidden too.
    const auto box = viewerDocumentBox(m_view->width(), m_view->height(), dw, dh);
    if (!box || m_document->isEmpty()) {
        m_document->hide();
        return;
    }
    m_document->setGeometry(box->left, box->top, box->width, box->height);
    m_document->show();
}

} // namespace quizrun
