// The server program as an operator and a service manager run it: the built binary in a temporary working
// folder with no display unless a test gives it an Xvfb one, its own runtime folder for the single-instance
// locks and the management pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxSQLiteConnection.h"
#include "foundation/db/kxScriptResource.h"
#include "foundation/kxArray.h"
#include "foundation/kxPipeServer.h"
#include "foundation/kxRegistry.h"
#include "foundation/kxVariant.h"
#include "platform/LocalPipe.h"
#include "platform/RuntimeFolder.h"
#include "platform/VersionResource.h"
#include "processor/link/Gateway.h"
#include "server/log/ArchivedString.h"
#include "server/params/ParamStore.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/FileAndPort.h"
#include "tests/support/ImmutableFile.h"
#include "tests/support/LogWait.h"
#include "tests/support/QtLeaks.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/ManagementClient.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"
#include "tools/SimProcessor.h"

extern char** environ;

namespace {

#ifdef KTXQUILLON_PROGRAM

// The exit statuses the program documents for a start that did not come up: restarted by the unit after a
// pause, and not restarted.
constexpr int kExitStartFailed = 75;
constexpr int kExitCannotStart = 78;

constexpr char kPosPortVariable[] = "KTX_POS_PORT";

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testsupport::FileText;
using testsupport::FreePort;

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The log texts of a working folder, without time stamps and CRs.
std::vector<std::string> LogOf(const std::string& folder) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder + "/KELTRIX_LOGS", ec)) {
        std::string all = FileText(entry.path().string());
        std::erase(all, '\r');
        const std::string separator = "\n----------\n";
        for (size_t at = 0, next; (next = all.find(separator, at)) != std::string::npos;
             at = next + separator.size())
            lines.push_back(all.substr(at + 10, next - at - 10));
    }
    return lines;
}

size_t CountLogged(const std::string& folder, const std::string& line) {
    const auto lines = LogOf(folder);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

bool Logged(const std::string& folder, const std::string& line) {
    return CountLogged(folder, line) != 0;
}

constexpr char kStartedLine[] = "Server Startup (Standard Product): Quillon Corvane - QN 5.20";
constexpr char kUpLine[] = "Interfaces initialized successfully.";

// One run of the program in `folder`, its output in out.txt and err.txt there.
class Program {
public:
    Program(const std::string& folder, const std::string& runtime, std::vector<std::string> args = {},
            std::vector<std::string> env = {})
        : folder_(folder) {
        fs::create_directories(folder);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        env.push_back(std::string("KTX_RUNTIME_DIR=") + runtime);
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
        if (std::none_of(env.begin(), env.end(),
                         [](const std::string& e) { return e.starts_with("QT_QPA_PLATFORM="); }))
            env.push_back("QT_QPA_PLATFORM=offscreen");
        const std::string suppressions = runtime + ".lsan";
        std::ofstream(suppressions) << testsupport::kQtLeakSuppressions;
        env.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
        auto replaced = [&](const std::string& entry) {
            for (const std::string& e : env)
                if (entry.starts_with(e.substr(0, e.find('=') + 1))) return true;
            return false;
        };
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) envp.push_back(*e);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        env_ = std::move(env);
        args.insert(args.begin(), KTXQUILLON_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(0, posix_spawn(&pid_, KTXQUILLON_PROGRAM, &actions, nullptr, argv.data(), envp.data()));
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The exit status once it ended (-1 when a signal ended it).
    int Exit() {
        if (!exited_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return status_;
    }
    // The exit status, or nullopt when it still runs after `limit`.
    std::optional<int> ExitWithin(std::chrono::seconds limit) {
        if (!Eventually([&] { return !Running(); }, limit)) return std::nullopt;
        return Exit();
    }
    bool Running() {
        if (exited_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // After an action: the log in its folder shows `line` (false once it ended without it).
    bool WaitLogged(const std::string& line) {
        return testsupport::AwaitLog([&] { return Logged(folder_, line) || !Running(); }) &&
               Logged(folder_, line);
    }
    std::string Err() const { return FileText(folder_ + "/err.txt"); }
    pid_t Pid() const { return pid_; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

const std::string kService = "/started_as_service";

// The program's error stream ends with `line` (whatever Qt said before it).
bool EndsWithLine(const std::string& text, const std::string& line) {
    return text == line || text.ends_with("\n" + line);
}

// Merchant parameters that are set: IP only, certificate checked, and the start-up test connection made
// unless `noConnect`.
void StoreParameters(const std::string& folder, bool noConnect = false) {
    const fs::path previous = fs::current_path();
    fs::create_directories(folder);
    fs::current_path(folder);
    CParamStore store{testsupport::TestLog()};
    CParamSettings settings;
    ASSERT_TRUE(settings.Parse(std::string("3;17;123456789012345;12345678;7;1;Y;N;N;;") +
                               (noConnect ? "Y" : "N") + ";Y;N;0;2;9;19995551234;30;Corner Shop;"));
    ASSERT_TRUE(store.SetParamSettings(settings));
    fs::current_path(previous);
}

// The environment that points the program at a simulated processor and trusts its certificate.
std::vector<std::string> ProcessorAt(const tools::SimProcessor& sim, int posPort) {
    return {std::string(kGatewayHostVariable) + "=localhost",
            std::string(kGatewayPortVariable) + "=" + std::to_string(sim.Port()),
            "SSL_CERT_FILE=" + sim.CaFile(), std::string(kPosPortVariable) + "=" + std::to_string(posPort)};
}

class ProgramTest : public ::testing::Test {
protected:
    std::string Folder(const std::string& name) const { return dir_ / name; }
    std::string Runtime() const { return dir_ / "run"; }

    testsupport::TempDir dir_;
};

// A second copy ends with the restartable start failure: outside service mode it says why, naming the service
// when that is the copy running; in service mode, with no dialog, it says so in one line on the error stream
// with the lock file it found held. The first copy runs on and stops cleanly.
TEST_F(ProgramTest, SecondCopy) {
    struct Case {
        const char* name;
        bool firstService;
        bool secondService;
        const char* text;
    };
    const Case cases[] = {
        {"desktop after desktop", false, false, "Only one instance of KTX Quillon may be run at a time!\n"},
        {"desktop after service", true, false,
         "Only one instance of KTX Quillon may be run at a time! The other instance is running as a "
         "Service.\n"},
        {"service after desktop", false, true, "Only one instance of KTX Quillon may be run at a time! "},
        {"service after service", true, true, "Only one instance of KTX Quillon may be run at a time! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up to start, so that a service copy keeps running.
        StoreParameters(Folder(std::string(c.name) + "/1"), true);
        Program first(Folder(std::string(c.name) + "/1"), Runtime(),
                      c.firstService ? std::vector<std::string>{kService} : std::vector<std::string>{},
                      {std::string(kPosPortVariable) + "=" + std::to_string(FreePort())});
        ASSERT_TRUE(first.WaitLogged(kStartedLine)) << first.Err();
        Program second(Folder(std::string(c.name) + "/2"), Runtime(),
                       c.secondService ? std::vector<std::string>{kService} : std::vector<std::string>{});
        EXPECT_EQ(kExitStartFailed, second.Exit());
        EXPECT_NE(std::string::npos, second.Err().find(c.text)) << second.Err();
        if (c.secondService) {
            const std::string lock =
                Runtime() + (c.firstService ? "/KtxQuillon_SERVICE" : "/KtxQuillon") + ".lock";
            const std::string line = std::string(c.text) + lock + " is held by process " +
                                     std::to_string(first.Pid()) + " (ktxquillon) of " +
                                     platform::UserText(::geteuid()) + "\n";
            EXPECT_TRUE(EndsWithLine(second.Err(), line)) << second.Err();
        }
        EXPECT_FALSE(Logged(second.Folder(), kStartedLine));
        EXPECT_TRUE(first.Running());
        first.Signal(SIGTERM);
        EXPECT_EQ(0, first.Exit()) << first.Err();
    }
}

// A desktop copy and a service copy started together: exactly one of them runs.
TEST_F(ProgramTest, TwoCopiesStartedTogetherLeaveExactlyOne) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string base = Folder("together" + std::to_string(round));
        StoreParameters(base + "/desktop", true);
        StoreParameters(base + "/service", true);
        Program desktop(base + "/desktop", Runtime(), {},
                        {std::string(kPosPortVariable) + "=" + std::to_string(FreePort())});
        Program service(base + "/service", Runtime(), {kService},
                        {std::string(kPosPortVariable) + "=" + std::to_string(FreePort())});
        ASSERT_TRUE(testsupport::AwaitLog([&] {
            return (Logged(desktop.Folder(), kStartedLine) || !desktop.Running()) &&
                   (Logged(service.Folder(), kStartedLine) || !service.Running());
        }));
        EXPECT_NE(desktop.Running(), service.Running());
        for (Program* copy : {&desktop, &service}) {
            if (copy->Running()) {
                copy->Signal(SIGTERM);
                EXPECT_EQ(0, copy->Exit());
            } else {
                EXPECT_EQ(kExitStartFailed, copy->Exit());
            }
        }
    }
}

// A runtime folder the program may not trust (not a folder, another account's, writable by others without
// the sticky bit) is refused with its reason on stderr, in service mode too, as a start no restart cures.
TEST_F(ProgramTest, AnUntrustedRuntimeFolderIsRefusedWithItsReason) {
    std::ofstream(dir_ / "notafolder") << "a file where the runtime folder belongs";
    fs::create_directories(dir_ / "open");
    fs::permissions(dir_ / "open", fs::perms::all);  // 0777 without the sticky bit
    struct Case {
        std::string folder;
        std::string reason;
        bool needsRoot;
    };
    std::vector<Case> cases = {
        {dir_ / "notafolder", dir_ / "notafolder is not a folder", false},
        {dir_ / "open",
         "the runtime folder " + (dir_ / "open") +
             " may be written by other users and is not sticky (mode 0777)",
         false},
        {dir_ / "squatted",
         "the runtime folder " + (dir_ / "squatted") + " belongs to " + platform::UserText(65534) +
             ", neither this program's user nor root",
         true},
    };
    if (::geteuid() == 0) {
        fs::create_directories(dir_ / "squatted");
        fs::permissions(dir_ / "squatted", fs::perms::all | fs::perms::sticky_bit);
        ASSERT_EQ(0, ::chown((dir_ / "squatted").c_str(), 65534, 65534));
    }
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped (needs root to give a folder to another user): " << c.folder << std::endl;
            continue;
        }
        for (bool service : {false, true}) {
            SCOPED_TRACE(c.folder + (service ? " (service)" : " (desktop)"));
            Program copy(Folder(service ? "service" : "desktop"), c.folder,
                         service ? std::vector<std::string>{kService} : std::vector<std::string>{});
            EXPECT_EQ(kExitCannotStart, copy.Exit());
            EXPECT_TRUE(EndsWithLine(copy.Err(),
                                     "KTX Quillon cannot check that it runs only once: " + c.reason + "\n"))
                << copy.Err();
        }
    }
}

// A process of another account that holds a lock file, as root prepares it in the runtime folder: it holds a
// pipe open until the test closes it. Only as root (the test gives the holder uid 65534).
class OtherUserLockHolder {
public:
    explicit OtherUserLockHolder(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0) << path;
        ::fchmod(fd, 0666);
        ::close(fd);
        int ready[2], release[2];
        EXPECT_EQ(0, ::pipe(ready));
        EXPECT_EQ(0, ::pipe(release));
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls between fork and exit.
            ::close(ready[0]);
            ::close(release[1]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            const int held = ::open(path.c_str(), O_RDONLY);
            if (held < 0 || ::flock(held, LOCK_EX) != 0) ::_exit(2);
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
            while (::read(release[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        held_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherUserLockHolder() {
        ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool Held() const { return held_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// A loop-mounted btrfs in `folder`, unmounted at the end: files there have the device number of their
// subvolume in stat and the file system's in the lock table. Ready() says whether it could be made (root,
// mkfs.btrfs, loop devices); Why() says why not.
class LoopBtrfs {
public:
    explicit LoopBtrfs(const std::string& folder) : image_(folder + ".img"), mount_(folder) {
        if (::geteuid() != 0) {
            why_ = "needs root to mount a file system";
            return;
        }
        fs::create_directories(mount_);
        std::ofstream(image_).close();
        fs::resize_file(image_, 128u << 20);
        if (std::system(("mkfs.btrfs -q " + image_ + " >/dev/null 2>&1").c_str()) != 0) {
            why_ = "mkfs.btrfs missing or failed (package btrfs-progs)";
            return;
        }
        if (std::system(("mount -o loop " + image_ + " " + mount_ + " >/dev/null 2>&1").c_str()) != 0) {
            why_ = "cannot loop-mount a btrfs here";
            return;
        }
        mounted_ = true;
    }
    ~LoopBtrfs() {
        if (mounted_) (void)std::system(("umount " + mount_).c_str());
    }
    LoopBtrfs(const LoopBtrfs&) = delete;
    LoopBtrfs& operator=(const LoopBtrfs&) = delete;
    bool Ready() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    std::string image_, mount_, why_;
    bool mounted_ = false;
};

// On btrfs, with another account's flock as the last line of the lock table, a second copy on the same
// working folder (with a runtime folder of its own) still finds the first copy's lock by its line and ends
// with 75, naming it; the lock file is left as it is and the first copy serves on.
TEST_F(ProgramTest, OneCopyPerWorkingFolderOnBtrfs) {
    const LoopBtrfs btrfs(Folder("btrfs"));
    if (!btrfs.Ready()) GTEST_SKIP() << btrfs.Why();
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    StoreParameters(Folder("btrfs") + "/work", true);
    const std::string folder = fs::canonical(Folder("btrfs") + "/work").string();
    const std::string lock = folder + "/KTXQuillon.lock";
    Program first(folder, Runtime() + "1", {},
                  {std::string(kPosPortVariable) + "=" + std::to_string(FreePort())});
    ASSERT_TRUE(first.WaitLogged(kStartedLine)) << first.Err();
    OtherUserLockHolder other(Folder("nobody.lock"));
    ASSERT_TRUE(other.Held());
    struct stat before {};
    ASSERT_EQ(0, ::stat(lock.c_str(), &before));

    Program second(folder, Runtime() + "2", {kService});
    EXPECT_EQ(kExitStartFailed, second.Exit()) << second.Err();
    EXPECT_NE(std::string::npos,
              second.Err().find("Another copy of KTX Quillon already serves the working folder " + folder +
                                " (process " + std::to_string(first.Pid()) + " (ktxquillon) of " +
                                platform::UserText(::geteuid()) + "): this copy ends."))
        << second.Err();
    struct stat after {};
    ASSERT_EQ(0, ::stat(lock.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << "the first copy's lock file is left in place";
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(1u, CountLogged(folder, kStartedLine)) << "the second copy did not start";
    first.Signal(SIGTERM);
    EXPECT_EQ(0, first.Exit()) << first.Err();
}

// Another account that holds the check lock, or the service's own lock, cannot block a start for ever nor end
// the service without a word: the copy ends as a start that may pass, naming the file and the holder.
TEST_F(ProgramTest, LocksHeldByAnotherAccountAreNamedWithTheirHolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold a lock as another user";
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directories(Runtime());
    fs::permissions(Runtime(), fs::perms::all | fs::perms::sticky_bit);
    const std::string holderText = " (e2e_tests) of " + platform::UserText(65534);
    {
        const std::string lock = Runtime() + "/KtxQuillon_CHECK.lock";
        OtherUserLockHolder holder(lock);
        ASSERT_TRUE(holder.Held());
        Program copy(Folder("check"), Runtime(), {kService});
        EXPECT_EQ(kExitStartFailed, copy.Exit());
        EXPECT_TRUE(EndsWithLine(copy.Err(), "KTX Quillon cannot check that it runs only once: " + lock +
                                                 " is held by process " + std::to_string(holder.Pid()) +
                                                 holderText + " (waited 5 s)\n"))
            << copy.Err();
    }
    {
        const std::string lock = Runtime() + "/KtxQuillon_SERVICE.lock";
        OtherUserLockHolder holder(lock);
        ASSERT_TRUE(holder.Held());
        Program copy(Folder("service"), Runtime(), {kService});
        EXPECT_EQ(kExitStartFailed, copy.Exit());
        EXPECT_TRUE(EndsWithLine(copy.Err(), "Only one instance of KTX Quillon may be run at a time! " +
                                                 lock + " is held by process " +
                                                 std::to_string(holder.Pid()) + holderText + "\n"))
            << copy.Err();
    }
}

// Without merchant parameters the interfaces stay stopped, the process idles, and SIGTERM ends it cleanly.
// Without a display no Setup can be confirmed: only a new start ends the idle.
TEST_F(ProgramTest, ConfigurationNotSetLeavesTheProcessIdle) {
    Program copy(Folder("w"), Runtime());
    ASSERT_TRUE(copy.WaitLogged("Configuration not Set! - Use Setup | Merchant Parameters")) << copy.Err();
    ASSERT_TRUE(copy.WaitLogged(
        "The interfaces did not start; the server stays idle until the program is started again."));
    EXPECT_NE(std::string::npos,
              copy.Err().find("Configuration not Set! - Use Setup | Merchant Parameters\n"));
    EXPECT_TRUE(copy.Running());
    EXPECT_FALSE(Logged(copy.Folder(), "Interfaces Stopped."));
    copy.Signal(SIGTERM);
    EXPECT_EQ(0, copy.Exit());
    EXPECT_TRUE(Logged(copy.Folder(), "Server Shutdown . . ."));
}

// Two copies on one working folder, each with its own runtime folder: the copy that came second says so on
// stderr and in the log, naming the holder as the system's lock table gives it, and ends with the restartable
// status; the first runs on. The lock file is private.
TEST_F(ProgramTest, ASecondCopyOnTheSameWorkingFolderEnds) {
    Program first(Folder("w"), Runtime() + "1");
    ASSERT_TRUE(first.WaitLogged(kStartedLine)) << first.Err();
    struct stat info {};
    ASSERT_EQ(0, ::stat((Folder("w") + "/KTXQuillon.lock").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    // The holder is named from the lock itself, whatever process id the file holds.
    std::ofstream(Folder("w") + "/KTXQuillon.lock") << "1\n";
    Program second(Folder("w"), Runtime() + "2", {kService});
    ASSERT_TRUE(Eventually([&] { return !second.Running(); })) << second.Err();
    EXPECT_EQ(kExitStartFailed, second.Exit());
    const std::string said = "Another copy of KTX Quillon already serves the working folder " +
                             fs::canonical(Folder("w")).string() + " (process " +
                             std::to_string(first.Pid()) + " (ktxquillon) of " +
                             platform::UserText(::geteuid()) + "): this copy ends.";
    EXPECT_NE(std::string::npos, second.Err().find(said + "\n")) << second.Err();
    EXPECT_TRUE(Logged(Folder("w"), said));
    EXPECT_EQ(1u, CountLogged(Folder("w"), kStartedLine));
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    EXPECT_EQ(0, first.Exit());
}

// A configuration store that is present but empty is refused, never taken for a first start: the program
// ends with the "cannot start" status, the file stays empty and no new crypto seed is made.
TEST_F(ProgramTest, AnEmptyConfigurationStoreIsRefused) {
    fs::create_directories(Folder("w"));
    std::ofstream(Folder("w") + "/KTXQuillon.cfg");
    Program copy(Folder("w"), Runtime(), {kService});
    ASSERT_TRUE(Eventually([&] { return !copy.Running(); })) << copy.Err();
    EXPECT_EQ(kExitCannotStart, copy.Exit());
    const std::string said = "Failed ->Configuration store unreadable: KTXQuillon.cfg is empty";
    EXPECT_NE(std::string::npos, copy.Err().find(said + "\n")) << copy.Err();
    EXPECT_TRUE(Logged(copy.Folder(), said));
    EXPECT_EQ(0u, fs::file_size(Folder("w") + "/KTXQuillon.cfg"));
    EXPECT_FALSE(fs::exists(Folder("w") + "/CryptoSeed.dat"));
}

TEST_F(ProgramTest, ACriticalStopFileBlocksTheStart) {
    StoreParameters(Folder("w"));
    std::ofstream(Folder("w") + "/CriticalInfo.Dat", std::ios::binary) << ArchiveString("Batch file damaged");
    Program copy(Folder("w"), Runtime(), {kService});
    EXPECT_EQ(kExitCannotStart, copy.ExitWithin(60s)) << copy.Err();
    EXPECT_NE(std::string::npos, copy.Err().find("Batch file damaged\n"));
    EXPECT_TRUE(Logged(copy.Folder(), "Batch file damaged"));
    EXPECT_TRUE(fs::exists(Folder("w") + "/CriticalInfo.Dat"));
    EXPECT_FALSE(Logged(copy.Folder(), "Interfaces Stopped.")) << "nothing was started";
    EXPECT_TRUE(Logged(copy.Folder(), "Server Shutdown . . ."));
}

// A service whose start cannot come up ends with the status its unit does not restart: the configuration
// never set, or a port setting that is no port number (named, with its value). In management mode the
// management program owns the process: it stays idle.
TEST_F(ProgramTest, AServiceThatCannotStartEndsWithoutRestart) {
    struct Case {
        const char* name;
        bool parameters;
        std::vector<std::string> env;
        const char* said;
    };
    const Case cases[] = {
        {"configuration not set", false, {}, "Configuration not Set! - Use Setup | Merchant Parameters\n"},
        {"POS port not a number",
         true,
         {"KTX_POS_PORT=9o00"},
         "The setting KTX_POS_PORT='9o00' is not a port number 1 to 65535: the server does not start.\n"},
        {"POS port out of range",
         true,
         {"KTX_POS_PORT=65536"},
         "The setting KTX_POS_PORT='65536' is not a port number 1 to 65535: the server does not start.\n"},
        {"processor port",
         true,
         {"KTX_PROCESSOR_PORT=0"},
         "The setting KTX_PROCESSOR_PORT='0' is not a port number 1 to 65535: the server does not start.\n"},
        {"secondary processor port",
         true,
         {"KTX_PROCESSOR_PORT2=-1"},
         "The setting KTX_PROCESSOR_PORT2='-1' is not a port number 1 to 65535: the server does not "
         "start.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder(c.name);
        if (c.parameters) StoreParameters(folder, true);
        Program copy(folder, Runtime(), {kService}, c.env);
        EXPECT_EQ(kExitCannotStart, copy.ExitWithin(60s)) << copy.Err();
        EXPECT_NE(std::string::npos, copy.Err().find(c.said)) << copy.Err();
        std::string logged = c.said;
        logged.pop_back();
        EXPECT_TRUE(Logged(folder, logged));
        EXPECT_FALSE(Logged(folder, "TCP/IP Server initialized successfully."));
    }
    // As systemd starts it: no XDG_RUNTIME_DIR; Qt's offscreen platform says nothing in the journal, neither
    // at the start nor at the stop, whose boxes and window raise themselves only where the platform can.
    Program managed(Folder("managed"), Runtime(), {kService, "/launched_by_management"},
                    {"XDG_RUNTIME_DIR="});
    ASSERT_TRUE(managed.WaitLogged(
        "The interfaces did not start; the server stays idle until the program is started again."))
        << managed.Err();
    EXPECT_TRUE(managed.Running());
    managed.Signal(SIGTERM);
    EXPECT_EQ(0, managed.Exit());
    for (const char* noise :
         {"propagateSizeHints", "systemTrayWindowChanged", "XDG_RUNTIME_DIR", "qt.", "does not support"})
        EXPECT_EQ(std::string::npos, managed.Err().find(noise)) << managed.Err();
}

// A file where the log folder belongs, or a folder that cannot be written in: said, and the start goes on
// without a log.
TEST_F(ProgramTest, ALogFolderThatCannotBeMade) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> arrange;
    } cases[] = {
        {"a file", [](const std::string& path) { std::ofstream(path) << "not a folder"; }},
        {"a folder no file can be made in",
         [](const std::string& path) { fs::create_directory_symlink("/proc", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(Folder(c.name));
        c.arrange(Folder(c.name) + "/KELTRIX_LOGS");
        Program copy(Folder(c.name), Runtime());
        ASSERT_TRUE(Eventually([&] {
            return copy.Err().find("Configuration not Set!") != std::string::npos;
        })) << copy.Err();
        EXPECT_NE(std::string::npos, copy.Err().find("Unable to create Log Directory - logging disabled!\n"));
        EXPECT_TRUE(copy.Running());
        copy.Signal(SIGTERM);
        EXPECT_EQ(0, copy.Exit());
    }
}

// An X server of its own for a desktop copy: Xvfb on a display it picks itself (-displayfd), so that copies
// of the tests side by side never share one; nothing when Xvfb is not installed.
class VirtualDisplay {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    // `frameBufferFolder`: where Xvfb keeps its screen as an XWD image (Xvfb_screen0), the pixels as they are
    // shown; none when empty.
    explicit VirtualDisplay(const std::string& frameBufferFolder = "") {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        constexpr int kReadyFd = 9;  // where Xvfb writes its display number once it takes clients
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(kReadyFd),
                                         "-screen",   "0",          "1024x768x24",
                                         "-nolisten", "tcp"};
        if (!frameBufferFolder.empty()) {
            args.push_back("-fbdir");
            args.push_back(frameBufferFolder);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string number;
        for (char c = 0; pid_ > 0;) {
            pollfd wait{ready[0], POLLIN, 0};
            if (::poll(&wait, 1, 10000) != 1 || ::read(ready[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(ready[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            Stop();
        else
            display_ = ":" + number;
    }
    ~VirtualDisplay() { Stop(); }
    bool Up() const { return pid_ > 0; }
    // The environment of a desktop copy on this display. Qt's X11 platform keeps allocations to the end that
    // the leak check would count.
    std::vector<std::string> Environment() const {
        return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0"};
    }

private:
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string display_;
    pid_t pid_ = -1;
};

// Whether `pid` has SIGTERM blocked (its stop signals are taken from then on).
bool BlocksStopSignals(pid_t pid) {
    std::istringstream status(FileText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// On a desktop, SIGTERM or SIGINT while a start-up box waits for the operator ends the box as answered No and
// the program stops, whichever box it is: a second copy's (which then ends as a second copy does), or the
// log folder's (after which the start would go on).
TEST_F(ProgramTest, AStopSignalEndsADesktopStartUpBox) {
    VirtualDisplay display;
    if (!display.Up()) GTEST_SKIP() << "Xvfb is not installed";
    const std::vector<std::string> desktop = display.Environment();
    {
        SCOPED_TRACE("log folder box, SIGINT");
        fs::create_directories(Folder("logbox"));
        std::ofstream(Folder("logbox") + "/KELTRIX_LOGS") << "not a folder";
        Program copy(Folder("logbox"), Runtime(), {}, desktop);
        ASSERT_TRUE(Eventually([&] { return BlocksStopSignals(copy.Pid()) || !copy.Running(); }));
        copy.Signal(SIGINT);
        EXPECT_EQ(0, copy.ExitWithin(60s)) << copy.Err();
    }
    {
        SCOPED_TRACE("second copy box, SIGTERM");
        StoreParameters(Folder("first"), true);
        Program first(Folder("first"), Runtime(), {kService},
                      {std::string(kPosPortVariable) + "=" + std::to_string(FreePort())});
        ASSERT_TRUE(first.WaitLogged(kStartedLine)) << first.Err();
        Program second(Folder("second"), Runtime(), {}, desktop);
        ASSERT_TRUE(Eventually([&] { return BlocksStopSignals(second.Pid()) || !second.Running(); }));
        second.Signal(SIGTERM);
        EXPECT_EQ(kExitStartFailed, second.ExitWithin(60s)) << second.Err();
        first.Signal(SIGTERM);
        EXPECT_EQ(0, first.Exit());
    }
}

// The screen in Xvfb's frame buffer file (an XWD image of 32-bit pixels): each pixel's red, green and blue.
class ScreenImage {
public:
    explicit ScreenImage(const std::string& path) {
        const std::string data = FileText(path);
        const auto field = [&](int index) {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
                value = value << 8 | static_cast<unsigned char>(data[static_cast<size_t>(index * 4 + i)]);
            return value;
        };
        if (data.size() < 100 || field(11) != 32) return;  // not read yet, or not the expected layout
        // Only the display's own size, which the pixel positions read from it assume.
        if (field(4) != VirtualDisplay::kWidth || field(5) != VirtualDisplay::kHeight) return;
        height_ = static_cast<int>(field(5));
        bytesPerLine_ = field(12);
        const size_t start = field(0) + size_t{field(19)} * 12;
        if (data.size() < start + size_t{bytesPerLine_} * static_cast<size_t>(height_)) return;
        pixels_ = data.substr(start);
        msbFirst_ = field(7) != 0;
    }
    bool Read() const { return !pixels_.empty(); }
    // The brightest of the pixel's three colours, 0 to 255.
    int Brightness(int x, int y) const {
        const size_t at = static_cast<size_t>(y) * bytesPerLine_ + static_cast<size_t>(x) * 4;
        int most = 0;
        for (int i = msbFirst_ ? 1 : 0; i < (msbFirst_ ? 4 : 3); ++i)
            most = std::max(most, static_cast<int>(static_cast<unsigned char>(pixels_[at + i])));
        return most;
    }

private:
    std::string pixels_;
    int height_ = 0;
    uint32_t bytesPerLine_ = 0;
    bool msbFirst_ = false;
};

// Whether the screen shows a message box of the server (280 x 108, centred on the screen as the main window
// is) painted: its dark one-pixel frame around a light face, with dark text in its message line.
bool BoxIsPaintedOnScreen(const ScreenImage& screen) {
    if (!screen.Read()) return false;
    constexpr int kBoxWidth = 280, kBoxHeight = 108;
    const int left = (VirtualDisplay::kWidth - kBoxWidth) / 2,
              top = (VirtualDisplay::kHeight - kBoxHeight) / 2;
    constexpr int kDark = 0x60, kLight = 0xc0;
    for (int x = left; x < left + kBoxWidth; ++x)
        if (screen.Brightness(x, top) > kDark || screen.Brightness(x, top + kBoxHeight - 1) > kDark)
            return false;
    for (int y = top; y < top + kBoxHeight; ++y)
        if (screen.Brightness(left, y) > kDark || screen.Brightness(left + kBoxWidth - 1, y) > kDark)
            return false;
    if (screen.Brightness(left + 4, top + 4) < kLight) return false;  // the face
    int darkInMessage = 0;
    for (int y = top + 8; y < top + 40; ++y)
        for (int x = left + 8; x < left + kBoxWidth - 8; ++x)
            darkInMessage += screen.Brightness(x, y) < kDark;
    return darkInMessage > 20;
}

// The batch database file of this build: named after the version table's FileVersion.
std::string BatchDatabasePath() {
    std::string version;
    for (const auto& [name, value] : platform::OwnVersionStrings())
        if (name == "FileVersion") version = value;
    for (char& c : version)
        if (c == '.') c = '_';
    return std::string(kxCDatabase::kDatabaseFolder) + "/Quillon_" + version + ".db";
}

// A batch file of today's layout, with the journal row `journalRow` (a Request text) and random bytes over
// the root page of the table or index `damaged` (none when empty), as a disk fault leaves it.
void BatchFileWithDamagedPage(const std::string& journalRow, const std::string& damaged) {
    ::mkdir(kxCDatabase::kDatabaseFolder, 0700);
    testsupport::UseBatchSchema();
    std::string schema, extra;
    ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, schema));
    ASSERT_TRUE(LoadScriptResource(kBatchSchemaExtraScriptId, extra));
    const std::string path = BatchDatabasePath();
    kxString error;
    ASSERT_TRUE(kxSQLiteConnection::RunScript(path.c_str(), (schema + "\r\n" + extra).c_str(), &error))
        << error.Str();
    long page = 0, pageSize = 0;
    {
        kxCDatabase database;
        database.Open(path.c_str());
        database.ExecuteSQL(("INSERT INTO STORE_AND_FORWARD (DateCreated, Status, Request) VALUES "
                             "('2026-12-13 01:00:00', 1, '" +
                             journalRow + "')")
                                .c_str(),
                            true);
        database.ExecuteSQL("PRAGMA wal_checkpoint(TRUNCATE)", true);
        database.CloseStatement();
        if (damaged.empty()) {
            database.Close();
            return;
        }
        database.ExecuteSQL(("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                             "WHERE name = '" +
                             damaged + "'")
                                .c_str(),
                            true);
        kxArray values;
        ASSERT_TRUE(database.FetchValues(&values));
        page = std::atol(values.GetAt(0)->GetString().Str().c_str());
        pageSize = std::atol(values.GetAt(1)->GetString().Str().c_str());
        database.Close();
    }
    ASSERT_GT(page, 1);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp((page - 1) * pageSize);
    uint32_t random = 4711;
    for (long i = 0; i < pageSize; ++i) {
        random = random * 1103515245u + 12345u;
        out.put(static_cast<char>(random >> 16));
    }
}

// A database of an older layout, a damaged or empty batch file, or none at all, a counter file that cannot
// serve: the reason, and no POS server. What a restart cannot cure ends with the status that keeps the
// service stopped.
TEST_F(ProgramTest, DatabaseFailuresStopTheStart) {
    struct Case {
        const char* name;
        std::function<void()> arrange;  // in the working folder
        std::string text;
        int status = kExitStartFailed;  // a database that cannot be opened may be mended without a restart
    };
    // The start's refusal of the batch file by its preparation (the text up to `reason`).
    auto prepareFailed = [](const std::string& reason) {
        return "ODBC Failed Reason: Failed to create/open/verify the database: (filename: \"" +
               BatchDatabasePath() + "\"), (error: \"" + reason;
    };
    static constexpr char kJournalRow[] = "Type=Authorisation\nKind=1\nTrace=0007\nItem=0003";
    // Something a case keeps while the program starts (a lock, an attribute), and whether the case could be
    // arranged here at all.
    std::shared_ptr<void> held;
    bool arranged = true;
    const Case cases[] = {
        {"older layout",
         [] {
             ::mkdir(kxCDatabase::kDatabaseFolder, 0700);
             kxCDatabase old;
             old.Open(BatchDatabasePath().c_str());
             old.ExecuteSQL(
                 "CREATE TABLE VERSION (Id INTEGER PRIMARY KEY NOT NULL, Name VARCHAR (50), Release "
                 "VARCHAR (20))",
                 true);
             old.ExecuteSQL("INSERT INTO VERSION (Id, Name, Release) VALUES (1, 'DB_STAMP', '1.99')", true);
             // Its batch rows in the table of today's layout (a file without one is refused before its stamp
             // is read).
             testsupport::UseBatchSchema();
             std::string schema;
             ASSERT_TRUE(LoadScriptResource(kBatchSchemaScriptId, schema));
             const size_t batch = schema.find("CREATE TABLE IF NOT EXISTS BATCH (");
             ASSERT_NE(std::string::npos, batch);
             old.ExecuteSQL(schema.substr(batch, schema.find(");", batch) + 2 - batch).c_str(), true);
             // The stamp cannot be renewed by the schema script.
             old.ExecuteSQL(
                 "CREATE TRIGGER keep_stamp BEFORE INSERT ON VERSION WHEN NEW.Name = 'DB_STAMP' "
                 "BEGIN SELECT RAISE(IGNORE); END",
                 true);
             old.Close();
         },
         "This Version of the 'dbCorvane' Database is NOT compatible\r\nwith this version of Corvane! - "
         "FATAL "
         "Error\n",
         kExitCannotStart},
        {"an empty batch file",
         [] {
             ::mkdir(kxCDatabase::kDatabaseFolder, 0700);
             std::ofstream{BatchDatabasePath()};
         },
         "ODBC Failed Reason: Failed to create/open/verify the database: (filename: \"" +
             BatchDatabasePath() + "\"), (error: \"no BATCH table in the file\")\r\nFATAL ERROR!\n",
         kExitCannotStart},
        // Every page is checked before the start writes anything.
        {"random bytes over the journal's page",
         [] {
             // The seed its rows were written under (none is made beside a file that cannot be read).
             std::ofstream(CParamStore::kSeedCopyFileName) << "12345\n";
             BatchFileWithDamagedPage(kJournalRow, "STORE_AND_FORWARD");
         },
         prepareFailed("database disk image is malformed: *** in database main *** Page "), kExitCannotStart},
        {"an index page overwritten with garbage",
         [] {
             std::ofstream(CParamStore::kSeedCopyFileName) << "12345\n";
             BatchFileWithDamagedPage(kJournalRow, "idx_IsOpen");
         },
         prepareFailed("database disk image is malformed: *** in database main *** Page "), kExitCannotStart},
        {"a FIFO in the batch file's place",
         [] {
             std::ofstream(CParamStore::kSeedCopyFileName) << "12345\n";
             ::mkdir(kxCDatabase::kDatabaseFolder, 0700);
             ASSERT_EQ(0, ::mkfifo(BatchDatabasePath().c_str(), 0600));
         },
         prepareFailed("not a plain file: " + BatchDatabasePath() + "\")"), kExitCannotStart},
        {"an immutable batch file",
         [&] {
             std::ofstream(CParamStore::kSeedCopyFileName) << "12345\n";
             BatchFileWithDamagedPage(kJournalRow, "");
             auto immutable = std::make_shared<testsupport::ImmutableFile>(BatchDatabasePath());
             arranged = immutable->Set();
             held = immutable;
         },
         prepareFailed("attempt to write a readonly database\")"), kExitCannotStart},
        {"a write lock held by another process",
         [&] {
             std::ofstream(CParamStore::kSeedCopyFileName) << "12345\n";
             BatchFileWithDamagedPage(kJournalRow, "");
             auto holder = std::make_shared<kxCDatabase>();
             holder->Open(fs::absolute(BatchDatabasePath()).c_str());
             holder->ExecuteSQL("BEGIN IMMEDIATE", true);
             held = holder;
         },
         prepareFailed("database is locked\")"), kExitStartFailed},
        {"a FIFO in the item counter file's place", [] { ::mkfifo("SynchroStan2.dat", 0600); },
         "ODBC Failed Reason: Counter file SynchroStan2.dat cannot be used: not a regular file\r\nFATAL "
         "ERROR!\n",
         kExitCannotStart},
        {"a file in the database folder's place",
         [] { std::ofstream(kxCDatabase::kDatabaseFolder) << "a file"; },
         "ODBC Failed Reason: Failed to create/open/verify the database: (filename: \"\"), (error: \"Failed "
         "to "
         "create database directory: KELTRIX_DB\")\r\nFATAL ERROR!\n",
         kExitCannotStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder(c.name);
        StoreParameters(folder, true);
        arranged = true;
        {
            const fs::path previous = fs::current_path();
            fs::current_path(folder);
            c.arrange();
            fs::current_path(previous);
        }
        if (!arranged) {
            std::cout << "not arranged here (the file system or the account cannot): " << c.name << "\n";
            held.reset();
            continue;
        }
        const int port = FreePort();
        Program copy(folder, Runtime(), {kService},
                     {std::string(kPosPortVariable) + "=" + std::to_string(port)});
        ASSERT_TRUE(copy.WaitLogged("Interfaces Stopped.")) << copy.Err();
        EXPECT_NE(std::string::npos, copy.Err().find(c.text)) << copy.Err();
        EXPECT_FALSE(Logged(folder, "TCP/IP Server initialized successfully."));
        tools::PosClient client(tools::PosClient::PublishedLoginKeys());
        EXPECT_FALSE(client.Connect("127.0.0.1", static_cast<uint16_t>(port)));
        EXPECT_EQ(c.status, copy.ExitWithin(60s)) << copy.Err();
        EXPECT_EQ(1u, CountLogged(folder, "Interfaces Stopped.")) << "no second stop";
        held.reset();
    }
}

// A batch file as an earlier version left it (memos cut through a card, behind a blank, a mark or nothing;
// clear numbers in an open and a closed row; short values that end in a date, a box or a ticket number), the
// same file as the first rule of the start's pass left it (marked, the runs cut behind a join still in clear,
// a cut run's own last four kept), and as the last rule left it (its short values masked for good, a card
// joined by a few multi-byte characters still in clear), is masked by one start of the program: no digit of a
// card but its last four stays in a text field or in the file, and no short value is changed. A file that the
// second rule half-masked (a card's head beside the tail and expiry date it masked) loses the head; the X of
// BOX and FAX is a letter, so a box and a fax number at the column's width stay. A POS's own mask ends at its
// four digits, however few X stand before them and whatever the Luhn check says of them and the number
// behind them, and a lone X is a letter, so such values and the numbers behind them stay as they were, while
// a card behind such a mask is masked and a POS's masked tail behind the card's clear head still takes the
// head with it. Every pass writes the same mark.
TEST_F(ProgramTest, AnEarlierVersionsBatchFileIsMaskedByOneStart) {
    struct Case {
        const char* name;
        std::string rows;  // VALUES of (IsOpen, BatchNo, Sequence, Account, Memo, Address, TraceData)
        const char* mark;  // the VERSION rows the file already holds, or null
        int changed;
        std::vector<std::string> expected;  // Memo|Address|TraceData of each row after the start
    };
    // clang-format off
    const std::string noBreakDash = "\xC2\xA0\xE2\x80\x93\xC2\xA0";
    // clang-format on
    const std::string shortValues =
        "(1, '261212001', '00006', 'XXXXXXXXXXXX0409', 'Due 2024-01-15', 'PO BOX 1234567', "
        "'Lane 3 ticket 0012345'), "
        "(1, '261212001', '00007', 'XXXXXXXXXXXX0409', 'Inv 20240115', NULL, 'Order 88812345')";
    const std::vector<std::string> masked = {
        "Card no XXXXXXXXXXXX|12 Main Street|lane 4",
        "Table 7|XXXX XXXX XXXX 0366|POS XXXXXXXXXXXX0366",
        "Visa XXXX XXXX XXXX ||",
        "Card XXXX-XXXX-XXXX-||",
        "Paid with XXXX XXXX ||",
        "Card: XXXXXXXXXXXXXX||",
        "Due 2024-01-15|PO BOX 1234567|Lane 3 ticket 0012345",
        "Inv 20240115||Order 88812345",
    };
    const Case cases[] = {
        {"written by an earlier version",
         "(0, '261211001', '00001', 'XXXXXXXXXXXX0366', 'Card no 453201511283', '12 Main Street', 'lane 4'), "
         "(1, '261212001', '00001', 'XXXXXXXXXXXX0366', 'Table 7', '4532 0151 1283 0366', "
         "'POS 4532015112830366'), "
         "(1, '261212001', '00002', 'XXXXXXXXXXXX0409', 'Visa 4532 0173 9586 ', NULL, NULL), "
         "(1, '261212001', '00003', 'XXXXXXXXXXXX0409', 'Card 4532-0173-9586-', NULL, NULL), "
         "(1, '261212001', '00004', 'XXXXXXXXXXXX0409', 'Paid with 4532 0173 ', NULL, NULL), "
         "(1, '261212001', '00005', 'XXXXXXXXXXXX0409', 'Card: 45320173958604', NULL, NULL), " +
             shortValues,
         nullptr, 6, masked},
        {"passed by the first rule",
         "(0, '261211001', '00001', 'XXXXXXXXXXXX0366', 'Card no XXXXXXXXXXXX', '12 Main Street', 'lane 4'), "
         "(1, '261212001', '00001', 'XXXXXXXXXXXX0366', 'Table 7', 'XXXX XXXX XXXX 0366', "
         "'POS XXXXXXXXXXXX0366'), "
         "(1, '261212001', '00002', 'XXXXXXXXXXXX0409', 'Visa 4532 0173 9586 ', NULL, NULL), "
         "(1, '261212001', '00003', 'XXXXXXXXXXXX0409', 'Card 4532-0173-9586-', NULL, NULL), "
         "(1, '261212001', '00004', 'XXXXXXXXXXXX0409', 'Paid with 4532 0173 ', NULL, NULL), "
         "(1, '261212001', '00005', 'XXXXXXXXXXXX0409', 'Card: XXXXXXXXXX8604', NULL, NULL), " +
             shortValues,
         "('FREE_TEXT_MASKED', '5.20')", 4, masked},
        {"passed by the last rule",
         "(0, '261211001', '00001', 'XXXXXXXXXXXX0366', 'Card no XXXXXXXXXXXX', '12 Main Street', 'lane 4'), "
         "(1, '261212001', '00001', 'XXXXXXXXXXXX0366', 'Table 7', 'XXXX XXXX XXXX XXXX', "
         "'POS XXXXXXXXXXXXXXXX'), "
         "(1, '261212001', '00002', 'XXXXXXXXXXXX0409', 'Due XXXX-XX-XX', 'PO BOX XXXXXXX', "
         "'Lane 3 ticket XXXXXXX'), "
         "(1, '261212001', '00003', 'XXXXXXXXXXXX0409', 'Inv XXXXXXXX', NULL, 'POS 4532" +
             noBreakDash + "0173" + noBreakDash + "9586" + noBreakDash + "0409')",
         "('FREE_TEXT_MASKED', '5.20'), ('FREE_TEXT_MASKED_2', '5.21')",
         1,
         {"Card no XXXXXXXXXXXX|12 Main Street|lane 4", "Table 7|XXXX XXXX XXXX XXXX|POS XXXXXXXXXXXXXXXX",
          "Due XXXX-XX-XX|PO BOX XXXXXXX|Lane 3 ticket XXXXXXX",
          "Inv XXXXXXXX||POS XXXX" + noBreakDash + "XXXX" + noBreakDash + "XXXX" + noBreakDash + "0409"}},
        {"half-masked by the second rule",
         "(0, '261211001', '00001', 'XXXXXXXXXXXX0366', 'Table 7', NULL, 'POS 4532" + noBreakDash + "0151" +
             noBreakDash + "1283" + noBreakDash + "XXXX XX/XX')",
         "('FREE_TEXT_MASKED', '5.20'), ('FREE_TEXT_MASKED_2', '5.21'), ('FREE_TEXT_MASKED_3', '5.22')",
         1,
         {"Table 7||POS XXXX" + noBreakDash + "XXXX" + noBreakDash + "XXXX" + noBreakDash + "XXXX XX/XX"}},
        {"a box and a fax number at the column's width",
         "(1, '261212001', '00001', 'XXXXXXXXXXXX0409', 'Order via FAX 123456', '1 MAIN ST BOX 123456', "
         "'lane 2'), "
         "(1, '261212001', '00002', 'XXXXXXXXXXXX0409', 'Visa 4532 0173 9586 ', NULL, NULL)",
         nullptr,
         1,
         {"Order via FAX 123456|1 MAIN ST BOX 123456|lane 2", "Visa XXXX XXXX XXXX ||"}},
        {"a POS's own mask in a file never passed",
         "(1, '261212001', '00001', 'XXXXXXXXXXXX0366', '1200 X 1000 X 1500', NULL, "
         "'VISA XXXXXXXXXXXX0366 000123'), "
         "(1, '261212001', '00002', 'XXXXXXXXXXXX0366', 'XXXXXXXXXXXX0366 123', NULL, "
         "'XXXX-XXXX-XXXX-0366 #4711'), "
         "(1, '261212001', '00003', 'XXXXXXXXXXXX0366', NULL, NULL, 'Pallet 1200X1000X1500'), "
         "(1, '261212001', '00004', 'XXXXXXXXXXXX0366', NULL, NULL, 'POS 4532 0151 1283 XXXX'), "
         "(1, '261212001', '00005', 'XXXXXXXXXXXX0366', NULL, NULL, 'XXXX0366 000123'), "
         "(1, '261212001', '00006', 'XXXXXXXXXXXX0366', NULL, NULL, 'XXXX-XXXX-0366 #4711'), "
         "(1, '261212001', '00007', 'XXXXXXXXXXXX0366', NULL, NULL, 'XXXX XXXX 0366 20241215'), "
         "(1, '261212001', '00008', 'XXXXXXXXXXXX0366', NULL, NULL, 'VISA XXXXXXXX0366 000123'), "
         // Four digits and a number that pass the Luhn check together: still no card.
         "(1, '261212001', '00009', 'XXXXXXXXXXXX0366', 'XXXX0366 123456787', NULL, "
         "'VISA XXXXXXXXXXXX0366 123456787'), "
         "(1, '261212001', '00010', 'XXXXXXXXXXXX0366', NULL, NULL, 'VISA XXXXXXXXXXXX0366 20241215 0005'), "
         "(1, '261212001', '00011', 'XXXXXXXXXXXX0366', NULL, NULL, 'XXXX0366 4532015112830366')",
         nullptr,
         2,
         {"1200 X 1000 X 1500||VISA XXXXXXXXXXXX0366 000123",
          "XXXXXXXXXXXX0366 123||XXXX-XXXX-XXXX-0366 #4711", "||Pallet 1200X1000X1500",
          "||POS XXXX XXXX XXXX XXXX", "||XXXX0366 000123", "||XXXX-XXXX-0366 #4711",
          "||XXXX XXXX 0366 20241215", "||VISA XXXXXXXX0366 000123",
          "XXXX0366 123456787||VISA XXXXXXXXXXXX0366 123456787", "||VISA XXXXXXXXXXXX0366 20241215 0005",
          "||XXXX0366 XXXXXXXXXXXX0366"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder(c.name);
        StoreParameters(folder, true);
        const std::string path = folder + "/" + BatchDatabasePath();
        {
            const fs::path previous = fs::current_path();
            fs::current_path(folder);
            std::ofstream(CParamStore::kSeedCopyFileName) << "12345\n";
            BatchFileWithDamagedPage("Type=Authorisation\nKind=1\nTrace=0007\nItem=0003", "");
            kxCDatabase database;
            database.Open(BatchDatabasePath().c_str());
            database.ExecuteSQL("UPDATE STORE_AND_FORWARD SET Status = 0", true);  // nothing left in flight
            database.ExecuteSQL(
                (std::string(
                     "INSERT INTO BATCH (IsOpen, BatchNo, Sequence, Account, Memo, Address, TraceData) "
                     "VALUES ") +
                 c.rows)
                    .c_str(),
                true);
            if (c.mark)
                database.ExecuteSQL(
                    (std::string("INSERT INTO VERSION (Name, Release) VALUES ") + c.mark).c_str(), true);
            database.ExecuteSQL("PRAGMA wal_checkpoint(TRUNCATE)", true);
            database.Close();
            fs::current_path(previous);
        }
        auto holdsACard = [&] {
            std::string bytes;
            for (const std::string& file : {path, path + "-wal"}) {
                std::ifstream in(file, std::ios::binary);
                bytes.append(std::istreambuf_iterator<char>(in), {});
            }
            for (const char* digits :
                 {"511283", "0151 1283", "4532 0173", "4532-0173", "XX8604", "4532\xC2\xA0\xE2\x80\x93"})
                if (bytes.find(digits) != std::string::npos) return true;
            return false;
        };
        ASSERT_TRUE(holdsACard());

        const int port = FreePort();
        Program copy(folder, Runtime(), {kService},
                     {std::string(kPosPortVariable) + "=" + std::to_string(port)});
        ASSERT_TRUE(copy.WaitLogged(kUpLine)) << copy.Err();
        EXPECT_TRUE(copy.WaitLogged("Batch database: the free text of earlier rows was masked: " +
                                    std::to_string(c.changed) + " row(s) changed"));
        copy.Signal(SIGTERM);
        EXPECT_EQ(0, copy.Exit()) << copy.Err();
        EXPECT_FALSE(holdsACard());
        kxCDatabase database;
        database.Open(path.c_str(), kxCDatabase::kOpenReadOnly);
        database.ExecuteSQL(
            "SELECT IFNULL(Memo, '') || '|' || IFNULL(Address, '') || '|' || IFNULL(TraceData, '') FROM "
            "BATCH "
            "ORDER BY Id",
            true);
        kxArray values;
        std::vector<std::string> rows;
        while (database.FetchValues(&values)) rows.push_back(values.GetAt(0)->GetString().Str());
        database.ExecuteSQL(
            "SELECT Name FROM VERSION WHERE Name LIKE 'FREE_TEXT_MASKED%' ORDER BY Id DESC LIMIT 1", true);
        std::string mark;
        if (database.FetchValues(&values)) mark = values.GetAt(0)->GetString().Str();
        database.Close();
        EXPECT_EQ(c.expected, rows);
        EXPECT_EQ("FREE_TEXT_MASKED_6", mark) << "the last mark written";
    }
}

// The path of the local pipe `name` under the pipe folder `folder`; the process-wide pipe folder is set only
// for the call, so that no early return of a test leaves it pointing into a removed folder.
std::string PipePathIn(const std::string& folder, const std::string& name) {
    platform::SetLocalPipeFolder(folder);
    const std::string path = platform::LocalPipePath(name);
    platform::SetLocalPipeFolder("");
    return path;
}

// "/launched_by_management" starts the management pipe and publishes the open-item count; without it,
// neither.
TEST_F(ProgramTest, ManagementModeStartsThePipeAndPublishes) {
    for (bool managed : {true, false}) {
        SCOPED_TRACE(managed);
        const std::string folder = Folder(managed ? "managed" : "plain");
        StoreParameters(folder, true);
        {
            // The management application's key, which it makes when it is installed.
            const fs::path previous = fs::current_path();
            fs::current_path(folder);
            kxRegistry registry(platform::ConfigKey::LocalMachine(platform::ConfigStore::kFileName));
            ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Keltrix Applications\\Overseer"));
            fs::current_path(previous);
        }
        std::vector<std::string> args = {kService};
        if (managed) args.push_back("/launched_by_management");
        Program copy(folder, Runtime(), args,
                     {std::string(kPosPortVariable) + "=" + std::to_string(FreePort())});
        ASSERT_TRUE(copy.WaitLogged(kUpLine)) << copy.Err();
        kxString name;
        EncodeProcessIdName(static_cast<uint32_t>(copy.Pid()), name);
        const std::string pipe = PipePathIn(Runtime(), name.Str() + "_KeltrixAppDirectory");
        EXPECT_EQ(managed, Eventually([&] { return fs::exists(pipe); }, managed ? 30s : 0s)) << pipe;
        EXPECT_EQ(managed,
                  FileText(folder + "/KTXQuillon.cfg").find("OpenItemsInBatch") != std::string::npos);
        copy.Signal(SIGTERM);
        EXPECT_EQ(0, copy.Exit());
    }
}

// A management program asks the running service over its pipe, as docs/management.md tells it: every
// keyword by the short and the full pipe name, the near misses, two pictures of the setup form, a documents
// folder that has gone, and a picture asked for while the service stops.
TEST_F(ProgramTest, ManagementProgramAsksOverThePipe) {
    const std::string folder = Folder("asked");
    const std::string documents = folder + "/pictures";
    StoreParameters(folder, true);
    fs::create_directories(documents);
    Program copy(
        folder, Runtime(), {kService, "/launched_by_management"},
        {std::string(kPosPortVariable) + "=" + std::to_string(FreePort()), "KTX_DOCUMENTS_DIR=" + documents});
    ASSERT_TRUE(copy.WaitLogged(kUpLine)) << copy.Err();
    const std::string name = tools::ManagementPipeNameFor(static_cast<uint32_t>(copy.Pid()));
    tools::ManagementClient client;
    std::string error;
    ASSERT_TRUE(Eventually([&] { return client.Connect(Runtime(), name, error); })) << error;

    EXPECT_EQ(client.Ask("APP NAME"), "Corvane 5.07 for Quillon");
    EXPECT_NE(client.Ask("APP CAPTION").value_or("").find("Corvane 5.20"), std::string::npos);
    EXPECT_EQ(client.Ask("APP LOG LOCATION"), (fs::canonical(folder) / "KELTRIX_LOGS").string());
    const std::string view = client.Ask("APP VIEW").value_or("<none>");
    EXPECT_TRUE(view.empty() || view.back() != '\x1F') << view;
    for (const std::string& request : {std::string("COMMAND\x1E"
                                                   "app name") +
                                           '\0',
                                       std::string("COMMAND APP NAME") + '\0',
                                       std::string("COMMAND\x1E"
                                                   "APP NAME ") +
                                           '\0',
                                       std::string(4096, 'x')}) {
        EXPECT_EQ(client.Exchange(request), "") << request.substr(0, 20);
    }
    tools::ManagementClient full;
    ASSERT_TRUE(full.Connect(Runtime(), "\\\\.\\pipe\\" + name, error)) << error;
    EXPECT_EQ(full.Ask("APP NAME"), "Corvane 5.07 for Quillon");

    // Two pictures: two readable 32-bit bitmaps of the same size, left for the management program to delete.
    const std::string first = client.Ask("APP SETTINGS FORM").value_or("");
    const std::string second = client.Ask("APP SETTINGS FORM").value_or("");
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fs::path(path).parent_path(), fs::canonical(documents));
        const std::string file = FileText(path);
        ASSERT_GT(file.size(), 54u);
        auto read32 = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) |
                                         static_cast<uint8_t>(file[at + 1]) << 8 |
                                         static_cast<uint8_t>(file[at + 2]) << 16 |
                                         static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24);
        };
        EXPECT_EQ(file.substr(0, 2), "BM");
        EXPECT_EQ(read32(2), file.size());
        EXPECT_EQ(read32(10), 54u);
        EXPECT_EQ(file.size(), 54 + 4 * size_t{read32(18)} * read32(22));
        EXPECT_EQ(read32(28) & 0xFFFF, 32u);
    }
    EXPECT_EQ(FileText(first).substr(18, 8), FileText(second).substr(18, 8));

    // The folder gone: the exact error and no file.
    fs::rename(documents, documents + ".gone");
    const std::string failed = client.Ask("APP SETTINGS FORM").value_or("");
    const std::string head =
        "ERROR\x1E"
        "Failed to create BMP file: \"" +
        fs::canonical(folder).string() + "/pictures/";
    EXPECT_EQ(failed.substr(0, head.size()), head);
    EXPECT_TRUE(failed.ends_with(".tmp\""));
    EXPECT_FALSE(fs::exists(documents));
    fs::rename(documents + ".gone", documents);

    // A picture asked for as the stop begins: a picture or the dialog error, never a stray file or a hang.
    copy.Signal(SIGTERM);
    const std::optional<std::string> late = client.Ask("APP SETTINGS FORM");
    const size_t files =
        static_cast<size_t>(std::distance(fs::directory_iterator(documents), fs::directory_iterator()));
    if (late && late->starts_with("ERROR")) {
        EXPECT_EQ(*late,
                  "ERROR\x1E"
                  "Failed to create dialog window.");
        EXPECT_EQ(files, 2u);
    } else if (late) {
        EXPECT_TRUE(fs::exists(*late));
        EXPECT_EQ(files, 3u);
    }
    EXPECT_EQ(0, copy.Exit());
}

// Files another account planted under the pipe names of process ids still to come: the pipe of the copy that
// gets such an id is refused in the log with the file and its owner, and the server runs on without it.
TEST_F(ProgramTest, APipeNameTakenByAnotherAccountsFileIsLogged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
    fs::create_directories(Runtime());
    fs::permissions(Runtime(), fs::perms::all | fs::perms::sticky_bit);
    for (int attempt = 0; attempt < 3; ++attempt) {
        long last = 0;
        std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
        const long first = last + 1, end = last + 400;
        for (long pid = first; pid < end; ++pid) {
            const std::string path = PipePathIn(Runtime(), tools::ManagementPipeNameFor(uint32_t(pid)));
            std::ofstream(path) << "planted";
            ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
        }
        const std::string folder = Folder("unpiped" + std::to_string(attempt));
        StoreParameters(folder, true);
        Program copy(folder, Runtime(), {kService, "/launched_by_management"},
                     {std::string(kPosPortVariable) + "=" + std::to_string(FreePort())});
        if (copy.Pid() < first || copy.Pid() >= end) continue;  // the machine went past the planted ids
        ASSERT_TRUE(copy.WaitLogged(kUpLine)) << copy.Err();
        const std::string path = PipePathIn(Runtime(), tools::ManagementPipeNameFor(uint32_t(copy.Pid())));
        EXPECT_TRUE(copy.WaitLogged("Management pipe not started: the pipe name " + path +
                                    " is taken by a file of " + platform::UserText(65534) + "."));
        EXPECT_TRUE(fs::is_regular_file(path));
        copy.Signal(SIGTERM);
        EXPECT_EQ(0, copy.Exit());
        EXPECT_EQ(1u, CountLogged(folder, "Failed to initialize Pipe Server. Interface return code: " +
                                              std::to_string(EADDRINUSE) + "."));
        return;
    }
    GTEST_SKIP() << "the program never got a planted process id";
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
    return info.st_mode & 0777;
}

tools::SimProcessorOptions SimIn(const testsupport::TempDir& dir) {
    tools::SimProcessorOptions options;
    options.folder = dir.path().string();
    options.responder = tools::AnsweringResponder();
    return options;
}

// Logs in and sends a sale; the reply document.
std::string Sale(int port, const std::string& invoiceNo) {
    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    if (!client.Connect("127.0.0.1", static_cast<uint16_t>(port)) || !client.ReadGreeting(10000)) return "";
    bool verified = false;
    client.Login("M", "", &verified);
    if (!verified) return "";
    std::string sale =
        "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=" + invoiceNo +
        "|RefNo=1001|AcctNo=4111111111111111|ExpDate=1225|Purchase=12.50";
    std::replace(sale.begin(), sale.end(), '|', '\x1c');
    if (!client.SendRequest(sale, "lane 1") || !client.ReadFrame(20000)) return "";  // "Queued"
    auto frame = client.ReadFrame(20000);
    return frame ? client.Document(*frame) : "";
}

// A full start against the simulated processor, a sale, then SIGTERM twice: one stop sequence, the shutdown
// line, exit status 0; the program's files are its user's alone.
TEST_F(ProgramTest, FullStartServesThenStopsOnSigterm) {
    const std::string folder = Folder("w");
    StoreParameters(folder);
    tools::SimProcessor sim(SimIn(dir_));
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const int port = FreePort();
    Program copy(folder, Runtime(), {}, ProcessorAt(sim, port));
    ASSERT_TRUE(copy.WaitLogged(kUpLine)) << copy.Err();
    const auto lines = LogOf(folder);
    const auto started = std::find(lines.begin(), lines.end(), kStartedLine);
    const auto server = std::find(started, lines.end(), "TCP/IP Server initialized successfully.");
    const auto up = std::find(server, lines.end(), kUpLine);
    EXPECT_NE(lines.end(), up) << "in this order";

    const std::string document = Sale(port, "4242");
    EXPECT_EQ("Approved", testsupport::ReplyOf(document).status) << document;

    copy.Signal(SIGTERM);
    copy.Signal(SIGTERM);
    EXPECT_EQ(0, copy.Exit()) << copy.Err();
    EXPECT_EQ(1u, CountLogged(folder, "Interfaces Stopped."));
    EXPECT_EQ(1u, CountLogged(folder, "Server Shutdown . . ."));
    EXPECT_EQ("Server Shutdown . . .", LogOf(folder).back());

    for (const char* path : {"KELTRIX_LOGS", "KELTRIX_DB"})
        EXPECT_EQ(0700u, ModeOf(folder + "/" + path)) << path;
    for (const auto& entry : fs::directory_iterator(folder + "/KELTRIX_LOGS"))
        EXPECT_EQ(0600u, ModeOf(entry.path().string())) << entry.path();
    for (const std::string& path :
         {BatchDatabasePath(), std::string("KTXQuillon.cfg"), std::string("SynchroStan.dat")})
        EXPECT_EQ(0600u, ModeOf(folder + "/" + path)) << path;
}

// On a real X display the stop's progress box reaches the screen while the stop waits: with a POS client
// holding its connection, Xvfb's frame buffer shows the box painted over the main window, not a stale window
// or an unpainted rectangle.
TEST_F(ProgramTest, TheStopsProgressBoxIsPaintedOnAnXDisplay) {
    const std::string frameBuffer = dir_ / "screen";
    fs::create_directories(frameBuffer);
    VirtualDisplay display(frameBuffer);
    if (!display.Up()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string folder = Folder("w");
    StoreParameters(folder);
    tools::SimProcessor sim(SimIn(dir_));
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const int port = FreePort();
    std::vector<std::string> environment = ProcessorAt(sim, port);
    for (const std::string& setting : display.Environment()) environment.push_back(setting);
    Program copy(folder, Runtime(), {}, environment);
    ASSERT_TRUE(copy.WaitLogged(kUpLine)) << copy.Err();
    const std::string screen = frameBuffer + "/Xvfb_screen0";
    // The start's own box may still stand on the screen when the start's last line is logged (the frame
    // buffer is repainted a moment later on a loaded machine): it goes.
    EXPECT_TRUE(Eventually([&] { return !BoxIsPaintedOnScreen(ScreenImage(screen)); }, 60s))
        << "no box while the server runs";

    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(port)));
    ASSERT_TRUE(client.ReadGreeting(10000));
    copy.Signal(SIGTERM);
    EXPECT_TRUE(Eventually([&] { return BoxIsPaintedOnScreen(ScreenImage(screen)); }, 60s))
        << "the stop's progress box on the screen";
    client.Close();
    EXPECT_EQ(0, copy.ExitWithin(90s)) << copy.Err();
}

// In service mode a processor out of reach ends the start without a question: the status and the question
// go to stderr, everything started is stopped, and the program ends with the status its unit restarts
// after a pause.
TEST_F(ProgramTest, AnUnreachableProcessorStopsTheStartInServiceMode) {
    const std::string folder = Folder("w");
    StoreParameters(folder);
    tools::SimProcessorOptions options = SimIn(dir_);
    options.fault = tools::SimFault::kRefuseConnections;
    tools::SimProcessor sim(options);
    Program copy(folder, Runtime(), {kService}, ProcessorAt(sim, FreePort()));
    ASSERT_TRUE(copy.WaitLogged("Interfaces Stopped.")) << copy.Err();
    EXPECT_FALSE(Logged(folder, "TCP/IP Server initialized successfully."));
    EXPECT_EQ(kExitStartFailed, copy.ExitWithin(60s)) << copy.Err();
    EXPECT_NE(std::string::npos,
              copy.Err().find("The interfaces did not start; the server ends with exit status 75, and its "
                              "service manager starts it again after a pause.\n"))
        << copy.Err();
    EXPECT_EQ(1u, CountLogged(folder, "Interfaces Stopped."));
    EXPECT_EQ("Server Shutdown . . .", LogOf(folder).back());
    // The failure once on stderr, and no question that nobody is asked.
    const std::string err = copy.Err();
    const std::string failure = "Failed to Connect to WorldPay!Socket Error Trying to Connect Error 3006\n";
    const size_t first = err.find(failure);
    EXPECT_NE(std::string::npos, first) << err;
    EXPECT_EQ(std::string::npos, err.find("Failed to Connect to WorldPay!", first + 1)) << err;
    EXPECT_EQ(std::string::npos, err.find("Retry?")) << err;
}

// Whether the signal mask `field` ("SigBlk:", "SigIgn:") of `pid`'s status holds `signal`.
bool StatusMaskHas(pid_t pid, const std::string& field, int signal) {
    std::istringstream status(FileText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return (std::stoull(line.substr(field.size()), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// SIGHUP (the terminal a copy was started from is closed) takes the orderly stop as SIGTERM does: the stop
// sequence once, the shutdown line last, status 0. A copy started with SIGHUP ignored, as nohup starts it,
// leaves it ignored: the signal is dropped, the copy sells on, and SIGTERM stops it.
TEST_F(ProgramTest, SighupTakesTheOrderlyStopUnlessStartedIgnoringIt) {
    tools::SimProcessor sim(SimIn(dir_));
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    for (const bool nohup : {false, true}) {
        SCOPED_TRACE(nohup ? "started under nohup" : "service");
        const std::string folder = Folder(nohup ? "nohup" : "service");
        StoreParameters(folder);
        const int port = FreePort();
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        if (nohup) ::sigaction(SIGHUP, &ignore, &previous);
        Program copy(folder, Runtime() + (nohup ? "1" : "2"), {kService}, ProcessorAt(sim, port));
        if (nohup) ::sigaction(SIGHUP, &previous, nullptr);
        ASSERT_TRUE(copy.WaitLogged(kUpLine)) << copy.Err();
        EXPECT_EQ(!nohup, StatusMaskHas(copy.Pid(), "SigBlk:", SIGHUP));
        EXPECT_EQ(nohup, StatusMaskHas(copy.Pid(), "SigIgn:", SIGHUP));
        copy.Signal(SIGHUP);
        if (nohup) {
            EXPECT_EQ("Approved", testsupport::ReplyOf(Sale(port, "4242")).status);
            EXPECT_TRUE(copy.Running());
            copy.Signal(SIGTERM);
        }
        EXPECT_EQ(0, copy.ExitWithin(180s)) << copy.Err();
        EXPECT_EQ(1u, CountLogged(folder, "Interfaces Stopped."));
        EXPECT_EQ("Server Shutdown . . .", LogOf(folder).back());
    }
}

// SIGTERM while the start-up test connection waits for a processor that never answers the handshake ends
// that wait at once: the start ends as a stop (nothing is reported as failed), the stop sequence runs once,
// and the service ends with status 0, not with a failed start's 75 after the handshake's time-out.
TEST_F(ProgramTest, ASigtermDuringTheStartupTestConnectionEndsAsAStop) {
    const std::string folder = Folder("w");
    StoreParameters(folder);
    tools::SimProcessorOptions options = SimIn(dir_);
    options.fault = tools::SimFault::kNoHandshake;
    tools::SimProcessor sim(options);
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    Program copy(folder, Runtime(), {kService}, ProcessorAt(sim, FreePort()));
    ASSERT_TRUE(Eventually([&] { return sim.AcceptedConnections() > 0 || !copy.Running(); })) << copy.Err();
    ASSERT_TRUE(copy.Running()) << copy.Err();
    copy.Signal(SIGTERM);
    EXPECT_EQ(0, copy.ExitWithin(180s)) << copy.Err();
    EXPECT_TRUE(Logged(folder, "The start of the interfaces ends early: the program is stopping."));
    EXPECT_FALSE(Logged(folder, kUpLine));
    EXPECT_EQ(1u, CountLogged(folder, "Interfaces Stopped."));
    EXPECT_EQ("Server Shutdown . . .", LogOf(folder).back());
    EXPECT_EQ(std::string::npos, copy.Err().find("Failed to Connect")) << copy.Err();
    EXPECT_EQ(std::string::npos, copy.Err().find("did not start")) << copy.Err();
}

// The working folder's lock file is the program's user's alone: its own file with a looser mode is set to
// 0600 and that is logged; another account's (root plants one) ends the start with 78, naming its owner and
// mode, and is left as it is; its own file that another account opened while its mode was loose, and still
// holds, is replaced by a new one, the holder logged, and the program starts.
TEST_F(ProgramTest, TheWorkingFolderLockFileIsTheProgramsUsersAlone) {
    const std::string loose = Folder("loose");
    fs::create_directories(loose);
    std::ofstream(loose + "/KTXQuillon.lock") << "1\n";
    fs::permissions(loose + "/KTXQuillon.lock", fs::perms(0644));
    {
        Program copy(loose, Runtime());
        const std::string lock = fs::canonical(loose).string() + "/KTXQuillon.lock";
        ASSERT_TRUE(copy.WaitLogged("The lock file " + lock + " had mode 0644; it is set to 0600."))
            << copy.Err();
        EXPECT_EQ(0600u, ModeOf(lock));
        copy.Signal(SIGTERM);
        EXPECT_EQ(0, copy.Exit());
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another account's file";
    const std::string foreign = Folder("foreign");
    fs::create_directories(foreign);
    const std::string lock = fs::canonical(foreign).string() + "/KTXQuillon.lock";
    std::ofstream(lock) << "1\n";
    fs::permissions(lock, fs::perms(0666));
    ASSERT_EQ(0, ::chown(lock.c_str(), 65534, 65534));
    Program copy(foreign, Runtime(), {kService});
    EXPECT_EQ(kExitCannotStart, copy.Exit());
    EXPECT_NE(
        std::string::npos,
        copy.Err().find("KTX Quillon cannot lock its working folder: the lock file " + lock + " belongs to " +
                        platform::UserText(65534) + " (mode 0666), not to this program's user\n"))
        << copy.Err();
    EXPECT_EQ(0666u, ModeOf(lock));

    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    const std::string held = Folder("held");
    fs::create_directories(held);
    const std::string heldLock = fs::canonical(held).string() + "/KTXQuillon.lock";
    OtherUserLockHolder holder(heldLock);
    ASSERT_TRUE(holder.Held());
    Program served(held, Runtime());
    // The holder set its user id, so its process-table entry shows root: its user comes from its status.
    EXPECT_TRUE(
        served.WaitLogged("The lock file " + heldLock + " was held by process " +
                          std::to_string(holder.Pid()) + " (e2e_tests) of " + platform::UserText(65534) +
                          ", a process of another account; it is replaced by a new file of mode 0600."))
        << served.Err();
    EXPECT_TRUE(served.WaitLogged(kStartedLine)) << served.Err();
    EXPECT_EQ(0600u, ModeOf(heldLock));
    served.Signal(SIGTERM);
    EXPECT_EQ(0, served.Exit()) << served.Err();
}

// In a runtime folder only the program's user may write, the instance lock files are its alone: lock files
// left there with mode 0666 by an earlier run are set to 0600 (logged), new ones are made 0600, and another
// account's file there ends the start with 78, naming its owner and mode. In a shared sticky folder they
// stay open to every user, so that a desktop copy and a service of different users see each other.
TEST_F(ProgramTest, InstanceLockFilesArePrivateInAPrivateRuntimeFolder) {
    const std::string own = dir_ / "private";
    fs::create_directories(own);
    fs::permissions(own, fs::perms(0700));
    std::ofstream(own + "/KtxQuillon.lock") << "";
    fs::permissions(own + "/KtxQuillon.lock", fs::perms(0666));
    {
        Program copy(Folder("w1"), own);
        ASSERT_TRUE(
            copy.WaitLogged("The lock file " + own + "/KtxQuillon.lock had mode 0666; it is set to 0600."))
            << copy.Err();
        for (const char* name : {"KtxQuillon", "KtxQuillon_SERVICE", "KtxQuillon_CHECK"})
            EXPECT_EQ(0600u, ModeOf(own + "/" + name + ".lock")) << name;
        copy.Signal(SIGTERM);
        EXPECT_EQ(0, copy.Exit());
    }
    const std::string shared = dir_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    {
        Program copy(Folder("w2"), shared);
        ASSERT_TRUE(copy.WaitLogged(kStartedLine)) << copy.Err();
        for (const char* name : {"KtxQuillon", "KtxQuillon_SERVICE", "KtxQuillon_CHECK"})
            EXPECT_EQ(0666u, ModeOf(shared + "/" + name + ".lock")) << name;
        copy.Signal(SIGTERM);
        EXPECT_EQ(0, copy.Exit());
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another account's file";
    const std::string planted = own + "/KtxQuillon_SERVICE.lock";
    fs::permissions(planted, fs::perms(0666));
    ASSERT_EQ(0, ::chown(planted.c_str(), 65534, 65534));
    Program copy(Folder("w3"), own, {kService});
    EXPECT_EQ(kExitCannotStart, copy.Exit());
    EXPECT_TRUE(EndsWithLine(copy.Err(), "KTX Quillon cannot check that it runs only once: the lock file " +
                                             planted + " belongs to " + platform::UserText(65534) +
                                             " (mode 0666), not to this program's user\n"))
        << copy.Err();
}

#endif

}  // namespace
