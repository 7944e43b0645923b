// Test helper: the server's own threads on loop-back — the POS port, the processor interface and, when asked,
// the database thread and the reversal worker — against a simulated processor started for the test, on a
// program object of the test's own (the program's own code, in a temporary working folder), stopped in the
// order of the server's stop. Only for tests; one at a time (the program object installs the local batch
// store).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/program/Program.h"
#include "platform/MessagePump.h"
#include "processor/batch/BatchSettlement.h"
#include "processor/db/DBProcessingThread.h"
#include "processor/worker/ReverseWorker.h"
#include "processor/worker/WorldPayInterface.h"
#include "server/net/ClientTcpServer.h"
#include "server/params/ParamSettings.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"
#include "tools/PosClient.h"
#include "tools/SimAnswers.h"
#include "tools/SimProcessor.h"

namespace testsupport {

inline constexpr int kLoopbackReadMs = 20000;

// A clear request text written with '|' for FS.
inline std::string WithFieldSeparators(std::string text) {
    for (char& c : text) {
        if (c == '|') c = '\x1c';
    }
    return text;
}

struct LoopbackOptions {
    tools::SimResponder responder = tools::AnsweringResponder();
    bool database = false;   // the database thread stores and settles (else the test plays it)
    bool reversals = false;  // the reversal worker takes the database thread's voids
    std::string batchNo;     // the current batch number when no database thread finds one
};

class LoopbackProgram {
public:
    explicit LoopbackProgram(LoopbackOptions options) {
        std::filesystem::create_directory(kLogFolder);
        UseBatchSchema();
        EXPECT_TRUE(program_.cryptoService.Start());
        CParamSettings settings;
        EXPECT_TRUE(
            settings.Parse("3;17;123456789012345;12345678;7;0;N;N;N;;N;N;N;0;1;;18005550100;3;Corner Shop;"));
        EXPECT_TRUE(program_.paramStore.SetParamSettings(settings));
        if (!options.batchNo.empty()) program_.currentBatchNo.Set(options.batchNo);
        tools::SimProcessorOptions simOptions;
        simOptions.folder = dir_.path().string();
        simOptions.responder = std::move(options.responder);
        sim_ = std::make_unique<tools::SimProcessor>(simOptions);
        EXPECT_TRUE(sim_->IsRunning()) << sim_->Error();
        const CHostEndpoint endpoint("localhost", std::to_string(sim_->Port()));
        program_.hostSelector.SetEndpoints(endpoint, endpoint);
        EXPECT_TRUE(program_.sspiProvider.Load());
        if (options.reversals) {
            reverse_ = std::make_unique<CReverseWorker>(pump_, program_.Context());
            EXPECT_TRUE(reverse_->Start());
        }
        if (options.database) {
            CDBProcessingThread::ReversalSink addReversal;
            if (reverse_) {
                addReversal = [this](const CTranRequest& record, const std::string& reason) {
                    reverse_->AddReversal(record, reason);
                };
            }
            database_ = std::make_unique<CDBProcessingThread>(program_.Context(), pump_, addReversal);
            database_->SetBatchSettlement(std::make_unique<CBatchSettlement>(*database_));
            EXPECT_TRUE(database_->Start()) << database_->GetErrorText();
        }
        EXPECT_TRUE(interface_.Start()) << interface_.GetStatusText();
        EXPECT_EQ(0, server_->Start(0));
    }

    ~LoopbackProgram() {
        // In the order of the server's stop: no new clients, the reversal worker, the processor interface,
        // the clients, the database thread, then the listing of the reversals not carried out; then what the
        // start-up loaded and started.
        server_->StopAccept();
        if (reverse_) reverse_->Stop();
        interface_.Stop();
        server_->SetGoingOffline(true);
        server_.reset();
        if (database_) database_->Stop();
        ListReversalsNotCarriedOut(program_.Server());
        program_.sspiProvider.Unload();
        program_.cryptoService.Stop();
        program_.log.Flush();
    }

    LoopbackProgram(const LoopbackProgram&) = delete;
    LoopbackProgram& operator=(const LoopbackProgram&) = delete;

    tools::SimProcessor& Sim() { return *sim_; }
    // The program object the threads run on.
    CProgram& Objects() { return program_; }

    // Connects `client` to the POS port and logs it in; use under ASSERT_NO_FATAL_FAILURE.
    void Login(tools::PosClient& client) {
        ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(server_->GetPort())));
        ASSERT_TRUE(client.ReadGreeting(kLoopbackReadMs));
        bool verified = false;
        client.Login("M", "", &verified);
        ASSERT_TRUE(verified);
    }

private:
    TempDir dir_{true};  // the working folder, before the program object's files
    CProgram program_;
    std::unique_ptr<tools::SimProcessor> sim_;
    platform::QueuePump pump_;
    std::unique_ptr<CReverseWorker> reverse_;
    std::unique_ptr<CDBProcessingThread> database_;
    CWorldPayInterface interface_{pump_, program_.Context()};
    std::unique_ptr<CClientTcpServer> server_ = std::make_unique<CClientTcpServer>(program_.Server());
};

}  // namespace testsupport
