/*
 * Tests the pipes against real sockets and files: how a name becomes a path, how messages and
 * signals arrive, and what Listen does when its folder or its path is unsuitable. Listen, Connect
 * and LocalPipePath read the same process-wide folder choice, so both ends of a test meet at one
 * socket file. Client and server can share a thread because a connect completes in the listener's
 * backlog before Accept takes it. Two tests act on behalf of another user and are skipped without
 * root.
 */
#include "platform/LocalPipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/RuntimeFolder.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

// Every test gets its own pipe folder, restored to the default afterwards.
class LocalPipeTest : public ::testing::Test {
protected:
    // The subfolder is only named here, not made. Listen creates it when missing, and tests that
    // need a certain mode create it themselves first.
    void SetUp() override { SetLocalPipeFolder(folder_ / "pipes"); }
    void TearDown() override { SetLocalPipeFolder(""); }

    std::string Folder() const { return folder_ / "pipes"; }

    testsupport::TempDir folder_;
};

TEST_F(LocalPipeTest, PathOfName) {
    struct Case {
        const char* name;
        std::string pipeName;
        std::string fileName;
    };
    // In the last but one case only the first prefix is dropped. The second is encoded as part of
    // the name, and its dot stays because it is at position 2, not 0.
    const Case cases[] = {
        {"plain name kept", "JCBA_KeltrixAppDirectory", "JCBA_KeltrixAppDirectory"},
        {"separators encoded", "a/b\\c", "a%2Fb%5Cc"},
        {"dot kept inside", "app.v2", "app.v2"},
        {"leading dot encoded", "..", "%2E."},
        {"percent and space encoded", "50% off", "50%25%20off"},
        {"high byte encoded", "\xE9t\xE9", "%E9t%E9"},
        {"full name reaches the short name's socket", "\\\\.\\pipe\\JCBA_KeltrixAppDirectory",
         "JCBA_KeltrixAppDirectory"},
        {"prefix in any case", "\\\\.\\PIPE\\x", "x"},
        {"prefix only once", "\\\\.\\pipe\\\\\\.\\pipe\\x", "%5C%5C.%5Cpipe%5Cx"},
        {"prefix elsewhere kept", "x\\\\.\\pipe\\", "x%5C%5C.%5Cpipe%5C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalPipePath(c.pipeName), Folder() + "/" + c.fileName);
    }
    EXPECT_EQ(LocalPipePath(""), "");
    // The name given is not empty here, but what remains after dropping the prefix is, so the path
    // is empty too.
    EXPECT_EQ(LocalPipePath("\\\\.\\pipe\\"), "");  // the prefix alone names no pipe
}

// A plain TEST, because the fixture's chosen folder would hide the environment variable. Only
// paths are computed, so none of these folders has to exist.
TEST(LocalPipeFolderTest, ChoiceThenRuntimeFolder) {
    ::unsetenv(kRuntimeFolderVariable);
    EXPECT_EQ(LocalPipeFolder(), "/tmp/keltrix");
    ::setenv(kRuntimeFolderVariable, "/run/shared", 1);
    EXPECT_EQ(LocalPipePath("p"), "/run/shared/p");
    SetLocalPipeFolder("/srv/chosen");
    EXPECT_EQ(LocalPipePath("p"), "/srv/chosen/p");
    SetLocalPipeFolder("");
    // The variable is still set, so clearing the choice must lead back to its folder and not to
    // the built-in default.
    EXPECT_EQ(LocalPipeFolder(), "/run/shared");
    ::unsetenv(kRuntimeFolderVariable);
}

TEST_F(LocalPipeTest, LongNamesAreMappedToFitAndStayDistinct) {
    const std::string a(300, 'a');
    // The names differ only in their last byte, far behind the cut, so the hash alone keeps the
    // two paths apart.
    const std::string b = std::string(299, 'a') + "b";
    const std::string pathA = LocalPipePath(a);
    const std::string pathB = LocalPipePath(b);
    // A socket address holds 108 bytes on Linux, one of them for the terminating zero. The folder,
    // a slash, the cut name and the 17-byte suffix fill the other 107.
    EXPECT_EQ(pathA.size(), 107u);  // the cut uses all the room there is
    EXPECT_NE(pathA, pathB);
    EXPECT_EQ(pathA, LocalPipePath(a));  // stable, so clients find the server
    EXPECT_EQ(pathA.substr(pathA.size() - 17, 1), "~");
}

TEST_F(LocalPipeTest, FolderTooLongForAnySocketGivesNoPath) {
    // The folder has 101 bytes. With the slash and "x" it would fit in 107, but LocalPipePath also
    // demands room for the hash suffix: 101 + 1 + 17 = 119, so it refuses every name in this
    // folder.
    SetLocalPipeFolder("/" + std::string(100, 'f'));
    EXPECT_EQ(LocalPipePath("x"), "");
    LocalPipeListener listener;
    EXPECT_FALSE(listener.Listen("x", false));
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(LocalPipeTest, MessagesKeepTheirBoundariesBothWays) {
    LocalPipeListener listener;
    ASSERT_TRUE(listener.Listen("boundaries", false));
    LocalPipeConnection client = LocalPipeConnection::Connect("boundaries");
    ASSERT_TRUE(client.IsOpen());
    // The client end blocks, so this limit turns a lost reply into a failed test instead of a
    // hang.
    ASSERT_TRUE(client.SetReceiveTimeout(5000));
    LocalPipeConnection server = listener.Accept();
    ASSERT_TRUE(server.IsOpen());

    ASSERT_EQ(client.Write("first", 5), PipeIo::kDone);
    // Both messages are queued before the first read, so a byte stream would run them together.
    // The length 7 includes the zero byte, which must arrive like any other.
    ASSERT_EQ(client.Write("second\0", 7), PipeIo::kDone);
    char buffer[64];
    size_t n = 0;
    ASSERT_EQ(server.Read(buffer, sizeof(buffer), n), PipeIo::kDone);
    EXPECT_EQ(std::string(buffer, n), "first");
    ASSERT_EQ(server.Read(buffer, sizeof(buffer), n), PipeIo::kDone);
    EXPECT_EQ(std::string(buffer, n), std::string("second\0", 7));
    EXPECT_EQ(server.Read(buffer, sizeof(buffer), n), PipeIo::kWouldBlock);  // non-blocking server end

    ASSERT_EQ(server.Write("reply", 5), PipeIo::kDone);
    ASSERT_EQ(client.Read(buffer, sizeof(buffer), n), PipeIo::kDone);
    EXPECT_EQ(std::string(buffer, n), "reply");
    // Replaces the 5 second limit. It must not be 0, which would mean waiting for ever.
    ASSERT_TRUE(client.SetReceiveTimeout(1));
    EXPECT_EQ(client.Read(buffer, sizeof(buffer), n), PipeIo::kWouldBlock);  // receive time-out
}

TEST_F(LocalPipeTest, OversizedMessageAndClosedPeer) {
    LocalPipeListener listener;
    ASSERT_TRUE(listener.Listen("edges", false));
    LocalPipeConnection client = LocalPipeConnection::Connect("edges");
    LocalPipeConnection server = listener.Accept();
    ASSERT_TRUE(server.IsOpen());

    const std::string big(100, 'x');
    ASSERT_EQ(client.Write(big.data(), big.size()), PipeIo::kDone);
    char buffer[10];
    size_t n = 0;
    // Ten bytes are delivered and the other 90 dropped. If they stayed queued, the read after the
    // client's Close would return them instead of kClosed.
    EXPECT_EQ(server.Read(buffer, sizeof(buffer), n), PipeIo::kTooLong);

    client.Close();
    EXPECT_EQ(server.Read(buffer, sizeof(buffer), n), PipeIo::kClosed);
    EXPECT_EQ(server.Write("x", 1), PipeIo::kClosed);  // no SIGPIPE ends the test program
}

TEST_F(LocalPipeTest, SocketFileModeFollowsSecuredFlag) {
    struct Case {
        const char* name;
        bool secured;
        mode_t mode;
    };
    const Case cases[] = {{"unsecured: owner only", false, 0600}, {"secured: every local user", true, 0666}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so its destructor removes the socket file before the next case
        // listens on the same name.
        LocalPipeListener listener;
        ASSERT_TRUE(listener.Listen("mode", c.secured));
        struct stat info {};
        ASSERT_EQ(::stat(listener.Path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // The mask strips the file type bits. The umask has no say in the result, since Listen
        // sets the mode with chmod after the bind.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
    struct stat folder {};
    ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 01777u);  // made like /tmp, so other users reach secured pipes
}

// Connects from a child process running as another user; returns the child's errno (0 when connected).
int ConnectAsOtherUser(const std::string& name) {
    // Changing user in a child leaves the test program itself root. The child ends through _exit,
    // so no destructors or exit handlers of the copied test program run in it.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Status
        // 255 marks a failed switch and lies above the errno values Linux uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        LocalPipeConnection c = LocalPipeConnection::Connect(name);
        ::_exit(c.IsOpen() ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status holds 8 bits, enough for EACCES (13). A child killed by a signal gives -1,
    // which matches neither expected result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LocalPipeTest, OnlySecuredPipesAcceptOtherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The other user has to pass through the temporary folder to reach the pipes. Without search
    // permission there, both connects would fail with EACCES and the socket modes would not be
    // tested.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    LocalPipeListener secured;
    LocalPipeListener unsecured;
    ASSERT_TRUE(secured.Listen("open-to-all", true));
    ASSERT_TRUE(unsecured.Listen("owner-only", false));
    EXPECT_EQ(ConnectAsOtherUser("open-to-all"), 0);
    // Connecting to a Unix-domain socket needs write permission on its file, which mode 0600
    // grants to the owner alone.
    EXPECT_EQ(ConnectAsOtherUser("owner-only"), EACCES);
}

TEST_F(LocalPipeTest, StaleFileIsReplacedButLiveServerAndOtherFilesAreNot) {
    {
        LocalPipeListener first;
        ASSERT_TRUE(first.Listen("busy", false));
        LocalPipeListener second;
        // The bind finds the name taken, and the probe then connects to the first listener, which
        // proves it live, so nothing is unlinked.
        EXPECT_FALSE(second.Listen("busy", false));
        EXPECT_EQ(errno, EADDRINUSE);
        EXPECT_TRUE(std::filesystem::exists(first.Path()));  // the failed attempt left the live file alone
    }
    EXPECT_FALSE(std::filesystem::exists(LocalPipePath("busy")));  // Close removed it

    // A dead server's socket file: bound, never removed.
    {
        LocalPipeListener dead;
        ASSERT_TRUE(dead.Listen("stale", false));
        // Close unlinks only the listener's own path, so this second hard link keeps the socket
        // file. Renamed back, it is a socket nobody listens on: the probe gets ECONNREFUSED and
        // Listen may replace it.
        ASSERT_EQ(::link(dead.Path().c_str(), (Folder() + "/keep").c_str()), 0);
    }
    std::filesystem::rename(Folder() + "/keep", LocalPipePath("stale"));
    LocalPipeListener replacement;
    EXPECT_TRUE(replacement.Listen("stale", false));

    // Needs the folder that the listeners above have made. The file is not a socket, so it never
    // counts as stale and is not unlinked.
    std::ofstream(LocalPipePath("plainfile")) << "data";
    LocalPipeListener onFile;
    EXPECT_FALSE(onFile.Listen("plainfile", false));
    EXPECT_TRUE(std::filesystem::is_regular_file(LocalPipePath("plainfile")));
}

// A live server whose backlog is full answers the stale probe with EAGAIN, not ECONNREFUSED: the name is
// still refused as taken by a live pipe, and the server's file stays.
TEST_F(LocalPipeTest, LiveServerWithAFullBacklogIsRefusedAsTaken) {
    // The server below is a raw socket, because Listen would ask for a backlog of SOMAXCONN. The
    // folder that Listen would have made is therefore created by hand.
    std::filesystem::create_directory(Folder());
    std::filesystem::permissions(Folder(), std::filesystem::perms::owner_all);
    const std::string path = LocalPipePath("full");
    const int server = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed address keeps a terminating zero behind the path.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(server, 0), 0);
    std::vector<int> clients;
    // Nobody accepts, so pending connections pile up until a connect fails. The clients are
    // non-blocking, since a blocking one would wait for room instead. 64 is only an upper bound.
    for (int i = 0; i < 64; ++i) {
        const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        clients.push_back(client);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) break;
    }
    // Relies on errno still being that of the connect that ended the loop, so no system call may
    // come in between.
    ASSERT_EQ(errno, EAGAIN) << "the backlog never filled";

    LocalPipeListener listener;
    EXPECT_FALSE(listener.Listen("full", false));
    EXPECT_EQ(errno, EADDRINUSE);
    // "Live" follows from the probe not finding the socket stale; the owner is read from the
    // socket file.
    EXPECT_EQ(listener.Error(),
              "the pipe name " + path + " is taken by a live pipe of " + UserText(::geteuid()));
    EXPECT_TRUE(std::filesystem::exists(path));
    for (const int client : clients) ::close(client);
    ::close(server);
}

TEST_F(LocalPipeTest, UntrustedFolderIsRefused) {
    std::filesystem::create_directory(Folder());
    // Set in a separate step because the umask would cut the mode create_directory gives. Listen
    // stops at the folder check, before it creates a socket.
    std::filesystem::permissions(Folder(), std::filesystem::perms::all);  // 0777 without the sticky bit
    LocalPipeListener listener;
    EXPECT_FALSE(listener.Listen("x", false));
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(listener.Error().find("is not sticky"), std::string::npos) << listener.Error();
}

// A name taken by another account's file (planted for a process id still to come) is refused with the file
// and its owner, and the file stays.
TEST_F(LocalPipeTest, NameTakenByAnotherOwnersFileIsRefusedByName) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    std::filesystem::create_directory(Folder());
    // With the sticky bit the folder passes the check that refuses a plain 0777 one, so the
    // refusal must come from the file itself.
    std::filesystem::permissions(Folder(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const std::string path = LocalPipePath("GFEDCBA_KeltrixAppDirectory");
    std::ofstream(path) << "planted";
    ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
    LocalPipeListener listener;
    // Root could delete this file, so it survives only because Listen unlinks nothing but stale
    // sockets.
    EXPECT_FALSE(listener.Listen("GFEDCBA_KeltrixAppDirectory", true));
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_EQ(listener.Error(), "the pipe name " + path + " is taken by a file of " + UserText(65534));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(LocalPipeTest, SignalWakesAWaitAtOnce) {
    LocalPipeSignal signal;
    ASSERT_TRUE(signal.IsValid());
    EXPECT_FALSE(signal.IsSet());
    std::vector<PipeWaitItem> items(1);
    items[0].handle = signal.Handle();
    items[0].wantRead = true;
    // A time-out of 0 polls once and returns, which shows that a new signal is not ready.
    EXPECT_EQ(WaitForPipes(items, 0), 0);

    // Either thread may be first: a Set that comes before the poll leaves the counter non-zero, so
    // the wait returns at once and no wake-up is lost.
    std::thread setter([&] { signal.Set(); });
    EXPECT_EQ(WaitForPipes(items, kInfinite), 1);
    EXPECT_TRUE(items[0].readable);
    setter.join();
    signal.Set();  // setting twice is still one manual-reset state
    EXPECT_TRUE(signal.IsSet());
    EXPECT_TRUE(signal.IsSet());  // looking does not consume it
    // The two Sets brought the eventfd counter to 2. One read takes the whole count and leaves 0,
    // so a single Reset undoes any number of Sets.
    signal.Reset();
    EXPECT_FALSE(signal.IsSet());
}

}  // namespace
}  // namespace platform
