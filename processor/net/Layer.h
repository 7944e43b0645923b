// Included by every header of processor/net/ (the generic socket client, library processor_net): stops
// the compile of a file whose library is not built on processor_net, so that an include against the layers
// fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_NET
#error "processor/net/ is included only by processor_net and the libraries built on it"
#endif
