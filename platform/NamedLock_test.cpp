#include "platform/NamedLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/Clock.h"
#include "platform/RuntimeFolder.h"
#include "tests/support/FakeSystemFiles.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
}

TEST(NamedLockTest, OneHolderAtATimeAndALeftFileMeansNothing) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    std::ofstream(dir / "Left.lock") << "left by a copy that crashed";
    const mode_t mask = ::umask(077);
    NamedLock first, second;
    EXPECT_EQ(NamedLock::Result::kTaken, first.Take(folder, "Left"));
    EXPECT_EQ(NamedLock::Result::kTaken, second.Take(folder, "Other"));
    EXPECT_EQ(NamedLock::Result::kHeld, second.Take(folder, "Left"));
    EXPECT_FALSE(second.IsHeld()) << "a refused Take drops what the object held";
    first.Release();
    EXPECT_EQ(NamedLock::Result::kTaken, second.Take(folder, "Left"));
    ::umask(mask);
}

// In a shared sticky folder the lock files are open to every user (the file-creation mask set aside), so
// copies of different users see each other. In a folder only its owner may write they are the owner's alone:
// a new one is made 0600, an existing one with a looser mode is set to 0600 and said so, and one of another
// account (as root can plant it) is refused, naming its owner and mode.
TEST(NamedLockTest, LockFileModesFollowTheFolder) {
    testsupport::TempDir dir;
    const std::string shared = dir / "shared", own = dir / "own";
    ASSERT_EQ(0, ::mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0700));
    const mode_t mask = ::umask(077);
    NamedLock lock;
    EXPECT_EQ(NamedLock::Result::kTaken, lock.Take(shared, "New"));
    EXPECT_EQ(0666u, ModeOf(shared + "/New.lock"));
    EXPECT_EQ("", lock.ModeNotice());
    EXPECT_EQ(NamedLock::Result::kTaken, lock.Take(own, "New"));
    EXPECT_EQ(0600u, ModeOf(own + "/New.lock"));
    EXPECT_EQ("", lock.ModeNotice());
    ::umask(mask);

    const std::string loose = own + "/Loose.lock";
    std::ofstream(loose) << "";
    ASSERT_EQ(0, ::chmod(loose.c_str(), 0666));
    EXPECT_EQ(NamedLock::Result::kTaken, lock.Take(own, "Loose"));
    EXPECT_EQ(0600u, ModeOf(loose));
    EXPECT_EQ("The lock file " + loose + " had mode 0666; it is set to 0600.", lock.ModeNotice());

    if (::geteuid() != 0) {
        std::cout << "skipped (needs root to plant another account's file)" << std::endl;
        return;
    }
    const std::string foreign = own + "/Foreign.lock";
    std::ofstream(foreign) << "";
    ASSERT_EQ(0, ::chmod(foreign.c_str(), 0666));
    ASSERT_EQ(0, ::chown(foreign.c_str(), 65534, 65534));
    EXPECT_EQ(NamedLock::Result::kRefused, lock.Take(own, "Foreign"));
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ("the lock file " + foreign + " belongs to " + UserText(65534) +
                  " (mode 0666), not to this program's user",
              lock.Error());
    EXPECT_EQ(0666u, ModeOf(foreign)) << "another account's file is left as it is";
    // In the shared folder another account's file is the lock all copies share.
    const std::string sharedForeign = shared + "/Foreign.lock";
    std::ofstream(sharedForeign) << "";
    ASSERT_EQ(0, ::chown(sharedForeign.c_str(), 65534, 65534));
    EXPECT_EQ(NamedLock::Result::kTaken, lock.Take(shared, "Foreign"));
}

TEST(NamedLockTest, ALockFileThatCannotBeMadeFails) {
    testsupport::TempDir dir;
    NamedLock lock;
    EXPECT_EQ(NamedLock::Result::kFailed, lock.Take(dir / "missing", "KtxQuillon"));
    EXPECT_NE(std::string::npos, lock.Error().find("KtxQuillon.lock")) << lock.Error();
    // A symbolic link planted where the lock file goes is not followed.
    ::symlink((dir / "elsewhere").c_str(), (dir / "Planted.lock").c_str());
    EXPECT_EQ(NamedLock::Result::kFailed, lock.Take(dir.path().string(), "Planted"));
}

// A held lock is waited for only as long as asked, on the installed clock; a lock freed during the wait is
// taken; a wait that runs out names the file and its holder.
TEST(NamedLockTest, BoundedWaitNamesTheHolder) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    NamedLock holder, waiter;
    ASSERT_EQ(NamedLock::Result::kTaken, holder.Take(folder, "Check"));
    ManualClock clock;
    ScopedClock installed(clock);

    NamedLock::Result result = NamedLock::Result::kFailed;
    std::thread ranOut([&] { result = waiter.Take(folder, "Check", 5000); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(std::chrono::milliseconds(4999));
    ASSERT_TRUE(clock.AwaitWaiters(1)) << "still waiting 1 ms before the end";
    clock.Advance(std::chrono::milliseconds(1));
    ranOut.join();
    EXPECT_EQ(NamedLock::Result::kHeld, result);
    const std::string path = folder + "/Check.lock";
    char comm[64] = {};
    std::ifstream("/proc/self/comm").getline(comm, sizeof(comm));
    const std::string expected =
        "process " + std::to_string(::getpid()) + " (" + comm + ") of " + UserText(::geteuid());
    EXPECT_EQ(expected, waiter.Holder());
    EXPECT_EQ(path + " is held by " + expected, waiter.Error());

    std::thread freed([&] { result = waiter.Take(folder, "Check", 5000); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    holder.Release();
    clock.Advance(std::chrono::milliseconds(100));
    freed.join();
    EXPECT_EQ(NamedLock::Result::kTaken, result);
}

// The holder of a lock is read only from a line of the lock table that names the file, by the device stat
// gives or the one its mount shows, and its inode; waiters' lines, other files' lines and lines of other
// kinds say nothing of it, and a line that names no process (pid 0) leaves it unknown. Of another account
// only when every process that may hold it is.
TEST(FlockHolderTest, TheHolderIsReadOnlyFromALineThatNamesTheFile) {
    testsupport::TempDir dir;
    const std::string path = dir / "Held.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(0, ::fstat(fd, &info));
    const std::string byStat =
        testsupport::LockTableFile(::major(info.st_dev), ::minor(info.st_dev), info.st_ino);
    const std::string byMount = testsupport::LockTableFile(0, 4242, info.st_ino);
    const std::string otherFile = testsupport::LockTableFile(0, 4242, info.st_ino + 1);
    const std::string otherDevice = testsupport::LockTableFile(0, 4243, info.st_ino);
    const auto line = testsupport::LockTableLine;
    const std::string holder = "process 501 (holder) of " + UserText(65534);
    struct Case {
        const char* name;
        std::string locks;
        std::string text;
        bool anotherAccount;
    };
    const Case cases[] = {
        {"no line names the file, the machine's last flock is another account's",
         line(1, "FLOCK", 503, otherFile) + line(2, "FLOCK", 502, otherDevice) +
             line(3, "FLOCK", 501, otherFile),
         "", false},
        {"named by stat's device", line(1, "FLOCK", 503, otherFile) + line(2, "FLOCK", 501, byStat), holder,
         true},
        {"named by the mount's device", line(1, "FLOCK", 501, byMount) + line(2, "FLOCK", 502, otherFile),
         holder, true},
        {"stat's device before the mount's", line(1, "FLOCK", 503, byMount) + line(2, "FLOCK", 501, byStat),
         holder, true},
        {"only a waiter's line names it", line(1, "FLOCK", 503, otherFile) + line(1, "-> FLOCK", 501, byStat),
         "", false},
        {"a waiter of another account behind a root holder",
         line(1, "FLOCK", 503, byStat) + line(1, "-> FLOCK", 501, byStat),
         "process 503 (rooted) of " + UserText(0), false},
        {"its line names no process", line(1, "FLOCK", 0, byStat) + line(2, "FLOCK", 501, otherFile), "",
         false},
        {"a record lock's line", line(1, "POSIX", 501, byStat) + line(2, "OFDLCK", 502, byStat), "", false},
        {"shared by two processes of another account",
         line(1, "FLOCK", 501, byMount) + line(2, "FLOCK", 502, byMount), holder, true},
        {"a same-numbered file of another subvolume held by root",
         line(1, "FLOCK", 501, byMount) + line(2, "FLOCK", 503, byMount), holder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FlockHolder found = FindFlockHolder(fd, testsupport::FakeSystemFiles{c.locks});
        EXPECT_EQ(c.text, found.Text());
        EXPECT_EQ(c.anotherAccount, found.anotherAccount);
    }
    ::close(fd);
}

// A lock file replaced while a copy waited for it (another copy took it over) is not the lock once its old
// holder ends: the copy meets the new file and its holder.
TEST(NamedLockTest, AFileReplacedDuringTheWaitIsNotTheLock) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string path = folder + "/Check.lock";
    auto old = std::make_unique<NamedLock>();
    ASSERT_EQ(NamedLock::Result::kTaken, old->Take(folder, "Check"));
    ManualClock clock;
    ScopedClock installed(clock);
    NamedLock waiter;
    NamedLock::Result result = NamedLock::Result::kFailed;
    std::thread waiting([&] { result = waiter.Take(folder, "Check", 5000); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    // The take-over: a new file, locked, renamed over the old one; then the old holder ends.
    NamedLock replacement;
    ASSERT_EQ(NamedLock::Result::kTaken, replacement.Take(folder, "New"));
    ASSERT_EQ(0, ::rename((folder + "/New.lock").c_str(), path.c_str()));
    old.reset();
    clock.Advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(clock.AwaitWaiters(1)) << "still waiting, now for the new file";
    clock.Advance(std::chrono::milliseconds(5000));
    waiting.join();
    EXPECT_EQ(NamedLock::Result::kHeld, result);
    EXPECT_FALSE(waiter.IsHeld());
}

TEST(RuntimeFolderTest, SharedFolderIsMadeForEveryUser) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(EnsureSharedFolder(dir / "run", error)) << error;
    EXPECT_EQ(01777u, ModeOf(dir / "run"));
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(EnsureSharedFolder(dir / "file", error));
    ::setenv(kRuntimeFolderVariable, "/some/where", 1);
    EXPECT_EQ("/some/where", RuntimeFolder());
    ::unsetenv(kRuntimeFolderVariable);
    EXPECT_EQ("/tmp/keltrix", RuntimeFolder());
}

// A folder that cannot be made is reported with mkdir's own reason: in a folder the user may not write in
// that is "Permission denied", though the name does not exist either.
TEST(RuntimeFolderTest, AFolderThatCannotBeMadeIsReportedWithMkdirsReason) {
    testsupport::TempDir dir;
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    const std::string closed = dir / "closed";
    ASSERT_EQ(0, ::mkdir(closed.c_str(), 0555));
    const std::string folder = closed + "/run";
    const auto refused = [&] {
        std::string error;
        return !EnsureSharedFolder(folder, error) && errno == EACCES &&
               error == "cannot create " + folder + ": " + std::strerror(EACCES);
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused());
        return;
    }
    // Root may write anywhere: the attempt runs as another user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 && refused()
                    ? 0
                    : 1);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A folder is used only when no other account can remove or plant files in it: ours or root's, and sticky
// when others may write.
TEST(RuntimeFolderTest, OnlyATrustedFolderIsUsed) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;         // 0: this process's user
        const char* reason;  // part of the refusal, or nullptr when trusted
    };
    const Case cases[] = {
        {"private", 0700, 0, nullptr},
        {"everyone's and sticky", 01777, 0, nullptr},
        {"readable by all", 0755, 0, nullptr},
        {"everyone's, not sticky", 0777, 0, "may be written by other users and is not sticky (mode 0777)"},
        {"group's, not sticky", 0770, 0, "may be written by other users and is not sticky (mode 0770)"},
        {"another account's", 01777, 65534, "belongs to user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) {
            std::cout << "skipped (needs root to give a folder to another user): " << c.name << std::endl;
            continue;
        }
        const std::string folder = dir / c.name;
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        ASSERT_EQ(0, ::chmod(folder.c_str(), c.mode));
        if (c.owner != 0) {
            ASSERT_EQ(0, ::chown(folder.c_str(), c.owner, c.owner));
        }
        std::string error;
        EXPECT_EQ(c.reason == nullptr, EnsureSharedFolder(folder, error)) << error;
        if (c.reason) {
            EXPECT_NE(std::string::npos, error.find(folder)) << error;
            EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        }
    }
    ::symlink((dir / "private").c_str(), (dir / "link").c_str());
    std::string error;
    EXPECT_FALSE(EnsureSharedFolder(dir / "link", error));
    EXPECT_NE(std::string::npos, error.find("is a symbolic link")) << error;
}

}  // namespace
}  // namespace platform
