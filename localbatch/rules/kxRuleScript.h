// A script of the rule language: statement and label lines run in order against one or two value sets,
// with forward jumps to labels, stopping at the first raised error. A script object belongs to one thread at
// a time.
#pragma once

#include <vector>

#include "foundation/kxString.h"
#include "localbatch/Layer.h"
#include "localbatch/rules/kxValueSet.h"

class kxRuleScript {
public:
    kxRuleScript() = default;
    // The lines in order; a table of statements ended by an empty entry may be passed whole: the runner
    // skips zero-length lines.
    explicit kxRuleScript(std::vector<kxString> lines) : lines_(std::move(lines)) {}

    std::vector<kxString>& Lines() { return lines_; }
    const std::vector<kxString>& Lines() const { return lines_; }
    // After a run: the message that stopped it, otherwise the result of the last evaluated line (empty when
    // every check of a validation script passed).
    const kxString& Result() const { return result_; }

private:
    friend void RunScript(kxRuleScript& script, const kxValueSet* first, const kxValueSet* second);

    kxString result_;
    std::vector<kxString> lines_;
};

// Runs the script's lines (validate results raw). A met throw_error stops the run with its message as the
// result; goto_label continues after the first later "script_label:" line of that name (forward only, so a
// script cannot loop). Math errors (kxException) leave the function with the result of the line before.
// value2 reads `second`, which may be null (value2 then finds nothing).
void RunScript(kxRuleScript& script, const kxValueSet* first, const kxValueSet* second);
