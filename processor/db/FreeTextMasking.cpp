#include "processor/db/FreeTextMasking.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/kxArray.h"
#include "foundation/kxVariant.h"
#include "platform/VersionResource.h"
#include "processor/db/OneValue.h"
#include "processor/worker/JournalRetention.h"
#include "server/log/LogMasking.h"
#include "server/log/LogWriter.h"

namespace {

constexpr size_t kTraceWidth = 50;
constexpr size_t kMemoWidth = 20;
constexpr size_t kAddressWidth = 20;
constexpr size_t kCutRunDigitsMin = 7;

// Completed by the mark's name and a closing quote.
constexpr char kMarkedSql[] = "SELECT count(*) AS n FROM VERSION WHERE Name = '";
// Only rows with a digit in one of the three texts can change.
constexpr char kRowsSql[] =
    "SELECT Id, TraceData, Memo, Address FROM BATCH WHERE TraceData GLOB '*[0-9]*' OR Memo GLOB '*[0-9]*' "
    "OR Address GLOB '*[0-9]*'";
constexpr char kUpdateSql[] = "UPDATE BATCH SET TraceData = ?, Memo = ?, Address = ? WHERE Id = ?";
constexpr char kMarkSql[] = "INSERT INTO VERSION (Name, Release) VALUES (?, ?)";
// Immediate: the journal's connection may write beside this one.
constexpr char kBeginImmediate[] = "BEGIN IMMEDIATE";
constexpr char kCommit[] = "COMMIT";
constexpr char kRollback[] = "ROLLBACK";

std::string FileVersion() {
    for (const auto& [name, value] : platform::OwnVersionStrings())
        if (name == "FileVersion") return value;
    return {};
}

struct ChangedRow {
    int32_t id = 0;
    std::optional<std::string> texts[3];  // TraceData, Memo, Address as they are to be stored; none: NULL
};

// The masked value of column `i` of a read row into `out`; true when it differs from the stored one.
bool MaskColumn(const kxArray& row, uint32_t i, size_t width, std::optional<std::string>& out) {
    const kxVariant* value = row.GetAt(i);
    if (!value || value->IsNull() || !value->HasValue()) return false;
    const std::string stored = value->GetString().Str();
    out = MaskStoredFreeText(stored, width);
    return *out != stored;
}

// The rows whose text the mask changes, read in full before any is written (the connection runs one
// statement at a time).
std::vector<ChangedRow> RowsToChange(kxCDatabase& database) {
    std::vector<ChangedRow> changed;
    database.ExecuteSQL(kRowsSql, true);
    kxArray row;
    while (database.FetchValues(&row)) {
        ChangedRow next;
        next.id = row.GetAt(0)->GetInteger();
        bool differs = MaskColumn(row, 1, kTraceWidth, next.texts[0]);
        differs = MaskColumn(row, 2, kMemoWidth, next.texts[1]) || differs;
        differs = MaskColumn(row, 3, kAddressWidth, next.texts[2]) || differs;
        if (differs) changed.push_back(std::move(next));
    }
    database.CloseStatement();
    return changed;
}

}  // namespace

std::string MaskStoredFreeText(const std::string& text, size_t width) {
    // Judged with an earlier rule's X read as the digits they stood for ("Card: XXXXXXXXXX8604", a tail and
    // an expiry date masked alone), so that no clear digit of such a run is left beside them; an X beside a
    // letter (BOX, FAX) and a lone X (1200 X 1000) are letters. A masked card ends at its four digits, so a
    // number after it is not taken for the rest of a card. Only a value of the column's full width was cut;
    // earlier writers cut in bytes and trimmed nothing, so a shorter value ended where the client's text
    // ended. The cut run first, whole: the stored-text mask would keep its last four, the card's middle
    // digits.
    return MaskFreeText(text, text.size() == width ? kCutRunDigitsMin : 0);
}

bool MaskFreeTextOfEarlierRows(kxCDatabase& database, CLogWriter& log) {
    int changedCount = 0;
    bool alreadyMasked = false;
    auto failure = kxCatchDBError([&] {
        if (ReadOneValue(database, (std::string(kMarkedSql) + kFreeTextMaskedName + "'").c_str(), "n") !=
            "0") {
            alreadyMasked = true;
            return;
        }
        database.ExecuteSQL(kBeginImmediate, true);
        try {
            const std::vector<ChangedRow> rows = RowsToChange(database);
            for (const ChangedRow& row : rows) {
                kxArray values;
                for (const std::optional<std::string>& text : row.texts) {
                    if (text) {
                        values.AddString(kxString(*text));
                    } else {
                        values.AddVariant(nullptr);  // NULL
                    }
                }
                values.AddInteger(row.id);
                database.ExecuteSQL(kUpdateSql, values);
            }
            kxArray mark;
            mark.AddString(kxString(kFreeTextMaskedName));
            mark.AddString(kxString(FileVersion()));
            database.ExecuteSQL(kMarkSql, mark);
            database.ExecuteSQL(kCommit, true);
            changedCount = static_cast<int>(rows.size());
        } catch (...) {
            kxIgnoreDBError([&] { database.ExecuteSQL(kRollback, true); });
            throw;
        }
    });
    if (failure) {
        WriteLogLine(log, kLogFreeTextNotMasked, failure->c_str());
        return false;
    }
    if (alreadyMasked) return true;
    // The rows' clear text is gone from the file; the write-ahead log held it too.
    EmptyWriteAheadLog(database, log);
    WriteLogLine(log, kLogFreeTextMasked, changedCount);
    return true;
}
