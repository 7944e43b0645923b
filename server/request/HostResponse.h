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

    // Reply texts.
    std::string m_NetworkDate;      // transaction date MMDDYY of a locally settled request
    std::string m_NetworkTime;      // transaction time HHMMSS
    std::string m_OutgoingMessage;  // the processor message to send (also what the dial thread sends)
    std::string m_HostReply;        // the processor's reply as received
    CClientText m_AuthCode;         // AuthCode; the write test's pass flag ("1" or "0")
    std::string m_RefNo;            // RefNo
    std::string m_ErrorText;        // transport or write-test failure detail (error replies 4003 and 1501)
    std::string m_StatusText;       // the processor's response text
    CClientText m_ReplyField2;      // field 2 of the processor reply, sent back in the completion message
    std::string m_BatchSequenceNo;  // RecordNo: the batch item number
    std::string m_CVVResult;
    std::string m_AVSResult;
    std::string m_Balance;     // balance of a balance inquiry
    std::string m_AcqRefData;  // AcqRefData

    // Batch totals group (administrative replies).
    std::string m_AdminResponseText;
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
