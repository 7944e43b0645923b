// A load client for the POS port: many logged-in POS connections, each sending encrypted sales back to back
// (the next one after the last one's reply), bounded in time and in number, with the batch closed as a store
// closes it before the batch is full (see BatchGate). It counts what the replies say itself and times each
// sale and close as the client sees it. Built on PosClient; shares no code with the server. RunLoad runs on
// the caller's thread and starts one thread per connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/BatchGate.h"
#include "tools/Layer.h"

namespace tools {

struct LoadOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 9000;
    std::string form = "M";
    std::string password;  // the client/server password, when the merchant has switched it on
    int connections = 1;
    std::chrono::milliseconds duration{10000};  // no sale starts after this
    long maxSales = 0;                          // 0: bounded by the time alone
    // Sales let into one batch before it is closed: below the server's limit of 975 open items, so that no
    // sale is refused for a full batch.
    int closeAt = 950;
    bool closeFirst = true;  // close the batch before the run, so that it starts on an empty one
    std::chrono::milliseconds replyTimeout{60000};  // a sale's final reply (the processor's time-out is 35 s)
    std::chrono::milliseconds closeTimeout{300000};
    // Called on a connection's thread after every answered sale, with the sales answered so far.
    std::function<void(long)> onAnswered;
};

// What a final reply to a sale says.
enum class SaleVerdict {
    kApproved,
    kDeclined,
    kSettlementInProgress,  // 004015: a batch close runs
    kBatchFull,             // 004050: the batch holds its maximum of open items
    kFailed,                // any other answer
};
SaleVerdict JudgeSaleReply(const std::string& document);

struct CloseRecord {
    std::chrono::steady_clock::time_point sent, replied;
    std::string code;    // KTXXReturnCode, "" without an answer
    std::string status;  // CmdStatus
    int items = -1;      // BatchItemCount, when the reply holds one
    // When the batch's upload reached the processor (its header record), where the processor says it.
    std::optional<std::chrono::steady_clock::time_point> uploadStarted;
    bool Closed() const { return status == "Success"; }
};

struct LoadResult {
    int connections = 0;
    int loggedIn = 0;
    long sent = 0;
    long approved = 0, declined = 0, settlementInProgress = 0, batchFull = 0, failed = 0;
    long noReply = 0;       // of the failed: no reply in time, or the connection was lost
    long withoutTrace = 0;  // final replies whose UserTraceData was empty (judged as they stand)
    std::map<std::string, long> failures;                // the failed by return code ("none" without a reply)
    std::map<std::string, std::string> failureExamples;  // the first reply of each of those codes
    std::vector<double> latenciesMs;                     // send to final reply, one per answered sale
    std::vector<BatchGate::Window> windows;
    std::vector<CloseRecord> closes;          // during the run
    std::optional<CloseRecord> initialClose;  // before it (closeFirst)
    std::chrono::steady_clock::time_point started, ended;

    long Answered() const {
        return approved + declined + settlementInProgress + batchFull + failed - noReply;
    }
    double Seconds() const;
    // Approved sales per second while the batch was open: over the windows between closes, added up.
    double OpenBatchRate() const;
    // Approved sales per second over the whole run, closes included.
    double SustainedRate() const;
};

// The `p`-th percentile (0 to 100, nearest rank) of `values`; 0 when there are none.
double Percentile(std::vector<double> values, double p);

// Logs every connection in, closes the batch first when asked, then runs the sales until the time or the
// number is used up and every sale in flight has its reply. `onStart` is called when the timed run starts
// (after the logins and the first close).
LoadResult RunLoad(const LoadOptions& options, const std::function<void()>& onStart = nullptr);

// The times at which the simulated processor's output (processor_sim --timestamps) shows a batch header
// record arriving: the start of each batch upload.
std::vector<std::chrono::steady_clock::time_point> UploadStarts(const std::string& processorOutput);
// Sets each close's uploadStarted to the first upload start between its request and its reply.
void MatchUploadStarts(std::vector<CloseRecord>& closes,
                       const std::vector<std::chrono::steady_clock::time_point>& starts);

}  // namespace tools
