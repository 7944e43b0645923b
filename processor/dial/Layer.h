// Included by every header of processor/dial/ (the dial backup, library processor_dial): stops the
// compile of a file whose library is not built on processor_dial, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_DIAL
#error "processor/dial/ is included only by processor_dial and the libraries built on it"
#endif
