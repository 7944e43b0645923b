// A check, in debug builds, that an operation meant for the GUI thread (the thread that made the
// QApplication) runs there: widgets, the view's sequences and the message boxes are GUI-only. Any thread may
// call it; with NDEBUG it does nothing.
#pragma once

#include "app/Layer.h"

// Writes "<operation> called off the GUI thread" to stderr and aborts when called on any other thread while
// a QApplication exists.
void AssertInGuiThread(const char* operation);
