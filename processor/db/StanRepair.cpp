#include "processor/db/StanRepair.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxArray.h"
#include "foundation/kxString.h"
#include "foundation/kxVariant.h"
#include "processor/db/OneValue.h"
#include "processor/db/StartFailure.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/FlightJournal.h"
#include "server/log/LogWriter.h"

namespace {

// Item numbers stand in the settlement data of every stored row, four digits from its sixth character, and
// start again at every batch: the open rows of the batch bound to ?1 (the batch their authorisation was
// stored in, which a capture or a void does not change) and the highest item among them.
constexpr char kOpenItemsOfBatchSql[] =
    "SELECT count(*), max(CAST(substr(SettleData, 6, 4) AS INTEGER)) FROM BATCH WHERE IsOpen = 1 AND "
    "IFNULL(NULLIF(AuthBatchNo, ''), BatchNo) = ?1";
constexpr char kTraceField[] = "Trace";
// The journal's newest row that went out with a trace: a reversal's row holds the trace of one not sent until
// it is sent.
std::string LastJournalRequestSql() {
    return std::string(
               "SELECT Request AS [Request] FROM STORE_AND_FORWARD WHERE Id = (SELECT max(Id) FROM "
               "STORE_AND_FORWARD WHERE instr(Request, '") +
           kTraceField + "=" + kJournalTraceNotSent + "') = 0)";
}

constexpr char kUnusableFormat[] = "Counter file %s cannot be used: %s";
constexpr char kNotReadFormat[] = "Counter file %s %s and could not be repaired: %s";
constexpr char kNotWrittenFormat[] = "Counter file %s %s and could not be rewritten";
constexpr char kLogItemRepaired[] =
    "Counter file %s %s: item numbers go on after %04d, the highest held by the open batch and journal rows";
constexpr char kLogTraceRepaired[] =
    "Counter file %s %s: trace numbers go on after %04d, the last in the authorisation journal";
constexpr char kLogTraceFresh[] =
    "Counter file %s %s and the authorisation journal none: trace numbers start a fresh block at 0001";

// What a file needing repair held, for the lines.
const char* StateText(CSynchroStan::EFileState state) {
    switch (state) {
        case CSynchroStan::EFileState::kMissing:
            return "was missing";
        case CSynchroStan::EFileState::kOutOfRange:
            return "held a number with a sign or above 9999";
        default:
            return "held no number";
    }
}

// A value as the journal writes it, without the CR that a CR LF line end leaves.
std::string JournalValue(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// A number as the journal writes it: one to four digits (a CR left by a CR LF line end is dropped); 0 for
// anything else.
int JournalNumber(std::string digits) {
    if (!digits.empty() && digits.back() == '\r') digits.pop_back();
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(digits.c_str());
}

// The count of the current batch's open rows and their highest item number (0 when none).
void OpenItemsOfBatch(kxCDatabase& database, const std::string& batchNo, int& count, int& highest) {
    kxArray params;
    params.AddString(kxString(batchNo));
    database.ExecuteSQL(kOpenItemsOfBatchSql, params);
    kxArray values;
    count = highest = 0;
    if (database.FetchValues(&values) && values.GetCount() == 2) {
        count = std::atoi(values.GetAt(0)->GetString().Str().c_str());
        highest = std::atoi(values.GetAt(1)->GetString().Str().c_str());
    }
    database.CloseStatement();
}

// What the database says the counter issued last. The trace: the journal's newest that went out (0 when
// none). The item: the highest held in the current batch `batchNo`, by its open BATCH rows and its open
// journal rows (their Item, and a reversal's RefNo: the item it takes back in the batch it names); the items
// of earlier batches (a held pre-authorisation, a reversal still to send) are numbers of their own batch and
// are passed over. `found` tells whether any such row exists, for a trace whether a traced row does. Throws
// kxCDBException* when the database cannot be read.
int LastIssued(kxCDatabase& database, const std::string& batchNo, bool primary, bool& found) {
    if (primary) {
        const int trace =
            TraceOfJournalRequest(ReadOneValue(database, LastJournalRequestSql().c_str(), "Request"));
        found = trace != 0;
        return trace;
    }
    int count = 0, highest = 0;
    OpenItemsOfBatch(database, batchNo, count, highest);
    int last = std::clamp(highest, 0, kStanNumberMaximum);
    found = count > 0;
    for (const CJournalRow& row : ReadOpenJournalRows(database)) {
        const auto batch = row.request.find("BatchNo");
        if (batch == row.request.end() || JournalValue(batch->second) != batchNo) continue;
        found = true;
        for (const char* field : {"Item", "RefNo"}) {
            const auto it = row.request.find(field);
            if (it != row.request.end()) last = std::max(last, JournalNumber(it->second));
        }
    }
    return last;
}

}  // namespace

int TraceOfJournalRequest(const std::string& request) {
    return JournalNumber(ParseJournalText(request)[kTraceField]);
}

bool RepairStanCounters(kxCDatabase& database, CSynchroStan& stan, const std::string& batchNo,
                        CLogWriter& log, std::string& error, bool& lasting) {
    lasting = false;
    for (const bool primary : {true, false}) {
        const std::string path = stan.PathOf(primary);
        std::string reason;
        const CSynchroStan::EFileState state = stan.CheckFile(primary, kStanNumberMaximum, reason);
        switch (state) {
            case CSynchroStan::EFileState::kNumber:
                continue;
            case CSynchroStan::EFileState::kUnusable:
            case CSynchroStan::EFileState::kUnreadable:
                error = kxString::Formatted(kUnusableFormat, path.c_str(), reason.c_str()).Str();
                lasting = state == CSynchroStan::EFileState::kUnusable;
                return false;
            case CSynchroStan::EFileState::kMissing:
            case CSynchroStan::EFileState::kNoNumber:
            case CSynchroStan::EFileState::kOutOfRange:
                break;
        }
        const char* held = StateText(state);
        int last = 0;
        bool found = false;
        if (auto failure = kxCatchDBFailure([&] { last = LastIssued(database, batchNo, primary, found); })) {
            error = kxString::Formatted(kNotReadFormat, path.c_str(), held, failure->text.c_str()).Str();
            lasting = IsLastingDatabaseFailure(*failure);
            return false;
        }
        // A new working folder: the counter makes the file at its first number.
        if (state == CSynchroStan::EFileState::kMissing && !found) continue;
        if (!stan.SetLastIssued(primary, last)) {
            error = kxString::Formatted(kNotWrittenFormat, path.c_str(), held).Str();
            return false;
        }
        if (!primary) {
            WriteLogLine(log, kLogItemRepaired, path.c_str(), held, last);
        } else if (found) {
            WriteLogLine(log, kLogTraceRepaired, path.c_str(), held, last);
        } else {
            WriteLogLine(log, kLogTraceFresh, path.c_str(), held);
        }
    }
    return true;
}
