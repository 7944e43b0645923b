// How long the journal of money in flight (FlightJournal.h) keeps a row: a closed row only until its batch is
// settled; an open row until it is closed. The newest row that went out with a trace stays, its card data
// blanked, since the start's trace repair reads its trace. And the write-ahead log emptied after such a
// deletion, so that the deleted pages do not outlive the rows there (the connections delete securely).
// Database thread only: the functions work on a database the caller owns.
#pragma once

#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/worker/Layer.h"

class CLogWriter;

inline constexpr char kLogJournalDeleteFailed[] =
    "Journal of authorisations in flight: the rows of settled batches could not be deleted: %s; they are "
    "deleted at the next batch close or start";
inline constexpr char kLogWalNotEmptied[] =
    "Batch database: the write-ahead log could not be emptied after settled data was deleted: %s";

// Deletes every closed journal row whose BatchNo is not `openBatchNo` (the batch still open), except the
// newest row that went out with a trace, whose Account, eAccount and eExpiration are blanked instead. Open
// rows are never touched. Runs under a savepoint of its own: inside the caller's transaction a failure undoes
// only these changes and leaves the caller's; outside one it is a transaction of its own. False on failure
// (logged).
bool DeleteSettledJournalRows(kxCDatabase& database, const std::string& openBatchNo, CLogWriter& log);

// Copies the write-ahead log into the database file and truncates it. Outside a transaction only. False
// (logged) when it failed or another connection kept it from finishing.
bool EmptyWriteAheadLog(kxCDatabase& database, CLogWriter& log);
