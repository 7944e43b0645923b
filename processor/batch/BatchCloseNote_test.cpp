/*
 * Checks the close note against real files in a temporary folder: the round trip of write, read
 * and remove, contents that count as damaged, and a write that fails. Read gives two results, the
 * batch number and the damaged flag; the flag tells an unreadable note from a missing one.
 */
#include "processor/batch/BatchCloseNote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/DurableFile.h"
#include "tests/support/TempDir.h"

namespace {

TEST(BatchCloseNoteTest, WrittenReadBackAndRemoved) {
    testsupport::TempDir dir;
    CBatchCloseNote note(dir.path().string());
    // Starts true so that the check below proves Read sets it back.
    bool damaged = true;
    EXPECT_EQ(note.Read(damaged), std::nullopt);
    EXPECT_FALSE(damaged);

    std::string error;
    ASSERT_TRUE(note.Write("261207001", error)) << error;
    std::ifstream in(dir / "BatchCloseNote.dat");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "trailer confirmed for batch 261207001");
    EXPECT_EQ(note.Read(damaged), "261207001");

    EXPECT_TRUE(note.Remove());
    EXPECT_EQ(note.Read(damaged), std::nullopt);
    EXPECT_TRUE(note.Remove());  // nothing left to remove
}

TEST(BatchCloseNoteTest, DamagedNoteIsNotTakenForABatch) {
    testsupport::TempDir dir;
    CBatchCloseNote note(dir.path().string());
    // Four digits where nine are needed, a wrong prefix, and an empty file, which is not the same
    // as no file.
    for (const char* text : {"trailer confirmed for batch 2612", "something else\n", ""}) {
        SCOPED_TRACE(text);
        std::ofstream(dir / "BatchCloseNote.dat", std::ios::binary) << text;
        bool damaged = false;
        EXPECT_EQ(note.Read(damaged), std::nullopt);
        EXPECT_TRUE(damaged);
    }
    // Something other than a file in the note's place is damaged too, and a FIFO is not waited on.
    std::filesystem::remove(dir / "BatchCloseNote.dat");
    ASSERT_EQ(0, ::mkfifo((dir / "BatchCloseNote.dat").c_str(), 0600));
    bool damaged = false;
    EXPECT_EQ(note.Read(damaged), std::nullopt);
    EXPECT_TRUE(damaged);
}

TEST(BatchCloseNoteTest, FailedWriteSaysWhyAndLeavesNoNote) {
    testsupport::TempDir dir;
    CBatchCloseNote note(dir.path().string());
    platform::ScopedDurableFault full([](const std::string&) { return platform::DurableStep::kWrite; });
    std::string error;
    EXPECT_FALSE(note.Write("261207001", error));
    // The system's text for ENOSPC, which the simulated fault at the write step gives.
    EXPECT_EQ(error, "No space left on device");
    bool damaged = false;
    EXPECT_EQ(note.Read(damaged), std::nullopt);
}

}  // namespace
