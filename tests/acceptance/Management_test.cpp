// The management pipe of the real program started in management mode: each keyword's answer after a sale,
// near misses answered empty, and no card number in the caption or the traffic rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/acceptance/Scenarios.h"
#include "tools/ManagementClient.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

constexpr char kRs = '\x1E';

Lines Rows(const std::string& view) {
    Lines rows;
    std::istringstream in(view);
    for (std::string row; std::getline(in, row, '\x1F');) rows.push_back(row);
    return rows;
}

uint32_t LittleEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

class ManagementTest : public AcceptanceTest {
protected:
    void SetUp() override {
        setup_.managementMode = true;
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const std::string name = tools::ManagementPipeNameFor(uint32_t(server_.ProcessId()));
        std::string error;
        ASSERT_TRUE(Eventually([&] { return client_.Connect(Folder() + "/run", name, error); })) << error;
    }
    std::string Ask(const std::string& keyword) { return client_.Ask(keyword).value_or("(no reply)"); }

    tools::ManagementClient client_;
};

TEST_F(ManagementTest, KeywordsAnswerAfterASale) {
    auto pos = Session();
    ASSERT_EQ("Approved", pos->Send(Fields(Credit("Sale", "1", "12.50"))).status);

    EXPECT_EQ("Corvane 5.07 for Quillon", Ask("APP NAME"));
    const std::string caption = Ask("APP CAPTION");
    EXPECT_NE(std::string::npos, caption.find("Corvane 5.20")) << caption;
    EXPECT_EQ(std::filesystem::canonical(Folder()).string() + "/KELTRIX_LOGS", Ask("APP LOG LOCATION"));

    // The sale's authorisation went out and came back: two rows, newest first, each stamped.
    std::string view;
    ASSERT_TRUE(Eventually([&] {
        view = Ask("APP VIEW");
        return view.find("Auth Response Received (IP) from WorldPay.") != std::string::npos;
    })) << view;
    const Lines rows = Rows(view);
    ASSERT_GE(rows.size(), 2u) << view;
    EXPECT_TRUE(rows[0].ends_with("] Auth Response Received (IP) from WorldPay.")) << view;
    size_t sent = 0;
    for (const std::string& row : rows) {
        EXPECT_TRUE(row.starts_with("[")) << row;
        if (row.ends_with("] Sending Auth Request (IP) to WorldPay.")) ++sent;
    }
    EXPECT_GE(sent, 1u) << view;

    // Nothing the pipe tells a management program holds the card.
    EXPECT_EQ(Lines{}, CardNumbersIn(caption));
    for (const std::string& row : rows) EXPECT_EQ(Lines{}, CardNumbersIn(row)) << row;

    // The settings picture: a readable 32-bit bitmap in the documents folder, the reader's to delete.
    const std::string path = Ask("APP SETTINGS FORM");
    ASSERT_TRUE(path.ends_with(".tmp")) << path;
    EXPECT_EQ(std::filesystem::canonical(Folder()).string() + "/KELTRIX_DOCUMENTS",
              std::filesystem::path(path).parent_path().string());
    const std::string bitmap = FileText(path);
    ASSERT_GT(bitmap.size(), 54u) << path;
    EXPECT_EQ("BM", bitmap.substr(0, 2));
    EXPECT_EQ(bitmap.size(), LittleEndian(bitmap, 2));  // the file's size
    EXPECT_EQ(54u, LittleEndian(bitmap, 10));           // where the pixels start
    EXPECT_EQ(32u, uint8_t(bitmap[28]));                // bits per pixel
    EXPECT_EQ(0u, LittleEndian(bitmap, 30));            // uncompressed
    const uint32_t width = LittleEndian(bitmap, 18), height = LittleEndian(bitmap, 22);
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);
    EXPECT_EQ(54u + 4ull * width * height, bitmap.size());
    EXPECT_EQ(0, ::unlink(path.c_str()));
}

TEST_F(ManagementTest, NearMissesGetTheEmptyReply) {
    const std::string misses[] = {
        std::string("COMMAND") + kRs + "app name" + '\0',   // the keyword's case
        std::string("COMMAND") + kRs + "APP NAME " + '\0',  // a blank after it
        std::string("COMMAND APP NAME") + '\0',             // a blank in place of RS
        std::string("COMMAND") + kRs + "APP VIEWS" + '\0',  // a longer keyword
        std::string("COMMAND") + kRs + "APP" + '\0',        // a shorter one
        std::string("COMMAND") + kRs + '\0',                // none
        std::string("command") + kRs + "APP NAME" + '\0',   // the word before RS
        std::string("APP NAME") + '\0',                     // no command word
    };
    for (const std::string& request : misses)
        EXPECT_EQ(std::optional<std::string>(""), client_.Exchange(request)) << request;
    // The connection still answers a proper request after them.
    EXPECT_EQ("Corvane 5.07 for Quillon", Ask("APP NAME"));
}

}  // namespace
}  // namespace acceptance
