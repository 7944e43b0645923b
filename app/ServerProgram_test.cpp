// The server program as an administrator runs it: refused without merchant parameters; with them, serving POS
// clients until SIGTERM.
#include "app/ServerProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/db/kxCDatabase.h"
#include "platform/VersionResource.h"
#include "server/params/ParamStore.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tools/PosClient.h"

extern char** environ;

namespace {

#ifdef KTXQUILLON_PROGRAM

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty text, so a caller can poll for output before the
// program has created it.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A loop-back port that was free a moment ago.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here, which makes bind choose an unused one; getsockname then reads the
    // choice back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The program started in the working folder with the POS port in its environment; its output goes to out.txt
// and err.txt there.
pid_t Start(int port) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The names are relative, so they are opened in the working folder the child inherits from the
    // test. O_TRUNC drops the output of an earlier start there.
    posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string variable = std::string(kPosPortVariable) + "=" + std::to_string(port);
    // The vector holds pointers only: `variable` must live until posix_spawn has returned, and the
    // closing null marks the end of the list.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(KTXQUILLON_PROGRAM), nullptr};
    pid_t pid = -1;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns the pid.
    EXPECT_EQ(0, posix_spawn(&pid, KTXQUILLON_PROGRAM, &actions, nullptr, argv, env.data()));
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the program ends. A program killed by a signal gives -1, which no real exit status
// (0 to 255) can equal, so a crash is never taken for an orderly end.
int ExitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServerProgramTest, RefusesToServeWithoutMerchantParameters) {
    testsupport::TempDir dir(true);
    // The wait inside ExitStatus comes before err.txt is read, so the text compared below is
    // complete.
    EXPECT_EQ(1, ExitStatus(Start(FreePort())));
    EXPECT_EQ(
        "Configuration not Set! - Use Setup | Merchant Parameters\n"
        "Without a window, set the merchant parameters with: ktxquillon --import-parameters FILE\n",
        FileText("err.txt"));
}

// Call it after the TempDir is made and before Start: the started program is a separate process
// and knows only what the store has saved.
void StoreMerchantParameters() {
    CParamStore store;
    CParamSettings settings;
    ASSERT_TRUE(
        settings.Parse("3;17;123456789012345;12345678;7;1;Y;N;N;;N;Y;N;1;2;9;19995551234;30;Corner Shop;"));
    ASSERT_TRUE(store.SetParamSettings(settings));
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

TEST(ServerProgramTest, RefusesABatchDatabaseOfAnOlderLayout) {
    testsupport::TempDir dir(true);
    StoreMerchantParameters();
    {
        // An older layout whose stamp the schema script cannot renew.
        ::mkdir(kxCDatabase::kDatabaseFolder, 0755);
        kxCDatabase old;
        old.Open(BatchDatabasePath().c_str());
        old.ExecuteSQL(
            "CREATE TABLE VERSION (Id INTEGER PRIMARY KEY NOT NULL, Name VARCHAR (50), Release VARCHAR (20))",
            true);
        // This row must go in before the trigger exists, or the trigger would drop it as well and
        // leave no old stamp to refuse.
        old.ExecuteSQL("INSERT INTO VERSION (Id, Name, Release) VALUES (1, 'DB_STAMP', '1.99')", true);
        // RAISE(IGNORE) skips the row being inserted without reporting an error, so a later insert
        // of a DB_STAMP row changes nothing while rows of other names still go in.
        old.ExecuteSQL(
            "CREATE TRIGGER keep_stamp BEFORE INSERT ON VERSION WHEN NEW.Name = 'DB_STAMP' "
            "BEGIN SELECT RAISE(IGNORE); END",
            true);
        // Closed before the program starts, so that the two processes do not hold the same
        // database file at once.
        old.Close();
    }
    EXPECT_EQ(1, ExitStatus(Start(FreePort())));
    EXPECT_EQ(
        "This Version of the 'dbCorvane' Database is NOT compatible\r\nwith this version of Corvane! - "
        "FATAL Error\n",
        FileText("err.txt"));
    // Nothing on standard output means that the program never announced its POS port.
    EXPECT_EQ("", FileText("out.txt"));
    // The refusal still goes through the DataWriter's stop, which the log shows.
    EXPECT_TRUE(testsupport::Logged("Stopping DataWriter ... "));
}

TEST(ServerProgramTest, RefusesToServeWithoutItsBatchDatabase) {
    testsupport::TempDir dir(true);
    StoreMerchantParameters();
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // the program starts. A folder cannot be made under a name a file already has.
    std::ofstream(kxCDatabase::kDatabaseFolder) << "a file where the database folder belongs";
    EXPECT_EQ(1, ExitStatus(Start(FreePort())));
    EXPECT_EQ(
        "ODBC Failed Reason: Failed to create/open/verify the database: (filename: \"\"), (error: \"Failed "
        "to create database directory: KELTRIX_DB\")\r\nFATAL ERROR!\n",
        FileText("err.txt"));
    EXPECT_EQ("", FileText("out.txt"));
}

TEST(ServerProgramTest, ServesPosClientsUntilSigterm) {
    testsupport::TempDir dir(true);
    StoreMerchantParameters();
    const int port = FreePort();
    const pid_t pid = Start(port);
    // Waits at most about ten seconds (1000 rounds of 10 ms) for the line that announces the port;
    // connecting earlier could find nobody listening. A program that ends early only lets the loop
    // run out, and the check below then shows its err.txt.
    for (int i = 0; i < 1000 && FileText("out.txt").find("POS clients on port") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    // Looking for the number as well proves that the program took its port from the environment
    // variable Start passed.
    ASSERT_NE(std::string::npos, FileText("out.txt").find("POS clients on port " + std::to_string(port)))
        << FileText("err.txt");

    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(port)));
    ASSERT_TRUE(client.ReadGreeting(10000));
    bool verified = false;
    client.Login("M", "", &verified);
    EXPECT_TRUE(verified);
    // \x1c separates the name=value fields. A hex escape in C++ takes every hex digit that follows
    // it, so a field name beginning with A to F would need the literal split after the separator.
    ASSERT_TRUE(client.SendRequest(
        "TStream=Admin\x1cMerchantID=M1\x1cTranType=Administrative\x1cTranCode=ServerVersion", "t1"));
    auto frame = client.ReadFrame(10000);
    ASSERT_TRUE(frame);
    const std::string document = client.Document(*frame);
    // A missing element compares as "?", so the check fails and prints the document instead of
    // reading an empty optional.
    EXPECT_EQ("QN 5.20", tools::ElementText(document, "ProductVersion").value_or("?")) << document;

    // SIGTERM stops it in order; the connected client is told and disconnected.
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    EXPECT_EQ("002003", testsupport::ReplyOf(client.ReadFrame(10000)).code);
    // Status 0 shows that the program handled the signal: SIGTERM's default action would kill it,
    // and ExitStatus would give -1. Waiting here also lets the checks below read finished output
    // and log files.
    EXPECT_EQ(0, ExitStatus(pid)) << FileText("err.txt");
    EXPECT_NE(std::string::npos, FileText("out.txt").find("Stopped."));
    EXPECT_TRUE(testsupport::Logged("TCP/IP Server initialized successfully."));
    EXPECT_TRUE(testsupport::Logged("Shutting down Clients..."));
    EXPECT_TRUE(testsupport::Logged("Flushing ODBC Writes..."));
    EXPECT_TRUE(std::ifstream(BatchDatabasePath()).good());
}

#endif

}  // namespace
