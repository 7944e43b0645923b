// IBatchStore and IBatchSettlement: the two sides of the database thread's batch commands. The thread is the
// store (its database, its context, its pass transaction); the batch settlement (processor/batch/) serves the
// batch commands on it. Both are called on the database thread only (and by tests on their own thread while
// no database thread runs).
#pragma once

#include <optional>
#include <string>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxDBFailure.h"
#include "processor/ProcessorContext.h"
#include "processor/db/Layer.h"
#include "server/request/RequestQueue.h"

// What the batch settlement uses of the database thread.
class IBatchStore {
public:
    virtual ~IBatchStore() = default;

    // The open batch database and the program objects the thread works with.
    virtual kxCDatabase& BatchDatabase() = 0;
    virtual const CProcessorContext& BatchContext() const = 0;
    // Re-reads the open-item count and the sequence numbers; false on a database error.
    virtual bool GetBatchCounts() = 0;
    // Commits the current pass's writes (and answers their records) when a pass transaction is open.
    virtual void CommitOpenPass() = 0;
    // The stored-data cipher: `hex` under `salt` back to `text`; false when the crypto service fails.
    virtual bool DecryptBatchField(const std::string& hex, const std::string& salt, std::string& text) = 0;
    // Runs once the processor confirmed an upload's trailer and the close note is written, before the rows
    // are marked closed.
    virtual void OnTrailerConfirmed() = 0;
};

// The batch commands the database thread hands on.
class IBatchSettlement {
public:
    virtual ~IBatchSettlement() = default;

    // Batch taken: the first batch command of the snapshot.
    virtual void ProcessBatchCommands(CTranRequestList& snapshot) = 0;
    // At start, before the counters are read: finishes a batch close left half done by a stop. The
    // failure (its text and SQLite's codes) when it could not be finished.
    virtual std::optional<kxDBFailure> FinishConfirmedClose() = 0;
    // The batch a close note names while it stands: the processor has settled it, and its rows may still be
    // open until the note is finished. nullopt when no readable note stands.
    virtual std::optional<std::string> NotedBatch() = 0;
};
