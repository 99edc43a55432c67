/*
 * Implements the X11 kiosk guard. start() confirms that Qt runs on xcb and stores the connection's
 * resource ID base and mask, which ours() uses to recognise the program's windows. It then asks
 * for visibility events on the main window and installs both a Qt key filter and a native event
 * filter. Each check() grabs the keyboard and pointer on the focus target, raises the program's
 * windows when a foreign window covers the main frame, takes back the input focus, and pokes the
 * screen saver hold. Checks come from a 500 ms timer and from a 20 ms single-shot timer that
 * focus, visibility, stacking and focus-window changes arm. setState reports each new state once.
 */
#include "kiosk_guard.h"

#include "package/texts.h"
#include "present/shown_text.h"
#include "screen_saver_hold.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace quizrun {

namespace {

struct FreeReply
{
    // xcb replies are allocated with malloc and must be released with free, which this deleter
    // does when a Reply goes out of scope.
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t *xConnection()
{
    // The native interface is null unless Qt runs on X11, so both helpers return null off X11 and
    // before the application exists.
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

void *xDisplay()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? static_cast<void *>(x11->display()) : nullptr;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Only the first screen's root is used; a setup listing no screens gives XCB_NONE, and callers
    // then do nothing.
    return it.rem > 0 ? it.data->root : XCB_NONE;
}

// Readable names for the grab statuses, used only in the failure reason printed to stderr.
const char *grabStatusName(std::uint8_t status)
{
    switch (status) {
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
        return "AlreadyGrabbed";
    case XCB_GRAB_STATUS_INVALID_TIME:
        return "InvalidTime";
    case XCB_GRAB_STATUS_NOT_VIEWABLE:
        return "NotViewable";
    case XCB_GRAB_STATUS_FROZEN:
        return "Frozen";
    default:
        return "?";
    }
}

// The child of the root that holds window (its window manager's frame, or the window itself).
xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t root, xcb_window_t window)
{
    // The walk is capped at 16 levels. A failed query, or a window deeper than that, gives
    // XCB_NONE, and keepOnTop then skips its check.
    for (int depth = 0; depth < 16 && window != XCB_NONE; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return XCB_NONE;
        if (tree->parent == root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

// Asks the window manager to activate window as a pager would (source 2: the user's own choice),
// which window managers grant without their focus-stealing rules.
void requestActive(xcb_connection_t *c, xcb_window_t root, xcb_window_t window)
{
    // sizeof name - 1 leaves out the terminating NUL from the atom name's length.
    static const char name[] = "_NET_ACTIVE_WINDOW";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
    if (!atom)
        return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom->atom;
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root with the substructure redirect and notify masks, so the window
    // manager receives it rather than the target window.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
}

} // namespace

KioskGuard::KioskGuard(QWidget &window, QObject *parent) : QObject(parent), m_window(window)
{
    // The periodic check catches what no event reports. m_soon merges bursts of events into one
    // check 20 ms after the first.
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &KioskGuard::check);
    m_soon.setSingleShot(true);
    m_soon.setInterval(20);
    connect(&m_soon, &QTimer::timeout, this, &KioskGuard::check);
}

KioskGuard::~KioskGuard()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // Native filters, grabs and the screen saver hold exist only after start() found X11, so there
    // is nothing more to undo otherwise.
    if (!m_x11)
        return;
    qApp->removeNativeEventFilter(this);
    m_screenSaver.reset();
    if (xcb_connection_t *c = xConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void KioskGuard::setCheckInterval(int milliseconds)
{
    m_timer.setInterval(milliseconds);
}

void KioskGuard::start()
{
    // Repeated calls would install the filters and the hold a second time.
    if (m_started)
        return;
    m_started = true;
    // The key filter is installed on every platform, so window-manager keys do nothing on Wayland
    // too.
    qApp->installEventFilter(this);
    xcb_connection_t *c = QGuiApplication::platformName() == QLatin1String("xcb") ? xConnection() : nullptr;
    if (!c) {
        const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        m_unsupportedNote = uiText(wayland ? texts::kiosk::kWayland : texts::kiosk::kNoX11);
        // m_reported is still false here, so this first Unsupported is reported even though it
        // equals the initial state.
        setState(State::Unsupported, QGuiApplication::platformName());
        return;
    }
    m_x11 = true;
    const xcb_setup_t *setup = xcb_get_setup(c);
    // Every resource this client creates has an ID made of this base plus bits inside the mask;
    // ours() relies on that.
    m_idBase = setup->resource_id_base;
    m_idMask = setup->resource_id_mask;
    // An X server of a Wayland compositor (Xwayland) grabs for its own clients only.
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *session = std::getenv("XDG_SESSION_TYPE");
    // Under Xwayland the guard still grabs, but the note stays set, so a successful grab is
    // reported as Unsupported rather than Held.
    if ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0))
        m_unsupportedNote = uiText(texts::kiosk::kWayland);

    // Visibility changes of the main window tell when something covers it.
    const auto main = static_cast<xcb_window_t>(m_window.winId());
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, main), nullptr));
    if (attributes) {
        // The bit is added to the mask already selected for this client, so the events Qt selected
        // keep arriving.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        xcb_change_window_attributes(c, main, XCB_CW_EVENT_MASK, &mask);
    }
    m_screenSaver = std::make_unique<ScreenSaverHold>(xDisplay());
    m_lastPoke = QDateTime::currentMSecsSinceEpoch();
    qApp->installNativeEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KioskGuard::scheduleCheck);
    m_timer.start();
    // The first check runs at once rather than after the first timer interval.
    check();
}

QString KioskGuard::note() const
{
    switch (m_state) {
    // Held is set only when m_unsupportedNote is empty, so the note is empty while held.
    case State::Held:
        return m_unsupportedNote;
    case State::GrabFailed:
        return uiText(texts::kiosk::kGrabFailed);
    case State::Unsupported:
        return m_unsupportedNote;
    }
    // Reached only for a value outside the enum.
    return {};
}

void KioskGuard::setState(State state, const QString &why)
{
    // An unchanged state is reported only once; the first call always reports.
    if (state == m_state && m_reported)
        return;
    m_state = state;
    m_reported = true;
    // A failed grab is printed with its reason. Other states are printed only when the note is
    // non-empty, so a plain Held prints nothing.
    if (state == State::GrabFailed)
        std::fprintf(stderr, "%s\n", texts::fill(texts::kiosk::kGrabFailedLine, {why.toStdString()}).c_str());
    else if (!note().isEmpty())
        std::fprintf(stderr, "%s\n", texts::fill(texts::kiosk::kNoGrabLine, {note().toStdString()}).c_str());
    std::fflush(stderr);
    emit stateChanged();
}

QWidget *KioskGuard::focusTarget() const
{
    // Priority: the visible modal widget, then the visible active window, then the last visible
    // modal top-level other than the main window, then the main window.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    // The last visible form over the main window (the focus was taken from it).
    QWidget *target = &m_window;
    // The loop keeps the last match in topLevelWidgets() order; tooltips and popups are never
    // chosen.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != &m_window && w->isVisible() && w->isModal() && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::Popup)
            target = w;
    return target;
}

bool KioskGuard::ours(std::uint32_t window) const
{
    // Example with base 0x04200000 and mask 0x001FFFFF: window 0x04200abc masked with ~mask gives
    // 0x04200000, so it is ours; 0x03a00010 gives 0x03a00000, so it is not.
    return window != XCB_NONE && (window & ~m_idMask) == m_idBase;
}

void KioskGuard::check()
{
    // Nothing is done before start() found X11 or while the main window is hidden.
    if (!m_x11 || !m_window.isVisible())
        return;
    // Qt's own popups hold the grab while they are open.
    if (!QApplication::activePopupWidget())
        takeGrab();
    keepOnTop();
    keepFocus();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The screen saver is poked at most once per m_screenSaverMs (30000 by default), however often
    // checks run.
    if (m_screenSaver && now - m_lastPoke >= m_screenSaverMs) {
        m_screenSaver->poke();
        m_lastPoke = now;
    }
}

bool KioskGuard::takeGrab()
{
    xcb_connection_t *c = xConnection();
    if (!c)
        return false;
    const auto window = static_cast<xcb_window_t>(focusTarget()->winId());
    // Owner events (1) let the program's own windows get their events normally. Both grabs use
    // asynchronous modes, so no event processing is frozen.
    Reply<xcb_grab_keyboard_reply_t> keyboard(xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    const std::uint16_t pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                        XCB_EVENT_MASK_LEAVE_WINDOW;
    Reply<xcb_grab_pointer_reply_t> pointer(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 1, window, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr));
    // A missing reply, such as after a connection error, counts as not held.
    const bool keyboardHeld = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    const bool pointerHeld = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    // A window not mapped yet (just shown, or a form just closed): the next check grabs.
    if ((keyboard && keyboard->status == XCB_GRAB_STATUS_NOT_VIEWABLE) ||
        (pointer && pointer->status == XCB_GRAB_STATUS_NOT_VIEWABLE))
        return false;
    // Only both grabs together count as held, and only then is m_grabWindow recorded.
    if (keyboardHeld && pointerHeld) {
        m_grabWindow = window;
        // With the Xwayland note set, even a full grab reports Unsupported.
        setState(m_unsupportedNote.isEmpty() ? State::Held : State::Unsupported);
        return true;
    }
    QString why;
    // The reason lists each failed grab, for example "keyboard: AlreadyGrabbed, pointer: Frozen",
    // or just "pointer: InvalidTime".
    if (!keyboardHeld)
        why += QStringLiteral("keyboard: %1").arg(QLatin1String(keyboard ? grabStatusName(keyboard->status) : "no reply"));
    if (!pointerHeld)
        why += QStringLiteral("%1pointer: %2")
                   .arg(why.isEmpty() ? QString() : QStringLiteral(", "),
                        QLatin1String(pointer ? grabStatusName(pointer->status) : "no reply"));
    m_grabWindow = 0;
    setState(State::GrabFailed, why);
    return false;
}

void KioskGuard::keepOnTop()
{
    xcb_connection_t *c = xConnection();
    const xcb_window_t root = c ? rootOf(c) : XCB_NONE;
    if (root == XCB_NONE)
        return;
    // The main window's frame is what the root's stacking list contains.
    const xcb_window_t mainTop = topLevelOf(c, root, static_cast<xcb_window_t>(m_window.winId()));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree || mainTop == XCB_NONE)
        return;
    // A query_tree reply lists the children from the bottom of the stack to the top, so the
    // windows after the main frame lie above it.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int at = 0;
    // If the frame is not among the children, at ends at count, nothing is scanned, and nothing
    // counts as covered.
    while (at < count && children[at] != mainTop)
        ++at;
    bool covered = false;
    // Only windows above the main frame are scanned; the first foreign, viewable, drawable one
    // that holds none of the program's windows counts as covering.
    for (int i = at + 1; i < count && !covered; ++i) {
        const xcb_window_t w = children[i];
        if (ours(w))
            continue;
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        // Unmapped windows and input-only windows draw nothing, so they cannot cover the main
        // window.
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // A frame holding one of the program's forms is the program's.
        Reply<xcb_query_tree_reply_t> inner(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        bool holdsOurs = false;
        if (inner) {
            const xcb_window_t *kids = xcb_query_tree_children(inner.get());
            for (int k = 0; k < xcb_query_tree_children_length(inner.get()) && !holdsOurs; ++k)
                holdsOurs = ours(kids[k]);
        }
        // Only the frame's direct children are checked for the program's windows.
        covered = !holdsOurs;
    }
    if (!covered)
        return;
    // The main window is raised first, then the other visible top-levels except tooltips, then the
    // focus target last, so it ends up on top.
    m_window.raise();
    QWidget *target = focusTarget();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != &m_window && w != target && w->isVisible() && w->windowType() != Qt::ToolTip)
            w->raise();
    if (target != &m_window)
        target->raise();
    // Raising alone may be refused by the window manager; the activation request, sent as a pager
    // would, is granted without focus-stealing rules.
    requestActive(c, root, static_cast<xcb_window_t>(target->winId()));
    xcb_flush(c);
}

void KioskGuard::keepFocus()
{
    xcb_connection_t *c = xConnection();
    if (!c)
        return;
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // A missing reply, or the focus already on one of the program's windows, leaves the focus
    // alone.
    if (!focus || ours(focus->focus))
        return;
    QWidget *target = focusTarget();
    const auto window = static_cast<xcb_window_t>(target->winId());
    // With revert-to-parent, the focus passes to the target's parent when the target goes away,
    // rather than to nothing.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    requestActive(c, rootOf(c), window);
    xcb_flush(c);
}

void KioskGuard::scheduleCheck()
{
    // Without X11 there is nothing to check. An already armed m_soon is not restarted, so steady
    // events cannot keep delaying the check.
    if (m_x11 && !m_soon.isActive())
        m_soon.start();
}

bool KioskGuard::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Only key events are examined; every other event passes on unchanged.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    // Alt+Tab, Alt+Esc, Alt+F1...F12 and Ctrl+Alt+anything: switching and closing keys of window
    // managers (a text field would take Alt+Tab's tab otherwise). Alt+arrows and Alt+Enter stay.
    const int k = key->key();
    // Alt+Tab, Alt+F4, Alt+Esc and Ctrl+Alt+Del are swallowed, while Alt+Left and Alt+Return go on
    // to the widget.
    if ((mods & Qt::AltModifier) && ((mods & Qt::ControlModifier) || k == Qt::Key_Tab || k == Qt::Key_Backtab ||
                                     k == Qt::Key_Escape || (k >= Qt::Key_F1 && k <= Qt::Key_F35)))
        return true;
    // Any key pressed with Meta held, and the Meta and Super keys themselves, are swallowed.
    return (mods & Qt::MetaModifier) || key->key() == Qt::Key_Meta || key->key() == Qt::Key_Super_L ||
           key->key() == Qt::Key_Super_R;
}

bool KioskGuard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Qt's xcb platform passes its X events under this type name; events of other platforms are
    // ignored.
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events delivered through SendEvent, so masking it handles those events
    // too.
    switch (event->response_type & ~0x80) {
    case XCB_FOCUS_OUT: {
        const auto *focus = reinterpret_cast<const xcb_focus_out_event_t *>(event);
        // Focus changes caused by grabs and ungrabs come from this guard's own grabs and from Qt's
        // popups; handling them would trigger a check after every grab.
        if (focus->mode != XCB_NOTIFY_MODE_GRAB && focus->mode != XCB_NOTIFY_MODE_UNGRAB && ours(focus->event))
            scheduleCheck();
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        const auto *visibility = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
        // Only a partly or fully obscured state triggers a check; becoming unobscured does not.
        if (visibility->state != XCB_VISIBILITY_UNOBSCURED && ours(visibility->window))
            scheduleCheck();
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // Stacking and geometry changes of the program's windows may mean another window was
        // placed above them.
        if (ours(configure->window))
            scheduleCheck();
        break;
    }
    default:
        break;
    }
    // False is always returned, so Qt still handles every native event.
    return false;
}

} // namespace quizrun
