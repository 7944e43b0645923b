// The request vocabulary of the local batch store and its rule language: card types, tran codes, tran types,
// entry methods, status letters, comparison operators and the tran-code sets. Built once with the local batch
// tables; afterwards any thread reads it without a lock. Lookups never fail: an unknown word or id gives 0,
// -1, false or an empty text.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "foundation/kxString.h"

// Tran-code ids: the store's own numbering, which groups the variants (EMV, FSA, NoNSF) of one transaction.
enum kxTranCodeId : int32_t {
    kTranSale = 1, kTranSaleByRecordNo, kTranReturn, kTranReturnByRecordNo, kTranVoidSale,
    kTranVoidSaleByRecordNo, kTranVoidReturn, kTranVoidReturnByRecordNo, kTranAdjust, kTranAdjustByRecordNo,
    kTranPreAuth, kTranPreAuthCaptureByRecordNo, kTranVoiceAuth, kTranZeroAuth, kTranGetSignature,
    kTranPadReset, kTranAuthOnly, kTranPreAuthCapture, kTranBalance, kTranVoucher,
    kTranVoucherReturn, kTranIssue, kTranCashOut, kTranGetPrePaidStripe, kTranAdd,
    kTranSubtract, kTranVoidIssue, kTranVoidAdd, kTranVoidSubtract, kTranBatchSummary,
    kTranItemDetail, kTranBatchClear, kTranBatchClose, kTranChipOverrideSale, kTranOfflineDeclinedSale,
    kTranParamDownload, kTranTimeoutReversal, kTranGetCorvaneParms, kTranKeyChange, kTranPreAuthByRecordNo,
    kTranReload, kTranReverseAdjust, kTranReversePreAuthCapture, kTranReverseReturn, kTranReverseSale,
    kTranReverseVoiceAuth, kTranSafForwardAll, kTranServerVersion, kTranTagLookup, kTranTagOptOut,
    kTranTagRead, kTranTagRegister, kTranTagUnregister, kTranVoidReload, kTranReverseSaleByRecordNo,
};

// Which variant of its transaction a tran-code name is.
enum kxTranCodePrefix : int32_t { kPrefixPlain = 0, kPrefixEMV = 1, kPrefixFSA = 2, kPrefixNoNSF = 3 };

// Card-type flags.
enum kxCardTypeFlag : int32_t {
    kCardAmex = 1, kCardVisa = 2, kCardMasterCard = 4, kCardDiscover = 8, kCardOther = 16, kCardDiners = 32,
    kCardJcb = 64, kCardDebit = 128, kCardFoodstamp = 256, kCardCash = 512, kCardEwic = 1024,
    kCardPrePaid = 2048, kCardLoyalty = 4096, kCardPersonalCheck = 8192, kCardCompanyCheck = 16384,
};

// Tran-type flags.
enum kxTranTypeFlag : int32_t {
    kTranTypeCredit = 1, kTranTypeEMVCredit = 2, kTranTypeEMVDebit = 4, kTranTypeDebit = 8,
    kTranTypeCanadianDebit = 16, kTranTypeEBT = 32, kTranTypeCheckAuth = 64, kTranTypePrePaid = 128,
    kTranTypeLoyalty = 256, kTranTypeVehicleTag = 512,
};

// Status ids of the letters "V", "A", "-", "X" and "D".
enum kxStatusId : int32_t { kStatusVoided = 1, kStatusApproved = 2, kStatusNone = 3, kStatusClosed = 4,
                            kStatusCleared = 5 };

// Comparison operators "<>", "<=", ">=", "=", ">", "<".
enum kxOperatorId : int32_t { kOpNotEqual = 1, kOpLessEqual = 2, kOpGreaterEqual = 3, kOpEqual = 4,
                              kOpGreater = 5, kOpLess = 6 };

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
    int32_t TranTypeFlag(const kxString& name) const;       // 0 unknown
    int32_t TranTypeCardType(int32_t tranTypeFlag) const;   // 0 unknown or none
    bool IsCardTranType(int32_t tranTypeFlag) const;
    kxString EntryMethodName(int32_t id) const;
    kxString StatusLetter(int32_t id) const;
    int32_t StatusId(const kxString& letter) const;         // 0 unknown
    int32_t OperatorId(const kxString& text) const;         // -1 unknown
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
