// Any BATCH rows, of any SQLite storage type in any column, are read back by the batch record set the way the
// upload reads them, without a crash: the rows to upload in Id order, their amounts in cents and their stored
// card data decrypted under the row's salt (a failure is a refusal, never a crash), or a database error the
// upload reports. Card data stored by the cipher decrypts to what was stored.
// The input holds up to 8 rows separated by RS; a row's fields, separated by US, fill the columns of kColumns
// in order. A field's first byte is its type: 'n' NULL, 'i' integer, 'r' real, 'b' blob, 'e' text stored by
// the cipher under the row's salt, anything else text; the rest is its value.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxDBErrorGuard.h"
#include "foundation/db/kxScriptResource.h"
#include "fuzz/FuzzCrypto.h"
#include "processor/db/BatchSet.h"
#include "server/crypto/CryptoService.h"
#include "server/params/ParamStore.h"
#include "server/request/Amounts.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TestLog.h"

namespace {

// The columns the input fills; the salt comes before the card data it protects.
const char* const kColumns[] = {"FreeText",       "eAccount",       "eExpiration",    "Status",
                                "IsOpen",         "IsHeld",         "CardType",       "TranCode",
                                "PurchaseAmount", "GratuityAmount", "CashBackAmount", "AuthAmount",
                                "SettleData",     "PS2000Data",     "AuthCode",       "OperatorId",
                                "TransDateTime",  "PostDate",       "PostTime",       "Id"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr size_t kMaxRows = 8;
// The rows the upload reads.
constexpr char kUploadFilter[] = "IsOpen = 1 AND IsHeld = 0 AND Status <> 'V'";

void Check(bool condition) {
    if (!condition) std::abort();
}

// The BATCH table as the program's schema scripts make it: the create script's table and the columns the
// extra script adds to it.
std::string BatchTable() {
    testsupport::UseBatchSchema();
    std::string schema, extra;
    Check(LoadScriptResource(kBatchSchemaScriptId, schema));
    Check(LoadScriptResource(kBatchSchemaExtraScriptId, extra));
    const size_t start = schema.find("CREATE TABLE IF NOT EXISTS BATCH (");
    Check(start != std::string::npos);
    const size_t end = schema.find(");", start);
    Check(end != std::string::npos);
    std::string table = schema.substr(start, end + 2 - start);
    for (size_t at = extra.find("ALTER TABLE BATCH ADD"); at != std::string::npos;
         at = extra.find("ALTER TABLE BATCH ADD", at + 1))
        table += "\n" + extra.substr(at, extra.find(';', at) + 1 - at);
    return table;
}

// The crypto service and the database, made once in a folder of their own (removed when the run ends
// normally); the service holds its key pair in memory once started.
struct Store {
    Store() {
        folder = fuzzsupport::MakeFolder("/dev/shm/batchrows_fuzz");
        fuzzsupport::StartCryptoIn(crypto, folder);
        const std::string path = folder + "/batch.db";
        Check(sqlite3_open(path.c_str(), &writer) == SQLITE_OK);
        Check(sqlite3_exec(writer, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) == SQLITE_OK);
        Check(sqlite3_exec(writer, BatchTable().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
        database.Open(path.c_str());
        // The record set reads the empty table without a database error; otherwise the table no longer
        // matches it, and every input would test nothing.
        Check(!kxCatchDBError([&] {
            CBatchSet rows(&database);
            rows.m_strFilter = kUploadFilter;
            Check(rows.Open() && rows.IsEOF());
            rows.Close();
        }));
    }
    ~Store() {
        database.Close();
        sqlite3_close(writer);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static Store& Get() {
        static Store store;
        return store;
    }
    std::string folder;
    CParamStore seed{testsupport::TestLog()};  // the crypto service's seed (none is stored)
    CCryptoService crypto{seed, testsupport::TestLog()};
    sqlite3* writer = nullptr;  // the rows are written through a connection of their own, with their types
    kxCDatabase database;
};

std::vector<std::string> Split(const std::string& text, char separator, size_t most) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos || parts.size() + 1 == most) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The clear card data a row stored through the cipher, for the check after reading.
struct Stored {
    std::optional<std::string> account, expiration;
};

// Stores one row; its Id and what it stored through the cipher, or nothing when the table refused it (a
// repeated Id, a NULL where none is allowed).
std::optional<std::pair<int64_t, Stored>> Insert(Store& store, const std::string& row) {
    const std::vector<std::string> fields = Split(row, '\x1F', kColumnCount);
    std::string sql = "INSERT INTO BATCH (";
    std::string values;
    for (size_t i = 0; i < fields.size(); ++i) {
        sql += std::string(i ? ", " : "") + kColumns[i];
        values += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + values + ")";
    const bool defaults = fields.size() == 1 && fields[0].empty();
    if (defaults) sql = "INSERT INTO BATCH DEFAULT VALUES";

    Stored stored;
    std::optional<std::string> salt = std::string();  // the salt as it reads back, when that is known
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(store.writer, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK);
    for (size_t i = 0; i < fields.size() && !defaults; ++i) {
        const int at = static_cast<int>(i) + 1;
        const char type = fields[i].empty() ? 'n' : fields[i][0];
        const std::string value = fields[i].empty() ? "" : fields[i].substr(1);
        const bool plain = value.find('\0') == std::string::npos;
        if (i == 0) salt = type == 'n' ? std::optional<std::string>("") : std::nullopt;
        std::string cipher;
        switch (type) {
            case 'n':
                sqlite3_bind_null(statement, at);
                break;
            case 'i':
                sqlite3_bind_int64(statement, at, std::strtoll(value.c_str(), nullptr, 10));
                break;
            case 'r':
                sqlite3_bind_double(statement, at, std::strtod(value.c_str(), nullptr));
                break;
            case 'b':
                sqlite3_bind_blob(statement, at, value.data(), static_cast<int>(value.size()),
                                  SQLITE_TRANSIENT);
                break;
            case 'e':
                if (salt && plain && store.crypto.EncryptStrong_db3DES(*salt, value, cipher)) {
                    if (i == 1 && !value.empty()) stored.account = value;
                    if (i == 2) stored.expiration = value;
                }
                sqlite3_bind_text(statement, at, cipher.data(), static_cast<int>(cipher.size()),
                                  SQLITE_TRANSIENT);
                break;
            default:
                sqlite3_bind_text(statement, at, value.data(), static_cast<int>(value.size()),
                                  SQLITE_TRANSIENT);
                if (i == 0 && plain) salt = value;
                break;
        }
    }
    const bool inserted = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    if (!inserted) return std::nullopt;
    return std::make_pair(static_cast<int64_t>(sqlite3_last_insert_rowid(store.writer)), stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Store& store = Store::Get();
    Check(sqlite3_exec(store.writer, "DELETE FROM BATCH", nullptr, nullptr, nullptr) == SQLITE_OK);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::map<int64_t, Stored> ciphered;  // by Id
    for (const std::string& row : Split(input, '\x1E', kMaxRows)) {
        const auto inserted = Insert(store, row);
        if (inserted && (inserted->second.account || inserted->second.expiration) &&
            inserted->first >= INT32_MIN && inserted->first <= INT32_MAX)
            ciphered.insert(*inserted);
    }

    (void)kxCatchDBError([&] {
        CBatchSet rows(&store.database);
        rows.m_strFilter = kUploadFilter;
        rows.m_strSort = "Id";
        if (!rows.Open()) return;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            (void)AmountToCents(rows.m_PurchaseAmount);
            (void)AmountToCents(rows.m_GratuityAmount);
            (void)AmountToCents(rows.m_CashBackAmount);
            std::string account, expiration;
            const bool accountRead =
                store.crypto.DecryptStrong_db3DES(rows.m_FreeText, rows.m_eAccount, account);
            const bool expirationRead =
                !rows.m_eExpiration.empty() &&
                store.crypto.DecryptStrong_db3DES(rows.m_FreeText, rows.m_eExpiration, expiration);
            const auto it = ciphered.find(rows.m_Id);
            if (it == ciphered.end()) continue;
            if (it->second.account) Check(accountRead && account == *it->second.account);
            if (it->second.expiration && !it->second.expiration->empty())
                Check(expirationRead && expiration == *it->second.expiration);
        }
        rows.Close();
    });
    return 0;
}
