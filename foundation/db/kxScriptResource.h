// The SQL scripts the program holds as resources, found by resource number in a registry that the module
// owning each database fills at its start (the batch schema: see app/res/BatchSchemaScripts.h). Thread safe.
#pragma once

#include <string>

#include "foundation/Layer.h"

// The batch database's schema script and the script run after it.
constexpr unsigned kBatchSchemaScriptId = 144;
constexpr unsigned kBatchSchemaExtraScriptId = 157;

// Holds `bytes` (exactly as stored: CR LF line ends) as script resource `id`, replacing what it held before.
void RegisterScriptResource(unsigned id, std::string bytes);

// The bytes of script resource `id`, exactly as registered; false, with `bytes` empty, when no resource of
// that number has been registered.
bool LoadScriptResource(unsigned id, std::string& bytes);
