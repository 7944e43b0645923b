/*
 * Checks ErrorReplyText against a table of inputs and expected results. The cases cover plain
 * texts, texts completed with a detail, both ends of the field range, and codes without a row,
 * which must all give the same fallback.
 */
#include "server/request/ReturnCodes.h"

#include <gtest/gtest.h>

namespace {

TEST(ReturnCodesTest, ErrorReplyTextByFamily) {
    struct Case {
        // Printed when a check fails, to tell which row of the table was at fault.
        const char* name;
        int32_t code;
        const char* detail;
        // Differs from the code passed in only where that code has no text; then it is 8888.
        int32_t shown;
        const char* text;
    } cases[] = {
        {"plain text", 4010, "detail", 4010, "Unrecognized Request Format."},
        {"text with trailing blank", 1004, "", 1004, "Insufficient Fields "},
        {"scratch write appends the detail", 1501, "Database Error During ScratchWrite [locked]", 1501,
         "Scratch Write Database Error:Database Error During ScratchWrite [locked]"},
        {"scratch write without detail", 1501, "", 1501, "Scratch Write Database Error:"},
        {"host error shows the detail alone", 4003, "Connect failed", 4003, "Connect failed"},
        {"host error without detail", 4003, "", 4003, ""},
        {"record not found", 4014, "", 4014, "Record NOT FOUND."},
        {"record not found says why after a blank", 4014, "Batch 261213001 is settled.", 4014,
         "Record NOT FOUND. Batch 261213001 is settled."},
        {"encrypt failure", 4020, "", 4020,
         "Internal Server Error! Could Not Encrypt Response CALL PROVIDER."},
        {"first field code", 100201, "", 100201, "Invalid Field - Transaction Type"},
        {"account number field", 100204, "", 100204, "Invalid Field - Account Number"},
        {"field text ending in a dot", 100219, "", 100219, "Invalid Field - Invalid TranCode."},
        {"last field code", 100257, "", 100257, "Invalid Field - Lane ID"},
        {"success is no error", 1000, "", 8888, "Error to be defined."},
        {"field code without text", 100227, "", 8888, "Error to be defined."},
        {"gap in the field codes", 100240, "", 8888, "Error to be defined."},
        {"field code 100256", 100256, "", 8888, "Error to be defined."},
        {"below the field codes", 100200, "", 8888, "Error to be defined."},
        {"above the field codes", 100258, "", 8888, "Error to be defined."},
        {"connection code", 2000, "", 8888, "Error to be defined."},
        {"zero", 0, "", 8888, "Error to be defined."},
        {"negative", -4010, "", 8888, "Error to be defined."},
        {"undefined itself", 8888, "", 8888, "Error to be defined."},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that left the output unwritten would fail the second
        // check.
        int32_t shown = -1;
        // The call inside this check also fills shown, so the check of the code has to follow it.
        // EXPECT_EQ lets the loop go on after a failure, so one run reports every failing case.
        EXPECT_EQ(c.text, ErrorReplyText(c.code, c.detail, &shown)) << c.name;
        EXPECT_EQ(c.shown, shown) << c.name;
    }
}

}  // namespace
