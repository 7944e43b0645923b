/*
 * Tests kxFile through real files: reading by line, reading blocks, writing, positioning and
 * closing. Files are prepared and checked with standard streams, so the class is not used to
 * confirm its own output. A kxFile gets its name first and opens on the first read or write;
 * whether the handle then stays open decides where the next call continues. The tests of lines and
 * positions rest on that.
 */
#include "foundation/kxFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/kxException.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, so checks for empty content are paired
    // with a check that the file exists.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines ReadLine gives for `content`, `calls` calls in a row.
std::vector<std::string> Lines(const std::string& content, int calls, const char* eol = "\r\n",
                               uint32_t maxChars = kxFile::kAll) {
    testsupport::TempDir dir;
    const std::string path = dir / "lines.txt";
    WriteBytes(path, content);
    kxFile file;
    file.SetFileName(kxString(path));
    std::vector<std::string> lines;
    for (int i = 0; i < calls; ++i) {
        kxString line;
        // The same object serves each call, so the position carries over from line to line. The
        // returned count must equal the length of the text, end of line included.
        const uint32_t n = file.ReadLine(line, kxString(eol), maxChars);
        EXPECT_EQ(n, line.Length());
        lines.push_back(line.Str());
    }
    return lines;
}

template <typename F>
std::string ThrownMessage(F action) {
    try {
        action();
    } catch (const kxException& e) {
        return e.Message().Str();
    }
    return "<no exception>";
}

using L = std::vector<std::string>;

TEST(FileTest, ReadLineCases) {
    struct Case {
        const char* name;
        std::string content;
        int calls;
        uint32_t maxChars;
        L expected;
    };
    // The zero byte case passes the length 7 explicitly, since a plain literal would stop at the
    // zero. In the CR CR LF case the line is expected to run on to the next CR LF. The limit of 2
    // splits "abcd" into "ab" and "cd" and then returns the end of line by itself.
    const Case cases[] = {
        {"two lines, then an empty one each, then over again", "a\r\nb\r\n", 5, kxFile::kAll,
         L{"a\r\n", "b\r\n", "", "", "a\r\n"}},
        {"last line without end", "a\r\nb", 3, kxFile::kAll, L{"a\r\n", "b", ""}},
        {"zero byte ends the data", std::string("ab\0cd\r\n", 7), 3, kxFile::kAll, L{"ab", "", "ab"}},
        {"CR CR LF holds no end of line", "x\r\r\ny\r\n", 2, kxFile::kAll, L{"x\r\r\ny\r\n", ""}},
        {"length limit", "abcd\r\n", 4, 2, L{"ab", "cd", "\r\n", ""}},
        {"empty file", "", 2, kxFile::kAll, L{"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(c.content, c.calls, "\r\n", c.maxChars), c.expected);
    }
}

TEST(FileTest, LinesAcrossThe4096ByteBoundary) {
    std::string content;
    L expected;
    for (int i = 0; i < 120; ++i) {  // 120 lines of 100 bytes: several refills, lines split across them
        std::string line =
            std::to_string(i) + ":" + std::string(97 - std::to_string(i).size(), 'a' + i % 26) + "\r\n";
        content += line;
        expected.push_back(line);
    }
    const std::string longLine = std::string(5000, 'L') + "\r\n";  // longer than the whole buffer
    content += longLine;
    expected.push_back(longLine);
    // An end-of-line sequence split by the boundary: CR is byte 8191, LF byte 8192.
    const size_t pad = 8191 - content.size() % 4096;
    // The content so far is 12000 + 5002 = 17002 bytes, 618 past a multiple of 4096, so pad is
    // 7573. CR then lands at offset 24575 and LF at 24576, which is 6 * 4096.
    const std::string split = std::string(pad, 's') + "\r\n";
    content += split;
    expected.push_back(split);
    ASSERT_EQ((content.size() - 1) % 4096, 0u);
    // One call more than there are lines must give an empty line at the end of the data.
    expected.push_back("");
    EXPECT_EQ(Lines(content, static_cast<int>(expected.size()), "\r\n"), expected);
}

TEST(FileTest, ReadLineNeedsAnEndOfLine) {
    testsupport::TempDir dir(true);
    WriteBytes("f.txt", "x");
    kxFile file;
    file.SetFileName(kxString("f.txt"));
    kxString line;
    // f.txt exists, so the exception can come only from the empty end of line and not from a
    // failed open.
    EXPECT_EQ(ThrownMessage([&] { file.ReadLine(line, kxString(""), kxFile::kAll); }),
              "The end of line (EOL) parameter cannot be empty.");
    kxFile missing;
    // Setting the name of a missing file succeeds; the failure appears when the first read tries
    // to open it.
    missing.SetFileName(kxString("missing.txt"));
    EXPECT_EQ(ThrownMessage([&] { missing.ReadLine(line, kxString("\n"), kxFile::kAll); }),
              "Failed to open file: (missing.txt).");
}

TEST(FileTest, WriteAppendsOverwritesOrCreates) {
    testsupport::TempDir dir(true);
    // The old content is much longer than "new", so an overwrite that did not shorten the file
    // would leave a visible tail.
    const std::string old(100, 'o');
    struct Case {
        const char* name;
        bool exists;
        bool overwrite;
        bool closeAfter;
        std::string expected;
    };
    const Case cases[] = {
        {"overwrite, closing: replaced in one step", true, true, true, "new"},
        {"overwrite, staying open: truncated in place", true, true, false, "new"},
        {"append", true, false, true, old + "new"},
        {"missing file is created", false, false, true, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the file of the case before; remove does not mind a missing
        // one.
        fs::remove("w.dat");
        if (c.exists) {
            WriteBytes("w.dat", old);
            ::chmod("w.dat", 0640);
        }
        kxFile file;
        file.SetFileName(kxString("w.dat"));
        file.SetOverwrite(c.overwrite);
        EXPECT_EQ(file.Write("new", 3, c.closeAfter), 3u);
        file.Close();
        EXPECT_EQ(ReadBytes("w.dat"), c.expected);
        if (c.exists) {
            // The mode 0640 must survive, also when the file is replaced, because a newly made
            // file would otherwise bring its own mode.
            EXPECT_EQ(fs::status("w.dat").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()),
                  1);  // no temporary left
    }
}

TEST(FileTest, OpenHandleKeepsItsPosition) {
    testsupport::TempDir dir(true);
    kxFile file;
    file.SetFileName(kxString("h.dat"));
    file.Write("abc", 3, false);
    file.Write("def", 3, false);  // at the open handle's position
    EXPECT_FALSE(file.IsAtBeginning());
    EXPECT_TRUE(file.IsAtEnd());
    file.Close();
    EXPECT_EQ(ReadBytes("h.dat"), "abcdef");
    EXPECT_TRUE(file.IsAtBeginning());  // no handle
    EXPECT_FALSE(file.IsAtEnd());

    // Close forgot the name, so it has to be set again before the object can be used.
    file.SetFileName(kxString("h.dat"));
    kxString out;
    EXPECT_EQ(file.Read(out, 4, false), 4u);
    EXPECT_EQ(out.Str(), "abcd");
    file.SeekEnd();
    EXPECT_EQ(file.Read(out, kxFile::kAll, false), 0u);
    // A read at the end must empty the output rather than leave "abcd" in it.
    EXPECT_EQ(out.Str(), "");
    file.SeekBegin();
    EXPECT_EQ(file.Read(out, kxFile::kAll, false), 6u);
    // The shared handle stands at the end after the previous read, so getting 6 bytes again shows
    // that its position is not used.
    EXPECT_EQ(file.Read(out, kxFile::kAll, true), 6u);  // a handle of its own, from the top
    EXPECT_EQ(out.Str(), "abcdef");
}

TEST(FileTest, ReadWholeFileAndFailures) {
    testsupport::TempDir dir(true);
    std::string big(40000, '\0');
    // 7 and 256 share no factor, so each run of 256 bytes holds every byte value. That includes
    // zero, which ends the data for ReadLine but must not end Read.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    WriteBytes("big.bin", big);
    kxFile file;
    file.SetFileName(kxString("big.bin"));
    kxString out;
    EXPECT_EQ(file.Read(out, kxFile::kAll, true), 40000u);
    EXPECT_EQ(out.Str(), big);

    kxFile missing;
    missing.SetFileName(kxString("missing.bin"));
    EXPECT_EQ(ThrownMessage([&] { missing.Read(out, kxFile::kAll, true); }),
              "Failed to open file: (missing.bin).");
    kxFile folder;
    fs::create_directory("folder");
    folder.SetFileName(kxString("folder"));
    EXPECT_EQ(ThrownMessage([&] { folder.Write("x", 1, true); }), "Failed to create/open file: (folder).");
}

TEST(FileTest, CloseDeletesOnRequestAndForgetsTheName) {
    testsupport::TempDir dir(true);
    kxFile file;
    file.SetFileName(kxString("gone.dat"));
    file.SetDeleteOnClose(true);
    file.Write("x", 1, false);
    file.Close();
    EXPECT_FALSE(fs::exists("gone.dat"));
    EXPECT_STREQ(file.GetFileName().Text(), "");

    // The same object is reused without clearing the delete flag, so kept.dat survives only if
    // Close has reset that flag along with the name.
    file.SetFileName(kxString("kept.dat"));
    file.Write("abc", 3, false);
    // Three bytes were written through the open handle, and the empty file afterwards shows that
    // Truncate removed them.
    file.Truncate();
    file.Close();
    EXPECT_TRUE(fs::exists("kept.dat"));
    EXPECT_EQ(ReadBytes("kept.dat"), "");
}

}  // namespace
