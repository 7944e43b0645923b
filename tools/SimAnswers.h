// The simulated processor's answers: recognises the server's messages by the positions of their fields and
// answers authorisations (approve, decline, partial approval, balance, debit), completions and reversals by a
// rule on the amount's cents. Written from the message layout, sharing no code with the server. Free
// functions without state; any thread (SimApprovals.h remembers what they approved).
//
// The rule, on the last two digits of the amount in the message:
//   .01  declined     (response code 0005, "DECLINED")
//   .02  no answer    (the server times out)
//   .03  partial approval of half the amount (code 0010; the server takes it only when the request allowed
//        partial approval, and declines it otherwise)
//   any other cents   approved (code 0000, "APPROVED"); a balance inquiry's approval carries the balance
//                     123.45
// A completion is acknowledged with code 0000 and never declined; anything unrecognised goes unanswered.
//
// The reply: field 1 is the message's first 64 characters, the approval code (6), "SIMREF" (6), the amount
// approved (8 digits), the response code (4) and the status text (16); then, each after FS, field 2
// "SIM" and the trace number, field 3 the approval code "AP" and the trace number, an empty field 4, and
// field 5 "-YM-KLWXYZ---" and the balance (8 digits).
#pragma once

#include <optional>
#include <string>

#include "tools/Layer.h"
#include "tools/SimProcessor.h"

namespace tools {

enum class SimKind {
    kUnknown,
    kAuthorisation,  // sale, return, authorisation only, pre-authorisation, voice authorisation
    kBalance,
    kDebit,
    kReversal,
    kCompletion,
};

struct SimRecognised {
    SimKind kind = SimKind::kUnknown;
    std::string code;    // the two-digit transaction code
    std::string trace;   // the four-digit trace number
    std::string amount;  // the eight-digit amount ("" for a completion)
};

// Field `number` (from 1) of a message or reply whose fields are separated by FS; "" when it has fewer.
std::string MessageField(const std::string& text, int number);
// The message's kind, transaction code, trace number and amount, read by position.
SimRecognised Recognise(const std::string& message);
// The answer to one message by the rule above; nullopt sends nothing.
std::optional<std::string> Answer(const std::string& message);
// The same with `field2` as the reply's field 2 in place of "SIM" and the trace number (when not empty).
std::optional<std::string> Answer(const std::string& message, const std::string& field2);
// A recognised message approved (code 0000, "APPROVED") or declined (code 0005, "DECLINED") for the amount
// it carries, whatever its cents.
std::string Approve(const std::string& message);
std::string Decline(const std::string& message);
// A responder for SimProcessorOptions::responder that answers by the rule.
SimResponder AnsweringResponder();

// The balance every approved balance inquiry reports, as eight digits of cents.
inline constexpr char kSimBalance[] = "00012345";

}  // namespace tools
