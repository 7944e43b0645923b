// Test bench of the processor threads: a working folder of its own, a program object of the test's own
// (queues, parameters, endpoints, counters, events, traffic window), the simulated processor answering by the
// amount's cents, and records built as the request parser builds them. Only for tests; the test's own
// thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program/Program.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessagePump.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/tcmp/BatchSequencer.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/LockedText.h"
#include "server/OpenItemsCounter.h"
#include "server/ServerContext.h"
#include "server/crypto/CryptoService.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamSettings.h"
#include "server/params/ParamStore.h"
#include "server/request/RequestQueue.h"
#include "tests/support/TempDir.h"
#include "tools/SimAnswers.h"
#include "tools/SimProcessor.h"

namespace processortest {

using namespace std::chrono_literals;

inline const std::string kFs = "\x1c";
inline constexpr char kBatchNo[] = "121226001";
inline constexpr char kAccount[] = "4111111111111111";
inline constexpr char kTrack2[] = "4111111111111111=2512101";

class ProcessorTestBench : public ::testing::Test {
protected:
    ProcessorTestBench() {
        std::filesystem::create_directory(kLogFolder);
        CParamSettings settings;
        settings.SetDefaults();
        EXPECT_TRUE(params_.SetParamSettings(settings));
        SetParam(kParmMerchantId, "123456789012345");
        SetParam(kParmTerminalId, "12345678");
        SetParam(kParmCheckDigit, "7");
        SetParam(kParmVerifySslCertificate, "N");
        batchNo_.Set(kBatchNo);
        // Nothing reaches the real gateway: both endpoints refuse until a test starts the simulated
        // processor.
        hosts_.SetEndpoints(CHostEndpoint("localhost", "1"), CHostEndpoint("localhost", "1"));
        traffic_ = platform::WindowHandle::Create(
            pump_, [this](const platform::Message& m) { posts_.emplace_back(m.id, m.wParam); });
    }
    ~ProcessorTestBench() override {
        sim_.reset();
        traffic_.Close();
        program_.log.Flush();
    }

    void SetParam(int32_t number, const std::string& value) {
        CParamSettings settings = params_.GetParamSettings();
        CParmFieldMap map;
        settings.GetParmMap(map);
        const CParmField* field = map.Lookup(number);
        map.SetAt(number, CParmField(field->GetType(), field->GetName(), value));
        settings.SetParmMap(map);
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }

    // The simulated processor as both endpoints, answering by the cents unless told otherwise.
    void StartSim(tools::SimFault fault = tools::SimFault::kNone) {
        tools::SimProcessorOptions options;
        options.folder = dir_.path().string();
        options.fault = fault;
        options.responder = tools::AnsweringResponder();
        sim_ = std::make_unique<tools::SimProcessor>(options);
        ASSERT_TRUE(sim_->IsRunning()) << sim_->Error();
        const CHostEndpoint endpoint("localhost", std::to_string(sim_->Port()));
        hosts_.SetEndpoints(endpoint, endpoint);
        ASSERT_TRUE(provider_.Load());
    }

    // The bench's program context.
    const CProcessorContext& Context() const { return program_.Context(); }

    // A keyed credit record as the parser leaves it, queued (state 1) under its client's address.
    static CTranRequest Record(int32_t kind, const std::string& cents,
                               const std::string& client = "127.0.0.1:0042") {
        CTranRequest r;
        r.m_State = kStateQueued;
        r.m_RequestClass = kClassEncrypted;
        r.m_Kind = kind;
        r.m_KindName = CTranRequest::GetKindName(kind);
        r.m_ClientAddress = client;
        r.m_AcctNo = kAccount;
        r.m_ExpDate = "1225";
        r.m_CardType = "VISA";
        r.m_Authorize = cents;
        r.m_Purchase = cents;
        r.m_InvoiceNo = "INV1";
        r.m_RefNo = "1001";
        r.m_LaneID = "01";
        if (kind == kKindDebitSale || kind == kKindDebitReturn) {
            r.m_Swiped = true;
            r.m_Track2 = kTrack2;
            r.m_CardType = "Debit";
            r.m_PINBlock = "1234567890ABCDEF";
            r.m_DervdKey = "9876543210E00001";
        }
        return r;
    }
    uint32_t Queue(CTranRequest record) {
        EXPECT_EQ(CRequestQueue::kEnqueued, queue_.Enqueue(record));
        return static_cast<uint32_t>(record.m_RequestNumber);
    }
    CTranRequest Queued(uint32_t number) const {
        CTranRequest record;
        record.m_State = static_cast<ERequestState>(-1);
        queue_.Find(number, record);
        return record;
    }

    // Polls `done` for up to ten seconds of real time; with a manual clock installed the clock moves `step`
    // before each look. Delivers the traffic posts as it goes.
    bool Await(const std::function<bool()>& done, std::chrono::milliseconds step = 50ms) {
        for (int i = 0; i < 5000; ++i) {
            pump_.DeliverPending();
            if (done()) return true;
            if (manual_) clock_.Advance(step);
            std::this_thread::sleep_for(2ms);
        }
        pump_.DeliverPending();
        return done();
    }
    // Waits until the record has left the processor's hands (any state but 1, 2, 13 to 15 and 18).
    CTranRequest Finished(uint32_t number, std::chrono::milliseconds step = 50ms) {
        Await(
            [&] {
                const ERequestState state = Queued(number).m_State;
                return state != kStateQueued && state != kStateDispatched && state != kStateToDial &&
                       state != kStateDialClaimed && state != kStateDialAnswered && state != kStateDialFailed;
            },
            step);
        return Queued(number);
    }
    void UseManualClock() { manual_.emplace(clock_); }
    std::vector<tools::SimMessage> Messages() const {
        return sim_ ? sim_->Messages() : std::vector<tools::SimMessage>{};
    }

    testsupport::TempDir dir_{true};
    platform::ManualClock clock_{std::chrono::system_clock::now(), 1000};
    std::optional<platform::ScopedClock> manual_;
    platform::QueuePump pump_;
    CProgram program_;  // in the working folder above
    CRequestQueue& queue_ = program_.requestQueue;
    CRequestQueue& reversals_ = program_.reversalQueue;
    CParamStore& params_ = program_.paramStore;
    CHostSelector& hosts_ = program_.hostSelector;
    CSspiProvider& provider_ = program_.sspiProvider;
    CSynchroStan& stan_ = program_.synchroStan;
    CBatchSequencer& sequencer_ = program_.batchSequencer;
    CLockedText& batchNo_ = program_.currentBatchNo;
    platform::Event& shutdown_ = program_.shutdownEvent;
    platform::Event& dialLine_ = program_.dialLineEvent;
    std::atomic<bool>& dialRunning_ = program_.dialBackupRunning;
    platform::WindowHandle& traffic_ = program_.trafficViewHwnd;
    std::vector<std::pair<uint32_t, intptr_t>> posts_;  // (message, wParam) as delivered
    std::unique_ptr<tools::SimProcessor> sim_;
};

}  // namespace processortest
