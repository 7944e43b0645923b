// Test helper: the batch database's schema scripts registered as the program registers them at its start, for
// tests below the module that owns the batch database. Only for tests; any thread.
#pragma once

#include "app/res/BatchSchemaScripts.h"

namespace testsupport {

inline void UseBatchSchema() {
    RegisterBatchSchemaScripts();
}

}  // namespace testsupport
