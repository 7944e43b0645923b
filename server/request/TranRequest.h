// CTranRequest: one POS request (transaction or administrative command) from its arrival to its reply, with
// the small record helpers. No lock and no shared pointers: every thread works on its own copy, copied whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/Clock.h"
#include "server/ServerContext.h"
#include "server/request/ClientText.h"
#include "server/request/HostResponse.h"
#include "server/request/Layer.h"
#include "server/request/RequestKinds.h"
#include "server/request/RequestState.h"
#include "server/request/WipingString.h"

// Request classes: how a request arrived and how its reply is sent.
inline constexpr int32_t kClassEncrypted = 0;     // encrypted transaction or command; reply encrypted
inline constexpr int32_t kClassAbort = 1;         // abort request; no reply of its own
inline constexpr int32_t kClassRefused = 2;       // refused request, answered in clear
inline constexpr int32_t kClassExclusive = 3;     // batch command held exclusively by the queue
inline constexpr int32_t kClassRefusedAdmin = 4;  // refused administrative command, answered in clear

// Kinds: what a request asks. 0 means not recognised. What each kind is: KindTraitsOf (RequestKinds.h).
inline constexpr int32_t kKindInvalid = 0;
inline constexpr int32_t kKindSale = 1;
inline constexpr int32_t kKindReturn = 2;
inline constexpr int32_t kKindVoidSale = 3;
inline constexpr int32_t kKindVoidReturn = 4;
inline constexpr int32_t kKindVoiceAuth = 5;
inline constexpr int32_t kKindAuthOnly = 6;
inline constexpr int32_t kKindZeroAuth = 7;
inline constexpr int32_t kKindPreAuth = 8;
inline constexpr int32_t kKindPreAuthCapture = 9;
inline constexpr int32_t kKindVoidSaleByRecordNo = 10;
inline constexpr int32_t kKindVoidReturnByRecordNo = 11;
inline constexpr int32_t kKindAdjustByRecordNo = 12;
inline constexpr int32_t kKindBalance = 13;
inline constexpr int32_t kKindDebitSale = 14;
inline constexpr int32_t kKindDebitReturn = 15;
inline constexpr int32_t kKindReversal = 16;  // queued by the reversal worker only
inline constexpr int32_t kKindBatchSummary = 17;
inline constexpr int32_t kKindBatchClose = 18;
inline constexpr int32_t kKindBatchNumber = 19;
inline constexpr int32_t kKindBatchClear = 20;
inline constexpr int32_t kKindDeleteHolds = 21;
inline constexpr int32_t kKindServerVersion = 22;

// TRUE for the kinds that add a row to the open batch once approved (sales, returns, voice authorisations,
// pre-authorisations, debit sales and returns).
bool AddsBatchRow(int32_t kind);

// The kind name of kind 0 and of numbers that name no request.
inline constexpr char kKindNameInvalid[] = "INVALID";
// The card type of by-record-number requests, whose card is known only from the stored row.
inline constexpr char kCardTypeUndetermined[] = "UNDETERMINED";

// Command groups. The processor message builders and the reply parser use the same field as the reply kind:
// 0 credit or reversal message, 1 debit message.
inline constexpr int32_t kGroupCredit = 0;  // credit or by-record-number transaction
inline constexpr int32_t kGroupDebit = 1;   // debit transaction
inline constexpr int32_t kGroupBatchClose = 2;
inline constexpr int32_t kGroupBatchNumber = 3;
inline constexpr int32_t kGroupBatchClear = 4;  // BatchClear or DeleteHolds

// Length of the settlement data text (filled at fixed positions by the processor link).
inline constexpr size_t kSettleDataLength = 40;

// The key=value fields of a clear request text, by key; a key sent twice keeps its last value.
using CRequestFields = std::unordered_map<std::string, std::string>;

// What became of a message handed to the dial line.
enum class EDialFate : int32_t {
    kMayHaveLeft = 0,  // bytes of it may have reached the processor, which neither took nor refused it
    kNotSent,          // no byte of it left: the processor never saw it
    kRefused,          // every copy that left was NAKed (three NAKs): the processor holds none
    kTaken,            // the processor ACKed or answered it
};

class CTranRequest {
public:
    // A fresh record: return code 1000, state built, class 2, kind 0 named "INVALID", settlement data 40
    // blanks.
    CTranRequest();
    CTranRequest(const CTranRequest&) = default;
    CTranRequest& operator=(const CTranRequest&) = default;
    ~CTranRequest() = default;

    bool operator==(const CTranRequest&) const = default;

    const CClientText& GetClientAddress() const { return m_ClientAddress; }
    std::string GetResponse() const { return m_Response; }
    std::string GetRequestText() const { return m_RequestText; }
    // The dispatch time as local "%H:%M:%S".
    std::string GetDispatchTimeText() const;
    // TRUE for the debit kinds 14 and 15.
    bool IsDebit() const;

    // Replies to the POS client (TranRequestReplies.cpp), built under the holder's `context` (its crypto
    // service encrypts, its log records the document). Each sets the reply text (m_Response) and returns
    // it. The error reply of a refused request: the code's text, sent in clear (class 3 becomes 4, others 2).
    std::string BuildErrorReply(const CServerContext& context);
    // Finishes the reply by class: 0 and 3 build the full document and send it encrypted (the clear 4020
    // document when it cannot be encrypted), 2 and 4 send `text` in clear, 1 and others leave the reply as
    // is.
    std::string FinishResponse(const CServerContext& context, const std::string& text);
    // The reply of a kind settled without the processor (BatchSummary, voids, voice auths, captures,
    // adjustments); any other kind gets the 1001 error reply. Always true.
    bool BuildLocalReply(const CServerContext& context);
    // The parts of the full reply document: the whole RStream, the TranResponse element (may fill the host
    // AuthCode from the approval code) and the administrative block. `forTheLog` builds the copy a log line
    // shows: the account through its masked log door (MaskedForTheLog) rather than masked as the client
    // reads it.
    std::string BuildResponse(bool forTheLog = false);
    std::string BuildTranResponse(bool forTheLog = false);
    std::string BuildAdminBlock() const;
    // `document`, this record's reply, as the log shows it: when its trace text is not as the store's mask
    // writes it (MaskFreeText), or a text from outside that it shows (the client's, the processor's, the
    // account) holds a control byte or a backslash, built again with the trace text masked so and those bytes
    // escaped (ShowClientText; the account through its masked log door), so that no line of the log holds
    // more of a free text than the batch does, they start no line of the log, the log's writer erases none
    // of the text and every escape in the line is the log's own.
    std::string ResponseForTheLog(const std::string& document) const;
    // The error reply that BuildErrorReply built, as the log shows it: built again with the error text's
    // detail (the processor's, the modem's or the link's text) and the trace text each through ForTheLog, the
    // trace text as the store's mask writes it (MaskFreeText); the trace text of a message in no envelope
    // (m_Enveloped false), which is the whole message, first without its key blob (EraseKeyBlob) and with its
    // card fields masked wherever they stand (MaskCardFieldsAnywhere), as its request line shows it.
    std::string ErrorReplyForTheLog() const;
    // The request text as its line in the log shows it (TranRequestLogText.cpp): the decrypted fields masked
    // (MaskRequestText: the card fields the parser read, never words in another field's value; Memo and
    // Address as the store's mask writes them, MaskFreeTextFields) with the TranType field the parser read
    // removed when it is "Administrative"; an envelope that was not decrypted without its key blob (the first
    // DC1..DC2 span after its trace text), its trace text as the store's mask writes it and the card fields
    // after it masked wherever they stand (MaskCardFieldsAnywhere); a message in no envelope (m_Enveloped
    // false), its own trace text, masked both ways in the whole of it. Every control byte of the
    // client's but the fields' separators, and every backslash, is written \xNN (ShowClientText). No text
    // (nothing logged) for a request of the "Keltrix" stream, as its TStream field reads.
    std::optional<std::string> RequestTextForTheLog() const;
    // Encrypts `plain` under the client's key blob into hex text; false when the blob is empty, of odd length
    // or the crypto service fails.
    bool EncryptReply(const CServerContext& context, const std::string& plain, std::string& out) const;

    // The cents digits of an amount text: an empty text counts as ".00", then '.', '-' and '+' are removed.
    static std::string AmountDigits(const std::string& amount);
    // The Luhn (mod 10) check of an account number; an empty text, or one holding anything but the digits 0
    // to 9, is not valid.
    static bool IsCheckDigitValid(const std::string& accountNumber);
    // The TranCode name of a kind ("Sale" ... "ServerVersion"), "INVALID" for 0, 16 and unknown kinds.
    static std::string GetKindName(int32_t kind);

    // --- The request parser (TranRequestParser.cpp). Runs on the POS connection's thread, on a record that
    // no other thread sees yet; reads shared state only through the given context (its crypto service,
    // open-item counter and parameter store). Request text := text, then the envelope and the fields.
    // Afterwards the record is an abort request (class 1), a refusal (class 2, kind 0, its return code), or
    // understood (class 0 or 3, a kind, return code 1003).
    CTranRequest& SetText(const CServerContext& context, const std::string& text);
    // The envelope: trace text, form character, key blob and payload decryption (codes 4004 to 4006, 4010,
    // 4011).
    void ParseEnvelope(const CServerContext& context);
    // Cuts the first DC1 and the first DC2 after it, inclusive, out of the text and keeps what stood between
    // them as the key blob; FALSE (key blob emptied) when there is no such span.
    bool ExtractClientKey(std::string& text);
    // Decrypts the hex payload under the key blob; FALSE for an empty or odd-length key blob or a failed
    // decryption.
    bool DecryptRequest(const CServerContext& context, const std::string& payload, std::string& clearText);
    // Class 0 only: the field rules; a request whose kind stays 0 becomes class 2.
    void ParseRequest(const CServerContext& context);
    // The field rules in order; the first failing rule sets the return code and leaves the kind 0.
    void ParseFields(const CServerContext& context);
    // The rules of each request family; TRUE when they set a kind.
    bool ParseAdmin(const CRequestFields& fields);
    bool ParseCredit(const CServerContext& context, const CRequestFields& fields);
    bool ParseDebit(const CServerContext& context, const CRequestFields& fields);
    bool ParseByRecordNo(const CRequestFields& fields, int32_t kind);
    // TRUE when the kind is refused at the batch's limit (sales, returns, authorisations, debit) and the
    // open batch's stored items plus the queued records that may still add a row reach 975. The first form
    // counts those records in the queue; the second is given their number (the queue's admission check).
    bool IsBatchFull(const CServerContext& context, int32_t kind) const;
    bool IsBatchFull(const CServerContext& context, int32_t kind, int32_t rowsInFlight) const;

    // --- The request as received and parsed.
    std::string m_ClientKey;      // hex key blob from between DC1 and DC2 of the envelope
    int32_t m_ReturnCode = 1000;  // outcome to report; 1000 is success
    int32_t m_CommandGroup = 0;   // kGroup... (also the reply kind of the processor messages)
    ERequestState m_State = kStateBuilt;
    int32_t m_RequestClass = kClassRefused;
    int32_t m_Kind = kKindInvalid;
    int32_t m_TargetKind = 0;          // kind of the stored (voided, reversed) transaction acted on
    std::string m_Stream;              // TStream value
    CClientText m_TraceText;           // envelope text before the first FS; UserTraceData of the reply
    CClientText m_ApprovalCode;        // first 6 characters of AuthCode, '_' as ' '
    std::string m_RequestText;         // text as received; the clear key=value text after decryption
    bool m_ClearFields = false;        // m_RequestText is the decrypted key=value text
    bool m_Enveloped = false;          // a recognised envelope: trace, FS, a known form, then the STX
    std::string m_Response;            // the framed reply to send
    CClientText m_KindName;            // TranCode name of the kind (a journal row's as written there)
    CClientText m_RefNo;               // last 16 characters of RefNo, '_' as ' '
    CClientText m_InvoiceNo;           // last 10 characters of InvoiceNo
    CClientText m_ClientAddress;       // "%s:%04d": peer address and socket number of the POS connection
    std::string m_SettleData;          // 40 characters of settlement data, stored with the batch row
    std::string m_OriginalSettleData;  // settlement data of the stored transaction a void acts on
    // The batch of the transaction a reversal takes back, which its message names: a stored row's BatchNo
    // (read before a void rewrites it), or the batch an authorisation's own message was sent in (written
    // when that message is built). "" : the current batch.
    CClientText m_ReversedBatchNo;
    // 4-digit item number written by the processor message builders; a reversal's is the stored row's RefNo.
    CClientText m_ItemNumber;

    // Card data.
    CClientCardText m_Track2;    // swiped track 2 (at most 37 characters)
    CClientCardText m_AcctNo;    // keyed AcctNo, or track 2 before its '='
    CClientCardText m_ExpDate;   // MMYY
    CClientText m_CardType;      // card brand, "Debit", or "UNDETERMINED" for by-record-number requests
    CClientCardText m_PINBlock;  // debit PIN block (16 characters)
    CClientText m_DervdKey;      // debit key serial data (16 to 20 characters)
    CClientText m_Address;       // keyed card's Address
    CClientText m_Zip;           // keyed card's Zip
    CClientText m_AcqRefData;    // AcqRefData
    CClientCardText m_CVVData;   // card verification value
    std::string m_MerchantID;

    // Amounts, as cents digits: a client's values (a balance inquiry's Purchase may hold other text, and a
    // reversal's come back from a stored row or a journal row), so a log line takes them escaped
    // (AmountForTheLog when formatted) and a message blanked.
    CClientText m_Authorize;  // amount to authorise; the approved amount after a partial approval
    // A reversal of an approval for another amount than was asked (its m_Authorize): the amount asked, shown
    // beside it where the reversal is reconciled; "" for any other record.
    CClientText m_AskedAmount;
    CClientText m_CashBack;
    CClientText m_Gratuity;
    CClientText m_Purchase;
    CClientText m_Tax;  // tax amount (stored with a transaction; not filled by the request parsers)
    CClientText m_OriginalAuthorized;
    CClientText m_FSAPrescription;
    CClientText m_FSAVision;
    CClientText m_FSADental;
    CClientText m_FSAClinical;
    CClientText m_RecordNo;  // RecordNo of a by-record-number request

    // Parser flags.
    bool m_Swiped = false;             // track 2 data was given
    bool m_AddressGiven = false;       // a keyed card came with a non-empty Zip or Address
    bool m_CVVGiven = false;           // CVVData was given
    bool m_Contactless = false;        // AccountSource "Contactless" on a swiped card
    bool m_PartialAllowed = false;     // PartialAuth "Allow"
    bool m_PartiallyApproved = false;  // the processor approved only part of the amount

    // Terminal data.
    CClientText m_OperatorID;  // first 20 characters
    CClientText m_Memo;        // first 20 characters of Memo, card numbers masked first; echoed in the reply
    // First 64 characters of Memo as sent, uncut so that a card number across the 20th character is still
    // seen whole; the store keeps the first 20 characters of its masked copy.
    CClientCardText m_MemoUncut;
    CClientText m_TerminalID;  // first 24 characters
    CClientText m_LaneID;      // last 8 characters of LaneID, else the ClientID

    CHostResponse m_HostResponse;  // the processor's answer
    std::string m_NewBatchNo;      // BatchNumber's BatchNo as "%03d"

    platform::TimePoint m_DispatchTime{};  // when the record was handed to a processor worker
    int32_t m_RequestNumber = 0;           // 1..999999, given by the request queue
    int32_t m_ReversalAttempts = 0;        // how often the reversal worker has sent this reversal
    uint32_t m_DialRetry = 0;              // 1 allows one retry over dial (used as a flag)
    // What became of the message on the dial line, as the dial thread last left it; the worker sends again
    // only what the processor never took, and reverses anything else.
    EDialFate m_DialFate = EDialFate::kMayHaveLeft;
    // The journal row that stands for this record's money with the processor (0: none): the authorisation in
    // flight, or, once m_JournalHoldsReversal, the reversal's own intake row.
    int64_t m_JournalId = 0;
    bool m_JournalHoldsReversal = false;
    CClientText m_ClientID;  // ClientID, "" when absent

    // Batch upload over dial.
    std::string m_BatchMessage;     // the batch record handed to the dial thread; emptied when sent
    bool m_OpeningMessage = false;  // set on the batch header message until its "READY" reply
};

// The card brand of an account number ("VISA", "M/C", "AMEX", "DCVR" or "OTHER") by first digit, length and
// prefix ranges.
std::string GetCardBrand(const std::string& accountNumber);
// A bounded substring: "" when start is at or past the end or count is negative; the rest of the text when
// start + count runs past the end. A negative start counts from 0.
std::string SafeMid(const std::string& text, int start, int count);
// Every character except the last four as 'X'; texts of four characters or fewer come back unchanged.
std::string MaskAccountNumber(const std::string& text);
// As many 'X' as the text has characters.
std::string MaskAll(const std::string& text);
