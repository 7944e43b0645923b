/*
 * Checks the parameter store against real files in temporary folders: loading, storing, reloading
 * and refusing the merchant record, and keeping the crypto seed with its copy. The helpers build
 * records from text and read the file back through a separate ConfigStore or as raw bytes, so a
 * result is compared with what is on disk and not only with what the store reports. Tests on
 * failures damage the file from outside, then check four things where they apply: the returned
 * result, the status, the live record and the unchanged file. A second store object on the same
 * path stands for a restart or another writer.
 */
#include "server/params/ParamStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/ConfigStore.h"
#include "tests/support/ServerOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestLog.h"

namespace {

// A record of 19 closed fields in 68 characters: the version "3", then parameters 0 to 17 in
// order. Parameter n is therefore the token at index n + 1, so the terminal id, number 2, is
// "00000000".
const std::string kDefaultText = "3;17;000000000000000;00000000;0;0;N;N;N;;N;Y;N;0;1;;18005550100;3; ;";
// This text has 82 characters, so it fills the first piece of 50 and puts 32 in the second. Tests
// below rely on that split; changing its length also changes the expected field counts in the
// damage cases.
const std::string kMerchantText =
    "3;17;123456789012345;12345678;7;1;Y;N;Y;pw;N;Y;N;1;2;9;19995551234;30;Corner Shop;";

CParmFieldMap MapOf(const CParamSettings& settings) {
    CParmFieldMap map;
    settings.GetParmMap(map);
    return map;
}

CParamSettings Record(const std::string& text) {
    // EXPECT is used here because the ASSERT macros return without a value and so do not compile
    // in a function that returns one. A text that fails to parse marks the test as failed, but the
    // test goes on.
    CParamSettings settings;
    EXPECT_TRUE(settings.Parse(text));
    return settings;
}

// The stored record text, pieces joined, read straight from the configuration file.
std::string StoredText(const std::string& path) {
    platform::ConfigTree tree;
    EXPECT_TRUE(platform::ConfigStore(path).ReadAll(tree).ok());
    // A piece that is not in the file adds nothing to the text, the same way the store joins its
    // pieces.
    std::string text;
    for (int i = 1; i <= 10; ++i)
        text += tree[CParamStore::kConfigKey]["ParamSettings" + std::to_string(i)].data;
    return text;
}

std::string FileText(const std::string& path) {
    // Binary mode keeps line ends as they are, so that before and after can be compared byte for
    // byte. A file that cannot be opened gives an empty text, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A record whose serialised text has exactly `length` characters: the partner name takes up the rest. Values
// are put in unchecked, as a caller could.
CParamSettings RecordOfLength(size_t length) {
    CParamSettings settings = Record(kDefaultText);
    CParmFieldMap map = MapOf(settings);
    // The default text without its last two characters is 66 long. For length 120 the rest is 54:
    // a name of 53 letters and its closing ';'. The length must be at least 67, since below that
    // the unsigned subtraction wraps round.
    const size_t rest = length - (kDefaultText.size() - 2);  // the default partner name is " ;"
    const CParmField* partner = map.Lookup(kParmPartnerName);
    // The new field takes its type and name from the entry it replaces; it is fully built before
    // SetAt runs, so the pointer is still good when it is read.
    map.SetAt(kParmPartnerName,
              CParmField(partner->GetType(), partner->GetName(), std::string(rest - 1, 'p')));
    settings.SetParmMap(map);
    // Confirms the arithmetic above, since the overflow test depends on hitting 500 and 501
    // exactly.
    EXPECT_EQ(settings.Serialize().size(), length);
    return settings;
}

class ParamStoreTest : public ::testing::Test {
protected:
    // Must be declared before path_, whose initialiser uses it; members are initialised in
    // declaration order.
    testsupport::TempDir dir_;
    std::string path_ = dir_ / "params.cfg";
};

TEST_F(ParamStoreTest, FirstStartStoresAndUsesTheDefaults) {
    CParamStore store(testsupport::TestLog(), path_);
    EXPECT_EQ(MapOf(store.GetParamSettings()).GetCount(), 0u);  // nothing loaded yet
    // With no file at all, the stored text is empty and no damage is reported, which is the one
    // combination that makes Load store the defaults.
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.GetParamSettings().Serialize(), kDefaultText);
    EXPECT_EQ(StoredText(path_), kDefaultText);
    EXPECT_EQ(store.GetStatusCode(), 0);
}

TEST_F(ParamStoreTest, StoredRecordSurvivesARestart) {
    {
        CParamStore store(testsupport::TestLog(), path_);
        ASSERT_TRUE(store.Load());
        ASSERT_TRUE(store.SetParamSettings(Record(kMerchantText)));
        EXPECT_EQ(store.GetParamSettings().Serialize(), kMerchantText);
    }
    // The first store object is gone by now, so whatever this one knows can only come from the
    // file.
    CParamStore restarted(testsupport::TestLog(), path_);
    ASSERT_TRUE(restarted.Load());
    EXPECT_EQ(restarted.GetParamSettings().Serialize(), kMerchantText);
    EXPECT_TRUE(ParamMapsEqual(MapOf(restarted.GetParamSettings()), MapOf(Record(kMerchantText))));

    ASSERT_TRUE(restarted.ResetParamSettings());
    EXPECT_EQ(StoredText(path_), kDefaultText);
    EXPECT_EQ(restarted.GetParamSettings().Serialize(), kDefaultText);
}

TEST_F(ParamStoreTest, StoredTextIsCutIntoPiecesOfFifty) {
    CParamStore store(testsupport::TestLog(), path_);
    // Store needs no Load before it: it reads the file itself and accepts one that does not exist
    // yet. The 120 characters fill pieces of 50, 50 and 20, so the third piece holds text before
    // the shorter record is written.
    ASSERT_TRUE(store.Store(RecordOfLength(120)));
    ASSERT_TRUE(store.Store(Record(kMerchantText)));  // shorter: the third piece must not keep a stale tail
    platform::ConfigTree tree;
    ASSERT_TRUE(platform::ConfigStore(path_).ReadAll(tree).ok());
    const platform::ConfigValues& values = tree[CParamStore::kConfigKey];
    EXPECT_EQ(values.at("ParamSettings1").data, kMerchantText.substr(0, 50));
    EXPECT_EQ(values.at("ParamSettings2").data, kMerchantText.substr(50));
    EXPECT_EQ(values.at("ParamSettings3").data, "");
    EXPECT_EQ(values.at("ParamSettings10").data, "");
}

TEST_F(ParamStoreTest, FiveHundredCharactersFitAndOneMoreOverflows) {
    CParamStore store(testsupport::TestLog(), path_);
    ASSERT_TRUE(store.Load());
    // 500 characters are exactly ten full pieces of 50. The limit is checked with "greater than",
    // so this length passes and 501 is the first one refused.
    const CParamSettings fits = RecordOfLength(500);
    ASSERT_TRUE(store.SetParamSettings(fits));
    EXPECT_EQ(StoredText(path_), fits.Serialize());

    EXPECT_FALSE(store.SetParamSettings(RecordOfLength(501)));
    EXPECT_EQ(store.GetStatusCode(), 10002);
    EXPECT_EQ(store.GetStatusText(), "Param Settings would overflow");
    // The live record is assigned only after the write has succeeded, so a refusal leaves memory
    // and file agreeing with each other.
    EXPECT_EQ(store.GetParamSettings().Serialize(), fits.Serialize());
    EXPECT_EQ(StoredText(path_), fits.Serialize());
}

TEST_F(ParamStoreTest, RefusedWriteLeavesTheOldRecordLiveAndStored) {
    CParamStore store(testsupport::TestLog(), path_);
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(store.SetParamSettings(Record(kMerchantText)));

    CParmFieldMap withSemicolon = MapOf(Record(kMerchantText));
    const CParmField* name = withSemicolon.Lookup(kParmPartnerName);
    // A ';' inside a value would split into two fields when the record is read back, giving 20
    // closed fields instead of 19 and moving what follows the value.
    withSemicolon.SetAt(kParmPartnerName, CParmField(name->GetType(), name->GetName(), "A;B"));
    CParamSettings semicolon;
    semicolon.SetParmMap(withSemicolon);

    CParmFieldMap incomplete = MapOf(Record(kMerchantText));
    incomplete.RemoveAll();
    for (int32_t n = 0; n <= kHighestParmNumber; ++n) {
        // The temporary map lives until the end of this full expression, so the field that Lookup
        // points to can still be copied into SetAt.
        if (n != kParmTerminalId) incomplete.SetAt(n, *MapOf(Record(kMerchantText)).Lookup(n));
    }
    CParamSettings missing;
    missing.SetParmMap(incomplete);

    const struct {
        const char* label;
        CParamSettings record;
        int32_t code;
        std::string text;
    } cases[] = {
        {"value holding ';'", semicolon, 10004, "Param Settings refused - Parm#: 17 value holds ';'"},
        {"number missing", missing, 10004, "Param Settings incomplete - Parm#: 2 missing"},
    };
    // Both refusals come from the check made before the file is even read. It goes through the
    // numbers upwards and reports the first one at fault: 2 for the terminal id left out, 17 for
    // the partner name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(store.SetParamSettings(c.record));
        EXPECT_EQ(store.GetStatusCode(), c.code);
        EXPECT_EQ(store.GetStatusText(), c.text);
        EXPECT_EQ(store.GetParamSettings().Serialize(), kMerchantText);
        EXPECT_EQ(StoredText(path_), kMerchantText);
    }
}

TEST_F(ParamStoreTest, ConfigurationStoreFailureLeavesTheLiveRecord) {
    CParamStore store(testsupport::TestLog(), path_);
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(store.SetParamSettings(Record(kMerchantText)));
    // Someone damages the file: the store refuses to write over it.
    std::ofstream(path_, std::ios::app) << "garbage line\n";
    // The temporary stream above was closed at the end of its statement, so the added line is
    // already in the file when it is read here.
    const std::string damaged = FileText(path_);

    EXPECT_FALSE(store.SetParamSettings(Record(kDefaultText)));
    EXPECT_EQ(store.GetStatusCode(), 10003);
    // A search with rfind from position 0 tests for a prefix only; the rest of the text is the
    // configuration store's own reason.
    EXPECT_EQ(store.GetStatusText().rfind("Configuration store unreadable: ", 0), 0u)
        << store.GetStatusText();
    EXPECT_EQ(store.GetParamSettings().Serialize(), kMerchantText);
    EXPECT_EQ(FileText(path_), damaged);

    // A restart cannot read it either: Load fails and the live record keeps what it held.
    CParamStore restarted(testsupport::TestLog(), path_);
    EXPECT_FALSE(restarted.Load());
    EXPECT_EQ(restarted.GetStatusCode(), 10003);
    // Load returns before it touches the live record, so this new object still has the empty map
    // it was built with.
    EXPECT_EQ(MapOf(restarted.GetParamSettings()).GetCount(), 0u);
}

TEST_F(ParamStoreTest, FirstStartThatCannotStoreFailsButRunsOnDefaults) {
    // Since the folder is absent, reading finds no store and Load treats it as a first start; the
    // failure comes only at the write, hence "not written" and not "unreadable". Load then puts
    // the defaults in place in memory and still returns false.
    CParamStore store(testsupport::TestLog(), dir_ / "missing-folder/params.cfg");
    EXPECT_FALSE(store.Load());
    EXPECT_EQ(store.GetStatusCode(), 10003);
    EXPECT_EQ(store.GetStatusText().rfind("Configuration store not written: ", 0), 0u)
        << store.GetStatusText();
    EXPECT_EQ(store.GetParamSettings().Serialize(), kDefaultText);
}

TEST_F(ParamStoreTest, UnreadableStoredRecordIsKeptAndReported) {
    // None of these texts begins with the current version "3", so the check for a cut record
    // passes them by, although the first has only 3 closed fields. They fail in Parse instead,
    // which gives status 10005 and a successful Load, where a cut record would give 10003 and a
    // failed one.
    const struct {
        const char* label;
        std::string stored;
        std::string version;
    } cases[] = {
        {"another version", "4;17;123456789012345;", "4"},
        {"no version token", ";17;123456789012345;", ""},
        {"no separators at all", "garbage", "garbage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string path = dir / "params.cfg";
        ASSERT_TRUE(
            platform::ConfigStore(path).SetText(CParamStore::kConfigKey, "ParamSettings1", c.stored).ok());
        const std::string before = FileText(path);

        CParamStore store(testsupport::TestLog(), path);
        EXPECT_TRUE(store.Load());
        EXPECT_EQ(store.GetStatusCode(), 10005);
        EXPECT_EQ(store.GetStatusText(),
                  "Stored Param Settings unreadable - defaults in use, stored text kept");
        const CParamSettings live = store.GetParamSettings();
        EXPECT_EQ(live.GetVersion(), c.version);  // differs from "3": the start-up check reports the problem
        CParamSettings defaults;
        defaults.SetDefaults();
        // Only the version differs from a default record; the parameters themselves are the
        // defaults.
        EXPECT_TRUE(ParamMapsEqual(MapOf(live), MapOf(defaults)));
        EXPECT_EQ(FileText(path), before);
    }
}

TEST_F(ParamStoreTest, CopiesAreIndependentOfTheLiveRecord) {
    CParamStore store(testsupport::TestLog(), path_);
    ASSERT_TRUE(store.Load());
    CParamSettings first = store.GetParamSettings();
    const CParamSettings second = store.GetParamSettings();
    CParmFieldMap map;
    first.GetParmMap(map);
    // The value is changed in place through the pointer from Lookup. If a returned record shared
    // its fields with the live one, this edit would show up in the checks below.
    ASSERT_TRUE(map.Lookup(kParmMerchantId)->SetValue("123456789012345"));
    first.SetParmMap(map);
    first.SetVersion("9");
    EXPECT_EQ(store.GetParamSettings().Serialize(), kDefaultText);
    EXPECT_EQ(store.GetParamSettings().GetVersion(), "3");
    EXPECT_EQ(second.Serialize(), kDefaultText);
}

TEST_F(ParamStoreTest, ReloadTakesUpAStoredRecordOrKeepsTheOneInUse) {
    CParamStore store(testsupport::TestLog(), path_);
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(store.SetParamSettings(Record(kMerchantText)));

    // Another writer (the import command) stores a new record: a reload makes it live.
    CParamStore importer(testsupport::TestLog(), path_);
    // Store writes the file without changing the importer's own live record, and the running store
    // sees nothing of it until Reload.
    ASSERT_TRUE(importer.Store(Record(kDefaultText)));
    EXPECT_TRUE(store.Reload());
    EXPECT_EQ(store.GetParamSettings().Serialize(), kDefaultText);

    const struct {
        const char* label;
        const char* stored;  // nullptr: the configuration file is damaged instead
        int32_t status;
        std::string text;
    } cases[] = {
        {"text of another version", "4;17;123;", 10005,
         "Stored Param Settings unreadable - record in use kept"},
        {"nothing stored", "", 10005, "No Param Settings stored - record in use kept"},
        {"configuration store unreadable", nullptr, 10003, "Configuration store unreadable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string path = dir / "params.cfg";
        CParamStore running(testsupport::TestLog(), path);
        ASSERT_TRUE(running.Load());
        ASSERT_TRUE(running.SetParamSettings(Record(kMerchantText)));
        if (c.stored != nullptr) {
            platform::ConfigStore config(path);
            // All ten pieces are set because the merchant record covers two. Replacing only the
            // first would leave the old second piece joined to the new text, and the "nothing
            // stored" case would not be empty.
            for (int i = 1; i <= 10; ++i)
                ASSERT_TRUE(config
                                .SetText(CParamStore::kConfigKey, "ParamSettings" + std::to_string(i),
                                         i == 1 ? c.stored : "")
                                .ok());
        } else {
            std::ofstream(path, std::ios::app) << "garbage line\n";
        }
        const std::string before = FileText(path);

        EXPECT_FALSE(running.Reload());
        // Emptied pieces give 10005 here, while Load would answer 10003 for the same file: Reload
        // looks for an empty text before it looks at the damage reason.
        EXPECT_EQ(running.GetStatusCode(), c.status);
        EXPECT_EQ(running.GetStatusText().rfind(c.text, 0), 0u) << running.GetStatusText();
        EXPECT_EQ(running.GetParamSettings().Serialize(), kMerchantText);
        EXPECT_EQ(FileText(path), before);
    }
}

// A store that is present but damaged is refused: never taken for a first start, never written over (it may
// still hold the crypto seed). Only a store that does not exist is a first start.
TEST_F(ParamStoreTest, DamagedStoreIsRefusedAndNeverWrittenOver) {
    const std::string header = "# header\n[Keltrix Applications\\KTXQuillon\\Settings]\n";
    const auto pieces = [&](const std::string& text) {
        // The seed line makes each of these files one that would lose something if defaults were
        // written over it.
        std::string lines = header + "CryptoSeed=text:12345\n";
        // Pieces are numbered from 1 and cut at 50, as the store does it: 81 characters become
        // pieces of 50 and 31.
        for (size_t at = 0, n = 1; at < text.size(); at += 50, ++n)
            lines += "ParamSettings" + std::to_string(n) + "=text:" + text.substr(at, 50) + "\n";
        return lines;
    };
    // The counts are of closing ';' characters. The first 50 characters of the merchant text close
    // 13 fields and end inside the 14th; dropping only the final ';' leaves 18; a lone "3" closes
    // none, but is still the current version and so is judged as cut.
    const struct {
        const char* label;
        std::string file;
        std::string reason;
    } cases[] = {
        {"empty file", "", "is empty"},
        {"comments only", "# KTX Quillon configuration store\n", "is empty"},
        {"seed without a record", header + "CryptoSeed=text:12345\n", "holds no parameter record"},
        {"record cut at a piece", pieces(kMerchantText.substr(0, 50)),
         "holds a parameter record cut short (13 of 19 fields)"},
        {"last field cut", pieces(kMerchantText.substr(0, kMerchantText.size() - 1)),
         "holds a parameter record cut short (18 of 19 fields)"},
        {"version only", pieces("3"), "holds a parameter record cut short (0 of 19 fields)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        const std::string path = dir / "params.cfg";
        // Opening the stream creates the file even when the text is empty. That matters for the
        // first case: a file of no bytes is present, so it is damage and not a first start.
        std::ofstream(path, std::ios::binary) << c.file;
        const std::string expected = "Configuration store unreadable: " + path + " " + c.reason;

        CParamStore store(testsupport::TestLog(), path);
        EXPECT_FALSE(store.Load());
        EXPECT_EQ(store.GetStatusCode(), 10003);
        EXPECT_EQ(store.GetStatusText(), expected);
        EXPECT_EQ(MapOf(store.GetParamSettings()).GetCount(), 0u);
        // Neither Setup nor the import writes over it.
        EXPECT_FALSE(store.SetParamSettings(Record(kMerchantText)));
        EXPECT_FALSE(store.ResetParamSettings());
        // Each refused write reads the file again and sets the status anew, so the same reason is
        // expected after every attempt.
        EXPECT_EQ(store.GetStatusText(), expected);
        EXPECT_EQ(FileText(path), c.file);
    }
}

// The crypto seed's durable copy beside the store: a store that lost its seed takes it back, a store whose
// seed differs is refused, and no new seed is made while the caller says batch rows depend on the old one.
TEST_F(ParamStoreTest, CryptoSeedKeepsADurableCopy) {
    testsupport::TempDir logs(true);  // the test log's folder
    std::filesystem::create_directory(kLogFolder);
    const std::string copyPath = dir_ / "CryptoSeed.dat";
    std::string seed;
    {
        CParamStore store(testsupport::TestLog(), path_);
        ASSERT_TRUE(store.Load());
        // Neither place holds a seed and no card data is named, the only state in which a new one
        // is made.
        ASSERT_TRUE(store.InitCryptoSeed());
        seed = store.GetCryptoSeed();
        EXPECT_EQ(FileText(copyPath), seed + "\n");
        // The mask leaves just the read, write and execute bits, so this demands that the owner
        // alone can read and write the copy.
        EXPECT_EQ((std::filesystem::status(copyPath).permissions() & std::filesystem::perms::all),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const auto storedSeed = [&] {
        std::string text;
        platform::ConfigStore(path_).GetText(CParamStore::kConfigKey, "CryptoSeed", text);
        return text;
    };
    const auto dropStoredSeed = [&] {
        // A failing ASSERT inside a lambda leaves only the lambda, not the test around it.
        ASSERT_TRUE(platform::ConfigStore(path_).DeleteValue(CParamStore::kConfigKey, "CryptoSeed").ok());
    };
    const struct {
        const char* label;
        std::function<void()> damage;
        // Chooses the argument of InitCryptoSeed: true passes an empty text, false names card data
        // that depends on the seed. The started cases use false to show that such data does not
        // stop a repair while one seed is left; the damaged copies use true to show that even then
        // no new seed replaces them.
        bool mayMakeNew;
        bool started;
        std::string status;  // the refusal's text, or the seed's copy after a start
    } cases[] = {
        {"store lost its seed", dropStoredSeed, false, true, ""},
        {"copy missing (written before this release)", [&] { std::filesystem::remove(copyPath); }, false,
         true, ""},
        {"copy differs", [&] { std::ofstream(copyPath) << "12345\n"; }, true, false,
         "Configuration store unreadable: " + path_ + " holds a crypto seed that differs from its copy in " +
             copyPath},
        {"copy not a number", [&] { std::ofstream(copyPath) << "12x\n"; }, true, false,
         "Crypto seed copy unreadable: " + copyPath + " not a crypto seed"},
        {"folder in the copy's place",
         [&] {
             // The copy has to go first, because a folder cannot be created where a file of that
             // name stands.
             std::filesystem::remove(copyPath);
             std::filesystem::create_directory(copyPath);
         },
         true, false, "Crypto seed copy unreadable: " + copyPath + " not a regular file"},
        {"both lost while batch rows exist",
         [&] {
             dropStoredSeed();
             std::filesystem::remove(copyPath);
         },
         false, false,
         "No crypto seed in " + path_ + " or " + copyPath +
             ", but the batch database holds stored card data that needs it: restore either file; no new "
             "seed is made (KELTRIX_DB/Quillon_5_20.db holds open journal rows)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.damage();
        const std::string storeBefore = storedSeed();
        CParamStore store(testsupport::TestLog(), path_);
        // Load succeeds in every case, since the damage touches only the seed or its copy and the
        // record's pieces stay whole.
        ASSERT_TRUE(store.Load());
        EXPECT_EQ(
            store.InitCryptoSeed(c.mayMakeNew ? "" : "KELTRIX_DB/Quillon_5_20.db holds open journal rows"),
            c.started);
        if (c.started) {
            EXPECT_EQ(store.GetCryptoSeed(), seed);
            EXPECT_EQ(storedSeed(), seed);
            EXPECT_EQ(FileText(copyPath), seed + "\n");
        } else {
            // The seed text is cleared at the start of InitCryptoSeed and set only at its end, so
            // a refusal leaves nothing to use.
            EXPECT_EQ(store.GetCryptoSeed(), "");
            EXPECT_EQ(store.GetStatusText(), c.status);
            EXPECT_EQ(storedSeed(), storeBefore);  // nothing made or changed
        }
        // Put both back for the next case.
        std::filesystem::remove_all(copyPath);
        // The path is free by now even after the folder case, so the stream can create a plain
        // file again. The cases share one store and one seed, and each relies on this repair by
        // the case before it.
        std::ofstream(copyPath) << seed << "\n";
        ASSERT_TRUE(platform::ConfigStore(path_).SetText(CParamStore::kConfigKey, "CryptoSeed", seed).ok());
    }
    // Taking the seed back from its copy is a success and sets no status, so the log line is where
    // an administrator learns of it.
    EXPECT_TRUE(
        testsupport::AwaitLogged("Crypto seed missing from " + path_ + ": taken from its copy " + copyPath));
}

}  // namespace
