/*
 * Holds the fixed vocabulary of the request and reply documents: element names, status and origin
 * texts, the element for each batch-table column, and the template tree of the reply. The
 * constructor fills the maps from the arrays below, numbering each text by its position from 1,
 * and builds the tree with statements taken from the rule constants. The lookup methods then only
 * read, answering an unknown key with an empty text or -1. The free functions at the end forward
 * to the program-wide instance.
 */
#include "localbatch/kxElementNames.h"

#include <iterator>

#include "localbatch/kxLocalBatchTables.h"
#include "localbatch/kxRuleConstants.h"
#include "localbatch/kxSchemaCatalogue.h"

namespace {

// In id order, from 1.
constexpr const char* kElementNames[] = {
    "TStream",
    "RStream",
    "Transaction",
    "CmdResponse",
    "ResponseOrigin",
    "KTXXReturnCode",
    "CmdStatus",
    "TextResponse",
    "UserTraceData",
    "TranResponse",
    "MerchantID",
    "TerminalID",
    "Account",
    "AcctNo",
    "ExpDate",
    "CardType",
    "TranCode",
    "AuthCode",
    "CaptureStatus",
    "RefNo",
    "TranType",
    "InvoiceNo",
    "Amount",
    "Purchase",
    "Authorize",
    "Gratuity",
    "CashBack",
    "AcqRefData",
    "ProcessData",
    "RecordNo",
    "Track2",
    "OfflineTransactionPurchaseLimit",
    "MaxTransactions",
    "ForceOffline",
    "Offline",
    "EMVResult",
    "EMVData",
    "OperatorID",
    "AVSResult",
    "CVVResult",
    "EncryptedBlock",
    "Balance",
    "OriginalAuthorized",
    "VoucherNo",
    "Memo",
    "SequenceNo",
    "ProcessorNo",
};
// Catches a name added or removed without its id, since the last id must equal the number of
// names. It does not notice two names in the wrong order, so a new name has to go at the position
// its id gives.
static_assert(std::size(kElementNames) == kxElement::ProcessorNo);

// The ids of these three lists are positions too: "CLIENT" is 1 and "StoreAndForward" is 5.
// Inserting a text in the middle renumbers all those after it.
constexpr const char* kResponseOrigins[] = {"CLIENT", "Server", "Bridge", "Processor", "StoreAndForward"};
constexpr const char* kCmdStatuses[] = {"Approved", "Declined", "Success", "Error"};
constexpr const char* kCaptureStatuses[] = {"Captured", "NotCaptured"};

// Batch-table column to element.
constexpr std::pair<int32_t, int32_t> kColumnElements[] = {
    {kxColumn::CardType, kxElement::CardType},       {kxColumn::TranCode, kxElement::TranCode},
    {kxColumn::Account, kxElement::AcctNo},          {kxColumn::Expiration, kxElement::ExpDate},
    {kxColumn::PurchaseAmount, kxElement::Purchase}, {kxColumn::GratuityAmount, kxElement::Gratuity},
    {kxColumn::CashBackAmount, kxElement::CashBack}, {kxColumn::AuthAmount, kxElement::Authorize},
    {kxColumn::AuthCode, kxElement::AuthCode},       {kxColumn::Reference, kxElement::RefNo},
    {kxColumn::OperatorId, kxElement::OperatorID},   {kxColumn::InvoiceNo, kxElement::InvoiceNo},
    {kxColumn::Sequence, kxElement::RecordNo},
};

template <size_t N>
void FillById(std::map<int32_t, kxString>& map, const char* const (&texts)[N]) {
    // The index is shifted by one, so id 0 is never assigned and finds nothing in a lookup.
    for (size_t i = 0; i < N; ++i) map.emplace(static_cast<int32_t>(i + 1), kxString(texts[i]));
}

// A node without children. Without a statement argument it carries an empty one.
kxTemplateNode Leaf(int32_t id, const kxString& statement = kxString()) {
    return {id, statement, {}};
}

// Returns a copy, so callers hold no reference into the map. The caller chooses the value that
// stands for a missing key.
template <typename Map>
typename Map::mapped_type Find(const Map& map, const typename Map::key_type& key,
                               typename Map::mapped_type missing) {
    const auto it = map.find(key);
    return it == map.end() ? missing : it->second;
}

const kxElementNames& Elements() {
    return LocalBatchTables().Elements();
}

}  // namespace

kxElementNames::kxElementNames(const kxRuleConstants& rules) {
    FillById(names_, kElementNames);
    // The reverse map is read from names_, which must be filled first. Names have to be unique:
    // emplace keeps the first id of a repeated name, and the later id could no longer be found by
    // name.
    for (const auto& [id, name] : names_) ids_.emplace(name, id);

    FillById(responseOrigins_, kResponseOrigins);
    FillById(cmdStatusTexts_, kCmdStatuses);
    // Lets a status be looked up in both directions: 3 gives "Success" and "Success" gives 3.
    for (const auto& [id, text] : cmdStatusTexts_) cmdStatusIds_.emplace(text, id);
    FillById(captureStatuses_, kCaptureStatuses);

    // The reply document: CmdResponse always, TranResponse unless the command failed.
    kxTemplateNode cmdResponse{
        kxElement::CmdResponse,
        kxString(),
        {Leaf(kxElement::ResponseOrigin), Leaf(kxElement::KTXXReturnCode), Leaf(kxElement::CmdStatus),
         Leaf(kxElement::TextResponse), Leaf(kxElement::UserTraceData), Leaf(kxElement::Offline)}};
    // Built on its own because it is a nested group: it becomes one child of TranResponse below,
    // and only its Authorize leaf carries a statement.
    kxTemplateNode amount{kxElement::Amount,
                          kxString(),
                          {Leaf(kxElement::Purchase), Leaf(kxElement::Gratuity), Leaf(kxElement::CashBack),
                           Leaf(kxElement::Authorize, rules.Statement(kxBuiltInStatement::AuthorizeSum))}};
    // The statement on this node applies to the group as a whole, while those on AcctNo, ExpDate
    // and CardType belong to the single leaves.
    kxTemplateNode tranResponse{
        kxElement::TranResponse,
        rules.Statement(kxBuiltInStatement::TranResponseUnlessError),
        {Leaf(kxElement::MerchantID), Leaf(kxElement::OperatorID), Leaf(kxElement::TerminalID),
         Leaf(kxElement::AcctNo, rules.Statement(kxBuiltInStatement::AcctNoMasked)),
         Leaf(kxElement::ExpDate, rules.Statement(kxBuiltInStatement::ExpDateMasked)),
         Leaf(kxElement::CardType, rules.Statement(kxBuiltInStatement::CardTypeName)),
         Leaf(kxElement::TranCode), Leaf(kxElement::AuthCode), Leaf(kxElement::CaptureStatus),
         Leaf(kxElement::RefNo), Leaf(kxElement::InvoiceNo), std::move(amount), Leaf(kxElement::AcqRefData),
         Leaf(kxElement::ProcessData), Leaf(kxElement::RecordNo), Leaf(kxElement::EMVResult)}};
    // One RStream root holds both groups, CmdResponse first. The two local nodes are moved from
    // here and must not be used afterwards.
    template_.push_back({kxElement::RStream, kxString(), {std::move(cmdResponse), std::move(tranResponse)}});

    // Some columns lead to an element of another name: Account to AcctNo, Sequence to RecordNo,
    // AuthAmount to Authorize.
    for (const auto& [column, element] : kColumnElements) columnElements_.emplace(column, element);
}

kxString kxElementNames::ElementName(int32_t id) const {
    return Find(names_, id, kxString());
}
int32_t kxElementNames::ElementId(const kxString& name) const {
    return Find(ids_, name, -1);
}
// The -1 for an unmapped column can be passed straight to ElementName, which answers it with an
// empty text because ids start at 1.
int32_t kxElementNames::ElementOfColumn(int32_t columnId) const {
    return Find(columnElements_, columnId, -1);
}
kxString kxElementNames::CmdStatusText(int32_t id) const {
    return Find(cmdStatusTexts_, id, kxString());
}
// The text must equal a stored one under kxString's ordering. Anything else gives -1, which is no
// valid status id.
int32_t kxElementNames::CmdStatusId(const kxString& text) const {
    return Find(cmdStatusIds_, text, -1);
}
kxString kxElementNames::CaptureStatusText(int32_t id) const {
    return Find(captureStatuses_, id, kxString());
}
kxString kxElementNames::ResponseOriginText(int32_t id) const {
    return Find(responseOrigins_, id, kxString());
}

kxString GetElementNameById(int32_t id) {
    return Elements().ElementName(id);
}
int32_t GetElementIdByName(const kxString& name) {
    return Elements().ElementId(name);
}
int32_t GetElementIdOfColumn(int32_t columnId) {
    return Elements().ElementOfColumn(columnId);
}
kxString GetCmdStatusText(int32_t id) {
    return Elements().CmdStatusText(id);
}
int32_t GetCmdStatusId(const kxString& text) {
    return Elements().CmdStatusId(text);
}
kxString GetCaptureStatusText(int32_t id) {
    return Elements().CaptureStatusText(id);
}
kxString GetResponseOriginText(int32_t id) {
    return Elements().ResponseOriginText(id);
}
// Gives out the shared tree by reference, unlike the text getters above, which return copies.
const std::vector<kxTemplateNode>& GetResponseTemplate() {
    return Elements().ResponseTemplate();
}
