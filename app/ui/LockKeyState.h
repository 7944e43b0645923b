// The state of the Caps Lock, Num Lock and Scroll Lock keys, for the status bar's indicators: read from the X
// server's keyboard indicators; none on a platform without an X display (offscreen). GUI thread only.
#pragma once

#include "app/Layer.h"

enum LockKey : unsigned {
    kCapsLock = 1,
    kNumLock = 2,
    kScrollLock = 4,
};

// The lock keys that are on, as a set of LockKey bits.
unsigned ReadLockKeys();
