// Log lines per second through WriteLogLine with 8 writing threads, measured from the first line queued to
// the last line on disk, so the figure is what the writer thread sustains, not only what callers can queue.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/log/LogWriter.h"

namespace {

// A working folder of its own with the log folder in it, removed afterwards.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ktxbench.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        std::filesystem::create_directory("KELTRIX_LOGS");
    }
    ~BenchFolder() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }

private:
    std::filesystem::path path_, previous_;
};

void BM_WriteLogLine8Threads(benchmark::State& state) {
    const int threads = 8;
    const int linesPerThread = static_cast<int>(state.range(0));
    const std::string request(160, 'r');  // about the size of a logged request
    BenchFolder folder;
    CLogWriter writer;
    double backlogMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < linesPerThread; ++i)
                    WriteLogLine(writer, "Request ->[%s] from 10.0.0.%d:%04d", request.c_str(), t, i);
            });
        for (auto& w : writers) w.join();
        auto queued = std::chrono::steady_clock::now();
        writer.Flush();
        auto written = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(written - start).count());
        backlogMs += std::chrono::duration<double, std::milli>(written - queued).count();
    }
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * threads * linesPerThread, benchmark::Counter::kIsRate);
    // How long the writer still needed once every caller was done: a small figure means it keeps up.
    state.counters["backlog_ms"] = backlogMs / static_cast<double>(state.iterations());
    writer.Stop();
}
BENCHMARK(BM_WriteLogLine8Threads)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
