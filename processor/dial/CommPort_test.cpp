// The COM port against the simulated modem on a pseudo-terminal (real serial hardware is out of reach here;
// the modem's lines come through the port's line provider). Time-outs happen by moving a manual clock.
#include "processor/dial/CommPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialDevices.h"
#include "platform/Thread.h"
#include "tests/support/AdvanceUntil.h"
#include "tests/support/ClockDriver.h"
#include "tests/support/SimModemLines.h"
#include "tools/SimModem.h"

namespace {

using namespace std::chrono_literals;
// The second fixture opens "COM 05" as text and has to arrive at this same number, under which its
// device is registered.
constexpr int kPort = 5;

// Records what the port does to the lines of a device it must not touch.
class TouchedLines : public platform::SerialLineProvider {
public:
    // CTS and DSR are on, carrier and ring off, in the order of the ModemLines fields.
    platform::ModemLines GetLines() override { return {true, true, false, false}; }
    void SetDtr(bool) override { touched = true; }
    void SetRts(bool) override { touched = true; }
    void SetChangeCallback(std::function<void()>) override {}
    bool touched = false;
};

// Fixture with the simulated modem and a clock that the tests move. The clock and stop_ are
// declared before port_ and so are destroyed after it, which the port needs because it keeps a
// pointer to the stop event.
class CommPortTest : public ::testing::Test {
protected:
    // Can be called again within one test, as the hang-up cases do. The device entry goes before
    // the modem is replaced, since it was made from that modem's path and lines.
    void Start(tools::SimModemOptions options = {}) {
        device_.reset();
        modem_ = std::make_unique<tools::SimModem>(options);
        ASSERT_TRUE(modem_->IsRunning()) << modem_->Error();
        device_ = std::make_unique<platform::ScopedSerialDevice>(kPort, modem_->DevicePath(),
                                                                 testsupport::LinesOf(*modem_));
        port_.SetStopEvent(&stop_);
        ASSERT_TRUE(port_.Open(kPort, 19200, 'E', '7', '1'));
    }
    // The port closes first: its event thread watches the device until Close has joined it.
    void TearDown() override {
        port_.Close();
        device_.reset();
    }

    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    platform::Event stop_{true};
    std::unique_ptr<tools::SimModem> modem_;
    std::unique_ptr<platform::ScopedSerialDevice> device_;
    CCommPort port_;
};

// Each case spoils one setting of an otherwise valid open, so a refusal can be put down to that
// setting.
TEST_F(CommPortTest, OpenRefusesBadSettings) {
    auto lines = std::make_shared<TouchedLines>();
    tools::SimModem modem;
    struct Case {
        const char* name;
        int port;
        int baud;
        char parity;
        char dataBits;
        char stopBits;
    } cases[] = {
        {"port 0", 0, 19200, 'E', '7', '1'},          {"port 256", 256, 19200, 'E', '7', '1'},
        {"4800 baud", kPort, 4800, 'E', '7', '1'},    {"parity X", kPort, 19200, 'X', '7', '1'},
        {"6 data bits", kPort, 19200, 'E', '6', '1'}, {"3 stop bits", kPort, 19200, 'E', '7', '3'},
    };
    // Devices are set up even for 0 and 256, so those opens fail on the number and not for want of
    // a device.
    platform::ScopedSerialDevice zero(0, modem.DevicePath(), lines);
    platform::ScopedSerialDevice high(256, modem.DevicePath(), lines);
    platform::ScopedSerialDevice used(kPort, modem.DevicePath(), lines);
    for (const auto& c : cases) {
        CCommPort port;
        EXPECT_FALSE(port.Open(c.port, c.baud, c.parity, c.dataBits, c.stopBits)) << c.name;
        EXPECT_FALSE(port.IsOpen()) << c.name;
    }
    EXPECT_FALSE(lines->touched) << "no refused open reaches the device";

    CCommPort port;
    ASSERT_TRUE(port.Open(kPort, 115200, 'n', '8', '2'));
    EXPECT_FALSE(port.SetBaudRate(115200)) << "open takes 115200, changing the speed does not";
    EXPECT_TRUE(port.SetBaudRate(9600));
    EXPECT_TRUE(port.Close());
    EXPECT_TRUE(port.Close()) << "closing a closed port";

    // No event thread: refused, and the device is let go for the next open.
    {
        platform::ScopedThreadCreationFault noThreads;
        EXPECT_FALSE(port.Open(kPort, 19200, 'E', '7', '1'));
        EXPECT_FALSE(port.IsOpen());
    }
    EXPECT_TRUE(port.Open(kPort, 19200, 'E', '7', '1'));
}

TEST_F(CommPortTest, CommandEchoIsPurgedAndEmptyLineSkipped) {
    Start();
    // Runs on its own thread because the 40 ms echo wait inside SendCommand ends when this thread
    // moves the clock.
    auto sent = std::async(std::launch::async, [&] { return port_.SendCommand("ATE0Q0", true); });
    // The echo wait ends on the clock, once the modem has echoed the command.
    testsupport::AdvanceUntil(clock_, sent, 10ms, 1s, [&] { return modem_->Sent() == "ATE0Q0"; });
    ASSERT_EQ(sent.get(), kCommDone);
    std::string line;
    ASSERT_EQ(port_.ReadLine(5000, line), kCommDone);  // the clock stands still: the OK comes in real time
    EXPECT_EQ(line, "OK") << "the echo of the command is gone and the empty line before OK skipped";
    EXPECT_EQ(modem_->Commands(), std::vector<std::string>{"ATE0Q0"});
}

TEST_F(CommPortTest, BytesAfterTheLineAreKept) {
    tools::SimModemOptions options;
    options.enq = tools::SimEnq::kWithConnect;
    options.echo = false;
    Start(options);
    testsupport::ClockDriver driver(clock_);
    ASSERT_EQ(port_.SendCommand("ATDT5551234", true), kCommDone);
    std::string line;
    ASSERT_EQ(port_.ReadLine(30000, line), kCommDone);
    EXPECT_EQ(line, "CONNECT 19200");
    EXPECT_TRUE(port_.WaitForCarrier(100));
    // This is the byte ReadLine put back in m_Kept; it counts as waiting although it has left the
    // device.
    EXPECT_EQ(port_.GetInQueueCount(), 1);
    EXPECT_EQ(port_.Read(), "\x05") << "the ENQ in the same write as the CONNECT line";
}

TEST_F(CommPortTest, WaitsEndAtTheirTimeOutOrOnStop) {
    tools::SimModemOptions options;
    options.init = tools::SimInitAnswer::kSilent;
    Start(options);
    std::string line;
    auto timedOut = std::async(std::launch::async, [&] { return port_.ReadLine(5000, line); });
    const auto moved = testsupport::AdvanceUntil(clock_, timedOut, 500ms);
    EXPECT_EQ(timedOut.get(), kCommTimeout);
    // Together with the kCommTimeout result this shows that the wait did not end before its 5000
    // ms had passed on the clock.
    EXPECT_GE(moved, 5000ms);

    auto ok = std::async(std::launch::async, [&] { return port_.WaitForOk(2000); });
    testsupport::AdvanceUntil(clock_, ok, 500ms);
    EXPECT_EQ(ok.get(), kCommTimeout);

    stop_.Set();
    // Nothing moves the clock from here on, so the stop event has to end these waits; WaitFor
    // tests it before the deadline.
    EXPECT_EQ(port_.ReadLine(5000, line), kCommStopped);
    EXPECT_EQ(port_.WaitStop(1500), kCommStopped);
    EXPECT_FALSE(port_.WaitForCarrier(100));
}

TEST_F(CommPortTest, TransmitHeldByCtsTimesOutOrStops) {
    Start();
    // With CTS low the bytes stay in the output queue, so TransmitBuffer does not see the empty
    // queue that means success.
    modem_->SetCts(false);
    auto held = std::async(std::launch::async, [&] { return port_.WriteString("ATZ", 5000); });
    const auto moved = testsupport::AdvanceUntil(clock_, held, 500ms);
    EXPECT_EQ(held.get(), kCommTimeout);
    EXPECT_GE(moved, 5000ms);

    // The clock is left alone this time: the stop ends the write whether it is set before the
    // write begins or during it.
    auto stopped = std::async(std::launch::async, [&] { return port_.WriteString("ATZ", 5000); });
    stop_.Set();
    EXPECT_EQ(stopped.get(), kCommStopped);
    EXPECT_EQ(modem_->Received(), "") << "nothing left while CTS was low";
}

// 4096 bytes fill the transmit buffer exactly, and 4097 is the first length past it.
TEST_F(CommPortTest, OversizedMessageIsRefusedWhole) {
    Start();
    EXPECT_EQ(port_.WriteString(std::string(4097, 'A'), 5000), kCommWriteError);
    const std::string full(4096, 'B');
    testsupport::ClockDriver driver(clock_);
    EXPECT_EQ(port_.WriteString(full, 5000), kCommDone);
    EXPECT_TRUE(modem_->WaitUntil([](const tools::SimModem& m) { return m.Received().size() == 4096; }));
}

// In the second case the carrier stays on through the 300 ms after DTR drops, so HangUp goes on to
// the escape sequence. The escape count tells which of the two ways was taken.
TEST_F(CommPortTest, HangUpByDtrOrByEscape) {
    struct Case {
        const char* name;
        bool honourDtr;
        int escapes;
    } cases[] = {{"DTR drop", true, 0}, {"modem ignores DTR", false, 1}};
    for (const auto& c : cases) {
        tools::SimModemOptions options;
        options.honourDtr = c.honourDtr;
        options.enq = tools::SimEnq::kNone;
        Start(options);
        // With DTR ignored, HangUp needs at least 300 + 1500 + 1500 + 40 = 3340 ms of clock time
        // before it sends the CR of "ATH0"; this driver supplies it.
        testsupport::ClockDriver driver(clock_, 10ms);
        ASSERT_EQ(port_.SendCommand("ATDT1", true), kCommDone) << c.name;
        ASSERT_TRUE(port_.WaitForCarrier(2000)) << c.name;
        EXPECT_TRUE(port_.HangUp()) << c.name;
        EXPECT_FALSE(port_.IsCarrierOn()) << c.name;
        EXPECT_EQ(modem_->Escapes(), c.escapes) << c.name;
        EXPECT_TRUE(modem_->Lines().dtr) << c.name << ": DTR is raised again";
        port_.Close();
    }
}

}  // namespace

namespace {

// The far end played by the test on a bare pseudo-terminal, with lines that are always up.
class HandPlayedTest : public ::testing::Test {
protected:
    // The carrier is on throughout, so ReadPrompt cannot end with kCommCarrierLost while the port
    // is open, and no callback announces a line change.
    class UpLines : public platform::SerialLineProvider {
    public:
        platform::ModemLines GetLines() override { return {true, true, true, false}; }
        void SetDtr(bool) override {}
        void SetRts(bool) override {}
        void SetChangeCallback(std::function<void()>) override {}
    };

    // The test keeps the master side to play the modem, and the port opens the other side by its
    // name.
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ::grantpt(master_);
        ::unlockpt(master_);
        char name[128];
        ::ptsname_r(master_, name, sizeof name);
        device_ = std::make_unique<platform::ScopedSerialDevice>(kPort, name, std::make_shared<UpLines>());
        port_.SetStopEvent(&stop_);
        ASSERT_TRUE(port_.OpenByText("COM 05", 9600, 'N', '8', '1'));
    }
    // The answering thread uses master_, so it is joined before that descriptor is closed. The
    // join comes to an end because the thread stops after its last answer or after 5 s without
    // input.
    void TearDown() override {
        port_.Close();
        if (answering_.joinable()) answering_.join();
        ::close(master_);
    }
    void Send(const std::string& text) {
        ASSERT_EQ(::write(master_, text.data(), text.size()), (ssize_t)text.size());
    }
    // Answers the n-th command line (counted by its CR) with answers[n].
    void Answer(std::vector<std::string> answers) {
        answering_ = std::thread([this, answers] {
            size_t crs = 0;
            while (crs < answers.size()) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0) return;
                char b[256];
                const ssize_t n = ::read(master_, b, sizeof b);
                for (ssize_t i = 0; i < n; ++i) {
                    // Characters before the CR are read and dropped, so a command gets one answer
                    // however it is split over reads.
                    if (b[i] == '\r') Send(answers[crs++]);
                }
            }
        });
    }

    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    testsupport::ClockDriver driver_{clock_};
    platform::Event stop_{true};
    int master_ = -1;
    std::unique_ptr<platform::ScopedSerialDevice> device_;
    std::thread answering_;
    CCommPort port_;
};

// Each step leaves nothing behind for the next: WaitForChar uses up the 'Y' even though it is the
// wrong byte, so the prompt starts with "Password".
TEST_F(HandPlayedTest, PromptsCharactersAndStatus) {
    EXPECT_EQ(port_.GetModemStatus(), CCommPort::kModemCts | CCommPort::kModemDsr | CCommPort::kModemCarrier);
    Send("X");
    EXPECT_EQ(port_.WaitForChar('X', 2000), kCommDone);
    Send("Y");
    EXPECT_EQ(port_.WaitForChar('X', 2000), 1);
    Send("Password? rest");
    std::string prompt;
    EXPECT_EQ(port_.ReadPrompt(prompt, 2000), kCommDone);
    EXPECT_EQ(prompt, "Password? ");
    EXPECT_EQ(port_.Read(), "rest");
}

TEST_F(HandPlayedTest, CommandSentAgainAfterAParityError) {
    // The first answer arrives with its parity bits set, as a 7E1 modem's would over an 8N1 port.
    std::string parity = "PARITY ERROR\r\n";
    // 'P' goes out as 0xD0 instead of 0x50, so the refusal is recognised only because
    // SendAndWaitOk clears the top bit.
    for (char& c : parity) c = static_cast<char>(c | 0x80);
    // One answer for each CR: the refusal for the first send, the OK for the repeat. Without a
    // repeat the OK would not be sent and the call would time out.
    Answer({parity, "\r\nOK\r\n"});
    EXPECT_EQ(port_.SendAndWaitOk("ATS0=0", 2000), kCommDone);
}

}  // namespace
