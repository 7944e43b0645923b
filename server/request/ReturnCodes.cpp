/*
 * Turns a return code and an optional error text into the code and text that an error reply shows.
 * ErrorReplyText finds the code's row in a constant table by binary search, then completes the
 * row's text: first with the error text as the row's Detail asks, then with a common prefix for
 * codes in the field range. A code without a row gets a fallback text and a substitute code
 * instead. The search depends on the order of the table, which is checked at compile time, so a
 * misplaced row stops the build.
 */
#include "server/request/ReturnCodes.h"

#include <algorithm>
#include <iterator>

namespace {

// How a code's text is completed with the host response's error text: not at all, joined to it, or after a
// blank when there is one.
enum class Detail { None, Append, Sentence };

struct CodeText {
    int32_t code;
    // Rows for 100201 to 100257 leave out the "Invalid Field - " prefix, because ErrorReplyText
    // adds it from the code's range.
    const char* text;
    // With None, an error text passed by the caller is dropped from the reply.
    Detail detail;
};

// Sorted by code: every reply text of a return code, in one place.
constexpr CodeText kCodeTexts[] = {
    {kRcGeneralFailure, "General Failure.", Detail::None},
    {kRcInvalidCommandFormat, "Invalid Command Format.", Detail::None},
    {kRcInsufficientFields, "Insufficient Fields ", Detail::None},
    {kRcApiNotInitialized, "WORLDPAY API Not Initialized.", Detail::None},
    {kRcResponseTimeout, "Timeout on Response", Detail::None},
    {kRcUserAbort, "User Abort.", Detail::None},
    {kRcEmptyCommand, "Empty command string.", Detail::None},
    {kRcDatabaseError, "Database Error.", Detail::None},
    {kRcScratchWriteError, "Scratch Write Database Error:", Detail::Append},
    {kRcResponseTooShort, "WorldPay Response Length Error(too short).", Detail::None},
    {kRcResponseUnparsable, "Unable to parse response from WORLDPAY(Tran Type not distinguishable).",
     Detail::None},
    {kRcHostError, "", Detail::Append},
    {kRcWeakEncryption, "Weak Encryption Request NOT supported.", Detail::None},
    {kRcClearText, "Clear Text Request NOT supported.", Detail::None},
    {kRcOldClient, "Old Client NOT Supported", Detail::None},
    {kRcUnrecognizedFormat, "Unrecognized Request Format.", Detail::None},
    {kRcDecryptFailed, "Error occured while decrypting request.", Detail::None},
    {kRcDebitNotModifiable, "DEBIT Transacations Cannot be modified.", Detail::None},
    {kRcAlreadyVoided, "Record Already Voided.", Detail::None},
    {kRcRecordNotFound, "Record NOT FOUND.", Detail::Sentence},
    {kRcSettlementInProgress, "Batch Settlement in Progress.", Detail::None},
    {kRcNoRecords, "NO records found!", Detail::None},
    {kRcInvalidCheckDigit, "Invalid Check Digit. Check Acct Number.", Detail::None},
    {kRcMerchantIdMissing, "Merchant ID Missing.", Detail::None},
    {kRcTStreamMissing, "TStream Type Missing.", Detail::None},
    {kRcEncryptFailed, "Internal Server Error! Could Not Encrypt Response CALL PROVIDER.", Detail::None},
    {kRcRestaurantOnly, "Merchant Category MUST BE restaurant to process this request.", Detail::None},
    {kRcInvoiceMissing, "Invoice Number Missing.", Detail::None},
    {kRcReferenceMissing, "Reference Number Missing.", Detail::None},
    {kRcAuthThreadFailed, "Internal Server Error - Auth Thread Failed to Start Retry Trans/Restart Corvane!",
     Detail::None},
    {kRcNoGratuityOnReturn, "No Gratuity can be entered on a RETURN Transaction.", Detail::None},
    {kRcEbtNotModifiable, "EBT Transacations Cannot be modified.", Detail::None},
    {kRcShuttingDown, "Corvane is Being Requested to ShutDown Restart Corvane!", Detail::None},
    {kRcMajorCardsOnly, "Only Major Credit Cards Accepted.", Detail::None},
    {kRcBatchFull, "Batch Full - MUST Settle.", Detail::None},
    {kRcFieldTranType, "Transaction Type", Detail::None},
    {kRcFieldOperatorId, "Operator Id", Detail::None},
    {kRcFieldMemo, "Memo", Detail::None},
    {kRcFieldAcctNo, "Account Number", Detail::None},
    {kRcFieldExpDate, "Expiration Date", Detail::None},
    {kRcFieldAuthCode, "Auth Code", Detail::None},
    {kRcFieldRefNo, "Reference Number", Detail::None},
    {kRcFieldAuthorize, "Auth Amount", Detail::None},
    {kRcFieldCashBack, "Cash Back Amount", Detail::None},
    {kRcFieldGratuity, "Gratuity Amount", Detail::None},
    {kRcFieldPurchase, "Purchase Amount", Detail::None},
    {kRcFieldTrack2, "Mag Stripe", Detail::None},
    {kRcFieldPINBlock, "Pin Block", Detail::None},
    {kRcFieldDervdKey, "DervdKey", Detail::None},
    {kRcFieldStateCode, "State Code", Detail::None},
    {kRcFieldDateOfBirth, "Date of Birth", Detail::None},
    {kRcFieldCheckType, "CheckType", Detail::None},
    {kRcFieldRoutingNo, "Routing #", Detail::None},
    {kRcFieldTranCode, "Invalid TranCode.", Detail::None},
    {kRcFieldMerchantId, "Merchant ID.", Detail::None},
    {kRcFieldTStream, "TStream Type.", Detail::None},
    {kRcFieldBatchNo, "Batch Number", Detail::None},
    {kRcFieldBatchItemCount, "Batch Item Count.", Detail::None},
    {kRcFieldMICRInputType, "MICR Input Type", Detail::None},
    {kRcFieldDriversLicense, "Driver's License", Detail::None},
    {kRcFieldSequenceNo, "Sequence Number", Detail::None},
    {kRcFieldCardType, "Card Type", Detail::None},
    {kRcFieldVoucherNo, "Voucher No", Detail::None},
    {kRcFieldTax, "Tax Amount", Detail::None},
    {kRcFieldRecordNo, "Record Number", Detail::None},
    {kRcFieldOriginalAuthorized, "Original Authorized Amount", Detail::None},
    {kRcFieldFSAPrescription, "Prescription Amount", Detail::None},
    {kRcFieldFSAVision, "Vision Amount", Detail::None},
    {kRcFieldFSADental, "Dental Amount", Detail::None},
    {kRcFieldFSAClinical, "Clinical/Other Amount", Detail::None},
    {kRcFieldEncryptedFormat, "Encrypted Format", Detail::None},
    {kRcFieldAccountSource, "Account Source", Detail::None},
    {kRcFieldEncryptedBlock, "Encrypted Block", Detail::None},
    {kRcFieldEncryptedKey, "Encrypted Key", Detail::None},
    {kRcFieldLaneId, "Lane ID", Detail::None},
};

constexpr char kUndefinedText[] = "Error to be defined.";
constexpr char kFieldPrefix[] = "Invalid Field - ";
// These bounds decide which codes get the prefix. They match the first and last field rows, so a
// field code added above 100257 needs the upper bound raised too, or its text appears without the
// prefix.
constexpr int32_t kFirstFieldCode = 100201;
constexpr int32_t kLastFieldCode = 100257;

// Compares each row with the one before it. Using >= rejects equal codes as well, so a code has at
// most one row: kRcFieldInvoiceNo shares the value 100229 with kRcFieldVoucherNo, and a second row
// for it would not compile.
constexpr bool IsSorted() {
    for (size_t i = 1; i < std::size(kCodeTexts); ++i)
        if (kCodeTexts[i - 1].code >= kCodeTexts[i].code) return false;
    return true;
}
// On an unsorted table the binary search could miss a row that exists, and its code would be
// reported as 8888.
static_assert(IsSorted(), "the code table must stay sorted by code");

// Returns the code's row, or null when there is none. The pointer leads into the constant table,
// so it stays valid and the caller must not free it.
const CodeText* Find(int32_t code) {
    auto it = std::lower_bound(std::begin(kCodeTexts), std::end(kCodeTexts), code,
                               [](const CodeText& entry, int32_t wanted) { return entry.code < wanted; });
    // The search stops at the first row whose code is not below the wanted one, so equality still
    // has to be tested: 100227 stops at the row of 100228 and gives null. The end test must come
    // first, since 100258 stops past the last row, where there is nothing to read.
    return it != std::end(kCodeTexts) && it->code == code ? it : nullptr;
}

}  // namespace

// Both paths write *shownCode without testing the pointer, so it must not be null; its earlier
// value is not read.
std::string ErrorReplyText(int32_t code, const std::string& errorDetail, int32_t* shownCode) {
    const CodeText* entry = Find(code);
    // 8888 has no row either, so passing it in gives the same result as an unknown code.
    if (!entry) {
        *shownCode = kRcUndefined;
        return kUndefinedText;
    }
    *shownCode = code;
    std::string text = entry->text;
    // Joined without a blank: 1501 with "locked" reads "Scratch Write Database Error:locked".
    if (entry->detail == Detail::Append) text += errorDetail;
    // The empty test keeps a lone 4014 text from ending in a blank.
    if (entry->detail == Detail::Sentence && !errorDetail.empty()) text += " " + errorDetail;
    // Only codes with a row get this far, so gaps in the range such as 100240 never receive the
    // prefix.
    if (code >= kFirstFieldCode && code <= kLastFieldCode) text = kFieldPrefix + text;
    return text;
}
