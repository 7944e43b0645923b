/*
 * Checks the text the exception classes carry and which handlers receive them. The message tests
 * cover both ways of construction, from a format with arguments and from a ready text. The
 * hierarchy tests throw real objects through two helper templates, one trying the handlers in a
 * fixed order and one trying a single handler type.
 */
#include "foundation/kxException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(kxException, FormatsTheMessage) {
    const kxException e("Cannot find INI file: (%s)", "a.ini");
    EXPECT_STREQ("Cannot find INI file: (a.ini)", e.Message().Text());
    const kxDatabaseException d("code %d: %s", 5, "busy");
    EXPECT_STREQ("code 5: busy", d.Message().Text());
    const kxValidationException v("%s", "Request is empty.");
    EXPECT_STREQ("Request is empty.", v.Message().Text());
}

// Each class has its own variadic constructor, so the null format is tried on all three.
TEST(kxException, NullFormatGivesEmptyMessage) {
    const char* noFormat = nullptr;
    EXPECT_STREQ("", kxException(noFormat).Message().Text());
    EXPECT_STREQ("", kxDatabaseException(noFormat).Message().Text());
    EXPECT_STREQ("", kxValidationException(noFormat).Message().Text());
}

TEST(kxException, ReadyTextIsTakenLiterally) {
    EXPECT_STREQ("100%", kxException(kxString("100%")).Message().Text());
    // Formatted instead of copied, this text would make "%s" read an argument that was never
    // passed.
    EXPECT_STREQ("near \"%s\": syntax error",
                 kxDatabaseException(kxString("near \"%s\": syntax error")).Message().Text());
    // "%n" is the harshest case: as a format it would write through a pointer argument that does
    // not exist.
    EXPECT_STREQ("%d%n", kxValidationException(kxString("%d%n")).Message().Text());
}

TEST(kxException, CopyKeepsTheMessage) {
    const kxDatabaseException original("x=%d", 1);
    const kxDatabaseException copy(original);
    EXPECT_STREQ("x=1", copy.Message().Text());
}

// Which handler receives which class: each thrown by value, the handlers tried in order.
enum class Caught { Base, Database, Validation, None };

// The base handler must stay last: handlers are tried in order and kxException& matches both
// subclasses, so placed first it would hide them.
template <typename Thrown>
Caught CatchSpecificFirst(const Thrown& thrown) {
    try {
        throw thrown;
    } catch (const kxDatabaseException&) {
        return Caught::Database;
    } catch (const kxValidationException&) {
        return Caught::Validation;
    } catch (const kxException&) {
        return Caught::Base;
    }
}

template <typename Handler, typename Thrown>
bool HandlerReceives(const Thrown& thrown) {
    // The outer try catches what Handler does not match, so a miss becomes false instead of
    // leaving the function.
    try {
        try {
            throw thrown;
        } catch (const Handler&) {
            return true;
        }
    } catch (const kxException&) {
        return false;
    }
}

TEST(kxException, Hierarchy) {
    EXPECT_EQ(Caught::Database, CatchSpecificFirst(kxDatabaseException("d")));
    EXPECT_EQ(Caught::Validation, CatchSpecificFirst(kxValidationException("v")));
    EXPECT_EQ(Caught::Base, CatchSpecificFirst(kxException("b")));

    EXPECT_TRUE(HandlerReceives<kxException>(kxDatabaseException("d")));
    EXPECT_TRUE(HandlerReceives<kxException>(kxValidationException("v")));
    EXPECT_FALSE(HandlerReceives<kxDatabaseException>(kxException("b")));
    EXPECT_FALSE(HandlerReceives<kxValidationException>(kxException("b")));
    // The two subclasses are siblings: neither handler may receive the other's exception.
    EXPECT_FALSE(HandlerReceives<kxDatabaseException>(kxValidationException("v")));
    EXPECT_FALSE(HandlerReceives<kxValidationException>(kxDatabaseException("d")));
}

// The message lives in the base part, so a handler for the base reads the text that the subclass
// constructor formatted.
TEST(kxException, CaughtAsBaseKeepsTheSubclassMessage) {
    try {
        throw kxDatabaseException("table %s missing", "BATCH");
    } catch (const kxException& e) {
        EXPECT_STREQ("table BATCH missing", e.Message().Text());
    }
}

}  // namespace
