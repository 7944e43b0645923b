// The real program with its working folder on a small file system that fills up under sales (the last byte
// taken while a sale's approval is on its way to the batch): every sale is answered (the one in flight with
// 001500 within the store's retry time, the later ones refused with 001501 before anything reaches the
// processor), every approval the processor gave is stored or reversed while the disk is still full, and once
// there is room again and the program has stopped, each is stored or reversed, never both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/Scenarios.h"

namespace acceptance {
namespace {

using Lines = std::vector<std::string>;

constexpr char kMemo[] = "|Memo=Twenty char memo txt";  // 20 characters
constexpr int kMostSales = 3000;                        // far more than 2 MB hold
constexpr int kSalesAfterTheFirstRefusal = 3;
constexpr unsigned long long kNearlyFull = 256 * 1024;  // bytes left when the last sale goes

unsigned long long FreeBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return 0;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
}

// Takes every byte still free with a file at `path`.
void FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    const std::vector<char> chunk(64 * 1024, 'x');
    for (const size_t size : {chunk.size(), size_t{4096}, size_t{512}, size_t{1}})
        while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
}

// A tmpfs of `size` mounted over a folder for the object's life (root only), unmounted lazily at its end, so
// that a server the test failed to stop cannot keep it.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, const std::string& size) : folder_(folder) {
        mounted_ =
            ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    // Room again: the same file system made larger, its files kept.
    bool Grow(const std::string& size) {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

class FullDiskTest : public AcceptanceTest {
protected:
    size_t Authorisations() const {
        size_t count = 0;
        for (const tools::SimMessage& message : sim_->Messages())
            if (tools::Recognise(message.text).kind == tools::SimKind::kAuthorisation) ++count;
        return count;
    }
    // The processor's approvals that are neither stored nor taken back (`orBoth`: or both), with what they
    // got.
    Lines Unsettled(bool orBoth) const {
        Lines unsettled;
        for (const tools::SimApproval& approval : approvals_.Approvals()) {
            const std::string stored =
                BatchValue(Folder(), "SELECT Count(*) FROM BATCH WHERE Reference = '" + approval.item +
                                         "' AND BatchNo = '" + approval.batchNo + "' AND Status = 'A'");
            const bool takenBack = approval.TakenBack();
            if ((stored == "0" && !takenBack) || (orBoth && (stored != "0") == takenBack))
                unsettled.push_back(approval.item + ": stored " + stored + ", taken back " +
                                    (takenBack ? "yes" : "no") + ", completion [" + approval.completion +
                                    "]");
        }
        return unsettled;
    }
};

TEST_F(FullDiskTest, SalesUntilTheDiskIsFullAreAllAnsweredAndNoApprovalIsLostOrDoubled) {
    SmallFileSystem disk(Folder(), "2m");
    if (!disk.Mounted())
        GTEST_SKIP() << "a 2 MB tmpfs cannot be mounted over the working folder (root only): "
                     << disk.Error();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    auto pos = Session();

    // Sales one after another, each answered, until little room is left.
    int sale = 1;
    for (; sale <= kMostSales && FreeBytes(Folder()) > kNearlyFull; ++sale) {
        const Answer answer = pos->Send(Credit("Sale", std::to_string(sale), "10.00", kMemo));
        ASSERT_EQ("Approved", answer.status) << "sale " << sale << ": " << answer.document;
    }
    ASSERT_LE(sale, kMostSales) << "the disk never filled";

    // The next sale's approval is in the journal when the last byte goes: its completion is held meanwhile.
    approvals_.HoldCompletions(true);
    Answer inFlight;
    std::thread client([&] { inFlight = pos->Send(Credit("Sale", std::to_string(sale), "10.00", kMemo)); });
    const bool held = approvals_.WaitForHeldCompletions(1, std::chrono::seconds(60));
    const std::string ballast = Folder() + "/ballast";
    FillUp(ballast);
    approvals_.HoldCompletions(false);
    client.join();
    ASSERT_TRUE(held);
    // Answered (the harness waits 40 s, past the store's 10 s of retries and the server's own reply wait):
    // not stored, so refused, and taken back.
    EXPECT_EQ("001500", inFlight.code) << inFlight.document;

    // The disk still full: the next sales are refused at once, without reaching the processor.
    const size_t authorisations = Authorisations();
    for (int i = 1; i <= kSalesAfterTheFirstRefusal; ++i) {
        const Answer answer = pos->Send(Credit("Sale", std::to_string(sale + i), "10.00", kMemo));
        EXPECT_EQ("001501", answer.code) << answer.document;
    }
    EXPECT_EQ(authorisations, Authorisations());
    // ... and every approval the processor gave is stored or taken back already.
    EXPECT_TRUE(Eventually([&] { return Unsettled(false).empty(); }, 60))
        << testing::PrintToString(Unsettled(false));

    // Room again, and a stop: each approval stored or taken back, never both, and no journal row left open
    // for a start to reverse a second time.
    ::unlink(ballast.c_str());
    ASSERT_TRUE(disk.Grow("64m"));
    EXPECT_EQ(0, server_.Stop()) << server_.Output();
    EXPECT_EQ(Lines{}, Unsettled(true));
    EXPECT_EQ("0", BatchValue(Folder(), "SELECT Count(*) FROM STORE_AND_FORWARD WHERE Status = 1"));
    EXPECT_EQ(Lines{}, approvals_.DeclinedReversals());
}

}  // namespace
}  // namespace acceptance
