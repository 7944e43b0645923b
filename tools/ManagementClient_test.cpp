/*
 * Checks the name, folder and process look-ups, then a real exchange with a listener in a
 * temporary folder. That listener serves one connection on its own thread: it answers the first
 * request and leaves on the second, so one client sees both a reply and a failure.
 */
#include "tools/ManagementClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/TempDir.h"

namespace tools {
namespace {

TEST(ManagementClientTest, PipeNameFolderAndProcessLookUp) {
    EXPECT_EQ(ManagementPipeNameFor(1230), "JCBA_KeltrixAppDirectory");
    EXPECT_EQ(ManagementPipeNameFor(100), "JJA_KeltrixAppDirectory");
    // The trailing slash goes.
    EXPECT_EQ(ManagementRuntimeFolder("/srv/run/"), "/srv/run");
    ::setenv("KTX_RUNTIME_DIR", "/run/ktx", 1);
    EXPECT_EQ(ManagementRuntimeFolder(), "/run/ktx");
    ::unsetenv("KTX_RUNTIME_DIR");
    EXPECT_EQ(ManagementRuntimeFolder(), "/tmp/keltrix");

    // The test looks itself up: its own name, as the kernel gives it, must lead to its own process
    // id.
    std::ifstream comm("/proc/self/comm");
    std::string self;
    std::getline(comm, self);
    const std::vector<uint32_t> ids = ProcessIdsNamed(self);
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<uint32_t>(::getpid())), ids.end());
    EXPECT_TRUE(ProcessIdsNamed("surely-no-such-program").empty());
}

TEST(ManagementClientTest, AsksAndReadsTheTerminatedReply) {
    testsupport::TempDir folder;
    const std::string path = folder / "G_KeltrixAppDirectory";
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::string seen;
    // `seen` is filled before the reply is sent, so it is set by the time Ask returns the name.
    std::thread server([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char request[4096];
        const ssize_t n = ::recv(peer, request, sizeof(request), 0);
        seen.assign(request, n > 0 ? static_cast<size_t>(n) : 0);
        ::send(peer, "name\0", 5, 0);
        ::recv(peer, request, sizeof(request), 0);  // the second request: no reply, the peer leaves
        ::close(peer);
    });

    ManagementClient client;
    std::string error;
    ASSERT_TRUE(client.Connect(folder.path().string(), "\\\\.\\pipe\\G_KeltrixAppDirectory", error)) << error;
    EXPECT_EQ(client.Ask("APP NAME"), "name");
    // The literal is split after the escape, because the A of APP is a hex digit and would become
    // part of it.
    EXPECT_EQ(seen, std::string("COMMAND\x1E") + "APP NAME" + '\0');
    // The peer closes without a reply, so this returns at once and does not wait for the time-out.
    EXPECT_EQ(client.Ask("APP VIEW"), std::nullopt);
    server.join();
    ::close(listener);

    // No socket has this name. The same client is used again, as Connect first drops the old
    // connection.
    EXPECT_FALSE(client.Connect(folder.path().string(), "JJA_KeltrixAppDirectory", error));
    EXPECT_NE(error.find("cannot reach"), std::string::npos);
}

}  // namespace
}  // namespace tools
