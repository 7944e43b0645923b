// The database thread's batch commands (BatchClose, BatchClear, DeleteHolds). Until they are built, a command
// taken by the batch guard waits in the queue untouched.
#include "processor/db/DBProcessingThread.h"

void CDBProcessingThread::ProcessBatchCommands(CTranRequestList&) {}
