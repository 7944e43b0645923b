// The simulated modem, spoken to over its pseudo-terminal as a port would, without the server's code.
#include "tools/SimModem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

// Holds one descriptor on the modem's pseudo-terminal for its lifetime, in raw mode. Without that
// the terminal layer could echo input, hold it back until a line end and turn carriage returns
// into newlines, and the byte-exact comparisons would fail.
class Terminal {
public:
    explicit Terminal(const tools::SimModem& modem) {
        fd_ = ::open(modem.DevicePath().c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Terminal() { ::close(fd_); }
    // ASSERT_EQ needs a function returning void, and its failure leaves only Write: the calling
    // test goes on.
    void Write(const std::string& text) {
        ASSERT_EQ(::write(fd_, text.data(), text.size()), (ssize_t)text.size());
    }
    // What arrives until `expected` bytes came (or 5 s passed).
    std::string Read(size_t expected) {
        std::string out;
        pollfd p{fd_, POLLIN, 0};
        // The 5 s limit applies to each wait, so it starts afresh after every chunk. A chunk may
        // also carry more than `expected` bytes; the surplus is returned too.
        while (out.size() < expected && ::poll(&p, 1, 5000) > 0) {
            char b[256];
            const ssize_t n = ::read(fd_, b, sizeof b);
            if (n <= 0) break;
            out.append(b, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};

const std::string kOk = "\r\nOK\r\n";

TEST(SimModemTest, CommandsAndCall) {
    tools::SimModem modem;
    ASSERT_TRUE(modem.IsRunning()) << modem.Error();
    Terminal terminal(modem);
    terminal.Write("ATE0\r");
    // 11 bytes: the 5 of the echoed command and the 6 of kOk.
    EXPECT_EQ(terminal.Read(11), "ATE0\r" + kOk) << "echo until E0";
    terminal.Write("ATDT555\r");
    // 18 bytes: 2 + 13 + 2 for the CONNECT line, then the ENQ. The command itself no longer comes
    // back.
    EXPECT_EQ(terminal.Read(18), "\r\nCONNECT 19200\r\n\x05");
    EXPECT_TRUE(modem.Lines().cd);
    terminal.Write("+++");
    EXPECT_EQ(terminal.Read(6), kOk);
    terminal.Write("ATH0\r");
    EXPECT_EQ(terminal.Read(6), kOk);
    EXPECT_FALSE(modem.Lines().cd);
    // The escape has no carriage return and is counted apart, so it is missing from the commands.
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATE0", "ATDT555", "ATH0"}));
    EXPECT_EQ(modem.Escapes(), 1);
    const std::string sent = "ATE0\r" + kOk + "\r\nCONNECT 19200\r\n\x05" + kOk + kOk;
    EXPECT_TRUE(modem.WaitUntil([&](const tools::SimModem& m) { return m.Sent() == sent; })) << modem.Sent();
}

TEST(SimModemTest, FramesAndAnswers) {
    tools::SimModemOptions options;
    options.echo = false;
    options.enq = tools::SimEnq::kNone;
    // Used up one per frame with a correct LRC: the first such frame is NAKed, the second gets a
    // reply with a damaged LRC.
    options.answers = {tools::SimFrameAnswer::kNak, tools::SimFrameAnswer::kBadLrc};
    options.responder = [](const std::string& message) -> std::optional<std::string> {
        return "RE:" + message;
    };
    tools::SimModem modem(options);
    Terminal terminal(modem);
    terminal.Write("ATDT1\r");
    terminal.Read(17);
    const std::string frame = tools::SimDialFrame("ABC");
    // The LRC is the XOR of what follows the STX, ETX included: 41 ^ 42 ^ 43 ^ 03 = 43 (hex).
    EXPECT_EQ(frame, std::string(1, '\x02') + "ABC\x03\x43");
    // The zero is appended as a char, since inside the literal it would end the string.
    terminal.Write(std::string(1, '\x02') + "ABC\x03" + '\x00');
    EXPECT_EQ(terminal.Read(1), "\x15") << "a wrong LRC is NAKed";
    terminal.Write(frame);
    EXPECT_EQ(terminal.Read(1), "\x15") << "the scripted NAK";
    terminal.Write(frame);
    const std::string bad = terminal.Read(8);
    EXPECT_NE(bad, tools::SimDialFrame("RE:ABC"));
    terminal.Write("\x15");
    EXPECT_EQ(terminal.Read(8), tools::SimDialFrame("RE:ABC")) << "the good frame after the terminal's NAK";
    terminal.Write("\x06");
    EXPECT_EQ(terminal.Read(1), "\x04");
    // The scripted NAK does not count as a bad frame, and its frame is still recorded as a
    // message. The resent reply adds no message.
    EXPECT_EQ(modem.BadFrames(), 1);
    EXPECT_EQ(modem.Messages().size(), 2u);
}

// The line carries seven data bits: a byte with bit 7 arrives as its low seven bits in both directions, so a
// UTF-8 letter reaches the processor as the control bytes it becomes, and the frame's LRC still checks.
TEST(SimModemTest, SevenBitLineDeliversTheLowSevenBitsBothWays) {
    tools::SimModemOptions options;
    options.echo = false;
    options.enq = tools::SimEnq::kNone;
    // C9 loses bit 7 and becomes 49, `I`; E9 becomes 69, `i`.
    options.responder = [](const std::string&) -> std::optional<std::string> { return "OK \xC9T\xE9"; };
    tools::SimModem modem(options);
    Terminal terminal(modem);
    terminal.Write("ATDT1\r");
    terminal.Read(17);
    terminal.Write(tools::SimDialFrame("M\xC3\x9CNCHEN"));
    const std::string reply = tools::SimDialFrame("OK IT\x69");
    EXPECT_EQ(terminal.Read(reply.size()), reply);
    ASSERT_EQ(modem.Messages().size(), 1u) << "the LRC of the low seven bits checks";
    EXPECT_EQ(modem.Messages()[0], "MC\x1CNCHEN");
    EXPECT_EQ(modem.BadFrames(), 0);
    for (const char c : modem.Received() + modem.Sent()) EXPECT_EQ(c & 0x80, 0);
}

TEST(SimModemTest, DtrDropHangsUpUnlessIgnored) {
    for (bool honour : {true, false}) {
        tools::SimModemOptions options;
        options.echo = false;
        options.enq = tools::SimEnq::kNone;
        options.honourDtr = honour;
        tools::SimModem modem(options);
        Terminal terminal(modem);
        // DTR has to be up first, or lowering it would be no drop.
        modem.SetDtr(true);
        terminal.Write("ATDT1\r");
        terminal.Read(17);
        modem.SetDtr(false);
        // Checked without waiting, so the hang-up must have taken effect when SetDtr returns. The
        // drop is counted even when it is ignored.
        EXPECT_EQ(modem.Lines().cd, !honour);
        EXPECT_EQ(modem.DtrDrops(), 1);
    }
}

}  // namespace
