// The XML vocabulary of the local batch store's requests and replies: element names by id and back, the value
// tables of ResponseOrigin, CmdStatus and CaptureStatus, the batch-column to element map and the response
// template. Built once with the local batch tables; afterwards any thread reads it without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/kxString.h"

class kxRuleConstants;

// Element ids of the TStream/RStream vocabulary.
enum kxElementId : int32_t {
    kElemTStream = 1, kElemRStream, kElemTransaction, kElemCmdResponse, kElemResponseOrigin,
    kElemKTXXReturnCode, kElemCmdStatus, kElemTextResponse, kElemUserTraceData, kElemTranResponse,
    kElemMerchantID, kElemTerminalID, kElemAccount, kElemAcctNo, kElemExpDate,
    kElemCardType, kElemTranCode, kElemAuthCode, kElemCaptureStatus, kElemRefNo,
    kElemTranType, kElemInvoiceNo, kElemAmount, kElemPurchase, kElemAuthorize,
    kElemGratuity, kElemCashBack, kElemAcqRefData, kElemProcessData, kElemRecordNo,
    kElemTrack2, kElemOfflineTransactionPurchaseLimit, kElemMaxTransactions, kElemForceOffline, kElemOffline,
    kElemEMVResult, kElemEMVData, kElemOperatorID, kElemAVSResult, kElemCVVResult,
    kElemEncryptedBlock, kElemBalance, kElemOriginalAuthorized, kElemVoucherNo, kElemMemo,
    kElemSequenceNo, kElemProcessorNo,
};

// CmdStatus values.
enum kxCmdStatusId : int32_t { kCmdApproved = 1, kCmdDeclined = 2, kCmdSuccess = 3, kCmdError = 4 };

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

    kxString ElementName(int32_t id) const;              // empty when unknown
    int32_t ElementId(const kxString& name) const;       // -1 when unknown; exact
    int32_t ElementOfColumn(int32_t columnId) const;     // -1 when the column has no element
    kxString CmdStatusText(int32_t id) const;
    int32_t CmdStatusId(const kxString& text) const;     // -1 when unknown; exact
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
