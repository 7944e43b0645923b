#include "processor/db/StanRepair.h"

#include <cstdlib>
#include <string>

#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxString.h"
#include "processor/db/OneValue.h"
#include "processor/tcmp/SynchroStan.h"
#include "processor/worker/FlightJournal.h"
#include "server/log/LogWriter.h"

namespace {

// Item numbers stand in the settlement data of every stored row, four digits from its sixth character.
constexpr char kHighestOpenItemSql[] =
    "SELECT max(CAST(substr(SettleData, 6, 4) AS INTEGER)) AS [Item] FROM BATCH WHERE IsOpen = 1";
constexpr char kTraceField[] = "Trace";
// The journal's newest row that went out with a trace: a reversal's row holds the trace of one not sent until
// it is sent.
std::string LastJournalRequestSql() {
    return std::string(
               "SELECT Request AS [Request] FROM STORE_AND_FORWARD WHERE Id = (SELECT max(Id) FROM "
               "STORE_AND_FORWARD WHERE instr(Request, '") +
           kTraceField + "=" + kJournalTraceNotSent + "') = 0)";
}
constexpr int kNumberMaximum = 9999;

constexpr char kUnusableFormat[] = "Counter file %s cannot be used: %s";
constexpr char kNotReadFormat[] = "Counter file %s holds no number and could not be repaired: %s";
constexpr char kNotWrittenFormat[] = "Counter file %s holds no number and could not be rewritten";
constexpr char kLogItemRepaired[] =
    "Counter file %s held no number: item numbers go on after %04d, the highest among the open batch rows";
constexpr char kLogTraceRepaired[] =
    "Counter file %s held no number: trace numbers go on after %04d, the last in the authorisation journal";
constexpr char kLogTraceFresh[] =
    "Counter file %s held no number and the authorisation journal none: trace numbers start a fresh block at "
    "0001";

}  // namespace

int TraceOfJournalRequest(const std::string& request) {
    std::string digits = ParseJournalText(request)[kTraceField];
    if (!digits.empty() && digits.back() == '\r') digits.pop_back();  // a line ended by CR LF
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(digits.c_str());
}

bool RepairStanCounters(kxCDatabase& database, CSynchroStan& stan, CLogWriter& log, std::string& error) {
    for (const bool primary : {true, false}) {
        const std::string path = stan.PathOf(primary);
        std::string reason;
        switch (stan.CheckFile(primary, reason)) {
            case CSynchroStan::EFileState::kNumber:
            case CSynchroStan::EFileState::kMissing:
                continue;
            case CSynchroStan::EFileState::kUnusable:
                error = kxString::Formatted(kUnusableFormat, path.c_str(), reason.c_str()).Str();
                return false;
            case CSynchroStan::EFileState::kNoNumber:
                break;
        }
        std::string value;
        if (auto failure = kxCatchDBError([&] {
                value = primary ? ReadOneValue(database, LastJournalRequestSql().c_str(), "Request")
                                : ReadOneValue(database, kHighestOpenItemSql, "Item");
            })) {
            error = kxString::Formatted(kNotReadFormat, path.c_str(), failure->c_str()).Str();
            return false;
        }
        int last = primary ? TraceOfJournalRequest(value) : std::atoi(value.c_str());
        if (last < 0 || last > kNumberMaximum) last = 0;
        if (!stan.SetLastIssued(primary, last)) {
            error = kxString::Formatted(kNotWrittenFormat, path.c_str()).Str();
            return false;
        }
        if (!primary) {
            WriteLogLine(log, kLogItemRepaired, path.c_str(), last);
        } else if (last != 0) {
            WriteLogLine(log, kLogTraceRepaired, path.c_str(), last);
        } else {
            WriteLogLine(log, kLogTraceFresh, path.c_str());
        }
    }
    return true;
}
