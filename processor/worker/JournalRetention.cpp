#include "processor/worker/JournalRetention.h"

#include <cstdint>

#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxArray.h"
#include "foundation/kxVariant.h"
#include "processor/worker/FlightJournal.h"
#include "server/log/LogWriter.h"

namespace {

constexpr char kSavepoint[] = "SAVEPOINT settled_journal_rows";
constexpr char kRelease[] = "RELEASE SAVEPOINT settled_journal_rows";
constexpr char kRollbackTo[] = "ROLLBACK TO SAVEPOINT settled_journal_rows";

// The trace repair's choice: the newest row whose Trace is not the one of a reversal not sent yet.
std::string NewestTracedSql() {
    return std::string(
               "SELECT Id, Status, Request FROM STORE_AND_FORWARD WHERE Id = (SELECT max(Id) FROM "
               "STORE_AND_FORWARD WHERE instr(Request, 'Trace=") +
           kJournalTraceNotSent + "') = 0)";
}
constexpr char kBlankSql[] = "UPDATE STORE_AND_FORWARD SET Request = ? WHERE Id = ?";
// A row's batch is its `BatchNo` line; a line starts after a newline or at the text's start.
constexpr char kDeleteSql[] =
    "DELETE FROM STORE_AND_FORWARD WHERE Status = ? AND Id <> ? AND instr(char(10) || Request, ?) = 0";
constexpr char kCheckpointSql[] = "PRAGMA wal_checkpoint(TRUNCATE)";
constexpr char kCheckpointBusy[] = "another connection was using the database";

// The lines that hold card data, even masked.
constexpr const char* kCardLines[] = {"Account", "eAccount", "eExpiration"};

bool IsCardLine(const std::string& name) {
    for (const char* card : kCardLines)
        if (name == card) return true;
    return false;
}

// The Request text with the card lines' values emptied, the other lines as they were.
std::string WithoutCardData(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        out += equals != std::string::npos && IsCardLine(line.substr(0, equals)) ? line.substr(0, equals + 1)
                                                                                 : line;
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

std::string Text(kxArray& values, int index) {
    return values.GetAt(index)->GetString().Str();
}

// Blanks the card data of the newest traced row when it is about to be kept in place of the deleted ones;
// its id, or 0 when there is none.
int64_t KeepNewestTraced(kxCDatabase& database, const std::string& openLine) {
    database.ExecuteSQL(NewestTracedSql().c_str(), true);
    kxArray values;
    int64_t id = 0;
    int32_t status = 0;
    std::string request;
    if (database.FetchValues(&values) && values.GetCount() >= 3) {
        id = std::stoll("0" + Text(values, 0));
        status = static_cast<int32_t>(std::stol("0" + Text(values, 1)));
        request = Text(values, 2);
    }
    database.CloseStatement();
    if (id == 0 || status != kJournalClosed || ("\n" + request).find(openLine) != std::string::npos)
        return id;
    const std::string blanked = WithoutCardData(request);
    if (blanked == request) return id;
    kxArray params;
    params.AddString(kxString(blanked));
    params.AddInteger(static_cast<int>(id));
    database.ExecuteSQL(kBlankSql, params);
    database.CloseStatement();
    return id;
}

}  // namespace

bool DeleteSettledJournalRows(kxCDatabase& database, const std::string& openBatchNo, CLogWriter& log) {
    const std::string openLine = "\nBatchNo=" + openBatchNo + "\n";
    auto failure = kxCatchDBError([&] {
        database.ExecuteSQL(kSavepoint, true);
        try {
            const int64_t kept = KeepNewestTraced(database, openLine);
            kxArray params;
            params.AddInteger(kJournalClosed);
            params.AddInteger(static_cast<int>(kept));
            params.AddString(kxString(openLine));
            database.ExecuteSQL(kDeleteSql, params);
            database.CloseStatement();
            database.ExecuteSQL(kRelease, true);
        } catch (...) {
            // The failed statement is replaced (finalised) by the next one.
            kxIgnoreDBError([&] { database.ExecuteSQL(kRollbackTo, true); });
            kxIgnoreDBError([&] { database.ExecuteSQL(kRelease, true); });
            throw;
        }
    });
    if (failure) WriteLogLine(log, kLogJournalDeleteFailed, failure->c_str());
    return !failure;
}

bool EmptyWriteAheadLog(kxCDatabase& database, CLogWriter& log) {
    bool busy = false;
    auto failure = kxCatchDBError([&] {
        database.ExecuteSQL(kCheckpointSql, true);
        kxArray values;
        // The first column is 1 when the checkpoint could not finish.
        if (database.FetchValues(&values) && values.GetCount() > 0) busy = Text(values, 0) == "1";
        database.CloseStatement();
    });
    if (!failure && !busy) return true;
    WriteLogLine(log, kLogWalNotEmptied, failure ? failure->c_str() : kCheckpointBusy);
    return false;
}
