/*
 * Answers the records of a batch upload and keeps what each unfinished upload has sent, under its
 * connection number. A header opens an upload, details are counted into it, and a trailer ends it
 * and closes the batch if the count agrees. The fault set by SetFault alters single replies along
 * that path. One mutex is held for the whole of each answer, so the journal, the uploads and the
 * closed batches change together.
 */
#include "tools/SimBatchResponder.h"

#include <algorithm>

namespace tools {

namespace {

constexpr size_t kFixedPart = 60;
// Four characters more than the other echoes: the three-digit count and the first digit of the
// sales total.
constexpr size_t kTrailerEcho = 64;
constexpr size_t kTypeOffset = 43;
constexpr size_t kCodeOffset = 38;
constexpr size_t kBatchNoOffset = 51;

std::string Echo(const std::string& record, size_t length) {
    return record.substr(0, std::min(length, record.size()));
}

std::string Field(const std::string& record, size_t offset, size_t width) {
    return offset < record.size() ? record.substr(offset, width) : std::string();
}

}  // namespace

bool SimBatchResponder::IsBatchRecord(const std::string& text) {
    // The length is tested first, which keeps the read at offset 43 inside the text.
    return text.size() >= kFixedPart && (text[kTypeOffset] == '1' || text[kTypeOffset] == '2');
}

// Meant for records that passed IsBatchRecord: whatever is neither type "1" nor code "63" counts
// as a header.
SimRecordKind SimBatchResponder::KindOf(const std::string& record) {
    if (Field(record, kTypeOffset, 1) == "1") return SimRecordKind::kDetail;
    return Field(record, kCodeOffset, 2) == "63" ? SimRecordKind::kTrailer : SimRecordKind::kHeader;
}

std::optional<std::string> SimBatchResponder::Answer(const std::string& record, int upload) {
    std::lock_guard lock(lock_);
    records_.push_back(record);
    switch (KindOf(record)) {
        case SimRecordKind::kHeader: {
            // Drops details left from an unfinished upload on this number. It comes before the
            // faults, so a refused header leaves headerAccepted false and later details are
            // rejected.
            uploads_[upload] = Upload{};
            if (fault_ == SimBatchFault::kShortHeaderReply) return Echo(record, kFixedPart);
            if (fault_ == SimBatchFault::kRefuseHeader) return Echo(record, kFixedPart) + refusalText_;
            uploads_[upload].headerAccepted = true;
            return Echo(record, kFixedPart) + kSimBatchReady;
        }
        case SimRecordKind::kDetail: {
            Upload& current = uploads_[upload];
            // Such a detail is journalled but not counted. Without a header, the lookup above has
            // just made an empty upload, which ends here too.
            if (!current.headerAccepted) return Echo(record, kFixedPart) + kSimDetailRejected;
            current.batch.details.push_back(record);
            ++current.batch.detailsReceived;
            // The refused detail is already counted and kept, so a trailer that includes it still
            // balances.
            if (fault_ == SimBatchFault::kRefuseDetail && current.batch.detailsReceived == refusedDetail_)
                return Echo(record, kFixedPart) + kSimDetailRejected;
            return Echo(record, kFixedPart) + kSimBatchUploaded;
        }
        case SimRecordKind::kTrailer: {
            // Copied because the entry is erased next. The upload ends even if the trailer is
            // refused, so a second trailer needs a new header first.
            Upload current = uploads_[upload];
            uploads_.erase(upload);
            SimClosedBatch& batch = current.batch;
            batch.batchNo = Field(record, kBatchNoOffset, 9);
            batch.trailerCount = Field(record, 60, 3);
            batch.salesTotal = Field(record, 63, 8);
            batch.returnsTotal = Field(record, 71, 8);
            // The processor checks the count against the details it took (the count keeps three digits).
            const std::string counted = std::to_string(1000 + batch.detailsReceived % 1000).substr(1);
            // Seven details count as "007" and 1234 as "234". The totals are stored but not
            // compared.
            if (!current.headerAccepted || counted != batch.trailerCount ||
                fault_ == SimBatchFault::kRefuseTrailer)
                return Echo(record, kTrailerEcho) + kSimOutOfBalance;
            // Closed before the silent fault is looked at, so an unanswered trailer still leaves a
            // closed batch.
            closed_.push_back(batch);
            if (fault_ == SimBatchFault::kNoTrailerReply) return std::nullopt;
            return Echo(record, kTrailerEcho) + kSimBatchClosed;
        }
    }
    return std::nullopt;
}

SimResponder SimBatchResponder::Responder(SimResponder others) {
    // Keeps a pointer to this object, which must outlive the responder, and a copy of `others`.
    // The connection number keeps simultaneous uploads apart.
    return [this, others](const SimMessage& message) -> std::optional<std::string> {
        if (IsBatchRecord(message.text)) return Answer(message.text, message.connection);
        if (others) return others(message);
        return message.text;
    };
}

void SimBatchResponder::SetFault(SimBatchFault fault, int refusedDetail) {
    std::lock_guard lock(lock_);
    // Stays in force for every upload until set again, starting with the next record answered.
    fault_ = fault;
    refusedDetail_ = refusedDetail;
}

void SimBatchResponder::SetRefusalText(const std::string& text) {
    std::lock_guard lock(lock_);
    refusalText_ = text;
}

std::vector<std::string> SimBatchResponder::Records() const {
    std::lock_guard lock(lock_);
    return records_;
}

std::vector<SimClosedBatch> SimBatchResponder::ClosedBatches() const {
    std::lock_guard lock(lock_);
    return closed_;
}

}  // namespace tools
