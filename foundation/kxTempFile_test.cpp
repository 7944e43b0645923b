/*
 * Checks the temporary file's life on a real file system: its name, mode, content, replacement and
 * removal. The fixture points TMPDIR at a folder of its own before each test and puts the old
 * setting back afterwards, so counting the entries of that folder is enough to find files left
 * behind.
 */
#include "foundation/kxTempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/kxException.h"
#include "foundation/kxFileSystem.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The fixed text for the case without an exception makes a missing throw show up as a readable
// mismatch.
template <typename F>
std::string ThrownMessage(F action) {
    try {
        action();
    } catch (const kxException& e) {
        return e.Message().Str();
    }
    return "<no exception>";
}

// Points the temporary folder at a fresh folder of the test's own.
class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // An unset variable is remembered apart from an empty one, because TearDown removes it in
        // the first case and restores it in the second.
        hadTmpdir_ = old != nullptr;
        // The text is copied because the pointer from getenv may no longer be valid after setenv.
        if (old) oldTmpdir_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmpdir_) {
            ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    size_t FilesInTempFolder() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
    }

    testsupport::TempDir dir_;
    bool hadTmpdir_ = false;
    std::string oldTmpdir_;
};

TEST_F(TempFileTest, WriteReadAndDiscardWithExtension) {
    // The explicit length of 18 keeps the zero byte after "BM", where a plain C string would end.
    const std::string bytes("BM\0\x01\x02 bitmap bytes", 18);
    struct Case {
        const char* extension;
        const char* ending;
    };
    const Case cases[] = {{"bmp", ".tmp.bmp"}, {".bmp", ".tmp.bmp"}, {"TMP", ".tmp"}, {"", ".tmp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        kxTempFile temp;
        const kxString name =
            temp.WriteTemporary(bytes.data(), static_cast<uint32_t>(bytes.size()), kxString(c.extension));
        EXPECT_TRUE(name.EndsWith(kxString(c.ending))) << name.Str();
        EXPECT_EQ(fs::path(name.Str()).parent_path(), dir_.path());
        EXPECT_EQ(temp.GetName(false).Str(), fs::path(name.Str()).filename().string());
        struct stat info {};
        ASSERT_EQ(::stat(name.Text(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(temp.ReadAll(), bytes.size());
        EXPECT_EQ(std::string(temp.GetData().begin(), temp.GetData().end()), bytes);
        EXPECT_EQ(FilesInTempFolder(), 1u);  // the renamed file only, no orphan
        temp.Discard();
        EXPECT_FALSE(fs::exists(name.Str()));
        EXPECT_EQ(temp.GetSize(), 0u);
        EXPECT_STREQ(temp.GetName(true).Text(), "");
    }
}

TEST_F(TempFileTest, EachCreateReplacesThePreviousFileAndDestructionRemovesIt) {
    kxString second;
    {
        kxTempFile temp;
        const kxString first = temp.CreateTemporary(kxString("txt"));
        EXPECT_TRUE(fs::exists(first.Str()));
        EXPECT_EQ(fs::file_size(first.Str()), 0u);
        // The second call on the same object must delete the first file, and leaving the scope
        // must delete the second.
        second = temp.CreateTemporary(kxString(""));
        EXPECT_FALSE(fs::exists(first.Str()));
        EXPECT_TRUE(fs::exists(second.Str()));
    }
    EXPECT_FALSE(fs::exists(second.Str()));
    EXPECT_EQ(FilesInTempFolder(), 0u);
}

TEST_F(TempFileTest, ReadAllFailures) {
    kxTempFile temp;
    EXPECT_EQ(ThrownMessage([&] { temp.ReadAll(); }), "Filename variable \"m_FileName\" is empty.");
    const kxString name = temp.CreateTemporary(kxString(""));
    // Deleting the file from outside leaves the name set, so ReadAll gets past the empty-name
    // check and fails on the missing file.
    fs::remove(name.Str());
    EXPECT_EQ(ThrownMessage([&] { temp.ReadAll(); }), "Cannot find file: (" + name.Str() + ")");
}

}  // namespace
