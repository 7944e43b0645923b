// Included by every header of processor/db/ (the database thread, library processor_db): stops the
// compile of a file whose library is not built on processor_db, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_DB
#error "processor/db/ is included only by processor_db and the libraries built on it"
#endif
