// Costs of the kxString operations that the log, reply and batch code call per request.
#include <benchmark/benchmark.h>

#include "foundation/kxString.h"

namespace {

// Runs formatting, replacing, number formatting and splitting on fixed inputs, each in a benchmark
// that shares no state with the others. Inputs are built before the timed loop, and results go to
// DoNotOptimize so that the calls are kept.
void BM_Format(benchmark::State& state) {
    kxString s;
    for (auto _ : state) {
        s.Format("%06d %s %.2f", 1000, "Approved transaction for terminal 001", 1234.5);
        benchmark::DoNotOptimize(s.Text());
    }
}
BENCHMARK(BM_Format);

void BM_ReplaceMany(benchmark::State& state) {
    const kxString text(kxString("TranType=Credit\x1C"), static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        // Replacing in a fresh copy gives every pass the same separators to find. The copy is
        // therefore part of the measured time.
        kxString s(text);
        benchmark::DoNotOptimize(s.Replace("\x1C", "<FS>"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.Length()));
}
BENCHMARK(BM_ReplaceMany)->Arg(16)->Arg(1024);

void BM_FormatNumber(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(kxString::FormatNumber(1234567.891, 2, state.range(0) != 0, ",", "$", ""));
    }
}
BENCHMARK(BM_FormatNumber)->Arg(0)->Arg(1);

void BM_SplitFields(benchmark::State& state) {
    // A hex escape takes in every hex digit that follows it. The names after \x1C here start with
    // T, P or R, which are not; one starting with A to F would need a new literal, as in "\x1C"
    // "Account".
    const kxString request(
        "TStream=Transaction\x1CTranType=Credit\x1CTranCode=Sale\x1CPurchase=10.00\x1C"
        "InvoiceNo=1234\x1CRefNo=1234\x1C");
    std::vector<kxString> parts;
    for (auto _ : state) {
        benchmark::DoNotOptimize(request.Split("\x1C", parts, true, false));
    }
}
BENCHMARK(BM_SplitFields);

}  // namespace

BENCHMARK_MAIN();
