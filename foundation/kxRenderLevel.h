// kxRenderLevel: the nesting depth of the array and structure renderings, one counter per thread, raised for
// the life of a guard and restored when the guard ends (also when a rendering throws). Any thread.
#pragma once

#include "foundation/Layer.h"

class kxRenderLevel {
public:
    kxRenderLevel() { ++Depth(); }
    ~kxRenderLevel() { --Depth(); }
    kxRenderLevel(const kxRenderLevel&) = delete;
    kxRenderLevel& operator=(const kxRenderLevel&) = delete;

    // The depth of the rendering in progress on this thread: 1 for a top-level one.
    static int Current() { return Depth(); }

private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
};
