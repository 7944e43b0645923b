#include "platform/WorkingFolderLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/DurableFile.h"
#include "platform/NamedLock.h"
#include "platform/RuntimeFolder.h"
#include "tests/support/FakeSystemFiles.h"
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

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    return info;
}

// What `body` returns, run in a child process as the user (and group) `uid`.
std::string RunAs(uid_t uid, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string text = "cannot become user " + std::to_string(uid);
        if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) text = body();
        ::_exit(WriteAllToFd(out[1], text) ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return text;
}

// A lock file of the program's user that a process of another account opened while its mode let it, and
// holds after the program set it to 0600: the program replaces the file with a new 0600 file and takes the
// lock, naming the holder. The holder's user comes from its status file, so a holder that made itself
// non-dumpable (its process-table entry then shows root) is known too. A holder of root or of the program's
// own user keeps the lock. The same for the working folder's lock and an instance lock in a private folder.
TEST(LockTakeOverTest, OnlyAHolderOfAnotherAccountLosesTheLockFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program and the holder as other users";
    constexpr uid_t kProgramUser = 4321;
    constexpr uid_t kOtherUser = 65534;
    struct Case {
        const char* name;
        uid_t holderUser;
        bool dumpable;
        bool replaced;
    };
    const Case cases[] = {
        {"a holder of another account", kOtherUser, true, true},
        {"a non-dumpable holder of another account", kOtherUser, false, true},
        {"a root holder", 0, true, false},
        {"a holder of the program's user", kProgramUser, true, false},
    };
    char comm[64] = {};
    std::ifstream("/proc/self/comm").getline(comm, sizeof(comm));
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> locks = {
        {"working folder lock",
         [](const std::string& folder) {
             WorkingFolderLock lock;
             const std::string path = folder + "/KTXQuillon.lock";
             WorkingFolderLock::Result result = lock.Take(path);
             if (result == WorkingFolderLock::Result::kHeld && lock.HeldByAnotherAccount())
                 result = lock.TakeOver(path);
             return std::to_string(static_cast<int>(result)) + "|" + lock.Holder() + "|" + lock.ModeNotice();
         }},
        {"instance lock",
         [](const std::string& folder) {
             NamedLock lock;
             NamedLock::Result result = lock.Take(folder, "KTXQuillon");
             if (result == NamedLock::Result::kHeld && lock.HeldByAnotherAccount())
                 result = lock.TakeOver(folder, "KTXQuillon");
             return std::to_string(static_cast<int>(result)) + "|" + lock.Holder() + "|" + lock.ModeNotice();
         }},
    };
    for (const auto& [kind, take] : locks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.name);
            testsupport::TempDir dir;
            const std::string folder = dir.path().string();
            ASSERT_EQ(0, ::chown(folder.c_str(), kProgramUser, kProgramUser));
            ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
            const std::string path = folder + "/KTXQuillon.lock";
            std::ofstream(path) << "";
            ASSERT_EQ(0, ::chown(path.c_str(), kProgramUser, kProgramUser));
            ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
            const testsupport::LockHolder holder(path, c.holderUser, c.dumpable);
            ASSERT_TRUE(holder.Holding());
            ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
            const ino_t before = StatOf(path).st_ino;

            const std::string named =
                "process " + std::to_string(holder.Pid()) + " (" + comm + ") of " + UserText(c.holderUser);
            const std::string said = RunAs(kProgramUser, [&] { return take(folder); });
            const struct stat after = StatOf(path);
            if (c.replaced) {
                EXPECT_EQ("0|" + named + "|The lock file " + path + " was held by " + named +
                              ", a process of another account; it is replaced by a new file of mode 0600.",
                          said);
                EXPECT_NE(before, after.st_ino);
                EXPECT_EQ(kProgramUser, after.st_uid);
                EXPECT_EQ(0600u, after.st_mode & 07777);
            } else {
                EXPECT_EQ("1|" + named + "|", said);
                EXPECT_EQ(before, after.st_ino);
            }
            EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), {}))
                << "no file left beside it";
        }
    }
}

// Only a holder that a line of the lock table names, as a process of another account, loses the lock file:
// a holder the table does not name is "could not be named" and keeps it (the program's own copy on a file
// system whose lines it cannot match must never lose its lock). The same for the working folder's lock and
// an instance lock in a private folder.
TEST(LockTakeOverTest, OnlyAHolderTheLockTableNamesIsTakenOver) {
    using testsupport::LockTableFile;
    using testsupport::LockTableLine;
    struct Case {
        const char* name;
        bool named;  // the table names the file by its mount's device, as held by another account's process
    };
    const Case cases[] = {{"named", true}, {"not named", false}};
    // What each lock says of the holder and whether it took the lock over.
    const std::vector<std::pair<const char*, std::function<std::pair<std::string, bool>(
                                                 const std::string&, const SystemFileReader&)>>>
        locks = {
            {"working folder lock",
             [](const std::string& folder, const SystemFileReader& read) {
                 WorkingFolderLock lock(read);
                 const std::string path = folder + "/KTXQuillon.lock";
                 WorkingFolderLock::Result result = lock.Take(path);
                 if (result != WorkingFolderLock::Result::kHeld)
                     return std::make_pair(std::string("?"), false);
                 const std::string holder = lock.Holder();
                 if (lock.HeldByAnotherAccount()) result = lock.TakeOver(path);
                 return std::make_pair(holder, result == WorkingFolderLock::Result::kTaken);
             }},
            {"instance lock",
             [](const std::string& folder, const SystemFileReader& read) {
                 NamedLock lock(read);
                 NamedLock::Result result = lock.Take(folder, "KTXQuillon");
                 if (result != NamedLock::Result::kHeld) return std::make_pair(std::string("?"), false);
                 const std::string holder = lock.Error();
                 if (lock.HeldByAnotherAccount()) result = lock.TakeOver(folder, "KTXQuillon");
                 return std::make_pair(holder, result == NamedLock::Result::kTaken);
             }},
        };
    for (const auto& [kind, take] : locks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.name);
            testsupport::TempDir dir;
            const std::string folder = dir.path().string();
            ASSERT_EQ(0, ::chmod(folder.c_str(), 0700));
            const std::string path = folder + "/KTXQuillon.lock";
            WorkingFolderLock first;
            ASSERT_EQ(WorkingFolderLock::Result::kTaken, first.Take(path));
            const ino_t before = StatOf(path).st_ino;
            // A line for the same inode number on another device never names it.
            const std::string table =
                LockTableLine(1, "FLOCK", 501, LockTableFile(0, c.named ? 4242 : 4243, before));
            const auto [holder, tookOver] = take(folder, testsupport::FakeSystemFiles{table});
            if (c.named) {
                EXPECT_NE(std::string::npos, holder.find("process 501 (holder) of " + UserText(65534)))
                    << holder;
                EXPECT_TRUE(tookOver);
                EXPECT_NE(before, StatOf(path).st_ino);
            } else {
                const bool instance = std::string(kind) == "instance lock";
                EXPECT_EQ(instance ? path + " is held by a process that could not be named" : "", holder);
                EXPECT_FALSE(tookOver);
                EXPECT_EQ(before, StatOf(path).st_ino) << "the file is left in place";
            }
        }
    }
}

}  // namespace
}  // namespace platform
