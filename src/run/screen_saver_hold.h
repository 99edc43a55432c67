#pragma once
// Holds off the X server's screen saver and DPMS blanking while it lives.
//
// With the MIT-SCREEN-SAVER extension (version 1.1 and later) the server's screen saver and DPMS
// timers are suspended for this client; the server cancels the suspension by itself when the
// client goes, however it ends (a crash, SIGKILL), so a machine never stays unblankable after the
// program. Only without that extension is DPMS switched off by hand and switched back on when
// the hold ends. poke() resets the idle timer (XResetScreenSaver), for screen lockers that watch it.

#include <string>

namespace quizrun {

class ScreenSaverHold
{
public:
    // display: the Xlib Display of the program's X connection; nothing is done without one.
    explicit ScreenSaverHold(void *display);
    ~ScreenSaverHold();
    ScreenSaverHold(const ScreenSaverHold &) = delete;
    ScreenSaverHold &operator=(const ScreenSaverHold &) = delete;

    void poke();
    // How the blanking is held off ("suspended", "dpms-off", "reset-only"), for logs and tests.
    const std::string &how() const { return m_how; }

private:
    void *m_display;
    bool m_suspended = false;
    bool m_dpmsDisabled = false;
    std::string m_how = "none";
};

} // namespace quizrun
