/*
 * Finds out who is at the other end of a local socket, from the kernel or from a reader installed
 * in its place. The installed reader is one process-wide slot, read and replaced under one mutex.
 * A failed SO_PEERCRED leaves the peer unknown, while groups that cannot be read only leave the
 * list empty.
 */
#include "platform/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex& ReaderMutex() {
    static std::mutex m;
    return m;
}
PeerCredentialsReader& InstalledReader() {
    static PeerCredentialsReader reader;
    return reader;
}

// The peer's supplementary groups; empty when the kernel does not say (before Linux 4.13).
std::vector<gid_t> PeerGroups(int fd) {
    std::vector<gid_t> groups(32);
    for (int tries = 0; tries < 4; ++tries) {
        socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            return groups;
        }
        // ERANGE gives the size needed.
        if (errno != ERANGE) break;
        // For a peer with 40 groups the 32 entries are too few: the kernel asks for 160 bytes, the
        // list grows to 41, and the next try cuts it to the 40 received.
        groups.resize(size / sizeof(gid_t) + 1);
    }
    return {};
}

}  // namespace

// `known` comes first, so that an unknown peer's default gid of -1 matches no group.
bool PeerCredentials::InGroup(gid_t group) const {
    return known && (gid == group || std::find(groups.begin(), groups.end(), group) != groups.end());
}

PeerCredentials ReadPeerCredentials(int fd) {
    // Copied under the lock but called after it is released, so a slow reader holds up no other
    // thread and one that installs another reader does not deadlock.
    PeerCredentialsReader reader;
    {
        std::lock_guard lock(ReaderMutex());
        reader = InstalledReader();
    }
    return reader ? reader(fd) : SystemPeerCredentials(fd);
}

PeerCredentials SystemPeerCredentials(int fd) {
    PeerCredentials peer;
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return peer;
    peer.known = true;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    peer.groups = PeerGroups(fd);
    return peer;
}

PeerCredentials OwnCredentials() {
    PeerCredentials own;
    own.known = true;
    own.pid = ::getpid();
    // The effective ids, since those are what SO_PEERCRED records.
    own.uid = ::geteuid();
    own.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        own.groups.resize(static_cast<size_t>(count));
        // A failure here gives -1, which leaves the list empty rather than full of zeros, which
        // would read as root's group.
        const int got = ::getgroups(count, own.groups.data());
        own.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    return own;
}

void SetPeerCredentialsReader(PeerCredentialsReader reader) {
    std::lock_guard lock(ReaderMutex());
    InstalledReader() = std::move(reader);
}

}  // namespace platform
