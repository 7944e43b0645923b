/*
 * Plays the card processor for tests: a message goes in as text and a reply comes out, or nothing.
 * Recognise classifies the message by fixed positions, Answer picks an outcome from its kind and
 * cents, and Reply lays out the text. Approve and Decline skip the choice and go straight to a
 * reply. Nothing is stored between calls, so equal messages get equal answers.
 */
#include "tools/SimAnswers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tools {

namespace {

constexpr char kFs = '\x1c';

// Positions in the server's messages: record prefix (2), fixed header (6), merchant (15), terminal (8),
// check digit (1), lane (2), then the trace number, the transaction code, the card type, the entry mode and
// the flag that tells an authorisation ("0") from a completion ("6").
constexpr size_t kTrace = 34;
// The four-digit trace number starts at 34, which puts the two-digit code at 38.
constexpr size_t kCode = 38;
constexpr size_t kFlag = 43;
constexpr size_t kItemEnd = 64;          // after batch number (9) and item number (4)
constexpr size_t kAmountAfterTime = 76;  // authorisation and debit: date and time (12), then the amount
constexpr size_t kAcqPieceStart = 12;    // a reversal carries 12 characters of AcqRefData from here
constexpr size_t kAcqPieceWidth = 12;

// Cuts as well as pads, so the result has exactly `width` characters. "PARTIAL APPROVAL" just
// fills the 16 of the status text.
std::string Pad(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

bool IsDigits(const std::string& text) {
    // Empty text does not count as digits, so Recognise also rejects a message too short to hold
    // an amount.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// `approved` and `balance` are expected as eight digits and `code` as four, since the reply is
// read by position: the amount starts at 76, the response code at 84 and the status at 88.
std::string Reply(const std::string& message, const SimRecognised& what, const std::string& approved,
                  const char* code, const char* status, const std::string& balance,
                  const std::string& field2) {
    std::string reply = Pad(message.substr(0, kItemEnd), kItemEnd);
    reply += "AP" + what.trace;
    reply += "SIMREF";
    reply += approved;
    reply += code;
    reply += Pad(status, 16);
    reply += kFs;
    reply += field2.empty() ? "SIM" + what.trace : field2;
    reply += kFs;
    reply += "AP" + what.trace;
    reply += kFs;
    reply += kFs;
    reply += "-YM-KLWXYZ---" + balance;
    return reply;
}

}  // namespace

// Skips number - 1 separators and returns what stands before the next one, or the rest of the
// text. In "A", FS, "B", field 2 is "B" and field 3 is "". An empty field and an absent one look
// the same.
std::string MessageField(const std::string& text, int number) {
    size_t start = 0;
    for (int i = 1; i < number; ++i) {
        start = text.find(kFs, start);
        if (start == std::string::npos) return "";
        ++start;
    }
    const size_t end = text.find(kFs, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

SimRecognised Recognise(const std::string& message) {
    SimRecognised what;
    // More than 64 characters guarantees that the trace, code and flag positions read below exist.
    if (message.size() <= kItemEnd) return what;
    what.trace = message.substr(kTrace, 4);
    what.code = message.substr(kCode, 2);
    // The flag is tested before the code because it alone marks a completion, whatever the code
    // says. The amount stays empty.
    if (message[kFlag] == '6') {
        what.kind = SimKind::kCompletion;
        return what;
    }
    size_t amountAt = kAmountAfterTime;
    if (what.code == "01" || what.code == "02" || what.code == "03" || what.code == "04") {
        what.kind = SimKind::kAuthorisation;
    } else if (what.code == "09") {
        what.kind = SimKind::kBalance;
    } else if (what.code == "11" || what.code == "12" || what.code == "17") {
        what.kind = SimKind::kDebit;
    } else if (what.code == "05" || what.code == "06" || what.code == "08") {
        what.kind = SimKind::kReversal;
        // The piece of AcqRefData before the amount is as long as field 2 allows.
        const std::string acq = MessageField(message, 2);
        // The length test keeps the unsigned subtraction from wrapping. A field 2 of 20 characters
        // leaves a piece of 8 and puts the amount at 72; with 30 the piece is capped at 12 and the
        // amount is at 76; with 12 or fewer it is at 64.
        const size_t piece =
            acq.size() > kAcqPieceStart ? std::min(kAcqPieceWidth, acq.size() - kAcqPieceStart) : 0;
        amountAt = kItemEnd + piece;
    } else {
        return what;
    }
    what.amount = message.size() >= amountAt + 8 ? message.substr(amountAt, 8) : "";
    // Without eight digits where the amount belongs, the message counts as unknown, though its
    // code and trace number stay filled in.
    if (!IsDigits(what.amount)) what.kind = SimKind::kUnknown;
    return what;
}

std::optional<std::string> Answer(const std::string& message) {
    return Answer(message, "");
}

std::optional<std::string> Answer(const std::string& message, const std::string& field2) {
    const SimRecognised what = Recognise(message);
    const std::string noBalance(8, '0');
    switch (what.kind) {
        case SimKind::kUnknown:
            return std::nullopt;
        case SimKind::kCompletion:
            // A completion carries no amount in `what`, so eight zeros keep the later fields in
            // place.
            return Reply(message, what, std::string(8, '0'), "0000", "COMPLETION OK", noBalance, field2);
        default:
            break;
    }
    // Every kind that gets here has passed the digit check, so the amount has eight characters.
    // Reversals, debits and balance inquiries follow the cents rule too.
    const std::string cents = what.amount.substr(6, 2);
    if (cents == "01") return Reply(message, what, what.amount, "0005", "DECLINED", noBalance, field2);
    if (cents == "02") return std::nullopt;
    if (cents == "03") {
        // Halving whole cents rounds down: 00001003 becomes 00000501. atol reads decimal, so the
        // leading zeros do no harm.
        long half = std::atol(what.amount.c_str()) / 2;
        if (half < 1) half = 1;
        char approved[24];
        std::snprintf(approved, sizeof approved, "%08ld", half);
        return Reply(message, what, approved, "0010", "PARTIAL APPROVAL", noBalance, field2);
    }
    return Reply(message, what, what.amount, "0000", "APPROVED",
                 what.kind == SimKind::kBalance ? kSimBalance : noBalance, field2);
}

// Does not check the kind, so the caller must pass a message that Recognise knows and that carries
// an amount.
std::string Approve(const std::string& message) {
    const SimRecognised what = Recognise(message);
    return Reply(message, what, what.amount, "0000", "APPROVED", std::string(8, '0'), "");
}

std::string Decline(const std::string& message) {
    const SimRecognised what = Recognise(message);
    return Reply(message, what, what.amount, "0005", "DECLINED", std::string(8, '0'), "");
}

SimResponder AnsweringResponder() {
    // The lambda captures nothing, so copies of the responder share no state.
    return [](const SimMessage& message) { return Answer(message.text); };
}

}  // namespace tools
