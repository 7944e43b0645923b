/*
 * Runs the index through its public methods on small literal rows and compares nearly everything
 * as text. Row and Fields build index rows and request fields from name/text pairs; ErrorOf and
 * Find turn a kxException into its message, so a result and a failure can stand in the same table.
 * The IndexLookup fixture fills a new index with the same four entries for each of its tests.
 * Inside a test the steps build on each other: a settled, closed or rekeyed entry stays so for the
 * checks that follow.
 */
#include "localbatch/store/kxOpenTransactionIndex.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "foundation/kxDate.h"
#include "foundation/kxException.h"
#include "localbatch/kxLookupTables.h"

namespace {

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

// Request fields hold secured strings, so rows made with this take the secured branch of RowText.
// The plain branch is reached by the cases that build a kxVariant directly.
std::unique_ptr<kxVariant> Secured(const char* text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text);
    return std::make_unique<kxVariant>(secured);
}

// An index row of secured texts, slot name to text (absent slots stay null).
kxIndexRowValues Row(Pairs slots) {
    static const std::pair<const char*, size_t> kSlots[] = {{"Id", kxIndexSlot::Id},
                                                            {"PurchaseAmount", kxIndexSlot::PurchaseAmount},
                                                            {"Account", kxIndexSlot::Account},
                                                            {"AuthCode", kxIndexSlot::AuthCode},
                                                            {"TranCode", kxIndexSlot::TranCode},
                                                            {"InvoiceNo", kxIndexSlot::InvoiceNo},
                                                            {"GratuityAmount", kxIndexSlot::GratuityAmount},
                                                            {"Sequence", kxIndexSlot::Sequence},
                                                            {"AuthAmount", kxIndexSlot::AuthAmount}};
    kxIndexRowValues row;
    for (const auto& [name, text] : slots) {
        for (const auto& [slotName, slot] : kSlots) {
            // The std::string makes this a comparison of contents; two const char* would compare
            // addresses. A name missing from kSlots sets nothing, so a misspelt slot shows up as
            // an absent value, not as an error.
            if (std::string(name) == slotName) row.Set(slot, Secured(text));
        }
    }
    return row;
}

kxNameValueFields Fields(Pairs pairs) {
    kxNameValueFields fields;
    // The subscript creates the field and SetText fills it in place; a name given twice keeps the
    // later text.
    for (const auto& [name, text] : pairs) kxSecuredString::SetText(fields[kxString(name)], text);
    return fields;
}

// The marker keeps an absent text apart from an empty one.
std::string Text(const std::optional<kxString>& text) {
    return text ? text->Str() : "<absent>";
}

// A call that does not throw gives "<no error>", so a missing exception fails the comparison with
// the expected message. Exceptions of other types are not caught here.
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const kxException& e) {
        return e.Message().Str();
    }
    return "<no error>";
}

// Covers both branches of RowText and the ways a slot can be absent. The amounts show that sign,
// separators and number of decimals do not matter, and that 10.559 becomes 10.55, not 10.56.
TEST(OpenTransactionIndex, SlotTextsAreWrittenOneWay) {
    struct Case {
        const char* name;
        size_t slot;
        std::unique_ptr<kxVariant> value;
        const char* text;  // null: absent
    };
    kxVariant null;
    // A NULL that has a type, as opposed to the "no value" case, which is a default-made variant,
    // and to the slot with no variant at all checked after the loop.
    null.SetNull(kxVariant::eSecuredString);
    const double doubleAmount = -12.5;
    Case cases[] = {
        {"negative text", kxIndexSlot::PurchaseAmount, Secured("-10.5"), "10.50"},
        {"further decimals cut", kxIndexSlot::PurchaseAmount, Secured("10.559"), "10.55"},
        {"thousands separators", kxIndexSlot::AuthAmount, Secured("1,234.5"), "1234.50"},
        {"stored double", kxIndexSlot::PurchaseAmount, std::make_unique<kxVariant>(doubleAmount), "12.50"},
        {"stored whole number", kxIndexSlot::GratuityAmount, std::make_unique<kxVariant>(10), "10.00"},
        {"plain text", kxIndexSlot::PurchaseAmount, std::make_unique<kxVariant>(kxString("5")), "5.00"},
        {"blank amount", kxIndexSlot::PurchaseAmount, Secured(" "), nullptr},
        {"NULL", kxIndexSlot::PurchaseAmount, std::make_unique<kxVariant>(&null, true, true), nullptr},
        {"no value", kxIndexSlot::InvoiceNo, std::make_unique<kxVariant>(), nullptr},
        {"account end", kxIndexSlot::Account, Secured("XXXXXXXXXXXX1234"), "1234"},
        {"short account", kxIndexSlot::Account, Secured("34"), "34"},
        {"other text as it is", kxIndexSlot::InvoiceNo, Secured(" 0012"), " 0012"},
        {"stored id", kxIndexSlot::Id, std::make_unique<kxVariant>(7), "7"},
    };
    for (Case& c : cases) {
        kxIndexRowValues row;
        // Moves the value out of the case, which is why the loop takes the cases by non-const
        // reference and can use each of them once.
        row.Set(c.slot, std::move(c.value));
        EXPECT_EQ(c.text ? c.text : "<absent>", Text(kxOpenTransactionIndex::RowText(row.View(), c.slot)))
            << c.name;
    }
    // The temporary row lives until the end of the full expression, so the pointers in its view
    // are still good inside RowText.
    EXPECT_EQ("<absent>", Text(kxOpenTransactionIndex::RowText(kxIndexRowValues().View(), kxIndexSlot::Id)));
}

// Compares all four keys of each row, so a key that should not exist is noticed as well as a wrong
// one.
TEST(OpenTransactionIndex, Keys) {
    struct Case {
        const char* name;
        kxIndexRowValues row;
        const char* transaction;
        const char* altTransaction;
        const char* record;
        const char* altRecord;
    };
    // In the first row "10" and "10.00" are the same number, so there is no alternative key. In
    // the second 8 differs from 10 and a Sequence is given, so all four keys exist. In the third
    // the missing AuthAmount counts as different from 5.00 and leaves ":::" as the alternative,
    // while in the last both amounts are missing and equal.
    Case cases[] = {
        {"equal amounts",
         Row({{"Account", "4111111111111234"},
              {"PurchaseAmount", "10.00"},
              {"AuthCode", "A1B2C3"},
              {"InvoiceNo", "1001"},
              {"AuthAmount", "10"}}),
         "1234:10.00:A1B2C3:1001", nullptr, nullptr, nullptr},
        {"smaller authorization",
         Row({{"Account", "4111111111111234"},
              {"PurchaseAmount", "10.00"},
              {"AuthCode", "A1B2C3"},
              {"InvoiceNo", "1001"},
              {"AuthAmount", "8"},
              {"Sequence", "17"}}),
         "1234:10.00:A1B2C3:1001", "1234:8.00:A1B2C3:1001", "17:10.00", "17:8.00"},
        {"absent parts", Row({{"PurchaseAmount", "5"}}), ":5.00::", ":::", nullptr, nullptr},
        {"nothing", Row({}), ":::", nullptr, nullptr, nullptr},
    };
    for (Case& c : cases) {
        const kxIndexKeys keys = kxOpenTransactionIndex::BuildKeys(c.row.View());
        // "-" stands for an absent key; a built key contains separators, so it cannot be mistaken
        // for one.
        auto text = [](const std::optional<kxString>& key) { return key ? key->Str() : std::string("-"); };
        EXPECT_EQ(c.transaction, keys.transaction.Str()) << c.name;
        EXPECT_EQ(c.altTransaction ? c.altTransaction : "-", text(keys.altTransaction)) << c.name;
        EXPECT_EQ(c.record ? c.record : "-", text(keys.record)) << c.name;
        EXPECT_EQ(c.altRecord ? c.altRecord : "-", text(keys.altRecord)) << c.name;
    }
}

TEST(OpenTransactionIndex, RowsThatCannotBeAdded) {
    kxOpenTransactionIndex index;
    // Gives the index one entry, which the duplicate below collides with and which must survive
    // all the refusals.
    index.AddEntry(Row({{"Id", "1"}, {"TranCode", "Sale"}}).View());
    EXPECT_EQ("Could not add request to container, \"request id\" could not be found.", ErrorOf([&] {
                  index.AddEntry(Row({{"TranCode", "Sale"}}).View());
              }));
    // An explicit -1 is refused with the same message as a missing Id.
    EXPECT_EQ("Could not add request to container, \"request id\" could not be found.", ErrorOf([&] {
                  index.AddEntry(Row({{"Id", "-1"}, {"TranCode", "Sale"}}).View());
              }));
    EXPECT_EQ("Could not add request to container, \"TranCode\" could not be found.", ErrorOf([&] {
                  index.AddEntry(Row({{"Id", "2"}}).View());
              }));
    EXPECT_EQ("Could not add request to container, request id: \"1\" already existed in the container.",
              ErrorOf([&] {
                  index.AddEntry(Row({{"Id", "1"}, {"TranCode", "Return"}}).View());
              }));
    // None of the refused rows left an entry behind, and the Return row with Id 1 did not replace
    // the Sale.
    EXPECT_EQ(1u, index.Count());
    EXPECT_EQ(kxTranCode::Sale, index.GetEntry(1).tranCode);
    EXPECT_EQ("Cannot find request id: \"9\".", ErrorOf([&] { index.GetEntry(9); }));
    // An unknown tran-code name is no reason to refuse a row; the entry gets 0.
    index.AddEntry(Row({{"Id", "3"}, {"TranCode", "NoSuchCode"}}).View());
    EXPECT_EQ(0, index.GetEntry(3).tranCode);
}

// Its four entries are chosen so that equal keys, alternative keys, record keys and the count of
// pre-authorizations each have an entry to show them. The index is a member, so changes made by
// one test are not seen by the next.
class IndexLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // Two equal sales, a sale with a smaller authorization and a record number, a pre-authorization.
        Add({{"Id", "1"},
             {"TranCode", "Sale"},
             {"Account", "XXXX1234"},
             {"PurchaseAmount", "10.00"},
             {"AuthCode", "A1"},
             {"InvoiceNo", "1001"}});
        // Same transaction key as entry 1, "1234:10.00:A1:1001", so a lookup has to choose between
        // the two. Neither has a Sequence, so neither has a record key.
        Add({{"Id", "2"},
             {"TranCode", "Sale"},
             {"Account", "XXXX1234"},
             {"PurchaseAmount", "10.00"},
             {"AuthCode", "A1"},
             {"InvoiceNo", "1001"}});
        // Indexed four times: "5678:20.00:B2:1002" and "5678:15.00:B2:1002" by transaction,
        // "33:20.00" and "33:15.00" by record.
        Add({{"Id", "3"},
             {"TranCode", "Sale"},
             {"Account", "XXXX5678"},
             {"PurchaseAmount", "20.00"},
             {"AuthCode", "B2"},
             {"InvoiceNo", "1002"},
             {"Sequence", "33"},
             {"AuthAmount", "15.00"}});
        // The one entry counted by OpenPreAuths and kept by Clear(true). Its amounts differ too,
        // so keeping it means keeping four keys.
        Add({{"Id", "4"},
             {"TranCode", "PreAuth"},
             {"Account", "XXXX9999"},
             {"PurchaseAmount", "50.00"},
             {"AuthCode", "C3"},
             {"InvoiceNo", "1003"},
             {"Sequence", "44"},
             {"AuthAmount", "40.00"}});
    }
    // The Row temporary owns the values and lasts until AddEntry returns; the entry keeps texts
    // and numbers made from them, not the pointers.
    void Add(Pairs slots) { index_.AddEntry(Row(slots).View()); }
    // The request id found for the fields, or the failure's text.
    std::string Find(int32_t tranCode, Pairs fields, int32_t expectedKind) {
        kxLocalBatchEntry* original = nullptr;
        try {
            // When FindOriginal throws, the comparison is not made, so the expected kind has no
            // effect in cases that expect a message.
            EXPECT_EQ(expectedKind, index_.FindOriginal(Fields(fields), tranCode, &original));
        } catch (const kxException& e) {
            return e.Message().Str();
        }
        // For a code that settles nothing FindOriginal leaves the pointer alone, and the null it
        // started with gives "none".
        return original ? std::to_string(original->requestId) : "none";
    }

    kxOpenTransactionIndex index_;
};

TEST_F(IndexLookup, VoidsAndAdjustmentsFindTheirOriginal) {
    using K = kxSettleKind::Kind;
    struct Case {
        const char* name;
        int32_t tranCode;
        Pairs fields;
        K kind;
        const char* found;
    };
    // In the first case the full account number is cut to 1234 and -10 becomes 10.00, which gives
    // the key of entries 1 and 2; the earlier wins. "1,0.00" reads as 10.00 and leads to the same
    // place. The cases with OriginalAuthorized search by the alternative key: 33 with 15.00, 5678
    // with 15, 44 with 40.00. The failing ones show the key that was searched, which is empty when
    // a by-record request has no RecordNo.
    const Case cases[] = {
        {"void by transaction: the earlier of two",
         kxTranCode::VoidSale,
         {{"AcctNo", "4111111111111234"}, {"Purchase", "-10"}, {"AuthCode", "A1"}, {"InvoiceNo", "1001"}},
         K::Void,
         "1"},
        {"amount with a separator",
         kxTranCode::Adjust,
         {{"AcctNo", "1234"}, {"Purchase", "1,0.00"}, {"AuthCode", "A1"}, {"InvoiceNo", "1001"}},
         K::Adjust,
         "1"},
        {"by record number",
         kxTranCode::AdjustByRecordNo,
         {{"RecordNo", "33"}, {"Purchase", "20.00"}},
         K::Adjust,
         "3"},
        {"record key of the original authorization",
         kxTranCode::VoidSaleByRecordNo,
         {{"RecordNo", "33"}, {"Purchase", "20.00"}, {"OriginalAuthorized", "15.00"}},
         K::Void,
         "3"},
        {"transaction key of the original authorization",
         kxTranCode::VoidSale,
         {{"AcctNo", "5678"},
          {"Purchase", "20.00"},
          {"AuthCode", "B2"},
          {"InvoiceNo", "1002"},
          {"OriginalAuthorized", "15"}},
         K::Void,
         "3"},
        {"pre-authorization by its alternative record key",
         kxTranCode::VoidSaleByRecordNo,
         {{"RecordNo", "44"}, {"Purchase", "50.00"}, {"OriginalAuthorized", "40.00"}},
         K::Void,
         "4"},
        {"no record number",
         kxTranCode::AdjustByRecordNo,
         {{"Purchase", "10.00"}},
         K::Adjust,
         "For a \"adjust\" transaction, cannot find the original request using the record key: \"\"."},
        {"row without a record number",
         kxTranCode::AdjustByRecordNo,
         {{"RecordNo", "7"}, {"Purchase", "10.00"}},
         K::Adjust,
         "For a \"adjust\" transaction, cannot find the original request using the record key: "
         "\"7:10.00\"."},
        {"other amount",
         kxTranCode::VoidSale,
         {{"AcctNo", "1234"}, {"Purchase", "10.01"}, {"AuthCode", "A1"}, {"InvoiceNo", "1001"}},
         K::Void,
         "For a \"void\" transaction, cannot find the original request using the transaction key: "
         "\"1234:10.01:A1:1001\"."},
        {"not a settling code", kxTranCode::Sale, {{"AcctNo", "1234"}}, K::None, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.found, Find(c.tranCode, c.fields, c.kind)) << c.name;
}

// A void looks at the tran code of a candidate and an adjustment at its gratuity, so the two
// halves of this test pass entries over for different reasons.
TEST_F(IndexLookup, SettledOriginalsArePassedOver) {
    const Pairs sale = {{"AcctNo", "1234"}, {"Purchase", "10.00"}, {"AuthCode", "A1"}, {"InvoiceNo", "1001"}};
    index_.SettleEntry(index_.GetEntry(1), kxSettleKind::Void, kxTranCode::VoidSale, 0);
    EXPECT_EQ("2", Find(kxTranCode::VoidSale, sale, kxSettleKind::Void));
    // With both sales voided no candidate is left, and the search falls back to the last one
    // examined instead of failing.
    index_.SettleEntry(index_.GetEntry(2), kxSettleKind::Void, kxTranCode::VoidSale, 0);
    EXPECT_EQ("2",
              Find(kxTranCode::VoidSale, sale, kxSettleKind::Void));  // all voided: the last one examined

    // Both sales still carry the VoidSale code, which does not matter to an adjustment. It is the
    // gratuity of 2.5 that takes entry 1 out of the way.
    index_.SettleEntry(index_.GetEntry(1), kxSettleKind::Adjust, kxTranCode::Adjust, 2.5);
    EXPECT_EQ("2", Find(kxTranCode::Adjust, sale, kxSettleKind::Adjust));
    index_.SettleEntry(index_.GetEntry(2), kxSettleKind::Adjust, kxTranCode::Adjust, 0);
    EXPECT_EQ("2",
              Find(kxTranCode::Adjust, sale, kxSettleKind::Adjust));  // a gratuity of 0 is not passed over
}

TEST_F(IndexLookup, CloseKeepsOpenPreAuthorizationsUnderAllTheirKeys) {
    EXPECT_EQ(1, index_.OpenPreAuths());
    // Drops the three sales and leaves entry 4, whose keys have to be put back into the emptied
    // maps.
    index_.Clear(true);
    EXPECT_EQ(1u, index_.Count());
    EXPECT_EQ(1, index_.OpenPreAuths());
    // The plain record key, "44:50.00".
    EXPECT_EQ("4", Find(kxTranCode::VoidSaleByRecordNo, {{"RecordNo", "44"}, {"Purchase", "50.00"}},
                        kxSettleKind::Void));
    // The alternative transaction key, "9999:40.00:C3:1003", since the request brings
    // OriginalAuthorized and no Authorize.
    EXPECT_EQ("4", Find(kxTranCode::VoidSale,
                        {{"AcctNo", "9999"},
                         {"Purchase", "50"},
                         {"AuthCode", "C3"},
                         {"InvoiceNo", "1003"},
                         {"OriginalAuthorized", "40"}},
                        kxSettleKind::Void));

    // Adjusted, it is a pre-authorization no longer: the next close drops it.
    index_.SettleEntry(index_.GetEntry(4), kxSettleKind::Adjust, kxTranCode::AdjustByRecordNo, 5);
    // An adjusted sale would have kept its code; a pre-authorization takes that of the adjustment,
    // and the counter goes from 1 to 0.
    EXPECT_EQ(kxTranCode::AdjustByRecordNo, index_.GetEntry(4).tranCode);
    EXPECT_EQ(0, index_.OpenPreAuths());
    // With the counter at 0, asking to keep pre-authorizations empties the index all the same.
    index_.Clear(true);
    EXPECT_EQ(0u, index_.Count());
}

TEST_F(IndexLookup, RekeyedEntriesAreFoundUnderTheirNewKeysOnly) {
    // RekeyEntry changes the entry in place, so this reference stays good and shows the new keys
    // afterwards.
    kxLocalBatchEntry& entry = index_.GetEntry(3);
    // Both amounts are now 22, so the four old keys give way to two: "5678:22.00:B2:1002" and
    // "33:22.00".
    index_.RekeyEntry(entry, Row({{"Id", "3"},
                                  {"TranCode", "Sale"},
                                  {"Account", "XXXX5678"},
                                  {"PurchaseAmount", "22.00"},
                                  {"AuthCode", "B2"},
                                  {"InvoiceNo", "1002"},
                                  {"Sequence", "33"},
                                  {"AuthAmount", "22"}})
                                 .View());
    EXPECT_EQ("3", Find(kxTranCode::AdjustByRecordNo, {{"RecordNo", "33"}, {"Purchase", "22.00"}},
                        kxSettleKind::Adjust));
    // The old record key must be gone, or a request with the former amount would still reach the
    // entry.
    EXPECT_EQ(
        "For a \"adjust\" transaction, cannot find the original request using the record key: \"33:20.00\".",
        Find(kxTranCode::AdjustByRecordNo, {{"RecordNo", "33"}, {"Purchase", "20.00"}},
             kxSettleKind::Adjust));
    EXPECT_FALSE(entry.keys.altTransaction.has_value());

    // An entry whose keys the maps do not hold under its id changes nothing.
    kxLocalBatchEntry stray = entry;
    // The copy has the keys of entry 3 under another id. Its transaction key is in the map, but
    // only for request 3, and the message names both ids.
    stray.requestId = 9;
    EXPECT_EQ(
        "Request id: \"3\" and transaction key: \"5678:22.00:B2:1002\", cannot find the actual request id: "
        "\"9\".",
        ErrorOf([&] {
            index_.RekeyEntry(stray, Row({{"Id", "9"}}).View());
        }));
    // "zzz" sorts after the indexed keys, which begin with digits, so the search reaches the end
    // of the map and reports the key as missing.
    stray.keys.transaction = kxString("zzz");
    EXPECT_EQ("Cannot find transaction key: \"zzz\".", ErrorOf([&] {
                  index_.RekeyEntry(stray, Row({{"Id", "9"}}).View());
              }));
    // An id of -1 is refused before any key is looked up, so the bad key does not show in the
    // message.
    stray.requestId = -1;
    EXPECT_EQ("Cannot find request id: \"-1\".", ErrorOf([&] { index_.RekeyEntry(stray, Row({}).View()); }));
}

TEST(OpenTransactionIndex, IndexRowOfAStoredTransaction) {
    // Id starts as 77 to show that it is overwritten, Memo belongs to no slot, and AuthCode and
    // InvoiceNo are left out to give absent slots.
    kxNameValueFields fields = Fields({{"Id", "77"},
                                       {"Purchase", "12.34"},
                                       {"AcctNo", "XXXX4321"},
                                       {"TranCode", "Sale"},
                                       {"RecordNo", "5"},
                                       {"Authorize", "10.00"},
                                       {"Gratuity", "1.00"},
                                       {"Memo", "m"}});
    const kxIndexRowValues row = kxOpenTransactionIndex::BuildIndexRow(fields, 12);
    EXPECT_EQ("12", fields[kxString("Id")].GetText().Str());
    // In the order of kxIndexSlot, one text per slot, because the loop uses the slot as the index.
    const char* expected[] = {"12", "12.34", "4321", "<absent>", "Sale", "<absent>", "1.00", "5", "10.00"};
    for (size_t slot = 0; slot < kxIndexSlot::Count_; ++slot) {
        EXPECT_EQ(expected[slot], Text(kxOpenTransactionIndex::RowText(row.View(), slot))) << slot;
    }
    // Request ids start at 1; 0 is refused before fields is touched.
    EXPECT_EQ("Invalid request id: \"0\".",
              ErrorOf([&] { kxOpenTransactionIndex::BuildIndexRow(fields, 0); }));
}

}  // namespace
