// The SQL scripts compiled into the program as resources (generated from app/res/*.sql), found by resource
// number. Thread safe (read-only data).
#pragma once

#include <string>

// The batch database's schema script and the script run after it.
constexpr unsigned kBatchSchemaScriptId = 144;
constexpr unsigned kBatchSchemaExtraScriptId = 157;

// The bytes of script resource `id`, exactly as stored (CR LF line ends); false, with `bytes` empty, when the
// program holds no resource of that number.
bool LoadScriptResource(unsigned id, std::string& bytes);
