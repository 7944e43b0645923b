// Test helpers for the batch commands (processor/batch/): a database thread on a fresh batch database in a
// temporary working folder (passes run on the test's thread), BATCH rows seeded with their card data
// encrypted, a simulated processor with its batch side, and the fixture's program object pointed at it. Only
// for tests; the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "processor/link/HostSelector.h"
#include "processor/link/SspiProvider.h"
#include "processor/tcmp/SynchroStan.h"
#include "server/log/CriticalStop.h"
#include "server/log/LogWriter.h"
#include "server/params/ParamStore.h"
#include "tests/support/DBThreadFixture.h"
#include "tests/support/ScopedTimeZone.h"
#include "tools/SimBatchResponder.h"
#include "tools/SimProcessor.h"

namespace batchtest {

// One BATCH row as a test seeds it; the account and expiry are stored encrypted under the salt.
struct Row {
    std::string tranCode = "Sale";
    std::string cardType = "VISA";
    std::string status = "A";
    int isOpen = 1;
    int isHeld = 0;
    std::string purchase = "10.00";
    std::string gratuity = "0.00";
    std::string cashBack = "0.00";
    std::string auth = "10.00";
    std::string account = "4111111111111111";
    std::string expiry = "1227";
    std::string batchNo = "261207005";
    std::string settleData = "010120001123456A1B2C3AYMPQRS01          ";
    std::string authCode = "AB1234";
    std::string operatorId = "OP1";
    std::string eAccount;  // stored as given instead of the encrypted account when not empty

    // A copy with one field changed: Row().With(&Row::status, "V").
    template <class T, class V>
    Row With(T Row::*field, V value) const {
        Row changed = *this;
        changed.*field = value;
        return changed;
    }
};

// A port on loop-back where nothing listens: connects are refused at once.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string Port() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class BatchFixture : public dbtest::DBThreadFixture {
protected:
    BatchFixture() {
        SetTransport("0");
        batchNo_.Set("261207005");
        tools::SimProcessorOptions options;
        options.folder = dir_.path().string();
        options.responder = processor_.Responder();
        sim_ = std::make_unique<tools::SimProcessor>(options);
        EXPECT_TRUE(sim_->IsRunning()) << sim_->Error();
        ::setenv("SSL_CERT_FILE", sim_->CaFile().c_str(), 1);
        EXPECT_TRUE(provider_.Load());
        hosts_.SetEndpoints({"localhost", std::to_string(sim_->Port())},
                            {"localhost", std::to_string(sim_->Port())});
        dialBackupRunning_ = true;
        thread_ = std::make_unique<dbtest::TestDBThread>(Context(), pump_, Reversals(), Reports());
        thread_->OpenHere();
    }
    ~BatchFixture() override {
        thread_.reset();
        sim_.reset();
        ::unsetenv("SSL_CERT_FILE");
    }

    // Merchant 123456789012345, terminal 87654321, check digit 7, category 0, certificate checked, transport
    // method `transport`, connect time-out 3 s.
    void SetTransport(const std::string& transport) {
        CParamSettings settings;
        ASSERT_TRUE(settings.Parse("3;17;123456789012345;87654321;7;0;N;N;N;;N;Y;N;" + transport +
                                   ";1;;18005550100;3; ;"));
        ASSERT_TRUE(params_.SetParamSettings(settings));
    }

    // Inserts the row; returns its Id.
    int AddRow(const Row& row) {
        const std::string salt = std::to_string(1765000000 + ++rows_);
        std::string eAccount = row.eAccount, eExpiry;
        if (eAccount.empty()) {
            EXPECT_TRUE(crypto_.EncryptStrong_db3DES(salt, row.account, eAccount));
        }
        if (!row.expiry.empty()) {
            EXPECT_TRUE(crypto_.EncryptStrong_db3DES(salt, row.expiry, eExpiry));
        }
        std::ostringstream sql;
        sql << "INSERT INTO BATCH (IsOpen, IsHeld, BatchNo, Sequence, Status, TranCode, CardType, Account, "
               "PurchaseAmount, GratuityAmount, CashBackAmount, AuthAmount, AuthCode, OperatorId, "
               "SettleData, "
               "PS2000Data, FreeText, eAccount, eExpiration) VALUES ("
            << row.isOpen << ", " << row.isHeld << ", '" << row.batchNo << "', '0000" << rows_ << "', '"
            << row.status << "', '" << row.tranCode << "', '" << row.cardType << "', 'XXXXXXXXXXXX1111', "
            << row.purchase << ", " << row.gratuity << ", " << row.cashBack << ", " << row.auth << ", '"
            << row.authCode << "', '" << row.operatorId << "', '" << row.settleData << "', 'PS2K', '" << salt
            << "', '" << eAccount << "', " << (eExpiry.empty() ? std::string("NULL") : "'" + eExpiry + "'")
            << ")";
        thread_->Db().ExecuteSQL(sql.str().c_str(), true);
        return std::atoi(Query("SELECT max(Id) AS v FROM BATCH").c_str());
    }
    // One column of a row.
    std::string Column(int id, const std::string& column) {
        return Query("SELECT " + column + " AS v FROM BATCH WHERE Id = " + std::to_string(id));
    }
    int CountRows(const std::string& where) {
        return std::atoi(Query("SELECT Count(*) AS v FROM BATCH WHERE " + where).c_str());
    }

    // Queues a batch command as the batch guard leaves it (state 11, held exclusively unless told otherwise).
    uint32_t QueueCommand(int32_t kind, bool exclusive = true) {
        CTranRequest command;
        command.m_Kind = kind;
        command.m_KindName = CTranRequest::GetKindName(kind);
        command.m_RequestClass = kClassExclusive;
        command.m_State = kStateBatchTaken;
        command.m_ClientAddress = "127.0.0.1:0042";
        EXPECT_EQ(exclusive ? queue_.EnqueueExclusive(command) : queue_.Enqueue(command),
                  CRequestQueue::kEnqueued);
        return static_cast<uint32_t>(command.m_RequestNumber);
    }
    // One pass of the batch commands over a snapshot; the command as the queue then holds it.
    CTranRequest RunCommand(uint32_t number) {
        CTranRequestList snapshot;
        queue_.CopyAll(snapshot);
        thread_->ProcessBatchCommands(snapshot);
        CTranRequest out;
        EXPECT_TRUE(queue_.Find(number, out));
        return out;
    }
    std::string SecondaryStan() {
        std::ifstream in(dir_ / kSecondaryStanFile, std::ios::binary);
        std::string text;
        std::getline(in, text, '\r');
        return text;
    }

    testsupport::ScopedTimeZone zone_{testsupport::kEasternTime};
    platform::ManualClock clock_{platform::FromLocalTime(2026, 12, 7, 14, 3, 27)};
    platform::ScopedClock useClock_{clock_};
    CParamStore& params_ = program_.paramStore;
    CSynchroStan& stan_ = program_.synchroStan;
    CHostSelector& hosts_ = program_.hostSelector;
    CSspiProvider& provider_ = program_.sspiProvider;
    platform::Event& stop_ = program_.shutdownEvent;
    platform::Event& dialLine_ = program_.dialLineEvent;
    std::atomic<bool>& dialBackupRunning_ = program_.dialBackupRunning;
    CCriticalStop& criticalStop_ = program_.criticalStop;
    tools::SimBatchResponder processor_;
    std::unique_ptr<tools::SimProcessor> sim_;
    std::unique_ptr<dbtest::TestDBThread> thread_;
    int rows_ = 0;
};

}  // namespace batchtest
