// Which failures of the batch database at the database thread's start a restart cannot cure, told by
// SQLite's own result code, never by its message: a damaged file stays damaged, so the start ends with the
// status that keeps a service from being started again; a busy file or an I/O error may pass. Any thread.
#pragma once

#include "foundation/db/kxDBFailure.h"
#include "processor/db/Layer.h"

// True for the program's own refusals (no BATCH table; a file in the database folder's place; a folder, FIFO
// or other file in the place of the batch file, its -wal or its -shm) and for SQLITE_CORRUPT, SQLITE_NOTADB,
// SQLITE_CANTOPEN for EACCES or EPERM, and SQLITE_READONLY unless the file's file system is mounted
// read-only (each with its extended codes); false for everything else: SQLITE_BUSY, SQLITE_LOCKED,
// SQLITE_IOERR, SQLITE_FULL, SQLITE_NOMEM and any other code.
bool IsLastingDatabaseFailure(const kxDBFailure& failure);
