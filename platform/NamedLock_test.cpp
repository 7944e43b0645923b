#include "platform/NamedLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/RuntimeFolder.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
}

TEST(NamedLockTest, OneHolderAtATimeAndALeftFileMeansNothing) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    std::ofstream(dir / "Left.lock") << "left by a copy that crashed";
    const mode_t mask = ::umask(077);
    NamedLock first, second;
    EXPECT_EQ(NamedLock::Result::kTaken, first.Take(folder, "Left"));
    EXPECT_EQ(NamedLock::Result::kTaken, second.Take(folder, "Other"));
    EXPECT_EQ(NamedLock::Result::kHeld, second.Take(folder, "Left"));
    EXPECT_FALSE(second.IsHeld()) << "a refused Take drops what the object held";
    EXPECT_EQ(0666u, ModeOf(dir / "Other.lock")) << "every user opens the same lock";
    first.Release();
    EXPECT_EQ(NamedLock::Result::kTaken, second.Take(folder, "Left"));
    ::umask(mask);
}

TEST(NamedLockTest, ALockFileThatCannotBeMadeFails) {
    testsupport::TempDir dir;
    NamedLock lock;
    EXPECT_EQ(NamedLock::Result::kFailed, lock.Take(dir / "missing", "KtxQuillon"));
    EXPECT_NE(std::string::npos, lock.Error().find("KtxQuillon.lock")) << lock.Error();
    // A symbolic link planted where the lock file goes is not followed.
    ::symlink((dir / "elsewhere").c_str(), (dir / "Planted.lock").c_str());
    EXPECT_EQ(NamedLock::Result::kFailed, lock.Take(dir.path().string(), "Planted"));
}

TEST(RuntimeFolderTest, SharedFolderIsMadeForEveryUser) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(EnsureSharedFolder(dir / "run", error)) << error;
    EXPECT_EQ(01777u, ModeOf(dir / "run"));
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(EnsureSharedFolder(dir / "file", error));
    ::setenv(kRuntimeFolderVariable, "/some/where", 1);
    EXPECT_EQ("/some/where", RuntimeFolder());
    ::unsetenv(kRuntimeFolderVariable);
    EXPECT_EQ("/tmp/keltrix", RuntimeFolder());
}

}  // namespace
}  // namespace platform
