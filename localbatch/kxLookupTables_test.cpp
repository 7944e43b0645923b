/*
 * Checks the lookup tables through the free functions over the program-wide instance, so an
 * expectation covers the table's content and the function that reads it together. Most tests walk
 * an array of cases, each an input with its expected answer, and stream the input into the failure
 * message; EXPECT macros let the remaining rows run after a mismatch. Expected ids and flags are
 * written as plain numbers instead of enumerators, which pins the numbering itself. The tests only
 * read, so they need no setup and no particular order.
 */
#include "localbatch/kxLookupTables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The whole name must be in the table, with its prefix. "Sale" and "FSASale" share id 1, but
// "EMVReturnByRecordNo" gives 0 although id 4 has a plain name, because that variant is not
// listed. Letter case and a trailing space also count.
TEST(LookupTables, TranCodeIdsByExactName) {
    struct Case {
        const char* name;
        int32_t id;
    };
    const Case cases[] = {
        {"Sale", 1},
        {"sale", 0},
        {"FSASale", 1},
        {"NoNSFSale", 1},
        {"EMVSale", 1},
        {"FSASaleByRecordNo", 2},
        {"PreAuthCaptureByRecordNo", 12},
        {"GetSignature", 15},
        {"ReverseFSASale", 45},
        {"ReverseSale", 45},
        {"SAF_ForwardAll", 47},
        {"VoidReload", 54},
        {"ReverseFSASaleByRecordNo", 55},
        {"ReverseSaleByRecordNo", 55},
        {"EMVReturnByRecordNo", 0},
        {"", 0},
        {"Sale ", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id, GetTranCodeId(kxString(c.name))) << c.name;
        // The same row goes through the const char* overload, which has to agree with the kxString
        // one.
        EXPECT_EQ(c.id, GetTranCodeId(c.name)) << c.name;
    }
    // The cast selects the const char* overload explicitly; a null pointer counts as an unknown
    // name.
    EXPECT_EQ(0, GetTranCodeId(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(IsEMVTranCode(kxString("EMVVoiceAuth")));
    EXPECT_FALSE(IsEMVTranCode(kxString("VoiceAuth")));
    EXPECT_FALSE(IsEMVTranCode(kxString("FSASale")));
    // The prefix alone is not enough: the full name must be known as well.
    EXPECT_FALSE(IsEMVTranCode(kxString("EMVNothing")));
}

// For kinds 1 and 2 the prefix goes in front of the canonical name and the result must itself be a
// known name: id 36 gives "EMVParamDownload", while id 4 with kind 1 would be
// "EMVReturnByRecordNo" and so gives an empty text.
TEST(LookupTables, TranCodeNamesAreCanonicalWithTheirPrefix) {
    struct Case {
        int32_t id;
        int32_t kind;
        const char* name;
    };
    // Kind 3 adds no prefix, so {1, 3} gives "Sale" and the NoNSF variant cannot be recovered from
    // the result. For id 45 "ReverseFSASale" wins over "ReverseSale" because F sorts before S. Id
    // 55 keeps "ReverseSaleByRecordNo", so its FSA spelling must not be stored as a plain name, or
    // it would win the same way.
    const Case cases[] = {
        {1, 0, "Sale"},
        {1, 1, "EMVSale"},
        {1, 2, "FSASale"},
        {1, 3, "Sale"},
        {45, 0, "ReverseFSASale"},  // the byte-wise smallest plain name
        {55, 0, "ReverseSaleByRecordNo"},
        {55, 2, ""},  // FSA in front of it is no tran-code name
        {4, 1, ""},
        {4, 0, "ReturnByRecordNo"},
        {2, 2, "FSASaleByRecordNo"},
        {36, 1, "EMVParamDownload"},
        {0, 0, ""},
        {56, 0, ""},
        {56, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxString(c.name), GetTranCodeName(c.id, c.kind)) << c.id << " kind " << c.kind;
    }
    // Every id from 1 to 55 has a canonical name that maps back to it.
    for (int32_t id = 1; id <= 55; ++id) EXPECT_EQ(id, GetTranCodeId(GetTranCodeName(id, 0))) << id;
}

// Only codes are matched, not display names: "M/C" gives 4 in either letter case, while its
// display name "Master Card" gives 0.
TEST(LookupTables, CardTypesByFlagAndCode) {
    struct Case {
        const char* code;
        int32_t flag;
    };
    const Case cases[] = {
        {"AMEX", 1},   {"VISA", 2},        {"visa", 2},        {"M/C", 4},
        {"m/c", 4},    {"Master Card", 0}, {"Discover", 0},    {"DCVR", 8},
        {"OTHER", 16}, {"dclb", 32},       {"Foodstamp", 256}, {"companycheck", 16384},
        {"", 0},       {"EBT Food", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.flag, GetCardTypeFlag(kxString(c.code))) << c.code;

    EXPECT_EQ(kxString("Master Card"), GetCardTypeText(4, true, false));
    EXPECT_EQ(kxString("M/C"), GetCardTypeText(4, false, false));
    EXPECT_EQ(kxString("master card"), GetCardTypeText(4, true, true));
    EXPECT_EQ(kxString("ebt ewic"), GetCardTypeText(1024, true, true));
    EXPECT_EQ(kxString("Private Label"), GetCardTypeText(16, true, false));
    // The lookup takes a single flag, not a mask: 3 is Amex and Visa combined and matches no
    // entry. The next line tries 32768, one bit above the highest flag.
    EXPECT_EQ(kxString(), GetCardTypeText(3, true, false));
    EXPECT_EQ(kxString(), GetCardTypeText(32768, false, false));
}

// Tran types and card types use separate flag numberings, so the same number differs in meaning:
// 128 is PrePaid as a tran type but Debit as a card type. Passing one where the other is expected
// still finds an entry, just the wrong one.
TEST(LookupTables, TranTypesAndTheirCardTypes) {
    EXPECT_EQ(8, GetTranTypeFlag(kxString("Debit")));
    EXPECT_EQ(512, GetTranTypeFlag(kxString("VehicleTag")));
    EXPECT_EQ(0, GetTranTypeFlag(kxString("debit")));
    EXPECT_EQ(128, GetTranTypeCardType(8));
    EXPECT_EQ(128, GetTranTypeCardType(16));
    EXPECT_EQ(2048, GetTranTypeCardType(128));
    EXPECT_EQ(4096, GetTranTypeCardType(256));
    // Credit is a known tran type without a card type, so it gives the same 0 as the unknown
    // combination 3; a caller cannot tell the two apart from this result.
    EXPECT_EQ(0, GetTranTypeCardType(1));
    EXPECT_EQ(0, GetTranTypeCardType(3));
    // CanadianDebit (16), PrePaid (128) and Loyalty (256) have a card type yet are absent here,
    // while Credit (1) is present without one. Neither table can be derived from the other.
    const std::set<int32_t> cardTranTypes = {1, 2, 4, 8, 32};
    for (int32_t flag : {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512}) {
        EXPECT_EQ(cardTranTypes.count(flag) != 0, IsCardTranType(flag)) << flag;
    }
    EXPECT_TRUE(IsCardTranType(kxString("EBT")));
    EXPECT_FALSE(IsCardTranType(kxString("CanadianDebit")));
    // An unknown name has flag 0, which the loop above shows to be no card tran type.
    EXPECT_FALSE(IsCardTranType(kxString("Nothing")));
}

TEST(LookupTables, EntryMethodsStatusLettersAndOperators) {
    EXPECT_EQ(kxString("Chip"), GetEntryMethodName(1));
    EXPECT_EQ(kxString("Chip Fallback/Swiped"), GetEntryMethodName(3));
    EXPECT_EQ(kxString("Token"), GetEntryMethodName(8));
    EXPECT_EQ(kxString(), GetEntryMethodName(9));
    EXPECT_EQ(kxString(), GetEntryMethodName(0));

    const char* letters[] = {"V", "A", "-", "X", "D"};
    // Ids start at 1, hence the index id - 1. Both directions are checked, so the two maps must
    // stay in step.
    for (int32_t id = 1; id <= 5; ++id) {
        EXPECT_EQ(kxString(letters[id - 1]), GetStatusLetter(id));
        EXPECT_EQ(id, GetStatusId(kxString(letters[id - 1])));
    }
    EXPECT_EQ(kxString(), GetStatusLetter(6));
    EXPECT_EQ(0, GetStatusId(kxString("v")));

    const char* operators[] = {"<>", "<=", ">=", "=", ">", "<"};
    for (int32_t id = 1; id <= 6; ++id) {
        EXPECT_EQ(id, GetOperatorId(kxString(operators[id - 1])));
        EXPECT_EQ(kxString(operators[id - 1]), GetOperatorText(id));
    }
    // An unknown operator gives -1, unlike the 0 of the other id lookups, so a test against 0
    // would take it for a match.
    EXPECT_EQ(-1, GetOperatorId(kxString("=>")));
    EXPECT_EQ(-1, GetOperatorId(kxString("==")));
    EXPECT_EQ(-1, GetOperatorId(kxString()));
    EXPECT_EQ(kxString(), GetOperatorText(0));
}

TEST(LookupTables, ByRecordNumberTable) {
    struct Case {
        int32_t id;
        bool member;
        bool flag;
    };
    const Case cases[] = {
        {2, true, true},   {4, true, true},   {40, true, true},  {6, true, false},  {8, true, false},
        {10, true, false}, {12, true, false}, {55, true, false}, {1, false, false}, {0, false, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected value makes a member row fail if the call
        // leaves the flag unwritten.
        bool flag = !c.flag;
        EXPECT_EQ(c.member, IsTranCodeByRecNo(c.id)) << c.id;
        EXPECT_EQ(c.member, IsTranCodeByRecNo(c.id, &flag)) << c.id;
        // For an id outside the table the flag's value is left unchecked, so callers should look
        // at the return value first.
        if (c.member) {
            EXPECT_EQ(c.flag, flag) << c.id;
        }
    }
}

// Membership over every id from 0 to 56 against the sets written out here.
TEST(LookupTables, TranCodeSetsById) {
    struct Case {
        const char* name;
        // This pointer type picks the id overload of IsCreditCardTranCode, which also exists for
        // names.
        bool (*test)(int32_t);
        std::set<int32_t> members;
    };
    // The sets overlap. Voiding a sale (5) counts as a refund and voiding a return (7) as a
    // charge, and both are also void and credit-card codes, so a caller must not treat the sets as
    // exclusive classes.
    const Case cases[] = {
        {"credit card", IsCreditCardTranCode, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                               11, 12, 13, 17, 18, 20, 21, 34, 40, 55}},
        {"charge", IsChargeTranCode, {1, 2, 7, 8, 12, 13, 18, 20, 23, 26, 27, 28, 44, 54}},
        {"refund", IsRefundTranCode, {3, 4, 5, 6, 21, 22, 25, 29, 41, 43, 45, 46}},
        {"void", IsVoidTranCode, {5, 6, 7, 8, 27, 28, 29, 34, 54, 55}},
        {"adjust", IsAdjustTranCode, {9, 10, 42}},
        {"capture", IsCaptureTranCode, {12, 18, 43}},
        {"pre-authorization", IsPreAuthTranCode, {11, 40}},
    };
    for (const Case& c : cases) {
        // 0 and 56 lie just outside the ids 1 to 55 and must be in no set.
        for (int32_t id = 0; id <= 56; ++id)
            EXPECT_EQ(c.members.count(id) != 0, c.test(id)) << c.name << " " << id;
    }
}

TEST(LookupTables, TranCodeSetsByName) {
    struct Case {
        const char* name;
        bool batch;
        bool creditCard;
    };
    const Case cases[] = {
        {"Sale", true, true},
        {"EMVSale", true, true},   // a variant counts through its id
        {"PreAuth", false, true},  // id 11 stays out of the batch set
        {"EMVPreAuth", false, true},
        {"PreAuthByRecordNo", false, true},
        {"ChipOverrideSale", true, true},
        {"ReverseFSASale", true, false},  // ids 42 to 46 are batch codes but no credit-card codes
        {"ReverseAdjust", true, false},
        {"ReverseSaleByRecordNo", true, true},
        {"AuthOnly", false, true},
        {"Voucher", true, true},
        {"ZeroAuth", false, false},
        {"BatchClose", false, false},
        {"sale", false, false},  // unknown names are never members
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.batch, IsBatchTranCode(kxString(c.name))) << c.name;
        EXPECT_EQ(c.creditCard, IsCreditCardTranCode(kxString(c.name))) << c.name;
    }
    // The batch set by id, through each id's canonical name.
    const std::set<int32_t> batch = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12,
                                     13, 18, 20, 21, 34, 42, 43, 44, 45, 46, 55};
    // The batch test takes only names, so each id is turned into its canonical name first. That
    // loses nothing, since membership depends on the id and not on the spelling.
    for (int32_t id = 1; id <= 55; ++id)
        EXPECT_EQ(batch.count(id) != 0, IsBatchTranCode(GetTranCodeName(id, 0))) << id;
}

}  // namespace
