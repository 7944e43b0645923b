// The scenarios' common set-up: a simulated processor answering as the processor does (transactions by their
// cents, reversals only of approvals it gave, batch uploads as the processor) and the server program pointed
// at it, with the requests they send.
// Only for tests; the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/acceptance/Harness.h"
#include "tests/acceptance/ProgramProcess.h"
#include "tests/support/TempDir.h"
#include "tools/SimAnswers.h"
#include "tools/SimApprovals.h"
#include "tools/SimBatchResponder.h"
#include "tools/SimProcessor.h"

namespace acceptance {

inline constexpr char kCard[] = "4111111111111111";  // every scenario's card; never to be seen in clear
inline constexpr char kKeyed[] = "|AcctNo=4111111111111111|ExpDate=1225";

// A credit request of `tranCode` for `purchase`, with `more` fields ("|Name=value...").
inline std::string Credit(const std::string& tranCode, const std::string& invoice,
                          const std::string& purchase, const std::string& more = "") {
    return "TStream=Transaction|MerchantID=M1|TranType=Credit|TranCode=" + tranCode +
           "|InvoiceNo=" + invoice + "|RefNo=" + invoice + kKeyed + "|Purchase=" + purchase + more;
}
inline std::string Admin(const std::string& tranCode) {
    return "TStream=Admin|MerchantID=M1|TranType=Administrative|TranCode=" + tranCode;
}

class AcceptanceTest : public ::testing::Test {
protected:
    explicit AcceptanceTest(tools::SimFault fault = tools::SimFault::kNone) {
        tools::SimProcessorOptions options;
        options.folder = simFolder_.path().string();
        options.fault = fault;
        options.responder = batch_.Responder(approvals_.Responder());
        sim_ = std::make_unique<tools::SimProcessor>(options);
        setup_.processorPort = sim_->Port();
        setup_.caFile = sim_->CaFile();
    }
    // The simulator's threads that wait on a held completion are let go before it joins them.
    ~AcceptanceTest() override { approvals_.HoldCompletions(false); }

    // Starts the server with `parameters` changed from the sample list; use under ASSERT_NO_FATAL_FAILURE.
    void StartServer(const std::map<int, std::string>& parameters = {}) {
        setup_.parameters = parameters;
        ASSERT_TRUE(server_.Start(setup_)) << server_.Output();
    }
    std::unique_ptr<PosSession> Session() {
        auto session = std::make_unique<PosSession>(server_.PosPort());
        EXPECT_TRUE(session->Ready());
        return session;
    }
    std::string Folder() const { return server_.Folder(); }

    testsupport::TempDir simFolder_;
    tools::SimBatchResponder batch_;
    tools::SimApprovals approvals_;
    std::unique_ptr<tools::SimProcessor> sim_;
    ServerSetup setup_;
    ProgramProcess server_;
};

}  // namespace acceptance
