// Test helpers for the database thread (processor/db/): a controller whose preparation can seed the fresh
// database, whose thread creation can fail and which can stop the process once an upload's trailer is
// confirmed, and a fixture with a program object of its own (queue, counters, texts, crypto service) in a
// temporary working folder. Only for tests; the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/program/Program.h"
#include "foundation/db/kxCRecordset.h"
#include "processor/batch/BatchSettlement.h"
#include "processor/db/DBProcessingThread.h"
#include "tests/support/BatchSchema.h"
#include "tests/support/TempDir.h"

namespace dbtest {

class TestDBThread : public CDBProcessingThread {
public:
    // The database thread with its batch settlement.
    template <typename... Args>
    explicit TestDBThread(Args&&... args) : CDBProcessingThread(std::forward<Args>(args)...) {
        auto batch = std::make_unique<CBatchSettlement>(*this);
        batch_ = batch.get();
        SetBatchSettlement(std::move(batch));
    }
    CBatchSettlement& Batch() { return *batch_; }

    // Statements run on the prepared database before the thread opens it.
    std::vector<std::string> seed;
    bool failThreadCreation = false;
    std::function<void()> afterTrailerConfirmed;  // runs where the close note is written

    // Prepares and opens the database here, for passes called on the test's thread (no thread is started).
    void OpenHere() {
        std::string path;
        kxDBFailure failure;
        ASSERT_TRUE(PrepareDatabase(path, failure)) << failure.text;
        Context().server.connectString->Set(path);
        Database().Open(path.c_str());
    }
    kxCDatabase& Db() { return Database(); }

protected:
    CBatchSettlement* batch_ = nullptr;

    bool PrepareDatabase(std::string& path, kxDBFailure& failure) override {
        if (!CDBProcessingThread::PrepareDatabase(path, failure)) return false;
        kxCDatabase database;
        database.Open(path.c_str());
        for (const std::string& sql : seed) database.ExecuteSQL(sql.c_str(), true);
        database.Close();
        return true;
    }
    std::unique_ptr<platform::Thread> CreateThread(std::function<void()> body) override {
        if (failThreadCreation)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return CDBProcessingThread::CreateThread(std::move(body));
    }
    void OnTrailerConfirmed() override {
        if (afterTrailerConfirmed) afterTrailerConfirmed();
    }
};

class DBThreadFixture : public ::testing::Test {
protected:
    DBThreadFixture() {
        testsupport::UseBatchSchema();
        std::filesystem::create_directory("KELTRIX_LOGS");
        cryptoStarted_ = crypto_.Start();
    }
    ~DBThreadFixture() override { crypto_.Stop(); }

    // The fixture's program context; the database thread uses no other objects.
    const CProcessorContext& Context() const { return program_.Context(); }
    // The database thread's hooks: settled voids and operator messages, collected for the test.
    CDBProcessingThread::ReversalSink Reversals() {
        return
            [this](const CTranRequest& r, const std::string& reason) { reversals_.emplace_back(r, reason); };
    }
    CDBProcessingThread::MessageSink Reports() {
        return [this](const std::string& text) { reports_.push_back(text); };
    }

    // One value of the database at the connect text, by SQL ("" for NULL or no row).
    std::string Query(const std::string& sql, const char* column = "v") {
        kxCDatabase database;
        database.Open(connect_.Get().c_str());
        kxCRecordset set(&database);
        std::string value;
        EXPECT_TRUE(set.Open(kxCRecordset::kDefaultOpenType, sql.c_str()));
        set.GetFieldValue(column, value);
        set.Close();
        database.Close();
        return value;
    }

    testsupport::TempDir dir_{true};
    CProgram program_;  // in the working folder above
    CCryptoService& crypto_ = program_.cryptoService;
    bool cryptoStarted_ = false;
    CRequestQueue& queue_ = program_.requestQueue;
    COpenItemsCounter& openItems_ = program_.openItemsCounter;
    CBatchSequencer& sequencer_ = program_.batchSequencer;
    CLockedText& batchNo_ = program_.currentBatchNo;
    CLockedText& connect_ = program_.connectString;
    platform::QueuePump pump_;
    std::vector<std::pair<CTranRequest, std::string>> reversals_;
    std::vector<std::string> reports_;
};

}  // namespace dbtest
