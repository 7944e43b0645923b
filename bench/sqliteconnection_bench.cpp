// Durable single-row inserts per second through the SQLite connection (WAL, synchronous=FULL): each insert
// is its own committed transaction, as the database thread writes an approved transaction. Wall-clock time:
// the wait for the disk is the cost being measured.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/kxArray.h"
#include "tests/support/TempDir.h"

namespace {

kxSecuredString S(const char* text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text);
    return secured;
}

// reuse: the prepared INSERT is reset and run again; otherwise each insert prepares the statement anew.
void InsertCommitted(benchmark::State& state, bool reuse) {
    testsupport::TempDir dir;
    kxSQLiteConnection connection;
    const kxSecuredString none;
    connection.Connect(none, none, none, none, S((dir / "bench.db").c_str()), 0, 0);
    connection.Execute(S("CREATE TABLE BATCH (Id INTEGER PRIMARY KEY, Account TEXT, TranAmount money)"),
                       false);
    const kxSecuredString insert = S("INSERT INTO BATCH (Account, TranAmount) VALUES (?, ?)");
    kxArray params;
    params.AddString(kxString("XXXXXXXXXXXX1111"));
    params.AddString(kxString("12.50"));
    bool first = true;
    for (auto _ : state) {
        connection.ExecuteWithParams(insert, params, reuse && !first, false);
        first = false;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DurableInsertReused(benchmark::State& state) {
    InsertCommitted(state, true);
}
void BM_DurableInsertPrepared(benchmark::State& state) {
    InsertCommitted(state, false);
}

}  // namespace

BENCHMARK(BM_DurableInsertReused)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DurableInsertPrepared)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
