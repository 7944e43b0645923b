// The program-wide local batch store that the five entry points work on, and the object that builds it. The
// program object holds the one kxLocalBatchInstance, so the store exists for the program object's life;
// nothing else sets g_LocalBatch. Built and destroyed on the main thread.
#pragma once

#include "localbatch/Layer.h"

class kxLocalBatch;

// Null while no kxLocalBatchInstance exists.
extern kxLocalBatch* g_LocalBatch;

class kxLocalBatchInstance {
public:
    // Builds a store (not opened) and installs it in g_LocalBatch unless another instance's store is
    // installed (that one stays: the entry points never change stores under a caller).
    kxLocalBatchInstance();
    // Releases everything its store holds and destroys it; g_LocalBatch is null again when it was this store.
    ~kxLocalBatchInstance();
    kxLocalBatchInstance(const kxLocalBatchInstance&) = delete;
    kxLocalBatchInstance& operator=(const kxLocalBatchInstance&) = delete;

private:
    kxLocalBatch* store_;
};
