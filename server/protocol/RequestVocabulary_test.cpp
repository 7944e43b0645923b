/*
 * Pins the spelling of the request vocabulary by comparing constants from the header with texts
 * written out a second time here. A table pairs each listed constant with its expected text, one
 * test walks the table, and another shows that letter case counts in a comparison. Changing a
 * listed word in the header alone therefore fails the test, which makes a change of the wire or
 * storage format a deliberate edit in two places. A new constant is checked only once it has a row
 * of its own.
 */
#include "server/protocol/RequestVocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table. The members are plain pointers to string literals and constant arrays,
// which live for the whole program, so a row owns nothing and copies no text.
struct Word {
    // Printed when the row fails; it is the constant's identifier without the leading k, since the
    // text alone would not tell which constant is meant: "LG" and "12" each occur in two rows.
    const char* name;
    const char* constant;
    // Written as a literal and never taken from the header, because a value derived from the
    // constant would change along with it and the check could not fail.
    const char* expected;
};

// The words a POS client and the parameter store depend on, byte for byte.
const Word kWords[] = {
    {"ParmTypeDigits", kParmTypeDigits, "NS1"},
    {"ParmTypeYesNo", kParmTypeYesNo, "YN1"},
    {"ParmTypeAlphaNum", kParmTypeAlphaNum, "AN1"},
    {"ParmTypePrintable", kParmTypePrintable, "AN2"},
    {"BrandAmex", kBrandAmex, "AMEX"},
    {"BrandVisa", kBrandVisa, "VISA"},
    {"BrandMasterCard", kBrandMasterCard, "M/C"},
    {"BrandDinersClub", kBrandDinersClub, "DCLB"},
    {"BrandDiscover", kBrandDiscover, "DCVR"},
    {"BrandJcb", kBrandJcb, "JCB"},
    {"BrandOther", kBrandOther, "OTHER"},
    {"TenderDebit", kTenderDebit, "Debit"},
    {"TenderFoodstamp", kTenderFoodstamp, "Foodstamp"},
    {"TenderCash", kTenderCash, "Cash"},
    {"TcmpPrefixCategory1", kTcmpPrefixCategory1, "LF"},
    {"TcmpPrefixCategory3", kTcmpPrefixCategory3, "LG"},
    {"TcmpPrefixCategory4", kTcmpPrefixCategory4, "LE"},
    {"TcmpPrefixDefault", kTcmpPrefixDefault, "LG"},
    {"TcmpHead07A", kTcmpHead07A, "07A"},
    {"TcmpEntryKeyed", kTcmpEntryKeyed, "0"},
    {"TcmpEntrySwiped", kTcmpEntrySwiped, "2"},
    {"TcmpEntryContactless", kTcmpEntryContactless, "3"},
    {"TcmpTranReverseReturn", kTcmpTranReverseReturn, "06"},
    {"TcmpTranDebitSaleCashBack", kTcmpTranDebitSaleCashBack, "12"},
    {"TcmpCardDiscover601104", kTcmpCardDiscover601104, "12"},
    {"ReasonPreviousReversalFailed", kReasonPreviousReversalFailed, "PreviousReversalFailed"},
    {"NoSequenceNumber", kNoSequenceNumber, "00000"},
    {"StreamTransaction", kStreamTransaction, "Transaction"},
    {"StreamAdmin", kStreamAdmin, "Admin"},
    {"TagTStream", kTagTStream, "TStream"},
    {"TagTranCode", kTagTranCode, "TranCode"},
    {"TagTranType", kTagTranType, "TranType"},
    {"TagTrack2", kTagTrack2, "Track2"},
    {"TagAcctNo", kTagAcctNo, "AcctNo"},
    {"TagExpDate", kTagExpDate, "ExpDate"},
    {"TagPurchase", kTagPurchase, "Purchase"},
    {"TagCashBack", kTagCashBack, "CashBack"},
    {"TagAuthorize", kTagAuthorize, "Authorize"},
    {"TagOriginalAuthorized", kTagOriginalAuthorized, "OriginalAuthorized"},
    {"TagGratuity", kTagGratuity, "Gratuity"},
    {"TagFSAPrescription", kTagFSAPrescription, "FSAPrescription"},
    {"TagFSAVision", kTagFSAVision, "FSAVision"},
    {"TagFSADental", kTagFSADental, "FSADental"},
    {"TagFSAClinical", kTagFSAClinical, "FSAClinical"},
    {"TagRecordNo", kTagRecordNo, "RecordNo"},
    {"TagAccountSource", kTagAccountSource, "AccountSource"},
    {"TagPINBlock", kTagPINBlock, "PINBlock"},
    {"TagDervdKey", kTagDervdKey, "DervdKey"},
    {"TagAuthCode", kTagAuthCode, "AuthCode"},
    {"TagRefNo", kTagRefNo, "RefNo"},
    {"TagInvoiceNo", kTagInvoiceNo, "InvoiceNo"},
    {"TagAddress", kTagAddress, "Address"},
    {"TagZip", kTagZip, "Zip"},
    {"TagMerchantID", kTagMerchantID, "MerchantID"},
    {"TagTerminalID", kTagTerminalID, "TerminalID"},
    {"TagOperatorID", kTagOperatorID, "OperatorID"},
    {"TagLaneID", kTagLaneID, "LaneID"},
    {"TagMemo", kTagMemo, "Memo"},
    {"TagAcqRefData", kTagAcqRefData, "AcqRefData"},
    {"TagCVVData", kTagCVVData, "CVVData"},
    {"TagCVVResult", kTagCVVResult, "CVVResult"},
    {"TagAVSResult", kTagAVSResult, "AVSResult"},
    {"TagBatchNo", kTagBatchNo, "BatchNo"},
    {"TagPartialAuth", kTagPartialAuth, "PartialAuth"},
    {"TagClientID", kTagClientID, "ClientID"},
    {"TagEncryptedFormat", kTagEncryptedFormat, "EncryptedFormat"},
    {"TagEncryptedBlock", kTagEncryptedBlock, "EncryptedBlock"},
    {"TagEncryptedKey", kTagEncryptedKey, "EncryptedKey"},
    {"FormatUniMagIIKtx", kFormatUniMagIIKtx, "UniMagIIKtx"},
    {"FormatUniMagSecureMagKtx", kFormatUniMagSecureMagKtx, "UniMagSecureMagKtx"},
    {"FormatInfiniteKtx", kFormatInfiniteKtx, "InfiniteKtx"},
    {"TranTypeAdministrative", kTranTypeAdministrative, "Administrative"},
    {"TranTypeCredit", kTranTypeCredit, "Credit"},
    {"TranTypeDebit", kTranTypeDebit, "Debit"},
    {"TranTypeEBT", kTranTypeEBT, "EBT"},
    {"PartialAuthAllow", kPartialAuthAllow, "Allow"},
    {"AccountSourceContactless", kAccountSourceContactless, "Contactless"},
    {"TranCodeSale", kTranCodeSale, "Sale"},
    {"TranCodeReturn", kTranCodeReturn, "Return"},
    {"TranCodeVoidSale", kTranCodeVoidSale, "VoidSale"},
    {"TranCodeVoidReturn", kTranCodeVoidReturn, "VoidReturn"},
    {"TranCodePreAuth", kTranCodePreAuth, "PreAuth"},
    {"TranCodeVoiceAuth", kTranCodeVoiceAuth, "VoiceAuth"},
    {"TranCodePreAuthCapture", kTranCodePreAuthCapture, "PreAuthCapture"},
    {"TranCodeAuthOnly", kTranCodeAuthOnly, "AuthOnly"},
    {"TranCodeZeroAuth", kTranCodeZeroAuth, "ZeroAuth"},
    {"TranCodeAdjust", kTranCodeAdjust, "Adjust"},
    {"TranCodeBalance", kTranCodeBalance, "Balance"},
    {"TranCodeVoidSaleByRecordNo", kTranCodeVoidSaleByRecordNo, "VoidSaleByRecordNo"},
    {"TranCodeVoidReturnByRecordNo", kTranCodeVoidReturnByRecordNo, "VoidReturnByRecordNo"},
    {"TranCodeAdjustByRecordNo", kTranCodeAdjustByRecordNo, "AdjustByRecordNo"},
    {"AdminBatchClear", kAdminBatchClear, "BatchClear"},
    {"AdminBatchSummary", kAdminBatchSummary, "BatchSummary"},
    {"AdminBatchClose", kAdminBatchClose, "BatchClose"},
    {"AdminBatchNumber", kAdminBatchNumber, "BatchNumber"},
    {"AdminDeleteHolds", kAdminDeleteHolds, "DeleteHolds"},
    {"AdminServerVersion", kAdminServerVersion, "ServerVersion"},
};

// Constants that share a text keep separate rows: kTcmpPrefixCategory3 and kTcmpPrefixDefault are
// both "LG", and if one of them changes, only its own row fails.
TEST(RequestVocabulary, WordsAreExact) {
    // The std::string makes this a comparison of characters; two const char* operands would
    // compare addresses, which can differ for equal texts. EXPECT_EQ lets the loop go on after a
    // mismatch, so one run reports every wrong word.
    for (const Word& w : kWords) EXPECT_EQ(std::string(w.constant), w.expected) << w.name;
}

// Received text has to match in case as well: "tstream" differs from "TStream" only in its first
// two letters and "credit" from "Credit" only in the first, yet neither may compare equal.
TEST(RequestVocabulary, ComparisonIsCaseSensitive) {
    EXPECT_FALSE(std::string("tstream") == kTagTStream);
    EXPECT_FALSE(std::string("credit") == kTranTypeCredit);
    // The exact spelling must match, which shows that the results above come from the letter case
    // and not from a comparison that fails for any text.
    EXPECT_TRUE(std::string("TStream") == kTagTStream);
}

}  // namespace
