#include "platform/NamedLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/Clock.h"
#include "platform/RuntimeFolder.h"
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
