/*
 * Checks the section readers against short XML texts: which path a kind gives, where a section's
 * content starts and ends, and which name and value pairs reach the set. The cases stand in
 * tables, and a loop runs the rows and prints a row's name on a mismatch. Reply and request texts
 * go in through Secured and results come back through Contents. The sets of the table cases start
 * out from Stale, so a reader that does not clear its set fails. The last test feeds generated
 * bytes and asks no more than that the calls return.
 */
#include "localbatch/text/kxXmlSections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The length goes along with the data, so a text with a NUL byte inside, as the last test makes,
// is handed over whole.
kxSecuredString Secured(const std::string& text) {
    kxSecuredString secured;
    kxSecuredString::SetText(secured, text.data(), static_cast<kxString::size_type>(text.size()));
    return secured;
}

// Keeps the order in which the set is walked, so a comparison checks order as well as content.
// Expected lists are therefore sorted by name: CmdStatus stands before ResponseOrigin although
// kReply has them the other way round.
Pairs Contents(const kxValueSet& set) {
    Pairs pairs;
    for (const auto& [name, value] : set) pairs.emplace_back(name.Str(), value.GetText().Str());
    return pairs;
}

// The one entry appears in no expected list, so if it survives a read the comparison fails, even
// where the expected result is empty.
kxValueSet Stale() {
    kxValueSet set;
    AddValue(set, kxString("Stale"), kxString("1"));
    return set;
}

// TextResponse ends in a blank to show that trailing white space is kept, and Amount is a
// container whose two children must show up beside AcctNo and RefNo.
const std::string kReply =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<RStream>\r\n"
    "\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
    "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
    "\t\t<TextResponse>AP 123 </TextResponse>\r\n"
    "\t</CmdResponse>\r\n"
    "\t<TranResponse>\r\n"
    "\t\t<AcctNo>XXXXXXXXXXXX1111</AcctNo>\r\n"
    "\t\t<Amount>\r\n"
    "\t\t\t<Purchase>10.00</Purchase>\r\n"
    "\t\t\t<Authorize>12.50</Authorize>\r\n"
    "\t\t</Amount>\r\n"
    "\t\t<RefNo>0042</RefNo>\r\n"
    "\t</TranResponse>\r\n"
    "</RStream>\r\n";

const Pairs kCommand = {
    {"CmdStatus", "Approved"}, {"ResponseOrigin", "Processor"}, {"TextResponse", "AP 123 "}};

TEST(XmlSections, SectionPaths) {
    EXPECT_EQ("RStream/TranResponse", GetSectionPath(3).Str());
    EXPECT_EQ("RStream/CmdResponse", GetSectionPath(4).Str());
    for (const int32_t kind : {0, 1, 2, 5, -1}) EXPECT_EQ("", GetSectionPath(kind).Str()) << kind;
}

// In "<R><C>xy</C></R>" the two open tags take positions 0 to 5, so the content starts at 6 and
// the closing tag of C stands at 8. With the empty path, "<a><b>xy</b></a>" gives 3, just after
// the first ">", and 8, the first "</".
TEST(XmlSections, FindSectionContentSetsWhatItFound) {
    struct Case {
        const char* name;
        const char* path;
        std::string text;
        bool found;
        kxString::size_type start;
        kxString::size_type end;
    };
    // Both values lie beyond the end of the case texts, so an untouched position cannot be
    // mistaken for a found one.
    const kxString::size_type kStart = 100;  // the caller's values
    const kxString::size_type kEnd = 200;
    const Case cases[] = {
        {"path found", "R/C", "<R><C>xy</C></R>", true, 6, 8},
        {"names trimmed, empties dropped", " R // C ", "<R><C>xy</C></R>", true, 6, 8},
        {"open tag without closing tag", "R/C", "<R><C>xy</R>", false, 6, kEnd},
        {"first name missing", "Q/C", "<R><C>xy</C></R>", false, kStart, kEnd},
        {"open tag ending the text", "R", "<R>", false, kStart, kEnd},
        {"empty text", "R", "", false, kStart, kEnd},
        {"empty path: first > to the first </", "", "<a><b>xy</b></a>", true, 3, 8},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because a failed search leaves them alone and would otherwise
        // show the positions of the case before.
        kxString::size_type start = kStart;
        kxString::size_type end = kEnd;
        EXPECT_EQ(c.found, FindSectionContent(kxString(c.path), kxString(c.text), start, end)) << c.name;
        EXPECT_EQ(c.start, start) << c.name;
        EXPECT_EQ(c.end, end) << c.name;
    }
}

// The rows cover what is stored, what is skipped and what could stop the scan from moving on. In
// the container row Deep lies two levels down and still stands beside Purchase and After, while
// Amount and Inner give no entry.
TEST(XmlSections, ReadElementValues) {
    struct Case {
        const char* name;
        std::string content;
        Pairs values;
    };
    const Case cases[] = {
        {"leading blanks removed, trailing kept", "<A> \r\n x </A>\r\n<B>y</B>", {{"A", "x "}, {"B", "y"}}},
        {"containers are not stored, their children are",
         "<Amount><Purchase>1</Purchase><Inner>\r\n <Deep>2</Deep></Inner></Amount><After>3</After>",
         {{"After", "3"}, {"Deep", "2"}, {"Purchase", "1"}}},
        {"a tag with attributes is skipped", "<A x='1'>v</A><B>w</B>", {{"B", "w"}}},
        {"a self-closing tag is skipped", "<A/><B>w</B>", {{"B", "w"}}},
        {"an empty element is not stored", "<A></A><B>w</B>", {{"B", "w"}}},
        {"text and stray closing tags between elements", "text</X> <A>1</A> more", {{"A", "1"}}},
        {"values stay as written", "<A>a &amp; b</A>", {{"A", "a &amp; b"}}},
        // The scan moves past each tag in the cases that could hold it in place.
        {"a < without >", "<A>1</A><B", {{"A", "1"}}},
        {"an empty tag", "<><A>1</A><>", {{"A", "1"}}},
        {"a tag that ends the content", "<A>1</A><B>", {{"A", "1"}}},
        {"a repeated name keeps its first value", "<A>1</A><A>2</A><B>3</B>", {{"A", "1"}, {"B", "3"}}},
        {"a repeated container is read inside",
         "<M><A>1</A></M><M><A>2</A><B>3</B></M>",
         {{"A", "1"}, {"B", "3"}}},
        {"a name also matches a longer earlier name", "<AB>1</AB><A>2</A>", {{"A", "1"}, {"AB", "1"}}},
        {"no tags", "just text", {}},
        {"empty content", "", {}},
    };
    for (const Case& c : cases) {
        kxValueSet set = Stale();
        ReadElementValues(kxString(c.content), set);
        EXPECT_EQ(c.values, Contents(set)) << c.name;
    }
}

// The command set must come out the same whatever the kind, since the kind chooses the detail
// section alone. Kind 4 reads CmdResponse into both sets.
TEST(XmlSections, ReadXmlSectionBySectionKind) {
    struct Case {
        const char* name;
        int32_t kind;
        Pairs detail;
    };
    const Case cases[] = {
        {"TranResponse, the Amount container flattened",
         3,
         {{"AcctNo", "XXXXXXXXXXXX1111"}, {"Authorize", "12.50"}, {"Purchase", "10.00"}, {"RefNo", "0042"}}},
        {"CmdResponse", 4, kCommand},
        // No path: the text from the first ">" to the first "</" closes no element.
        {"any other kind", 0, {}},
        {"any other kind", 7, {}},
    };
    for (const Case& c : cases) {
        kxValueSet command = Stale();
        kxValueSet detail = Stale();
        ReadXmlSection(Secured(kReply), command, c.kind, detail);
        EXPECT_EQ(kCommand, Contents(command)) << c.name;
        EXPECT_EQ(c.detail, Contents(detail)) << c.name;
    }
}

// The two sections are looked up independently: an unclosed CmdResponse leaves command empty, yet
// the TranResponse inside it still fills detail with B. Both sets must lose their earlier entry
// even when nothing is found.
TEST(XmlSections, MissingSectionsGiveEmptySets) {
    struct Case {
        const char* name;
        std::string reply;
        Pairs command;
        Pairs detail;
    };
    const Case cases[] = {
        {"empty reply", "", {}, {}},
        {"no RStream", "<Reply><CmdResponse><A>1</A></CmdResponse></Reply>", {}, {}},
        {"no TranResponse", "<RStream><CmdResponse><A>1</A></CmdResponse></RStream>", {{"A", "1"}}, {}},
        {"unclosed CmdResponse",
         "<RStream><CmdResponse><A>1</A><TranResponse><B>2</B></TranResponse>",
         {},
         {{"B", "2"}}},
        {"empty CmdResponse", "<RStream><CmdResponse></CmdResponse></RStream>", {}, {}},
    };
    for (const Case& c : cases) {
        kxValueSet command = Stale();
        kxValueSet detail = Stale();
        ReadXmlSection(Secured(c.reply), command, 3, detail);
        EXPECT_EQ(c.command, Contents(command)) << c.name;
        EXPECT_EQ(c.detail, Contents(detail)) << c.name;
    }
}

// AcctNo sits inside Account and is read as if it stood directly in Transaction. A request with
// another element in place of Transaction gives an empty set, not the values of that element.
TEST(XmlSections, ReadTransactionSection) {
    struct Case {
        const char* name;
        std::string request;
        Pairs values;
    };
    const Case cases[] = {
        {"Transaction read",
         "<TStream><Transaction><TranType>Credit</TranType><Account><AcctNo>4111</AcctNo></Account>"
         "</Transaction></TStream>",
         {{"AcctNo", "4111"}, {"TranType", "Credit"}}},
        {"no Transaction", "<TStream><Admin><TranCode>BatchClose</TranCode></Admin></TStream>", {}},
        {"empty request", "", {}},
    };
    for (const Case& c : cases) {
        kxValueSet set = Stale();
        ReadTransactionSection(Secured(c.request), set);
        EXPECT_EQ(c.values, Contents(set)) << c.name;
    }
}

// There are no expectations on the values: the test passes when the calls return, and a scan that
// stayed on one tag would hang it.
TEST(XmlSections, AnyBytesEndInAResult) {
    // 5,000 bytes drawn mostly from the characters the scan looks at.
    const char alphabet[] = "<<>>//AB \tx\0\xff";
    // A fixed start value gives the same texts on every run, so a failure can be repeated.
    uint32_t state = 777;
    for (int round = 0; round < 20; ++round) {
        // Odd rounds open the CmdResponse section, so the search gets as far as looking for its
        // closing tag. The alphabet lacks the letters to form that tag, so the search has to run
        // through the whole text.
        std::string text = round % 2 ? "<RStream><CmdResponse>" : "";
        while (text.size() < 5000) {
            state = state * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat after few
            // steps. Taking 1 from the size leaves out the closing NUL of the literal, but the NUL
            // written inside it is still drawn: 13 characters in all, with "<", ">" and "/" twice
            // as likely as the others.
            text.push_back(alphabet[(state >> 16) % (sizeof alphabet - 1)]);
        }
        kxValueSet set;
        ReadElementValues(kxString(text), set);
        kxValueSet command;
        // The kind runs from 0 to 4, so both named sections and the empty path are tried.
        ReadXmlSection(Secured(text), command, round % 5, set);
    }
}

}  // namespace
