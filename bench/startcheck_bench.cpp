// The page check a start runs on an existing batch file before it writes anything (PRAGMA quick_check, with
// the check that the BATCH table is there), on batch files of 100,000 and 1,000,000 rows of the program's own
// schema, each row of the size a stored sale has. Wall-clock time of one check, the file already in the page
// cache (a start right after a stop); a file read cold from the disk adds the disk's read time for its size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/db/kxDBFailure.h"
#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/db/kxScriptResource.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"

namespace {

// A batch file of `rows` closed and open rows of the program's schema, written in one transaction.
std::string MakeBatchFile(const testsupport::TempDir& dir, int64_t rows) {
    testsupport::UseBatchSchema();
    std::string schema, extra;
    LoadScriptResource(kBatchSchemaScriptId, schema);
    LoadScriptResource(kBatchSchemaExtraScriptId, extra);
    const std::string path = dir / ("batch_" + std::to_string(rows) + ".db");
    kxString error;
    kxSQLiteConnection::RunScript(path.c_str(), (schema + "\r\n" + extra).c_str(), &error);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO BATCH (IsOpen, BatchNo, Sequence, Status, TranCode, CardType, Account, AccountSource, "
        "TranAmount, PurchaseAmount, AuthAmount, OperatorId, AuthCode, Reference, Address, Memo, Response, "
        "TransDateTime, NetDate, NetTime, ClientAddress, SettleData, TraceData, InvoiceNo, eAccount, "
        "eExpiration) VALUES (?1 % 2, printf('2612%02d001', ?1 % 28 + 1), printf('%05d', ?1 % 975 + 1), 'X', "
        "'Sale', 'VISA', 'XXXXXXXXXXXX1111', 'K', '12.50', '12.50', '12.50', 'CLERK01', '123456', "
        "printf('%012d', ?1), '12 Main Street', 'Table 7', 'raw processor reply of about this length', "
        "'2026-12-12 10:15:00', '1212', '101500', '127.0.0.1', '0301200010261212101500E      01          ', "
        "'TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT', printf('INV%07d', ?1), "
        "'0123456789ABCDEF0123456789ABCDEF', '0123456789ABCDEF')",
        -1, &insert, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

void BM_StartPageCheck(benchmark::State& state) {
    testsupport::TempDir dir;
    const std::string path = MakeBatchFile(dir, state.range(0));
    kxDBFailure failure;
    for (auto _ : state) {
        if (!kxSQLiteConnection::CheckExistingDatabase(path.c_str(), "BATCH", failure)) {
            state.SkipWithError(failure.text.c_str());
            break;
        }
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_StartPageCheck)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
