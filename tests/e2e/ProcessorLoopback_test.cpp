// A POS client's sale through the POS port, the request queue, the processor interface and the simulated
// processor, and back to the client decrypted. The fake back end plays the database thread: it answers the
// write test and stores the approval.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/FakeBackEnd.h"
#include "tests/support/LoopbackProgram.h"
#include "tests/support/ServerOutput.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"

namespace {

constexpr int kReadMs = testsupport::kLoopbackReadMs;

std::string Sale(const std::string& purchase) {
    return testsupport::WithFieldSeparators(
        "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=77|RefNo=1001|"
        "AcctNo=4111111111111111|ExpDate=1225|Purchase=" +
        purchase);
}

class ProcessorLoopbackTest : public ::testing::Test {
protected:
    testsupport::LoopbackProgram program_{[] {
        testsupport::LoopbackOptions options;
        options.batchNo = "121226001";
        return options;
    }()};
    // Plays the database thread: answers the write test and stores the approval.
    testsupport::FakeBackEnd backEnd_{program_.Objects().Server(), /*playsProcessorToo=*/false};
};

TEST_F(ProcessorLoopbackTest, EncryptedSaleIsAnsweredWithWhatTheProcessorSent) {
    struct Case {
        const char* name;
        const char* purchase;
        const char* status;
        const char* text;  // the processor's status text
    };
    const Case cases[] = {
        {"approved", "12.50", "Approved", "APPROVED        "},
        {"declined", "12.01", "Declined", "DECLINED        "},
    };
    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_NO_FATAL_FAILURE(program_.Login(client));
    for (const Case& c : cases) {
        const size_t before = program_.Sim().Messages().size();
        ASSERT_TRUE(client.SendRequest(Sale(c.purchase), "lane 1")) << c.name;
        EXPECT_EQ("Queued:045:000", testsupport::ReplyOf(client.ReadFrame(kReadMs)).text) << c.name;
        auto frame = client.ReadFrame(kReadMs);
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ('2', frame->type) << c.name << ": encrypted";
        const std::string document = client.Document(*frame);
        EXPECT_EQ(c.status, testsupport::ReplyOf(document).status) << document;
        EXPECT_EQ(c.text, testsupport::ReplyOf(document).text) << document;

        // What the simulator received and answered.
        const auto messages = program_.Sim().Messages();
        ASSERT_EQ(before + 2, messages.size()) << c.name << ": the authorisation and its completion";
        const std::string& auth = messages[before].text;
        const std::string trace = auth.substr(34, 4);
        std::string cents = c.purchase;
        cents.erase(cents.find('.'), 1);
        EXPECT_EQ("0000" + cents, auth.substr(76, 8)) << c.name;
        EXPECT_EQ(c.purchase, tools::ElementText(document, "Purchase").value_or("?")) << document;
        EXPECT_EQ(c.purchase, tools::ElementText(document, "Authorize").value_or("?")) << document;
        if (std::string(c.status) == "Approved") {
            EXPECT_EQ("AP" + trace, tools::ElementText(document, "AuthCode").value_or("?")) << document;
            EXPECT_EQ("COMPLETED       ", messages[before + 1].text.substr(64, 16)) << c.name;
        }
    }
}

}  // namespace
