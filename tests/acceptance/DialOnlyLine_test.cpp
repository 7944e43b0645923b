// The dial line only, on the real program with the simulated modem, whose line delivers seven data bits as a
// 7E1 line does. Letters of UTF-8 and Windows-1252 in the Address and OperatorID of sales: every frame of the
// sales and of the batch close arrives with exactly the separators of the same sale written in plain ASCII,
// and no other control byte. A trailer the processor only ACKs: the next BatchClose uploads nothing and
// warns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

// Dial only, on COM1; no test connection at start.
const std::map<int, std::string> kDialOnly = {{9, "Y"}, {12, "2"}, {13, "1"}};

class DialOnlyLineTest : public AcceptanceTest {
protected:
    DialOnlyLineTest() : AcceptanceTest(tools::SimFault::kRefuseConnections) {}
};

// The FS separators of a message as the modem's journal writes it (bytes outside 0x20 to 0x7E as <XX>); -1
// when it holds any other control byte.
int Separators(const std::string& journalLine) {
    int fs = 0;
    for (size_t at = journalLine.find('<'); at != std::string::npos; at = journalLine.find('<', at + 1)) {
        if (journalLine.compare(at, 4, "<1C>") != 0) return -1;
        ++fs;
    }
    return fs;
}

TEST_F(DialOnlyLineTest, LettersAboveAsciiArriveAsBlanksAndAddNoSeparator) {
    testsupport::TempDir modemFolder;
    ModemProcess modem(modemFolder.path().string());
    ASSERT_TRUE(modem.Running());
    setup_.modemDevice = modem.Device();
    setup_.modemLines = modem.LinesFile();
    ASSERT_NO_FATAL_FAILURE(StartServer(kDialOnly));
    auto pos = Session();
    struct Case {
        const char* name;
        std::string address, operatorId;
        const char* addressOnTheLine;
    };
    const Case cases[] = {
        {"ASCII", "MUNCHENER STR 5", "JURGEN", "MUNCHENER STR 5"},
        {"UTF-8", "M\xC3\x9CNCHENER STR 5", "J\xC3\x9CRGEN", "M  NCHENER STR 5"},
        {"Windows-1252", "\x93S\xC3O PAULO\x94", "\x8CLAF", " S O PAULO "},
    };
    int invoice = 51;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = modem.Messages().size();
        const Answer sale =
            pos->Send(Credit("Sale", std::to_string(invoice++), "12.50",
                             "|Address=" + c.address + "|Zip=12345|OperatorID=" + c.operatorId));
        EXPECT_EQ("Approved", sale.status) << sale.document;
        ASSERT_TRUE(Eventually([&] { return modem.Messages().size() > before; }));
        const std::string authorisation = modem.Messages()[before];
        EXPECT_EQ("authorisation 01 00001250", Describe(authorisation));
        EXPECT_NE(std::string::npos, authorisation.find(c.addressOnTheLine)) << authorisation;
    }
    const Answer closed = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("Success", closed.status) << closed.document;
    EXPECT_EQ("3", closed.Get("BatchItemCount"));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();

    // Each kind of frame holds as many separators as its plain-ASCII sibling, and nothing else below 0x20.
    std::map<std::string, std::vector<int>> separators;
    for (const std::string& message : modem.Messages())
        separators[Describe(message)].push_back(Separators(message));
    EXPECT_EQ(3u, separators["authorisation 01 00001250"].size());
    EXPECT_EQ(3u, separators["batch detail"].size());
    for (const auto& [kind, counts] : separators) {
        SCOPED_TRACE(kind);
        for (const int count : counts) {
            EXPECT_GE(count, 0) << "a control byte other than FS arrived";
            EXPECT_EQ(counts.front(), count);
        }
    }
    EXPECT_EQ(0, sim_->AcceptedConnections());
}

// The processor ACKs the batch trailer and sends nothing more: it may hold the batch. The close fails, and
// the next one sends nothing and warns; the batch stays open.
TEST_F(DialOnlyLineTest, TrailerAnsweredByABareAckIsNeverUploadedAgainUnwarned) {
    testsupport::TempDir modemFolder;
    ModemProcess modem(modemFolder.path().string(), {"--answers", "reply,reply,reply,ack"});
    ASSERT_TRUE(modem.Running());
    setup_.modemDevice = modem.Device();
    setup_.modemLines = modem.LinesFile();
    ASSERT_NO_FATAL_FAILURE(StartServer(kDialOnly));
    auto pos = Session();
    const Answer sale = pos->Send(Credit("Sale", "61", "12.50"));
    EXPECT_EQ("Approved", sale.status) << sale.document;

    const Answer lost = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("004003", lost.code) << lost.document;
    ASSERT_TRUE(Eventually([&] { return modem.Messages().size() >= 4; }));
    Lines upload;
    for (const std::string& message : modem.Messages()) upload.push_back(Describe(message));
    EXPECT_EQ((Lines{"authorisation 01 00001250", "batch header", "batch detail", "batch trailer"}), upload);

    const Answer warned = pos->Send(Admin("BatchClose"));
    EXPECT_EQ("004003", warned.code) << warned.document;
    EXPECT_NE(std::string::npos, warned.document.find("may already be closed at the processor"))
        << warned.document;
    EXPECT_EQ(4u, modem.Messages().size()) << "nothing uploaded again";
    EXPECT_EQ(Lines{"Sale A 12.5 12.5 open 00001"}, BatchRows(Folder()));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_EQ(4u, modem.Messages().size());
}

}  // namespace
}  // namespace acceptance
