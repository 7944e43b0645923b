/*
 * Registers each embedded script under its id, building the text from pointer and size, so no
 * terminating zero is needed.
 */
#include "app/res/BatchSchemaScripts.h"

#include <string>

#include "app/res/EmbeddedScripts.h"
#include "foundation/db/kxScriptResource.h"

void RegisterBatchSchemaScripts() {
    for (const auto& script : kxembedded::kScripts)
        RegisterScriptResource(script.id,
                               std::string(reinterpret_cast<const char*>(script.bytes), script.size));
}
