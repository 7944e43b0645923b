#include "server/log/LogWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "server/log/LogMasking.h"
#include "server/request/ReplyFrame.h"
#include "server/request/TranRequest.h"
#include "tests/support/TempDir.h"

namespace {

using platform::FromLocalTime;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A clock that shows one time to the thread that made it and another to every other thread (the writer):
// it pins the time of the call and the time of writing apart without any race.
class SplitClock : public platform::Clock {
public:
    SplitClock(platform::TimePoint callerTime, platform::TimePoint writerTime)
        : caller_(platform::CurrentThreadId()), callerTime_(callerTime), writerTime_(writerTime) {}
    platform::TimePoint Now() override {
        return platform::CurrentThreadId() == caller_ ? callerTime_ : writerTime_;
    }
    uint32_t TickCount() override { return 0; }

private:
    uint32_t caller_;
    platform::TimePoint callerTime_, writerTime_;
};

// Holds a file the way another program holding it open would: the writer cannot take it.
class HeldFile {
public:
    explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0600)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(0, ::flock(fd_, LOCK_EX | LOCK_NB));
    }
    ~HeldFile() { ::close(fd_); }

private:
    int fd_;
};

class LogWriterTest : public ::testing::Test {
protected:
    LogWriterTest() { std::filesystem::create_directory("KELTRIX_LOGS"); }

    testsupport::TempDir dir_{true};
    platform::ManualClock clock_{FromLocalTime(2018, 3, 7, 14, 3, 27)};
    platform::ScopedClock useClock_{clock_};
};

TEST_F(LogWriterTest, WritesEachLineWithTimeAndSeparatorInCrLfTextMode) {
    {
        std::ofstream("KELTRIX_LOGS/KTX03072018.log", std::ios::binary) << "earlier\r\n";
        CLogWriter writer;
        EXPECT_TRUE(WriteLogLine(writer, "Interfaces initialized %s.", "successfully"));
        EXPECT_TRUE(WriteLogLine(writer, "two\nlines %d", 7));
        writer.Stop();
    }
    EXPECT_EQ(ReadFile("KELTRIX_LOGS/KTX03072018.log"),
              "earlier\r\n"
              "[14:03:27]Interfaces initialized successfully.\r\n----------\r\n"
              "[14:03:27]two\r\nlines 7\r\n----------\r\n");
}

// The writer's rules act on the server's own bytes: the words of the request stream's fields are the request
// logger's to judge (CTranRequest::RequestTextForTheLog), so the writer writes them as they stand.
TEST_F(LogWriterTest, AppliesTheLineRulesBeforeWriting) {
    CLogWriter writer;
    WriteLogLine(writer, "Request ->[TStream=Keltrix\x1cTranCode=Sale] from 10.0.0.1:0042");
    // clang-format off
    WriteLogLine(writer, "[\x1c" "2ABCDEF0123] sent to 10.1.2.3:0007");
    WriteLogLine(writer, "Greeting \x11" "0A0B\x12 challenge \x1e" "99\x1f done");
    // clang-format on
    WriteLogLine(writer, "Request ->[TranType=Administrative\x1cTranCode=BatchClose] from x");
    WriteLogLine(writer, "Request ->[lane 4111 1111 1111 1111] from x");
    writer.Stop();
    EXPECT_EQ(ReadFile("KELTRIX_LOGS/KTX03072018.log"),
              "[14:03:27]Request ->[TStream=Keltrix\x1cTranCode=Sale] from 10.0.0.1:0042\r\n----------\r\n"
              "[14:03:27][ Encrypted Msg ] sent to 10.1.2.3:0007\r\n----------\r\n"
              "[14:03:27]Greeting  challenge  done\r\n----------\r\n"
              "[14:03:27]Request ->[TranType=Administrative\x1cTranCode=BatchClose] from x\r\n----------\r\n"
              "[14:03:27]Request ->[lane XXXX XXXX XXXX 1111] from x\r\n----------\r\n");
}

TEST_F(LogWriterTest, WritesControlAndNonAsciiBytesEscapedAfterTheMasks) {
    CLogWriter writer;
    const std::string request =
        "InvoiceNo=12\x1B[2J\x07\rA\x1CMemo=4111 1111 1111 1111 \x9B"
        "31m\xC2\x9B"
        "0m\x1CTranCode=Sale";
    WriteLogText(writer, "Request ->[%s] from %s", {request, "10.0.0.1:0042"});
    // clang-format off
    // The masks see the raw separators: the key blob's DC1..DC2 and the challenge's RS..US spans still go.
    WriteLogLine(writer, "Greeting \x11" "0A0B\x12 challenge \x1e" "99\x1f done\x1b]0;x\x07");
    WriteLogLine(writer, "[\x1c" "2ABCDEF0123] sent to \x1B[1m10.1.2.3");
    // clang-format on
    WriteLogLine(writer, "kept\tTAB, CR LF\r\nand a lone DC1 \x11 and STX \x02 ETX \x03 GS \x1D");
    writer.Stop();
    EXPECT_EQ(
        ReadFile("KELTRIX_LOGS/KTX03072018.log"),
        "[14:03:27]Request ->[InvoiceNo=12\\x1B[2J\\x07\\x0DA\x1CMemo=XXXX XXXX XXXX 1111 \\x9B31m\\xC2\\x9B"
        "0m\x1CTranCode=Sale] from 10.0.0.1:0042\r\n----------\r\n"
        "[14:03:27]Greeting  challenge  done\\x1B]0;x\\x07\r\n----------\r\n"
        "[14:03:27][ Encrypted Msg ] sent to \\x1B[1m10.1.2.3\r\n----------\r\n"
        "[14:03:27]kept\tTAB, CR LF\r\r\nand a lone DC1 \x11 and STX \x02 ETX \x03 GS "
        "\x1D\r\n----------\r\n");
}

// A client's free text as its request's logger and its reply's logger queue it (RequestTextForTheLog,
// ShowClientText): the bytes that frame a login's key blob and challenge, or a lone control byte as the last
// join of a card, erase nothing of the client's text and hide no card from the mask; the writer's own words
// in it set off nothing; the digits of an escape join no number. The server's own greeting still loses its
// key blob and challenge.
TEST_F(LogWriterTest, AClientsControlBytesEraseNoTextAndHideNoCard) {
    struct Case {
        const char* name;
        std::string memo;
        std::string logged;
    };
    // clang-format off
    const Case cases[] = {
        {"RS..US", "Card 4532 0151 1283\x1e" "0366\x1f" "WORDA", "Card XXXX XXXX XXXX\\x1E0366\\x1FWORDA"},
        {"DC1..DC2", "Card 4532 0151 1283\x11" "0366\x12" "WORDB", "Card XXXX XXXX XXXX\\x110366\\x12WORDB"},
        {"a lone ESC", "Card 4532 0151 1283\x1b" "0366 WORDC", "Card XXXX XXXX XXXX\\x1B0366 WORDC"},
        {"a lone RS", "Card 4532 0151 1283\x1e" "0366", "Card XXXX XXXX XXXX\\x1E0366"},
        {"a span of words", "Hidden\x1e" "NOTE1\x1f" "end", "Hidden\\x1ENOTE1\\x1Fend"},
        {"an encrypted frame's lookalike", "x\x1c" "1AB sent to y", "x\\x1C1AB sent to y"},
        {"the removed field's words before a card", "TranType=Administrative4532015112830366",
         "TranType=AdministrativeXXXXXXXXXXXX0366"},
        {"the removed field's words in a sentence", "see TranType=Administrative!Hello",
         "see TranType=Administrative!Hello"},
        {"the unlogged stream's words", "TStream=Keltrix 4532 0151 1283 0366", "TStream=Keltrix XXXX XXXX XXXX 0366"},
        {"a TAB before eleven digits", "Ref\t14056086574", "Ref\\x0914056086574"},
        {"a SOH before twelve digits", "R\x01" "104056086571", "R\\x01104056086571"},
        // A client's own "\x" is shown \x5C: it reads as no escape of the log's and hides no digit.
        {"a typed \\x before a card", "\\x4532015112830366", "\\x5CxXXXXXXXXXXXX0366"},
        {"a typed \\x inside a card", "4532 0151 \\x1283 0366", "4532 0151 \\x5Cx1283 0366"},
        {"a typed \\x after a card", "4532015112830366\\x45", "XXXXXXXXXXXX0366\\x5Cx45"},
        // As the batch stores them, a card and a number joined by control bytes are one run: it keeps its last
        // four.
        {"a card, a TAB and a number", "4532015112830366\t123456787", "XXXXXXXXXXXXXXXX\\x09XXXXX6787"},
        {"a card, CR LF and a number", "4532015112830366\r\n123456787", "XXXXXXXXXXXXXXXX\\x0D\\x0AXXXXX6787"},
        // A card field's name in the client's words masks nothing.
        {"AcctNo in words", "see AcctNo=1234 thanks", "see AcctNo=1234 thanks"},
        {"Track2 in words", "Track2=5 cups", "Track2=5 cups"},
        {"PINBlock in words", "PINBlock=ok done", "PINBlock=ok done"},
        {"ExpDate in words", "ExpDate=1230 apt 5", "ExpDate=1230 apt 5"},
        {"CVVData in words", "CVVData=999 rear", "CVVData=999 rear"},
    };
    // clang-format on
    CLogWriter writer;
    for (const Case& c : cases) {
        CTranRequest request;
        request.m_RequestText = "TStream=Transaction\x1cMemo=" + c.memo +
                                "\x1c"
                                "AcctNo=4532015112830366";
        request.m_ClearFields = true;
        WriteLogText(writer, "Request ->[%s] from %s", {*request.RequestTextForTheLog(), "10.0.0.1:0042"});
        WriteLogText(writer, "[%s] sent to %s",
                     {ReplyForTheLog("<UserTraceData>" + c.memo + "</UserTraceData>"), "10.0.0.1:0042"});
    }
    // clang-format off
    WriteLogLine(writer, "Greeting \x11" "0A0B\x12 challenge \x1e" "99\x1f done");
    // clang-format on
    writer.Stop();
    std::string expected;
    for (const Case& c : cases) {
        expected += "[14:03:27]Request ->[TStream=Transaction\x1cMemo=" + c.logged +
                    "\x1c"
                    "AcctNo=XXXXXXXXXXXX0366] from 10.0.0.1:0042\r\n----------\r\n";
        expected += "[14:03:27][<UserTraceData>" + c.logged +
                    "</UserTraceData>] sent to 10.0.0.1:0042\r\n----------\r\n";
    }
    expected += "[14:03:27]Greeting  challenge  done\r\n----------\r\n";
    EXPECT_EQ(expected, ReadFile("KELTRIX_LOGS/KTX03072018.log"));
}

// A request that was not decrypted is logged as it came but for its key blob, whatever its form; the
// cipher text, escaped, stays.
TEST_F(LogWriterTest, NoFormOfRequestBringsItsKeyBlobToTheLog) {
    const std::string blob = "0A0B0C0D0E0F";
    CLogWriter writer;
    const std::string tail = std::string("\x11") + blob + "\x12" + "C1PHER";
    // clang-format off
    const std::string texts[] = {
        "T\x1c" "A00\x02" + tail, "T\x1c" "100\x02" + tail, "T\x1c" "E00\x02" + tail,
        "T\x1c" "Q00\x02" + tail, "T\x1c" "000\x02" + tail,
        // The blob in front of the STX: a request of the encrypted form refused before its blob is cut out.
        "T\x1c" "200" + tail.substr(0, blob.size() + 2) + "\x02" "C1PHER",
        // A trace text with a span of its own, which stays, in front of an encrypted request's blob.
        "T\x11" "0366\x12\x1c" "200\x02" + tail,
    };
    // clang-format on
    for (const std::string& text : texts) {
        CTranRequest request;
        request.SetText(CServerContext{}, text);
        ASSERT_FALSE(request.m_ClearFields) << text;
        WriteLogText(writer, "Request ->[%s] from %s", {*request.RequestTextForTheLog(), "10.0.0.1:0042"});
    }
    writer.Stop();
    const std::string file = ReadFile("KELTRIX_LOGS/KTX03072018.log");
    EXPECT_EQ(std::string::npos, file.find(blob)) << file;
    EXPECT_NE(std::string::npos,
              file.find("[14:03:27]Request ->[T\\x1CA00\\x02C1PHER] from 10.0.0.1:0042\r\n----------\r\n"))
        << file;
    EXPECT_NE(std::string::npos,
              file.find("[14:03:27]Request ->[T\\x1C200\\x02C1PHER] from 10.0.0.1:0042\r\n----------\r\n"))
        << file;
    EXPECT_NE(std::string::npos,
              file.find("[14:03:27]Request ->[T\\x110366\\x12\\x1C200\\x02C1PHER] from 10.0.0.1:0042\r\n"))
        << file;
}

TEST_F(LogWriterTest, FileNameComesFromTheTimeOfWritingAndStampFromTheTimeOfTheCall) {
    CLogWriter writer;
    WriteLogLine(writer, "first day");
    writer.Flush();
    clock_.Advance(std::chrono::hours(24));
    WriteLogLine(writer, "second day");
    writer.Flush();
    {
        // Queued at 23:59:59, written after midnight: the next day's file.
        SplitClock split(FromLocalTime(2018, 3, 8, 23, 59, 59), FromLocalTime(2018, 3, 9, 0, 0, 5));
        platform::ScopedClock useSplit(split);
        WriteLogLine(writer, "late");
        writer.Flush();
    }
    writer.Stop();
    EXPECT_EQ(ReadFile("KELTRIX_LOGS/KTX03072018.log"), "[14:03:27]first day\r\n----------\r\n");
    EXPECT_EQ(ReadFile("KELTRIX_LOGS/KTX03082018.log"), "[14:03:27]second day\r\n----------\r\n");
    EXPECT_EQ(ReadFile("KELTRIX_LOGS/KTX03092018.log"), "[23:59:59]late\r\n----------\r\n");
}

TEST_F(LogWriterTest, HeldDayFileSendsLinesToTheAltTwinAndBothHeldLosesThem) {
    CLogWriter writer;
    {
        HeldFile day("KELTRIX_LOGS/KTX03072018.log");
        WriteLogLine(writer, "to the twin");
        writer.Flush();
        HeldFile twin("KELTRIX_LOGS/KTX03072018_ALT.log");
        WriteLogLine(writer, "lost");
        writer.Flush();
    }
    WriteLogLine(writer, "back again");
    writer.Stop();
    EXPECT_EQ(ReadFile("KELTRIX_LOGS/KTX03072018_ALT.log"), "[14:03:27]to the twin\r\n----------\r\n");
    EXPECT_EQ(
        ReadFile("KELTRIX_LOGS/KTX03072018.log"),
        "[14:03:27]1 log lines lost between 03/07/2018 14:03:27 and 03/07/2018 14:03:27\r\n----------\r\n"
        "[14:03:27]back again\r\n----------\r\n");
}

TEST_F(LogWriterTest, MissingFolderDropsTheBatchAndLaterBatchesAreWritten) {
    std::filesystem::remove("KELTRIX_LOGS");
    CLogWriter writer;
    EXPECT_TRUE(WriteLogLine(writer, "nowhere"));
    writer.Flush();
    EXPECT_FALSE(std::filesystem::exists("KELTRIX_LOGS"));  // the writer never makes the folder
    std::filesystem::create_directory("KELTRIX_LOGS");
    WriteLogLine(writer, "somewhere");
    writer.Stop();
    EXPECT_EQ(
        ReadFile("KELTRIX_LOGS/KTX03072018.log"),
        "[14:03:27]1 log lines lost between 03/07/2018 14:03:27 and 03/07/2018 14:03:27\r\n----------\r\n"
        "[14:03:27]somewhere\r\n----------\r\n");
}

// Lines that cannot be written are counted: the loss is said once on stderr when it begins, and the count,
// with the times of the first and the last lost line, opens the file once writing works again; a loss after
// that is a new one. Both ways of losing lines: no file to open (the folder gone) and a write that fails.
TEST_F(LogWriterTest, LostLinesAreCountedSaidOnceAndLoggedWhenWritingWorksAgain) {
    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
        const char* reason;
    };
    const char* day = "KELTRIX_LOGS/KTX03072018.log";
    const Case cases[] = {
        {"folder gone", [] { std::filesystem::remove_all("KELTRIX_LOGS"); },
         [] { std::filesystem::create_directory("KELTRIX_LOGS"); }, "No such file or directory"},
        {"disk full", [day] { std::filesystem::create_symlink("/dev/full", day); },
         [day] { std::filesystem::remove(day); }, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("KELTRIX_LOGS");
        std::filesystem::create_directory("KELTRIX_LOGS");
        CLogWriter writer;
        c.breakIt();
        testing::internal::CaptureStderr();
        WriteLogLine(writer, "lost one");
        writer.Flush();
        clock_.Advance(std::chrono::seconds(65));
        WriteLogLine(writer, "lost two");
        WriteLogLine(writer, "lost three");
        writer.Flush();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said,
                  std::string("KTX Quillon: log lines are being lost: the log file in KELTRIX_LOGS cannot be "
                              "written (") +
                      c.reason + "); their count is logged once writing works again.\n");
        c.mendIt();
        WriteLogLine(writer, "written");
        writer.Flush();
        clock_.Advance(std::chrono::seconds(1));
        WriteLogLine(writer, "written again");
        writer.Stop();
        EXPECT_EQ(ReadFile(day),
                  "[14:04:32]3 log lines lost between 03/07/2018 14:03:27 and 03/07/2018 14:04:32\r\n"
                  "----------\r\n"
                  "[14:04:32]written\r\n----------\r\n"
                  "[14:04:33]written again\r\n----------\r\n")
            << "the count is written once";
        clock_.SetNow(FromLocalTime(2018, 3, 7, 14, 3, 27));
    }
}

TEST_F(LogWriterTest, AfterStopLinesAreRefusedAndWrittenNowhere) {
    CLogWriter writer;
    EXPECT_FALSE(writer.IsStopped());
    WriteLogLine(writer, "before");
    writer.Stop();
    EXPECT_TRUE(writer.IsStopped());
    EXPECT_FALSE(WriteLogLine(writer, "after"));
    writer.Flush();  // returns at once
    writer.Stop();   // a second stop is harmless
    EXPECT_EQ(ReadFile("KELTRIX_LOGS/KTX03072018.log"), "[14:03:27]before\r\n----------\r\n");
}

TEST_F(LogWriterTest, LinesFromManyThreadsAreAllWrittenEachThreadInOrder) {
    constexpr int kThreads = 8, kLines = 500;
    {
        CLogWriter writer;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < kLines; ++i) WriteLogLine(writer, "t%d n%d", t, i);
            });
        for (auto& th : threads) th.join();
    }  // the destructor writes what is pending
    std::istringstream in(ReadFile("KELTRIX_LOGS/KTX03072018.log"));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line == "----------\r") continue;
        int t = -1, n = -1;
        ASSERT_EQ(2, std::sscanf(line.c_str(), "[14:03:27]t%d n%d", &t, &n)) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(next[t]++, n);
        ++count;
    }
    EXPECT_EQ(kThreads * kLines, count);
}

}  // namespace
