/*
 * Starts the real management pipe twice through the interfaces, then asks it for the caption as a
 * client would and counts the sockets in a temporary folder. One socket and a correct answer show
 * that the second start left the first server in place.
 */
#include "app/shell/ProgramInterfaces.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/manage/ManagementPipe.h"
#include "app/program/Program.h"
#include "foundation/kxPipeServer.h"
#include "platform/LocalPipe.h"
#include "processor/OperatorSeam.h"
#include "tests/support/TempDir.h"

namespace {

struct SilentSeam : COperatorSeam {
    void ReportMessage(const std::string&, bool) override {}
    void PostMainWindowClose() override {}
};

struct FixedModel : IManagementModel {
    std::string Caption() const override { return "KTX Quillon"; }
    std::vector<std::string> Rows() const override { return {}; }
};

// The management pipe (the program's CManagementPipe) is started by the first start of the interfaces and
// kept by every later one: a restart after the merchant parameters were set finds it answering and starts no
// second server.
TEST(ProgramInterfacesTest, ThePipeServerStartsOnceAndKeepsAnswering) {
    testsupport::TempDir dir(true);
    platform::SetLocalPipeFolder(dir / "run");
    CProgram program(true);
    platform::QueuePump pump;
    SilentSeam seam;
    FixedModel model;
    CManagementSources sources;
    sources.model = &model;
    // Declared outside the inner block so that it outlives the interfaces, which hold only a
    // pointer to it.
    CManagementPipe pipe(sources, [](const std::string&) {});
    {
        CProgramInterfaces interfaces(program, pump, seam);
        interfaces.SetManagementPipe(&pipe);
        // Starts at -1 so that the later check for 0 proves that StartPipeServer wrote it.
        int error = -1;
        ASSERT_TRUE(interfaces.StartPipeServer(error));
        EXPECT_TRUE(pipe.IsRunning());
        EXPECT_EQ(0, error);
        ASSERT_TRUE(interfaces.StartPipeServer(error)) << "the restart keeps the running server";

        kxString name;
        EncodeProcessIdName(static_cast<uint32_t>(::getpid()), name);
        name += "_KeltrixAppDirectory";
        platform::LocalPipeConnection client;
        // Tries for about five seconds at most: 500 attempts with 10 ms between them.
        for (int i = 0; i < 500 && !client.IsOpen(); ++i) {
            client = platform::LocalPipeConnection::Connect(name.Str());
            if (!client.IsOpen()) ::usleep(10000);
        }
        ASSERT_TRUE(client.IsOpen());
        // The literal is split after \x1e because the A of APP is a hex digit and would be read as
        // part of the escape. sizeof sends the closing null too.
        const char request[] =
            "COMMAND\x1e"
            "APP CAPTION";
        ASSERT_EQ(platform::PipeIo::kDone, client.Write(request, sizeof request));
        // Zeroed so that the reply can be compared as a C string.
        char reply[64] = {};
        size_t received = 0;
        ASSERT_EQ(platform::PipeIo::kDone, client.Read(reply, sizeof reply, received));
        EXPECT_STREQ("KTX Quillon", reply);
        size_t sockets = 0;
        for (auto& entry : std::filesystem::directory_iterator(dir / "run")) sockets += entry.is_socket();
        EXPECT_EQ(1u, sockets);
    }
    platform::SetLocalPipeFolder("");
}

}  // namespace
