// Socket server under load: 200 concurrent loop-back clients, each sending messages and reading the echoes.
// Reports the connections held at once and the messages echoed per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "server/net/SocketConnection.h"
#include "server/net/SocketServer.h"

namespace {

// Starts an echo server on the loop-back address, connects 200 clients and times them all
// exchanging messages at once. The server side runs in EchoConnection::OnConnect, while each
// client has a worker thread that calls RoundTrip 50 times. The timed loop is entered only when
// the server holds all the clients and has refused none. The connections stay open across passes,
// but the worker threads are started anew in each, so their start is part of the time.
constexpr int kClients = 200;
constexpr int kMessagesPerClient = 50;
constexpr size_t kMessageBytes = 64;

// Echoes whatever arrives until the peer closes or the server goes off line.
class EchoConnection : public CSocketConnection {
public:
    void OnConnect() override {
        char buf[4096];
        while (!GetServer()->IsGoingOffline()) {
            int n = Receive(buf, sizeof buf, 1);
            if (n > 0) {
                if (Send(buf, n) < 0) break;
            } else if (!IsConnected()) {
                // Receiving nothing does not end the conversation by itself: while the peer is
                // connected, the loop goes round and looks at IsGoingOffline again.
                break;
            }
        }
    }
    void OnMaxConnect() override { ++refused; }
    static inline std::atomic<int> refused{0};
};

class EchoServer : public CSocketServer {
public:
    // Shut down here, while the overrides below can still be reached: once this destructor has
    // finished, virtual calls no longer arrive in EchoServer.
    ~EchoServer() override { Shutdown(); }

protected:
    CSocketConnection* CreateConnection() override { return new EchoConnection; }
    void ReleaseConnection(CSocketConnection* connection) override { delete connection; }
};

// Sends one message and reads its echo; false when the connection failed.
bool RoundTrip(platform::SocketHandle s, const std::string& message) {
    if (platform::SendAll(s, message.data(), message.size()) < 0) return false;
    char buf[kMessageBytes];
    size_t got = 0;
    while (got < message.size()) {
        // TCP may deliver an echo in pieces: after 40 of 64 bytes the next call asks for 24. Each
        // piece overwrites the start of buf, so only the length is checked. A message longer than
        // kMessageBytes would not fit.
        long n = platform::Receive(s, buf, message.size() - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void BM_EchoWith200Clients(benchmark::State& state) {
    // The counter is static and outlives a run, so it starts again from zero.
    EchoConnection::refused = 0;
    EchoServer server;
    server.SetMaxConnections(kClients);
    // Port 0 lets the system choose a free port, which GetPort then tells.
    if (server.Listen(0, kClients, platform::kAddressFamilyIpv4, platform::LoopbackAddress()) != 0 ||
        server.StartAccept() != 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    const uint16_t port = static_cast<uint16_t>(server.GetPort());
    std::vector<platform::Socket> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back(platform::ConnectTcp(platform::LoopbackAddress(), port));
    // Every client must be held by a conversation of its own before the clock starts.
    uint32_t start = platform::GetTickCount();
    while (server.GetConnectionCount() < kClients &&
           platform::TickDiff(platform::GetTickCount(), start) < 30000) {
        platform::Sleep(1);
    }
    const int held = server.GetConnectionCount();
    // The wait above can also end by its time limit, so the count decides: figures for fewer
    // clients would not be comparable.
    if (held != kClients || EchoConnection::refused != 0) {
        state.SkipWithError("not every client was served");
        return;
    }

    const std::string message(kMessageBytes, 'm');
    std::atomic<long> echoed{0};
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        std::vector<std::thread> workers;
        workers.reserve(kClients);
        for (platform::Socket& client : clients) {
            // The handle is copied into the thread because the loop moves on to the next client.
            // What is captured by reference outlives the threads, which are joined within the
            // pass.
            workers.emplace_back([&, s = client.Handle()] {
                for (int m = 0; m < kMessagesPerClient; ++m) {
                    if (!RoundTrip(s, message)) {
                        failed = true;
                        return;
                    }
                    ++echoed;
                }
            });
        }
        for (std::thread& t : workers) t.join();
    }
    if (failed) state.SkipWithError("a client lost its connection");
    state.counters["connections_held"] = held;
    // The total already covers all passes, 10,000 messages for each one without failures, so it is
    // not multiplied by the iterations.
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(echoed), benchmark::Counter::kIsRate);
    // Closing the clients before the server is destroyed lets the echo loops end on a closed peer.
    for (platform::Socket& client : clients) client.Close();
}
BENCHMARK(BM_EchoWith200Clients)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
