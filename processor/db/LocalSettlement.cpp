// The database thread's first pass: voids, captures, adjustments and voice authorisations settled against the
// stored batch without the processor. Until that settlement is built, such records wait in the queue
// untouched.
#include "processor/db/DBProcessingThread.h"

void CDBProcessingThread::ProcessNewRequests(CTranRequestList&) {}
