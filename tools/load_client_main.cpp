// load_client: loads a KTX Quillon server's POS port with many logged-in connections sending sales back to
// back, closing the batch as a store does before it is full, and prints what the client saw: the replies
// counted by kind, approved sales per second, latency, each batch close and, given the server's process id,
// the server's CPU time and resident memory. The last line ("result key=value ...") is for scripts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/LoadClient.h"
#include "tools/ProcessUsage.h"

namespace {

using Clock = std::chrono::steady_clock;

void PrintHelp(FILE* out) {
    std::fprintf(
        out,
        "usage: load_client [options]\n"
        "Logs N POS connections in to the server and sends sales (credit, 12.50, encrypted) on each, the "
        "next\n"
        "after the last one's final reply, until the time or the number of sales is used up; every sale in\n"
        "flight then gets its reply. Before the batch holds --close-at sales the connections pause, and "
        "once\n"
        "every reply is in one of them sends a BatchClose; the others go on after its reply. Send only to a\n"
        "server on this machine.\n"
        "  --host H              server address (default 127.0.0.1)\n"
        "  --port P              POS port (default 9000)\n"
        "  --connections N       POS connections (default 1)\n"
        "  --seconds S           no sale starts after S seconds (default 10)\n"
        "  --sales N             at most N sales in all (default: no bound but the time)\n"
        "  --close-at N          sales let into one batch before it is closed (default 950; the server\n"
        "                        refuses sales with 004050 at 975 open items)\n"
        "  --no-first-close      do not close the batch before the run\n"
        "  --reply-timeout-ms N  wait for a sale's final reply (default 60000)\n"
        "  --form F              login form (default M)\n"
        "  --password PW         client/server password (merchant parameter 8), when switched on\n"
        "  --server-pid PID      the server's process: its CPU time and resident memory are read from /proc\n"
        "  --count-from N        transactions the server answered before this run (for --rss-at)\n"
        "  --rss-at N[,N...]     the server's resident memory when its transactions reach each N\n"
        "  --processor-log FILE  output of processor_sim --timestamps: splits each close into drain (up to\n"
        "                        the batch header's arrival at the processor) and upload (from there)\n"
        "  --help                this text\n");
}

// Keeps the fraction of a millisecond, so 1,500 microseconds come out as 1.5 instead of being cut
// to 1.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Rounds to the given number of decimals and pads with zeros, so Fixed(2, 2) gives "2.00" and
// Fixed(12.34) gives "12.3".
std::string Fixed(double value, int decimals = 1) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Stays all zero for an empty list; callers look at count to tell "no values" from a real mean of
// zero.
struct Stats {
    double mean = 0, max = 0;
    int count = 0;
};
// While the loop runs, mean holds the sum; it becomes the mean only after the division below. For
// {100, 300} the sum is 400, which gives mean 200, max 300 and count 2.
Stats StatsOf(const std::vector<double>& values) {
    Stats s;
    for (double v : values) {
        s.mean += v;
        s.max = std::max(s.max, v);
    }
    s.count = static_cast<int>(values.size());
    // The guard leaves mean at 0 for an empty list, where the division would give NaN.
    if (s.count) s.mean /= s.count;
    return s;
}

// The server's resident memory when the transactions it answered pass each threshold; any thread.
class MemoryMarks {
public:
    // The thresholds may be given in any order and are reported in ascending order, since the
    // sorted list is the one handed out later.
    MemoryMarks(int pid, long countFrom, std::vector<long> thresholds)
        : pid_(pid), countFrom_(countFrom), thresholds_(std::move(thresholds)) {
        // Answered walks the list with a single index that only moves forward, which works only on
        // ascending thresholds.
        std::sort(thresholds_.begin(), thresholds_.end());
        // -1 marks a threshold without a reading; the report shows it as "not reached" and the
        // result line as "-".
        kb_.assign(thresholds_.size(), -1);
    }
    // The argument is the running total of this run, not an increment. With countFrom_ 1000 and
    // thresholds 1500 and 2000, a call with 499 makes 1499 and does nothing, while a call with 500
    // makes 1500 and stores the memory for the first threshold.
    void Answered(long answered) {
        if (pid_ <= 0) return;
        std::lock_guard lock(lock_);
        // A loop instead of a single test, because one call can pass several thresholds at once,
        // for instance when two are equal; each then gets its own reading.
        while (next_ < thresholds_.size() && countFrom_ + answered >= thresholds_[next_]) {
            if (auto usage = tools::ReadProcessUsage(pid_)) kb_[next_] = usage->residentKb;
            // The index moves on even when the process could not be read, so each threshold is
            // tried once and its entry then stays at -1.
            ++next_;
        }
    }
    // Takes no lock. The thresholds do not change after construction, and main asks for the
    // readings only once RunLoad has returned.
    const std::vector<long>& Thresholds() const { return thresholds_; }
    const std::vector<long>& Kb() const { return kb_; }

private:
    const int pid_;
    const long countFrom_;
    std::vector<long> thresholds_;
    // Guards next_ and kb_, which change together in Answered.
    std::mutex lock_;
    // Index of the first threshold not yet passed; equal to the size of the list once all are
    // passed.
    size_t next_ = 0;
    // Runs parallel to thresholds_: entry i is the resident memory in kB for threshold i, so the
    // two must keep the same length and order.
    std::vector<long> kb_;
};

// Splits at commas, so "1000,5000" gives 1000 and 5000. An empty text gives an empty list, and an
// item that does not start with a number counts as 0, as atol returns it.
std::vector<long> NumberList(const std::string& text) {
    std::vector<long> numbers;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) numbers.push_back(std::atol(item.c_str()));
    return numbers;
}

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// gives an empty text.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Reads the options, runs the load with a reading of the server on either side, then prints the
// report for people and the line for scripts. The exit status is 0 after a run, 1 when no
// connection logged in and 2 for wrong arguments.
int main(int argc, char** argv) {
    tools::LoadOptions options;
    int serverPid = 0;
    long countFrom = 0;
    std::vector<long> rssAt;
    std::string processorLog;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Requested help goes to stdout with status 0; after a wrong argument the same text goes
        // to stderr with status 2, which keeps stdout free for results.
        if (arg == "--help" || arg == "-h") {
            PrintHelp(stdout);
            return 0;
        }
        // A switch that takes no value has to be handled before the check below, which demands a
        // following argument from everything that reaches it.
        if (arg == "--no-first-close") {
            options.closeFirst = false;
            continue;
        }
        if (i + 1 >= argc) {
            PrintHelp(stderr);
            return 2;
        }
        const std::string value = argv[++i];
        // Converted for every option, though only the numeric ones use it. A text that is not a
        // number gives 0, which the check after the loop refuses for --port, --connections and
        // --close-at. --seconds is converted separately from the text so that fractions work: 0.5
        // becomes 500 ms.
        const long number = std::atol(value.c_str());
        if (arg == "--host")
            options.host = value;
        else if (arg == "--port")
            options.port = static_cast<uint16_t>(number);
        else if (arg == "--connections")
            options.connections = static_cast<int>(number);
        else if (arg == "--seconds")
            options.duration = std::chrono::milliseconds(static_cast<long>(std::atof(value.c_str()) * 1000));
        else if (arg == "--sales")
            options.maxSales = number;
        else if (arg == "--close-at")
            options.closeAt = static_cast<int>(number);
        else if (arg == "--reply-timeout-ms")
            options.replyTimeout = std::chrono::milliseconds(number);
        else if (arg == "--form")
            options.form = value;
        else if (arg == "--password")
            options.password = value;
        else if (arg == "--server-pid")
            serverPid = static_cast<int>(number);
        else if (arg == "--count-from")
            countFrom = number;
        else if (arg == "--rss-at")
            rssAt = NumberList(value);
        else if (arg == "--processor-log")
            processorLog = value;
        else {
            std::fprintf(stderr, "load_client: unknown option %s\n", arg.c_str());
            PrintHelp(stderr);
            return 2;
        }
    }
    // The duration is held in whole milliseconds, so --seconds 0.0004 has already become 0 here
    // and is refused as well.
    if (options.connections < 1 || options.port == 0 || options.duration.count() <= 0 ||
        options.closeAt < 1) {
        std::fprintf(stderr,
                     "load_client: --connections, --port, --seconds and --close-at must be positive\n");
        return 2;
    }

    // Must be declared before the run and outlive it, because the callback set below holds a
    // reference to it.
    MemoryMarks marks(serverPid, countFrom, rssAt);
    options.onAnswered = [&marks](long answered) { marks.Answered(answered); };
    // Each stays empty without a process id or when the process could not be read; everything
    // printed from them tests for that first.
    std::optional<tools::ProcessUsage> before, after;
    // The first reading is taken inside the callback, at the moment RunLoad calls it, not before
    // the call to RunLoad. Work that RunLoad does ahead of the callback therefore stays out of the
    // CPU difference.
    const tools::LoadResult r = tools::RunLoad(options, [&] {
        if (serverPid > 0) before = tools::ReadProcessUsage(serverPid);
    });
    // Taken straight after the run, before any of the evaluation below, so that little besides the
    // load falls between the two readings.
    if (serverPid > 0) after = tools::ReadProcessUsage(serverPid);
    // No result line is printed in this case; a script has to look at the exit status.
    if (r.loggedIn == 0) {
        std::fprintf(stderr, "load_client: no connection logged in to %s:%u\n", options.host.c_str(),
                     options.port);
        return 1;
    }

    // A copy, because r is const and the matching with the processor's log works on the records
    // themselves.
    std::vector<tools::CloseRecord> closes = r.closes;
    if (!processorLog.empty()) tools::MatchUploadStarts(closes, tools::UploadStarts(FileText(processorLog)));
    std::vector<double> closeMs, drainMs, uploadMs;
    int closed = 0;
    for (const auto& c : closes) {
        closeMs.push_back(Ms(c.replied - c.sent));
        // Only a close with a known upload start can be split. Sent at 0 ms, upload begun at 400
        // ms and replied at 1000 ms gives drain 400 and upload 600, which add up to the whole
        // close. The drain and upload figures may therefore cover fewer closes than the close
        // figures.
        if (c.uploadStarted) {
            drainMs.push_back(Ms(*c.uploadStarted - c.sent));
            uploadMs.push_back(Ms(c.replied - *c.uploadStarted));
        }
        // Counts just the closes for which Closed() holds, whereas the count in the close
        // statistics includes every record.
        if (c.Closed()) ++closed;
    }
    const Stats close = StatsOf(closeMs), drain = StatsOf(drainMs), upload = StatsOf(uploadMs);
    const double p50 = tools::Percentile(r.latenciesMs, 50), p99 = tools::Percentile(r.latenciesMs, 99);
    const double maxMs = tools::Percentile(r.latenciesMs, 100);

    std::printf(
        "%d connections (%d logged in), %.1f s: %ld sales, %ld approved, %ld declined, %ld settlement in "
        "progress (004015), %ld batch full (004050), %ld failed (%ld without a reply)\n",
        r.connections, r.loggedIn, r.Seconds(), r.sent, r.approved, r.declined, r.settlementInProgress,
        r.batchFull, r.failed, r.noReply);
    for (const auto& [code, count] : r.failures) {
        // The example is looked up with count first, since at() throws for a code that has none.
        std::printf("  failed with %s: %ld; the first reply: %s\n", code.c_str(), count,
                    r.failureExamples.count(code) ? r.failureExamples.at(code).c_str() : "");
    }
    if (r.withoutTrace)
        std::printf("  final replies without the sale's trace text (UserTraceData empty): %ld\n",
                    r.withoutTrace);
    std::printf("approved sales/s: %.1f with the batch open (%zu windows), %.1f sustained with closes\n",
                r.OpenBatchRate(), r.windows.size(), r.SustainedRate());
    std::printf("latency ms (send to final reply): p50 %.1f, p99 %.1f, max %.1f\n", p50, p99, maxMs);
    if (r.initialClose)
        std::printf("first close (before the run): %s %s in %.0f ms\n", r.initialClose->code.c_str(),
                    r.initialClose->status.c_str(), Ms(r.initialClose->replied - r.initialClose->sent));
    for (const auto& c : closes) {
        std::printf("close: %s %s, %d items, %.0f ms", c.code.c_str(), c.status.c_str(), c.items,
                    Ms(c.replied - c.sent));
        if (c.uploadStarted)
            std::printf(" (drain %.0f ms, upload %.0f ms)", Ms(*c.uploadStarted - c.sent),
                        Ms(c.replied - *c.uploadStarted));
        std::printf("\n");
    }
    // -1 stands for "not measured", so that a measured 0 can still be printed as a value.
    double cpu = -1;
    // The CPU time is a difference and needs both readings: 12 s before and 15 s after with 2000
    // answered sales is 3 s, or 1.5 ms per sale. Without an answered sale this text shows 0.0,
    // while the result line shows "-".
    if (before && after) {
        cpu = after->cpuSeconds - before->cpuSeconds;
        std::printf(
            "server: %.2f s CPU, %.3f ms per answered sale; resident %ld kB at the start, %ld kB at the "
            "end\n",
            cpu, r.Answered() ? cpu * 1000 / r.Answered() : 0.0, before->residentKb, after->residentKb);
    }
    for (size_t i = 0; i < marks.Thresholds().size(); ++i)
        std::printf("server resident at %ld transactions: %s\n", marks.Thresholds()[i],
                    marks.Kb()[i] < 0 ? "not reached" : (std::to_string(marks.Kb()[i]) + " kB").c_str());

    // One line for scripts; "-" where there is no value.
    auto orDash = [](bool have, const std::string& value) { return have ? value : std::string("-"); };
    std::ostringstream line;
    // The value passed to orDash is worked out even when a dash is printed. Each one must
    // therefore be computable without data, hence the test of before and after inside the argument
    // and the divisor of at least 1.
    line << "result connections=" << r.connections << " logged_in=" << r.loggedIn
         << " seconds=" << Fixed(r.Seconds(), 2) << " sent=" << r.sent << " answered=" << r.Answered()
         << " approved=" << r.approved << " declined=" << r.declined
         << " settlement_in_progress=" << r.settlementInProgress << " batch_full=" << r.batchFull
         << " failed=" << r.failed << " no_reply=" << r.noReply << " without_trace=" << r.withoutTrace
         << " open_rate=" << Fixed(r.OpenBatchRate()) << " sustained_rate=" << Fixed(r.SustainedRate())
         << " p50_ms=" << Fixed(p50) << " p99_ms=" << Fixed(p99) << " max_ms=" << Fixed(maxMs)
         << " closes=" << close.count << " closed=" << closed
         << " close_ms=" << orDash(close.count, Fixed(close.mean, 0))
         << " close_max_ms=" << orDash(close.count, Fixed(close.max, 0))
         << " drain_ms=" << orDash(drain.count, Fixed(drain.mean, 0))
         << " drain_max_ms=" << orDash(drain.count, Fixed(drain.max, 0))
         << " upload_ms=" << orDash(upload.count, Fixed(upload.mean, 0))
         << " upload_max_ms=" << orDash(upload.count, Fixed(upload.max, 0))
         << " cpu_s=" << orDash(cpu >= 0, Fixed(cpu, 2)) << " cpu_ms_per_sale="
         << orDash(cpu >= 0 && r.Answered(), Fixed(cpu * 1000 / std::max(1L, r.Answered()), 3))
         << " rss_start_kb=" << orDash(before.has_value(), before ? std::to_string(before->residentKb) : "")
         << " rss_end_kb=" << orDash(after.has_value(), after ? std::to_string(after->residentKb) : "");
    // The threshold becomes part of the key: --rss-at 5000 adds rss_at_5000_kb. The keys at the
    // end of the line thus depend on the options, and a script should look them up by name.
    for (size_t i = 0; i < marks.Thresholds().size(); ++i)
        line << " rss_at_" << marks.Thresholds()[i]
             << "_kb=" << orDash(marks.Kb()[i] >= 0, std::to_string(marks.Kb()[i]));
    std::printf("%s\n", line.str().c_str());
    return 0;
}
