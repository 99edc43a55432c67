/*
 * Keeps the X display from blanking for the object's lifetime, choosing one of three ways in the
 * constructor and undoing only its own changes in the destructor. MIT-SCREEN-SAVER 1.1 or later
 * suspends the saver. Otherwise DPMS is disabled if it was on. Otherwise only the idle timer is
 * reset.
 */
#include "screen_saver_hold.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace quizrun {

ScreenSaverHold::ScreenSaverHold(void *display) : m_display(display)
{
    auto *dpy = static_cast<Display *>(m_display);
    if (!dpy)
        return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (XScreenSaverQueryExtension(dpy, &event, &error) && XScreenSaverQueryVersion(dpy, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 1))) {
        XScreenSaverSuspend(dpy, True);
        m_suspended = true;
        m_how = "suspended";
    } else if (DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy)) {
        CARD16 level = 0;
        BOOL on = False;
        // DPMS that was already off is left unflagged, so the destructor never switches on what
        // the user had off; m_how still reports "dpms-off".
        if (DPMSInfo(dpy, &level, &on) && on) {
            DPMSDisable(dpy);
            m_dpmsDisabled = true;
        }
        m_how = "dpms-off";
    } else {
        m_how = "reset-only";
    }
    // Each of the three paths resets the idle timer once.
    XResetScreenSaver(dpy);
    XFlush(dpy);
}

ScreenSaverHold::~ScreenSaverHold()
{
    auto *dpy = static_cast<Display *>(m_display);
    if (!dpy)
        return;
    if (m_suspended)
        XScreenSaverSuspend(dpy, False);
    if (m_dpmsDisabled)
        DPMSEnable(dpy);
    XFlush(dpy);
}

void ScreenSaverHold::poke()
{
    if (auto *dpy = static_cast<Display *>(m_display)) {
        XResetScreenSaver(dpy);
        XFlush(dpy);
    }
}

} // namespace quizrun
