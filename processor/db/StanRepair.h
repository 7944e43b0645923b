// The start's repair of the trace and item number counters (CSynchroStan's files). A counter file that is
// missing, holds no number (empty, cut or damaged) or one the counter never writes (signed, above 9999)
// would make the numbers start over at 0001 and repeat ones in use; it is set, before any message goes out,
// from what the batch database knows: the trace counter from the trace of the authorisation journal's
// (STORE_AND_FORWARD) newest row that went out with one, whenever there is such a row; the item counter
// from the highest item number held in the current batch by its open BATCH rows and by its open journal rows
// (their Item, and a reversal's RefNo: the item it takes back), whenever there are such rows; item numbers
// start again at every batch, so those of earlier batches (a held pre-authorisation, a reversal still to
// send) are passed over. A damaged trace file beside a
// journal without a trace starts a fresh block; a missing file with nothing to go on (a new working folder)
// is left to the counter, which starts it at 0, without a line. Each repair is logged. The journal does not
// see every trace: a batch upload's records are never journaled, and a reversal sent after a newer
// authorisation row was written has the older row, so the traces of either may be issued again after a
// repair. A counter file that cannot serve at all (a folder or a FIFO in its place, no permission) refuses
// the start with its reason, as one a restart cannot cure.
// Database thread only: it reads through that thread's open database.
#pragma once

#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/db/Layer.h"

class CLogWriter;
class CSynchroStan;

// The largest trace and item number; 9999 is issued, then 0001.
inline constexpr int kStanNumberMaximum = 9999;

// TRUE when both counter files can be used (repaired where needed); `batchNo` is the current batch. FALSE
// with the reason in `error` when a counter file cannot be used, the database cannot be read or a repaired
// file cannot be written; `lasting` then says whether a restart cannot cure it (a folder or a FIFO in a
// counter file's place, a damaged database).
bool RepairStanCounters(kxCDatabase& database, CSynchroStan& stan, const std::string& batchNo,
                        CLogWriter& log, std::string& error, bool& lasting);

// The trace number in a journal row's request text ("Name=Value" lines separated by LF, one of them
// "Trace=NNNN"): 1 to 9999, or 0 when the text holds none.
int TraceOfJournalRequest(const std::string& request);
