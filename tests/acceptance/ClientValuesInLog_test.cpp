// What a client's values do to the log of the real program: the writer's own words in a value set off none
// of its rules, the digits of the log's escapes join no client number, no session key blob is logged, and a
// client's line breaks begin no line of the log, on the request line, the reply copies, the approval lines
// and the reversal's attempts alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tests/support/LogWait.h"

namespace acceptance {
namespace {

constexpr char kFirstTwelve[] = "453201511283";

// A credit request of `tranCode` on the scenarios' card 4532015112830366, with `more` fields.
std::string CardRequest(const std::string& tranCode, const std::string& invoice, const std::string& purchase,
                        const std::string& more = "") {
    return "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=" + tranCode +
           "|InvoiceNo=" + invoice + "|RefNo=" + invoice +
           "|AcctNo=4532015112830366|ExpDate=1225|Purchase=" + purchase + more;
}

// A field that goes into a processor message may be refused for a control byte it holds; a refusal must
// then say so clearly.
bool ApprovedOrClearlyRefused(const Answer& answer) {
    if (answer.code == "000000") return true;
    return !answer.code.empty() && answer.code != "(none)" && answer.code != "(not sent)" &&
           !answer.text.empty();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// The log's lines, each without the CR that ends it: the file is written in text mode, so each line feed
// stands as CR LF, and a reply document's own CR LF as CR CR LF.
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The control bytes the log writes of its own on `line`: the TABs that indent a reply document, the FS that
// separate the request line's fields and open a reply frame, and the frame's STX and ETX.
bool TheLogsOwnControlByte(const std::string& line, size_t at) {
    const char c = line[at];
    if (c == '\t') return line.find_first_not_of('\t') > at;
    if (c == tools::kFS) return true;
    if (c == tools::kSTX) return at >= 4 && line[at - 4] == tools::kFS;
    if (c == tools::kETX) return at == 0 || (at + 1 < line.size() && line[at + 1] == ']');
    return false;
}

// What the log keeps whatever a client sent: no control byte of a client's, no line that begins with a
// client's text, and no seven of the card's first twelve digits on any line.
void ExpectTheLogsOwnLines(const std::string& log, const std::vector<std::string>& clientStarts) {
    std::vector<std::string> wrong;
    for (const std::string& line : LogLines(log)) {
        for (size_t at = 0; at < line.size(); ++at) {
            const auto byte = static_cast<unsigned char>(line[at]);
            if (byte >= 0x20 || TheLogsOwnControlByte(line, at)) continue;
            char shown[16];
            std::snprintf(shown, sizeof shown, "raw 0x%02X: ", byte);
            wrong.push_back(shown + line);
        }
        if (HoldsSevenDigitsOf(line, kFirstTwelve)) wrong.push_back("card digits: " + line);
        for (const std::string& start : clientStarts)
            if (line.starts_with(start)) wrong.push_back("begun by a client: " + line);
    }
    EXPECT_EQ(std::vector<std::string>{}, wrong);
}

class ClientValuesInLogTest : public AcceptanceTest {};

// A client's value that holds the words of the writer's rules (the removed TranType field, the unlogged
// stream, the names of the card fields it masks) is logged whole, no removal runs between a card and its
// mask, and the request's own card is masked all the same.
TEST_F(ClientValuesInLogTest, TheWritersWordsInAClientsValueSetOffNoRule) {
    struct Case {
        const char* name;
        std::string more, trace;
        std::vector<std::string> logged;  // on the request line
    };
    const std::string administrative = "TranType=Administrative4532015112830366";
    // The request's own card, masked beside the client's words.
    const std::string maskedCard = "AcctNo=XXXXXXXXXXXX0366\x1C";
    const Case cases[] = {
        {"the removed field's words before a card, in Memo and the trace",
         "|Memo=" + administrative,
         administrative,
         {"Memo=TranType=AdministrativeXXXXXXXXXXXX0366]"}},
        {"the removed field's words in Address",
         "|Address=see TranType=Administrative!Hello",
         "lane 12",
         {"Address=see TranType=Administrative!Hello]"}},
        {"the unlogged stream's words before a card in Memo",
         "|Memo=TStream=Keltrix 4532 0151 1283 0366",
         "lane 13",
         {"Memo=TStream=Keltrix XXXX XXXX XXXX 0366]"}},
        {"the unlogged stream's words as the trace", "", "TStream=Keltrix", {"TStream=Transaction\x1C"}},
        {"the card field's name in Memo",
         "|Memo=see AcctNo=1234 thanks",
         "lane 14",
         {"Memo=see AcctNo=1234 thanks]", maskedCard}},
        {"the track's field name in Memo",
         "|Memo=Track2=5 cups",
         "lane 15",
         {"Memo=Track2=5 cups]", maskedCard}},
        {"the PIN block's field name in Memo",
         "|Memo=PINBlock=ok done",
         "lane 16",
         {"Memo=PINBlock=ok done]", maskedCard}},
        {"the expiry date's field name in Address",
         "|Address=ExpDate=1230 apt 5",
         "lane 17",
         {"Address=ExpDate=1230 apt 5]", maskedCard}},
        {"the card code's field name in Memo and the trace",
         "|Memo=CVVData=999 rear",
         "CVVData=999 rear",
         {"Memo=CVVData=999 rear]", maskedCard}},
    };
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer =
            pos->Send(CardRequest("Sale", std::to_string(++invoice), "1.00", c.more), true, false, c.trace);
        EXPECT_EQ("000000", answer.code) << answer.document;
    }
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    invoice = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string invoiceField = "InvoiceNo=" + std::to_string(++invoice) + "\x1C";
        size_t requestLines = 0;
        for (const std::string& line : LogLines(log)) {
            if (line.find("Request ->[") == std::string::npos || line.find(invoiceField) == std::string::npos)
                continue;
            ++requestLines;
            for (const std::string& part : c.logged) EXPECT_NE(std::string::npos, line.find(part)) << line;
        }
        EXPECT_EQ(1u, requestLines) << log;
        // The reply copies: the acknowledgement and the final reply (the card in the trace masked).
        EXPECT_LE(2u, Count(log, "<UserTraceData>" + c.trace.substr(0, 23))) << log;
    }
    ExpectTheLogsOwnLines(log, {});
}

// A client's number beside a control byte is logged as sent: the digits of the log's own escape are never
// read as card digits. A card joined to a number by a control byte is one run where it is stored, and the log
// shows the free text as the batch keeps it: the run keeps only its last four. A field that reaches a
// processor message may be refused for the control byte instead.
TEST_F(ClientValuesInLogTest, ANumberBesideAControlByteIsLoggedAsSent) {
    struct Case {
        const char* name;
        std::string value, logged;
    };
    // clang-format off
    const Case cases[] = {
        {"a TAB before eleven digits", "Ref\t14056086574", "Ref\\x0914056086574"},
        {"an SOH before twelve digits", "R\x01" "104056086571", "R\\x01104056086571"},
        {"a card, a TAB and a number", "4532015112830366\t123456787", "XXXXXXXXXXXXXXXX\\x09XXXXX6787"},
        {"a card, a CR LF and a number", "4532015112830366\r\n123456787",
         "XXXXXXXXXXXXXXXX\\x0D\\x0AXXXXX6787"},
    };
    // clang-format on
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    int invoice = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer memo = pos->Send(
            CardRequest("Sale", std::to_string(++invoice), "1.00", "|Memo=" + c.value), true, false, c.value);
        EXPECT_EQ("000000", memo.code) << memo.document;
        EXPECT_EQ(c.value, memo.Get("UserTraceData"));
        const Answer address =
            pos->Send(CardRequest("Sale", std::to_string(++invoice), "1.00", "|Address=" + c.value));
        EXPECT_TRUE(ApprovedOrClearlyRefused(address)) << address.document;
    }
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1u, Count(log, "Memo=" + c.logged + "]")) << log;
        EXPECT_EQ(1u, Count(log, "Address=" + c.logged + "]")) << log;
        // The acknowledgement and the final reply.
        EXPECT_LE(2u, Count(log, "<UserTraceData>" + c.logged + "</UserTraceData>")) << log;
    }
    EXPECT_EQ(std::string::npos, log.find("\\xXX")) << log;
    ExpectTheLogsOwnLines(log, {});
}

// Requests of the forms the server does not decrypt, laid out as a request is (trace, FS, form, "00", STX,
// DC1, key blob, DC2, cipher text): each is logged, and none with its session key blob.
TEST_F(ClientValuesInLogTest, NoSessionKeyBlobOfAnyFormIsLogged) {
    struct Sent {
        std::string trace, blob;
    };
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    std::vector<Sent> sent;
    // The abort first: it has no reply, and the replies to the later ones show it was read.
    for (const char form : {'A', '1', 'E', 'Q', '2'}) {
        SCOPED_TRACE(form);
        const std::string trace = std::string("lane ") + form;
        std::string envelope = pos->Envelope(CardRequest("Sale", "31", "1.00"), trace, form);
        const size_t dc1 = envelope.find(tools::kDC1), dc2 = envelope.find(tools::kDC2);
        ASSERT_TRUE(dc1 != std::string::npos && dc2 != std::string::npos && dc2 > dc1 + 64);
        // Form 2 with a blob whose wrapped key is damaged: the request cannot be decrypted.
        if (form == '2') envelope.replace(dc2 - 8, 8, "00000000");
        sent.push_back({trace, envelope.substr(dc1 + 1, dc2 - dc1 - 1)});
        ASSERT_TRUE(pos->SendRaw(envelope));
        if (form == 'A') continue;
        const auto reply = pos->ReadFrame(40000);
        ASSERT_TRUE(reply.has_value());
        EXPECT_NE(std::string::npos, reply->payload.find("<UserTraceData>" + trace + "</UserTraceData>"))
            << reply->payload;
    }
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.trace);
        EXPECT_NE(std::string::npos, log.find("[" + s.trace + "\\x1C")) << "its request line\n" << log;
        for (size_t at = 0; at + 24 <= s.blob.size(); at += 8)
            ASSERT_EQ(std::string::npos, log.find(s.blob.substr(at, 24))) << "blob at " << at << "\n" << log;
    }
    ExpectTheLogsOwnLines(log, {});
}

// A void whose trace text holds line breaks, while the processor drops the reversal's connection: each failed
// attempt logs the reply with the trace escaped, and the trace writes no line of its own.
TEST_F(ClientValuesInLogTest, AVoidsTraceBeginsNoLineOfTheReversalsAttempts) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    const Answer sale = pos->Send(CardRequest("Sale", "41", "12.50"));
    ASSERT_EQ("Approved", sale.status) << sale.document;
    sim_->SetFault(tools::SimFault::kResetInHandshake);
    const std::string trace = "V\r\nFORGEDREV\r\n----";
    const Answer voided = pos->Send(
        CardRequest("VoidSale", "41", "12.50", "|AuthCode=" + sale.Get("AuthCode")), true, false, trace);
    ASSERT_EQ("Approved", voided.status) << voided.document;
    EXPECT_EQ(trace, voided.Get("UserTraceData"));
    ASSERT_TRUE(testsupport::AwaitLogText(Folder(), "Reversal not carried out (Attempt# 3), kept: "));
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    const std::string shown = "<UserTraceData>V\\x0D\\x0AFORGEDREV\\x0D\\x0A----</UserTraceData>";
    size_t attempts = 0;
    for (const std::string& line : LogLines(log))
        if (line.find(shown) != std::string::npos && line.find("Request ->") == std::string::npos) ++attempts;
    // The void's acknowledgement and final reply, and the three attempts' replies.
    EXPECT_LE(5u, attempts) << log;
    // The log's own separator lines are dashes too: the trace's would stand before the element's end.
    ExpectTheLogsOwnLines(log, {"FORGEDREV", "----<"});
}

// An AuthCode and a Purchase with line breaks, TAB or the RS...US pair: logged escaped and whole on the
// request line and on the void's approval line, or refused with a clear error; none begins a line.
TEST_F(ClientValuesInLogTest, AnAuthCodeOrPurchaseWithLineBreaksBeginsNoLine) {
    struct Case {
        const char* name;
        std::string tranCode, purchase, more, logged;  // `logged`: on the request line
        std::string approval;                          // on the approval's line, when approved
    };
    // clang-format off
    const Case cases[] = {
        {"a voice authorisation with CR LF", "VoiceAuth", "7.00", "|AuthCode=A\r\nFAK",
         "AuthCode=A\\x0D\\x0AFAK", ""},
        {"its void", "VoidSale", "7.00", "|AuthCode=A\r\nFAK", "AuthCode=A\\x0D\\x0AFAK",
         "App#:A\\x0D\\x0AFAK"},
        {"a voice authorisation with RS..US", "VoiceAuth", "8.00", "|AuthCode=\x1E" "AB\x1F" "C",
         "AuthCode=\\x1EAB\\x1FC", ""},
        {"its void", "VoidSale", "8.00", "|AuthCode=\x1E" "AB\x1F" "C", "AuthCode=\\x1EAB\\x1FC",
         "App#:\\x1EAB\\x1FC"},
        {"a balance with LF and TAB", "Balance", "1\nFORGED\t00", "", "Purchase=1\\x0AFORGED\\x0900", ""},
    };
    // clang-format on
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    std::vector<bool> approved;
    int invoice = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The void takes back the voice authorisation before it.
        const std::string n = std::to_string(c.tranCode == "VoidSale" ? invoice : ++invoice);
        const Answer answer = pos->Send(CardRequest(c.tranCode, n, c.purchase, c.more));
        EXPECT_TRUE(ApprovedOrClearlyRefused(answer)) << answer.document;
        approved.push_back(answer.code == "000000");
    }
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
        if (approved[i] && !c.approval.empty()) {
            EXPECT_NE(std::string::npos, log.find(c.approval)) << log;
        }
    }
    ExpectTheLogsOwnLines(log, {"FAK", "FORGED"});
}

// The processor's words come from outside too: a batch header refused in words that hold CR LF, an RS..US
// span and a backslash reaches the client as sent, while the close-failed line and the log's copy of the
// clear 4003 reply show them escaped: they begin no line, none of them is erased, no byte of them stands raw.
TEST_F(ClientValuesInLogTest, TheProcessorsRefusalTextBeginsNoLineAndLosesNothing) {
    const std::string refusal = "R\r\nFORGED1\x1eQZ\x1f\\";
    const std::string shown = "R\\x0D\\x0AFORGED1\\x1EQZ\\x1F\\x5C";
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    EXPECT_EQ("000000", pos->Send(CardRequest("Sale", "31", "1.00")).code);
    batch_.SetFault(tools::SimBatchFault::kRefuseHeader);
    batch_.SetRefusalText(refusal);
    const Answer refused = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("004003", refused.code) << refused.document;
    EXPECT_NE(std::string::npos, refused.document.find("<TextResponse>" + refusal + "</TextResponse>"))
        << refused.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = testsupport::LogFilesText(Folder());
    EXPECT_EQ(1u, Count(log, "BatchClose of batch ")) << log;
    EXPECT_NE(std::string::npos, log.find("failed (4003) [" + shown + "] for ")) << log;
    EXPECT_NE(std::string::npos, log.find("<TextResponse>" + shown + "</TextResponse>")) << log;
    for (const std::string& line : LogLines(log)) {
        if (line.find("FORGED1") == std::string::npos) continue;
        for (size_t at = line.find('\\'); at != std::string::npos; at = line.find('\\', at + 1))
            EXPECT_EQ(0, line.compare(at, 2, "\\x")) << "a backslash as sent: " << line;
    }
    ExpectTheLogsOwnLines(log, {"FORGED1"});
}

}  // namespace
}  // namespace acceptance
