// The start's repair of the trace and item number counters (CSynchroStan's files). A counter file that holds
// no number (empty, cut or damaged) would give every processor message the same number, 0000, for good; it
// is set, before any message goes out, from what the batch database knows: the item counter from the highest
// item number among the open BATCH rows, the trace counter from the trace of the authorisation journal's
// (STORE_AND_FORWARD) newest row that went out with one or, when the journal holds none, from a fresh block;
// each repair is logged. The journal does not see every trace: a batch upload's records are never journaled,
// and a reversal sent after a newer authorisation row was written has the older row, so the traces of either
// may be issued again after a repair. A counter file that cannot serve at all (a folder in its place, no
// permission) refuses the start with its reason.
// Database thread only: it reads through that thread's open database.
#pragma once

#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/db/Layer.h"

class CLogWriter;
class CSynchroStan;

// TRUE when both counter files can be used (repaired where needed). FALSE with the reason in `error` when a
// counter file cannot be used, the database cannot be read or a repaired file cannot be written.
bool RepairStanCounters(kxCDatabase& database, CSynchroStan& stan, CLogWriter& log, std::string& error);

// The trace number in a journal row's request text ("Name=Value" lines separated by LF, one of them
// "Trace=NNNN"): 1 to 9999, or 0 when the text holds none.
int TraceOfJournalRequest(const std::string& request);
