#include "platform/WorkingFolderLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

#include "platform/RuntimeFolder.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
}

// The copy that finds the folder held is told the holder the system's lock table names, whatever process id
// the file holds (anyone who may write the file could have put one there).
TEST(WorkingFolderLockTest, TheHolderIsNamedFromTheLockNotFromTheFile) {
    testsupport::TempDir dir;
    const std::string path = dir / "KTXQuillon.lock";
    WorkingFolderLock first, second;
    ASSERT_EQ(WorkingFolderLock::Result::kTaken, first.Take(path));
    std::ifstream written(path);
    pid_t stored = 0;
    written >> stored;
    EXPECT_EQ(::getpid(), stored);
    std::ofstream(path) << "1\n";
    EXPECT_EQ(WorkingFolderLock::Result::kHeld, second.Take(path));
    char comm[64] = {};
    std::ifstream("/proc/self/comm").getline(comm, sizeof(comm));
    EXPECT_EQ("process " + std::to_string(::getpid()) + " (" + comm + ") of " + UserText(::geteuid()),
              second.Holder());
    first.Release();
    EXPECT_EQ(WorkingFolderLock::Result::kTaken, second.Take(path));
    second.Release();

    // Any account names its own processes: the name reaches stderr and the log escaped.
    const testsupport::LockHolder named(path, ::geteuid(), true, "k\x1B[2J\x07\x9Bq");
    ASSERT_TRUE(named.Holding());
    EXPECT_EQ(WorkingFolderLock::Result::kHeld, second.Take(path));
    EXPECT_EQ(
        "process " + std::to_string(named.Pid()) + " (k\\x1B[2J\\x07\\x9Bq) of " + UserText(::geteuid()),
        second.Holder());
}

// The lock file is this user's alone: a new one is made 0600; an existing one of this user with a looser mode
// is set to 0600 and said so; one of another account (as root can plant it) is refused, naming its owner and
// mode, and left as it is.
TEST(WorkingFolderLockTest, OnlyThisUsersPrivateFileServesAsTheLock) {
    testsupport::TempDir dir;
    WorkingFolderLock lock;
    const std::string fresh = dir / "fresh.lock";
    EXPECT_EQ(WorkingFolderLock::Result::kTaken, lock.Take(fresh));
    EXPECT_EQ(0600u, ModeOf(fresh));
    EXPECT_EQ("", lock.ModeNotice());

    const std::string loose = dir / "loose.lock";
    std::ofstream(loose) << "";
    ASSERT_EQ(0, ::chmod(loose.c_str(), 0664));
    EXPECT_EQ(WorkingFolderLock::Result::kTaken, lock.Take(loose));
    EXPECT_EQ(0600u, ModeOf(loose));
    EXPECT_EQ("The lock file " + loose + " had mode 0664; it is set to 0600.", lock.ModeNotice());

    if (::geteuid() != 0) {
        std::cout << "skipped (needs root to plant another account's file)" << std::endl;
        return;
    }
    for (const mode_t mode : {0666u, 0600u}) {
        SCOPED_TRACE(mode);
        const std::string foreign = dir / "foreign.lock";
        std::ofstream(foreign) << "";
        ASSERT_EQ(0, ::chmod(foreign.c_str(), mode));
        ASSERT_EQ(0, ::chown(foreign.c_str(), 65534, 65534));
        EXPECT_EQ(WorkingFolderLock::Result::kRefused, lock.Take(foreign));
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_EQ("the lock file " + foreign + " belongs to " + UserText(65534) + " (mode " + ModeText(mode) +
                      "), not to this program's user",
                  lock.Error());
        EXPECT_EQ(mode, ModeOf(foreign));
        ::unlink(foreign.c_str());
    }
}

}  // namespace
}  // namespace platform
