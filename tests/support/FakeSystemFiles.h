// Test helper: a stand-in for the system's files that name a lock's holder (platform::SystemFileReader),
// and a file as the lock table writes it. Only for tests; any thread.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace testsupport {

// The lock table given, the file's mount shown with device 0:4242 (a btrfs whose files stat places on a
// subvolume's device), three processes (501 and 502 of another account, 503 root's).
struct FakeSystemFiles {
    std::string locks;
    std::string operator()(const std::string& path) const {
        if (path == "/proc/locks") return locks;
        if (path.starts_with("/proc/self/fdinfo/")) return "pos:\t0\nflags:\t0100002\nmnt_id:\t77\n";
        if (path == "/proc/self/mountinfo")
            return "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n77 1 0:4242 /sub /srv rw - btrfs /dev/loop0 rw\n";
        const std::string uids = "Uid:\t65534\t65534\t65534\t65534\n";
        if (path == "/proc/501/comm") return "holder\n";
        if (path == "/proc/501/status") return "Name:\tholder\n" + uids;
        if (path == "/proc/502/comm") return "other\n";
        if (path == "/proc/502/status") return "Name:\tother\n" + uids;
        if (path == "/proc/503/comm") return "rooted\n";
        if (path == "/proc/503/status") return "Name:\trooted\nUid:\t0\t0\t0\t0\n";
        return {};
    }
};

// "MAJ:MIN:INODE" as the lock table writes a file (device numbers in hex).
inline std::string LockTableFile(unsigned major, unsigned minor, ino_t inode) {
    char text[64];
    std::snprintf(text, sizeof(text), "%02x:%02x:%llu", major, minor, static_cast<unsigned long long>(inode));
    return text;
}

// A line of the lock table: `kind` "FLOCK", "-> FLOCK" (a waiter), "POSIX", ...
inline std::string LockTableLine(int number, const std::string& kind, pid_t pid, const std::string& file) {
    return std::to_string(number) + ": " + kind + "  ADVISORY  WRITE " + std::to_string(pid) + " " + file +
           " 0 EOF\n";
}

}  // namespace testsupport
