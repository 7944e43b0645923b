// Included by every header of app/ (the application shell, its window and the management responder, library
// app): stops the compile of a file whose library is not built on app, so that an include against the layers
// fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_APP
#error "app/ is included only by app and the targets built on it"
#endif
