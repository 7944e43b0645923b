/*
 * Drives a server with many POS connections at once and measures its replies. RunLoad logs the
 * clients in, then gives each one a thread in RunConnection, where the shared BatchGate decides
 * whether the next step is a sale, a batch close or the end. Sell and CloseBatch send the request
 * and wait for the final reply, and the Tally gathers the outcomes in one LoadResult under its
 * lock. After a run, UploadStarts and MatchUploadStarts can add to the close records when the
 * upload of each began, read from the processor's output.
 */
#include "tools/LoadClient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "tools/PosClient.h"
#include "tools/SimBatchResponder.h"

namespace tools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSettlementCode[] = "004015";
constexpr char kBatchFullCode[] = "004050";

// Replaces every '|', so no field value in a request text may contain one.
std::string WithFieldSeparators(std::string text) {
    std::replace(text.begin(), text.end(), '|', static_cast<char>(kFS));
    return text;
}

// An approved amount for the simulated processor: cents .01 to .03 ask it for a decline, a time-out or a
// partial approval.
std::string Sale(long number) {
    const std::string invoice = std::to_string(number);
    return WithFieldSeparators(
        "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=" + invoice +
        "|RefNo=" + invoice + "|AcctNo=4111111111111111|ExpDate=1230|Purchase=12.50");
}

// The text is built once, on first use; C++ makes that initialization safe when several threads
// arrive together.
const std::string& BatchClose() {
    static const std::string text =
        WithFieldSeparators("TStream=Admin|MerchantID=M1|TranType=Administrative|TranCode=BatchClose");
    return text;
}

// A notice that the request is waiting, not its answer. Both the frame type and the start of the
// text must match; any other frame counts as final.
bool IsQueued(const Frame& frame) {
    return frame.type == '0' &&
           ElementText(frame.payload, "TextResponse").value_or("").rfind("Queued:", 0) == 0;
}

// Never negative: a deadline already passed gives 0. Part milliseconds are cut off, so 1.9 ms left
// gives 1.
int MsLeft(Clock::time_point deadline) {
    return static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// The final reply to the request just sent, decrypted; nullopt when none came in time or the connection
// ended.
std::optional<std::string> FinalReply(PosClient& client, std::chrono::milliseconds timeout) {
    // One deadline covers the whole wait, so queued notices do not extend it: with a timeout of
    // 30000 ms and a notice after 12000 ms, the next read gets about 18000 ms.
    const auto deadline = Clock::now() + timeout;
    while (auto frame = client.ReadFrame(MsLeft(deadline))) {
        if (!IsQueued(*frame)) return client.Document(*frame);
    }
    return std::nullopt;
}

bool LogIn(PosClient& client, const LoadOptions& options) {
    if (!client.Connect(options.host, options.port) || !client.ReadGreeting(30000)) return false;
    // Stays false unless Login sets it, so a login that ends early counts as refused.
    bool verified = false;
    client.Login(options.form, options.password, &verified);
    return verified;
}

CloseRecord CloseBatch(PosClient& client, const LoadOptions& options) {
    CloseRecord record;
    record.sent = Clock::now();
    std::optional<std::string> reply;
    if (client.SendRequest(BatchClose(), "close")) reply = FinalReply(client, options.closeTimeout);
    // Set even without a reply, when it marks the end of the wait; MatchUploadStarts uses it as
    // the upper limit for the upload's start.
    record.replied = Clock::now();
    if (reply) {
        record.code = ElementText(*reply, "KTXXReturnCode").value_or("?");
        record.status = ElementText(*reply, "CmdStatus").value_or("?");
        if (auto items = ElementText(*reply, "BatchItemCount"); items && !items->empty())
            record.items = std::atoi(items->c_str());
    } else {
        client.Close();  // as for a sale: a late reply is not taken for the next request's
    }
    return record;
}

// The counts and times of one run, filled by every connection's thread.
class Tally {
public:
    explicit Tally(LoadResult& result) : result_(result) {}

    // An empty `latencyMs` means that no reply came: the failure is then filed under "none"
    // instead of `code`, and no latency is stored. Answered sales add their latency whatever the
    // verdict, declines and failures included.
    void Sale(SaleVerdict verdict, const std::string& code, const std::string& example, bool withoutTrace,
              std::optional<double> latencyMs, const LoadOptions& options) {
        long answered = 0;
        {
            std::lock_guard lock(lock_);
            ++result_.sent;
            if (withoutTrace) ++result_.withoutTrace;
            switch (verdict) {
                case SaleVerdict::kApproved:
                    ++result_.approved;
                    break;
                case SaleVerdict::kDeclined:
                    ++result_.declined;
                    break;
                case SaleVerdict::kSettlementInProgress:
                    ++result_.settlementInProgress;
                    break;
                case SaleVerdict::kBatchFull:
                    ++result_.batchFull;
                    break;
                case SaleVerdict::kFailed:
                    ++result_.failed;
                    ++result_.failures[latencyMs ? code : "none"];
                    result_.failureExamples.emplace(latencyMs ? code : "none", example);
                    if (!latencyMs) ++result_.noReply;
                    break;
            }
            if (latencyMs) result_.latenciesMs.push_back(*latencyMs);
            answered = result_.Answered();
        }
        // Called after the lock is released, so a slow listener does not hold up the other
        // connections. It may therefore run on several threads at once and see the counts out of
        // order, such as 42 before 41.
        if (latencyMs && options.onAnswered) options.onAnswered(answered);
    }

    void Close(CloseRecord record) {
        std::lock_guard lock(lock_);
        result_.closes.push_back(std::move(record));
    }

private:
    std::mutex lock_;
    LoadResult& result_;
};

// One sale: sent, its final reply read and judged, and told to the tally and the gate.
void Sell(PosClient& client, const LoadOptions& options, BatchGate& gate, Tally& tally, long invoice) {
    const std::string trace = std::to_string(invoice);
    // Taken before sending, so the latency covers the send, any queued notices and the wait for
    // the final reply.
    const auto sent = Clock::now();
    std::optional<std::string> reply;
    if (client.SendRequest(Sale(invoice), trace)) reply = FinalReply(client, options.replyTimeout);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    SaleVerdict verdict = reply ? JudgeSaleReply(*reply) : SaleVerdict::kFailed;
    std::string code = reply ? ElementText(*reply, "KTXXReturnCode").value_or("?") : "";
    std::string example = reply.value_or("");
    // A reply to another request than the one sent is as wrong as a failure; one without the trace text is
    // judged as it stands, and counted.
    const std::string replyTrace = reply ? ElementText(*reply, "UserTraceData").value_or("") : trace;
    // When no reply came, replyTrace equals trace, so the sale counts neither as a mismatch nor as
    // lacking its trace. A reply with trace 16 to sale 17 becomes a failure even if it says
    // Approved, but keeps its latency because something was answered.
    if (!replyTrace.empty() && replyTrace != trace) {
        verdict = SaleVerdict::kFailed;
        code = "other trace";
        example = "to the sale of trace " + trace + ": " + example;
    }
    // Without its reply in time the connection starts afresh, so that a late reply is not taken for the next.
    if (!reply) client.Close();
    tally.Sale(verdict, code, example, replyTrace.empty(), reply ? std::optional<double>(ms) : std::nullopt,
               options);
    // Reached on every path, failures included, since the gate cannot close the batch while a sale
    // is still counted as in flight.
    gate.SaleDone(verdict == SaleVerdict::kApproved, verdict == SaleVerdict::kBatchFull);
}

void RunConnection(PosClient& client, const LoadOptions& options, BatchGate& gate, Tally& tally,
                   std::atomic<long>& invoices) {
    for (;;) {
        const BatchGate::Turn turn = gate.Next();
        if (turn == BatchGate::Turn::kStop) return;
        if (turn == BatchGate::Turn::kClose) {
            tally.Close(CloseBatch(client, options));
            gate.CloseDone();
        } else {
            // The atomic increment gives each sale of the run its own number, from 1 up, which
            // serves as invoice, reference and trace.
            Sell(client, options, gate, tally, ++invoices);
        }
        // A lost connection is logged in again once; a connection that cannot be is given up.
        if (!client.IsConnected() && !LogIn(client, options)) return;
    }
}

}  // namespace

// The status is tested before the code, so an Approved or Declined reply keeps that verdict
// whatever code it carries. A kBatchFull verdict makes Sell tell the gate to close early; a reply
// with neither a known status nor a known code is a failure.
SaleVerdict JudgeSaleReply(const std::string& document) {
    const std::string status = ElementText(document, "CmdStatus").value_or("");
    const std::string code = ElementText(document, "KTXXReturnCode").value_or("");
    if (status == "Approved") return SaleVerdict::kApproved;
    if (status == "Declined") return SaleVerdict::kDeclined;
    if (code == kSettlementCode) return SaleVerdict::kSettlementInProgress;
    if (code == kBatchFullCode) return SaleVerdict::kBatchFull;
    return SaleVerdict::kFailed;
}

double LoadResult::Seconds() const {
    return std::chrono::duration<double>(ended - started).count();
}

// Leaves out the time spent closing. With windows of 10 s and 20 s holding 50 and 70 approved
// sales, the rate is 120 / 30 = 4 per second; if the whole run took 40 s, SustainedRate gives 3.
double LoadResult::OpenBatchRate() const {
    double seconds = 0;
    long approvedOpen = 0;
    for (const auto& w : windows) {
        seconds += std::chrono::duration<double>(w.closed - w.opened).count();
        approvedOpen += w.approved;
    }
    return seconds > 0 ? approvedOpen / seconds : 0;
}

double LoadResult::SustainedRate() const {
    return Seconds() > 0 ? approved / Seconds() : 0;
}

// Takes the nearest rank and does not interpolate. Of 10 values, p = 95 gives rank 9.5, rounded up
// to 10, the largest; p = 0 gives rank 0, raised to 1, the smallest. The values are a copy, so
// sorting leaves the caller's order alone.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const size_t index = static_cast<size_t>(std::clamp(rank, 1.0, static_cast<double>(values.size()))) - 1;
    return values[index];
}

LoadResult RunLoad(const LoadOptions& options, const std::function<void()>& onStart) {
    LoadResult result;
    result.connections = options.connections;
    // Logged in one after another before the clock starts; a client the server refuses is left out.
    std::vector<std::unique_ptr<PosClient>> clients;
    for (int i = 0; i < options.connections; ++i) {
        auto client = std::make_unique<PosClient>(PosClient::PublishedLoginKeys());
        if (LogIn(*client, options)) clients.push_back(std::move(client));
    }
    result.loggedIn = static_cast<int>(clients.size());
    if (clients.empty()) {
        // Equal times make Seconds() 0, for which the rates return 0 instead of dividing.
        result.started = result.ended = Clock::now();
        return result;
    }
    // Done before the clock starts and kept apart from `closes`, so it affects neither the rates
    // nor the gate's count.
    if (options.closeFirst) result.initialClose = CloseBatch(*clients.front(), options);

    if (onStart) onStart();
    result.started = Clock::now();
    BatchGate gate(options.closeAt, options.maxSales, result.started + options.duration);
    Tally tally(result);
    std::atomic<long> invoices{0};
    std::vector<std::thread> threads;
    for (auto& client : clients)
        threads.emplace_back([&, c = client.get()] { RunConnection(*c, options, gate, tally, invoices); });
    // The threads use the gate, the tally and the counter by reference, so all must end before the
    // result is read or this function returns. Sales in flight at the deadline are still waited
    // for, so `ended` can lie after it.
    for (auto& t : threads) t.join();
    result.ended = Clock::now();
    result.windows = gate.Windows();
    return result;
}

std::vector<Clock::time_point> UploadStarts(const std::string& processorOutput) {
    std::vector<Clock::time_point> starts;
    std::istringstream lines(processorOutput);
    std::string line;
    while (std::getline(lines, line)) {
        // "<seconds> [connection <n>] <message>"
        const size_t open = line.find(" [connection ");
        const size_t close = line.find("] ", open == std::string::npos ? 0 : open);
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string message = line.substr(close + 2);
        if (!SimBatchResponder::IsBatchRecord(message) ||
            SimBatchResponder::KindOf(message) != SimRecordKind::kHeader)
            continue;
        char* end = nullptr;
        const double seconds = std::strtod(line.c_str(), &end);
        // The number must reach exactly to " [connection ": in "812.250 [connection 3] ..."
        // parsing stops at position 7, where the bracket part begins. Lines with anything else in
        // between are skipped.
        if (end != line.c_str() + open) continue;
        // The seconds are counted from the steady clock's epoch, so they compare with the close
        // times only if the processor prints that same clock.
        starts.push_back(Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))));
    }
    return starts;
}

// `starts` must be in ascending order for the binary search. Each close gets the first start from
// its sending to its reply, both included: sent at 10 and replied at 14, with starts 8, 12 and 13,
// it gets 12. With none in that span, uploadStarted is left as it was.
void MatchUploadStarts(std::vector<CloseRecord>& closes, const std::vector<Clock::time_point>& starts) {
    for (auto& close : closes) {
        auto it = std::lower_bound(starts.begin(), starts.end(), close.sent);
        if (it != starts.end() && *it <= close.replied) close.uploadStarted = *it;
    }
}

}  // namespace tools
