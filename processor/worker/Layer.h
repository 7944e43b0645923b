// Included by every header of processor/worker/ (the processor interface and workers, library
// processor_worker): stops the compile of a file whose library is not built on processor_worker, so that an
// include against the layers fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_WORKER
#error "processor/worker/ is included only by processor_worker and the libraries built on it"
#endif
