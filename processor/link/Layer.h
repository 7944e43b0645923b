// Included by every header of processor/link/ (the processor link, library processor_link): stops the
// compile of a file whose library is not built on processor_link, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_LINK
#error "processor/link/ is included only by processor_link and the libraries built on it"
#endif
