/*
 * Forwards the C calls to the store in g_LocalBatch, which the first living instance installs and
 * the same instance removes. While no store is installed, a call that carries a record gets code
 * 6001 in its result block and the others do nothing. The pointer is read before the store's lock
 * is taken, so the instance must outlive the calls.
 */
#include "localbatch/store/kxLocalBatchEntryPoints.h"

#include "localbatch/store/kxLocalBatch.h"
#include "localbatch/store/kxLocalBatchInstance.h"
#include "localbatch/store/kxLocalBatchTexts.h"

kxLocalBatch* g_LocalBatch = nullptr;

kxLocalBatchInstance::kxLocalBatchInstance() : store_(new kxLocalBatch()) {
    if (!g_LocalBatch) g_LocalBatch = store_;
}

kxLocalBatchInstance::~kxLocalBatchInstance() {
    // Cleared before the store is closed and deleted, so that a later call finds null and not a
    // freed store.
    if (g_LocalBatch == store_) g_LocalBatch = nullptr;
    store_->Close();
    delete store_;
}

namespace {

// Accepts null, so LocalBatchCloseBatch can pass its argument on unchecked.
void ReportNotBuilt(kxLocalBatchResult* result) {
    if (result) result->SetFailure(kxLocalBatchCode::NotOpened, kxlbtext::kStoreNotBuilt);
}

}  // namespace

extern "C" {

void LocalBatchOpen(kxLocalBatchOpenParams* params) {
    if (g_LocalBatch) {
        g_LocalBatch->Open(params);
    } else if (params) {
        ReportNotBuilt(&params->result);
    }
}

void LocalBatchRecordTransaction(kxLocalBatchTransaction* transaction) {
    if (g_LocalBatch) {
        g_LocalBatch->RecordTransaction(transaction);
    } else if (transaction) {
        ReportNotBuilt(&transaction->result);
    }
}

void LocalBatchCloseBatch(kxLocalBatchResult* result) {
    if (g_LocalBatch) {
        g_LocalBatch->CloseBatch(result);
    } else {
        ReportNotBuilt(result);
    }
}

void LocalBatchSetTimeouts(int loginSeconds, int connectionSeconds) {
    if (g_LocalBatch) g_LocalBatch->SetTimeouts(loginSeconds, connectionSeconds);
}

void LocalBatchClose(void) {
    if (g_LocalBatch) g_LocalBatch->Close();
}

}  // extern "C"
