/*
 * Turns fixed arrays of table, column, type and version names into maps keyed by id and answers
 * lookups from them. The constructor gives each text its array position plus one as its id, so the
 * arrays and the header's enums must keep the same order. Definitions are stored under the table's
 * name, which is why a column list is found in two steps, id to name and then name to list. The
 * free functions reach the one catalogue held by the local batch tables, and CheckTableSchema uses
 * it to compare a database's column rows with a definition.
 */
#include "localbatch/kxSchemaCatalogue.h"

#include <iterator>

#include "foundation/db/kxDatabaseConnection.h"
#include "foundation/kxArray.h"
#include "foundation/kxStructure.h"
#include "foundation/kxVariant.h"
#include "localbatch/kxDefaultConnection.h"
#include "localbatch/kxLocalBatchTables.h"

namespace {

// Entry i becomes id i + 1, so the order has to follow kxTable::Id: BATCH at index 1 is
// kxTable::Batch, 2. A new table needs the same place in both lists.
constexpr const char* kTables[] = {"VERSION", "BATCH", "DECLINE", "STORE_AND_FORWARD",
                                   "STORE_AND_FORWARD_DETAIL"};

// In the order of kxColumn::Number.
constexpr const char* kColumns[] = {
    "Account",
    "eAccount",
    "AccountSource",
    "Address",
    "Arrival",
    "AuthAmount",
    "AuthCode",
    "AVSResult",
    "BatchNo",
    "CardType",
    "CashBackAmount",
    "CheckData",
    "ClientAddress",
    "CustomerCode",
    "CVVResult",
    "DateCreated",
    "DateUpdated",
    "Departure",
    "Expiration",
    "eExpiration",
    "FreeText",
    "GratuityAmount",
    "Id",
    "InvoiceNo",
    "Is250",
    "IsHeld",
    "IsOpen",
    "Memo",
    "Name",
    "NetDate",
    "NetTime",
    "OperatorId",
    "ParentId",
    "PostDate",
    "PostTime",
    "PS2000Data",
    "PurchaseAmount",
    "Reference",
    "Release",
    "Request",
    "Response",
    "Sequence",
    "SettleData",
    "Status",
    "TaxAmount",
    "TraceData",
    "TranAmount",
    "TranCode",
    "TransDateTime",
    "ZipCode",
    "TextResponse",
    "IsSAF",
};
// IsSAF is the last enumerator, 52, so the array must hold 52 names. A column appended after IsSAF
// has to replace it in this assertion. Only the count is compared, so two swapped names still
// compile.
static_assert(std::size(kColumns) == kxColumn::IsSAF);

// Follows kxVersionKind::Id, from DB_STAMP as 1 to "Store And Forward" as 4.
constexpr const char* kVersionKinds[] = {"DB_STAMP", "Corvane ML/XML Version VT",
                                         "CORVANE Administrator Version", "Store And Forward"};
// In id order, 1 to 7. IsTypeName tries all of them, so a name added here also widens what
// CheckTableSchema accepts. No definition below uses real or char, yet a column declared with
// either passes the check.
constexpr const char* kTypes[] = {"integer", "real", "datetime", "varchar", "char", "money", "tinyint"};
static_assert(std::size(kTypes) == kxColumnTinyint);

constexpr int32_t kInteger = kxColumnInteger;
constexpr int32_t kDatetime = kxColumnDate;
constexpr int32_t kVarchar = kxColumnText;
constexpr int32_t kMoney = kxColumnMoney;
constexpr int32_t kTinyint = kxColumnTinyint;

// The table definitions, columns in table order. Three types differ from the database's create script on
// purpose: BATCH PostDate and PostTime are text here, and DECLINE IsSAF is a flag.
constexpr kxColumnDef kStoreAndForward[] = {
    {kxColumn::Id, kInteger},       {kxColumn::DateCreated, kDatetime}, {kxColumn::DateUpdated, kDatetime},
    {kxColumn::Status, kInteger},   {kxColumn::Request, kVarchar},      {kxColumn::Response, kVarchar},
    {kxColumn::ParentId, kInteger},
};
constexpr kxColumnDef kStoreAndForwardDetail[] = {
    {kxColumn::Id, kInteger},           {kxColumn::CardType, kVarchar},
    {kxColumn::TranCode, kVarchar},     {kxColumn::Account, kVarchar},
    {kxColumn::Expiration, kVarchar},   {kxColumn::PurchaseAmount, kMoney},
    {kxColumn::GratuityAmount, kMoney}, {kxColumn::CashBackAmount, kMoney},
    {kxColumn::AuthAmount, kMoney},     {kxColumn::AuthCode, kVarchar},
    {kxColumn::Reference, kVarchar},    {kxColumn::OperatorId, kVarchar},
    {kxColumn::InvoiceNo, kVarchar},
};
constexpr kxColumnDef kBatch[] = {
    {kxColumn::Id, kInteger},
    {kxColumn::IsOpen, kTinyint},
    {kxColumn::IsHeld, kTinyint},
    {kxColumn::Is250, kTinyint},
    {kxColumn::BatchNo, kVarchar},
    {kxColumn::Sequence, kVarchar},
    {kxColumn::Status, kVarchar},
    {kxColumn::TranCode, kVarchar},
    {kxColumn::CardType, kVarchar},
    {kxColumn::Account, kVarchar},
    {kxColumn::Expiration, kVarchar},
    {kxColumn::AccountSource, kVarchar},
    {kxColumn::TranAmount, kMoney},
    {kxColumn::PurchaseAmount, kMoney},
    {kxColumn::GratuityAmount, kMoney},
    {kxColumn::CashBackAmount, kMoney},
    {kxColumn::AuthAmount, kMoney},
    {kxColumn::TaxAmount, kMoney},
    {kxColumn::OperatorId, kVarchar},
    {kxColumn::AuthCode, kVarchar},
    {kxColumn::Reference, kVarchar},
    {kxColumn::CustomerCode, kVarchar},
    {kxColumn::Arrival, kVarchar},
    {kxColumn::Departure, kVarchar},
    {kxColumn::ZipCode, kVarchar},
    {kxColumn::Address, kVarchar},
    {kxColumn::Memo, kVarchar},
    {kxColumn::Response, kVarchar},
    {kxColumn::TransDateTime, kDatetime},
    {kxColumn::PostDate, kVarchar},
    {kxColumn::PostTime, kVarchar},
    {kxColumn::NetDate, kVarchar},
    {kxColumn::NetTime, kVarchar},
    {kxColumn::ClientAddress, kVarchar},
    {kxColumn::FreeText, kVarchar},
    {kxColumn::CheckData, kVarchar},
    {kxColumn::SettleData, kVarchar},
    {kxColumn::AVSResult, kVarchar},
    {kxColumn::CVVResult, kVarchar},
    {kxColumn::PS2000Data, kVarchar},
    {kxColumn::TraceData, kVarchar},
    {kxColumn::InvoiceNo, kVarchar},
    {kxColumn::EAccount, kVarchar},
    {kxColumn::EExpiration, kVarchar},
};
// The count is part of the check: a BATCH table with more or fewer than 44 columns fails
// CheckTableSchema, so a column added above is also required in the database.
static_assert(std::size(kBatch) == 44);
constexpr kxColumnDef kDecline[] = {
    {kxColumn::Id, kInteger},
    {kxColumn::IsSAF, kTinyint},
    {kxColumn::Status, kVarchar},
    {kxColumn::TranCode, kVarchar},
    {kxColumn::CardType, kVarchar},
    {kxColumn::Account, kVarchar},
    {kxColumn::AccountSource, kVarchar},
    {kxColumn::PurchaseAmount, kMoney},
    {kxColumn::GratuityAmount, kMoney},
    {kxColumn::CashBackAmount, kMoney},
    {kxColumn::OperatorId, kVarchar},
    {kxColumn::Reference, kVarchar},
    {kxColumn::InvoiceNo, kVarchar},
    {kxColumn::NetDate, kVarchar},
    {kxColumn::NetTime, kVarchar},
    {kxColumn::TextResponse, kVarchar},
};

// N comes from the array itself, so a list can grow without a change here. Ids start at 1, which
// leaves 0 unknown in the maps filled this way.
template <size_t N>
void FillById(std::map<int32_t, kxString>& map, const char* const (&texts)[N]) {
    for (size_t i = 0; i < N; ++i) map.emplace(static_cast<int32_t>(i + 1), kxString(texts[i]));
}

// Serves both directions: id to text with an empty string as the fallback, and name to id with -1.
// The result is returned by value, so callers hold no reference into the map.
template <typename Map>
typename Map::mapped_type Find(const Map& map, const typename Map::key_type& key,
                               typename Map::mapped_type missing) {
    const auto it = map.find(key);
    return it == map.end() ? missing : it->second;
}

const kxSchemaCatalogue& Catalogue() {
    return LocalBatchTables().Catalogue();
}

// The plain text of a row's member, which must be a SecuredString (kxException otherwise).
kxWipingString SecuredMember(const kxStructure& row, const char* name) {
    return row.GetMember(kxString(name), true, kxVariant::eSecuredString)->GetSecuredString()->GetText();
}

// Whether the rows hold the column under its exact name with a declared type of the catalogue's kinds.
bool ColumnPresent(const kxSchemaCatalogue& catalogue, const kxString& name, const kxArray& columns) {
    for (uint32_t i = 0; i < columns.GetCount(); ++i) {
        const kxVariant* element = columns.GetAt(i);
        // The order of these tests matters: the pointer is checked before it is used, and the
        // structure is taken only once the type is known to be one.
        if (!element || element->IsNull() || element->GetType() != kxVariant::eStructure) continue;
        const kxStructure& row = *element->GetStructure();
        // Names are read row by row up to the match, so a row without its name throws only if the
        // search gets that far.
        if (SecuredMember(row, "name") != name) continue;
        // The first row with the name decides. If its type is not accepted the column counts as
        // absent, and no later row is tried.
        return catalogue.IsTypeName(SecuredMember(row, "type"), false);
    }
    return false;
}

}  // namespace

kxSchemaCatalogue::kxSchemaCatalogue(kxDefaultConnection& defaults) {
    std::map<int32_t, kxString> tables;
    FillById(tables, kTables);

    FillById(columns_, kColumns);
    // The reverse map is derived from columns_, so the two directions cannot drift apart.
    for (const auto& [id, name] : columns_) columnIds_.emplace(name, id);
    FillById(versionKinds_, kVersionKinds);
    FillById(types_, kTypes);

    // The names come from the local map because tables_ is still empty here; at() would throw for
    // an id without a name. VERSION gets no definition, which makes Columns return null for it.
    definitions_.emplace(tables.at(kxTable::StoreAndForward),
                         kxColumnList(std::begin(kStoreAndForward), std::end(kStoreAndForward)));
    definitions_.emplace(tables.at(kxTable::StoreAndForwardDetail),
                         kxColumnList(std::begin(kStoreAndForwardDetail), std::end(kStoreAndForwardDetail)));
    definitions_.emplace(tables.at(kxTable::Batch), kxColumnList(std::begin(kBatch), std::end(kBatch)));
    definitions_.emplace(tables.at(kxTable::Decline), kxColumnList(std::begin(kDecline), std::end(kDecline)));

    // Fill runs before tables_ is set, so an exception from it ends the construction, and during
    // the call the catalogue has no table names yet.
    defaults.Fill();
    tables_ = std::move(tables);
}

kxString kxSchemaCatalogue::TableName(int32_t id) const {
    return Find(tables_, id, kxString());
}

// Null has two causes: an unknown id fails at the first lookup, while VERSION has a name but no
// definition and fails at the second. Otherwise the pointer leads into definitions_, which is not
// changed after the constructor, so it lasts as long as the catalogue.
const kxColumnList* kxSchemaCatalogue::Columns(int32_t tableId) const {
    const auto table = tables_.find(tableId);
    if (table == tables_.end()) return nullptr;
    const auto definition = definitions_.find(table->second);
    return definition == definitions_.end() ? nullptr : &definition->second;
}

kxString kxSchemaCatalogue::ColumnName(int32_t id) const {
    return Find(columns_, id, kxString());
}
int32_t kxSchemaCatalogue::ColumnId(const kxString& name) const {
    // Ids start at 1, so -1 cannot be taken for a column.
    return Find(columnIds_, name, -1);
}
kxString kxSchemaCatalogue::TypeName(int32_t id) const {
    return Find(types_, id, kxString());
}
kxString kxSchemaCatalogue::VersionKindName(int32_t id) const {
    return Find(versionKinds_, id, kxString());
}

// The map is keyed by id, so the names are compared one after another. The whole name has to
// match, unlike the prefix test in IsTypeName.
bool kxSchemaCatalogue::IsTableName(const kxString& name, bool caseSensitive) const {
    for (const auto& [id, table] : tables_) {
        if (caseSensitive ? table == name : table.Compare(name, false) == 0) return true;
    }
    return false;
}

// The type name is the prefix looked for in the text, so a length may follow: "VARCHAR (6000)"
// matches varchar when case is ignored. "int" is shorter than "integer" and matches nothing, and
// neither does an empty text.
bool kxSchemaCatalogue::IsTypeName(const kxString& text, bool caseSensitive) const {
    for (const auto& [id, type] : types_) {
        if (text.StartsWith(type, caseSensitive, false)) return true;
    }
    return false;
}

kxString GetTableNameById(int32_t id) {
    return Catalogue().TableName(id);
}
const kxColumnList* GetTableColumns(int32_t tableId) {
    return Catalogue().Columns(tableId);
}
kxString GetColumnNameById(int32_t id) {
    return Catalogue().ColumnName(id);
}
int32_t GetColumnIdByName(const kxString& name) {
    return Catalogue().ColumnId(name);
}
kxString GetTypeNameById(int32_t id) {
    return Catalogue().TypeName(id);
}
kxString GetVersionKindName(int32_t id) {
    return Catalogue().VersionKindName(id);
}
bool IsTableName(const kxString& name, bool caseSensitive) {
    return Catalogue().IsTableName(name, caseSensitive);
}
bool IsTypeName(const kxString& text, bool caseSensitive) {
    return Catalogue().IsTypeName(text, caseSensitive);
}

bool CheckTableSchema(int32_t tableId, const kxArray& columns, int32_t engineType) {
    const kxSchemaCatalogue& catalogue = Catalogue();
    const kxColumnList* definition = catalogue.Columns(tableId);
    // The equal count also rules out extra and repeated columns. The names within a definition are
    // distinct, so once each has been found among the same number of rows, no row is left over.
    if (!definition || definition->empty() || definition->size() != columns.GetCount()) return false;
    // Only SQLite's column rows are known: other engines' tables are not checked.
    if (engineType != kxDatabaseConnection::kEngineSQLite) return false;
    // Only columnId is used here; typeId plays no part, so BATCH IsOpen, a tinyint in the
    // definition, passes when declared datetime. Each search starts again at the first row, which
    // makes the row order irrelevant and costs at most 44 x 44 = 1936 row visits for BATCH.
    for (const kxColumnDef& column : *definition) {
        if (!ColumnPresent(catalogue, catalogue.ColumnName(column.columnId), columns)) return false;
    }
    return true;
}
