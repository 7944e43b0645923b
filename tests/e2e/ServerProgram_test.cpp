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
#include <vector>

#include "foundation/db/kxCDatabase.h"
#include "foundation/db/kxCRecordset.h"
#include "platform/VersionResource.h"
#include "processor/link/Gateway.h"
#include "server/params/ParamStore.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"
#include "tools/SimProcessor.h"

extern char** environ;

namespace {

#ifdef KTXQUILLON_PROGRAM

using namespace std::chrono_literals;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A loop-back port that was free a moment ago.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The program started in the working folder with the POS port and `extra` variables in its environment; its
// output goes to out.txt and err.txt there.
pid_t Start(int port, const std::vector<std::string>& extra = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string variable = std::string(kPosPortVariable) + "=" + std::to_string(port);
    std::vector<char*> env;
    auto replaced = [&](const char* entry) {  // an inherited variable that `extra` sets anew
        for (const std::string& e : extra)
            if (std::string(entry).starts_with(e.substr(0, e.find('=') + 1))) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    for (const std::string& e : extra) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(KTXQUILLON_PROGRAM), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(0, posix_spawn(&pid, KTXQUILLON_PROGRAM, &actions, nullptr, argv, env.data()));
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServerProgramTest, RefusesToServeWithoutMerchantParameters) {
    testsupport::TempDir dir(true);
    EXPECT_EQ(1, ExitStatus(Start(FreePort())));
    EXPECT_EQ(
        "Configuration not Set! - Use Setup | Merchant Parameters\n"
        "Without a window, set the merchant parameters with: ktxquillon --import-parameters FILE\n",
        FileText("err.txt"));
}

// Merchant parameters that are set (IP only, certificate checked, the start-up test connection made).
void StoreParameters() {
    CParamStore store{testsupport::TestLog()};
    CParamSettings settings;
    ASSERT_TRUE(
        settings.Parse("3;17;123456789012345;12345678;7;1;Y;N;N;;N;Y;N;0;2;9;19995551234;30;Corner Shop;"));
    ASSERT_TRUE(store.SetParamSettings(settings));
}

// The environment that points the program at a simulated processor and trusts its certificate.
std::vector<std::string> ProcessorAt(const tools::SimProcessor& sim) {
    return {std::string(kGatewayHostVariable) + "=localhost",
            std::string(kGatewayPortVariable) + "=" + std::to_string(sim.Port()),
            "SSL_CERT_FILE=" + sim.CaFile()};
}

tools::SimProcessorOptions SimIn(const testsupport::TempDir& dir,
                                 tools::SimFault fault = tools::SimFault::kNone) {
    tools::SimProcessorOptions options;
    options.folder = dir.path().string();
    options.fault = fault;
    return options;
}

// Without a window the Retry question is answered No: the start stops, no POS server, and the operator is
// told why and what to check.
TEST(ServerProgramTest, UnreachableProcessorStopsTheStart) {
    testsupport::TempDir dir(true);
    StoreParameters();
    tools::SimProcessor sim(SimIn(dir, tools::SimFault::kRefuseConnections));
    EXPECT_EQ(1, ExitStatus(Start(FreePort(), ProcessorAt(sim))));
    const std::string err = FileText("err.txt");
    EXPECT_NE(std::string::npos,
              err.find("Failed to Connect to WorldPay!Socket Error Trying to Connect Error 3006\n"))
        << err;
    EXPECT_NE(std::string::npos, err.find("KTX_PROCESSOR_HOST")) << err;
    EXPECT_NE(std::string::npos, err.find("parameter 9")) << err;
    EXPECT_TRUE(testsupport::Logged(
        "Failed to Connect to WorldPay!Socket Error Trying to Connect Error 3006\n   Retry? [answered No]"));
    EXPECT_TRUE(testsupport::Logged("Interfaces Stopped."));
    EXPECT_FALSE(testsupport::Logged("TCP/IP Server initialized successfully."));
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
    StoreParameters();
    {
        // An older layout whose stamp the schema script cannot renew.
        ::mkdir(kxCDatabase::kDatabaseFolder, 0755);
        kxCDatabase old;
        old.Open(BatchDatabasePath().c_str());
        old.ExecuteSQL(
            "CREATE TABLE VERSION (Id INTEGER PRIMARY KEY NOT NULL, Name VARCHAR (50), Release VARCHAR (20))",
            true);
        old.ExecuteSQL("INSERT INTO VERSION (Id, Name, Release) VALUES (1, 'DB_STAMP', '1.99')", true);
        old.ExecuteSQL(
            "CREATE TRIGGER keep_stamp BEFORE INSERT ON VERSION WHEN NEW.Name = 'DB_STAMP' "
            "BEGIN SELECT RAISE(IGNORE); END",
            true);
        old.Close();
    }
    EXPECT_EQ(1, ExitStatus(Start(FreePort())));
    EXPECT_EQ(
        "This Version of the 'dbCorvane' Database is NOT compatible\r\nwith this version of Corvane! - "
        "FATAL Error\n",
        FileText("err.txt"));
    EXPECT_EQ("", FileText("out.txt"));
    EXPECT_TRUE(testsupport::Logged("Stopping DataWriter ... "));
}

TEST(ServerProgramTest, RefusesToServeWithoutItsBatchDatabase) {
    testsupport::TempDir dir(true);
    StoreParameters();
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
    StoreParameters();
    tools::SimProcessor sim(SimIn(dir));
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    const int port = FreePort();
    const pid_t pid = Start(port, ProcessorAt(sim));
    for (int i = 0; i < 1000 && FileText("out.txt").find("POS clients on port") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(std::string::npos, FileText("out.txt").find("POS clients on port " + std::to_string(port)))
        << FileText("err.txt");

    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(port)));
    ASSERT_TRUE(client.ReadGreeting(10000));
    bool verified = false;
    client.Login("M", "", &verified);
    EXPECT_TRUE(verified);
    ASSERT_TRUE(client.SendRequest(
        "TStream=Admin\x1cMerchantID=M1\x1cTranType=Administrative\x1cTranCode=ServerVersion", "t1"));
    auto frame = client.ReadFrame(10000);
    ASSERT_TRUE(frame);
    const std::string document = client.Document(*frame);
    EXPECT_EQ("QN 5.20", tools::ElementText(document, "ProductVersion").value_or("?")) << document;

    // SIGTERM stops it in order; the connected client is told and disconnected.
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    EXPECT_EQ("002003", testsupport::ReplyOf(client.ReadFrame(10000)).code);
    EXPECT_EQ(0, ExitStatus(pid)) << FileText("err.txt");
    EXPECT_NE(std::string::npos, FileText("out.txt").find("Stopped."));
    EXPECT_TRUE(testsupport::Logged("TCP/IP Server initialized successfully."));
    EXPECT_TRUE(testsupport::Logged("Shutting down Clients..."));
    EXPECT_TRUE(testsupport::Logged("Interfaces Stopped."));
    EXPECT_TRUE(testsupport::Logged("Flushing ODBC Writes..."));
    EXPECT_TRUE(std::ifstream(BatchDatabasePath()).good());
    EXPECT_EQ(1, sim.AcceptedConnections()) << "the start-up test connection";
}

// Waits until the program says it serves POS clients on `port`.
bool ServesOn(int port) {
    for (int i = 0; i < 1000 && FileText("out.txt").find("POS clients on port") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    return FileText("out.txt").find("POS clients on port " + std::to_string(port)) != std::string::npos;
}

// The rows of the batch database that hold the invoice number, read while no server runs.
std::string StoredRows(const std::string& invoiceNo) {
    kxCDatabase database;
    database.Open(BatchDatabasePath().c_str());
    kxCRecordset set(&database);
    std::string count;
    const std::string sql = "SELECT Count(*) AS n FROM BATCH WHERE InvoiceNo = '" + invoiceNo + "'";
    if (set.Open(kxCRecordset::kDefaultOpenType, sql.c_str())) set.GetFieldValue("n", count);
    set.Close();
    database.Close();
    return count;
}

// A server killed right after its client heard the approval has stored the sale, once, and a restart keeps
// it.
TEST(ServerProgramTest, SaleApprovedBeforeAKillIsStoredOnce) {
    testsupport::TempDir dir(true);
    StoreParameters();
    tools::SimProcessorOptions options = SimIn(dir);
    options.responder = tools::AnsweringResponder();
    tools::SimProcessor sim(options);
    ASSERT_TRUE(sim.IsRunning()) << sim.Error();
    int port = FreePort();
    pid_t pid = Start(port, ProcessorAt(sim));
    ASSERT_TRUE(ServesOn(port)) << FileText("err.txt");

    tools::PosClient client(tools::PosClient::PublishedLoginKeys());
    ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(port)));
    ASSERT_TRUE(client.ReadGreeting(10000));
    bool verified = false;
    client.Login("M", "", &verified);
    ASSERT_TRUE(verified);
    std::string sale =
        "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=Sale|InvoiceNo=4242|RefNo=1001|"
        "AcctNo=4111111111111111|ExpDate=1225|Purchase=12.50";
    for (char& c : sale)
        if (c == '|') c = '\x1c';
    ASSERT_TRUE(client.SendRequest(sale, "lane 1"));
    ASSERT_TRUE(client.ReadFrame(20000));  // "Queued"
    auto frame = client.ReadFrame(20000);
    ASSERT_TRUE(frame);
    const std::string document = client.Document(*frame);
    ASSERT_EQ("Approved", testsupport::ReplyOf(document).status) << document;
    ASSERT_EQ(0, ::kill(pid, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ("1", StoredRows("4242"));

    // The restarted server counts it as open, and stops in order.
    port = FreePort();
    pid = Start(port, ProcessorAt(sim));
    ASSERT_TRUE(ServesOn(port)) << FileText("err.txt");
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    EXPECT_EQ(0, ExitStatus(pid)) << FileText("err.txt");
    EXPECT_EQ("1", StoredRows("4242"));
}

#endif

}  // namespace
