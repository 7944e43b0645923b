/*
 * Checks the configuration store from outside, through ConfigStore and the free functions on
 * ConfigTree, against real files in temporary folders. Several tests write through one store
 * object and read through another, so the values must have passed through the file and not just
 * through memory. Expected failures are compared by exact status, which keeps nothing stored,
 * unreadable and write failed apart. The tests of the text form and of key trees work on a tree in
 * memory and touch no file.
 */
#include "platform/ConfigStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace platform {
namespace {

// The backslashes separate key levels, so the round trips below use a nested key with a blank in
// its first part.
const std::string kKey = "Keltrix Applications\\KTXQuillon\\Settings";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before a store opens it.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ConfigStoreTest, NothingStoredIsNotFoundAndOpens) {
    testsupport::TempDir dir;
    ConfigStore store(dir / "app.cfg");
    EXPECT_TRUE(store.Open().ok());
    // A marker value: a lookup that finds nothing must leave the caller's string as it was, not
    // clear it.
    std::string value = "untouched";
    EXPECT_EQ(store.GetText(kKey, "Param1", value).status, ConfigStatus::kNotFound);
    EXPECT_EQ(value, "untouched");
    ConfigTree tree;
    EXPECT_TRUE(store.ReadAll(tree).ok());
    EXPECT_TRUE(tree.empty());
}

TEST(ConfigStoreTest, ValuesRoundTripThroughTheFileWhateverTheyHold) {
    testsupport::TempDir dir;
    // Each case holds something the line-based file format could trip over: line ends, the
    // characters it uses for its own layout, or blanks at the edges. The length 8 is passed
    // because the literal contains a zero byte that would otherwise end the string after "c".
    const struct {
        const char* label;
        std::string name;
        std::string value;
    } cases[] = {
        {"plain record text", "Param1", "3;17;000000000000000;"},
        {"empty value", "Param2", ""},
        {"line breaks and control bytes", "Multi", std::string("a\nb\r\tc\0d", 8)},
        {"layout characters", "x=[y]#%", "=[]#%41 :text:"},
        {"bytes above 0x7F", "high", "\x80\xff caf\xc3\xa9"},
        {"leading and trailing blanks", " name ", "  value  "},
    };
    {
        // The writer lives only in this block, so the reader below starts from the file alone.
        ConfigStore writer(dir / "app.cfg");
        for (const auto& c : cases) ASSERT_TRUE(writer.SetText(kKey, c.name, c.value).ok()) << c.label;
    }
    ConfigStore reader(dir / "app.cfg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string value;
        ASSERT_TRUE(reader.GetText(kKey, c.name, value).ok());
        EXPECT_EQ(value, c.value);
    }
    // A value of another key is another value.
    std::string value;
    EXPECT_EQ(reader.GetText("Other", "Param1", value).status, ConfigStatus::kNotFound);
}

TEST(ConfigStoreTest, FileIsPrivateAndNoTemporaryFileStays) {
    testsupport::TempDir dir;
    const std::string path = dir / "app.cfg";
    // An existing file with wider permissions is the harder case: the write has to bring 0644 down
    // to 0600, not merely create a new file with the right mode.
    WriteFile(path, "# hand-made\n");
    ::chmod(path.c_str(), 0644);
    ConfigStore store(path);
    ASSERT_TRUE(store.SetText(kKey, "Param1", "v").ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    // The lock file is expected to remain beside the data file; anything else left in the folder
    // fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"app.cfg", "app.cfg.lock"}));
}

TEST(ConfigStoreTest, DamagedFileIsUnreadableAndNeverOverwritten) {
    // One defect per case. 4294967296 is 2^32, one more than a 32-bit number can hold, and P next
    // to p counts as a duplicate because names ignore case.
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"value before any key", "Param1=text:3;\n"},
        {"line without a value", "[K]\nParam1\n"},
        {"unknown type tag", "[K]\nParam1=qword:7\n"},
        {"number that is not one", "[K]\nParam1=dword:4294967296\n"},
        {"value named twice in another case", "[K]\nP=text:1\np=text:2\n"},
        {"broken escape", "[K]\nParam1=text:%4\n"},
        {"value named twice", "[K]\nP=text:1\nP=text:2\n"},
        {"unterminated key", "[K\nP=text:1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string path = dir / "app.cfg";
        WriteFile(path, c.text);
        ConfigStore store(path);
        EXPECT_EQ(store.Open().status, ConfigStatus::kUnreadable);
        std::string value;
        const ConfigResult read = store.GetText("K", "P", value);
        EXPECT_EQ(read.status, ConfigStatus::kUnreadable);
        // The message has to name the file and a line, so that a person can find the damage.
        EXPECT_NE(read.error.find("app.cfg line"), std::string::npos) << read.error;
        EXPECT_EQ(store.SetText("K", "P", "new").status, ConfigStatus::kUnreadable);
        // The bytes must be the same after the refused write, since replacing the file would lose
        // whatever could still be repaired by hand.
        EXPECT_EQ(ReadFile(path), c.text);
    }
}

TEST(ConfigStoreTest, PathThatIsAFolderIsUnreadable) {
    testsupport::TempDir dir;
    // A folder under the store's own name exists but cannot be read as a file, so it must not be
    // taken for an empty store.
    std::filesystem::create_directory(dir / "app.cfg");
    ConfigStore store(dir / "app.cfg");
    EXPECT_EQ(store.Open().status, ConfigStatus::kUnreadable);
    EXPECT_EQ(store.SetText(kKey, "P", "v").status, ConfigStatus::kUnreadable);
}

TEST(ConfigStoreTest, WriteIntoMissingFolderFailsWithReason) {
    testsupport::TempDir dir;
    ConfigStore store(dir / "no-such-folder/app.cfg");
    const ConfigResult result = store.SetText(kKey, "P", "v");
    EXPECT_EQ(result.status, ConfigStatus::kWriteFailed);
    EXPECT_NE(result.error.find("No such file or directory"), std::string::npos) << result.error;
    std::string value;
    // Reading differs from writing here: with the folder missing there is simply nothing stored,
    // so the read reports not found and not an error.
    EXPECT_EQ(store.GetText(kKey, "P", value).status, ConfigStatus::kNotFound);
}

TEST(ConfigStoreTest, UpdateChangesSeveralValuesAtOnceAndDeleteKeepsTheKey) {
    testsupport::TempDir dir;
    ConfigStore store(dir / "app.cfg");
    // Both values are set inside one callback on the tree, so they reach the store as a single
    // change.
    ASSERT_TRUE(store
                    .Update([](ConfigTree& tree) {
                        tree[kKey]["A"] = ConfigValue{ConfigType::kText, "1"};
                        tree[kKey]["B"] = ConfigValue{ConfigType::kText, "2"};
                    })
                    .ok());
    ASSERT_TRUE(store.DeleteValue(kKey, "A").ok());
    // Deleting a value that is not there counts as success.
    ASSERT_TRUE(store.DeleteValue(kKey, "missing").ok());
    ConfigTree tree;
    ASSERT_TRUE(store.ReadAll(tree).ok());
    // The count is checked before tree[kKey] is used, because operator[] would add an empty entry
    // for a missing key.
    ASSERT_EQ(tree.count(kKey), 1u);
    EXPECT_EQ(tree[kKey], (ConfigValues{{"B", ConfigValue{ConfigType::kText, "2"}}}));
}

TEST(ConfigStoreTest, ConcurrentWritersLoseNoValue) {
    testsupport::TempDir dir;
    const std::string path = dir / "app.cfg";
    constexpr int kThreads = 6;
    constexpr int kWrites = 15;
    std::vector<std::thread> threads;
    // Each name joins the thread and write numbers, from "0.0" to "5.14", so no two writes share a
    // name. If one writer replaced the file from an outdated copy, the final count would fall
    // below 6 * 15 = 90.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ConfigStore store(path);  // one object per thread, as separate components would hold
            for (int i = 0; i < kWrites; ++i) {
                EXPECT_TRUE(store.SetText(kKey, std::to_string(t) + "." + std::to_string(i), "x").ok());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ConfigTree tree;
    ASSERT_TRUE(ConfigStore(path).ReadAll(tree).ok());
    EXPECT_EQ(tree[kKey].size(), static_cast<size_t>(kThreads * kWrites));
}

TEST(ConfigStoreTest, TextFormIsReadableAndParsesBack) {
    ConfigTree tree;
    tree["A\\B"]["Name"] = ConfigValue{ConfigType::kText, "1;2;"};
    // The bare operator[] creates the key without values; such a key must still get its own line
    // in the text and come back when parsed.
    tree["Empty key"];
    const std::string text = FormatConfigText(tree);
    EXPECT_NE(text.find("[A\\B]\nName=text:1;2;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Empty key]\n"), std::string::npos) << text;
    ConfigTree back;
    std::string error;
    ASSERT_TRUE(ParseConfigText(text, back, error)) << error;
    EXPECT_EQ(back, tree);
    // Hand edits with CR LF line ends and comments still read.
    ASSERT_TRUE(ParseConfigText("# note\r\n[K]\r\nP=text:v\r\n", back, error)) << error;
    // An exact "v" shows that the CR before the line feed did not become part of the value.
    EXPECT_EQ(back["K"]["P"].data, "v");
}

TEST(ConfigStoreTest, TypedValuesRoundTripWithTheirTypes) {
    testsupport::TempDir dir;
    // The cases cover both ends of the 32-bit range, and binary data with a zero byte, which again
    // needs an explicit length.
    const struct {
        const char* label;
        std::string name;
        ConfigValue value;
    } cases[] = {
        {"text", "T", ConfigValue::Text("a\nb")},
        {"number", "N", ConfigValue::Dword(4294967295u)},
        {"zero", "Z", ConfigValue::Dword(0)},
        {"bytes", "B", ConfigValue::Binary(std::string("\0\x01\xff%=", 5))},
        {"no bytes", "E", ConfigValue::Binary("")},
    };
    ConfigStore writer(dir / "app.cfg");
    for (const auto& c : cases) ASSERT_TRUE(writer.SetValue("K", c.name, c.value).ok()) << c.label;
    const std::string text = ReadFile(dir / "app.cfg");
    EXPECT_NE(text.find("N=dword:4294967295\n"), std::string::npos) << text;
    // Escapes are a percent sign and two upper-case hex digits. The percent sign itself is escaped
    // as %25, while an equals sign after the type tag stays plain.
    EXPECT_NE(text.find("B=binary:%00%01%FF%25=\n"), std::string::npos) << text;
    ConfigStore reader(dir / "app.cfg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ConfigValue value;
        ASSERT_TRUE(reader.GetValue("K", c.name, value).ok());
        EXPECT_EQ(value, c.value);
    }
    uint32_t number = 0;
    EXPECT_TRUE(ConfigValue::Dword(0x01020304).ToDword(number));
    EXPECT_EQ(number, 0x01020304u);
    // A number is held as four bytes, least significant first, so 0x01020304 is stored as 04 03 02
    // 01.
    EXPECT_EQ(ConfigValue::Dword(0x01020304).data, std::string("\x04\x03\x02\x01"));
    // Text made of digits is not converted; only the type decides.
    EXPECT_FALSE(ConfigValue::Text("12345").ToDword(number));
}

TEST(ConfigStoreTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    testsupport::TempDir dir;
    ConfigStore store(dir / "app.cfg");
    ASSERT_TRUE(store.SetText("Soft\\App", "Value", "1").ok());
    // This write must land on the value stored just above, replacing "1" with "2" without adding a
    // second key or changing the spelling of the first.
    ASSERT_TRUE(store.SetText("SOFT\\app", "VALUE", "2").ok());
    std::string value;
    ASSERT_TRUE(store.GetText("soft\\APP", "value", value).ok());
    EXPECT_EQ(value, "2");
    ConfigTree tree;
    ASSERT_TRUE(store.ReadAll(tree).ok());
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->first, "Soft\\App");
    EXPECT_EQ(tree.begin()->second.begin()->first, "Value");
}

TEST(ConfigStoreTest, KeyTreesExistEnumerateAndDeleteBelowAKey) {
    ConfigTree tree;
    tree["Root\\a\\deep\\deeper"]["V"] = ConfigValue::Text("x");
    // Root itself is never stored, only keys below it. "Rooted" shares its first letters, to show
    // that matching goes by whole key parts.
    tree["Root\\B"];
    tree["Root\\c\\one"];
    tree["Root\\C\\two"];
    tree["Rooted"];
    tree["Other"];
    EXPECT_TRUE(ConfigKeyExists(tree, "root\\A"));  // only a key below it is stored
    EXPECT_TRUE(ConfigKeyExists(tree, "Root"));
    EXPECT_FALSE(ConfigKeyExists(tree, "Root\\de"));
    EXPECT_FALSE(ConfigKeyExists(tree, "Roo"));
    // Only the next level is listed. The parts c and C merge into one entry with the first
    // spelling, and the order ignores case, as B would otherwise come before a.
    EXPECT_EQ(ConfigSubKeys(tree, "ROOT"), (std::vector<std::string>{"a", "B", "c"}));
    EXPECT_EQ(ConfigSubKeys(tree, ""), (std::vector<std::string>{"Other", "Root", "Rooted"}));
    EXPECT_TRUE(ConfigSubKeys(tree, "Root\\B").empty());
    EXPECT_EQ(ConfigDeleteTree(tree, "root\\A"), 1u);
    // The result counts stored keys, not levels: B, c\one and C\two are left under Root, giving 3,
    // after the deep key was removed as 1.
    EXPECT_EQ(ConfigDeleteTree(tree, "Root"), 3u);
    EXPECT_EQ(ConfigDeleteTree(tree, "Root"), 0u);
    EXPECT_EQ(ConfigSubKeys(tree, ""), (std::vector<std::string>{"Other", "Rooted"}));
}

}  // namespace
}  // namespace platform
