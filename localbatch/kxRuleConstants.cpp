/*
 * Holds the fixed texts of the rule language (words, ready-made statements, section paths and two
 * validation scripts) and converts them to kxString when a kxRuleConstants is constructed. The
 * literal arrays are indexed by the enumerators' positions, so an array and its enum have to
 * change together. The free functions at the end reach the finished strings through
 * LocalBatchTables() and return references to them, so callers share one copy.
 */
#include "localbatch/kxRuleConstants.h"

#include "localbatch/kxLocalBatchTables.h"

namespace {

// In the order of kxRuleWord.
constexpr const char* kWords[] = {
    "condition",
    "generate",
    "update",
    "validate",
    "value",
    "value2",
    "process_value",
    "substr",
    "mask",
    "length",
    "creditcard_brand",
    "id",
    "name",
    "math",
    "+-*/",
    "format_number",
    "element_text_node",
    "lookup",
    "TranCode",
    "IsTranCodeByRecNo",
    "boolean",
    "compound_boolean",
    "or",
    "and",
    "add_element",
    "add_literal",
    "do_nothing",
    "do_default",
    "true",
    "false",
    "exist",
    "not_exist",
    "empty",
    "not_empty",
    "goto_label",
    "throw_error",
    "return",
    "script_label:",
    "goto_label:",
    "throw_error:",
    "return:",
    "%value%",
    "EMV",
    "FSA",
    "",
};
// This catches a missing or extra word, but not two swapped ones: those still compile, and
// RuleWord would then return the wrong text.
static_assert(std::size(kWords) == static_cast<size_t>(kxRuleWord::Count_));

// In the order of kxBuiltInStatement.
constexpr const char* kStatements[] = {
    "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='))",
    "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),mask('X',0,length-4))",
    "update(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),mask('X',0,length-4))",
    "update(element_text_node(RStream/TranResponse/AcctNo),mask('X',0,length-4))",
    "generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4))",
    "generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4),mask('X',length))",
    "update(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4),mask('X',length))",
    "update(element_text_node(RStream/TranResponse/ExpDate),mask('X',length))",
    "generate(element_text_node(RStream/TranResponse/Amount/Authorize),format_number(2))",
    "generate(math(value(Purchase)+value(Gratuity)+value(CashBack)),format_number(2))",
    "condition(compound_boolean(boolean(value(TranType)=TranType('Credit')) or "
    "boolean(value(TranType)=TranType('EMVCredit'))),"
    "generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),creditcard_brand(name)),"
    "generate(value(CardType,TranType),creditcard_brand(name)))",
    "condition(boolean(value(CmdStatus)<>CmdStatus('Error')),add_element,do_nothing)",
    "validate(value(EMVData),exist(return),'true')",
    "generate(value(%s))",
};
// Adjacent literals with no comma between them join into one statement, so this counts statements
// and not source lines. The condition with compound_boolean is written as four literals and counts
// once; a comma too many or too few breaks the build here.
static_assert(std::size(kStatements) == static_cast<size_t>(kxBuiltInStatement::Count_));

// Listed in the order of kxSectionPath.
constexpr const char* kSections[] = {"RStream/CmdResponse", "RStream/TranResponse", "TStream/Transaction"};
static_assert(std::size(kSections) == static_cast<size_t>(kxSectionPath::Count_));

// A request must carry a known TranCode; unless it works by record number, an account number and an expiry
// date; and always a non-zero Purchase and a RefNo.
constexpr const char* kRequestCheck[] = {
    "validate(value(TranCode),not_exist(throw_error),'TranCode is required.')",
    "validate(value(TranCode),empty(throw_error),'TranCode cannot be empty')",
    "validate(lookup(value(TranCode),TranCode),not_exist(throw_error),'Unknown TranCode: %value%.')",
    "validate(lookup(value(TranCode),IsTranCodeByRecNo),true(goto_label),'label_1')",
    "validate(value(Track2,AcctNo,process_value(EncryptedBlock)),not_exist(throw_error),'AcctNo is "
    "required.')",
    "validate(value(Track2,ExpDate,process_value(EncryptedBlock)),not_exist(throw_error),'ExpDate is "
    "required.')",
    "validate(generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'=')),empty(throw_error),"
    "'AcctNo cannot be empty')",
    "validate(generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4)),empty(throw_error),"
    "'ExpDate cannot be empty')",
    "script_label:label_1",
    "validate(value(Purchase),not_exist(throw_error),'Purchase is required.')",
    "validate(value(Purchase),empty(throw_error),'Purchase cannot be empty')",
    "validate(condition(boolean(value(Purchase)=0),true,false),true(throw_error),"
    "'Purchase must be greater than zero.')",
    "validate(value(RefNo),not_exist(throw_error),'RefNo is required.')",
    "validate(value(RefNo),empty(throw_error),'RefNo cannot be empty')",
};

// An update (first set) against the earlier transaction it refers to (second set). Long rules are written
// as concatenated pieces on purpose.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wstring-concatenation"
#endif
// Here value reads the update and value2 the earlier transaction. If the earlier TranCode works by
// record number, control jumps to label_1 and only the Purchase amounts are compared. Otherwise
// AcctNo and ExpDate are compared first, with the same substr applied to both sides. Each
// condition turns its comparison into true or false, and false throws the message. The request
// check has a label_1 too, but each script is kept in its own vector.
constexpr const char* kUpdateCheck[] = {
    "validate(lookup(value2(TranCode),IsTranCodeByRecNo),true(goto_label),'label_1')",
    "validate(condition(boolean(generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='))="
    "generate(value2(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='))),true,false),"
    "false(throw_error),'For the original and it's update, the AcctNo values don't match.')",
    "validate(condition(boolean(generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4))="
    "generate(value2(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4))),true,false),"
    "false(throw_error),'For the original and it's update, the ExpDate values don't match.')",
    "script_label:label_1",
    "validate(condition(boolean(value(Purchase)=value2(Purchase)),true,false),false(throw_error),"
    "'For the original and it's update, the Purchase values don't match.')",
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// N is deduced from the literal array and must equal the target's size. A larger target would
// otherwise keep unset strings at its end, and a smaller one would be written past its end.
template <typename Array, size_t N>
void Fill(Array& target, const char* const (&texts)[N]) {
    static_assert(std::tuple_size_v<Array> == N);
    for (size_t i = 0; i < N; ++i) target[i] = kxString(texts[i]);
}

}  // namespace

// The scripts go into vectors because no enum indexes them, so a rule can be added by extending
// its array alone. Their order is kept and matters: a field is tested for existence before it is
// tested for being empty, and the goto_label rule has to stand ahead of the rules it skips.
kxRuleConstants::kxRuleConstants()
    : requestCheck_(std::begin(kRequestCheck), std::end(kRequestCheck)),
      updateCheck_(std::begin(kUpdateCheck), std::end(kUpdateCheck)) {
    Fill(words_, kWords);
    Fill(statements_, kStatements);
    Fill(sections_, kSections);
}

// The reference points into the shared tables, so nothing is copied. Count_ is only the array size
// and must not be passed, here or to the two lookups below.
const kxString& RuleWord(kxRuleWord which) {
    return LocalBatchTables().Rules().Word(which);
}
// Statements come back as written: the last one still contains its %s, which has to be filled in
// before the text is a usable rule.
const kxString& BuiltInStatement(kxBuiltInStatement which) {
    return LocalBatchTables().Rules().Statement(which);
}
// Paths carry no slash at either end, so a child name needs its own separator, as in
// RStream/TranResponse/AcctNo.
const kxString& SectionPath(kxSectionPath which) {
    return LocalBatchTables().Rules().Section(which);
}
// The rules depend on running from first to last. With a TranCode that works by record number, the
// fourth rule jumps to label_1, past the four AcctNo and ExpDate rules, and continues with
// Purchase and RefNo; any other known TranCode falls through and has to pass them all.
const std::vector<kxString>& RequestCheckScript() {
    return LocalBatchTables().Rules().RequestCheckScript();
}
// Needs both transactions at hand, since its rules read value as well as value2. It only compares
// them; whether the fields are present and filled is the subject of the request check.
const std::vector<kxString>& UpdateCheckScript() {
    return LocalBatchTables().Rules().UpdateCheckScript();
}
