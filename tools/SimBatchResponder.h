// The batch side of the simulated processor: answers the batch header, detail and trailer records of an
// upload the way the processor does (the record's fixed part echoed, then a 16-character response text),
// keeps a journal of every record and of every batch it closed, and can be switched into the refusals an
// upload must survive. Written from the records' wire format, sharing no code with the server. Thread safe:
// any thread may call it (the simulator's connection threads answer through it while a test reads the
// journal).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/Layer.h"
#include "tools/SimProcessor.h"

namespace tools {

// Response texts, 16 characters each.
inline constexpr char kSimBatchReady[] = "READY FOR BATCH ";
inline constexpr char kSimBatchUploaded[] = "ITEM UPLOADED   ";
inline constexpr char kSimBatchClosed[] = "BATCH CLOSED    ";
inline constexpr char kSimBatchRefused[] = "BATCH REFUSED   ";
inline constexpr char kSimDetailRejected[] = "ITEM REJECTED   ";
inline constexpr char kSimOutOfBalance[] = "OUT OF BALANCE  ";

enum class SimBatchFault {
    kNone,
    kRefuseHeader,      // the header is answered without "READY"
    kShortHeaderReply,  // the header is answered with its 60-character echo alone
    kRefuseDetail,      // the detail numbered `refusedDetail` (from 1) is answered without "UPLOADED"
    kRefuseTrailer,     // the trailer is answered without "BATCH CLOSED"
    kNoTrailerReply,    // the trailer is taken and never answered (the batch is closed all the same)
};

enum class SimRecordKind { kHeader, kDetail, kTrailer };

// A batch the simulator has accepted: its trailer was answered "BATCH CLOSED" (or taken without a reply).
struct SimClosedBatch {
    std::string batchNo;                                 // offsets 51 to 59 of the trailer
    int detailsReceived = 0;                             // detail records of the same upload
    std::string trailerCount, salesTotal, returnsTotal;  // the trailer's fields at 60, 63 and 71
    std::vector<std::string> details;                    // the detail records, in order
};

class SimBatchResponder {
public:
    SimBatchResponder() = default;
    SimBatchResponder(const SimBatchResponder&) = delete;
    SimBatchResponder& operator=(const SimBatchResponder&) = delete;

    // A batch record: at least 60 characters with "1" (detail) or "2" (header, trailer) at offset 43, where
    // transaction messages hold "0" and completions "6".
    static bool IsBatchRecord(const std::string& text);
    static SimRecordKind KindOf(const std::string& record);

    // The reply to one record of the upload `upload` (a connection number; the dial line uses its own
    // numbers); nullopt sends nothing. A header starts the upload afresh.
    std::optional<std::string> Answer(const std::string& record, int upload);
    // A responder for SimProcessor: batch records answered here, anything else by `others` (echoed when
    // empty).
    SimResponder Responder(SimResponder others = nullptr);

    void SetFault(SimBatchFault fault, int refusedDetail = 1);
    // The response text of a refused header (kRefuseHeader): kSimBatchRefused unless set. Sent as given, any
    // bytes and any length, as a processor's own words may be.
    void SetRefusalText(const std::string& text);

    // Every batch record received, in order, and the batches closed so far.
    std::vector<std::string> Records() const;
    std::vector<SimClosedBatch> ClosedBatches() const;

private:
    struct Upload {
        bool headerAccepted = false;
        SimClosedBatch batch;
    };

    mutable std::mutex lock_;
    SimBatchFault fault_ = SimBatchFault::kNone;
    int refusedDetail_ = 1;
    std::string refusalText_ = kSimBatchRefused;
    std::map<int, Upload> uploads_;
    std::vector<std::string> records_;
    std::vector<SimClosedBatch> closed_;
};

}  // namespace tools
