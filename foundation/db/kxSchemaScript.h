// A schema script run on an open SQLite handle, statement by statement as sqlite3_exec runs it, except that
// a statement adding a column the table already has ("ALTER TABLE t ADD [COLUMN] c ...") is passed over: a
// script that adds columns to files of an earlier layout can then run again at every start, as its CREATE
// ... IF NOT EXISTS statements do. Any thread, on a handle that thread owns.
#pragma once

#include <string>

#include "foundation/Layer.h"

struct sqlite3;

// SQLITE_OK when every statement ran (or was passed over); otherwise SQLite's result code of the statement
// that failed, with its message in `error`. The statements before it keep their effect.
int kxRunSchemaScript(sqlite3* db, const char* script, std::string& error);

// Whether `statement` (the script's text from the start of one statement) adds a column that its table
// already has on `db`; false for any other statement and when the table cannot be looked at.
bool kxAddsExistingColumn(sqlite3* db, const char* statement);
