/*
 * Looks up each lock key's indicator by name on Qt's own X display and gathers the lit ones into a
 * bit set.
 */
#include "app/ui/LockKeyState.h"

#include <QGuiApplication>

// Xlib after Qt: its macros (None, Bool, KeyPress, ...) would clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

unsigned ReadLockKeys() {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr) return 0;
    const struct {
        const char* name;
        LockKey key;
    } indicators[] = {{"Caps Lock", kCapsLock}, {"Num Lock", kNumLock}, {"Scroll Lock", kScrollLock}};
    // Caps Lock and Scroll Lock lit together give 1 | 4 = 5.
    unsigned on = 0;
    for (const auto& indicator : indicators) {
        // True asks only for a name the server already knows; an unknown one gives 0 and its key
        // counts as off.
        const Atom name = XInternAtom(display, indicator.name, True);
        int lit = 0;
        if (name != 0 && XkbGetNamedIndicator(display, name, nullptr, &lit, nullptr, nullptr) && lit)
            on |= indicator.key;
    }
    return on;
#else
    return 0;
#endif
}
