#include "support/DesktopWindows.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>

void makeWindowManagerAtomsExist()
{
    // The connection stays open for the whole process: the server drops its
    // atoms when its last client leaves.
    static Display* display = []
    {
        auto* d = XOpenDisplay(nullptr);
        if (d == nullptr)
            return d;
        for (const char* name :
             { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
               "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom(d, name, False);
        XSync(d, False);
        return d;
    }();
    (void)display;
}

void tolerateXErrors()
{
    // The framework installs a handler like this one only in a standalone
    // application; without it Xlib's default ends the whole test process on a
    // request about a window the server has already let go of.
    XSetErrorHandler(
        [](Display*, XErrorEvent* event)
        {
            std::fprintf(stderr, "X error %d for request %d ignored\n", event->error_code, event->request_code);
            return 0;
        });
}
