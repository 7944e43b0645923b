// The operations of the rule language over value sets: value references (value, value2, process_value),
// substr, mask, creditcard_brand, lookup, math, format_number and the typed literals of comparisons. Each
// takes its call text as found in the statement and returns a new text; none keeps state. Any thread, one
// evaluation per value set at a time; they read only the start-up tables.
#pragma once

#include <cstdint>

#include "foundation/kxString.h"
#include "foundation/kxWipingString.h"
#include "localbatch/Layer.h"
#include "localbatch/rules/kxValueSet.h"

// A value reference looked up in a set.
struct kxFoundValue {
    kxSecuredString* entry = nullptr;  // null when no name was present
    bool processed = false;            // a process_value name was examined: the value is transformed
    int32_t elementId = -1;            // the element id of the last process_value name examined
};

// Looks the names of a value reference ("value(Track2,AcctNo,process_value(EncryptedBlock))") up in set, in
// order. With createMissing, a reference of exactly one name that is absent is added with an empty value.
kxFoundValue FindValue(const kxString& callText, kxValueSet& set, bool createMissing);
kxFoundValue FindValue(const kxString& callText, const kxValueSet& set);

// The plain text of a value reference, transformed when a process_value name was examined; empty when
// absent. value2 reads `second`; without a second set (null) value2 finds nothing. *exists (when given) tells
// whether the set held a name.
kxWipingString ResolveValue(const kxString& callText, const kxValueSet* first, const kxValueSet* second,
                            bool* exists = nullptr);

// EncryptedBlock (element 41) text after its first "|", further "|" turned into "="; empty otherwise.
kxWipingString ProcessValue(int32_t elementId, const kxString& text);

// substr(START, COUNT, 'DELIMITER'): the part of text the arguments select; never reads past its end.
kxWipingString ApplySubstr(const kxString& text, const kxString& callText);
// mask('M', FIRST, END-EXPRESSION): characters FIRST to END - 1 overwritten with M ("length" in the
// expression is the text's length). Without a quoted mask character the text is unchanged.
kxWipingString ApplyMask(const kxString& text, const kxString& callText);

// creditcard_brand(id) gives the card-type flag as decimal text, any other argument list the card type's
// code ("VISA", "M/C", "OTHER"); empty for a flag the card-type table does not hold.
kxString ApplyCreditCardBrand(const kxString& text, const kxString& callText);
// The card-type flag of a card-type or tran-type word or of an account number; 16 (OTHER) when none.
int32_t ResolveCardTypeFlag(const kxString& text);

// lookup(VALUE, TABLE) with TABLE TranCode (the tran-code id, "0" unknown; *found set when known) or
// IsTranCodeByRecNo ("true"/"false"); other tables give the empty text. The looked-up text is VALUE's value
// reference, or `text` when VALUE is empty or no first set is given; it goes to *resolved when given.
kxWipingString ApplyLookup(const kxString& text, const kxString& callText, const kxValueSet* first,
                           kxWipingString* resolved, const kxValueSet* second, bool* found);

// math(EXPRESSION): operands that are not numbers are value references, replaced by their values; a value
// that does not read as a number counts as 0, so values never add operators or parentheses. The result is
// in the "%+2.15f" form. Evaluation errors throw kxException.
kxString EvaluateMath(const kxString& callText, const kxValueSet* first, const kxValueSet* second);

// format_number(DECIMALS, ROUND, SEPARATOR, PREFIX, SUFFIX) of text read as a number (non-numeric: 0).
kxString ApplyFormatNumber(const kxString& text, const kxString& callText);

// A typed literal of a comparison, TranType('Credit') or CmdStatus('Error'): the quoted text, emptied when
// the table of that name does not know it; other names give the text as it is.
kxString ResolveTypedLiteral(const kxString& side);

// text when it reads as a number, else "0": what math substitutes for an operand.
kxWipingString NumberOrZero(const kxString& text);
// Up to count characters of text from pos (at most its length) as a plain copy that is wiped when it dies.
kxWipingString WipingPart(const kxString& text, kxString::size_type pos,
                          kxString::size_type count = kxString::npos);
