/*
 * Checks the documents written from the response template and from small trees built in the tests.
 * Build runs the response template over a list of pairs, and the later tests call
 * BuildXmlFromNodes with an RStream root and one or two leaves, so that a single statement decides
 * the result. The expected texts are compared whole, which pins element order, white space and the
 * elements left out as well as the values.
 */
#include "localbatch/text/kxXmlTemplateWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "localbatch/kxRuleConstants.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Names that no template node uses may be put in too; conditions read them, as value(A) does
// below.
kxValueSet Set(const Pairs& pairs) {
    kxValueSet set;
    for (const auto& [name, value] : pairs) AddValue(set, kxString(name), kxString(value));
    return set;
}

// Gives the output a content beforehand, so a writer that appended to it, or returned without
// emptying it, would fail the comparison.
kxSecuredString Earlier() {
    kxSecuredString output;
    kxSecuredString::SetText(output, "earlier");
    return output;
}

// Starts from a filled output on purpose, so even the empty-set case shows that the earlier text
// is gone.
std::string Build(const Pairs& values, bool pretty) {
    kxSecuredString output = Earlier();
    BuildXmlFromTemplate(output, Set(values), pretty);
    return output.GetText().Str();
}

// Some expected elements have no entry here and come from the template's statements: AcctNo and
// ExpDate are written masked with nothing but Track2 given, CardType comes out as VISA, and
// Authorize is 10.00 + 2.50 = 12.50. Memo must not appear, as the template has no such element.
const Pairs kApproved = {
    {"CmdStatus", "Approved"},
    {"ResponseOrigin", "Processor"},
    {"KTXXReturnCode", "000000"},
    {"TextResponse", "AP"},
    {"TranType", "Credit"},
    {"TranCode", "Sale"},
    {"MerchantID", "M1"},
    {"Track2", "4111111111111111=2512101"},
    {"Purchase", "10.00"},
    {"Gratuity", "2.50"},
    {"RefNo", "0042"},
    {"Memo", "not in the template"},
};

// The elements follow the template's order, not the list's: CmdStatus is first in the set but
// third in CmdResponse. The 16-digit account number becomes twelve X and its last four digits.
TEST(XmlTemplateWriter, WritesTheResponseTemplatePretty) {
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<RStream>\r\n"
        "\t<CmdResponse>\r\n"
        "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
        "\t\t<KTXXReturnCode>000000</KTXXReturnCode>\r\n"
        "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
        "\t\t<TextResponse>AP</TextResponse>\r\n"
        "\t</CmdResponse>\r\n"
        "\t<TranResponse>\r\n"
        "\t\t<MerchantID>M1</MerchantID>\r\n"
        "\t\t<AcctNo>XXXXXXXXXXXX1111</AcctNo>\r\n"
        "\t\t<ExpDate>XXXX</ExpDate>\r\n"
        "\t\t<CardType>VISA</CardType>\r\n"
        "\t\t<TranCode>Sale</TranCode>\r\n"
        "\t\t<RefNo>0042</RefNo>\r\n"
        "\t\t<Amount>\r\n"
        "\t\t\t<Purchase>10.00</Purchase>\r\n"
        "\t\t\t<Gratuity>2.50</Gratuity>\r\n"
        "\t\t\t<Authorize>12.50</Authorize>\r\n"
        "\t\t</Amount>\r\n"
        "\t</TranResponse>\r\n"
        "</RStream>\r\n",
        Build(kApproved, true));
}

// The same set as in the pretty test, so the two results may differ in white space alone. No CR LF
// follows the declaration or the last element either.
TEST(XmlTemplateWriter, WritesTheResponseTemplateOnOneLine) {
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RStream><CmdResponse>"
        "<ResponseOrigin>Processor</ResponseOrigin><KTXXReturnCode>000000</KTXXReturnCode>"
        "<CmdStatus>Approved</CmdStatus><TextResponse>AP</TextResponse></CmdResponse><TranResponse>"
        "<MerchantID>M1</MerchantID><AcctNo>XXXXXXXXXXXX1111</AcctNo><ExpDate>XXXX</ExpDate>"
        "<CardType>VISA</CardType><TranCode>Sale</TranCode><RefNo>0042</RefNo><Amount>"
        "<Purchase>10.00</Purchase><Gratuity>2.50</Gratuity><Authorize>12.50</Authorize></Amount>"
        "</TranResponse></RStream>",
        Build(kApproved, false));
}

// Purchase has a value but is not written, because leaving out the TranResponse container leaves
// out its children with it. CmdResponse elements without a value, such as ResponseOrigin, are
// dropped singly.
TEST(XmlTemplateWriter, ErrorReplyHasNoTranResponse) {
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RStream><CmdResponse><CmdStatus>Error</CmdStatus>"
        "<TextResponse>No</TextResponse></CmdResponse></RStream>",
        Build({{"CmdStatus", "Error"}, {"TextResponse", "No"}, {"Purchase", "1.00"}}, false));
}

// Not even the declaration is written, whichever layout is asked for.
TEST(XmlTemplateWriter, EmptySetWritesNothing) {
    for (const bool pretty : {false, true}) EXPECT_EQ("", Build({}, pretty));
}

// Runs one statement at a time, on the leaf or on its container, to show what each action word
// does there. The same word can act differently: a failed condition on the leaf leaves
// "<RStream></RStream>", on the container it leaves nothing after the declaration.
TEST(XmlTemplateWriter, LeafAndContainerConditions) {
    struct Case {
        const char* name;
        const char* statement;
        bool container;  // the statement stands on the RStream root, else on its Memo leaf
        Pairs values;
        const char* body;  // the document after the declaration
    };
    // With A equal to 1 the middle argument is chosen, otherwise the last one, so the value of A
    // in a row decides whether the node is written.
    const char* const kAddElement = "condition(boolean(value(A)=1),add_element,do_nothing)";
    // Memo has a value in most rows even where it must not be written, so its absence comes from
    // the statement and not from an empty value. In the add_literal('') row the empty literal
    // counts as no value, and the set's "m" is written instead.
    const Case cases[] = {
        {"add_element writes the set's value, unescaped",
         kAddElement,
         false,
         {{"A", "1"}, {"Memo", "a<b&c"}},
         "<RStream><Memo>a<b&c</Memo></RStream>"},
        {"add_element without a value writes nothing",
         kAddElement,
         false,
         {{"A", "1"}},
         "<RStream></RStream>"},
        {"do_nothing leaves the leaf out",
         kAddElement,
         false,
         {{"A", "2"}, {"Memo", "m"}},
         "<RStream></RStream>"},
        {"add_literal writes the quoted text",
         "condition(boolean(value(A)=1),add_literal('lit'),do_nothing)",
         false,
         {{"A", "1"}, {"Memo", "m"}},
         "<RStream><Memo>lit</Memo></RStream>"},
        {"add_literal of an empty literal falls back to the set",
         "condition(boolean(value(A)=1),add_literal(''),do_nothing)",
         false,
         {{"A", "1"}, {"Memo", "m"}},
         "<RStream><Memo>m</Memo></RStream>"},
        {"a generate action is evaluated",
         "condition(boolean(value(A)=1),generate(value(B),substr(0,2)),do_nothing)",
         false,
         {{"A", "1"}, {"B", "xyz"}, {"Memo", "m"}},
         "<RStream><Memo>xy</Memo></RStream>"},
        {"do_default writes the set's value",
         "condition(boolean(value(A)=1),do_default,do_nothing)",
         false,
         {{"A", "1"}, {"Memo", "m"}},
         "<RStream><Memo>m</Memo></RStream>"},
        {"a word that is no action leaves the leaf out",
         "condition(boolean(value(A)=1),true,false)",
         false,
         {{"A", "1"}, {"Memo", "m"}},
         "<RStream></RStream>"},
        {"a generate leaf with no result takes the set's value",
         "generate(value(Missing))",
         false,
         {{"Memo", "m"}},
         "<RStream><Memo>m</Memo></RStream>"},
        {"a container whose condition holds",
         kAddElement,
         true,
         {{"A", "1"}, {"Memo", "m"}},
         "<RStream><Memo>m</Memo></RStream>"},
        {"a container whose condition fails is left out", kAddElement, true, {{"A", "2"}, {"Memo", "m"}}, ""},
        {"a container whose condition gives no action word is left out",
         "condition(boolean(value(A)=1),true,false)",
         true,
         {{"A", "1"}, {"Memo", "m"}},
         ""},
    };
    for (const Case& c : cases) {
        const kxString statement(c.statement);
        // The statement goes on exactly one of the two nodes and the other gets an empty one,
        // which leaves the container unconditional or makes the leaf take the set's value.
        std::vector<kxTemplateNode> roots = {{kxElement::RStream,
                                              c.container ? statement : kxString(),
                                              {{kxElement::Memo, c.container ? kxString() : statement, {}}}}};
        kxSecuredString output = Earlier();
        BuildXmlFromNodes(roots, output, Set(c.values), false);
        // The declaration is expected in front of every body, even an empty one: the set is not
        // empty, so the document is begun before the root is judged.
        EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + c.body, output.GetText().Str())
            << c.name;
    }
}

// Card data is never written in clear: where the masking statement gives nothing (a track that starts or ends
// with "=") or a leaf has no statement, the set's AcctNo and ExpDate are masked themselves.
TEST(XmlTemplateWriter, CardDataIsMaskedWhereTheStatementGivesNothing) {
    const kxString accountMasked = BuiltInStatement(kxBuiltInStatement::AcctNoMasked);
    const kxString expiryMasked = BuiltInStatement(kxBuiltInStatement::ExpDateMasked);
    struct Case {
        const char* name;
        bool statements;  // the leaves carry the built-in masking statements, else none
        Pairs values;
        const char* body;
    };
    // In the first row the "=" counts as a character to mask: 17 characters give thirteen X and
    // the last four digits. In the row whose track ends with "=", the account number comes from
    // the track although the set has no AcctNo, while the expiry after the "=" is empty and the
    // set's ExpDate is masked in its place.
    const Case cases[] = {
        {"account number that starts with =",
         true,
         {{"AcctNo", "=4111111111111111"}, {"ExpDate", "1225"}},
         "<AcctNo>XXXXXXXXXXXXX1111</AcctNo><ExpDate>XXXX</ExpDate>"},
        {"track that starts with =",
         true,
         {{"Track2", "=2512101"}, {"AcctNo", "4111111111111111"}, {"ExpDate", "1225"}},
         "<AcctNo>XXXXXXXXXXXX1111</AcctNo><ExpDate>XXXX</ExpDate>"},
        {"track that ends with =",
         true,
         {{"Track2", "4111111111111111="}, {"ExpDate", "1225"}},
         "<AcctNo>XXXXXXXXXXXX1111</AcctNo><ExpDate>XXXX</ExpDate>"},
        {"leaves without statements",
         false,
         {{"AcctNo", "4111111111111111"}, {"ExpDate", "1225"}},
         "<AcctNo>XXXXXXXXXXXX1111</AcctNo><ExpDate>XXXX</ExpDate>"},
    };
    for (const Case& c : cases) {
        // The leaves differ between rows in their statements alone, so the rows with and without
        // statements must reach the same masked form.
        const std::vector<kxTemplateNode> roots = {
            {kxElement::RStream,
             kxString(),
             {{kxElement::AcctNo, c.statements ? accountMasked : kxString(), {}},
              {kxElement::ExpDate, c.statements ? expiryMasked : kxString(), {}}}}};
        kxSecuredString output;
        BuildXmlFromNodes(roots, output, Set(c.values), false);
        EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RStream>") + c.body + "</RStream>",
                  output.GetText().Str())
            << c.name;
    }
}

}  // namespace
