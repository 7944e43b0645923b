/*
 * Pins the fixed texts held by the local batch tables: rule statements, keywords, check scripts,
 * store texts and default connection values. Each case asks an accessor for an entry by its enum
 * value and compares the result with a literal copy. Several texts depend on one another, since
 * statements recur inside scripts and in the response template, so a change to one usually needs
 * the same change in the others. The cases only read and need no order.
 */
#include "localbatch/kxLocalBatchTables.h"

#include <gtest/gtest.h>

namespace {

// The statements are data for the rule language, so they are compared as text and nothing here
// evaluates them.
TEST(LocalBatchTables, HoldsTheRuleStatementsByteForByte) {
    struct Case {
        kxBuiltInStatement which;
        const char* text;
    };
    // The AcctNo and ExpDate groups share their value and substr steps: Masked adds a mask step to
    // Cut, and Update is Masked with update in place of generate. The two masked statements,
    // AuthorizeSum, CardTypeName and TranResponseUnlessError also appear word for word in the
    // expected response template of the element name tests.
    const Case cases[] = {
        {kxBuiltInStatement::AcctNoCut,
         "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='))"},
        {kxBuiltInStatement::AcctNoMasked,
         "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),mask('X',0,length-4))"},
        {kxBuiltInStatement::AcctNoUpdate,
         "update(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),mask('X',0,length-4))"},
        {kxBuiltInStatement::AcctNoXmlUpdate,
         "update(element_text_node(RStream/TranResponse/AcctNo),mask('X',0,length-4))"},
        {kxBuiltInStatement::ExpDateCut,
         "generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4))"},
        {kxBuiltInStatement::ExpDateMasked,
         "generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4),mask('X',length))"},
        {kxBuiltInStatement::ExpDateUpdate,
         "update(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4),mask('X',length))"},
        {kxBuiltInStatement::ExpDateXmlUpdate,
         "update(element_text_node(RStream/TranResponse/ExpDate),mask('X',length))"},
        {kxBuiltInStatement::AuthorizeFormatted,
         "generate(element_text_node(RStream/TranResponse/Amount/Authorize),format_number(2))"},
        {kxBuiltInStatement::AuthorizeSum,
         "generate(math(value(Purchase)+value(Gratuity)+value(CashBack)),format_number(2))"},
        {kxBuiltInStatement::CardTypeName,
         "condition(compound_boolean(boolean(value(TranType)=TranType('Credit')) or "
         "boolean(value(TranType)=TranType('EMVCredit'))),generate(value(Track2,AcctNo,"
         "process_value(EncryptedBlock)),substr(0,'='),creditcard_brand(name)),generate(value(CardType,"
         "TranType),"
         "creditcard_brand(name)))"},
        {kxBuiltInStatement::TranResponseUnlessError,
         "condition(boolean(value(CmdStatus)<>CmdStatus('Error')),add_element,do_nothing)"},
        {kxBuiltInStatement::EmvDataExists, "validate(value(EMVData),exist(return),'true')"},
        {kxBuiltInStatement::ValueOfName, "generate(value(%s))"},
    };
    for (const Case& c : cases) EXPECT_EQ(kxString(c.text), BuiltInStatement(c.which)) << c.text;

    // The TranResponse path is also written out inside the two XmlUpdate statements and
    // AuthorizeFormatted above, so renaming a section means changing those texts too.
    EXPECT_EQ(kxString("RStream/CmdResponse"), SectionPath(kxSectionPath::CmdResponse));
    EXPECT_EQ(kxString("RStream/TranResponse"), SectionPath(kxSectionPath::TranResponse));
    EXPECT_EQ(kxString("TStream/Transaction"), SectionPath(kxSectionPath::Transaction));
}

// A colon is part of some words: "goto_label:" and "throw_error:" carry one here, while the
// scripts write goto_label and throw_error without it. GetTranCodeName puts the EMV and FSA
// prefixes in front of a tran code name.
TEST(LocalBatchTables, HoldsTheRuleKeywords) {
    struct Case {
        kxRuleWord which;
        const char* text;
    };
    const Case cases[] = {
        {kxRuleWord::Condition, "condition"},
        {kxRuleWord::Value2, "value2"},
        {kxRuleWord::ProcessValue, "process_value"},
        {kxRuleWord::CreditCardBrand, "creditcard_brand"},
        {kxRuleWord::MathOperators, "+-*/"},
        {kxRuleWord::ElementTextNode, "element_text_node"},
        {kxRuleWord::TranCodeTable, "TranCode"},
        {kxRuleWord::IsTranCodeByRecNoTable, "IsTranCodeByRecNo"},
        {kxRuleWord::CompoundBoolean, "compound_boolean"},
        {kxRuleWord::Or, "or"},
        {kxRuleWord::And, "and"},
        {kxRuleWord::DoDefault, "do_default"},
        {kxRuleWord::NotEmpty, "not_empty"},
        {kxRuleWord::Return, "return"},
        {kxRuleWord::ScriptLabelLine, "script_label:"},
        {kxRuleWord::GotoLabelResult, "goto_label:"},
        {kxRuleWord::ThrowErrorResult, "throw_error:"},
        {kxRuleWord::ReturnResult, "return:"},
        {kxRuleWord::ValuePlaceholder, "%value%"},
        {kxRuleWord::EmvPrefix, "EMV"},
        {kxRuleWord::FsaPrefix, "FSA"},
        {kxRuleWord::NoPrefix, ""},
    };
    // Prints the expected text on failure, which tells which row of the table broke.
    for (const Case& c : cases) EXPECT_EQ(kxString(c.text), RuleWord(c.which)) << c.text;
}

// Checks the length of each script and a selection of its lines, so a line added or removed shows
// up even where its text is not compared.
TEST(LocalBatchTables, HoldsTheTwoCheckScripts) {
    const std::vector<kxString>& request = RequestCheckScript();
    // Must be an ASSERT: the lines below index up to request[13], the last of the 14.
    ASSERT_EQ(14u, request.size());
    EXPECT_EQ(kxString("validate(value(TranCode),not_exist(throw_error),'TranCode is required.')"),
              request[0]);
    // The message contains %value%, the same text as the ValuePlaceholder keyword, so the two have
    // to stay equal.
    EXPECT_EQ(kxString("validate(lookup(value(TranCode),TranCode),not_exist(throw_error),'Unknown TranCode: "
                       "%value%.')"),
              request[2]);
    // The first argument of validate is the ExpDateCut statement in full.
    EXPECT_EQ(kxString("validate(generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4)),"
                       "empty(throw_error),'ExpDate cannot be empty')"),
              request[7]);
    // A label takes a whole line of its own, made of the ScriptLabelLine keyword and the label's
    // name, and counts as one of the 14 entries.
    EXPECT_EQ(kxString("script_label:label_1"), request[8]);
    EXPECT_EQ(
        kxString("validate(condition(boolean(value(Purchase)=0),true,false),true(throw_error),'Purchase "
                 "must be greater than zero.')"),
        request[11]);
    EXPECT_EQ(kxString("validate(value(RefNo),empty(throw_error),'RefNo cannot be empty')"), request[13]);

    const std::vector<kxString>& update = UpdateCheckScript();
    // Guards the indexes up to update[4] in the same way.
    ASSERT_EQ(5u, update.size());
    // Names label_1 as its target. That label stands at index 3, so the lines at 1 and 2, the
    // AcctNo comparison among them, lie between the jump and its target.
    EXPECT_EQ(kxString("validate(lookup(value2(TranCode),IsTranCodeByRecNo),true(goto_label),'label_1')"),
              update[0]);
    // Both sides of the comparison use the AcctNoCut steps; the left reads through value and the
    // right through value2.
    EXPECT_EQ(
        kxString("validate(condition(boolean(generate(value(Track2,AcctNo,process_value(EncryptedBlock)),"
                 "substr(0,'='))=generate(value2(Track2,AcctNo,process_value(EncryptedBlock)),"
                 "substr(0,'='))),true,false),false(throw_error),'For the original and it's update, the "
                 "AcctNo values don't match.')"),
        update[1]);
    EXPECT_EQ(kxString("script_label:label_1"), update[3]);
    // Stands after label_1, unlike the AcctNo comparison.
    EXPECT_EQ(
        kxString("validate(condition(boolean(value(Purchase)=value2(Purchase)),true,false),"
                 "false(throw_error),'For the original and it's update, the Purchase values don't match.')"),
        update[4]);
}

TEST(LocalBatchTables, HoldsTheStoreTexts) {
    // This is one control character, code 28 in ASCII, written as a hex escape because it has no
    // printable form.
    EXPECT_EQ(kxString("\x1C"), StoreText(kxStoreText::FieldSeparator));
    EXPECT_EQ(kxString("="), StoreText(kxStoreText::NameValueSeparator));
    // Both fill texts are a single 0; the width in the names is not part of the text.
    EXPECT_EQ(kxString("0"), StoreText(kxStoreText::ZeroFill6));
    EXPECT_EQ(kxString("0"), StoreText(kxStoreText::ZeroFill12));
    EXPECT_EQ(kxString("RecordNumberRequested"), StoreText(kxStoreText::RecordNumberRequested));
    EXPECT_EQ(kxString("brand_name"), StoreText(kxStoreText::BrandName));
    EXPECT_EQ(kxString("major_industry_id"), StoreText(kxStoreText::MajorIndustryId));
    EXPECT_EQ(kxString("card_number_length"), StoreText(kxStoreText::CardNumberLength));
    EXPECT_EQ(kxString("issuer_id_length"), StoreText(kxStoreText::IssuerIdLength));
    EXPECT_EQ(kxString("issuer_id_range"), StoreText(kxStoreText::IssuerIdRange));
    // The declaration is a member of the tables object itself and not a store text, so it is read
    // through LocalBatchTables().
    EXPECT_EQ(kxString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), LocalBatchTables().XmlDeclaration());
}

// Also covers the construction order: the default values start out empty and are filled by the
// schema catalogue's builder, which therefore has to run after them.
TEST(LocalBatchTables, FillsTheDefaultConnectionValues) {
    // The values documented in docs/local-batch-store.md.
    const kxDefaultConnection& defaults = DefaultConnection();
    EXPECT_EQ(kxString("ktxuser"), defaults.UserName().GetText());
    EXPECT_EQ(kxString("Ktx#Lb2.0"), defaults.Password().GetText());
    EXPECT_EQ(kxString("localhost\\KTXLOCALBATCH"), defaults.Server().GetText());
    EXPECT_EQ(kxString("KtxLBatch"), defaults.Database().GetText());
    // Held enciphered, not as the plain text.
    EXPECT_NE(kxString("KtxLBatch"), static_cast<const kxString&>(defaults.Database()));
}

}  // namespace
