// The request vocabulary: every word that travels in a POS request (field keys, field values, command names),
// the card brand and tender names and the merchant-parameter field types. Read-only constants; any thread.
#pragma once

#include "server/protocol/Layer.h"

// Each word exists once here. Received text is compared exactly and case-sensitively against these constants
// (compare with a std::string, never two constants with each other). A text that plays two roles ("Debit" as
// a tender and as a TranType) has one constant per role.

// Merchant-parameter field types.
inline constexpr char kParmTypeDigits[] = "NS1";     // digits only, with a length range
inline constexpr char kParmTypeYesNo[] = "YN1";      // the single letter Y or N
inline constexpr char kParmTypeAlphaNum[] = "AN1";   // letters and digits, with a length range
inline constexpr char kParmTypePrintable[] = "AN2";  // printable text, with a length range

// Card brands: the answers of the card-brand lookup of an account number.
inline constexpr char kBrandAmex[] = "AMEX";
inline constexpr char kBrandVisa[] = "VISA";
inline constexpr char kBrandMasterCard[] = "M/C";
inline constexpr char kBrandDinersClub[] = "DCLB";
inline constexpr char kBrandDiscover[] = "DCVR";
inline constexpr char kBrandJcb[] = "JCB";
inline constexpr char kBrandOther[] = "OTHER";

// Tender names.
inline constexpr char kTenderDebit[] = "Debit";
inline constexpr char kTenderFoodstamp[] = "Foodstamp";
inline constexpr char kTenderCash[] = "Cash";

// Processor message codes, used only by the processor message and batch record builders and the database
// thread. Codes whose role those builders do not fix are left to them.
// Record prefixes by merchant category.
inline constexpr char kTcmpPrefixCategory3[] = "LG";
inline constexpr char kTcmpPrefixCategory1[] = "LF";
inline constexpr char kTcmpPrefixCategory4[] = "LE";
inline constexpr char kTcmpPrefixDefault[] = "LG";
// The fixed head fields after the prefix of every message and batch record, in this order: 07A, 4, 10.
inline constexpr char kTcmpHead07A[] = "07A";
inline constexpr char kTcmpHead4[] = "4";
inline constexpr char kTcmpHead10[] = "10";
// Card entry modes.
inline constexpr char kTcmpEntryKeyed[] = "0";
inline constexpr char kTcmpEntrySwiped[] = "2";
inline constexpr char kTcmpEntryContactless[] = "3";
// Processor transaction codes.
inline constexpr char kTcmpTranSale[] = "01";
inline constexpr char kTcmpTranAuthorize[] = "02";  // AuthOnly, ZeroAuth, PreAuth
inline constexpr char kTcmpTranVoiceAuth[] = "03";
inline constexpr char kTcmpTranReturn[] = "04";
inline constexpr char kTcmpTranReverseSale[] = "05";
inline constexpr char kTcmpTranReverseReturn[] = "06";
inline constexpr char kTcmpTranReversePreAuth[] = "08";
inline constexpr char kTcmpTranBalance[] = "09";
inline constexpr char kTcmpTranDebitSale[] = "11";
inline constexpr char kTcmpTranDebitSaleCashBack[] = "12";
inline constexpr char kTcmpTranDebitReturn[] = "17";
// Processor card-type codes.
inline constexpr char kTcmpCardVisa[] = "01";
inline constexpr char kTcmpCardMasterCard[] = "02";
inline constexpr char kTcmpCardAmex[] = "03";
inline constexpr char kTcmpCardDiscover[] = "04";
inline constexpr char kTcmpCardDinersClub[] = "05";
inline constexpr char kTcmpCardJcb[] = "07";
inline constexpr char kTcmpCardDiscover601104[] = "12";  // Discover accounts beginning 601104
// Further codes.
inline constexpr char kTcmpDebitCardType[] = "00";   // card-type field of the debit message
inline constexpr char kTcmpDetailNoAmount9[] = "9";  // settlement reply characters for which the batch detail
inline constexpr char kTcmpDetailNoAmountE[] = "E";  // record sends zero amounts

// Texts of the reversal worker and the batch sequencer.
inline constexpr char kReasonPreviousReversalFailed[] = "PreviousReversalFailed";
inline constexpr char kNoSequenceNumber[] = "00000";

// TStream values.
inline constexpr char kStreamTransaction[] = "Transaction";
inline constexpr char kStreamAdmin[] = "Admin";

// Tags: the keys of the request fields.
inline constexpr char kTagTStream[] = "TStream";
inline constexpr char kTagTranCode[] = "TranCode";
inline constexpr char kTagTranType[] = "TranType";
inline constexpr char kTagCardType[] = "CardType";
inline constexpr char kTagTrack2[] = "Track2";
inline constexpr char kTagAcctNo[] = "AcctNo";
inline constexpr char kTagExpDate[] = "ExpDate";
inline constexpr char kTagDriversLicense[] = "DriversLicense";
inline constexpr char kTagStateCode[] = "StateCode";
inline constexpr char kTagDateOfBirth[] = "DateOfBirth";
inline constexpr char kTagSequenceNo[] = "SequenceNo";
inline constexpr char kTagMICR[] = "MICR";
inline constexpr char kTagRoutingNo[] = "RoutingNo";
inline constexpr char kTagPurchase[] = "Purchase";
inline constexpr char kTagCashBack[] = "CashBack";
inline constexpr char kTagAuthorize[] = "Authorize";
inline constexpr char kTagOriginalAuthorized[] = "OriginalAuthorized";
inline constexpr char kTagGratuity[] = "Gratuity";
inline constexpr char kTagTax[] = "Tax";
inline constexpr char kTagFSAPrescription[] = "FSAPrescription";
inline constexpr char kTagFSAVision[] = "FSAVision";
inline constexpr char kTagFSADental[] = "FSADental";
inline constexpr char kTagFSAClinical[] = "FSAClinical";
inline constexpr char kTagRecordNo[] = "RecordNo";
inline constexpr char kTagCustomerCode[] = "CustomerCode";
inline constexpr char kTagSelection[] = "Selection";
inline constexpr char kTagAccountSource[] = "AccountSource";
inline constexpr char kTagCardholderID[] = "CardholderID";
inline constexpr char kTagPINBlock[] = "PINBlock";
inline constexpr char kTagDervdKey[] = "DervdKey";
inline constexpr char kTagAuthCode[] = "AuthCode";
inline constexpr char kTagRefNo[] = "RefNo";
inline constexpr char kTagInvoiceNo[] = "InvoiceNo";
inline constexpr char kTagVoucherNo[] = "VoucherNo";
inline constexpr char kTagAddress[] = "Address";
inline constexpr char kTagZip[] = "Zip";
inline constexpr char kTagMerchantID[] = "MerchantID";
inline constexpr char kTagTerminalID[] = "TerminalID";
inline constexpr char kTagOperatorID[] = "OperatorID";
inline constexpr char kTagLaneID[] = "LaneID";
inline constexpr char kTagMemo[] = "Memo";
inline constexpr char kTagAcqRefData[] = "AcqRefData";
inline constexpr char kTagCVVData[] = "CVVData";
inline constexpr char kTagCVVResult[] = "CVVResult";
inline constexpr char kTagAVSResult[] = "AVSResult";
inline constexpr char kTagDuplicate[] = "Duplicate";
inline constexpr char kTagName[] = "Name";
inline constexpr char kTagBatchNo[] = "BatchNo";
inline constexpr char kTagBatchItemCount[] = "BatchItemCount";
inline constexpr char kTagPartialAuth[] = "PartialAuth";
inline constexpr char kTagClientID[] = "ClientID";
inline constexpr char kTagCreditPurchaseCount[] = "CreditPurchaseCount";
inline constexpr char kTagCreditPurchaseAmount[] = "CreditPurchaseAmount";
inline constexpr char kTagCreditReturnCount[] = "CreditReturnCount";
inline constexpr char kTagCreditReturnAmount[] = "CreditReturnAmount";
inline constexpr char kTagDebitPurchaseCount[] = "DebitPurchaseCount";
inline constexpr char kTagDebitPurchaseAmount[] = "DebitPurchaseAmount";
inline constexpr char kTagDebitReturnCount[] = "DebitReturnCount";
inline constexpr char kTagDebitReturnAmount[] = "DebitReturnAmount";
inline constexpr char kTagQuery[] = "Query";
inline constexpr char kTagNumFields[] = "NumFields";

// TranType values.
inline constexpr char kTranTypeAdministrative[] = "Administrative";
inline constexpr char kTranTypeCredit[] = "Credit";
inline constexpr char kTranTypeDebit[] = "Debit";
inline constexpr char kTranTypeEBT[] = "EBT";

// Card-reader blocks: the tags that carry one, and the formats of EncryptedFormat.
inline constexpr char kTagEncryptedFormat[] = "EncryptedFormat";
inline constexpr char kTagEncryptedBlock[] = "EncryptedBlock";
inline constexpr char kTagEncryptedKey[] = "EncryptedKey";
inline constexpr char kFormatUniMagIIKtx[] = "UniMagIIKtx";
inline constexpr char kFormatUniMagSecureMagKtx[] = "UniMagSecureMagKtx";
inline constexpr char kFormatInfiniteKtx[] = "InfiniteKtx";

// The PartialAuth value that permits a partial approval.
inline constexpr char kPartialAuthAllow[] = "Allow";

// Transaction names (TranCode values) and further field values.
inline constexpr char kTranCodeSale[] = "Sale";
inline constexpr char kTranCodeFSASale[] = "FSASale";
inline constexpr char kTranCodeReverseFSASale[] = "ReverseFSASale";
inline constexpr char kTranCodeReturn[] = "Return";
inline constexpr char kTranCodeVoidSale[] = "VoidSale";
inline constexpr char kTranCodeVoidReturn[] = "VoidReturn";
inline constexpr char kTranCodePreAuth[] = "PreAuth";
inline constexpr char kTranCodeVoiceAuth[] = "VoiceAuth";
inline constexpr char kTranCodePreAuthCapture[] = "PreAuthCapture";
inline constexpr char kTranCodeAuthOnly[] = "AuthOnly";
inline constexpr char kTranCodeZeroAuth[] = "ZeroAuth";
inline constexpr char kTranCodeOverride[] = "Override";
inline constexpr char kTranCodeAdjust[] = "Adjust";  // taken as PreAuthCapture
inline constexpr char kTranCodeNone[] = "None";
inline constexpr char kTranCodeIllegible[] = "Illegible";
inline constexpr char kTranCodeBalance[] = "Balance";
inline constexpr char kTranCodeVoucher[] = "Voucher";
inline constexpr char kTranCodeReEnter[] = "ReEnter";
inline constexpr char kTranCodeVoidSaleByRecordNo[] = "VoidSaleByRecordNo";
inline constexpr char kTranCodeVoidReturnByRecordNo[] = "VoidReturnByRecordNo";
inline constexpr char kTranCodeAdjustByRecordNo[] = "AdjustByRecordNo";
inline constexpr char kAccountSourceContactless[] = "Contactless";
inline constexpr char kTranCodeCAT[] = "CAT";
inline constexpr char kAccountSavings[] = "Savings";
inline constexpr char kAccountChecking[] = "Checking";

// Administrative commands: TranCode values under TStream "Admin".
inline constexpr char kAdminBatchClear[] = "BatchClear";
inline constexpr char kAdminBatchSummary[] = "BatchSummary";
inline constexpr char kAdminBatchClose[] = "BatchClose";
inline constexpr char kAdminBatchNumber[] = "BatchNumber";
inline constexpr char kAdminDeleteHolds[] = "DeleteHolds";
inline constexpr char kAdminServerVersion[] = "ServerVersion";
