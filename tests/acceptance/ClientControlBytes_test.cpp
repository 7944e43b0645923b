// A control byte a client puts in a field that travels to the processor is refused with that field's error on
// the real program, so the simulated processor never receives one: a dial frame would end at an ETX, and a
// processor reading FS-separated fields would read the rest shifted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

class ClientControlBytesTest : public AcceptanceTest {};

TEST_F(ClientControlBytesTest, FieldsWithControlBytesAreRefusedAndNoneReachesTheProcessor) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();
    struct Case {
        const char* name;
        std::string request;
        const char* code;
    };
    // clang-format off
    const Case cases[] = {
        {"Address", Credit("Sale", "11", "1.00", "|Address=1 MAIN\x03ST\x1e" "9|Zip=12345"), "001003"},
        {"OperatorID", Credit("Sale", "12", "1.00", "|OperatorID=op\x03"), "100202"},
        {"OperatorID before a clerk", Credit("Sale", "13", "1.00", "|OperatorID=\x1e\x03" "CLERK1"), "100202"},
        {"VoiceAuth AuthCode", Credit("VoiceAuth", "14", "1.00", "|AuthCode=AB\x03" "12"), "100206"},
        {"VoiceAuth AuthCode in RS US", Credit("VoiceAuth", "15", "1.00", "|AuthCode=\x1e" "AB\x1f" "C"),
         "100206"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer refused = pos->Send(c.request);
        EXPECT_EQ(c.code, refused.code) << refused.document;
        EXPECT_EQ("Error", refused.status) << refused.document;
    }

    // The same requests well formed go through, and the batch with them closes.
    for (const std::string& request :
         {Credit("Sale", "21", "1.00", "|Address=1 MAIN ST 9|Zip=12345|OperatorID=CLERK1"),
          Credit("VoiceAuth", "22", "1.00", "|AuthCode=AB12")}) {
        const Answer approved = pos->Send(request);
        EXPECT_EQ("000000", approved.code) << approved.document;
    }
    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("000000", closed.code) << closed.document;
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    // The processor got the sale's address block and the batch's details, and no control byte but FS.
    const std::vector<tools::SimMessage> messages = sim_->Messages();
    int details = 0;
    bool addressBlock = false;
    for (const tools::SimMessage& message : messages) {
        if (Describe(message.text) == "batch detail") ++details;
        if (message.text.find("A1 MAIN ST 9         123459999") != std::string::npos) addressBlock = true;
    }
    EXPECT_EQ(2, details);
    EXPECT_TRUE(addressBlock);
    for (const tools::SimMessage& message : messages)
        for (const char c : message.text) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte == 0x1c || (byte >= 0x20 && byte != 0x7f)) << static_cast<int>(byte);
        }
}

}  // namespace
}  // namespace acceptance
