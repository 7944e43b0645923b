// Included by every header of processor/batch/ (the batch commands, library processor_batch): stops the
// compile of a file whose library is not built on processor_batch, so that an include against the layers
// fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_BATCH
#error "processor/batch/ is included only by processor_batch and the libraries built on it"
#endif
