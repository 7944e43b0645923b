// Cost of the secured strings (a full Blowfish key schedule per set and per get) and of bulk Blowfish-CBC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/kxBlowfish.h"
#include "foundation/kxSecuredString.h"

namespace {

// Times storing a text in a kxSecuredString, reading it back into a kxWipingString, and encrypting
// a buffer with kxBlowfish. Objects that should not count are built before the timed loop, and
// DoNotOptimize keeps each result alive so that the work is not dropped. The three benchmarks
// share only this constant text, so they can run in any order.
const char kSql[] =
    "SELECT Id, Name, Release FROM [VERSION] WHERE Name = 'DB_STAMP' AND Release >= 2.00 ORDER BY Id";

void BM_SecuredSetText(benchmark::State& state) {
    kxSecuredString secured;
    for (auto _ : state) {
        kxSecuredString::SetText(secured, kSql);
        benchmark::DoNotOptimize(secured.Text());
    }
}
BENCHMARK(BM_SecuredSetText);

void BM_SecuredGetText(benchmark::State& state) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, kSql);
    for (auto _ : state) {
        // The plain copy ends with each pass, so its destructor is timed along with GetText.
        const kxWipingString plain = secured.GetText();
        benchmark::DoNotOptimize(plain.Text());
    }
}
BENCHMARK(BM_SecuredGetText);

void BM_BlowfishCbc(benchmark::State& state) {
    const std::uint32_t chain[2] = {0x01234567, 0x89ABCDEF};
    kxBlowfish cipher;
    // Keyed once outside the loop, so the byte rate holds encryption alone and no key schedule.
    cipher.SetKey("4738261", 7, chain);
    std::vector<std::uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // Works in place: each pass encrypts the output of the pass before. A new size should stay
        // a multiple of Blowfish's 8-byte block, as 64 (8 blocks) and 4096 (512 blocks) are.
        cipher.EncryptInPlace(buffer.data(), static_cast<unsigned>(buffer.size()), kxBlowfish::kModeCBC);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishCbc)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
