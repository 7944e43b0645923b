// The local batch store's index of its open transactions: one entry per open BATCH row, found again by the
// transaction key (account end, amount, approval code, invoice) or the record key (record number, amount)
// that a void or an adjustment carries. One store owns it and uses it under the store's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "foundation/kxSecuredString.h"
#include "foundation/kxString.h"
#include "foundation/kxVariant.h"
#include "localbatch/Layer.h"

// Name/value fields of a request or reply: name to secured value.
using kxNameValueFields = std::map<kxString, kxSecuredString>;

// The nine index columns, in the order of an index row.
namespace kxIndexSlot {
enum Slot : size_t {
    Id,
    PurchaseAmount,
    Account,
    AuthCode,
    TranCode,
    InvoiceNo,
    GratuityAmount,
    Sequence,
    AuthAmount,
    Count_
};
}  // namespace kxIndexSlot

// A row of the nine index values, each a value or null (absent). Views only: the values belong to the caller.
using kxIndexRow = std::array<const kxVariant*, kxIndexSlot::Count_>;

// An index row that owns its values.
class kxIndexRowValues {
public:
    kxIndexRow View() const;
    void Set(size_t slot, std::unique_ptr<kxVariant> value) { values_[slot] = std::move(value); }

private:
    std::array<std::unique_ptr<kxVariant>, kxIndexSlot::Count_> values_;
};

// The keys of one row. The alternative keys carry the AuthAmount in place of the PurchaseAmount and exist
// only when the two amounts differ; the record keys exist only when the row has a Sequence (record number).
struct kxIndexKeys {
    kxString transaction;
    std::optional<kxString> altTransaction;
    std::optional<kxString> record;
    std::optional<kxString> altRecord;
};

// One open transaction.
struct kxLocalBatchEntry {
    int32_t requestId = -1;
    int32_t tranCode = 0;            // tran-code id; 0 for an unknown name
    std::optional<double> gratuity;  // the gratuity last written for it
    kxIndexKeys keys;
};

// What a void or adjustment settles.
namespace kxSettleKind {
enum Kind : int32_t { None = 0, Adjust = 1, Void = 2 };
}  // namespace kxSettleKind

class kxOpenTransactionIndex {
public:
    kxOpenTransactionIndex() = default;
    // A copy owns copies of the entries (a recording keeps one to put back when its database work fails).
    kxOpenTransactionIndex(const kxOpenTransactionIndex& other);
    kxOpenTransactionIndex& operator=(const kxOpenTransactionIndex& other);
    kxOpenTransactionIndex(kxOpenTransactionIndex&&) noexcept = default;
    kxOpenTransactionIndex& operator=(kxOpenTransactionIndex&&) noexcept = default;

    // The catalogue column ids of the nine slots, in slot order.
    static const std::array<int32_t, kxIndexSlot::Count_>& ColumnIds();

    // The text of a slot, absent for a null slot, a value without type or a NULL value. Every amount slot
    // (PurchaseAmount, GratuityAmount, AuthAmount) whatever its value type is written one way: thousands
    // separators dropped, made positive, cut to two decimals ("-1,234.5" gives "1234.50"), absent when blank;
    // the Account slot keeps its last four characters.
    static std::optional<kxString> RowText(const kxIndexRow& values, size_t slot);
    static kxIndexKeys BuildKeys(const kxIndexRow& values);

    // Adds an entry for a row; throws kxException for a row without Id or TranCode or with an Id already in.
    void AddEntry(const kxIndexRow& values);
    // Gives an entry the keys of its changed row. Throws kxException when its present keys are not indexed
    // under its request id.
    void RekeyEntry(kxLocalBatchEntry& entry, const kxIndexRow& values);
    // Records a settled original: an adjustment keeps the gratuity it wrote; a void gives it the void's tran
    // code, and so does an adjustment of an open pre-authorization, which is then no longer one.
    void SettleEntry(kxLocalBatchEntry& entry, int32_t kind, int32_t newTranCode, double gratuity);

    // The index row of a stored transaction: fields gets "Id" set to requestId, and each slot the field of
    // the element its column maps to (Purchase, AcctNo, ...). Throws kxException for a request id below 1.
    static kxIndexRowValues BuildIndexRow(kxNameValueFields& fields, int32_t requestId);
    // For a void or adjust tran code, the open original the request fields name (by record number for the
    // by-record codes, else by transaction) and the settle kind; kxSettleKind::None, original untouched, for
    // any other code. Throws kxException when there is no such original.
    int32_t FindOriginal(const kxNameValueFields& fields, int32_t tranCode, kxLocalBatchEntry** original);
    // Throws kxException when no entry has the id.
    kxLocalBatchEntry& GetEntry(int32_t requestId);

    // Empties the index; with keepPreAuths the open pre-authorizations stay, under all their keys.
    void Clear(bool keepPreAuths);

    size_t Count() const { return entries_.size(); }
    int32_t OpenPreAuths() const { return openPreAuths_; }

private:
    using KeyMap = std::multimap<kxString, int32_t>;

    // The first equal-keyed entry not passed over (a void passes over voided entries, an adjustment over
    // entries with a gratuity), else the last one examined; null when no key is equal.
    kxLocalBatchEntry* FindInIndex(const kxString& key, const KeyMap& map, bool adjust);
    KeyMap::iterator FindKeyOf(KeyMap& map, const kxString& key, int32_t requestId, const char* kind);
    void InsertKeys(const kxLocalBatchEntry& entry);

    std::map<int32_t, std::unique_ptr<kxLocalBatchEntry>> entries_;
    KeyMap transactionKeys_;
    KeyMap recordKeys_;
    int32_t openPreAuths_ = 0;  // entries whose tran code is PreAuth
};
