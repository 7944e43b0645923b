/*
 * Passes the lines one by one to EvaluateStatement in raw mode, which leaves the result words in
 * place that tell a jump from a raised error. RunScript reads those words, and FindLabel supplies
 * the line to jump to.
 */
#include "localbatch/rules/kxRuleScript.h"

#include "localbatch/kxRuleConstants.h"
#include "localbatch/rules/kxRuleStatements.h"

namespace {

// The index of the first line after `from` that labels `label`, or npos.
size_t FindLabel(const std::vector<kxString>& lines, size_t from, const kxString& label) {
    const kxString& marker = RuleWord(kxRuleWord::ScriptLabelLine);
    for (size_t i = from + 1; i < lines.size(); ++i) {
        // The rest of the line must equal the label: for b, the line script_label:bb does not
        // match.
        if (lines[i].StartsWith(marker) && lines[i].Mid(marker.Length()) == label) return i;
    }
    return std::string::npos;
}

}  // namespace

void RunScript(kxRuleScript& script, const kxValueSet* first, const kxValueSet* second) {
    const kxString& gotoLabel = RuleWord(kxRuleWord::GotoLabelResult);
    const kxString& throwError = RuleWord(kxRuleWord::ThrowErrorResult);
    const std::vector<kxString>& lines = script.lines_;
    script.result_.Empty();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Length() == 0 || lines[i].StartsWith(gotoLabel)) continue;
        script.result_ = EvaluateStatement(lines[i], true, first, second);
        if (script.result_.StartsWith(throwError)) {
            script.result_ = script.result_.Mid(throwError.Length());
            return;
        }
        if (script.result_.StartsWith(gotoLabel)) {
            const size_t label = FindLabel(lines, i, script.result_.Mid(gotoLabel.Length()));
            if (label != std::string::npos) {
                // Cleared so that a jump to a label on the last line does not leave its own text
                // as the result. When the label is absent the text stays and the next line runs.
                script.result_.Empty();
                i = label;
            }
        }
    }
}
