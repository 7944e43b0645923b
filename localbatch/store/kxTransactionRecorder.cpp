/*
 * Turns one finished transaction into a database row and keeps the in-memory index of open
 * transactions in step with it. Record reads the reply first, and its command status picks the
 * path: a decline or error goes to the decline table, an approval is matched against the index and
 * becomes either a new batch row or an update of the row it settles. The path methods share one
 * shape: adjust the reply's fields in place, walk the table's catalogue columns to build a column
 * list and parameters side by side, then run the statement. The batch paths touch the index after
 * their write has succeeded.
 */
#include "localbatch/store/kxTransactionRecorder.h"

#include <cstring>
#include <optional>

#include "foundation/kxArray.h"
#include "foundation/kxBatchColumns.h"
#include "foundation/kxCryptoApiCipher.h"
#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "foundation/kxWipingString.h"
#include "localbatch/kxElementNames.h"
#include "localbatch/kxLookupTables.h"
#include "localbatch/kxRuleConstants.h"
#include "localbatch/kxSchemaCatalogue.h"
#include "localbatch/kxStoreHelpers.h"
#include "localbatch/rules/kxCardDataMask.h"
#include "localbatch/rules/kxRuleStatements.h"
#include "localbatch/store/kxAmountText.h"
#include "localbatch/store/kxLocalBatch.h"
#include "localbatch/store/kxLocalBatchTexts.h"
#include "localbatch/text/kxNameValueRequest.h"
#include "localbatch/text/kxXmlSections.h"

namespace {

constexpr int kIsoDateStyle = 9;    // YYYY-MM-DD with the "-" separator
constexpr int kTimeOfDayStyle = 6;  // HH:MM:SS, 24-hour
constexpr char kListSeparator[] = ",";
constexpr char kPlaceholder[] = "?";
constexpr char kSetPlaceholder[] = " = ?";

kxString Element(int32_t id) {
    return GetElementNameById(id);
}

// An absent field gives nullopt while a present but empty one gives an empty text, so the "is
// required" checks in Record react to absence alone. ColumnText is where the two cases are merged.
std::optional<kxWipingString> Field(const kxValueSet& fields, const kxString& name) {
    const auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return found->second.GetText();
}

void SetField(kxValueSet& fields, const kxString& name, const kxString& text) {
    kxSecuredString value;
    kxSecuredString::SetText(value, text.Text(), text.Length());
    fields[name] = value;
}

// The text a column takes from the fields: the field of the element mapped to the column, for TranAmount the
// field the store sets itself; nothing for an absent or empty field or a column without an element.
std::optional<kxWipingString> ColumnText(const kxValueSet& fields, int32_t columnId) {
    const int32_t element = GetElementIdOfColumn(columnId);
    std::optional<kxWipingString> text;
    if (element >= 0) text = Field(fields, Element(element));
    // The mapped element has priority; the store's own field is a fallback for when the reply gave
    // none.
    if (!text && columnId == kxColumn::TranAmount) text = Field(fields, kxString(kxlbtext::kTranAmountField));
    // An empty text counts as no value, so the column is left out of the statement: an insert
    // leaves it unset and an update keeps what the row holds.
    if (text && text->IsEmpty()) text.reset();
    return text;
}

// Binds a column's value by its catalogue type. Money goes through the store's amount reader: with refund and
// not void a positive amount other than TranAmount is negated; otherwise it is kept, and a GratuityAmount is
// also captured into *gratuity when asked for.
void BindColumn(kxArray& params, const kxColumnDef& column, const kxString& text, bool refund, bool isVoid,
                double* gratuity) {
    if (column.typeId == kxColumnMoney) {
        const double amount = ReadAmount(text);
        if (refund && !isVoid) {
            // For a return of 10.00 the purchase amount is bound as -10.00 and TranAmount as
            // 10.00. An amount that is already negative, or zero, passes unchanged, so nothing is
            // negated twice.
            params.AddDouble(amount > 0 && column.columnId != kxColumn::TranAmount ? -amount : amount);
        } else {
            // The capture sits in this branch alone, so for a refund that is not a void the
            // caller's gratuity keeps its starting value.
            if (gratuity && column.columnId == kxColumn::GratuityAmount) *gratuity = amount;
            params.AddDouble(amount);
        }
    } else if (column.typeId == kxColumnTinyint) {
        params.AddInteger(text.ToInt());
    } else {
        AddBatchColumnValue(column.typeId, column.columnId, text, params, refund, isVoid, nullptr);
    }
}

// The column and placeholder lists of an insert, or the "Name = ?" list of an update.
class StatementLists {
public:
    // Name and placeholder are added together, so the two lists keep equal length. The caller must
    // add exactly one parameter after each call, in the same order, because values are matched to
    // placeholders by position.
    void Insert(int32_t columnId) {
        Separate(columns_);
        Separate(values_);
        columns_.Append(GetColumnNameById(columnId));
        values_.Append(kPlaceholder);
    }
    // Takes one parameter per call, as Insert does, but leaves the values list empty.
    void Set(int32_t columnId) {
        Separate(columns_);
        columns_.Append(GetColumnNameById(columnId));
        columns_.Append(kSetPlaceholder);
    }
    const kxString& Columns() const { return columns_; }
    const kxString& Values() const { return values_; }

private:
    static void Separate(kxString& list) {
        if (!list.IsEmpty()) list.Append(kListSeparator);
    }
    kxString columns_;
    kxString values_;
};

// Runs a statement whose values are all bound as parameters, then hands the affected row count to
// the store's check. That check comes straight after the statement, before another one on the same
// connection can change the count.
void Execute(kxLocalBatch& store, const kxString& sql, const kxArray& params, bool insert) {
    kxSecuredString statement;
    kxSecuredString::SetText(statement, sql.Text(), sql.Length());
    kxDatabaseConnection& connection = store.Connection();
    connection.ExecuteWithParams(statement, params, false, false);
    kxLocalBatch::CheckRowCount(connection.RowsAffected(), insert);
}

// The index steps after a row was written fail as plain failures (6000), whatever failed in them.
template <typename Step>
void IndexStep(Step step) {
    try {
        step();
    } catch (const kxException& e) {
        // Only the message is carried over, so a more specific exception type thrown inside the
        // step does not reach the caller. Exceptions outside kxException pass through untouched.
        throw kxException(e.Message());
    }
}

}  // namespace

void kxTransactionRecorder::Record(const kxLocalBatchTransaction& transaction) {
    kxValueSet commandFields;
    kxValueSet fields;
    {
        kxSecuredString reply;
        // The reply may fill its field with no terminating zero, so the search for the end is
        // bounded by the field's size.
        const size_t length = ::strnlen(transaction.reply, sizeof(transaction.reply));
        kxSecuredString::SetText(reply, transaction.reply, static_cast<kxString::size_type>(length));
        ReadXmlSection(reply, commandFields, kxSectionKind::TranResponse, fields);
    }
    const auto status = Field(commandFields, Element(kxElement::CmdStatus));
    if (!status) {
        throw kxValidationException(kxString::Formatted(kxlbtext::kFieldRequired, kxlbtext::kCmdStatusName));
    }
    const int32_t cmdStatus = GetCmdStatusId(*status);

    if (cmdStatus == kxCmdStatus::Declined || cmdStatus == kxCmdStatus::Error) {
        // Only a request that deciphers and reads is kept with its decline.
        DecryptRequest(transaction);
        InsertDeclineRow(commandFields, fields, cmdStatus, transaction.accountSource,
                         transaction.storedAndForwarded != 0);
        return;
    }
    // Other statuses, such as Success, end here before the request is deciphered, so they store
    // nothing.
    if (cmdStatus != kxCmdStatus::Approved) return;

    kxValueSet request = DecryptRequest(transaction);
    const auto tranCodeText = Field(request, Element(kxElement::TranCode));
    if (!tranCodeText) {
        throw kxValidationException(kxString::Formatted(kxlbtext::kFieldRequired, kxlbtext::kTranCodeName));
    }
    const int32_t tranCode = GetTranCodeId(*tranCodeText);
    // Zero is the id of an unknown code. It is refused with an error, unlike a known code outside
    // the batch, which returns quietly below.
    if (tranCode == 0) {
        throw kxValidationException(
            kxString::Formatted(kxlbtext::kUnknownValue, kxlbtext::kTranCodeName, tranCodeText->Text()));
    }
    // An approved pre-authorization is kept too, held, so that its capture or void finds it.
    if (!IsBatchTranCode(*tranCodeText) && tranCode != kxTranCode::PreAuth) return;

    const kxString batchNumber(transaction.batchNumber,
                               static_cast<kxString::size_type>(
                                   ::strnlen(transaction.batchNumber, sizeof(transaction.batchNumber))));
    // This must come before the lookup and the write: a new number closes the previous batch's
    // open rows and becomes the current number that both row writers store. It comes after the
    // tran code test so that a balance inquiry, for example, cannot switch the batch.
    store_.CheckBatchNumber(batchNumber.Text());
    {
        // The lookup below works on a masked account number, as the stored rows carry one. An
        // empty result leaves the request's field as it is.
        const kxWipingString masked =
            EvaluateStatement(BuiltInStatement(kxBuiltInStatement::AcctNoMasked), false, &request, nullptr);
        if (!masked.IsEmpty()) SetField(request, Element(kxElement::AcctNo), masked);
    }
    kxLocalBatchEntry* original = nullptr;
    // A kind other than None comes with original pointing at the entry to settle. A void that
    // matches nothing is refused with an error instead of being inserted as a new row.
    const int32_t kind = store_.Index().FindOriginal(request, tranCode, &original);
    if (kind != kxSettleKind::None) {
        UpdateOriginalRow(*original, fields, tranCode, kind);
    } else {
        // Needed for inserts only. An update works from the reply's fields, and the original row
        // already holds its invoice and operator.
        CopyRequestFields(request, fields);
        InsertBatchRow(fields, tranCode, transaction.accountSource);
    }
}

// --- The steps ---------------------------------------------------------------------------------------------

void kxTransactionRecorder::InsertBatchRow(kxValueSet& fields, int32_t tranCode, int32_t accountSource) {
    FixPartialApproval(fields);
    // TranAmount follows what was authorized, not what was asked: a purchase of 20.00 authorized
    // for 15.00 stores 15.00. Without an Authorize field no such field is set here.
    if (const auto authorized = Field(fields, Element(kxElement::Authorize))) {
        SetField(fields, kxString(kxlbtext::kTranAmountField), *authorized);
    }
    // Must run before the loop below, which binds the account text as it finds it.
    MaskAccount(fields);

    StatementLists lists;
    kxArray params;
    const bool refund = IsRefundTranCode(tranCode);
    const bool isVoid = IsVoidTranCode(tranCode);
    for (const kxColumnDef& column : *GetTableColumns(kxTable::Batch)) {
        const auto text = ColumnText(fields, column.columnId);
        if (!text) continue;
        lists.Insert(column.columnId);
        BindColumn(params, column, *text, refund, isVoid, nullptr);
    }
    lists.Insert(kxColumn::TransDateTime);
    params.AddDate(NowForSqlServer(store_.UsesServerTime()));
    lists.Insert(kxColumn::BatchNo);
    params.AddString(store_.CurrentBatchNumber());
    lists.Insert(kxColumn::AccountSource);
    params.AddString(GetEntryMethodName(accountSource));
    // An approved pre-authorization is held until it is captured or voided.
    if (tranCode == kxTranCode::PreAuth) {
        lists.Insert(kxColumn::IsHeld);
        params.AddInteger(1);
        lists.Insert(kxColumn::Status);
        params.AddString(GetStatusLetter(kxStatus::None));
    }
    Execute(store_,
            kxString::Formatted("INSERT INTO %s (%s) VALUES (%s)", store_.TableName().Text(),
                                lists.Columns().Text(), lists.Values().Text()),
            params, true);

    IndexStep([&] {
        // The key has to be read on the same connection before another insert runs there. If the
        // id is already indexed, AddEntry fails and the error undoes the insert along with the
        // surrounding database transaction.
        const int32_t id = store_.Connection().GetLastInsertKey();
        const kxIndexRowValues row = kxOpenTransactionIndex::BuildIndexRow(fields, id);
        store_.Index().AddEntry(row.View());
    });
}

// Writes only the columns the reply carries, so the row keeps its other values. The original entry
// must still hold its old tran code up to the index step, since both the repeated void test and
// the pre-authorization branch read it.
void kxTransactionRecorder::UpdateOriginalRow(kxLocalBatchEntry& original, kxValueSet& fields,
                                              int32_t tranCode, int32_t kind) {
    // Tested before anything is written, so a repeated void leaves row and entry as they were. An
    // adjustment does not enter this test.
    if (kind == kxSettleKind::Void && IsVoidTranCode(original.tranCode)) {
        const kxWipingString replyCode =
            Field(fields, Element(kxElement::TranCode)).value_or(kxWipingString());
        throw kxException(kxlbtext::kAlreadyVoided, replyCode.Text(), original.requestId);
    }
    if (const auto authorized = Field(fields, Element(kxElement::Authorize))) {
        SetField(fields, kxString(kxlbtext::kTranAmountField), *authorized);
    }
    MaskAccount(fields);

    StatementLists lists;
    kxArray params;
    const bool refund = IsRefundTranCode(tranCode);
    const bool isVoid = IsVoidTranCode(tranCode);
    double gratuity = 0;
    for (const kxColumnDef& column : *GetTableColumns(kxTable::Batch)) {
        // The amount first authorized stays in the row. When a 10.00 sale is adjusted with an
        // Authorize of 12.00, TranAmount becomes 12.00 and AuthAmount remains 10.00.
        if (column.columnId == kxColumn::AuthAmount) continue;
        const auto text = ColumnText(fields, column.columnId);
        if (!text) continue;
        // A card type the lookup does not know must not replace the one already stored.
        if (column.columnId == kxColumn::CardType && GetCardTypeFlag(*text) == 0) continue;
        lists.Set(column.columnId);
        BindColumn(params, column, *text, refund, isVoid, &gratuity);
    }
    const kxString voided = GetStatusLetter(kxStatus::Voided);
    if (original.tranCode == kxTranCode::PreAuth) {
        // A settled pre-authorization is no longer held and joins the current batch.
        lists.Set(kxColumn::IsHeld);
        params.AddInteger(0);
        lists.Set(kxColumn::Status);
        params.AddString(kind == kxSettleKind::Void ? voided : GetStatusLetter(kxStatus::Approved));
        lists.Set(kxColumn::BatchNo);
        params.AddString(store_.CurrentBatchNumber());
    } else if (kind == kxSettleKind::Void) {
        // Only the status changes here; the row stays in its own batch. An adjustment of an
        // ordinary sale matches neither branch and keeps its status too.
        lists.Set(kxColumn::Status);
        params.AddString(voided);
    }
    // The id goes last because the WHERE placeholder follows those of the SET list.
    params.AddInteger(original.requestId);
    Execute(store_,
            kxString::Formatted("UPDATE %s SET %s WHERE %s = ?", store_.TableName().Text(),
                                lists.Columns().Text(), GetColumnNameById(kxColumn::Id).Text()),
            params, false);

    // The entry is keyed from the row as it now stands, as a reload would key it: the reply may leave out
    // what the row keeps (an invoice, an approval code) or carry amounts the update does not write.
    IndexStep([&] {
        // The entry is settled first and rekeyed second, from the row just updated. If an
        // adjustment's reply has no invoice, the key still ends in the stored one, as in
        // 6781:10.00:A1B2C3:1, and a later void by that key finds it.
        store_.Index().SettleEntry(original, kind, tranCode, gratuity);
        kxArray row;
        ReadIndexRow(original.requestId, row);
        kxIndexRow values{};
        // The slots point at values owned by row, so row has to stay alive until RekeyEntry
        // returns.
        for (uint32_t slot = 0; slot < values.size(); ++slot) values[slot] = row.GetAt(slot);
        store_.Index().RekeyEntry(original, values);
    });
}

void kxTransactionRecorder::ReadIndexRow(int32_t requestId, kxArray& row) {
    kxString columns;
    // The caller fills index slots by position, so the select list must keep the order in which
    // the store names these columns.
    for (const kxString& name : store_.IndexColumnNames()) {
        if (!columns.IsEmpty()) columns.Append(kListSeparator);
        columns.Append(name);
    }
    const kxString sql =
        kxString::Formatted("SELECT %s FROM %s WHERE %s = ?", columns.Text(), store_.TableName().Text(),
                            GetColumnNameById(kxColumn::Id).Text());
    kxSecuredString statement;
    kxSecuredString::SetText(statement, sql.Text(), sql.Length());
    kxArray params;
    params.AddInteger(requestId);
    kxDatabaseConnection& connection = store_.Connection();
    connection.ExecuteWithParams(statement, params, false, false);
    bool found = false;
    try {
        found = connection.FetchValues(row);
    } catch (...) {
        // The statement is closed on the failing path as well as the normal one, so the connection
        // is not left with an open cursor.
        connection.CloseStatement();
        throw;
    }
    connection.CloseStatement();
    if (!found) throw kxDatabaseException(kxlbtext::kUpdateFailed);
    // UpdateOriginalRow reads the values slot by slot without checking, so a row of another width
    // has to be stopped here.
    if (row.GetCount() != kxIndexSlot::Count_) {
        throw kxDatabaseException(kxlbtext::kResultColumns, static_cast<int>(kxIndexSlot::Count_),
                                  static_cast<int>(row.GetCount()));
    }
}

// Builds its row much as InsertBatchRow does but adds no index entry, so a later void or
// adjustment cannot settle a decline.
void kxTransactionRecorder::InsertDeclineRow(const kxValueSet& commandFields, kxValueSet& fields,
                                             int32_t cmdStatus, int32_t accountSource,
                                             bool storedAndForwarded) {
    FixPartialApproval(fields);
    MaskAccount(fields);

    StatementLists lists;
    kxArray params;
    for (const kxColumnDef& column : *GetTableColumns(kxTable::Decline)) {
        const auto text = ColumnText(fields, column.columnId);
        if (!text) continue;
        lists.Insert(column.columnId);
        // Refund and void are both passed as false, so money keeps the sign it has in the reply,
        // even for a declined return.
        BindColumn(params, column, *text, false, false, nullptr);
    }
    lists.Insert(kxColumn::IsSAF);
    params.AddString(kxString(storedAndForwarded ? kxlbtext::kSafYes : kxlbtext::kSafNo));
    // This text comes from the command section of the reply, not from the transaction fields.
    // Without it the column is left out.
    if (const auto text = Field(commandFields, Element(kxElement::TextResponse))) {
        lists.Insert(kxColumn::TextResponse);
        params.AddString(*text);
    }
    lists.Insert(kxColumn::Status);
    params.AddString(GetCmdStatusText(cmdStatus));
    // One reading of the clock serves both columns, so date and time cannot fall on different
    // sides of midnight.
    const kxDate now = NowForSqlServer(store_.UsesServerTime());
    lists.Insert(kxColumn::NetDate);
    params.AddString(now.FormatDate(kIsoDateStyle, '-', true));
    lists.Insert(kxColumn::NetTime);
    params.AddString(now.FormatTime(kTimeOfDayStyle, ':', true));
    lists.Insert(kxColumn::AccountSource);
    params.AddString(GetEntryMethodName(accountSource));
    Execute(store_,
            kxString::Formatted("INSERT INTO %s (%s) VALUES (%s)", GetTableNameById(kxTable::Decline).Text(),
                                lists.Columns().Text(), lists.Values().Text()),
            params, true);
}

void kxTransactionRecorder::CopyRequestFields(const kxValueSet& requestFields, kxValueSet& fields) {
    for (const int32_t element : {kxElement::InvoiceNo, kxElement::OperatorID}) {
        const auto found = requestFields.find(Element(element));
        // The value replaces the reply's even when it is empty, in which case ColumnText later
        // leaves the column out.
        if (found != requestFields.end()) fields[found->first] = found->second;
    }
}

void kxTransactionRecorder::FixPartialApproval(kxValueSet& fields) {
    const auto authorized = Field(fields, Element(kxElement::Authorize));
    if (!authorized) return;
    // The total is summed over the amounts as the amount reader reads them, and read back the same way:
    // the rule language knows no thousands separators, and its formatted total carries them.
    kxValueSet amounts;
    for (const int32_t element : {kxElement::Purchase, kxElement::Gratuity, kxElement::CashBack}) {
        if (const auto text = Field(fields, Element(element)))
            AddValue(amounts, Element(element), AmountText(*text));
    }
    // Absent amounts are not added to the set, so the sum covers just those the reply carries.
    const kxWipingString total =
        EvaluateStatement(BuiltInStatement(kxBuiltInStatement::AuthorizeSum), false, &amounts, nullptr);
    // With a purchase of 20.00, a gratuity of 5.00 and 15.00 authorized, 25.00 exceeds 15.00, so
    // the purchase becomes 15.00 and the gratuity zero. A total equal to or below the authorized
    // amount changes nothing.
    if (ReadAmount(total) <= ReadAmount(*authorized)) return;
    SetField(fields, Element(kxElement::Purchase), *authorized);
    for (const int32_t element : {kxElement::Gratuity, kxElement::CashBack}) {
        // An amount the reply did not carry stays absent, so its column remains NULL instead of
        // showing a zero.
        if (fields.count(Element(element)) != 0)
            SetField(fields, Element(element), kxString(kxlbtext::kZeroAmount));
    }
}

void kxTransactionRecorder::MaskAccount(kxValueSet& fields) {
    const kxString name = Element(kxElement::AcctNo);
    const auto found = fields.find(name);
    if (found == fields.end()) return;
    // The statement is evaluated over a set holding just the account number, so no other field can
    // influence the result.
    const kxValueSet account{{name, found->second}};
    const kxWipingString masked =
        EvaluateStatement(BuiltInStatement(kxBuiltInStatement::AcctNoMasked), false, &account, nullptr);
    if (!masked.IsEmpty()) {
        SetField(fields, name, masked);
        return;
    }
    // The statement cuts at "=": a number that starts with one gives nothing, and is masked as it stands.
    const kxWipingString plain = found->second.GetText();
    // For "=4003000123456781", 17 characters long, this gives thirteen X and then 6781.
    if (!plain.IsEmpty()) SetField(fields, name, MaskAccountNumber(plain));
}

// --- Reading the request -----------------------------------------------------------------------------------

kxValueSet kxTransactionRecorder::DecryptRequest(const kxLocalBatchTransaction& transaction) const {
    // The length comes from the record, not from a terminator, because ciphered bytes may include
    // zeros. It must have been range-checked before Record is called.
    const kxString ciphered(transaction.request, static_cast<kxString::size_type>(transaction.requestLength));
    kxWipingString plain;
    // The false argument selects deciphering. Hash and cipher must match those used to encipher
    // the request; a wrong password typically throws here, which stops Record before it writes a
    // row, for declines as well.
    kxCryptoApiCipher::CryptOnce(ciphered, plain, store_.EncryptionPassword()->GetText(), false, kxString(),
                                 kxCryptoApiCipher::kHashSha1, kxCryptoApiCipher::kCipherTripleDes);
    kxSecuredString request;
    kxSecuredString::SetText(request, plain.Text(), plain.Length());
    kxValueSet fields;
    ParseNameValueRequest(request, fields);
    return fields;
}
