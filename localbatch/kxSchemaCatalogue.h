// The local batch store's description of its database: tables, columns in table order with their column
// types, and the names of the VERSION rows; and the check of an opened table against it. Built once with the
// local batch tables; afterwards any thread reads it without a lock. Lookups never fail.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/kxBatchColumns.h"
#include "foundation/kxString.h"
#include "localbatch/Layer.h"

class kxArray;
class kxDefaultConnection;

namespace kxTable {
enum Id : int32_t { Version = 1, Batch, Decline, StoreAndForward, StoreAndForwardDetail };
}  // namespace kxTable

// The catalogue's column types are kxBatchColumnType's 1 to 6 ("integer", "real", "datetime", "varchar",
// "char", "money") and this seventh one.
constexpr int32_t kxColumnTinyint = 7;

// Column ids: one name space shared by all tables.
namespace kxColumn {
enum Number : int32_t {
    Account = 1,
    EAccount,
    AccountSource,
    Address,
    Arrival,
    AuthAmount,
    AuthCode,
    AVSResult,
    BatchNo,
    CardType,
    CashBackAmount,
    CheckData,
    ClientAddress,
    CustomerCode,
    CVVResult,
    DateCreated,
    DateUpdated,
    Departure,
    Expiration,
    EExpiration,
    FreeText,
    GratuityAmount,
    Id,
    InvoiceNo,
    Is250,
    IsHeld,
    IsOpen,
    Memo,
    Name,
    NetDate,
    NetTime,
    OperatorId,
    ParentId,
    PostDate,
    PostTime,
    PS2000Data,
    PurchaseAmount,
    Reference,
    Release,
    Request,
    Response,
    Sequence,
    SettleData,
    Status,
    TaxAmount,
    TraceData,
    TranAmount,
    TranCode,
    TransDateTime,
    ZipCode,
    TextResponse,
    IsSAF
};
}  // namespace kxColumn

// The Name values of the VERSION rows.
namespace kxVersionKind {
enum Id : int32_t { DbStamp = 1, Xml, Administrator, StoreAndForward };
}  // namespace kxVersionKind

// One column of a table definition.
struct kxColumnDef {
    int32_t columnId;
    int32_t typeId;
};
using kxColumnList = std::vector<kxColumnDef>;

class kxSchemaCatalogue {
public:
    // Builds the catalogue and fills the default connection values.
    explicit kxSchemaCatalogue(kxDefaultConnection& defaults);
    kxSchemaCatalogue(const kxSchemaCatalogue&) = delete;
    kxSchemaCatalogue& operator=(const kxSchemaCatalogue&) = delete;

    kxString TableName(int32_t id) const;
    const kxColumnList* Columns(int32_t tableId) const;
    kxString ColumnName(int32_t id) const;
    int32_t ColumnId(const kxString& name) const;
    kxString TypeName(int32_t id) const;
    kxString VersionKindName(int32_t id) const;
    bool IsTableName(const kxString& name, bool caseSensitive) const;
    bool IsTypeName(const kxString& text, bool caseSensitive) const;

private:
    std::map<int32_t, kxString> columns_;
    std::map<kxString, int32_t> columnIds_;
    std::map<int32_t, kxString> versionKinds_;
    std::map<int32_t, kxString> types_;
    std::map<kxString, kxColumnList> definitions_;
    std::map<int32_t, kxString> tables_;
};

// Free lookups over the program-wide catalogue (see kxLocalBatchTables).
kxString GetTableNameById(int32_t id);  // empty outside 1 to 5
// The table's columns in order; null for VERSION (no definition) and unknown ids. Valid until exit.
const kxColumnList* GetTableColumns(int32_t tableId);
kxString GetColumnNameById(int32_t id);
int32_t GetColumnIdByName(const kxString& name);  // -1 when unknown; exact
kxString GetTypeNameById(int32_t id);
kxString GetVersionKindName(int32_t id);
// Exact, or ignoring letter case without caseSensitive.
bool IsTableName(const kxString& name, bool caseSensitive);
// True when text begins with one of the seven column-type names (with the case rule, no white space skipped).
bool IsTypeName(const kxString& text, bool caseSensitive);

// True when the database table's columns (one Structure per column, as a SQLite connection's column query
// returns them with secure results) match the definition of tableId: the same count, every catalogue column
// present under its exact name in any order, each with a declared type that begins with a column-type name
// (any of the seven, ignoring case). Elements that are not structures count but never match. Only SQLite's
// rows (engine type 3) are read: for any other engine the check fails. A row without a SecuredString "name",
// or a matched row without a SecuredString "type", throws kxException.
bool CheckTableSchema(int32_t tableId, const kxArray& columns, int32_t engineType);
