// The administrator's command that imports a merchant parameter list from a text file into the parameter
// store, through the same validation as the setup dialog. Runs on the calling thread; the store locks itself.
#pragma once

#include <ostream>
#include <string>

#include "app/Layer.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"

// Exit codes of the command.
inline constexpr int kImportDone = 0;
inline constexpr int kImportRefused = 1;  // file unreadable, list refused, or the store failed

// Reads `file`: one parameter a line as "number=name|type|min|max|value" (blank lines and lines starting with
// '#' are skipped; a CR before the line end is dropped), or the FS-separated list itself. Loads the stored
// record into `store`, validates the list against it and stores the accepted record. On any failure it prints
// the reason to `err`, changes nothing stored and returns kImportRefused; on success it prints one line to
// `out` and returns kImportDone; the imported record is logged to `log`.
int ImportParameters(const std::string& file, CParamStore& store, CLogWriter& log, std::ostream& out,
                     std::ostream& err);
