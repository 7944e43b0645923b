/* The local batch store's five entry points over the program-wide store (g_LocalBatch). C linkage, for C and
 * C++ callers; thread safe: each call takes the store's lock. A call's outcome is the result block at the
 * front of its record, left reset on success. Order: LocalBatchOpen first, then any number of
 * LocalBatchRecordTransaction and LocalBatchCloseBatch, LocalBatchClose at the end (a later LocalBatchOpen
 * starts afresh). Before the program has built the store every call reports 6001 into its record. */
#pragma once

#include "localbatch/Layer.h"
#include "localbatch/store/kxLocalBatchRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the store with the parameters (null: none at all, so nothing can be recorded). */
void LocalBatchOpen(kxLocalBatchOpenParams* params);
/* Records one transaction (null: nothing happens). */
void LocalBatchRecordTransaction(kxLocalBatchTransaction* transaction);
/* Closes the open batch (null: nothing happens). */
void LocalBatchCloseBatch(kxLocalBatchResult* result);
/* The login and connection time-outs of the next connect, in seconds (LocalBatchOpen sets them again). */
void LocalBatchSetTimeouts(int loginSeconds, int connectionSeconds);
/* Releases the database and everything the store holds; the store is no longer opened. */
void LocalBatchClose(void);

#ifdef __cplusplus
}
#endif
