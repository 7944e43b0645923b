#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/request/ReplyFrame.h"
#include "server/request/TranRequest.h"

namespace {

#define FS "\x1c"

std::string X(size_t count) {
    return std::string(count, 'X');
}

// The text between a document's UserTraceData tags.
std::string TraceIn(const std::string& document) {
    const std::string open = "<UserTraceData>", close = "</UserTraceData>";
    const size_t begin = document.find(open);
    const size_t end = document.rfind(close);
    if (begin == std::string::npos || end == std::string::npos) return "(none)";
    return document.substr(begin + open.size(), end - begin - open.size());
}

// The request line's text is decided by the fields as the parser reads them (the last of a repeated key),
// never by a client's words in another field's value.
TEST(RequestTextForTheLogTest, TheStreamAndTranTypeRulesReadTheParsedFields) {
    struct Case {
        const char* name;
        std::string fields;
        std::optional<std::string> logged;
    };
    const Case cases[] = {
        {"AdministrativeFieldRemovedWithItsSeparator",
         "TStream=Admin" FS "TranType=Administrative" FS "TranCode=BatchClose",
         "TStream=Admin" FS "TranCode=BatchClose"},
        {"AdministrativeFieldAtTheEnd", "TStream=Admin" FS "TranType=Administrative", "TStream=Admin"},
        {"TheParsedTranTypeIsTheLast", "TranType=Administrative" FS "TranType=Credit" FS "Memo=x",
         "TranType=Administrative" FS "TranType=Credit" FS "Memo=x"},
        {"OnlyTheParsedFieldGoes", "Memo=TranType=Administrative" FS "TranType=Administrative" FS "A=1",
         "Memo=TranType=Administrative" FS "A=1"},
        {"WordsInAMemoStay", "TranType=Credit" FS "Memo=TranType=Administrative4532015112830366",
         "TranType=Credit" FS "Memo=TranType=AdministrativeXXXXXXXXXXXX0366"},
        {"TheUnloggedStream", "TStream=Keltrix" FS "TranCode=Sale", std::nullopt},
        {"TheUnloggedStreamsWordsInAMemo", "TStream=Transaction" FS "Memo=TStream=Keltrix 4532",
         "TStream=Transaction" FS "Memo=TStream=Keltrix 4532"},
        {"TheParsedStreamIsTheLast", "TStream=Keltrix" FS "TStream=Transaction",
         "TStream=Keltrix" FS "TStream=Transaction"},
        {"CardFieldsMasked", "AcctNo=4532015112830366" FS "ExpDate=1225",
         "AcctNo=XXXXXXXXXXXX0366" FS "ExpDate=XXXX"},
        // Memo and Address show as the batch stores them, uncut: a mistyped card, with X before it or none,
        // a swipe's data and the cardholder's name. Every field of the name; other fields' words stay.
        {"AMistypedCardInMemo", "Memo=XXXX 4111 1111 1111 1112" FS "InvoiceNo=4111111111111112",
         "Memo=XXXX XXXX XXXX XXXX 1112" FS "InvoiceNo=4111111111111112"},
        {"AMistypedCardInAddress", "Address=5555-5555-5555-4445" FS "Address=XXXX 5555 5555 5555 444",
         "Address=XXXX-XXXX-XXXX-4445" FS "Address=XXXX XXXX XXXX XXX5 444"},
        {"ASwipeInMemo", "Memo=;4532015112830366=27121015550123456?",
         "Memo=;XXXXXXXXXXXX0366=XXXXXXXXXXXXXXXXX?"},
        {"ASwipeInAddress", "Address=%B5555555555554444^SMITH/ANNA^2712101777777777?" FS "Purchase=1.00",
         "Address=%BXXXXXXXXXXXX4444^XXXXXXXXXX^XXXXXXXXXXXXXXXX?" FS "Purchase=1.00"},
        {"ALongMemoUncut", "Memo=Card no 4111 1111 1111 1112 lane 4",
         "Memo=Card no XXXX XXXX XXXX 1112 lane 4"},
    };
    for (const Case& c : cases) {
        CTranRequest request;
        request.m_RequestText = c.fields;
        request.m_ClearFields = true;
        EXPECT_EQ(c.logged, request.RequestTextForTheLog()) << c.name;
    }
}

// An envelope that was not decrypted is logged without its key blob, whatever its form, and a DC1..DC2 in the
// trace in front of it is the client's text: it stays, escaped, and the blob after it still goes.
TEST(RequestTextForTheLogTest, AnEnvelopesKeyBlobIsNeverLogged) {
    struct Case {
        const char* name;
        std::string envelope, logged;
    };
    // clang-format off
    const Case cases[] = {
        {"Abort", "lane 1" FS "A00\x02\x11" "0102A4B5\x12" "C0FFEE\x03", "lane 1\\x1CA00\\x02C0FFEE\\x03"},
        {"OldClient", "lane 1" FS "100\x02\x11" "0102A4B5\x12" "C0FFEE", "lane 1\\x1C100\\x02C0FFEE"},
        {"UnknownForm", "lane 1" FS "Q00\x02\x11" "0102A4B5\x12" "C0FFEE", "lane 1\\x1CQ00\\x02C0FFEE"},
        {"DC1AndDC2InTheTrace", "Card\x11" "0366\x12" "W" FS "200\x02\x11" "0102A4B5\x12" "C0FFEE",
         "Card\\x110366\\x12W\\x1C200\\x02C0FFEE"},
        {"DC1InTheTraceOnly", "lane\x11" FS "E00\x02\x11" "0102A4B5\x12" "C0FFEE",
         "lane\\x11\\x1CE00\\x02C0FFEE"},
    };
    // clang-format on
    for (const Case& c : cases) {
        CTranRequest request;
        request.m_RequestText = c.envelope;
        EXPECT_EQ(c.logged, request.RequestTextForTheLog()) << c.name;
    }
}

// Only a recognised envelope (trace, FS, a known form character, then the STX) has a trace text of the
// client's own, which no card field's name in it masks. Any other message is masked as card fields wherever
// they stand, on its request line and in the log's copy of its error reply, which echoes it; the client's
// reply echoes it as sent.
TEST(RequestTextForTheLogTest, AMessageInNoEnvelopeShowsNoCardField) {
    struct Case {
        const char* name;
        std::string text;
        bool enveloped;
        std::string logged;  // the request line's text
        std::string echoed;  // the trace text in the log's copy of the error reply
    };
    const std::string track = "Track2=XXXXXXXXXXXXX1111=XXXXXXXXXXXXXXXXX";
    // clang-format off
    const Case cases[] = {
        {"a track, then fields", "Track2=;4111111111111111=2512101123456789?" FS "TStream=Transaction" FS "TranCode=Sale",
         false, track + "\\x1CTStream=Transaction\\x1CTranCode=Sale",
         track + "\\x1CTStream=Transaction\\x1CTranCode=Sale"},
        {"a CVV, then a field", "CVVData=987" FS "TStream=Transaction", false,
         "CVVData=XXX\\x1CTStream=Transaction", "CVVData=XXX\\x1CTStream=Transaction"},
        {"fields with no FS", "ExpDate=1225 CVVData=654 AcctNo=4111111111111111", false,
         "ExpDate=XXXX CVVData=XXX AcctNo=XXXXXXXXXXXX1111", "ExpDate=XXXX CVVData=XXX AcctNo=XXXXXXXXXXXX1111"},
        {"an account before an expiry with no FS", "AcctNo=4111111111111111 ExpDate=1225", false,
         "AcctNo=XXXXXXXXXXXX1111 ExpDate=XXXX", "AcctNo=XXXXXXXXXXXX1111 ExpDate=XXXX"},
        {"a word, then a track and a CVV", "X" FS "Track2=;4111111111111111=2512101333333333?" FS "CVVData=321",
         false, "X\\x1C" + track + "\\x1CCVVData=XXX", "X\\x1C" + track + "\\x1CCVVData=XXX"},
        {"an unknown form", "CVVData=321 lane" FS "Q00\x02" "C1PHER", false,
         "CVVData=XXXXXXXX\\x1CQ00\\x02C1PHER", "CVVData=XXXXXXXX"},
        {"the STX before the FS", "CVVData=321\x02" FS "A00", false, "CVVData=XXXX\\x1CA00", "CVVData=XXXX"},
        // A recognised envelope's trace text is the client's own; what follows it is masked.
        {"an old client's envelope", "CVVData=321 lane" FS "100\x02" "AcctNo=4111111111111111 ExpDate=1225", true,
         "CVVData=321 lane\\x1C100\\x02AcctNo=XXXXXXXXXXXX1111 ExpDate=XXXX", "CVVData=321 lane"},
        {"a clear envelope", "lane 4" FS "000\x02" "Track2=;4111111111111111=2512101123456789?", true,
         "lane 4\\x1C000\\x02" + track, "lane 4"},
        // A swipe in no envelope: the track data after the card number, to its end sentinel, shows nothing
        // but its '=' (the cardholder's name included); the number keeps its last four.
        {"a track 2 alone", ";4111111111111111=25121015550123456?", false,
         ";XXXXXXXXXXXX1111=" + X(17) + "?", ";XXXXXXXXXXXX1111=" + X(17) + "?"},
        {"a track 1 alone", "%B4111111111111111^CARDHOLDER/JANE^2512101777777777?", false,
         "%BXXXXXXXXXXXX1111^" + X(15) + "^" + X(16) + "?", "%BXXXXXXXXXXXX1111^" + X(15) + "^" + X(16) + "?"},
        {"a track 2 between fields", "TStream=Transaction" FS ";4111111111111111=25121016660123456?" FS "Purchase=1.00",
         false, "TStream=Transaction\\x1C;XXXXXXXXXXXX1111=" + X(17) + "?\\x1CPurchase=1.00",
         "TStream=Transaction\\x1C;XXXXXXXXXXXX1111=" + X(17) + "?\\x1CPurchase=1.00"},
        {"tracks 1 and 2", "B4111111111111111^DOE/JOHN Q^25121018888888?;4111111111111111=2512101999999999?",
         false, "BXXXXXXXXXXXX1111^" + X(10) + "^" + X(14) + "?;XXXXXXXXXXXX1111=" + X(16) + "?",
         "BXXXXXXXXXXXX1111^" + X(10) + "^" + X(14) + "?;XXXXXXXXXXXX1111=" + X(16) + "?"},
        // The account in groups, a blank before the separator, a chip card's 'D'.
        {"a track 1 with the account in groups", "%B3782 822463 10005^AMEX/CARD HOLDER^2612101777777777?", false,
         "%BXXXX XXXXXX X0005^" + X(16) + "^" + X(16) + "?", "%BXXXX XXXXXX X0005^" + X(16) + "^" + X(16) + "?"},
        {"a blank before the separator", "%B4111 1111 1111 1111 ^ROE/RICHARD^26121014444444?", false,
         "%BXXXX XXXX XXXX 1111 ^" + X(11) + "^" + X(14) + "?",
         "%BXXXX XXXX XXXX 1111 ^" + X(11) + "^" + X(14) + "?"},
        {"a chip card's track 2", ";4111111111111111D2612101555012346?", false,
         ";XXXXXXXXXXXX1111D" + X(16) + "?", ";XXXXXXXXXXXX1111D" + X(16) + "?"},
        // An envelope with no STX is no envelope: its key blob leaves the reply's copy as it leaves the line.
        {"a key blob with no STX", "lane" FS "200\x11" "0102A4B5C6\x12" "C0FFEE", false, "lane\\x1C200C0FFEE",
         "lane\\x1C200C0FFEE"},
        {"a key blob cut before its DC2", "lane" FS "200\x11" "0102B7C8D9E0\x03", false, "lane\\x1C200",
         "lane\\x1C200"},
        {"a key blob cut before its DC2, then a field", "lane" FS "200\x11" "0102B7C8D9E0" FS "Purchase=1.00",
         false, "lane\\x1C200\\x1CPurchase=1.00", "lane\\x1C200\\x1CPurchase=1.00"},
        // A mistyped card: the log shows it as the store's mask writes it.
        {"a mistyped card", "Card 4111 1111 1111 1112" FS "A", false, "Card XXXX XXXX XXXX 1112\\x1CA",
         "Card XXXX XXXX XXXX 1112\\x1CA"},
        {"a mistyped card in an envelope's trace", "Card 4532015112830367" FS "100\x02" "x", true,
         "Card XXXXXXXXXXXX0367\\x1C100\\x02x", "Card XXXXXXXXXXXX0367"},
    };
    // clang-format on
    for (const Case& c : cases) {
        CTranRequest request;
        request.SetText(CServerContext{}, c.text);
        EXPECT_EQ(c.enveloped, request.m_Enveloped) << c.name;
        EXPECT_EQ(c.logged, request.RequestTextForTheLog()) << c.name;
        const std::string reply = request.BuildErrorReply(CServerContext{});
        const std::string echoedAsSent = request.m_TraceText.Raw();
        EXPECT_EQ(echoedAsSent, TraceIn(reply)) << c.name << ": the client's copy";
        EXPECT_EQ(c.echoed, TraceIn(request.ErrorReplyForTheLog())) << c.name;
    }
}

}  // namespace
