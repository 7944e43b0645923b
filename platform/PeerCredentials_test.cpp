#include "platform/PeerCredentials.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {
namespace {

// A listening socket in the abstract namespace (no file, so any user may connect).
int Listen(sockaddr_un& address) {
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    address = {};
    address.sun_family = AF_UNIX;
    const std::string name = "ktx-peer-test-" + std::to_string(::getpid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The whole address is the name (the zeros behind it too): the client connects with the same.
    EXPECT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    EXPECT_EQ(0, ::listen(listener, 4));
    return listener;
}

// A peer of this process is this process: its id, user, primary group and supplementary groups.
TEST(PeerCredentialsTest, APeerOfThisProcessIsThisProcess) {
    int ends[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends));
    const UniqueFd a(ends[0]), b(ends[1]);
    const PeerCredentials peer = SystemPeerCredentials(a.get());
    const PeerCredentials own = OwnCredentials();
    ASSERT_TRUE(peer.known);
    EXPECT_EQ(peer.pid, ::getpid());
    EXPECT_EQ(peer.uid, own.uid);
    EXPECT_EQ(peer.gid, own.gid);
    auto sorted = [](std::vector<gid_t> groups) {
        std::sort(groups.begin(), groups.end());
        return groups;
    };
    EXPECT_EQ(sorted(peer.groups), sorted(own.groups));
    EXPECT_FALSE(SystemPeerCredentials(-1).known);
}

// A process of another account is seen with its own user, its primary group and the supplementary groups it
// connected with (a member of a group only through its supplementary groups is a member all the same).
TEST(PeerCredentialsTest, AnotherAccountsPeerShowsItsUserAndEveryGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    sockaddr_un address{};
    const UniqueFd listener(Listen(address));
    const auto size = static_cast<socklen_t>(sizeof(address));
    const gid_t supplementary[] = {4242};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls between fork and exit.
        if (::setgroups(1, supplementary) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) ::_exit(2);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(accepted.get(), 0);
    const PeerCredentials peer = SystemPeerCredentials(accepted.get());
    ASSERT_TRUE(peer.known);
    EXPECT_EQ(peer.pid, child);
    EXPECT_EQ(peer.uid, 65534u);
    EXPECT_EQ(peer.gid, 65534u);
    EXPECT_EQ(peer.groups, std::vector<gid_t>{4242});
    EXPECT_TRUE(peer.InGroup(4242));
    EXPECT_TRUE(peer.InGroup(65534));
    EXPECT_FALSE(peer.InGroup(0));
}

// The installed reader takes the system's place until it is taken away.
TEST(PeerCredentialsTest, AnInstalledReaderStandsInForTheSystem) {
    int ends[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends));
    const UniqueFd a(ends[0]), b(ends[1]);
    SetPeerCredentialsReader([](int) {
        PeerCredentials fed;
        fed.known = true;
        fed.uid = 65534;
        return fed;
    });
    EXPECT_EQ(ReadPeerCredentials(a.get()).uid, 65534u);
    SetPeerCredentialsReader({});
    EXPECT_EQ(ReadPeerCredentials(a.get()).uid, ::geteuid());
}

}  // namespace
}  // namespace platform
