/*
 * Exercises kxIniFile on a real file in a temporary folder. The fixture writes the same text
 * before every test, and the tests read values, sections and section names from it or put their
 * own text in its place. Writes are checked both by the raw bytes of the file and by what the
 * reader makes of them, so line ends and entry order count as well.
 */
#include "foundation/kxIniFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/kxException.h"
#include "tests/support/TempDir.h"

namespace {

// CR LF lines, as the files are written.
std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The order matters. Two false mentions of [Server] stand before the real header, to catch a
// search that takes them for it. Unclosed is the last entry of [Quotes], as its search for a
// closing mark runs to the end of the file; a delimited entry behind it would not be read as one
// of its own.
const std::string kFixture = CrLf({
    "; settings of the test",
    "[Main] see [Server]",
    "Port=1",
    "Note=[Server]",
    "[Server]",
    "Port=9000",
    "PortNumber=1234",
    "Empty=",
    "Blank= value",
    "   Indented=yes   ",
    "# a comment line does not stop the search",
    "Spaced \t= 5",
    "Twice=first",
    "Twice=second",
    "NoEquals",
    "[Server2]",
    "Port=2",
    "[Quotes]",
    "Comment=\"a /* hidden */ b\"",
    "TwoLines=\"part one",
    "part two\"",
    "WithCommentLine=\"a",
    "; between",
    "b\"",
    "OpenComment=\"x /* open",
    "still comment */ y\"",
    "Unclosed=\"never",
    "[Stop]",
    "[not a header for Stop",
    "Key=1",
});

class kxIniFileTest : public ::testing::Test {
protected:
    // dir_ is declared before path_, so the folder exists when the path is built from it; the file
    // is written once both are ready.
    kxIniFileTest() : path_(dir_ / "test.ini") { Write(kFixture); }
    // Binary mode keeps CR LF as given. The stream is a temporary, so the file is closed by the
    // end of the statement and can be read at once. Earlier content is replaced.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::TempDir dir_;
    std::string path_;
};

TEST_F(kxIniFileTest, ValuesAreFoundByWholeKeyInTheirOwnSection) {
    kxIniFile ini(path_);
    // The default passed below is a word that does not occur in the file, so a key that was not
    // found cannot pass for one with an empty value.
    const struct {
        const char* label;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"plain value", "Server", "Port", "9000"},
        {"a header only mentioned elsewhere is no header", "Server", "Note", "default"},
        {"longer key is another key", "Server", "PortNumber", "1234"},
        {"prefix of a key matches nothing", "Server", "Por", "default"},
        {"nothing after '='", "Server", "Empty", "default"},
        {"blank after '=' stays", "Server", "Blank", " value"},
        {"indented line is trimmed", "Server", "Indented", "yes"},
        {"blanks and TABs before '=' are not part of the key", "Server", "Spaced", " 5"},
        {"a key given with a trailing blank", "Server", "Spaced ", " 5"},
        {"first of two", "Server", "Twice", "first"},
        {"line without '='", "Server", "NoEquals", "default"},
        {"key of the next section", "Server", "Comment", "default"},
        {"next section", "Server2", "Port", "2"},
        {"a '[' line ends the section", "Stop", "Key", "default"},
        {"missing section", "Nowhere", "Port", "default"},
        {"case counts", "server", "Port", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ini.GetValue(c.section, c.key, "default").Str(), c.expected);
    }
}

TEST_F(kxIniFileTest, DelimitedValuesSpanLinesAndDropBlockComments) {
    kxIniFile ini(path_);
    // WithCommentLine loses its middle line, which starts with ';'. OpenComment is cut to "x " on
    // its first line and to " y" on the second, hence the two blanks. Unclosed finds no second
    // mark.
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Comment", "a  b"},     {"TwoLines", "part onepart two"}, {"WithCommentLine", "ab"},
        {"OpenComment", "x  y"}, {"Unclosed", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.GetValue("Quotes", c.key, "default", "\"").Str(), c.expected);
    }
    // Without a delimiter the text stands as it is.
    EXPECT_EQ(ini.GetValue("Quotes", "Comment", "default").Str(), "\"a /* hidden */ b\"");
}

TEST_F(kxIniFileTest, SectionsAsMapsAndListsAndSectionNames) {
    kxIniFile ini(path_);
    // The old pair must be gone afterwards: GetSection replaces the list and does not append.
    kxIniFile::Pairs list{{"stale", "x"}};
    ini.GetSection("Server", list);
    // Empty is listed with its empty value, although GetValue would return the default for it.
    // NoEquals and the comment line make no pair, and the key Spaced keeps its trailing blank and
    // TAB.
    const kxIniFile::Pairs expectedList = {
        {"Port", "9000"},    {"PortNumber", "1234"}, {"Empty", ""},      {"Blank", " value"},
        {"Indented", "yes"}, {"Spaced \t", " 5"},    {"Twice", "first"}, {"Twice", "second"},
    };
    EXPECT_EQ(list, expectedList);
    kxIniFile::PairMap map;
    ini.GetSection("Server", map);
    // Eight pairs, but the two Twice entries share one key, which leaves seven.
    EXPECT_EQ(map.size(), 7u);
    EXPECT_EQ(map["Twice"].Str(), "first");

    ini.GetSection("Quotes", list, "\"");
    const kxIniFile::Pairs quoted = {{"Comment", "a  b"},
                                     {"TwoLines", "part onepart two"},
                                     {"WithCommentLine", "ab"},
                                     {"OpenComment", "x  y"}};
    EXPECT_EQ(list, quoted);  // the unclosed value is left out
    ini.GetSection("Nowhere", list);
    EXPECT_TRUE(list.empty());

    // [] has no name, [NoClose has no ']' and the ';' line is a comment, so those three are passed
    // over. The indented [B] counts, and so does [C] with text right behind it.
    Write(CrLf({"[A]", "[]", "[NoClose", "  [B] trailing", "; [Commented]", "[C]x=1"}));
    std::vector<kxString> names{"stale"};
    ini.GetSectionNames(names);
    EXPECT_EQ(names, (std::vector<kxString>{"A", "B", "C"}));
}

TEST_F(kxIniFileTest, LinesEndingInLfAloneReadTheSame) {
    Write("[Server]\nPort=9000\nName=\"two\nlines\"\n");
    kxIniFile ini(path_);
    EXPECT_EQ(ini.GetValue("Server", "Port", "d").Str(), "9000");
    EXPECT_EQ(ini.GetValue("Server", "Name", "d", "\"").Str(), "twolines");
}

TEST_F(kxIniFileTest, ArgumentsAndMissingFilesAreRefusedWithTheirTexts) {
    kxIniFile ini(path_);
    kxIniFile noPath;
    kxIniFile missing(dir_ / "missing.ini");
    std::vector<kxString> names;
    kxIniFile::Pairs pairs;
    // The write cases cover two kinds of refusal: Validate rejects empty arguments before the
    // platform call, while a line break in the value, a '=' in the key or a missing folder makes
    // that call fail.
    const struct {
        const char* label;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"empty path", [&] { noPath.GetValue("S", "K", ""); }, "Filename cannot be empty."},
        {"empty path, write", [&] { noPath.WriteValue("S", "K", "v"); }, "Filename cannot be empty."},
        {"empty section", [&] { ini.GetValue("", "K", ""); }, "Section name cannot be empty."},
        {"empty section, list", [&] { ini.GetSection("", pairs); }, "Section name cannot be empty."},
        {"empty section, write", [&] { ini.WriteSection("", pairs); }, "Section name cannot be empty."},
        {"empty key", [&] { ini.GetValue("S", "", ""); }, "Key name cannot be empty."},
        {"empty key, write", [&] { ini.WriteValue("S", "", "v"); }, "Key name cannot be empty."},
        {"missing file", [&] { missing.GetValue("S", "K", ""); },
         "Cannot find INI file: (" + dir_ / "missing.ini" + ")"},
        {"missing file, names", [&] { missing.GetSectionNames(names); },
         "Cannot find INI file: (" + dir_ / "missing.ini" + ")"},
        {"line break in a value", [&] { ini.WriteValue("S", "K", "a\r\nb"); },
         "Failed to write: a\r\nb, into INI file: " + path_},
        {"'=' in a key", [&] { ini.WriteValue("S", "K=", "v"); },
         "Failed to write: v, into INI file: " + path_},
        {"section in a missing folder", [&] { kxIniFile(dir_ / "no/such.ini").WriteSection("S", pairs); },
         "Failed to write section: S, into INI file: " + dir_ / "no/such.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            c.call();
            // Reached when the call did not throw. Exceptions of another type are not caught here
            // and fail the test through GoogleTest.
            ADD_FAILURE() << "no exception";
        } catch (const kxException& e) {
            EXPECT_EQ(e.Message().Str(), c.message);
        }
    }
    EXPECT_EQ(Read(), kFixture);  // refused writes changed nothing
}

TEST_F(kxIniFileTest, WritesProduceWhatTheReaderReadsBack) {
    Write(CrLf({"; kept", "[A]", "One=1", "Spaced \t= 1", "", "[B]", "Two=2"}));
    kxIniFile ini(path_);
    EXPECT_TRUE(ini.WriteValue("A", "One", "uno"));
    EXPECT_TRUE(ini.WriteValue("A", "Spaced", "2"));  // replaces the entry whose key has trailing blanks
    EXPECT_TRUE(ini.WriteValue("A", "Three", "3"));
    EXPECT_TRUE(ini.WriteValue("C", "Four", "4"));
    // Spaced is rewritten without its trailing blanks. Three goes right behind the last entry of
    // [A], before the blank line, and the new section [C] is put at the end without a blank line
    // ahead of it.
    EXPECT_EQ(Read(),
              CrLf({"; kept", "[A]", "One=uno", "Spaced=2", "Three=3", "", "[B]", "Two=2", "[C]", "Four=4"}));
    EXPECT_EQ(ini.GetValue("A", "Spaced", "").Str(), "2");
    EXPECT_EQ(ini.GetValue("A", "Three", "").Str(), "3");
    EXPECT_EQ(ini.GetValue("C", "Four", "").Str(), "4");

    ini.WriteSection("B", {{"X", "1"}, {"", "dropped"}, {"Y", "2"}});
    EXPECT_EQ(ini.GetValue("B", "Two", "gone").Str(), "gone");
    kxIniFile::Pairs pairs;
    ini.GetSection("B", pairs);
    EXPECT_EQ(pairs, (kxIniFile::Pairs{{"X", "1"}, {"Y", "2"}}));

    // Both cases hand the platform call an empty list, since pairs with an empty key are left out.
    const struct {
        const char* label;
        kxIniFile::Pairs entries;
    } empties[] = {{"no pairs", {}}, {"only empty keys", {{"", "a"}, {"", "b"}}}};
    for (const auto& e : empties) {
        SCOPED_TRACE(e.label);
        ini.WriteSection("B", e.entries);
        ini.GetSection("B", pairs);
        EXPECT_TRUE(pairs.empty());
        std::vector<kxString> names;
        ini.GetSectionNames(names);
        EXPECT_EQ(names, (std::vector<kxString>{"A", "B", "C"}));  // the header stays
    }

    // A new file is made.
    kxIniFile fresh(dir_ / "new.ini");
    // Writing needs no existing file, while GetValue throws for a missing one, so reading back
    // shows that the file was made.
    fresh.WriteValue("S", "K", "v");
    EXPECT_EQ(fresh.GetValue("S", "K", "").Str(), "v");
}

}  // namespace
