/*
 * Turns a tree of template nodes into an XML document over a value set. BuildXmlFromNodes empties
 * the output, writes the declaration and hands the roots to a TemplateWriter, which walks the tree
 * depth first and appends to one text. A node's statement decides whether it is written and, for a
 * leaf, with which value; the set's own value is the fallback. The finished text is enciphered
 * into the output in one step at the end.
 */
#include "localbatch/text/kxXmlTemplateWriter.h"

#include "foundation/kxWipingString.h"
#include "localbatch/kxLocalBatchTables.h"
#include "localbatch/rules/kxCardDataMask.h"
#include "localbatch/rules/kxRuleStatements.h"
#include "localbatch/rules/kxRuleSyntax.h"

namespace {

// The text between the quotes of add_literal('...'); empty unless the quotes cut it into exactly three parts.
kxString LiteralText(const kxString& action) {
    std::vector<kxString> parts;
    // add_literal('lit') splits into "add_literal(", "lit" and ")", and the middle part is the
    // literal. One more apostrophe inside the literal makes four parts and so gives the empty
    // text.
    if (action.Split(kxSharedText(kxShared::Apostrophe), parts) != 3) return kxString();
    return parts[1];
}

// Holds a reference to the set, so the set must outlive the writer.
class TemplateWriter {
public:
    TemplateWriter(const kxValueSet& set, bool pretty) : set_(set), pretty_(pretty) {}

    // A node whose id has no name is dropped together with its children, since the return comes
    // before the walk goes down.
    void Write(const kxTemplateNode& node, int indent) {
        const kxString name = GetElementNameById(node.elementId);
        if (name.IsEmpty()) return;  // an id the element table does not hold names no element
        if (node.children.empty()) {
            WriteLeaf(node, name, indent);
        } else {
            WriteContainer(node, name, indent);
        }
    }

    kxWipingString& Text() { return text_; }

private:
    kxWipingString Evaluate(const kxString& statement) const {
        return EvaluateStatement(statement, false, &set_, nullptr);
    }

    // A statement that is no condition has no effect on a container and is not even evaluated. A
    // container whose children all write nothing still gets its two tags, as in
    // "<RStream></RStream>".
    void WriteContainer(const kxTemplateNode& node, const kxString& name, int indent) {
        if (GetStatementKind(node.statement) == kxStatementKind::Condition &&
            GetConditionAction(Evaluate(node.statement)) == kxConditionAction::DoNothing) {
            return;
        }
        text_.Append(kxString::XmlOpenTag(name, pretty_, Indent(indent)));
        for (const kxTemplateNode& child : node.children) Write(child, pretty_ ? indent + 1 : 0);
        text_.Append(kxString::XmlCloseTag(name, pretty_, Indent(indent)));
    }

    // The statement's value comes first and the set's value second. Both an empty result and the
    // actions that leave value empty lead to that second step; do_nothing returns before it.
    void WriteLeaf(const kxTemplateNode& node, const kxString& name, int indent) {
        kxWipingString value;
        if (!node.statement.IsEmpty()) {
            kxWipingString result = Evaluate(node.statement);
            if (GetStatementKind(node.statement) != kxStatementKind::Condition) {
                value = std::move(result);
            } else {
                switch (GetConditionAction(result)) {
                    case kxConditionAction::AddLiteral:
                        value = LiteralText(result);
                        break;
                    case kxConditionAction::Generate:
                        // The chosen action is itself a statement: generate(value(B),substr(0,2))
                        // with B "xyz" gives "xy".
                        value = Evaluate(result);
                        break;
                    case kxConditionAction::AddElement:  // the element with the set's value, as do_default
                    case kxConditionAction::DoDefault:
                        break;
                    default:  // do_nothing, or a text that is no action
                        return;
                }
            }
        }
        // The set's own value, card data masked: an AcctNo or ExpDate whose masking statement gave nothing is
        // never written in clear.
        if (value.IsEmpty()) {
            const auto it = set_.find(name);
            if (it != set_.end()) value = MaskCardData(node.elementId, it->second.GetText());
        }
        if (value.IsEmpty()) return;
        // As it stands, no escaping (see the header).
        text_.Append(kxString::XmlOpenTag(name, false, Indent(indent)));
        text_.Append(value);
        // No indent here, because the closing tag follows the value on the same line.
        text_.Append(kxString::XmlCloseTag(name, pretty_, 0));
    }

    int Indent(int indent) const { return pretty_ ? indent : 0; }

    const kxValueSet& set_;
    const bool pretty_;
    kxWipingString text_;
};

}  // namespace

void BuildXmlFromTemplate(kxSecuredString& output, const kxValueSet& set, bool pretty) {
    BuildXmlFromNodes(GetResponseTemplate(), output, set, pretty);
}

void BuildXmlFromNodes(const std::vector<kxTemplateNode>& roots, kxSecuredString& output,
                       const kxValueSet& set, bool pretty) {
    // Emptied before anything is evaluated, so a statement that throws leaves an empty output and
    // not the document of an earlier call.
    output.Empty(true);
    // Returns ahead of the declaration, so an empty set gives no text at all and not a document
    // without elements.
    if (set.empty()) return;
    TemplateWriter writer(set, pretty);
    writer.Text().Append(LocalBatchTables().XmlDeclaration());
    if (pretty) writer.Text().Append(kxSharedText(kxShared::CrLf));
    for (const kxTemplateNode& root : roots) writer.Write(root, 0);
    kxSecuredString::SetText(output, writer.Text().Text(), writer.Text().Length());
}
