/*
 * Checks the free lookup functions of the XML vocabulary against tables written out by hand, so a
 * renumbered id, a changed spelling or a moved template node fails a test. The cases read the
 * program-wide tables and change nothing, so they can run in any order. Ids are checked in both
 * directions where a reverse lookup exists. The response template, being a tree, is first
 * flattened to one string by Render and then compared whole.
 */
#include "localbatch/kxElementNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A name's position gives its expected id, names[id - 1], so the list must follow the order of
// kxElement::Id.
TEST(ElementNames, NamesAndIdsBothWays) {
    const char* names[] = {
        "TStream",
        "RStream",
        "Transaction",
        "CmdResponse",
        "ResponseOrigin",
        "KTXXReturnCode",
        "CmdStatus",
        "TextResponse",
        "UserTraceData",
        "TranResponse",
        "MerchantID",
        "TerminalID",
        "Account",
        "AcctNo",
        "ExpDate",
        "CardType",
        "TranCode",
        "AuthCode",
        "CaptureStatus",
        "RefNo",
        "TranType",
        "InvoiceNo",
        "Amount",
        "Purchase",
        "Authorize",
        "Gratuity",
        "CashBack",
        "AcqRefData",
        "ProcessData",
        "RecordNo",
        "Track2",
        "OfflineTransactionPurchaseLimit",
        "MaxTransactions",
        "ForceOffline",
        "Offline",
        "EMVResult",
        "EMVData",
        "OperatorID",
        "AVSResult",
        "CVVResult",
        "EncryptedBlock",
        "Balance",
        "OriginalAuthorized",
        "VoucherNo",
        "Memo",
        "SequenceNo",
        "ProcessorNo",
    };
    // This is an ASSERT because the loop below indexes up to names[46]; with a shorter list it
    // would read past the end.
    ASSERT_EQ(47u, std::size(names));
    for (int32_t id = 1; id <= 47; ++id) {
        EXPECT_EQ(kxString(names[id - 1]), GetElementNameById(id)) << id;
        EXPECT_EQ(id, GetElementIdByName(kxString(names[id - 1]))) << names[id - 1];
    }
    // The ids just outside 1 to 47 have no name and give an empty string.
    EXPECT_EQ(kxString(), GetElementNameById(0));
    EXPECT_EQ(kxString(), GetElementNameById(48));
    // The literal 14 pins AcctNo independently of the loop. The next two lines show that case
    // matters and that an empty name is a miss.
    EXPECT_EQ(14, GetElementIdByName(kxString("AcctNo")));
    EXPECT_EQ(-1, GetElementIdByName(kxString("acctno")));
    EXPECT_EQ(-1, GetElementIdByName(kxString()));
}

TEST(ElementNames, ReplyValueTables) {
    const char* origins[] = {"CLIENT", "Server", "Bridge", "Processor", "StoreAndForward"};
    for (int32_t id = 1; id <= 5; ++id) EXPECT_EQ(kxString(origins[id - 1]), GetResponseOriginText(id));
    EXPECT_EQ(kxString(), GetResponseOriginText(6));

    const char* statuses[] = {"Approved", "Declined", "Success", "Error"};
    for (int32_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(kxString(statuses[id - 1]), GetCmdStatusText(id));
        EXPECT_EQ(id, GetCmdStatusId(kxString(statuses[id - 1])));
    }
    // Differs from "Error", id 4, only in the case of one letter, and must still miss.
    EXPECT_EQ(-1, GetCmdStatusId(kxString("error")));
    EXPECT_EQ(kxString(), GetCmdStatusText(0));

    EXPECT_EQ(kxString("Captured"), GetCaptureStatusText(1));
    EXPECT_EQ(kxString("NotCaptured"), GetCaptureStatusText(2));
    EXPECT_EQ(kxString(), GetCaptureStatusText(3));
}

// Pairs a batch column id with an element id: column 1 gives 14, AcctNo, and column 48 gives 17,
// TranCode. The two numberings are unrelated, so neither can be computed from the other.
TEST(ElementNames, BatchColumnsToElements) {
    struct Case {
        int32_t column;
        int32_t element;
    };
    const Case cases[] = {
        {10, 16}, {48, 17}, {1, 14},  {19, 15}, {37, 24}, {22, 26}, {11, 27}, {6, 25}, {7, 18},
        {38, 20}, {32, 38}, {24, 22}, {42, 30}, {44, -1}, {0, -1},  {23, -1}, {2, -1},  // Status, none, Id
                                                                                        // and eAccount have
                                                                                        // no element
    };
    for (const Case& c : cases) EXPECT_EQ(c.element, GetElementIdOfColumn(c.column)) << c.column;
}

// The template written out as element names, a node's children in brackets and its statement after "=".
std::string Render(const std::vector<kxTemplateNode>& nodes) {
    std::string out;
    for (const kxTemplateNode& node : nodes) {
        // Each call has its own string, so the space separates siblings only and a bracket opens
        // directly on its first child.
        if (!out.empty()) out += ' ';
        out += GetElementNameById(node.elementId).Str();
        // The statement comes before the brackets, as in TranResponse=condition(...)[MerchantID
        // ...].
        if (!node.statement.IsEmpty()) out += "=" + node.statement.Str();
        // Recurses one level down; a leaf gets no brackets, which keeps it distinct from a node
        // with children.
        if (!node.children.empty()) out += "[" + Render(node.children) + "]";
    }
    return out;
}

// The adjacent literals join without a separator, so the spaces at their ends count, and "length-"
// followed by "4))" reads "length-4))".
TEST(ElementNames, ResponseTemplate) {
    const std::string expected =
        "RStream[CmdResponse[ResponseOrigin KTXXReturnCode CmdStatus TextResponse UserTraceData Offline] "
        "TranResponse=condition(boolean(value(CmdStatus)<>CmdStatus('Error')),add_element,do_nothing)["
        "MerchantID OperatorID TerminalID "
        "AcctNo=generate(value(Track2,AcctNo,process_value(EncryptedBlock)),substr(0,'='),mask('X',0,length-"
        "4)) "
        "ExpDate=generate(value(Track2,ExpDate,process_value(EncryptedBlock)),substr('=',4),mask('X',length))"
        " "
        "CardType=condition(compound_boolean(boolean(value(TranType)=TranType('Credit')) or "
        "boolean(value(TranType)=TranType('EMVCredit'))),generate(value(Track2,AcctNo,"
        "process_value(EncryptedBlock)),substr(0,'='),creditcard_brand(name)),generate(value(CardType,"
        "TranType),"
        "creditcard_brand(name))) "
        "TranCode AuthCode CaptureStatus RefNo InvoiceNo "
        "Amount[Purchase Gratuity CashBack "
        "Authorize=generate(math(value(Purchase)+value(Gratuity)+value(CashBack)),format_number(2))] "
        "AcqRefData ProcessData RecordNo EMVResult]]";
    EXPECT_EQ(expected, Render(GetResponseTemplate()));
}

}  // namespace
