// The TCMP messages of one queued transaction: the authorisation message of credit kinds, the reversal
// message (kind 16) and the debit message (kinds 14 and 15), built into the record's outgoing message text
// together with its item number, the first pieces of its settlement data and its reply kind. Free functions;
// any thread, on the caller's own copy of the record (the STAN counters and the parameter store guard
// themselves).
#pragma once

#include <cstdint>
#include <string>

#include "processor/ProcessorContext.h"
#include "processor/tcmp/Layer.h"

class CTranRequest;

// Settlement data := 40 blanks, then the builder of the record's kind: 14 and 15 debit, 16 reversal, any
// other the authorisation message. TRUE when the message was built. FALSE for a record that no message can be
// built for (a kind without a transaction code, or no current batch number yet): nothing is sent and no
// number is drawn; the record gets return code 4003 with the reason as its error text, and the reason is
// logged. What the builders read besides the record comes from `context`: the merchant parameters (a fresh
// copy per message), the STAN counters and the current batch number; the reason goes to its log.
// The authorisation and debit messages keep the batch they name in m_ReversedBatchNo, so that a reversal of
// them names it too; the reversal message names m_ReversedBatchNo (the current batch when it is empty).
// Every variable field taken from the record (card data, AuthCode, Address, Zip, InvoiceNo, RefNo,
// AcqRefData, DervdKey, PINBlock, the lane) goes in as a message takes a client's value, its control bytes
// blanked (ForTheMessage): the parser refuses them, and a record rebuilt from a stored row or a journal row
// still cannot break the framing.
bool BuildHostMessage(CTranRequest& request, const CProcessorContext& context);
bool BuildCreditMessage(CTranRequest& request, const CProcessorContext& context);
bool BuildReversalMessage(CTranRequest& request, const CProcessorContext& context);
bool BuildDebitMessage(CTranRequest& request, const CProcessorContext& context);

// The lane number, "%02d" of the last two characters of the LaneID (1 when not 1 to 99); also written into
// settlement data 28-29.
std::string GetLaneNumber(CTranRequest& request);
// The card type code of a card brand: VISA "01", M/C "02", AMEX "03", DCVR "12" for accounts from 601104 and
// "04" otherwise, DCLB "05", JCB "07", anything else "01".
std::string CardTypeCode(const std::string& brand, const std::string& accountNumber);
// The entry mode of a credit card: "3" swiped contactless, "2" swiped, "0" keyed.
std::string EntryMode(bool swiped, bool contactless);
// The card data of a message: the Track2 text when swiped, else the account number, "=" and the expiry date
// as YYMM (the record holds MMYY); control bytes blanked.
std::string CardData(const CTranRequest& request);
