// Who is at the other end of a local socket: the process, user and groups the system recorded when the peer
// connected (SO_PEERCRED, SO_PEERGROUPS). Tests may install a reader of their own, to play a peer of another
// account. Thread safe; SetPeerCredentialsReader is for set-up, before any socket is read.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

namespace platform {

struct PeerCredentials {
    bool known = false;  // false: the system would not say who the peer is (the fields mean nothing)
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);  // the primary group
    std::vector<gid_t> groups;           // the supplementary groups; empty where the system gives none

    // True when the peer is known and `group` is its primary group or one of its supplementary groups.
    bool InGroup(gid_t group) const;
};

// The credentials of the peer of the connected local socket `fd`, through the installed reader.
PeerCredentials ReadPeerCredentials(int fd);
// The system's answer for `fd`: SO_PEERCRED, and SO_PEERGROUPS where the kernel has it.
PeerCredentials SystemPeerCredentials(int fd);
// This process's own user and groups, as a peer of this process would be seen.
PeerCredentials OwnCredentials();

using PeerCredentialsReader = std::function<PeerCredentials(int fd)>;
// Installs `reader` in place of SystemPeerCredentials; an empty one restores it.
void SetPeerCredentialsReader(PeerCredentialsReader reader);

}  // namespace platform
