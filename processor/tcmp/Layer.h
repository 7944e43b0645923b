// Included by every header of processor/tcmp/ (the processor messages, library processor_tcmp): stops
// the compile of a file whose library is not built on processor_tcmp, so that an include against the layers
// fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_TCMP
#error "processor/tcmp/ is included only by processor_tcmp and the libraries built on it"
#endif
