#include "processor/db/StanRepair.h"

#include <cstdlib>

#include "foundation/db/kxCDBException.h"
#include "foundation/db/kxCRecordset.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxString.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/log/LogWriter.h"

namespace {

// Item numbers stand in the settlement data of every stored row, four digits from its sixth character.
constexpr char kHighestOpenItemSql[] =
    "SELECT max(CAST(substr(SettleData, 6, 4) AS INTEGER)) AS [Item] FROM BATCH WHERE IsOpen = 1";
// The journal's newest row that went out with a trace: a reversal's row holds Trace=0000 until it is sent.
constexpr char kLastJournalRequestSql[] =
    "SELECT Request AS [Request] FROM STORE_AND_FORWARD WHERE Id = (SELECT max(Id) FROM STORE_AND_FORWARD "
    "WHERE instr(Request, 'Trace=0000') = 0)";
constexpr char kTraceName[] = "Trace=";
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

std::string ReadOne(kxCDatabase& database, const char* sql, const char* column) {
    kxCRecordset set(&database);
    std::string value;
    if (!set.Open(kxCRecordset::kDefaultOpenType, sql))
        throw new kxCDBException("the query did not run: " + std::string(sql));
    if (!set.IsEOF()) set.GetFieldValue(column, value);
    set.Close();
    return value;
}

}  // namespace

int TraceOfJournalRequest(const std::string& request) {
    size_t start = 0;
    while (start <= request.size()) {
        size_t end = request.find('\n', start);
        if (end == std::string::npos) end = request.size();
        std::string line = request.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(kTraceName, 0) == 0) {
            const std::string digits = line.substr(sizeof kTraceName - 1);
            if (digits.empty() || digits.size() > 4 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return 0;
            return std::atoi(digits.c_str());
        }
        start = end + 1;
    }
    return 0;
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
                value = primary ? ReadOne(database, kLastJournalRequestSql, "Request")
                                : ReadOne(database, kHighestOpenItemSql, "Item");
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
