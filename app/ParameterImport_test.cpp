/*
 * Drives the import of merchant parameter lists with good, refused and unreadable input, and
 * judges each run by its exit code, the text on both streams and the record left on disk. The
 * fixture stores an earlier record first, so a refused import can be told from one that overwrote
 * it. One set of valid lines feeds nearly all the cases, which alter a copy of it in one place.
 * Two tests work without the fixture: one reads the log files back, the other runs the built
 * program through a shell and is compiled only when KTXQUILLON_PROGRAM gives its path.
 */
#include "app/ParameterImport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ConfigStore.h"
#include "server/log/LogWriter.h"
#include "tests/support/FileAndPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

const std::string kValidLines =
    "# merchant parameters of the corner shop\r\n"
    "0=NUMPARMS|NS1|1|2|17\r\n"
    "1=MERCHANT ID|NS1|15|15|123456789012345\r\n"
    "2=TERMINAL ID|NS1|8|8|12345678\r\n"
    "3=CHECK DIGIT|NS1|1|1|7\r\n"
    "4=MERCHANT CATEGORY|NS1|1|2|1\r\n"
    "5=CONTACTLESS CAPABALE|YN1|0|0|Y\r\n"
    "6=CUSTOMER ACTIVATED|YN1|0|0|N\r\n"
    "7=USE CORVANE CLIENT/SERVER PASSWORD|YN1|0|0|Y\r\n"
    "8=CORVANE CLIENT/SERVER PASSWORD|AN2|0|12|pw\r\n"
    "\r\n"
    "9=DO NOT CONNECT TO HOST ON STARTUP|YN1|0|0|N\r\n"
    "10=VERIFY SSL CERTIFICATE|YN1|0|0|Y\r\n"
    "11=GO TO SYSTEM TRAY WHEN MINIMIZED|YN1|0|0|N\r\n"
    "12=TRANSPORT METHOD|NS1|1|2|1\r\n"
    "13=MODEM COM PORT|NS1|1|3|2\r\n"
    "14=DIAL PREFIX|AN2|0|24|9\r\n"
    "15=AUTHORIZATION PHONE NUMBER|NS1|1|11|19995551234\r\n"
    "16=IP CONNECT TIMEOUT|NS1|1|2|30\r\n"
    "17=PARTNER NAME|AN2|1|40|Corner Shop\r\n";
// The stored form of kValidLines: a leading 3, which the log dump shows as "Ver=3", then the
// values of parameters 0 to 17 in number order, each closed by a semicolon.
const std::string kImportedText =
    "3;17;123456789012345;12345678;7;1;Y;N;Y;pw;N;Y;N;1;2;9;19995551234;30;Corner Shop;";
// Differs from kImportedText in the merchant number, the partner name and more, so a comparison
// shows which record is stored. Parameters 8 and 14 are empty here.
const std::string kEarlierText = "3;17;999999999999999;99999999;1;0;N;N;N;;N;Y;N;0;1;;18005550100;3;Earlier;";

// Changes the first match only. A `from` that is not found fails the test, because the list would
// otherwise stay valid and the case would check nothing; the second test of `at` is needed since
// EXPECT_NE does not return and replace() throws on npos.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

using testsupport::FileText;

// Each helper opens its own CParamStore on the same configuration file, so the helpers share state
// through the disk and not through a store object.
class ParameterImportTest : public ::testing::Test {
protected:
    // Stores an earlier merchant record, as a running installation would have.
    void SetUp() override {
        CParamStore store(testsupport::TestLog(), config_);
        CParamSettings earlier;
        ASSERT_TRUE(earlier.Parse(kEarlierText));
        ASSERT_TRUE(store.SetParamSettings(earlier));
    }

    // The temporary stream is closed at the end of its statement, so the text is in the file
    // before the path is returned. Binary mode keeps CR, FS and control bytes as given. A second
    // call overwrites the first list.
    std::string WriteList(const std::string& text) {
        const std::string path = dir_ / "list.txt";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Loads through a new store, so the result is what a later start would read and not what the
    // importing store holds in memory.
    std::string StoredText() {
        CParamStore fresh(testsupport::TestLog(), config_);
        EXPECT_TRUE(fresh.Load());
        return fresh.GetParamSettings().Serialize();
    }

    // The streams are emptied first, so after a call they hold the messages of that import alone.
    // The store is passed unloaded, because ImportParameters loads it itself.
    int Import(const std::string& file) {
        CParamStore store(testsupport::TestLog(), config_);
        out_.str("");
        err_.str("");
        return ImportParameters(file, store, testsupport::TestLog(), out_, err_);
    }

    testsupport::TempDir dir_;
    // Must stay declared after dir_: members are initialized in declaration order and this path is
    // built from the folder.
    std::string config_ = dir_ / "ktx.cfg";
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(ParameterImportTest, ImportsALineListOrAnFsMessage) {
    std::string message;
    std::istringstream lines(kValidLines);
    for (std::string line; std::getline(lines, line);) {
        // getline has removed the LF, and each line still ends in CR, so the string is not empty
        // here even for the blank line; pop_back on an empty string would be undefined.
        line.pop_back();  // CR
        if (!line.empty() && line[0] != '#') message += line + "\x1C";
    }
    const struct {
        const char* label;
        std::string file;
    } cases[] = {
        {"one parameter a line, CR LF, a comment and a blank line", kValidLines},
        {"the FS-separated message with a final line feed", message + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Puts the earlier record back before each case; otherwise the second case could pass on
        // what the first one stored. The lambda cannot use ASSERT_TRUE, as it returns a value, but
        // SetUp has already checked that this text parses.
        ASSERT_TRUE(CParamStore(testsupport::TestLog(), config_).SetParamSettings([] {
            CParamSettings earlier;
            earlier.Parse(kEarlierText);
            return earlier;
        }()));
        const std::string file = WriteList(c.file);
        EXPECT_EQ(Import(file), 0) << err_.str();
        EXPECT_EQ(out_.str(), "Merchant parameters imported from " + file + ".\n");
        EXPECT_EQ(err_.str(), "");
        EXPECT_EQ(StoredText(), kImportedText);
    }
}

TEST_F(ParameterImportTest, RefusedListChangesNothingStored) {
    // Some cases stop at the line checks ("Parameter file FILE: ..."), the others at the validator
    // ("Merchant parameters not imported: ..."). "01=IP" shows the difference: the line checks
    // compare numbers as text, so "01" is not "1" and passes, and the validator then finds
    // parameter 1 twice. The search for "|12345678\r" needs its CR, or it would hit the merchant
    // number first. String literals are split after some hex escapes because a following digit
    // such as the 2 of "2J" would be read as part of the escape.
    const struct {
        const char* label;
        std::string file;
        std::string error;
    } cases[] = {
        {"a parameter missing", Replace(kValidLines, "16=IP CONNECT TIMEOUT|NS1|1|2|30\r\n", ""),
         "Merchant parameters not imported: Expected 18 Parms Got 17\n"},
        {"wrong type", Replace(kValidLines, "10=VERIFY SSL CERTIFICATE|YN1", "10=VERIFY SSL CERTIFICATE|AN1"),
         "Merchant parameters not imported: Parm#: 10 [VERIFY SSL CERTIFICATE] Receive Data Type: [AN1] is "
         "incorrect expecting: [YN1].\n"},
        {"wrong length limits", Replace(kValidLines, "2=TERMINAL ID|NS1|8|8|", "2=TERMINAL ID|NS1|8|9|"),
         "Merchant parameters not imported: Parm#: 2 MaxLen 9 is incorrect [8].\n"},
        {"value refused", Replace(kValidLines, "|12345678\r", "|1234567\r"),
         "Merchant parameters not imported: Parm#: 2 failed to Validate (1) [TERMINAL ID|NS1|8|8|1234567]\n"},
        {"transport method out of range",
         Replace(kValidLines, "TRANSPORT METHOD|NS1|1|2|1", "TRANSPORT METHOD|NS1|1|2|3"),
         "Merchant parameters not imported: Parm#: 12 failed to Validate (3) [TRANSPORT METHOD|NS1|1|2|3]\n"},
        {"number given twice", Replace(kValidLines, "16=IP", "01=IP"),
         "Merchant parameters not imported: Parm#: 1 is given more than once.\n"},
        {"line that is no entry", Replace(kValidLines, "\r\n\r\n", "\r\nhello\r\n"),
         "Parameter file FILE: line 11 is not number=name|type|min|max|value\n"},
        {"a line given twice", kValidLines + "1=MERCHANT ID|NS1|15|15|123456789012345\r\n",
         "Parameter file FILE: line 21 gives parameter 1 again (first given on line 3)\n"},
        {"a number given twice with another value",
         Replace(kValidLines, "16=IP CONNECT TIMEOUT|NS1|1|2|30", "4=MERCHANT CATEGORY|NS1|1|2|2"),
         "Parameter file FILE: line 19 gives parameter 4 again (first given on line 6)\n"},
        {"a value holding |", Replace(kValidLines, "|Corner Shop\r", "|Corner|Shop|x|y\r"),
         "Parameter file FILE: line 20: the value of parameter 17 holds \"|\", which no value may hold\n"},
        {"the FS message with an entry twice",
         "1=MERCHANT ID|NS1|15|15|123456789012345\x1C"
         "2=TERMINAL ID|NS1|8|8|12345678\x1C"
         "1=MERCHANT ID|NS1|15|15|123456789012345\x1C",
         "Parameter file FILE: entry 3 gives parameter 1 again (first given on entry 1)\n"},
        {"empty file", "", "Merchant parameters not imported: Expected 18 Parms Got 0\n"},
        // A value's control bytes reach the terminal escaped, never as they are.
        {"a value with control bytes", Replace(kValidLines, "|12345678\r", "|1234\x1B[2J\x07\x7F\r"),
         "Merchant parameters not imported: Parm#: 2 failed to Validate (1) [TERMINAL ID|NS1|8|8|1234\\x1B[2J"
         "\\x07\\x7F]\n"},
        // C1 controls, raw and in UTF-8, act on terminals too.
        {"a value with C1 bytes",
         Replace(kValidLines, "|12345678\r",
                 "|12\x9B"
                 "2J\x80\xC2\x9B"
                 "1m\xC2\x80\r"),
         "Merchant parameters not imported: Parm#: 2 failed to Validate (1) [TERMINAL "
         "ID|NS1|8|8|12\\x9B2J\\x80"
         "\\xC2\\x9B1m\\xC2\\x80]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = WriteList(c.file);
        EXPECT_EQ(Import(file), 1);
        std::string expected = c.error;
        // The list's path is known only at run time, so the placeholder is filled in here; the
        // validator's messages do not hold it and stay as they are.
        if (const size_t at = expected.find("FILE"); at != std::string::npos) expected.replace(at, 4, file);
        EXPECT_EQ(err_.str(), expected);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(StoredText(), kEarlierText);
    }
}

TEST_F(ParameterImportTest, UnreadableFileOrStoreIsReportedAndChangesNothing) {
    std::filesystem::create_directory(dir_ / "folder");
    EXPECT_EQ(Import(dir_ / "missing.txt"), 1);
    EXPECT_EQ(err_.str(),
              "Cannot read parameter file " + (dir_ / "missing.txt") + ": No such file or directory\n");
    EXPECT_EQ(Import(dir_ / "folder"), 1);
    EXPECT_EQ(err_.str(), "Cannot read parameter file " + (dir_ / "folder") + ": not a regular file\n");
    // A FIFO is refused at once, never waited on.
    ASSERT_EQ(0, ::mkfifo((dir_ / "fifo").c_str(), 0600));
    // Opening a FIFO for reading normally blocks until a writer comes, so a lost check would show
    // as a hanging test, not as a failed comparison.
    EXPECT_EQ(Import(dir_ / "fifo"), 1);
    EXPECT_EQ(err_.str(), "Cannot read parameter file " + (dir_ / "fifo") + ": not a regular file\n");
    EXPECT_EQ(StoredText(), kEarlierText);

    std::ofstream(config_, std::ios::app) << "damaged\n";
    // StoredText cannot be used from here on, as the damaged file does not load; the raw bytes are
    // compared instead.
    const std::string damaged = FileText(config_);
    EXPECT_EQ(Import(WriteList(kValidLines)), 1);
    // rfind from position 0 matches only at the start, so this tests the prefix and leaves the
    // store's own detail open.
    EXPECT_EQ(err_.str().rfind("Merchant parameters not imported: Configuration store unreadable: ", 0), 0u)
        << err_.str();
    EXPECT_EQ(FileText(config_), damaged);
}

// The log records the import with the password masked, and a refusal of the store with its reason.
TEST(ParameterImportLogTest, ImportAndStoreFailuresAreLoggedWithoutThePassword) {
    testsupport::TempDir dir(true);
    std::filesystem::create_directory(kLogFolder);
    // A password of 8 characters, within the limit of 12 and unlikely to occur elsewhere in a log,
    // so the search for it below is meaningful; "pw" could turn up by chance.
    std::ofstream("list.txt", std::ios::binary) << Replace(kValidLines, "|0|12|pw", "|0|12|Pa55word");
    CParamStore store(testsupport::TestLog(), "ktx.cfg");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(ImportParameters("list.txt", store, testsupport::TestLog(), out, err), 0) << err.str();
    // Done after the import, so that the same store object meets a damaged file on its next
    // operation and logs the refusal.
    std::ofstream("ktx.cfg", std::ios::app) << "damaged\n";
    EXPECT_FALSE(store.ResetParamSettings());
    // The files are read directly below, so the pending log lines have to be written out first.
    testsupport::TestLog().Flush();

    std::string log;
    // Joins all files of the folder, so the test need not know their names.
    for (const auto& entry : std::filesystem::directory_iterator(kLogFolder)) log += FileText(entry.path());
    EXPECT_NE(log.find("]Merchant parameters imported from list.txt\r\nParam Settings:\r\nVer=3\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("No.8 CORVANE CLIENT/SERVER PASSWORD.AN2.0.12.XXXXXXXX\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Pa55word"), std::string::npos) << log;
    EXPECT_NE(log.find("]Configuration store unreadable: ktx.cfg line 14: bad value line\r\n"),
              std::string::npos)
        << log;
}

#ifdef KTXQUILLON_PROGRAM
// The server program runs the command in its working folder and reports through its exit status.
TEST(ParameterImportProgramTest, CommandLineImportsIntoTheWorkingFolder) {
    testsupport::TempDir dir;
    std::ofstream(dir / "good.txt", std::ios::binary) << kValidLines;
    std::ofstream(dir / "bad.txt", std::ios::binary)
        << Replace(kValidLines, "17=PARTNER NAME|AN2|1|40|Corner Shop\r\n", "");
    // Runs the program with `dir` as its working folder and returns its exit status, or -1 when it
    // did not exit normally, for instance on a signal. Each run truncates out.txt and err.txt, so
    // the checks after it see that run's output only.
    const auto run = [&](const std::string& arguments) {
        const std::string command = "cd '" + dir.path().string() + "' && '" KTXQUILLON_PROGRAM "' " +
                                    arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // On a fresh working folder, under a common mask: the log folder is made as the server's first start
    // makes it, nothing is said on stderr, and every file the command makes is its user's alone.
    const mode_t mask = ::umask(022);
    // The child inherits the mask 022, which would leave new files readable by others, so the
    // owner-only modes below must come from the program. EXPECT is used because an ASSERT would
    // return before the mask is restored.
    EXPECT_EQ(run("--import-parameters good.txt"), 0) << FileText(dir / "err.txt");
    ::umask(mask);
    EXPECT_EQ(FileText(dir / "out.txt"), "Merchant parameters imported from good.txt.\n");
    EXPECT_EQ(FileText(dir / "err.txt"), "");
    // Keeps the read, write and execute bits only, so a set-group-ID or sticky bit does not
    // disturb the comparison.
    const auto modeOf = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    EXPECT_EQ(modeOf(dir / platform::ConfigStore::kFileName),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Asserted, because iterating over a folder that does not exist throws. The check that it is
    // not empty keeps the loop below from passing without looking at a file.
    ASSERT_TRUE(std::filesystem::is_directory(dir / kLogFolder));
    EXPECT_EQ(modeOf(dir / kLogFolder), std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::is_empty(dir / kLogFolder));
    for (const auto& entry : std::filesystem::directory_iterator(dir / kLogFolder))
        EXPECT_EQ(modeOf(entry.path()),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << entry.path();
    EXPECT_EQ(run("--import-parameters bad.txt"), 1);
    EXPECT_EQ(FileText(dir / "err.txt"), "Merchant parameters not imported: Expected 18 Parms Got 17\n");
    // A command without its file name ends with 2, apart from the 1 of a refused import.
    EXPECT_EQ(run("--import-parameters"), 2);
    EXPECT_EQ(FileText(dir / "err.txt"), "usage: ktxquillon --import-parameters FILE\n");

    // Read after the two failed runs, so it also shows that they left the record of good.txt in
    // place.
    CParamStore store(testsupport::TestLog(), dir / platform::ConfigStore::kFileName);
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.GetParamSettings().Serialize(), kImportedText);
}
#endif

}  // namespace
