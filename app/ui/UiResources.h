// The window's pictures as Qt resources (":/ui/..."), registered once. GUI thread only.
#pragma once

#include "app/Layer.h"

// Registers the pictures with Qt's resource system; the resources live in a static library, so their
// registration is called rather than left to a static initialiser the linker may drop. Idempotent.
void InitUiResources();
