// Included by every header of app/res/ (the batch database's schema scripts, library batch_schema): stops the
// compile of a file whose library is not built on batch_schema, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_BATCH_SCHEMA
#error "app/res/ is included only by batch_schema and the targets built on it"
#endif
