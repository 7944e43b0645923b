// A client that sends its fields in no envelope (no trace, FS, form character and STX before them): on the
// real program, no line of the log shows a track's data after its '=', '^' or 'D' (a cardholder's name among
// it, the account in groups or not), a CVV, an expiry or a key blob of such a message, whole or cut before
// its DC2, on its request line or in the log's copy of its error reply, while the reply the client gets
// echoes it as sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

class NoEnvelopeTest : public AcceptanceTest {};

TEST_F(NoEnvelopeTest, AMessageInNoEnvelopeShowsNoCardFieldInTheLog) {
    const std::string fs = "\x1C";
    const std::vector<std::string> messages = {
        "Track2=;4111111111111111=2512101123456789?" + fs + "TStream=Transaction" + fs + "TranCode=Sale",
        "CVVData=987" + fs + "TStream=Transaction",
        "ExpDate=1225 CVVData=654 AcctNo=4111111111111111",
        "X" + fs + "Track2=;4111111111111111=2512101333333333?" + fs + "CVVData=321",
        // Swipes with no field name: the track data after the card number, the cardholder's name among it.
        ";4111111111111111=25121015550123456?",
        "%B4111111111111111^CARDHOLDER/JANE^2512101777777777?",
        "TStream=Transaction" + fs + ";4111111111111111=25121016660123456?" + fs + "Purchase=1.00",
        "B4111111111111111^DOE/JOHN Q^25121018888888?;4111111111111111=2512101999999999?",
        // A key blob with no STX after it.
        "lane" + fs +
            "200\x11"
            "0102A4B5C6\x12"
            "C0FFEE",
        // Swipes of other shapes: the account in groups, a blank before the separator, a chip card's 'D'.
        "%B3782 822463 10005^AMEX/CARD HOLDER^2612101777777777?",
        "%B4111 1111 1111 1111 ^ROE/RICHARD^26121014444444?",
        ";4111111111111111D2612101555012346?",
        // A key blob cut before its DC2.
        "lane" + fs + "200\x11" + "0102B7C8D9E0",
    };
    // What none of the log's lines may hold: the tracks' data after their '=' or '^', the cardholders' names,
    // the CVVs, the expiry and the key blob.
    const std::vector<std::string> secrets = {"2512101123456789",
                                              "2512101333333333",
                                              "=987",
                                              "=654",
                                              "=321",
                                              "=1225",
                                              "1225 ",
                                              "25121015550123456",
                                              "CARDHOLDER",
                                              "JANE",
                                              "2512101777777777",
                                              "25121016660123456",
                                              "DOE/JOHN",
                                              "25121018888888",
                                              "2512101999999999",
                                              "0102A4B5C6",
                                              "822463",
                                              "AMEX",
                                              "HOLDER",
                                              "RICHARD",
                                              "2612101777777777",
                                              "26121014444444",
                                              "2612101555012346",
                                              "0102B7C8D9E0"};
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    for (const std::string& message : messages) {
        SCOPED_TRACE(JoinsLeftOut(message));
        ASSERT_TRUE(pos->SendRaw(message + "\x03"));
        const auto reply = pos->ReadFrame(40000);
        ASSERT_TRUE(reply.has_value());
        EXPECT_NE(std::string::npos, reply->payload.find("<KTXXReturnCode>004010</KTXXReturnCode>"))
            << reply->payload;
        EXPECT_NE(std::string::npos, reply->payload.find("<UserTraceData>" + message + "</UserTraceData>"))
            << "the client's reply echoes the message as sent\n"
            << reply->payload;
    }
    pos.reset();
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    const std::string log = AllLogText(Folder());
    for (const std::string& secret : secrets)
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret << "\n" << log;
    EXPECT_EQ(std::vector<std::string>{}, CardNumbersIn(log)) << log;
    // Each message is logged: on its request line and in its reply's copy, its card fields masked.
    EXPECT_NE(std::string::npos,
              log.find("Request ->[Track2=XXXXXXXXXXXXX1111=XXXXXXXXXXXXXXXXX\\x1CTStream"))
        << log;
    EXPECT_NE(std::string::npos,
              log.find("<UserTraceData>ExpDate=XXXX CVVData=XXX AcctNo=XXXXXXXXXXXX1111</UserTraceData>"))
        << log;
    EXPECT_NE(std::string::npos, log.find("<UserTraceData>X\\x1CTrack2=XXXXXXXXXXXXX1111=")) << log;
    EXPECT_NE(std::string::npos, log.find("<UserTraceData>%BXXXXXXXXXXXX1111^" + std::string(15, 'X') + "^" +
                                          std::string(16, 'X') + "?<"))
        << log;
    EXPECT_NE(std::string::npos, log.find("<UserTraceData>;XXXXXXXXXXXX1111D" + std::string(16, 'X') + "?<"))
        << log;
    EXPECT_NE(std::string::npos, log.find("<UserTraceData>lane\\x1C200C0FFEE</UserTraceData>")) << log;
    EXPECT_NE(std::string::npos, log.find("<UserTraceData>lane\\x1C200</UserTraceData>")) << log;
}

}  // namespace
}  // namespace acceptance
