// The XML vocabulary of the local batch store's requests and replies: element names by id and back, the value
// tables of ResponseOrigin, CmdStatus and CaptureStatus, the batch-column to element map and the response
// template. Built once with the local batch tables; afterwards any thread reads it without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/kxString.h"
#include "localbatch/Layer.h"

class kxRuleConstants;

// Element ids of the TStream/RStream vocabulary.
namespace kxElement {
enum Id : int32_t {
    TStream = 1,
    RStream,
    Transaction,
    CmdResponse,
    ResponseOrigin,
    KTXXReturnCode,
    CmdStatus,
    TextResponse,
    UserTraceData,
    TranResponse,
    MerchantID,
    TerminalID,
    Account,
    AcctNo,
    ExpDate,
    CardType,
    TranCode,
    AuthCode,
    CaptureStatus,
    RefNo,
    TranType,
    InvoiceNo,
    Amount,
    Purchase,
    Authorize,
    Gratuity,
    CashBack,
    AcqRefData,
    ProcessData,
    RecordNo,
    Track2,
    OfflineTransactionPurchaseLimit,
    MaxTransactions,
    ForceOffline,
    Offline,
    EMVResult,
    EMVData,
    OperatorID,
    AVSResult,
    CVVResult,
    EncryptedBlock,
    Balance,
    OriginalAuthorized,
    VoucherNo,
    Memo,
    SequenceNo,
    ProcessorNo
};
}  // namespace kxElement

// CmdStatus values.
namespace kxCmdStatus {
enum Id : int32_t { Approved = 1, Declined = 2, Success = 3, Error = 4 };
}  // namespace kxCmdStatus

// One node of the response template: an element, the rule statement that decides or computes it (empty for
// none) and its children in document order.
struct kxTemplateNode {
    int32_t elementId;
    kxString statement;
    std::vector<kxTemplateNode> children;
};

class kxElementNames {
public:
    // Builds every table; the template takes its statements from rules.
    explicit kxElementNames(const kxRuleConstants& rules);
    kxElementNames(const kxElementNames&) = delete;
    kxElementNames& operator=(const kxElementNames&) = delete;

    kxString ElementName(int32_t id) const;           // empty when unknown
    int32_t ElementId(const kxString& name) const;    // -1 when unknown; exact
    int32_t ElementOfColumn(int32_t columnId) const;  // -1 when the column has no element
    kxString CmdStatusText(int32_t id) const;
    int32_t CmdStatusId(const kxString& text) const;  // -1 when unknown; exact
    kxString CaptureStatusText(int32_t id) const;
    kxString ResponseOriginText(int32_t id) const;
    // The template's roots (one: RStream).
    const std::vector<kxTemplateNode>& ResponseTemplate() const { return template_; }

private:
    std::map<kxString, int32_t> ids_;
    std::vector<kxTemplateNode> template_;
    std::map<int32_t, kxString> responseOrigins_;
    std::map<int32_t, kxString> cmdStatusTexts_;
    std::map<kxString, int32_t> cmdStatusIds_;
    std::map<int32_t, kxString> captureStatuses_;
    std::map<int32_t, int32_t> columnElements_;
    std::map<int32_t, kxString> names_;
};

// Free lookups over the program-wide tables (see kxLocalBatchTables).
kxString GetElementNameById(int32_t id);
int32_t GetElementIdByName(const kxString& name);
int32_t GetElementIdOfColumn(int32_t columnId);
kxString GetCmdStatusText(int32_t id);
int32_t GetCmdStatusId(const kxString& text);
kxString GetCaptureStatusText(int32_t id);
kxString GetResponseOriginText(int32_t id);
const std::vector<kxTemplateNode>& GetResponseTemplate();
