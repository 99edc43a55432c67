#pragma once
// The exam (kiosk) mode on X11: while it lives, the program's windows stay above all others, keep
// the keyboard and the pointer, and keep the input focus; the screen saver and DPMS blanking are
// held off.
//
// - The keyboard and the pointer are grabbed (owner events on, so the program's own windows get
//   their events as usual, and keys and clicks meant for anything else reach the program and do
//   nothing). The grab follows the window with the focus and is taken again when lost: when
//   Qt's own popups released it, when another client held it for a moment, when the grab window
//   went away. A grab that cannot be had is reported (note()) and tried again on every check.
// - Another window above the main window (a terminal raised by a dock, a notification, a
//   window activated by a pager) gets the main window and its dialogs raised over it again;
//   the input focus taken by another client is taken back.
// - Checks run when X reports a lost focus, a change of visibility or of stacking, and on a
//   timer (checkInterval, 500 ms; tests shorten it).
// On other platforms (Wayland) nothing is grabbed; note() says so, and the window is only shown
// full screen and above others as far as the compositor allows.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QWidget;

namespace quizrun {

class ScreenSaverHold;

class KioskGuard : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    enum class State : std::uint8_t {
        Held,        // keyboard and pointer grabbed
        GrabFailed,  // X11, but the grab cannot be had now (another program holds it)
        Unsupported, // not X11 (Wayland, offscreen, ...) or X11 under a Wayland compositor
    };

    // window: the main window, shown full screen by its owner.
    explicit KioskGuard(QWidget &window, QObject *parent = nullptr);
    ~KioskGuard() override;

    // Starts holding (after the main window is shown); a second call does nothing.
    void start();
    void setCheckInterval(int milliseconds);
    // How often the screen saver's idle timer is reset (30 s).
    void setScreenSaverInterval(int milliseconds) { m_screenSaverMs = milliseconds; }

    State state() const { return m_state; }
    // A Russian note for the registration form when the screen is not locked; empty while held.
    QString note() const;
    // Runs the checks once now (tests).
    void check();

signals:
    // The state changed (the note with it).
    void stateChanged();

protected:
    // Keys with Super (Meta), Alt+Tab, Alt+Esc, Alt+F-keys and Ctrl+Alt combinations are the window
    // manager's: they reach the program and do nothing (Super+D types no "d", Alt+Tab no tab).
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void setState(State state, const QString &why = {});
    bool takeGrab();
    void keepOnTop();
    void keepFocus();
    void scheduleCheck();
    // The window of the program that should have the keyboard: the modal form, else the active
    // one of ours, else the main window.
    QWidget *focusTarget() const;
    bool ours(std::uint32_t window) const;

    QWidget &m_window;
    QTimer m_timer;
    QTimer m_soon;
    bool m_started = false;
    bool m_x11 = false;
    State m_state = State::Unsupported;
    bool m_reported = false; // the state was told (stderr, stateChanged)
    QString m_unsupportedNote;
    std::unique_ptr<ScreenSaverHold> m_screenSaver;
    int m_screenSaverMs = 30000;
    qint64 m_lastPoke = 0;
    std::uint32_t m_grabWindow = 0;
    std::uint32_t m_idBase = 0;
    std::uint32_t m_idMask = 0;
};

} // namespace quizrun
