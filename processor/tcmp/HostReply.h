// Reading the processor's answer to a transaction message into the record: approval, reply fields, settlement
// data pieces and the batch item number, then the client's reply. The reply is untrusted input: any length,
// missing separators or non-digits where digits belong give a declined record, never a crash.
// Free functions; any thread, on the caller's own copy of the record (the sequencer guards itself).
#pragma once

#include <map>
#include <string>

#include "processor/ProcessorContext.h"
#include "processor/tcmp/Layer.h"

class CTranRequest;

// Reply fields by number from 1.
using CReplyFields = std::map<int, std::string>;

// Empties `fields`; FALSE for an empty text. Otherwise every delimiter character closes a field (consecutive
// delimiters give empty fields) and a non-empty rest after the last delimiter is the last field; TRUE.
bool SplitReplyFields(const std::string& delimiters, const std::string& text, CReplyFields& fields);
// Field n, or "" when there is none.
std::string GetReplyField(const CReplyFields& fields, int n);
// The first of the fields 1, 2, ... that begins with `prefix` into `out` (TRUE); FALSE at the first missing
// field or after the last.
bool FindFieldByPrefix(const CReplyFields& fields, const std::string& prefix, std::string& out);
// Cuts the text at FS (a closing FS is added when missing) and, in each whole group of five fields, stores
// the fifth under the first; fields two to four are skipped.
void SplitKeyedFields(const std::string& text, std::map<std::string, std::string>& keyed);

// Parses the record's reply text (delimiters FS and ETX) by the record's reply kind (0 credit and reversal,
// 1 debit), sets the approved and captured flags, the reply fields and settlement data 9 to 27 (each piece
// padded to its width, so the field keeps its 40 characters), draws the batch item number of an approval from
// the context's sequencer and finishes the client's reply under the context's server part (logging to its
// log). The caller sets the state: 3 when approved, else 4. A credit partial approval whose amount is not 1
// to 8 digits, is zero or is above the amount asked, and a balance that is not digits, decline (the first is
// logged for reconciliation, masked); a debit approval whose amount cannot be read or is above the amount
// asked is an approval for the amount asked (logged).
void ParseHostReply(CTranRequest& request, const CProcessorContext& context);
// True for a credit partial approval ("0010") that the parser declined because its amount cannot be taken
// (not digits, zero, or above the amount asked), whether the request allowed a partial approval or not (then
// for a sale, return, authorisation only or pre-authorisation): the processor holds an approval that the
// client never hears of, so its completion says no reply was received, or it is reversed.
bool IsApprovalUnreadable(const CTranRequest& request);
// The amount an unreadable approval names when it is digits all the same (an approval above the amount
// asked): what the processor holds, and so what a reversal of it takes back. "" for any other record, and
// for an amount that is not digits or is zero.
std::string UnreadableApprovedAmount(const CTranRequest& request);
// A credit sale, return, authorisation or pre-authorisation whose reply approved part of the amount ("0010")
// though the request did not allow a partial approval: the parser declined it and its reply carries nothing
// of the approval, yet the processor holds the approved part. `approved` becomes a copy of the record as a
// reversal of that part reads it: the kind as the reversed kind, reply field 3 as the approval code, field 2
// as AcqRefData, the item number as RefNo, the settlement data with the approval's fields, the approved
// amount as Authorize and Purchase, and the amount asked as AskedAmount. False for any other record, and for
// one whose approved amount cannot be taken (IsApprovalUnreadable).
bool ReadPartialNotAllowed(const CTranRequest& declined, CTranRequest& approved);
