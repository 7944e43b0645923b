// Included by every header of tools/ (the test peers, library tools): stops the compile of a file whose
// library is not built on tools, so that an include against the layers fails (see scripts/check-layers for
// the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_TOOLS
#error "tools/ is included only by tools and the targets built on it"
#endif
