// The processor's answer to one request: flags, reply texts and the batch totals group. A plain value record.
// No lock: each thread works on its own copy (inside a CTranRequest, or alone in the batch upload).
#pragma once

#include <cstdint>
#include <string>

#include "server/request/ClientText.h"
#include "server/request/Layer.h"

class CHostResponse {
public:
    CHostResponse() = default;

    // Empties every text and clears every flag and the number (between two messages of the batch upload).
    void Reset();
    // Empties the batch totals group and clears its flag (before a resend and for a completion message).
    void ClearReplyGroup();

    bool operator==(const CHostResponse&) const = default;

    bool m_Approved = false;      // the processor (or the local settlement) approved the request
    bool m_Captured = false;      // the approval also captured the amount (CaptureStatus)
    bool m_AdminSuccess = false;  // the administrative command succeeded
    uint8_t m_SpareFlag = 0;      // cleared and copied only
    int32_t m_SpareNumber = 0;    // cleared and copied only

    // Reply texts. Those from outside the server (the processor's reply and what is read out of it, the
    // modem's and the link's failure texts, a client's reference) are client values: a log line takes them
    // only through ForTheLog().
    std::string m_NetworkDate;      // transaction date MMDDYY of a locally settled request
    std::string m_NetworkTime;      // transaction time HHMMSS
    std::string m_OutgoingMessage;  // the processor message to send (also what the dial thread sends)
    CClientText m_HostReply;        // the processor's reply as received
    CClientText m_AuthCode;         // AuthCode; the write test's pass flag ("1" or "0")
    CClientText m_RefNo;            // RefNo
    CClientText m_ErrorText;        // transport, modem, processor or write-test failure detail (4003, 1501)
    CClientText m_StatusText;       // the processor's response text
    CClientText m_ReplyField2;      // field 2 of the processor reply, sent back in the completion message
    std::string m_BatchSequenceNo;  // RecordNo: the batch item number
    CClientText m_CVVResult;
    CClientText m_AVSResult;
    CClientText m_Balance;     // balance of a balance inquiry
    CClientText m_AcqRefData;  // AcqRefData

    // Batch totals group (administrative replies).
    CClientText m_AdminResponseText;  // the processor's batch response text, or the server's own
    std::string m_BatchNo;
    std::string m_BatchItemCount;
    std::string m_NetBatchTotal;
    std::string m_CreditPurchaseCount;
    std::string m_CreditPurchaseAmount;
    std::string m_CreditReturnCount;
    std::string m_CreditReturnAmount;
    std::string m_DebitPurchaseCount;
    std::string m_DebitPurchaseAmount;
    std::string m_DebitReturnCount;
    std::string m_DebitReturnAmount;
    std::string m_ControlNo;
    uint8_t m_BatchGroupFlag = 0;  // belongs to the batch totals group; cleared and copied only
};
