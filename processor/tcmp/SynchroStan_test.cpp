#include "processor/tcmp/SynchroStan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/DurableFile.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

class SynchroStanTest : public ::testing::Test {
protected:
    SynchroStanTest() { std::filesystem::create_directory(kLogFolder); }
    std::string Bytes(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    void Put(const char* name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    testsupport::TempDir dir_{true};
    // One number per write: every number reaches the file.
    CSynchroStan stan_{testsupport::TestLog(), dir_.path().string(), 1};
    std::string error_;
};

TEST_F(SynchroStanTest, NewFileStartsAtOneAndKeepsTheLastNumber) {
    EXPECT_EQ(stan_.NextPrimary(error_, 9999), 1);
    EXPECT_EQ(error_, "");
    EXPECT_EQ(Bytes(kPrimaryStanFile), "1\r\r\n");
    EXPECT_EQ(stan_.NextPrimary(error_, 9999), 2);
    // The two counters are separate files.
    EXPECT_EQ(stan_.NextSecondary(error_, 9999), 1);
    EXPECT_EQ(Bytes(kSecondaryStanFile), "1\r\r\n");
    // A new object (a restart) goes on from the files.
    CSynchroStan restarted(testsupport::TestLog(), dir_.path().string(), 1);
    EXPECT_EQ(restarted.NextPrimary(error_, 9999), 3);
    EXPECT_EQ(Bytes(kPrimaryStanFile), "3\r\r\n");
}

TEST_F(SynchroStanTest, ReservedBlockIsWhatSingleNumbersWouldHaveBeen) {
    Put(kPrimaryStanFile, "9997\r\r\n");
    EXPECT_EQ(stan_.ReservePrimary(4, error_, 9999), 9998);  // 9998, 9999, 1, 2
    EXPECT_EQ(Bytes(kPrimaryStanFile), "2\r\r\n");
    EXPECT_EQ(stan_.NextPrimary(error_, 9999), 3);
}

TEST_F(SynchroStanTest, NumberReadFromTheFile) {
    struct Case {
        const char* name;
        std::string content;
        int maximum;
        int expected;
        const char* error;
    };
    const Case cases[] = {
        {"own format", "41\r\r\n", 9999, 42, ""},
        {"single CR LF", "41\r\n", 9999, 42, ""},
        {"only CR LF", "\r\n", 9999, 1, ""},
        {"trailing text ignored", "12 abc\r\n", 9999, 13, ""},
        {"wraps after the maximum", "9999\r\r\n", 9999, 1, ""},
        {"wraps after a larger maximum", "999999\r\r\n", 999999, 1, ""},
        {"above the maximum", "123456\r\r\n", 9999, 1, ""},
        {"negative", "-5\r\r\n", 9999, 1, ""},
        {"minus one", "-1\r\r\n", 9999, 1, ""},
        {"damaged", "abc\r\r\n", 9999, 1, ""},
        {"huge number", "99999999999999999999\r\r\n", 9999, 1, ""},
        {"empty file", "", 9999, 0, "Could Not Read From Synchronized Stan File..."},
    };
    for (const Case& c : cases) {
        Put(kPrimaryStanFile, c.content);
        EXPECT_EQ(stan_.NextPrimary(error_, c.maximum), c.expected) << c.name;
        EXPECT_EQ(error_, c.error) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(Bytes(kPrimaryStanFile), std::to_string(c.expected) + "\r\r\n") << c.name;
        }
    }
}

TEST_F(SynchroStanTest, ResetWritesZeroSoTheNextNumberIsOne) {
    Put(kSecondaryStanFile, "57\r\r\n");
    EXPECT_TRUE(stan_.ResetSecondary());
    EXPECT_EQ(Bytes(kSecondaryStanFile), "0\r\r\n");
    EXPECT_EQ(stan_.NextSecondary(error_, 9999), 1);
    // A reset also repairs a file that holds nothing.
    Put(kPrimaryStanFile, "");
    EXPECT_TRUE(stan_.ResetPrimary());
    EXPECT_EQ(stan_.NextPrimary(error_, 9999), 1);
}

TEST_F(SynchroStanTest, FailedRewriteNeverIssuesANumberTwice) {
    Put(kPrimaryStanFile, "9998\r\r\n");
    {
        platform::ScopedDurableFault fault(
            [](const std::string&) { return platform::DurableStep::kReplace; });
        EXPECT_EQ(stan_.NextPrimary(error_, 9999), 9999);
        EXPECT_EQ(error_, "Synchronized Stan File could not be opened for writing...");
        EXPECT_EQ(Bytes(kPrimaryStanFile), "9998\r\r\n");
        // The file is behind: the counter goes on from memory, wrapping as usual.
        EXPECT_EQ(stan_.NextPrimary(error_, 9999), 1);
        EXPECT_EQ(stan_.NextPrimary(error_, 9999), 2);
        // A reset that cannot write its 0 says so, and changes nothing.
        EXPECT_FALSE(stan_.ResetPrimary());
        EXPECT_EQ(stan_.NextPrimary(error_, 9999), 3);
    }
    EXPECT_TRUE(testsupport::AwaitLogged("STAN counter file " + (dir_ / kPrimaryStanFile) +
                                         " not rewritten (No space left on device): number 9999 "
                                         "kept in memory"));
    // Once the file can be written again it catches up.
    EXPECT_EQ(stan_.NextPrimary(error_, 9999), 4);
    EXPECT_EQ(error_, "");
    EXPECT_EQ(Bytes(kPrimaryStanFile), "4\r\r\n");
    EXPECT_EQ(stan_.NextPrimary(error_, 9999), 5);
}

TEST_F(SynchroStanTest, BlockEndIsWrittenFirstAndTheLastIssuedAtAStop) {
    Put(kPrimaryStanFile, "9950\r\r\n");
    CSynchroStan stan(testsupport::TestLog(), dir_.path().string(), 100);
    EXPECT_EQ(stan.NextPrimary(error_, 9999), 9951);
    EXPECT_EQ(Bytes(kPrimaryStanFile), "51\r\r\n");  // the block's end, wrapped under the maximum
    for (int expected : {9952, 9953}) EXPECT_EQ(stan.NextPrimary(error_, 9999), expected);
    {
        // A crash now: the restarted counter goes on after the block, never over a number issued.
        CSynchroStan crashed(testsupport::TestLog(), dir_.path().string(), 100);
        EXPECT_EQ(crashed.NextPrimary(error_, 9999), 52);
        Put(kPrimaryStanFile, "51\r\r\n");
    }
    // The upload's run of numbers follows the last issued one and drops the block.
    EXPECT_EQ(stan.ReservePrimary(3, error_, 9999), 9954);
    EXPECT_EQ(Bytes(kPrimaryStanFile), "9956\r\r\n");
    EXPECT_EQ(stan.NextPrimary(error_, 9999), 9957);
    // A clean stop leaves the last number issued in the file; so does a reset's 0, which drops the block.
    EXPECT_TRUE(stan.WriteBackLastIssued());
    EXPECT_EQ(Bytes(kPrimaryStanFile), "9957\r\r\n");
    EXPECT_EQ(stan.NextSecondary(error_, 9999), 1);
    EXPECT_TRUE(stan.ResetSecondary());
    EXPECT_EQ(Bytes(kSecondaryStanFile), "0\r\r\n");
    EXPECT_EQ(stan.NextSecondary(error_, 9999), 1);
}

TEST_F(SynchroStanTest, BlockThatCannotBeWrittenIssuesOneNumberAtATime) {
    Put(kPrimaryStanFile, "7\r\r\n");
    CSynchroStan stan(testsupport::TestLog(), dir_.path().string(), 100);
    {
        platform::ScopedDurableFault fault(
            [](const std::string&) { return platform::DurableStep::kReplace; });
        EXPECT_EQ(stan.NextPrimary(error_, 9999), 8);
        EXPECT_EQ(stan.NextPrimary(error_, 9999), 9);
        EXPECT_EQ(Bytes(kPrimaryStanFile), "7\r\r\n");
    }
    EXPECT_EQ(stan.NextPrimary(error_, 9999), 10);  // a block again, its end written first
    EXPECT_EQ(Bytes(kPrimaryStanFile), "109\r\r\n");
}

TEST_F(SynchroStanTest, FileThatCannotBeCreatedGivesZero) {
    platform::ScopedDurableFault fault([](const std::string&) { return platform::DurableStep::kCreate; });
    EXPECT_EQ(stan_.NextSecondary(error_, 9999), 0);
    EXPECT_EQ(error_, "Synchronized Stan File Does Not Exist and Creation Failed...");
}

}  // namespace
