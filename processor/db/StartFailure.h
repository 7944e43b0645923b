// Which failures of the batch database at the database thread's start a restart cannot cure: a damaged file
// stays damaged, so the start ends with the status that keeps a service from being started again; a busy
// file or an I/O error may pass. Any thread.
#pragma once

#include <string>

#include "processor/db/Layer.h"

// True for SQLite's damage ("database disk image is malformed", "malformed database schema", "file is not a
// database") and the preparation's refusal of a file that is no batch database (no BATCH table, a folder in
// its place); false for anything else (busy, locked, an I/O error, a file that cannot be opened).
bool IsDamagedDatabaseFailure(const std::string& errorText);
