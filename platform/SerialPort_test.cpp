// The serial layer on pseudo-terminals (real serial hardware is out of reach here): the test plays the far
// end on the master and supplies the modem lines a pseudo-terminal lacks.
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/SerialDevices.h"
#include "platform/SerialLineFile.h"
#include "tests/support/TempDir.h"

namespace {

// Stands in for the modem lines of the device. A test moves a line by storing to a field and reads
// dtr and rts back to see what the port drove. The fields are atomic, so such a store needs no
// lock even while another thread reads the lines.
class FakeLines : public platform::SerialLineProvider {
public:
    // The fourth line has no field behind it and always reads false.
    platform::ModemLines GetLines() override { return {dsr.load(), cts.load(), cd.load(), false}; }
    void SetDtr(bool on) override { dtr = on; }
    void SetRts(bool on) override { rts = on; }
    void SetChangeCallback(std::function<void()> changed) override { changed_ = std::move(changed); }
    // Storing to a field tells nobody, so a test calls this afterwards to run the installed
    // callback; without one it does nothing.
    void Change() {
        if (changed_) changed_();
    }
    std::atomic<bool> dsr{true}, cts{true}, cd{false}, dtr{false}, rts{false};
    std::function<void()> changed_;
};

class Pty {
public:
    Pty() {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling one. grantpt
        // and unlockpt must follow before the other side can be opened by its path.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        char name[128];
        ::ptsname_r(master_, name, sizeof name);
        path_ = name;
    }
    ~Pty() { CloseMaster(); }
    // Closing the master is how a test hangs up on the port. The -1 makes the destructor's later
    // call do nothing.
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // Waits up to 2 s for the first bytes, then goes on while more follow within 50 ms, so that
    // output arriving in pieces comes back as one string. Returns an empty string when nothing
    // came.
    std::string ReadMaster() {
        pollfd p{master_, POLLIN, 0};
        std::string out;
        while (::poll(&p, 1, 2000) > 0) {
            char b[256];
            const ssize_t n = ::read(master_, b, sizeof b);
            if (n <= 0) break;
            out.append(b, static_cast<size_t>(n));
            p.events = POLLIN;
            if (::poll(&p, 1, 50) <= 0) break;
        }
        return out;
    }
    void WriteMaster(const std::string& text) {
        // ASSERT_EQ needs a function returning void, and a failure leaves this helper, not the
        // test that called it.
        ASSERT_EQ(::write(master_, text.data(), text.size()), (ssize_t)text.size());
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

platform::SerialDevice Device(const Pty& pty, std::shared_ptr<FakeLines> lines) {
    return {pty.path(), lines};
}

TEST(SerialPortTest, RefusesWhatItCannotOpen) {
    Pty pty;
    platform::SerialPort port;
    platform::SerialSettings settings;
    settings.baud = 4800;
    EXPECT_FALSE(port.Open(Device(pty, nullptr), settings)) << "4800 baud is not offered";
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Open({"/nonexistent/ttyS9", nullptr}, {}));
    EXPECT_NE(port.ErrorText().find("/nonexistent/ttyS9"), std::string::npos);
    // /dev/null can be opened, so the refusal has to come from the terminal calls that follow.
    EXPECT_FALSE(port.Open({"/dev/null", nullptr}, {})) << "not a terminal";
}

TEST(SerialPortTest, HeldExclusively) {
    Pty pty;
    auto lines = std::make_shared<FakeLines>();
    platform::SerialPort first;
    platform::SerialPort second;
    ASSERT_TRUE(first.Open(Device(pty, lines), {})) << first.ErrorText();
    EXPECT_FALSE(second.Open(Device(pty, lines), {}));
    // Checked after the refused open, so a refusal that dropped DTR on the shared provider would
    // show here.
    EXPECT_TRUE(lines->dtr) << "DTR raised on open";
    EXPECT_TRUE(first.Close());
    EXPECT_FALSE(lines->dtr) << "DTR dropped on close";
    EXPECT_TRUE(second.Open(Device(pty, lines), {})) << second.ErrorText();
}

TEST(SerialPortTest, CarriesBytesBothWays) {
    Pty pty;
    auto lines = std::make_shared<FakeLines>();
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(Device(pty, lines), {}));
    EXPECT_EQ(port.Write("AT\r", 3), 3);
    EXPECT_EQ(pty.ReadMaster(), "AT\r");
    pty.WriteMaster("OK\r\n");
    unsigned seen = 0;
    // Up to 100 waits of 20 ms, about 2 s. The bits are collected because an early wait may end
    // with nothing or with another event.
    for (int i = 0; i < 100 && !(seen & platform::SerialPort::kReceived); ++i) seen |= port.WaitEvent(20);
    EXPECT_TRUE(seen & platform::SerialPort::kReceived);
    EXPECT_EQ(port.InQueueCount(), 4u);
    char buffer[16];
    // Taking 2 of the 4 bytes leaves CR and LF queued, so FlushInput has something to drop.
    EXPECT_EQ(port.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "OK");
    port.FlushInput();
    EXPECT_EQ(port.InQueueCount(), 0u);
}

TEST(SerialPortTest, LinesFromTheProvider) {
    Pty pty;
    auto lines = std::make_shared<FakeLines>();
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(Device(pty, lines), {}));
    EXPECT_EQ(port.GetLines(), (platform::ModemLines{true, true, false, false}));
    lines->cd = true;
    // Called after the store, so that whoever the callback wakes already finds the new value.
    lines->Change();
    EXPECT_TRUE(port.WaitEvent(1000) & platform::SerialPort::kLinesChanged);
    EXPECT_TRUE(port.GetLines().cd);
    // No Change here: Write has to look at CTS itself when it is called.
    lines->cts = false;
    EXPECT_EQ(port.Write("held", 4), 0) << "output is held while CTS is low";
    lines->cts = true;
    EXPECT_EQ(port.Write("sent", 4), 4);
    // "held" must not turn up: a write that returned 0 kept nothing, and the caller has to offer
    // the bytes again.
    EXPECT_EQ(pty.ReadMaster(), "sent");
}

TEST(SerialPortTest, PseudoTerminalWithoutProviderHasNoLines) {
    Pty pty;
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(Device(pty, nullptr), {}));
    EXPECT_EQ(port.GetLines(), platform::ModemLines{});
}

TEST(SerialPortTest, HangUpReadsAsLostCarrierWithoutSpinning) {
    Pty pty;
    auto lines = std::make_shared<FakeLines>();
    lines->cd = true;
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(Device(pty, lines), {}));
    pty.CloseMaster();
    unsigned seen = 0;
    for (int i = 0; i < 100 && !(seen & platform::SerialPort::kHangup); ++i) seen |= port.WaitEvent(20);
    EXPECT_TRUE(seen & platform::SerialPort::kHangup);
    // The provider still says cd is true, so the hang-up has to override it.
    EXPECT_FALSE(port.GetLines().cd);
    // A poll on a hung-up descriptor returns at once each time, so a port that kept watching it
    // would report again here and its watcher would spin.
    EXPECT_EQ(port.WaitEvent(0), 0u) << "a hung-up device is no longer watched";
    // -1 and not 0, which would mean held output worth trying again.
    EXPECT_EQ(port.Write("x", 1), -1);
}

TEST(SerialDevicesTest, PortNumberToDevice) {
    // Without an override the device number is one below the port number: 1 gives ttyS0 and 7
    // gives ttyS6.
    EXPECT_EQ(platform::GetSerialDevice(1).path, "/dev/ttyS0");
    ::setenv("KTX_COM7", "/dev/ttyUSB3", 1);
    EXPECT_EQ(platform::GetSerialDevice(7).path, "/dev/ttyUSB3");
    ::unsetenv("KTX_COM7");
    {
        platform::ScopedSerialDevice installed(7, "/dev/pts/99", nullptr);
        EXPECT_EQ(platform::GetSerialDevice(7).path, "/dev/pts/99");
    }
    EXPECT_EQ(platform::GetSerialDevice(7).path, "/dev/ttyS6");
    EXPECT_EQ(platform::GetSerialDevice(7).lines, nullptr);
}

TEST(SerialDevicesTest, LinesOfAModemInAnotherProcess) {
    testsupport::TempDir dir;
    const std::string file = dir / "modem.lines";
    // The first four characters are DSR, CTS, CD and RI, the last two DTR and RTS. The temporary
    // stream closes at the end of the statement, so the text is in the file before it is read.
    std::ofstream(file) << "101000";
    ::setenv("KTX_COM8", "/dev/pts/98", 1);
    ::setenv("KTX_COM8_LINES", file.c_str(), 1);
    // The variables are needed during this call alone; the device goes on working after they are
    // unset.
    const platform::SerialDevice device = platform::GetSerialDevice(8);
    ::unsetenv("KTX_COM8");
    ::unsetenv("KTX_COM8_LINES");
    ASSERT_NE(device.lines, nullptr);
    EXPECT_EQ(device.lines->GetLines(), (platform::ModemLines{true, false, true, false}));
    device.lines->SetDtr(true);
    device.lines->SetRts(false);
    std::string text;
    std::getline(std::ifstream(file), text);
    // "101000" with DTR raised and RTS low becomes "101010"; the modem's own four characters stay
    // as they were.
    EXPECT_EQ(text, "101010");
    EXPECT_EQ(platform::SerialLineFile(file + ".missing").GetLines(), platform::ModemLines{});
}

}  // namespace
