// The batch database's schema scripts (BatchSchema.sql, BatchSchemaExtra.sql beside this file), compiled into
// the program and registered as script resources kBatchSchemaScriptId and kBatchSchemaExtraScriptId. The
// module that owns the batch database calls it at its start; tests through tests/support/BatchSchema.h.
// Thread safe.
#pragma once

#include "app/res/Layer.h"

// Registers both scripts (again: the same bytes).
void RegisterBatchSchemaScripts();
