/*
 * Runs the load client against a small server inside the test process and checks what it counted;
 * the helpers that judge replies, take percentiles and place upload starts are checked without a
 * socket. RunLoad connects to a FakePosPort, whose accept thread gives each connection a thread of
 * its own. That thread greets, takes the login and then asks the test's answer function what to
 * send for each request. Answer functions therefore run on the port's threads, and counters that
 * they share with the test are atomic. A port has to outlive RunLoad, since its destructor waits
 * for the clients to leave.
 */
#include "tools/LoadClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "tools/PosClient.h"

namespace tools {
namespace {

// `more` goes in after CmdResponse but inside RStream, which is where CloseAnswer puts its
// BatchItemCount. Nothing is escaped, so the arguments must be valid as XML text.
std::string Document(const std::string& code, const std::string& status, const std::string& trace,
                     const std::string& text = "T", const std::string& more = "") {
    return "<RStream><CmdResponse><ResponseOrigin>Server</ResponseOrigin><KTXXReturnCode>" + code +
           "</KTXXReturnCode><CmdStatus>" + status + "</CmdStatus><TextResponse>" + text +
           "</TextResponse><UserTraceData>" + trace + "</UserTraceData></CmdResponse>" + more + "</RStream>";
}

std::string ClearFrame(const std::string& document) {
    // The first character is made a string so that the additions join text; a char plus a literal
    // would move a pointer instead.
    return std::string(1, kFS) + "000" + kSTX + document + kETX;
}

// The interim reply sent ahead of the final one. It has the same code and status as a successful
// close, 000000 and Success, so those two fields can't tell them apart.
std::string Queued(const std::string& trace) {
    return ClearFrame(Document("000000", "Success", trace, "Queued:045:000"));
}
// The text is the fixed "T", so code, status, trace and `more` are what the tests vary.
std::string Final(const std::string& code, const std::string& status, const std::string& trace,
                  const std::string& more = "") {
    return ClearFrame(Document(code, status, trace, "T", more));
}

// A stand-in for the server's POS port, in clear text: it greets, verifies any login under the published
// key, and answers each request by its trace text through `answer` (requests are not decrypted: the load
// client's closes carry the trace "close"). It counts sales that arrive while a close is being answered.
class FakePosPort {
public:
    // The frames to send for one request; none closes the connection.
    using Answer = std::function<std::vector<std::string>(const std::string& trace)>;

    explicit FakePosPort(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port number stays zero, so bind picks a free one and getsockname below reads it
        // back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 64);
        // Started last, when the socket already listens and all members exist: the thread uses
        // lock_ and connections_, which are declared after accept_.
        accept_ = std::thread([this] {
            // Ends when accept fails, which the destructor brings about by shutting the listener
            // down.
            for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                std::lock_guard lock(lock_);
                connections_.emplace_back([this, fd] { Serve(fd); });
            }
        });
    }
    // The order matters: the shutdown wakes the accept thread, and joining it ensures that no
    // connection is added while the list is walked. The listener is closed last, when no thread
    // uses its descriptor any more.
    ~FakePosPort() {
        ::shutdown(listener_, SHUT_RDWR);
        accept_.join();
        for (auto& t : connections_) t.join();  // each ends when its client has gone
        ::close(listener_);
    }

    uint16_t port() const { return port_; }
    int salesDuringClose() const { return salesDuringClose_; }
    int logins() const { return logins_; }

private:
    // Takes the next message, without its ETX, from the stream. Bytes after the ETX stay in
    // `pending` for the next call, so one read may hold several messages or a part of one. False
    // when the peer has closed or the read fails; `message` is then unchanged.
    static bool ReadMessage(int fd, std::string& pending, std::string* message) {
        for (;;) {
            const size_t etx = pending.find(kETX);
            if (etx != std::string::npos) {
                *message = pending.substr(0, etx);
                pending.erase(0, etx + 1);
                return true;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<size_t>(n));
        }
    }
    static void Send(int fd, const std::string& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Serves one connection from greeting to close. A client that leaves before its login fails
    // both reads, so it is not counted and the descriptor is still closed.
    void Serve(int fd) {
        std::string pending, message;
        const std::string greeting = std::string("CONNECTED to KTX_IP! -- Password ?") + kDC1 + "00" + kDC2 +
                                     kRS + std::string(32, 'A') + kUS;
        Send(fd, ClearFrame(Document("000000", "Success", "", greeting)));
        if (ReadMessage(fd, pending, &message)) {
            // The client's own challenge, sent back encrypted under login key 3 (form "M").
            const size_t dc1 = message.find(kDC1), dc2 = message.find(kDC2);
            Bytes challenge;
            FromHex(message.substr(dc1 + 1, dc2 - dc1 - 1), &challenge);
            const Bytes echoed = Rc4(PosClient::PublishedLoginKeys().loginKey3, challenge);
            Send(fd, ClearFrame(Document("002000", "Success", "",
                                         std::string("Login Verified.") + kRS + ToHex(echoed) + kUS)));
            ++logins_;
        }
        while (ReadMessage(fd, pending, &message)) {
            // The trace stands in clear before the first FS; without an FS the whole message is
            // taken as the trace.
            const std::string trace = message.substr(0, message.find(kFS));
            const bool close = trace == "close";
            // Raised before the answer is made, so a sale read on another connection from here
            // until the close's reply is ready counts as sent during the close.
            if (close) ++closing_;
            if (!close && closing_ > 0) ++salesDuringClose_;
            const std::vector<std::string> frames = answer_(trace);
            if (close) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // room for a stray sale
            // The frames leave in one send, so the client may find the interim and the final reply
            // in a single read.
            std::string bytes;
            for (const std::string& frame : frames) bytes += frame;
            // The close ends before its reply leaves: a sale the client sends once it has the reply is not
            // one sent during the close, whichever thread of this port reads it first.
            if (close) --closing_;
            Send(fd, bytes);
            // An empty answer has sent no bytes; leaving the loop closes the connection under the
            // waiting client.
            if (frames.empty()) break;
        }
        ::close(fd);
    }

    Answer answer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread accept_;
    std::mutex lock_;
    std::list<std::thread> connections_;
    // Written by the connection threads and read by the test. closing_ is the number of closes
    // being answered now, a count and not a flag, so overlapping closes would not end each other.
    std::atomic<int> salesDuringClose_{0}, logins_{0}, closing_{0};
};

// `items` is whatever the test says; the port does not count the sales it has answered.
std::vector<std::string> CloseAnswer(int items) {
    return {Queued("close"), Final("000000", "Success", "close",
                                   "<BatchItemCount>" + std::to_string(items) + "</BatchItemCount>")};
}

LoadOptions OptionsFor(const FakePosPort& port) {
    LoadOptions options;
    options.port = port.port();
    options.duration = std::chrono::seconds(30);  // the tests end on their number of sales
    options.replyTimeout = std::chrono::seconds(10);
    return options;
}

TEST(LoadClientTest, SalesBackToBackWithClosesBeforeTheBatchIsFull) {
    FakePosPort port([](const std::string& trace) {
        if (trace == "close") return CloseAnswer(10);
        return std::vector<std::string>{Queued(trace), Final("000000", "Approved", trace)};
    });
    LoadOptions options = OptionsFor(port);
    options.connections = 4;
    options.maxSales = 25;
    options.closeAt = 10;
    std::atomic<long> lastAnswered{0};
    options.onAnswered = [&](long answered) { lastAnswered = std::max<long>(lastAnswered, answered); };

    const LoadResult result = RunLoad(options);
    EXPECT_EQ(4, result.loggedIn);
    EXPECT_EQ(4, port.logins());
    // The four connections share one limit of 25 and together must neither pass it nor fall short.
    EXPECT_EQ(25, result.sent);
    EXPECT_EQ(25, result.approved);
    EXPECT_EQ(25, lastAnswered);
    EXPECT_EQ(25u, result.latenciesMs.size());
    ASSERT_TRUE(result.initialClose);
    EXPECT_TRUE(result.initialClose->Closed());
    // Closed after 10 and 20 sales; the last 5 stay open when the run ends.
    ASSERT_EQ(2u, result.closes.size());
    EXPECT_EQ(10, result.closes[0].items);
    // The two closes cut the run into windows of 10, 10 and 5 sales.
    EXPECT_EQ(3u, result.windows.size());
    EXPECT_EQ(0, port.salesDuringClose());
    EXPECT_GT(result.OpenBatchRate(), 0);
    // Both rates count the same 25 approved sales, but the sustained one also divides by the time
    // of the closes, at least 5 ms each here.
    EXPECT_GE(result.OpenBatchRate(), result.SustainedRate());
}

TEST(LoadClientTest, CountsEachKindOfReplyApart) {
    // Declared before the port, so it is destroyed after the port has joined the threads that use
    // it. With the single default connection, the sales arrive in the order of the cases.
    std::atomic<int> sale{0};
    FakePosPort port([&](const std::string& trace) -> std::vector<std::string> {
        if (trace == "close") return CloseAnswer(0);
        switch (++sale) {
            case 1:
                return {Queued(trace), Final("000000", "Declined", trace)};
            case 2:
                return {Queued(trace), Final("004015", "Error", "")};  // as the server sends it
            case 3:
                return {Queued(trace), Final("004050", "Error", trace)};  // closes the batch at once
            case 4:
                return {Queued(trace), Final("001007", "Error", trace)};
            case 5:
                // Approved, but under a foreign trace: it must count as failed, under "other
                // trace", and not as an approval.
                return {Queued(trace), Final("000000", "Approved", "another sale")};
            case 6:
                return {};  // the connection ends without a reply
            default:
                // Sales 7 and 8, the two approvals, which arrive on the second login.
                return {Queued(trace), Final("000000", "Approved", trace)};
        }
    });
    LoadOptions options = OptionsFor(port);
    options.maxSales = 8;
    // With no first close, and 8 sales far below the default closeAt of 950, the 004050 reply is
    // the one cause left for a close.
    options.closeFirst = false;

    const LoadResult result = RunLoad(options);
    EXPECT_EQ(8, result.sent);
    EXPECT_EQ(2, result.approved);
    EXPECT_EQ(1, result.declined);
    EXPECT_EQ(1, result.settlementInProgress);
    EXPECT_EQ(1, result.batchFull);
    // Sales 4, 5 and 6: an error code, a foreign trace and a lost connection.
    EXPECT_EQ(3, result.failed);
    EXPECT_EQ(1, result.noReply);
    EXPECT_EQ(1, result.withoutTrace);
    // 2 approved + 1 declined + 1 in progress + 1 full + 3 failed - 1 without a reply.
    EXPECT_EQ(7, result.Answered());
    EXPECT_EQ(7u, result.latenciesMs.size());
    EXPECT_EQ((std::map<std::string, long>{{"001007", 1}, {"none", 1}, {"other trace", 1}}), result.failures);
    EXPECT_EQ(1u, result.closes.size()) << "the full batch is closed";
    EXPECT_FALSE(result.initialClose);
    EXPECT_EQ(2, port.logins()) << "the lost connection logs in again";
}

// Approved and declined share the code 000000, so the status must decide; the next three share the
// status Error, so the code must.
TEST(LoadClientTest, JudgesSaleReplies) {
    const struct {
        const char* name;
        std::string document;
        SaleVerdict verdict;
    } cases[] = {
        {"approved", Document("000000", "Approved", "t"), SaleVerdict::kApproved},
        {"declined", Document("000000", "Declined", "t"), SaleVerdict::kDeclined},
        {"settlement in progress", Document("004015", "Error", "t"), SaleVerdict::kSettlementInProgress},
        {"batch full", Document("004050", "Error", "t"), SaleVerdict::kBatchFull},
        {"processor time-out", Document("001007", "Error", "t"), SaleVerdict::kFailed},
        {"not a reply", "garbage", SaleVerdict::kFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(c.verdict, JudgeSaleReply(c.document)) << c.name;
}

// Over the values 1 to 100 the nearest rank equals the value: the 99th percentile is the 99th
// smallest, 99. A percentile of 0 gives the smallest value, a single value answers for any
// percentile, and an empty list gives 0.
TEST(LoadClientTest, PercentileByNearestRank) {
    std::vector<double> hundred;
    for (int i = 1; i <= 100; ++i) hundred.push_back(101 - i);  // unsorted
    EXPECT_EQ(50, Percentile(hundred, 50));
    EXPECT_EQ(99, Percentile(hundred, 99));
    EXPECT_EQ(100, Percentile(hundred, 100));
    EXPECT_EQ(1, Percentile(hundred, 0));
    EXPECT_EQ(7, Percentile({7}, 99));
    EXPECT_EQ(0, Percentile({}, 50));
}

// A close is split where the processor's output shows the batch header arriving between its request and
// its reply; details, transactions and headers outside every close are passed over.
TEST(LoadClientTest, ClosesSplitAtTheBatchHeader) {
    const std::string fixed = std::string(38, 'x') + "62" + "xxx";  // code at 38, type at 43
    const std::string header = fixed + "2" + std::string(16, 'h');
    // Each near miss differs from the header in one field: the trailer has type 2 but code 63, the
    // detail code 62 but type 1. A parser that looked at one field alone would find too many
    // starts.
    const std::string trailer = std::string(38, 'x') + "63" + "xxx" + "2" + std::string(16, 't');
    const std::string detail = fixed + "1" + std::string(16, 'd');
    const std::string output =
        "Simulated processor on 127.0.0.1:1\n"
        "10.000000 [connection 1] LG07 a sale\n"
        "11.500000 [connection 2] " +
        header +
        "\n"
        "11.600000 [connection 2] " +
        detail +
        "\n"
        "11.700000 [connection 2] " +
        trailer +
        "\n"
        "30.000000 [connection 3] " +
        header +
        "\n"
        "[connection 4] " +
        header + "\n";
    const auto starts = UploadStarts(output);
    // The headers at 11.5 and 30.0; the last one has no time in front and can't be placed.
    ASSERT_EQ(2u, starts.size());

    using Clock = std::chrono::steady_clock;
    // Seconds since the steady clock's epoch, the scale of the times in the output. 11.5 is exact
    // as a double, so the comparison below can ask for equality.
    auto at = [](double s) {
        return Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)));
    };
    std::vector<CloseRecord> closes(2);
    closes[0].sent = at(11.0);
    closes[0].replied = at(12.0);
    closes[1].sent = at(20.0);
    closes[1].replied = at(21.0);
    MatchUploadStarts(closes, starts);
    ASSERT_TRUE(closes[0].uploadStarted);
    EXPECT_EQ(at(11.5), *closes[0].uploadStarted);
    // No start lies between 20 and 21, and the later one at 30 must not be taken instead.
    EXPECT_FALSE(closes[1].uploadStarted);
}

}  // namespace
}  // namespace tools
