// The rule language's fixed texts: its keywords, the statements and section paths the program holds, and the
// two stored check scripts. Built once with the local batch tables; afterwards any thread reads them, no
// lock.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "foundation/kxString.h"
#include "localbatch/Layer.h"

// Every keyword of the rule language (matched case-sensitively), and the tran-code prefixes.
enum class kxRuleWord {
    Condition,
    Generate,
    Update,
    Validate,
    Value,
    Value2,
    ProcessValue,
    Substr,
    Mask,
    Length,
    CreditCardBrand,
    Id,
    Name,
    Math,
    MathOperators,
    FormatNumber,
    ElementTextNode,
    Lookup,
    TranCodeTable,
    IsTranCodeByRecNoTable,
    Boolean,
    CompoundBoolean,
    Or,
    And,
    AddElement,
    AddLiteral,
    DoNothing,
    DoDefault,
    True,
    False,
    Exist,
    NotExist,
    Empty,
    NotEmpty,
    GotoLabel,
    ThrowError,
    Return,
    ScriptLabelLine,
    GotoLabelResult,
    ThrowErrorResult,
    ReturnResult,
    ValuePlaceholder,
    // Put in front of a canonical tran-code name for its EMV and FSA variants; the third adds nothing.
    EmvPrefix,
    FsaPrefix,
    NoPrefix,
    Count_
};

// The statements the program holds as constants.
enum class kxBuiltInStatement {
    AcctNoCut,        // the account number before "="
    AcctNoMasked,     // the same, all but the last four digits masked (reply AcctNo; the store)
    AcctNoUpdate,     // masks the account digits inside the stored value
    AcctNoXmlUpdate,  // masks the reply document's AcctNo
    ExpDateCut,       // the four characters after "="
    ExpDateMasked,    // the same, masked (reply ExpDate)
    ExpDateUpdate,
    ExpDateXmlUpdate,
    AuthorizeFormatted,       // the reply document's Authorize, two decimals
    AuthorizeSum,             // Purchase + Gratuity + CashBack, two decimals (reply Authorize; the store)
    CardTypeName,             // the card brand name for the reply CardType
    TranResponseUnlessError,  // TranResponse is written only when CmdStatus is not Error
    EmvDataExists,
    ValueOfName,  // a printf format: the value name goes in place of %s
    Count_
};

// Paths of the request and reply sections.
enum class kxSectionPath { CmdResponse, TranResponse, Transaction, Count_ };

class kxRuleConstants {
public:
    kxRuleConstants();
    kxRuleConstants(const kxRuleConstants&) = delete;
    kxRuleConstants& operator=(const kxRuleConstants&) = delete;

    const kxString& Word(kxRuleWord which) const { return words_[static_cast<size_t>(which)]; }
    const kxString& Statement(kxBuiltInStatement which) const {
        return statements_[static_cast<size_t>(which)];
    }
    const kxString& Section(kxSectionPath which) const { return sections_[static_cast<size_t>(which)]; }
    // The reference scripts of the script runner, statement by statement.
    const std::vector<kxString>& RequestCheckScript() const { return requestCheck_; }
    const std::vector<kxString>& UpdateCheckScript() const { return updateCheck_; }

private:
    std::array<kxString, static_cast<size_t>(kxRuleWord::Count_)> words_;
    std::array<kxString, static_cast<size_t>(kxBuiltInStatement::Count_)> statements_;
    std::array<kxString, static_cast<size_t>(kxSectionPath::Count_)> sections_;
    std::vector<kxString> requestCheck_;
    std::vector<kxString> updateCheck_;
};

// The program-wide constants (see kxLocalBatchTables).
const kxString& RuleWord(kxRuleWord which);
const kxString& BuiltInStatement(kxBuiltInStatement which);
const kxString& SectionPath(kxSectionPath which);
const std::vector<kxString>& RequestCheckScript();
const std::vector<kxString>& UpdateCheckScript();
