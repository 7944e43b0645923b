// The request vocabulary of the local batch store and its rule language: card types, tran codes, tran types,
// entry methods, status letters, comparison operators and the tran-code sets. Built once with the local batch
// tables; afterwards any thread reads it without a lock. Lookups never fail: an unknown word or id gives 0,
// -1, false or an empty text.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "foundation/kxString.h"
#include "localbatch/Layer.h"

// Tran-code ids: the store's own numbering, which groups the variants (EMV, FSA, NoNSF) of one transaction.
namespace kxTranCode {
enum Id : int32_t {
    Sale = 1,
    SaleByRecordNo,
    Return,
    ReturnByRecordNo,
    VoidSale,
    VoidSaleByRecordNo,
    VoidReturn,
    VoidReturnByRecordNo,
    Adjust,
    AdjustByRecordNo,
    PreAuth,
    PreAuthCaptureByRecordNo,
    VoiceAuth,
    ZeroAuth,
    GetSignature,
    PadReset,
    AuthOnly,
    PreAuthCapture,
    Balance,
    Voucher,
    VoucherReturn,
    Issue,
    CashOut,
    GetPrePaidStripe,
    Add,
    Subtract,
    VoidIssue,
    VoidAdd,
    VoidSubtract,
    BatchSummary,
    ItemDetail,
    BatchClear,
    BatchClose,
    ChipOverrideSale,
    OfflineDeclinedSale,
    ParamDownload,
    TimeoutReversal,
    GetCorvaneParms,
    KeyChange,
    PreAuthByRecordNo,
    Reload,
    ReverseAdjust,
    ReversePreAuthCapture,
    ReverseReturn,
    ReverseSale,
    ReverseVoiceAuth,
    SafForwardAll,
    ServerVersion,
    TagLookup,
    TagOptOut,
    TagRead,
    TagRegister,
    TagUnregister,
    VoidReload,
    ReverseSaleByRecordNo
};
}  // namespace kxTranCode

// Which variant of its transaction a tran-code name is.
namespace kxTranCodePrefix {
enum Kind : int32_t { Plain = 0, EMV = 1, FSA = 2, NoNSF = 3 };
}  // namespace kxTranCodePrefix

// Card-type flags.
namespace kxCardType {
enum Flag : int32_t {
    Amex = 1,
    Visa = 2,
    MasterCard = 4,
    Discover = 8,
    Other = 16,
    Diners = 32,
    Jcb = 64,
    Debit = 128,
    Foodstamp = 256,
    Cash = 512,
    Ewic = 1024,
    PrePaid = 2048,
    Loyalty = 4096,
    PersonalCheck = 8192,
    CompanyCheck = 16384
};
}  // namespace kxCardType

// Tran-type flags.
namespace kxTranType {
enum Flag : int32_t {
    Credit = 1,
    EMVCredit = 2,
    EMVDebit = 4,
    Debit = 8,
    CanadianDebit = 16,
    EBT = 32,
    CheckAuth = 64,
    PrePaid = 128,
    Loyalty = 256,
    VehicleTag = 512
};
}  // namespace kxTranType

// Status ids of the letters "V", "A", "-", "X" and "D".
namespace kxStatus {
enum Id : int32_t { Voided = 1, Approved = 2, None = 3, Closed = 4, Cleared = 5 };
}  // namespace kxStatus

// Comparison operators "<>", "<=", ">=", "=", ">", "<".
namespace kxOperator {
enum Id : int32_t { NotEqual = 1, LessEqual = 2, GreaterEqual = 3, Equal = 4, Greater = 5, Less = 6 };
}  // namespace kxOperator

// The fixed sets of tran-code ids that the store's checks ask about.
enum class kxTranCodeSet { CreditCard, Batch, Charge, Refund, Void, Adjust, Capture, PreAuth, Count_ };

class kxLookupTables {
public:
    struct CardType {
        kxString code;
        kxString name;
    };
    struct TranCode {
        int32_t id;
        int32_t prefixKind;
    };

    // Builds every table.
    kxLookupTables();
    kxLookupTables(const kxLookupTables&) = delete;
    kxLookupTables& operator=(const kxLookupTables&) = delete;

    // The display name (or the code), lower-cased on request; empty for an unknown flag.
    kxString CardTypeText(int32_t flag, bool name, bool lowerCase) const;
    // The flag of a code: exact first, then ignoring letter case; display names are not matched. 0 unknown.
    int32_t CardTypeFlag(const kxString& code) const;
    // Exact, case-sensitive; null when unknown.
    const TranCode* FindTranCode(const kxString& name) const;
    // The byte-wise smallest plain name of the id; empty when the id has none.
    kxString CanonicalTranCodeName(int32_t id) const;
    int32_t TranTypeFlag(const kxString& name) const;      // 0 unknown
    int32_t TranTypeCardType(int32_t tranTypeFlag) const;  // 0 unknown or none
    bool IsCardTranType(int32_t tranTypeFlag) const;
    kxString EntryMethodName(int32_t id) const;
    kxString StatusLetter(int32_t id) const;
    int32_t StatusId(const kxString& letter) const;  // 0 unknown
    int32_t OperatorId(const kxString& text) const;  // -1 unknown
    kxString OperatorText(int32_t id) const;
    // Membership of the by-record-number table; *flag (when given) gets the entry's flag.
    bool IsByRecordNo(int32_t id, bool* flag) const;
    bool InSet(kxTranCodeSet set, int32_t id) const;

private:
    std::map<int32_t, CardType> cardTypes_;
    std::map<kxString, int32_t> cardTypeByCode_;
    std::map<kxString, TranCode> tranCodes_;
    std::map<int32_t, kxString> tranCodeNames_;
    std::map<int32_t, int32_t> tranTypeCardTypes_;
    std::map<kxString, int32_t> tranTypes_;
    std::set<int32_t> cardTranTypes_;
    std::map<int32_t, bool> byRecordNo_;
    std::map<int32_t, kxString> statusLetters_;
    std::map<kxString, int32_t> statusIds_;
    std::map<int32_t, kxString> entryMethods_;
    std::set<int32_t> sets_[static_cast<int>(kxTranCodeSet::Count_)];
    std::map<int32_t, kxString> operatorTexts_;
    std::map<kxString, int32_t> operatorIds_;
};

// Free lookups over the program-wide tables (see kxLocalBatchTables).
kxString GetCardTypeText(int32_t flag, bool name, bool lowerCase);
int32_t GetCardTypeFlag(const kxString& code);
int32_t GetTranCodeId(const kxString& name);
int32_t GetTranCodeId(const char* name);
// True when the name is known and is an EMV variant.
bool IsEMVTranCode(const kxString& name);
// The canonical name of id with the prefix of kind 1 ("EMV") or 2 ("FSA") in front (none for kind 3); for any
// kind but 0, empty unless the result is itself a tran-code name.
kxString GetTranCodeName(int32_t id, int32_t prefixKind);
int32_t GetTranTypeFlag(const kxString& name);
int32_t GetTranTypeCardType(int32_t tranTypeFlag);
bool IsCardTranType(int32_t tranTypeFlag);
bool IsCardTranType(const kxString& tranTypeName);
kxString GetEntryMethodName(int32_t id);
kxString GetStatusLetter(int32_t id);
int32_t GetStatusId(const kxString& letter);
int32_t GetOperatorId(const kxString& text);
kxString GetOperatorText(int32_t id);
bool IsTranCodeByRecNo(int32_t id, bool* flag = nullptr);
// The set tests; id 0, and so a name the tran-code table does not hold, is never a member.
bool IsCreditCardTranCode(int32_t id);
bool IsCreditCardTranCode(const kxString& name);
bool IsBatchTranCode(const kxString& name);
bool IsChargeTranCode(int32_t id);
bool IsRefundTranCode(int32_t id);
bool IsVoidTranCode(int32_t id);
bool IsAdjustTranCode(int32_t id);
bool IsCaptureTranCode(int32_t id);
bool IsPreAuthTranCode(int32_t id);
