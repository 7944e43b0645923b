/*
 * Turns batch rows and request fields into colon-joined text keys, and leads a void or adjustment
 * back to the entry it settles. RowText brings a slot to one spelling and BuildKeys joins the
 * slots; storing and searching both go through them, so equal data meets under equal keys. The two
 * multimaps hold request ids, not entries, so a key hit is resolved through entries_ and needs its
 * id to be there. An entry remembers the keys it was inserted under, which RekeyEntry and Clear
 * rely on. openPreAuths_ has to follow every change of a tran code, because Clear decides by it.
 */
#include "localbatch/store/kxOpenTransactionIndex.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "foundation/kxException.h"
#include "foundation/kxWipingString.h"
#include "localbatch/kxElementNames.h"
#include "localbatch/kxLookupTables.h"
#include "localbatch/kxSchemaCatalogue.h"
#include "localbatch/store/kxAmountText.h"
#include "localbatch/store/kxLocalBatchTexts.h"

namespace {

constexpr char kKeySeparator[] = ":";
constexpr kxString::size_type kAccountDigitsKept = 4;

// An amount slot left out here would enter the keys as it was typed, and "10" would no longer meet
// "10.00".
bool IsAmountSlot(size_t slot) {
    return slot == kxIndexSlot::PurchaseAmount || slot == kxIndexSlot::GratuityAmount ||
           slot == kxIndexSlot::AuthAmount;
}

// One text for an amount whichever way it arrived: "1,234.5", "-1234.50", a stored 1234.5 or 1234.50.
std::optional<kxString> NormalisedAmount(const kxString& text) {
    // Blank is absent, not "0.00": the key part stays empty and cannot meet a real zero amount.
    if (AmountText(text).IsEmpty()) return std::nullopt;
    // The sign goes so that a void sent with -10 meets a sale stored as 10.00.
    return kxString::FormatNumber(std::fabs(ReadAmount(text)), 2, false, kxString(), kxString(), kxString());
}

kxString Part(const kxIndexRow& values, size_t slot) {
    return kxOpenTransactionIndex::RowText(values, slot).value_or(kxString());
}

// Empty parts keep their separators, so a part's position tells what it is: "", "5.00", "", ""
// gives ":5.00::".
kxString JoinKey(std::initializer_list<const kxString*> parts) {
    kxString key;
    bool first = true;
    for (const kxString* part : parts) {
        // Testing key for emptiness instead of the flag would lose the separator after an empty
        // first part.
        if (!first) key.Append(kKeySeparator);
        key.Append(*part);
        first = false;
    }
    return key;
}

std::unique_ptr<kxVariant> FieldValue(const kxNameValueFields& fields, const kxString& name) {
    const auto found = fields.find(name);
    if (found == fields.end()) return nullptr;
    return std::make_unique<kxVariant>(found->second);
}

}  // namespace

// The row borrows the pointers, so it must not be used after this object is gone or after Set has
// replaced a value.
kxIndexRow kxIndexRowValues::View() const {
    kxIndexRow row{};
    for (size_t i = 0; i < row.size(); ++i) row[i] = values_[i].get();
    return row;
}

// The key maps can be copied as they are, since they hold ids; only the entries need new objects.
// Entry pointers taken from the other index still point into that one.
kxOpenTransactionIndex::kxOpenTransactionIndex(const kxOpenTransactionIndex& other)
    : transactionKeys_(other.transactionKeys_),
      recordKeys_(other.recordKeys_),
      openPreAuths_(other.openPreAuths_) {
    for (const auto& [id, entry] : other.entries_)
        entries_.emplace(id, std::make_unique<kxLocalBatchEntry>(*entry));
}

kxOpenTransactionIndex& kxOpenTransactionIndex::operator=(const kxOpenTransactionIndex& other) {
    // The copy is complete before the move assignment starts, so an exception while copying leaves
    // this index as it was. Entries handed out earlier by this index are gone afterwards.
    if (this != &other) *this = kxOpenTransactionIndex(other);
    return *this;
}

const std::array<int32_t, kxIndexSlot::Count_>& kxOpenTransactionIndex::ColumnIds() {
    // The order must match kxIndexSlot, since BuildIndexRow looks ids up by slot. A slot added
    // there without an id here would get 0 without a compile error.
    static const std::array<int32_t, kxIndexSlot::Count_> ids = {
        kxColumn::Id,        kxColumn::PurchaseAmount, kxColumn::Account,        kxColumn::AuthCode,
        kxColumn::TranCode,  kxColumn::InvoiceNo,      kxColumn::GratuityAmount, kxColumn::Sequence,
        kxColumn::AuthAmount};
    return ids;
}

std::optional<kxString> kxOpenTransactionIndex::RowText(const kxIndexRow& values, size_t slot) {
    const kxVariant* value = values[slot];
    if (!value || value->GetType() == kxVariant::eInvalid || value->IsNull() || !value->HasValue()) {
        return std::nullopt;
    }
    if (value->GetType() == kxVariant::eSecuredString) {
        const kxWipingString plain = value->GetSecuredString()->GetText();
        // A masked "XXXX1234" and a full number ending in 1234 both become "1234", so either form
        // finds the other.
        if (slot == kxIndexSlot::Account) return plain.Right(kAccountDigitsKept);
        if (IsAmountSlot(slot)) return NormalisedAmount(plain);
        return kxString(plain);
    }
    // Values that are not secured follow the same slot rules, so a stored double -12.5 and the
    // text "12.50" end up equal.
    kxString text;
    value->ToText(text);
    if (slot == kxIndexSlot::Account) return text.Right(kAccountDigitsKept);
    if (IsAmountSlot(slot)) return NormalisedAmount(text);
    return text;
}

kxIndexKeys kxOpenTransactionIndex::BuildKeys(const kxIndexRow& values) {
    const kxString account = Part(values, kxIndexSlot::Account);
    const kxString purchase = Part(values, kxIndexSlot::PurchaseAmount);
    const kxString authCode = Part(values, kxIndexSlot::AuthCode);
    const kxString invoice = Part(values, kxIndexSlot::InvoiceNo);
    const kxString sequence = Part(values, kxIndexSlot::Sequence);
    const kxString authorized = Part(values, kxIndexSlot::AuthAmount);
    // Compared as numbers. With a purchase of 5.00 and no AuthAmount the two count as different,
    // and the alternative transaction key has an empty amount.
    const bool amountsDiffer = ReadAmount(purchase) != ReadAmount(authorized);

    kxIndexKeys keys;
    keys.transaction = JoinKey({&account, &purchase, &authCode, &invoice});
    if (amountsDiffer) keys.altTransaction = JoinKey({&account, &authorized, &authCode, &invoice});
    // Without this test, rows lacking a record number would share keys such as ":10.00", and a
    // by-record request without a number would find them.
    if (!sequence.IsEmpty()) {
        keys.record = JoinKey({&sequence, &purchase});
        if (amountsDiffer) keys.altRecord = JoinKey({&sequence, &authorized});
    }
    return keys;
}

void kxOpenTransactionIndex::AddEntry(const kxIndexRow& values) {
    const std::optional<kxString> id = RowText(values, kxIndexSlot::Id);
    // A missing Id and an Id of -1 end alike: -1 is the mark of an entry without a request id.
    const int32_t requestId = id ? id->ToInt() : -1;
    if (requestId == -1) throw kxException(kxString(kxlbtext::kNoRequestId));
    const std::optional<kxString> tranCode = RowText(values, kxIndexSlot::TranCode);
    if (!tranCode) throw kxException(kxlbtext::kNoIndexColumn, kxlbtext::kTranCodeName);

    auto entry = std::make_unique<kxLocalBatchEntry>();
    entry->requestId = requestId;
    entry->tranCode = GetTranCodeId(*tranCode);
    entry->keys = BuildKeys(values);
    if (const std::optional<kxString> gratuity = RowText(values, kxIndexSlot::GratuityAmount)) {
        entry->gratuity = ReadAmount(*gratuity);
    }
    // Goes in before the keys, so a duplicate id throws while the key maps and the counter are
    // still untouched.
    const auto [position, inserted] = entries_.emplace(requestId, std::move(entry));
    if (!inserted) throw kxException(kxlbtext::kDuplicateRequestId, requestId);
    InsertKeys(*position->second);
    if (position->second->tranCode == kxTranCode::PreAuth) ++openPreAuths_;
}

// Only the keys change. Id, TranCode and GratuityAmount of the row are not read, and the entry
// keeps its own.
void kxOpenTransactionIndex::RekeyEntry(kxLocalBatchEntry& entry, const kxIndexRow& values) {
    if (entry.requestId == -1) throw kxException(kxlbtext::kUnknownRequestId, entry.requestId);
    if (entry.keys.transaction.IsEmpty()) {
        throw kxException(kxlbtext::kEntryWithoutKey, kxlbtext::kTransactionWord, entry.requestId);
    }
    // Find every present key first, so that a key missing from the maps changes nothing.
    std::vector<std::pair<KeyMap*, KeyMap::iterator>> found;
    const auto find = [&](KeyMap& map, const std::optional<kxString>& key, const char* kind) {
        if (key) found.emplace_back(&map, FindKeyOf(map, *key, entry.requestId, kind));
    };
    find(transactionKeys_, entry.keys.transaction, kxlbtext::kTransactionWord);
    find(transactionKeys_, entry.keys.altTransaction, kxlbtext::kTransactionWord);
    find(recordKeys_, entry.keys.record, kxlbtext::kRecordWord);
    find(recordKeys_, entry.keys.altRecord, kxlbtext::kRecordWord);

    // Built before anything is erased, so a failure here leaves the old keys in place.
    kxIndexKeys keys = BuildKeys(values);
    // Erasing from a multimap leaves its other iterators valid. No position occurs twice, because
    // an alternative key exists only with a different amount.
    for (auto& [map, position] : found) map->erase(position);
    entry.keys = std::move(keys);
    InsertKeys(entry);
}

void kxOpenTransactionIndex::SettleEntry(kxLocalBatchEntry& entry, int32_t kind, int32_t newTranCode,
                                         double gratuity) {
    // Taken before the tran code is overwritten; the counter below needs the old state.
    const bool wasPreAuth = entry.tranCode == kxTranCode::PreAuth;
    if (kind == kxSettleKind::Adjust) entry.gratuity = gratuity;
    // An adjusted sale keeps its code, while an adjusted PreAuth takes the new one and leaves the
    // count. The keys stay as they are; changed amounts need RekeyEntry.
    if (kind == kxSettleKind::Void || wasPreAuth) entry.tranCode = newTranCode;
    if (wasPreAuth && entry.tranCode != kxTranCode::PreAuth && openPreAuths_ > 0) --openPreAuths_;
}

kxIndexRowValues kxOpenTransactionIndex::BuildIndexRow(kxNameValueFields& fields, int32_t requestId) {
    if (requestId < 1) throw kxException(kxlbtext::kInvalidRequestId, requestId);
    const kxString idName = GetColumnNameById(kxColumn::Id);
    const kxString idText(requestId);
    kxSecuredString id;
    kxSecuredString::SetText(id, idText.Text(), idText.Length());
    // Replaces an Id the caller may have put in, and must come before the loop, which reads the Id
    // slot from fields.
    fields[idName] = id;

    kxIndexRowValues row;
    for (size_t slot = 0; slot < kxIndexSlot::Count_; ++slot) {
        const int32_t element = GetElementIdOfColumn(ColumnIds()[slot]);
        // A column with no element (negative id) is read from the Id field.
        row.Set(slot, FieldValue(fields, element < 0 ? idName : GetElementNameById(element)));
    }
    return row;
}

int32_t kxOpenTransactionIndex::FindOriginal(const kxNameValueFields& fields, int32_t tranCode,
                                             kxLocalBatchEntry** original) {
    const int32_t kind = IsVoidTranCode(tranCode)     ? kxSettleKind::Void
                         : IsAdjustTranCode(tranCode) ? kxSettleKind::Adjust
                                                      : kxSettleKind::None;
    if (kind == kxSettleKind::None) return kind;

    // Id, TranCode and GratuityAmount stay null, since BuildKeys does not read them.
    kxIndexRowValues request;
    request.Set(kxIndexSlot::PurchaseAmount, FieldValue(fields, GetElementNameById(kxElement::Purchase)));
    request.Set(kxIndexSlot::Account, FieldValue(fields, GetElementNameById(kxElement::AcctNo)));
    request.Set(kxIndexSlot::AuthCode, FieldValue(fields, GetElementNameById(kxElement::AuthCode)));
    request.Set(kxIndexSlot::InvoiceNo, FieldValue(fields, GetElementNameById(kxElement::InvoiceNo)));
    request.Set(kxIndexSlot::Sequence, FieldValue(fields, GetElementNameById(kxElement::RecordNo)));
    std::unique_ptr<kxVariant> authorized = FieldValue(fields, GetElementNameById(kxElement::Authorize));
    // Set only when Authorize is missing and OriginalAuthorized is there. An alternative key alone
    // is no sign of that, as BuildKeys also makes one when no authorized amount was sent.
    bool fromOriginal = false;
    if (!authorized) {
        authorized = FieldValue(fields, GetElementNameById(kxElement::OriginalAuthorized));
        fromOriginal = authorized != nullptr;
    }
    request.Set(kxIndexSlot::AuthAmount, std::move(authorized));
    const kxIndexKeys keys = BuildKeys(request.View());

    const bool byRecord = IsTranCodeByRecNo(tranCode);
    kxString key;
    if (byRecord) {
        // RecordNo 33, Purchase 20.00 and OriginalAuthorized 15.00 search for "33:15.00". Without
        // a record number the key is empty and matches nothing, as a stored record key has at
        // least its separator.
        key = fromOriginal && keys.altRecord ? *keys.altRecord : keys.record.value_or(kxString());
    } else {
        key = fromOriginal && keys.altTransaction ? *keys.altTransaction : keys.transaction;
    }
    kxLocalBatchEntry* entry =
        FindInIndex(key, byRecord ? recordKeys_ : transactionKeys_, kind == kxSettleKind::Adjust);
    if (!entry) {
        throw kxException(kxlbtext::kNoOriginal,
                          kind == kxSettleKind::Adjust ? kxlbtext::kAdjustWord : kxlbtext::kVoidWord,
                          byRecord ? kxlbtext::kRecordWord : kxlbtext::kTransactionWord, key.Text());
    }
    *original = entry;
    return kind;
}

kxLocalBatchEntry& kxOpenTransactionIndex::GetEntry(int32_t requestId) {
    const auto found = entries_.find(requestId);
    if (found == entries_.end()) throw kxException(kxlbtext::kUnknownRequestId, requestId);
    return *found->second;
}

// The key maps are emptied in both cases and refilled from the keys kept in the remaining entries.
// The counter needs no change then, since just the counted entries remain.
void kxOpenTransactionIndex::Clear(bool keepPreAuths) {
    transactionKeys_.clear();
    recordKeys_.clear();
    if (!keepPreAuths || openPreAuths_ == 0) {
        entries_.clear();
        openPreAuths_ = 0;
        return;
    }
    std::erase_if(entries_, [](const auto& item) { return item.second->tranCode != kxTranCode::PreAuth; });
    for (const auto& [id, entry] : entries_) InsertKeys(*entry);
}

kxLocalBatchEntry* kxOpenTransactionIndex::FindInIndex(const kxString& key, const KeyMap& map, bool adjust) {
    kxLocalBatchEntry* last = nullptr;
    // Equal keys come in the order of insertion, so the earliest entry is tried first; after Clear
    // has refilled the maps that is the order of request ids.
    const auto [first, end] = map.equal_range(key);
    for (auto position = first; position != end; ++position) {
        kxLocalBatchEntry& entry = GetEntry(position->second);
        const bool passedOver =
            adjust ? entry.gratuity.has_value() && *entry.gratuity != 0 : IsVoidTranCode(entry.tranCode);
        if (!passedOver) return &entry;
        last = &entry;
    }
    return last;
}

kxOpenTransactionIndex::KeyMap::iterator kxOpenTransactionIndex::FindKeyOf(KeyMap& map, const kxString& key,
                                                                           int32_t requestId,
                                                                           const char* kind) {
    auto position = map.lower_bound(key);
    // No key is equal or greater. If only a greater one exists, the loop ends at once and the
    // second exception names that neighbour's request id.
    if (position == map.end()) throw kxException(kxlbtext::kKeyNotIndexed, kind, key.Text());
    int32_t examined = position->second;
    for (; position != map.end() && position->first == key; ++position) {
        examined = position->second;
        if (examined == requestId) return position;
    }
    throw kxException(kxlbtext::kKeyOfOtherRequest, examined, kind, key.Text(), requestId);
}

// Call once per set of keys: a multimap accepts the same pair again, and RekeyEntry would take out
// just one of them.
void kxOpenTransactionIndex::InsertKeys(const kxLocalBatchEntry& entry) {
    transactionKeys_.emplace(entry.keys.transaction, entry.requestId);
    if (entry.keys.record) recordKeys_.emplace(*entry.keys.record, entry.requestId);
    if (entry.keys.altTransaction) transactionKeys_.emplace(*entry.keys.altTransaction, entry.requestId);
    if (entry.keys.altRecord) recordKeys_.emplace(*entry.keys.altRecord, entry.requestId);
}
