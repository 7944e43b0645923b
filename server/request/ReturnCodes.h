// The return codes that the server reports to POS clients and the one table of their reply texts.
// Constants and a read-only table; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "server/request/Layer.h"

// Return codes of the request record and of error replies.
inline constexpr int32_t kRcSuccess = 1000;  // not in the text table: an error reply reads 8888
inline constexpr int32_t kRcGeneralFailure = 1001;
inline constexpr int32_t kRcInvalidCommandFormat = 1003;
inline constexpr int32_t kRcInsufficientFields = 1004;
inline constexpr int32_t kRcApiNotInitialized = 1006;
inline constexpr int32_t kRcResponseTimeout = 1007;
inline constexpr int32_t kRcUserAbort = 1010;
inline constexpr int32_t kRcEmptyCommand = 1011;
inline constexpr int32_t kRcDatabaseError = 1500;
inline constexpr int32_t kRcScratchWriteError = 1501;  // text followed by the host response's error text
inline constexpr int32_t kRcResponseTooShort = 4001;
inline constexpr int32_t kRcResponseUnparsable = 4002;
inline constexpr int32_t kRcHostError = 4003;  // text is the host response's error text alone
inline constexpr int32_t kRcWeakEncryption = 4004;
inline constexpr int32_t kRcClearText = 4005;
inline constexpr int32_t kRcOldClient = 4006;
inline constexpr int32_t kRcUnrecognizedFormat = 4010;
inline constexpr int32_t kRcDecryptFailed = 4011;
inline constexpr int32_t kRcDebitNotModifiable = 4012;
inline constexpr int32_t kRcAlreadyVoided = 4013;
inline constexpr int32_t kRcRecordNotFound = 4014;
inline constexpr int32_t kRcSettlementInProgress = 4015;
inline constexpr int32_t kRcNoRecords = 4016;
inline constexpr int32_t kRcInvalidCheckDigit = 4017;
inline constexpr int32_t kRcMerchantIdMissing = 4018;
inline constexpr int32_t kRcTStreamMissing = 4019;
inline constexpr int32_t kRcEncryptFailed = 4020;
inline constexpr int32_t kRcRestaurantOnly = 4021;
inline constexpr int32_t kRcInvoiceMissing = 4022;
inline constexpr int32_t kRcReferenceMissing = 4023;
inline constexpr int32_t kRcAuthThreadFailed = 4024;
inline constexpr int32_t kRcNoGratuityOnReturn = 4025;
inline constexpr int32_t kRcEbtNotModifiable = 4026;
inline constexpr int32_t kRcShuttingDown = 4027;
inline constexpr int32_t kRcMajorCardsOnly = 4040;
inline constexpr int32_t kRcBatchFull = 4050;
inline constexpr int32_t kRcUndefined = 8888;  // what a code without a text becomes

// Field codes: the reply text is "Invalid Field - " followed by the field's name.
inline constexpr int32_t kRcFieldTranType = 100201;
inline constexpr int32_t kRcFieldOperatorId = 100202;
inline constexpr int32_t kRcFieldMemo = 100203;
inline constexpr int32_t kRcFieldAcctNo = 100204;
inline constexpr int32_t kRcFieldExpDate = 100205;
inline constexpr int32_t kRcFieldAuthCode = 100206;
inline constexpr int32_t kRcFieldRefNo = 100207;
inline constexpr int32_t kRcFieldAuthorize = 100208;
inline constexpr int32_t kRcFieldCashBack = 100209;
inline constexpr int32_t kRcFieldGratuity = 100210;
inline constexpr int32_t kRcFieldPurchase = 100211;
inline constexpr int32_t kRcFieldTrack2 = 100212;
inline constexpr int32_t kRcFieldPINBlock = 100213;
inline constexpr int32_t kRcFieldDervdKey = 100214;
inline constexpr int32_t kRcFieldStateCode = 100215;
inline constexpr int32_t kRcFieldDateOfBirth = 100216;
inline constexpr int32_t kRcFieldCheckType = 100217;
inline constexpr int32_t kRcFieldRoutingNo = 100218;
inline constexpr int32_t kRcFieldTranCode = 100219;
inline constexpr int32_t kRcFieldMerchantId = 100220;
inline constexpr int32_t kRcFieldTStream = 100221;
inline constexpr int32_t kRcFieldBatchNo = 100222;
inline constexpr int32_t kRcFieldBatchItemCount = 100223;
inline constexpr int32_t kRcFieldMICRInputType = 100224;
inline constexpr int32_t kRcFieldDriversLicense = 100225;
inline constexpr int32_t kRcFieldSequenceNo = 100226;
inline constexpr int32_t kRcFieldCardType = 100228;
inline constexpr int32_t kRcFieldVoucherNo = 100229;
// An InvoiceNo whose kept part holds a control byte: the invoice number is the voucher's number.
inline constexpr int32_t kRcFieldInvoiceNo = kRcFieldVoucherNo;
inline constexpr int32_t kRcFieldTax = 100230;
inline constexpr int32_t kRcFieldRecordNo = 100231;
inline constexpr int32_t kRcFieldOriginalAuthorized = 100232;
inline constexpr int32_t kRcFieldFSAPrescription = 100248;
inline constexpr int32_t kRcFieldFSAVision = 100249;
inline constexpr int32_t kRcFieldFSADental = 100250;
inline constexpr int32_t kRcFieldFSAClinical = 100251;
inline constexpr int32_t kRcFieldEncryptedFormat = 100252;
inline constexpr int32_t kRcFieldAccountSource = 100253;
inline constexpr int32_t kRcFieldEncryptedBlock = 100254;
inline constexpr int32_t kRcFieldEncryptedKey = 100255;
inline constexpr int32_t kRcFieldLaneId = 100257;

// The reply text of a return code as an error reply shows it. `errorDetail` is the host response's error
// text, which 1501 appends to its own text, 4014 after a blank (why the record cannot be used, when it says)
// and 4003 shows alone. A code without a text (1000 included) yields
// "Error to be defined." and *shownCode 8888; otherwise *shownCode is the code itself.
std::string ErrorReplyText(int32_t code, const std::string& errorDetail, int32_t* shownCode);
