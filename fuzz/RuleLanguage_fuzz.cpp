// Rule statements and scripts from untrusted text: the input's lines up to the first empty line are a
// script, the lines after it NAME=VALUE pairs of the value set (also read as value2) and, whole, an XML
// document. Every statement is evaluated, generated over the document and applied as an update; only
// kxException (math and validation errors) may leave the evaluator, and masking never changes a length.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/kxException.h"
#include "localbatch/rules/kxRuleOperations.h"
#include "localbatch/rules/kxRuleScript.h"
#include "localbatch/rules/kxRuleStatements.h"

namespace {

std::vector<kxString> SplitLines(const std::string& text) {
    std::vector<kxString> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
    lines.emplace_back(text.substr(from));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t blank = input.find("\n\n");
    const std::vector<kxString> script = SplitLines(input.substr(0, blank));
    const std::string valuesText = blank == std::string::npos ? std::string() : input.substr(blank + 2);

    kxValueSet values;
    for (const kxString& line : SplitLines(valuesText)) {
        const kxString::size_type equals = line.Find(kxString("="));
        if (equals != kxString::npos) AddValue(values, line.Left(equals), line.Mid(equals + 1));
    }
    kxSecuredString document;
    kxSecuredString::SetText(document, valuesText.c_str());

    kxRuleScript runner(script);
    try {
        RunScript(runner, &values, &values);
    } catch (const kxException&) {
    }
    for (const kxString& line : script) {
        try {
            EvaluateStatement(line, false, &values, &values);
        } catch (const kxException&) {
        }
        try {
            GenerateFromXml(line, document);
            kxSecuredString changed = document;
            ApplyXmlUpdate(line, changed, true);
            kxValueSet updated = values;
            ApplyUpdate(line, updated, true);
        } catch (const kxException&) {
        }
        if (ApplyMask(line, line).Length() != line.Length()) std::abort();
        if (ApplySubstr(line, line).Length() > line.Length()) std::abort();
    }
    return 0;
}
